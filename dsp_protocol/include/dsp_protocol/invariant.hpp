// Stopping the process when an internal invariant is broken.
#pragma once

#include <string_view>

namespace dsp_protocol {

// Writes "invariant broken: <invariant>" to standard error and aborts. Never returns.
[[noreturn]] void stop_on_broken_invariant(std::string_view invariant);

}  // namespace dsp_protocol
