// The profile tab's scrolling layout: the settings and input column, the output column and an
// optional chart, placed by `plan`, inside the toolkit's two-way scrolling. After a layout whose
// outcome changed it publishes a `ProfileLayoutReport` on the next redraw request.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <quorvane/widget/profile_layout/plan.hpp>
#include <ui/element.hpp>
#include <ui/widget.hpp>
#include <ui/widget/scrollable.hpp>

namespace quorvane::widget::profile_layout {

struct ProfileLayoutState {
    std::optional<std::uint64_t> layout_key;
    std::optional<float> cached_height;
    std::optional<ProfileLayoutReport> current_report;
    std::optional<ProfileLayoutReport> published_report;
    bool chart_shown = false;
};

class ProfileLayout final : public ui::Widget {
  public:
    using OnReport = std::function<ui::Message(ProfileLayoutReport)>;

    // `children`: the settings and input column, the output column, and optionally the chart.
    ProfileLayout(std::optional<std::uint64_t> layout_key, std::vector<ui::Element> children,
                  std::size_t outputs);
    ProfileLayout(ProfileLayout&&) = default;

    ProfileLayout&& on_report(OnReport f) && {
        on_report_ = std::move(f);
        return std::move(*this);
    }
    ProfileLayout&& style(ui::widget::scrolling::StyleFn f) && {
        style_ = std::move(f);
        return std::move(*this);
    }

    [[nodiscard]] bool is_empty() const override { return false; }
    [[nodiscard]] ui::Sizing size() const override;
    [[nodiscard]] ui::Tag tag() const override;
    [[nodiscard]] ui::State state() const override;
    void diff(ui::Tree& tree) override;
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;
    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport,
        const ui::Renderer& renderer) const override;
    std::optional<ui::overlay::Element> overlay(ui::Tree& tree, ui::Layout layout,
                                                const ui::Renderer& renderer,
                                                const ui::Rectangle& viewport,
                                                ui::Vector translation, ui::Size area) override;

  private:
    // The children that take part: the chart only while it has a place.
    [[nodiscard]] std::size_t active_children(const ui::Tree& tree) const;

    std::optional<std::uint64_t> layout_key_;
    std::vector<ui::Element> children_;
    std::size_t outputs_;
    OnReport on_report_;
    ui::widget::scrolling::StyleFn style_;
    ui::widget::scrolling::Properties properties_;
};

}  // namespace quorvane::widget::profile_layout
