// Counts printed with a comma between groups of three digits, as users read them.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// 5333333 -> "5,333,333"; below 1,000 no comma, 0 -> "0".
[[nodiscard]] std::string grouped(std::uint64_t value);

}  // namespace quorvane
