#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include <dsp_protocol/invariant.hpp>
#include <dsp_protocol/profile/document/decimal.hpp>

namespace dsp_protocol::profile::document {
namespace {

// Shortest round-trip digits of a finite double: value = 0.digits x 10^(exponent + 1), that is,
// the first digit stands at 10^exponent.
struct Digits {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros; "0" for zero
    int exponent = 0;
};

Digits shortest_digits(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    if (result.ec != std::errc{}) {
        stop_on_broken_invariant("a double's shortest digits fit 64 characters");
    }
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    Digits out;
    std::size_t i = 0;
    if (text[i] == '-') {
        out.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] != '.') {
            out.digits.push_back(text[i]);
        }
    }
    ++i;  // 'e'
    int sign = 1;
    if (text[i] == '-' || text[i] == '+') {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    int exponent = 0;
    for (; i < text.size(); ++i) {
        exponent = exponent * 10 + (text[i] - '0');
    }
    out.exponent = sign * exponent;
    while (out.digits.size() > 1 && out.digits.back() == '0') {
        out.digits.pop_back();
    }
    return out;
}

// The digits in plain notation with the first digit at 10^exponent; `point_zero` adds ".0" to
// a whole number.
std::string plain(bool negative, std::string_view digits, long long exponent, bool point_zero) {
    std::string out;
    if (negative) {
        out.push_back('-');
    }
    const long long integer_digits = exponent + 1;
    const auto count = static_cast<long long>(digits.size());
    if (integer_digits <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-integer_digits), '0');
        out += digits;
    } else if (integer_digits >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(integer_digits - count), '0');
        if (point_zero) {
            out += ".0";
        }
    } else {
        out += digits.substr(0, static_cast<std::size_t>(integer_digits));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(integer_digits));
    }
    return out;
}

std::string scientific(bool negative, std::string_view digits, long long exponent, bool plus_sign) {
    std::string out;
    if (negative) {
        out.push_back('-');
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out.push_back('e');
    if (exponent < 0) {
        out.push_back('-');
    } else if (plus_sign) {
        out.push_back('+');
    }
    out += fmt::format("{}", exponent < 0 ? -exponent : exponent);
    return out;
}

// Beyond this many fractional digits a refused number is named as written rather than
// expanded, so an exponent like e-999999999 cannot make a gigabyte sentence.
constexpr long long longest_expansion = 400;

}  // namespace

tl::expected<std::int64_t, std::string> read_fixed_point(std::string_view text, DecimalRule rule) {
    const int places = decimal_places(rule);
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) {
        ++i;
    }
    std::string digits;
    long long fraction_digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits.push_back(text[i]);
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits.push_back(text[i]);
            ++fraction_digits;
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            exponent_negative = text[i] == '-';
            ++i;
        }
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (exponent < 1'000'000'000LL) {
                exponent = exponent * 10 + (text[i] - '0');
            }
        }
        if (exponent_negative) {
            exponent = -exponent;
        }
    }
    // value = digits x 10^scale
    long long scale = exponent - fraction_digits;
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return 0;  // 0, -0, 0.000e5: every zero is the count 0
    }
    digits.erase(0, first);
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    const auto count = static_cast<long long>(digits.size());
    const long long leading = count - 1 + scale;  // the first digit stands at 10^leading
    if (leading >= 12) {
        return tl::unexpected(scientific(negative, digits, leading, false) + " is out of range");
    }
    const long long fraction = scale < 0 ? -scale : 0;
    const std::string shown =
        fraction > longest_expansion ? std::string(text) : plain(negative, digits, leading, false);
    if (fraction > 28) {
        return tl::unexpected(shown + " is not a decimal number");
    }
    if (fraction > places) {
        return tl::unexpected(fmt::format(
            "{} has more precision than this field carries (at most {} decimal place{})", shown,
            places, places == 1 ? "" : "s"));
    }
    // At most 12 integer and 3 fractional digits: well inside 64 bits.
    std::int64_t value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    for (long long k = scale + places; k > 0; --k) {
        value *= 10;
    }
    return negative ? -value : value;
}

std::string fixed_point_text(std::int64_t count, DecimalRule rule) {
    static constexpr std::array<double, 4> multipliers{1.0, 10.0, 100.0, 1000.0};
    return coefficient_text(static_cast<double>(count) /
                            multipliers[static_cast<std::size_t>(decimal_places(rule))]);
}

std::string coefficient_text(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    const Digits d = shortest_digits(value);
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        std::string out = plain(d.negative, d.digits, d.exponent, true);
        return out;
    }
    return scientific(d.negative, d.digits, d.exponent, true);
}

std::string plain_number_text(double value) {
    if (value == 0.0) {
        return "0";
    }
    const Digits d = shortest_digits(value);
    return plain(d.negative, d.digits, d.exponent, false);
}

std::string scientific_number_text(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    }
    if (value == 0.0) {
        return std::signbit(value) ? "-0e0" : "0e0";
    }
    const Digits d = shortest_digits(value);
    return scientific(d.negative, d.digits, d.exponent, false);
}

std::string float_description(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    }
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    const Digits d = shortest_digits(value);
    const auto length = static_cast<long long>(d.digits.size());
    const long long point = d.exponent + 1;  // digits before the decimal point
    if (point > -5 && point <= 16) {
        return plain(d.negative, d.digits, d.exponent, true);
    }
    (void)length;
    return scientific(d.negative, d.digits, d.exponent, false);
}

}  // namespace dsp_protocol::profile::document
