/*
 * Converts coefficients between typed text and numbers, and keeps the state of one input field.
 * The field holds the text being typed beside the last committed value. edit changes the text and
 * its flags, apply commits the text to the value, and undo rebuilds the text from the value. Both
 * apply and undo end with text and value in agreement.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include <dsp_protocol/profile/section.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/coefficient_input.hpp>
#include <quorvane/stop.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {

namespace {

// These are beginnings of a number that hold no digit yet. edit treats them as valid because apply
// reads them as zero.
bool is_partial_form(std::string_view text) {
    return text.empty() || text == "." || text == "-" || text == "-.";
}

// Only the presence of a single-precision result matters here. The field itself keeps the double.
bool fits_f32(double x) {
    return dsp_protocol::profile::finite_f32(x).has_value();
}

// The texts the field accepts: digits, one leading minus, at most one point and one "e".
bool acceptable(std::string_view text) {
    std::size_t points = 0;
    std::size_t exponents = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            if (i != 0) {
                return false;
            }
        } else if (c == '.') {
            ++points;
        } else if (c == 'e') {
            ++exponents;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    // Only the counts are checked, not the positions, so an unfinished "1e" gets through. edit
    // then stores it and marks it invalid, which lets the user carry on typing.
    return points <= 1 && exponents <= 1;
}

}  // namespace

// The whole text has to be a number, or the result is empty. It can still be an infinity or a NaN,
// since from_chars also reads "inf" and "nan", so callers must check before they store it.
std::optional<double> read_coefficient(std::string_view text) {
    // from_chars takes no plus sign; the standard reading does.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto* first = text.data();
    const auto* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // Has to come before the range check. For "12x" parsing stops at the x and the text is
    // refused, while an out-of-range number is consumed in full and goes on to the next test.
    if (end != last) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // The nearest double: zero on underflow, an infinity on overflow, with the sign.
        const bool negative = text.front() == '-';
        // from_chars leaves value unchanged on a range error, so the result is chosen from the
        // exponent's sign: "1e-400" gives 0.0 and "-1e400" gives negative infinity.
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        const double magnitude = tiny ? 0.0 : HUGE_VAL;
        return negative ? -magnitude : magnitude;
    }
    if (error != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

std::string format_coefficient(double x) {
    if (std::isnan(x)) {
        return "NaN";
    }
    if (std::isinf(x)) {
        return x < 0 ? "-inf" : "inf";
    }
    // signbit also sees the sign of negative zero, which x < 0 would miss, so -0.0 prints as
    // "-0.0".
    std::string out = std::signbit(x) ? "-" : "";
    x = std::fabs(x);
    if (x == 0.0) {
        return out + "0.0";
    }
    // The shortest round-trip digits, as d.ddde±XX.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                      std::chars_format::scientific);
    const std::string_view scientific(buffer.data(),
                                      static_cast<std::size_t>(result.ptr - buffer.data()));
    const auto e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const auto n = static_cast<int>(digits.size());
    // Exponents from -5 to 15 are written out in full. 0.00015 has digits 15 and exponent -4,
    // giving "0.", three zeros and "15". 12.5 has digits 125 and exponent 1, so the point goes
    // after two digits. 1500 has digits 15 and exponent 3, so two zeros and ".0" are added.
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (exponent < n - 1) {
            out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exponent) + 1);
        } else {
            out += digits;
            out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
            out += ".0";
        }
        return out;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return out;
}

// Goes through the shortest decimal text, so 0.1F becomes the double 0.1 and not
// 0.10000000149011612, which a plain cast would give. An infinity or NaN breaks the precondition
// and stops the program.
double coefficient_from_f32(float x) {
    if (!std::isfinite(x)) {
        quorvane::stop_on_broken_invariant("a finite f32 prints as a finite f64");
    }
    // The shortest f32 digits in scientific form: the fixed form pads large values with exact,
    // not shortest, digits. The decimal number is the same either way.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                      std::chars_format::scientific);
    double value = 0.0;
    std::from_chars(buffer.data(), result.ptr, value, std::chars_format::scientific);
    return value;
}

CoefficientInput CoefficientInput::from_value(double x) {
    return CoefficientInput{format_coefficient(x), x, true, false};
}

// Text with a character that is not allowed is dropped whole, and the former text and flags
// remain. value is not touched here.
void CoefficientInput::edit(std::string_view new_text) {
    std::string lowered(new_text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (!acceptable(lowered)) {
        return;
    }
    text = std::move(lowered);
    if (const auto x = read_coefficient(text)) {
        if (!fits_f32(*x)) {
            valid = false;
            changed = true;
        } else {
            valid = true;
            // Both number and spelling must match for the field to count as unchanged. With a
            // value of 1.0, typing "1" sets changed, and "1.0" clears it.
            changed = !(*x == value && text == format_coefficient(*x));
        }
    } else if (is_partial_form(text)) {
        valid = true;
        changed = true;
    } else {
        valid = false;
        changed = true;
    }
}

// Text that cannot be read or does not fit single precision leaves value alone, so the field falls
// back to the last committed number. A lone minus commits negative zero.
void CoefficientInput::apply() {
    if (const auto x = read_coefficient(text); x && std::isfinite(*x) && fits_f32(*x)) {
        value = *x;
    } else if (text.empty() || text == ".") {
        value = 0.0;
    } else if (text == "-" || text == "-.") {
        value = -0.0;
    }
    text = format_coefficient(value);
    valid = true;
    changed = false;
}

void CoefficientInput::undo() {
    text = format_coefficient(value);
    valid = true;
    changed = false;
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type
