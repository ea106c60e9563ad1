// Stops the process when an internal invariant is broken; the message names the invariant.
#pragma once

#include <string_view>

namespace sharc_cycles::detail {

[[noreturn]] void invariant_broken(std::string_view message);

}  // namespace sharc_cycles::detail
