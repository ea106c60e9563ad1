// A crossover side's editor turned into the profile's side record, and compared with the stored
// one.
#pragma once

#include <optional>

#include <dsp_protocol/profile/crossover.hpp>
#include <quorvane/screen/editor/crossover_editor.hpp>

namespace quorvane::screen::filter_editor::editor_type::crossover {

// The record the selected shape describes (none for kind None), from the spin boxes' parsed
// values when `use_parsed`, else their committed values. Values outside the record's bounds
// stop the process ("Types have the same bounds").
std::optional<dsp_protocol::profile::CrossoverFilter> crossover_from_editor(
    const editor::CrossoverEditor& side, bool use_parsed);

// Whether the side's committed values differ from its stored record (unselected sets do not
// count).
bool crossover_changed(const editor::CrossoverEditor& side);

}  // namespace quorvane::screen::filter_editor::editor_type::crossover
