// Stopping the process when the filter design meets a broken invariant.
#pragma once

#include <string_view>

namespace dsp::filter_design {

// Writes "invariant broken: <invariant>" to standard error and aborts.
[[noreturn]] void stop_on_broken_invariant(std::string_view invariant);

}  // namespace dsp::filter_design
