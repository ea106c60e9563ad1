/*
 * Writes an integer in decimal with a comma between groups of three digits.
 */
#include <fmt/format.h>

#include <quorvane/base/grouped.hpp>

namespace quorvane {

std::string grouped(std::uint64_t value) {
    const std::string digits = fmt::format("{}", value);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For 1234567, commas go before i = 1 and i = 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

}  // namespace quorvane
