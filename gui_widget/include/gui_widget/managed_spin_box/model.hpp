#pragma once
// The screen-owned model of one numeric field: its text, the committed value, the limits, what
// the text reads as and the step, all in units of 10^-d for the field's d fraction digits.
// Numbers are shown with exactly d digits after a "." point in every locale.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <gui_widget/text_input/value.hpp>

namespace gui_widget::managed_spin_box {

// The fraction digits of a field: 1 (tenths), 2 (hundredths) or 3 (thousandths).
using Decimals = int;

// v clamped into [min, max]; min > max stops the process ("assertion failed: min <= max").
[[nodiscard]] std::int64_t clamp_checked(std::int64_t v, std::int64_t min, std::int64_t max);

// The text of a count of 10^-d: -5 with d = 1 gives "-0.5", 65535 with d = 2 "655.35".
[[nodiscard]] std::string format_fixed(std::int64_t value, Decimals decimals);
[[nodiscard]] inline std::string format_tenths(std::int64_t v) {
    return format_fixed(v, 1);
}
[[nodiscard]] inline std::string format_hundredths(std::int64_t v) {
    return format_fixed(v, 2);
}
[[nodiscard]] inline std::string format_thousandths(std::int64_t v) {
    return format_fixed(v, 3);
}

// Reads "[sign]digits.digits" as a count of 10^-d: no rounding, no truncation, no overflow,
// no spaces; zero reads whatever its fraction length. Nothing when it does not read.
[[nodiscard]] std::optional<std::int64_t> read_fixed(std::string_view number, Decimals decimals);

// What one change reported by a spin box carries.
struct SpinBoxChange {
    // The whole text of the field after an accepted edit.
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    // A committed value, already clamped.
    struct Value {
        std::int64_t value = 0;
        friend bool operator==(const Value&, const Value&) = default;
    };

    SpinBoxChange(Text t) : change(std::move(t)) {}  // NOLINT: implicit by design
    SpinBoxChange(Value v) : change(v) {}            // NOLINT: implicit by design
    std::variant<Text, Value> change;
    friend bool operator==(const SpinBoxChange&, const SpinBoxChange&) = default;
};

struct SpinBoxModel {
    text_input::Value text;
    std::int64_t value = 0;
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t parsed_value = 0;
    std::int64_t step = 1;
    Decimals decimals = 1;

    // The value stored as given (not clamped); its text formatted; parsed_value that text's
    // reading (the value clamped).
    SpinBoxModel(std::int64_t value, std::int64_t min, std::int64_t max, std::int64_t step,
                 Decimals decimals);
    static SpinBoxModel tenths(std::int64_t v, std::int64_t min, std::int64_t max,
                               std::int64_t step) {
        return {v, min, max, step, 1};
    }
    static SpinBoxModel hundredths(std::int64_t v, std::int64_t min, std::int64_t max,
                                   std::int64_t step) {
        return {v, min, max, step, 2};
    }
    static SpinBoxModel thousandths(std::int64_t v, std::int64_t min, std::int64_t max,
                                    std::int64_t step) {
        return {v, min, max, step, 3};
    }

    // Applies a change: Value(v) commits v clamped and rewrites the text; Text(t) stores the
    // text and its reading and leaves the committed value.
    void reclamp(const SpinBoxChange& change);
    // Commits what the text reads, clamped (the save path and the quit check rely on it).
    void reclamp() { reclamp(SpinBoxChange::Value{parsed_value}); }

    // What `text` reads as under this model (its own decimals).
    [[nodiscard]] std::int64_t parse(const text_input::Value& t) const;

    friend bool operator==(const SpinBoxModel&, const SpinBoxModel&) = default;
};

// What a text reads as for a model: empty or minus-only text is 0 clamped; a text that does
// not read gives the model's committed value, unclamped. Never fails. The model must have
// `decimals` fraction digits.
[[nodiscard]] std::int64_t parse_fixed(const SpinBoxModel& model, const text_input::Value& text,
                                       Decimals decimals);
[[nodiscard]] inline std::int64_t parse_tenths(const SpinBoxModel& m, const text_input::Value& t) {
    return parse_fixed(m, t, 1);
}
[[nodiscard]] inline std::int64_t parse_hundredths(const SpinBoxModel& m,
                                                   const text_input::Value& t) {
    return parse_fixed(m, t, 2);
}
[[nodiscard]] inline std::int64_t parse_thousandths(const SpinBoxModel& m,
                                                    const text_input::Value& t) {
    return parse_fixed(m, t, 3);
}

// A field's range as users read it: "-120.0 to 30.0dB".
[[nodiscard]] std::string range_hint(const SpinBoxModel& model, std::string_view unit);

// The model behind a shared handle, for writing: the same model when this handle is its only
// holder, else a copy that replaces the handle's target for this holder only.
SpinBoxModel& make_mut_model(std::shared_ptr<SpinBoxModel>& handle);

}  // namespace gui_widget::managed_spin_box
