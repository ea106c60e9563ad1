// The filter-editor window's page for the unit selected in the main window: the pickers of
// editor, group and channel, the save button, and the EQ, FIR or crossover editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include <dsp_protocol/profile/limits.hpp>
#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/screen/filter_editor/editor_type/editor_type.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/screens/device_entry.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::controls {

// What the page publishes.
struct FilterEditorMessage {
    // For the unit's normal-mode screen: an edit, the save, an answer in one of its dialogs.
    struct Normal {
        normal_mode::NormalModeMessage message;
    };
    // A picker's choice: editor type (kind 0), group (1) or channel (2).
    struct Target {
        std::uint8_t kind = 0;
        std::uint64_t value = 0;
    };
    std::variant<Normal, Target> value;
};

// What the page shows: the unit's entry (none: an empty page), whether the unit is in recovery
// mode, the editor, group and channel picked, the charts' options and the window's chart.
struct FilterEditorInputs {
    const DeviceEntry* entry = nullptr;
    bool in_recovery = false;
    filter_editor::editor_type::EditorType editor_type =
        filter_editor::editor_type::EditorType::EqFilters;
    std::uint8_t side = 0;  // 0 input, 1 output
    std::uint64_t channel = 0;
    const widget::chart::ChartOptionsByType& chart_options;
    const widget::chart::EditorChart& chart;
};

// The unit's limits for the slot's sampling rate (the table the save refuses by).
dsp_protocol::profile::ProfileLimits unit_limits(const DeviceEntry& entry,
                                                 dsp_protocol::profile::SamplingRate rate);

// The FIR tap limit of a channel: inputs the input total; outputs the per-channel limit, else
// the output total.
std::size_t fir_tap_limit(const dsp_protocol::profile::ProfileLimits& limits, bool output);

// Whether the unit keeps single filters switched off (always for a demo unit).
bool enable_switches(const DeviceEntry& entry);

// Builds the text content of the FIR editor of the selected slot's channel on `side`, when it
// has none, and marks it shown (the view only reads the entry).
void prepare_fir_editor(DeviceEntry& entry, std::uint8_t side, std::uint64_t channel);

// Builds the page; publishes `FilterEditorMessage`.
ui::Element filter_editor_view(const FilterEditorInputs& inputs);

}  // namespace quorvane::screen::controls
