// Stopping the process when the filter design meets a broken invariant.
#pragma once

#include <string_view>

namespace dsp::filter_design {

// Stops through the process's stop handler (quorvane/stop.hpp), naming the caller's place.
[[noreturn]] void stop_on_broken_invariant(std::string_view invariant,
                                           const char* file = __builtin_FILE(),
                                           unsigned line = __builtin_LINE());

}  // namespace dsp::filter_design
