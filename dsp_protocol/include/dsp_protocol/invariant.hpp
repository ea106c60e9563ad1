// Stopping the process when an internal invariant is broken.
#pragma once

#include <string_view>

namespace dsp_protocol {

// Stops through the process's stop handler (quorvane/stop.hpp). Never returns.
// The place defaults to the caller's, so the failure log names where the invariant broke.
[[noreturn]] void stop_on_broken_invariant(std::string_view invariant,
                                           const char* file = __builtin_FILE(),
                                           unsigned line = __builtin_LINE());

}  // namespace dsp_protocol
