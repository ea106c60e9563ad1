// The text field of one double-precision coefficient (All Pass and Custom bands): typing changes
// the text and two flags, applying makes the text the value, undo shows the value again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {

struct CoefficientInput {
    std::string text = "0.0";
    double value = 0.0;    // what conversions read
    bool valid = true;     // reads as an f32-finite number, or is "", ".", "-" or "-."
    bool changed = false;  // the text does not stand for `value`

    // Canonical: the text of x, valid, unchanged.
    static CoefficientInput from_value(double x);

    // Takes the field's new text; a refused text leaves the input as it was.
    void edit(std::string_view new_text);
    void apply();
    void undo();

    friend bool operator==(const CoefficientInput&, const CoefficientInput&) = default;
};

// The shortest text that reads back as x: fixed notation for exponents -5..15 ("1.0",
// "0.00001", "123456789.0"), else scientific ("1e-6", "1.5e+20"); -0.0 keeps its sign. A NaN
// gives "NaN", the infinities "inf" and "-inf".
std::string format_coefficient(double x);

// A stored f32 coefficient as the double its shortest text names: f32(0.1) gives 0.1. A
// non-finite x stops the process.
double coefficient_from_f32(float x);

// A coefficient text read as the nearest double; none when it does not read (partial forms such
// as "-" or "1e" included).
std::optional<double> read_coefficient(std::string_view text);

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type
