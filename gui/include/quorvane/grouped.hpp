// Counts as users read them: groups of three digits separated by "," in every locale.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// 36864 gives "36,864".
std::string grouped(std::uint64_t value);

}  // namespace quorvane
