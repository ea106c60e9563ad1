// One user-facing line per limit the slot's values break, for tooltips and the refused save.
#pragma once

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

}  // namespace quorvane::screen::editor::profile
