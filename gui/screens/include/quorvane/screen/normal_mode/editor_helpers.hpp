// Two small pure questions the normal-mode screen asks of its slots: whether filter edits wait to
// be applied, and which slot a copy proposes.
#pragma once

#include <array>
#include <cstdint>

#include <quorvane/screen/editor/profile_editor.hpp>

namespace quorvane::screen::normal_mode {

// True when any channel's filter editors hold typed edits not yet applied: a FIR text that does
// not parse or differs from the applied taps, an open new-filter form, or an edited coefficient
// field of an EQ filter. Spin boxes and crossovers are not asked.
[[nodiscard]] bool has_unapplied_filter_changes(const screen::editor::ProfileEditor& editor);

// The first slot after `source` in cyclic order (4 is followed by 1) whose flag is set, else the
// slot right after it; never the source. Slots are numbered 1..4.
[[nodiscard]] std::uint8_t default_copy_target(std::uint8_t source,
                                               const std::array<bool, 4>& present);

}  // namespace quorvane::screen::normal_mode
