// Number texts: the shortest digits that read back as the same double, written plainly or in
// scientific notation, and how a reader failure describes a floating-point value it found.
#pragma once

#include <string>
#include <string_view>

namespace json {

// Shortest round-trip digits of a finite double: value = 0.digits x 10^(exponent + 1), that is,
// the first digit stands at 10^exponent.
struct Digits {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros; "0" for zero
    int exponent = 0;
};

Digits shortest_digits(double value);

// The digits in plain notation with the first digit at 10^exponent; `point_zero` adds ".0" to
// a whole number.
std::string plain_digits(bool negative, std::string_view digits, long long exponent,
                         bool point_zero);

// The digits as d.ddde±x; `plus_sign` writes "+" before a positive exponent.
std::string scientific_digits(bool negative, std::string_view digits, long long exponent,
                              bool plus_sign);

// How a reader failure describes a floating-point value found: "12.0", "0.5", "1e300", "1e-7".
std::string float_description(double value);

}  // namespace json
