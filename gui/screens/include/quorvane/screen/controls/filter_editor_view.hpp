// The filter-editor window's page for the unit selected in the main window: the pickers of
// editor, group and channel, the save button, and the EQ, FIR or crossover editor.
#pragma once

#include <cstddef>
#include <optional>

#include <dsp_protocol/profile/limits.hpp>
#include <quorvane/app/app_state.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::controls {

// The unit's limits for the slot's sampling rate (the table the save refuses by).
dsp_protocol::profile::ProfileLimits unit_limits(const DeviceEntry& entry,
                                                 dsp_protocol::profile::SamplingRate rate);

// The FIR tap limit of a channel: inputs the input total; outputs the per-channel limit, else
// the output total.
std::size_t fir_tap_limit(const dsp_protocol::profile::ProfileLimits& limits, bool output);

// Whether the unit keeps single filters switched off (always for a demo unit).
bool enable_switches(const DeviceEntry& entry);

// Builds the text content of the FIR editor the window shows, when it has none, and marks it
// shown (the view only reads the state).
void prepare_filter_editor(AppState& state);

// Builds the page; messages are the application's.
ui::Element filter_editor_view(const AppState& state, const DeviceId& device);

}  // namespace quorvane::screen::controls
