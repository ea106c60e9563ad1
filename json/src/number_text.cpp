/*
 * Turns doubles into decimal text. `shortest_digits` splits a finite double into sign, significant
 * digits and the power of ten of its first digit; `plain_digits` and `scientific_digits` lay such
 * parts out as text without going back to the double. `float_description` joins them: it answers
 * non-finite values and zeros itself, then picks the layout by magnitude.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include <json/number_text.hpp>
#include <quorvane/stop.hpp>

namespace json {

// Takes apart the scientific text of `std::to_chars`, which without a precision gives the shortest
// digits that read back exactly: 1200 comes as "1.2e+03" and leaves as digits "12", exponent 3.
// The value must be finite, since the parsing below relies on an 'e' being there.
Digits shortest_digits(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    if (result.ec != std::errc{}) {
        quorvane::stop_on_broken_invariant("a double's shortest digits fit 64 characters");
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
    // The size check keeps one digit, so zero stays "0" and `digits` is never empty.
    while (out.digits.size() > 1 && out.digits.back() == '0') {
        out.digits.pop_back();
    }
    return out;
}

// The digits in plain notation with the first digit at 10^exponent; `point_zero` adds ".0" to
// a whole number.
std::string plain_digits(bool negative, std::string_view digits, long long exponent,
                         bool point_zero) {
    std::string out;
    if (negative) {
        out.push_back('-');
    }
    const long long integer_digits = exponent + 1;
    const auto count = static_cast<long long>(digits.size());
    // Three cases by where the point falls. Digits "125" give "0.00125" for exponent -3, "12500"
    // for exponent 4 and "1.25" for exponent 0.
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

std::string scientific_digits(bool negative, std::string_view digits, long long exponent,
                              bool plus_sign) {
    std::string out;
    if (negative) {
        out.push_back('-');
    }
    // `digits` must hold at least one character; a single digit gets no point, as in "1e300".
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
    // Plain notation runs from 0.00001 (point -4) to below 10^16 (point 16); 1e-6 and 1e16 fall
    // just outside and come out in scientific form.
    if (point > -5 && point <= 16) {
        return plain_digits(d.negative, d.digits, d.exponent, true);
    }
    (void)length;
    return scientific_digits(d.negative, d.digits, d.exponent, false);
}

}  // namespace json
