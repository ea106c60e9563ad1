#pragma once
// A hint shown beside a widget once the cursor has rested on it for a delay. The content is laid
// out, drawn and updated in place as if it stood alone; the tip is laid out and drawn only while
// the hint shows, in an overlay above everything else.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <gui_widget/animation.hpp>
#include <ui/element.hpp>
#include <ui/widget.hpp>
#include <ui/widget/container.hpp>

namespace gui_widget {

enum class TooltipPosition : std::uint8_t {
    Top = 0,
    Bottom = 1,
    Left = 2,
    Right = 3,
    FollowCursor = 4
};

// The hint box's look.
struct TooltipStyle {
    std::optional<ui::Color> text_color;
    std::optional<ui::Background> background;
    ui::Border border;
    ui::Shadow shadow;
    bool snap = true;
    [[nodiscard]] bool paints() const {
        return background.has_value() || border.width > 0.0f || shadow.color.a > 0.0f;
    }
};
using TooltipStyleFn = std::function<TooltipStyle(const ui::Theme&)>;

namespace tooltip_style {
// No box at all: the screens draw the bubble inside the tip.
TooltipStyle transparent(const ui::Theme& theme);
}  // namespace tooltip_style

struct TooltipState {
    struct Idle {};
    struct Hovered {
        ui::Point cursor_position;
        ui::Instant since;
    };
    struct Suppressed {};
    std::variant<Idle, Hovered, Suppressed> phase;
};

class Tooltip final : public ui::Widget {
  public:
    Tooltip(ui::Element content, ui::Element tip, TooltipPosition position);
    Tooltip(Tooltip&&) = default;

    Tooltip&& delay(Duration d) && {
        delay_ = d;
        return std::move(*this);
    }
    Tooltip&& gap(float g) && {
        gap_ = g;
        return std::move(*this);
    }
    Tooltip&& padding(float p) && {
        padding_ = p;
        return std::move(*this);
    }
    Tooltip&& snap_within_viewport(bool s) && {
        snap_within_viewport_ = s;
        return std::move(*this);
    }
    Tooltip&& toggle_on_press(bool t) && {
        toggle_on_press_ = t;
        return std::move(*this);
    }
    Tooltip&& style(TooltipStyleFn f) && {
        style_ = std::move(f);
        return std::move(*this);
    }

    [[nodiscard]] bool is_empty() const override;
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
    ui::Element content_;
    ui::Element tip_;
    TooltipPosition position_;
    Duration delay_ = std::chrono::seconds(1);
    float gap_ = 0.0f;
    float padding_ = 5.0f;
    bool snap_within_viewport_ = true;
    bool toggle_on_press_ = false;
    TooltipStyleFn style_ = tooltip_style::transparent;
};

// Where the hint box goes: content bounds (x, y, w, h) in layout coordinates, the translation
// and area of the overlay pass, the tip's size and the stored cursor position. The tip is drawn
// at the box's position plus the padding.
[[nodiscard]] ui::Rectangle tooltip_hint_box(TooltipPosition position, const ui::Rectangle& content,
                                             ui::Vector translation, ui::Size area, ui::Size tip,
                                             float gap, float padding, bool snap, ui::Point cursor);

// A tooltip inside a styled container that carries an id; hover and placement are those of the
// content, not of the padded container.
class ContainedTooltip final : public ui::Widget,
                               public ui::widget::WithContainer<ContainedTooltip> {
  public:
    explicit ContainedTooltip(Tooltip tooltip);
    ContainedTooltip(ContainedTooltip&&) = default;

    [[nodiscard]] ui::Sizing size() const override;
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
    // The toolkit's container around the tooltip, made on first use.
    ui::widget::Container& container() const;

    mutable std::optional<Tooltip> tooltip_;
    mutable std::unique_ptr<ui::widget::Container> container_;
};

// Either nothing (it takes no room and never hints) or a tooltip.
class OptionalTooltip final : public ui::Widget {
  public:
    OptionalTooltip() = default;
    explicit OptionalTooltip(std::optional<Tooltip> tooltip) : tooltip_(std::move(tooltip)) {}
    OptionalTooltip(OptionalTooltip&&) = default;

    [[nodiscard]] bool is_empty() const override { return !tooltip_.has_value(); }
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
    std::optional<Tooltip> tooltip_;
};

}  // namespace gui_widget
