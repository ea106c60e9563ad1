// Stopping the process when a caller breaks an invariant of the response code.
#pragma once

#include <string_view>

namespace dsp {

// Stops through the process's stop handler (quorvane/stop.hpp), naming the caller's place.
[[noreturn]] void stop_on_broken_invariant_here(std::string_view invariant,
                                                const char* file = __builtin_FILE(),
                                                unsigned line = __builtin_LINE());

}  // namespace dsp
