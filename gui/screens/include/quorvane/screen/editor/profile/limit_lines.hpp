// One user-facing line per limit the slot's values break, for tooltips and the refused save.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <dsp_protocol/profile/limits.hpp>

namespace quorvane::screen::editor::profile {

// "• Input Channel 1 biquads limit exceeded (used: 70; max: 60)"; delays in milliseconds with
// two decimals.
[[nodiscard]] std::string exceeded_limit_line(const dsp_protocol::profile::LimitViolation& v);
[[nodiscard]] std::vector<std::string> exceeded_limit_lines(
    std::span<const dsp_protocol::profile::LimitViolation> violations);
// The lines of the violations of `kind` that concern `channel`: its own limit or the shared one.
[[nodiscard]] std::vector<std::string> exceeded_limit_lines_for(
    std::span<const dsp_protocol::profile::LimitViolation> violations,
    dsp_protocol::profile::LimitKind kind, std::size_t channel);

}  // namespace quorvane::screen::editor::profile
