// Stopping the process when an internal invariant is broken.
#pragma once

#include <string_view>

namespace dsp_protocol {

// Stops through the process's stop handler (quorvane/stop.hpp). Never returns.
[[noreturn]] void stop_on_broken_invariant(std::string_view invariant);

}  // namespace dsp_protocol
