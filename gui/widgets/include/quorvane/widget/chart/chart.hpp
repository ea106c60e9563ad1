// The response chart widget over the message type of the view that builds it. The widget's
// operations are one non-template class; only the facade stores and copies messages of M.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <quorvane/widget/chart/options.hpp>
#include <quorvane/widget/chart/paths.hpp>
#include <quorvane/widget/chart/state.hpp>
#include <quorvane/widget/chart/toolbar_message.hpp>
#include <ui/element.hpp>
#include <ui/geometry.hpp>
#include <ui/message.hpp>
#include <ui/mouse.hpp>
#include <ui/shell.hpp>
#include <ui/widget.hpp>

namespace quorvane::widget::chart {

// Where the chart reads the monotonic time of a press (tests drive their own).
using ChartClock = std::function<ui::Instant()>;
void set_chart_clock(ChartClock clock);

// Stores `proposed` when it differs, refreshes the mappings, marks the paths dirty, empties the
// drawing caches and asks for a redraw; true when it changed the window.
bool set_view_window(ChartCell& cell, ChartState& state, const ViewWindow& proposed,
                     ui::Shell& shell);

// The type-erased widget behind Chart<M>.
class ChartWidget final : public ui::Widget {
  public:
    using MessageFactory = std::function<ui::Message()>;
    using ToolbarMapper = std::function<ui::Message(const ChartToolbarMessage&)>;

    ChartWidget(std::shared_ptr<ChartCell> cell, ui::Element content,
                std::optional<MessageFactory> on_view_change, ToolbarMapper map_message);

    ui::Sizing size() const override;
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
    ui::mouse::Interaction mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                             ui::Cursor cursor, const ui::Rectangle& viewport,
                                             const ui::Renderer& renderer) const override;
    std::optional<ui::overlay::Element> overlay(ui::Tree& tree, ui::Layout layout,
                                                const ui::Renderer& renderer,
                                                const ui::Rectangle& viewport,
                                                ui::Vector translation, ui::Size area) override;

  private:
    std::shared_ptr<ChartCell> cell_;
    ui::Element content_;
    std::optional<MessageFactory> on_view_change_;
    ToolbarMapper map_message_;
    ui::Padding padding_{11.0F, 26.0F, 50.0F, 76.0F};
};

// The toolbar messages as the view's chart-options message; SetRange, ResetToDefaults and
// ResetView first reset the view window (so never call it while the state is borrowed).
ChartOptions map_toolbar_message(ChartCell& cell, const ChartOptions& snapshot,
                                 const ChartToolbarMessage& message);

template <class M>
class Chart {
  public:
    // An instance over the cell with `content` (the toolbar) over the plot; `options_changed`
    // wraps new options into the view's chart-options message.
    static Chart create(std::shared_ptr<ChartCell> cell, ui::Element content,
                        std::function<M(ChartOptions)> options_changed) {
        const ChartOptions snapshot = cell->state.borrow()->options;
        ChartWidget::ToolbarMapper mapper =
            [cell, snapshot, wrap = std::move(options_changed)](const ChartToolbarMessage& m) {
                return ui::Message::make(wrap(map_toolbar_message(*cell, snapshot, m)));
            };
        return Chart(std::move(cell), std::move(content), std::move(mapper));
    }
    // Without a mapper the toolbar's messages other than ResetView are dropped and its menus
    // never open.
    static Chart without_mapper(std::shared_ptr<ChartCell> cell, ui::Element content) {
        return Chart(std::move(cell), std::move(content), {});
    }

    Chart&& on_view_change(M message) && {
        on_view_change_ = std::move(message);
        return std::move(*this);
    }

    operator ui::Element() && {  // NOLINT: hands over to views like the stock widgets
        std::optional<ChartWidget::MessageFactory> factory;
        if (on_view_change_) {
            factory = [m = std::move(*on_view_change_)] { return ui::Message::make(M(m)); };
        }
        return ui::Element(ChartWidget(std::move(cell_), std::move(content_), std::move(factory),
                                       std::move(mapper_)));
    }

  private:
    Chart(std::shared_ptr<ChartCell> cell, ui::Element content, ChartWidget::ToolbarMapper mapper)
        : cell_(std::move(cell)), content_(std::move(content)), mapper_(std::move(mapper)) {}

    std::optional<M> on_view_change_;
    std::shared_ptr<ChartCell> cell_;
    ui::Element content_;
    ChartWidget::ToolbarMapper mapper_;
};

}  // namespace quorvane::widget::chart
