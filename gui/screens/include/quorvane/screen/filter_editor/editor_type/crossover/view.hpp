// The crossover editor: each side's header, its parameter panel, and the pane of the chart over
// the two side boxes. Messages are the normal-mode screen's CrossoverMessage.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <quorvane/screen/editor/crossover_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/crossover/stability_warning.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/widget/chart/state.hpp>
#include <ui/element.hpp>
#include <ui/widget/toggle.hpp>

namespace quorvane::screen::filter_editor::editor_type::crossover {

using normal_mode::CrossoverMessage;
using normal_mode::CrossoverSide;

// The centred title, the side's swatch (when it has a filter) and the indicator (when there is
// a finding and the side is on or the unit has no switches), a rule below.
ui::Element crossover_side_header(std::string_view title, bool enabled, bool has_filter,
                                  CrossoverSide side, bool enable_switches,
                                  const std::optional<StabilityWarning>& finding);

// The frequency spin box of the side with its range hint.
ui::Element crossover_frequency_row(const editor::SpinBoxModel& model, CrossoverSide side);

// The toggle, its message SetEnabled for the side.
ui::widget::Toggle with_side_toggle(ui::widget::Toggle toggle, CrossoverSide side);

// The rows of the side's current shape (none: an empty column).
ui::Element crossover_view(const editor::CrossoverEditor& editor, CrossoverSide side);

struct CrossoverChart {
    std::shared_ptr<widget::chart::ChartCell> cell;
    std::function<ui::Element()> toolbar;
};

// The chart above the high-pass and the low-pass boxes (400 × 350 each).
ui::Element crossover_pane(const editor::CrossoverEditor& high_pass,
                           const editor::CrossoverEditor& low_pass, bool enable_switches,
                           const std::array<std::optional<StabilityWarning>, 2>& findings,
                           const std::optional<CrossoverChart>& chart);

}  // namespace quorvane::screen::filter_editor::editor_type::crossover
