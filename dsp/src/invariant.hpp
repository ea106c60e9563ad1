// Stopping the process when a caller breaks an invariant of the response code.
#pragma once

#include <string_view>

namespace dsp {

// Writes "invariant broken: <invariant>" to standard error and aborts.
[[noreturn]] void stop_on_broken_invariant_here(std::string_view invariant);

}  // namespace dsp
