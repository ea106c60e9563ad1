/*
 * Converts between JSON number text and whole counts of a field's smallest decimal step, and
 * writes doubles as text. read_fixed_point judges a number by the shortest digits of the double it
 * reads as; classify_failure in failure.cpp matches on its failure sentences, so their wording has
 * to stay in step with that function. fixed_point_text goes the other way: it divides the count
 * and hands the quotient to coefficient_text. No state is kept between calls.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/decimal.hpp>
#include <json/number_text.hpp>

namespace dsp_protocol::profile::document {
namespace {

using json::Digits;
using json::plain_digits;
using json::scientific_digits;
using json::shortest_digits;

// The digits of a JSON number's text as written, for naming a number too large for a double.
Digits written_digits(std::string_view text) {
    Digits out;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        out.negative = true;
        ++i;
    }
    long long integer_digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++integer_digits) {
        out.digits.push_back(text[i]);
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            out.digits.push_back(text[i]);
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            ++i;
        }
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // The cap at 10^9 keeps an exponent of any length from overflowing the sum; the clamp
            // at the end then brings the total into int range.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
        }
        exponent = negative ? -exponent : exponent;
    }
    const auto first = out.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        out.digits.assign(1, '0');
        return out;
    }
    out.digits.erase(0, first);
    while (out.digits.size() > 1 && out.digits.back() == '0') {
        out.digits.pop_back();
    }
    // The exponent belongs to the first nonzero digit. 12.5e400 gives digits 125 and 2 - 1 - 0 +
    // 400 = 401; 0.001e-400 gives digit 1 and 1 - 1 - 3 - 400 = -403.
    out.exponent =
        static_cast<int>(std::clamp(integer_digits - 1 - static_cast<long long>(first) + exponent,
                                    -2'000'000'000LL, 2'000'000'000LL));
    return out;
}

}  // namespace

tl::expected<std::int64_t, std::string> read_fixed_point(std::string_view text, DecimalRule rule) {
    const int places = decimal_places(rule);
    // The value judged is the double the number reads as, not its digits: a tool that writes
    // 12.3 as 12.300000000000001 (17 significant digits) means 12.3.
    double value = 0.0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too small for a double is zero; too large is refused, named by its written digits.
        const Digits written = written_digits(text);
        // from_chars reports overflow and underflow with the same code, so the sign of the written
        // exponent tells them apart.
        if (written.exponent >= 0) {
            return tl::unexpected(
                scientific_digits(written.negative, written.digits, written.exponent, false) +
                " is out of range");
        }
        value = 0.0;
    } else if (parsed.ec != std::errc{}) {
        return tl::unexpected(std::string(text) + " is not a decimal number");
    }
    if (value == 0.0) {
        return 0;  // 0, -0, 0.000e5, 1e-400: every zero is the count 0
    }
    if (std::fabs(value) >= 1e12) {
        return tl::unexpected(scientific_number_text(value) + " is out of range");
    }
    const Digits d = shortest_digits(value);
    const auto count = static_cast<long long>(d.digits.size());
    // Digits after the decimal point: 12.34 has 4 digits and exponent 1, so 4 - 2 = 2. A whole
    // number such as 1200 gives a negative difference, which becomes 0.
    const long long fraction = std::max(0LL, count - (d.exponent + 1));
    const std::string shown = plain_digits(d.negative, d.digits, d.exponent, false);
    // 1e-29 has 29 fractional digits and stops here, while 1e-28 goes on to the next check. Both
    // sentences are classified as Precision.
    if (fraction > 28) {
        return tl::unexpected(shown + " is not a decimal number");
    }
    if (fraction > places) {
        return tl::unexpected(fmt::format(
            "{} has more precision than this field carries (at most {} decimal place{})", shown,
            places, places == 1 ? "" : "s"));
    }
    // Below 10^12 with at most 3 fractional digits: well inside 64 bits.
    std::int64_t result = 0;
    for (const char c : d.digits) {
        result = result * 10 + (c - '0');
    }
    // Pads with zeros up to the field's places. With two places, 12 gives k = 1 + 1 - 2 + 2 = 2
    // and becomes 1200, while 12.34 gives k = 0 and stays 1234. The precision check above keeps k
    // from being negative.
    for (long long k = d.exponent + 1 - count + places; k > 0; --k) {
        result *= 10;
    }
    return d.negative ? -result : result;
}

// Dividing by an exact power of ten rounds once, to the double nearest the decimal, so its
// shortest digits give that decimal back: 123 with one place is 12.3.
std::string fixed_point_text(std::int64_t count, DecimalRule rule) {
    static constexpr std::array<double, 4> multipliers{1.0, 10.0, 100.0, 1000.0};
    return coefficient_text(static_cast<double>(count) /
                            multipliers[static_cast<std::size_t>(decimal_places(rule))]);
}

std::string coefficient_text(double value) {
    if (!std::isfinite(value)) {
        // JSON has no way to write infinity or NaN.
        return "null";
    }
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    const Digits d = shortest_digits(value);
    const double magnitude = std::fabs(value);
    // Plain notation covers 1e-5 up to, but not including, 1e16; other sizes get an exponent.
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        std::string out = plain_digits(d.negative, d.digits, d.exponent, true);
        return out;
    }
    return scientific_digits(d.negative, d.digits, d.exponent, true);
}

std::string plain_number_text(double value) {
    // Negative zero compares equal to 0.0 as well, so its sign is dropped here, unlike in
    // coefficient_text.
    if (value == 0.0) {
        return "0";
    }
    const Digits d = shortest_digits(value);
    return plain_digits(d.negative, d.digits, d.exponent, false);
}

std::string scientific_number_text(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    }
    if (value == 0.0) {
        return std::signbit(value) ? "-0e0" : "0e0";
    }
    const Digits d = shortest_digits(value);
    return scientific_digits(d.negative, d.digits, d.exponent, false);
}

}  // namespace dsp_protocol::profile::document
