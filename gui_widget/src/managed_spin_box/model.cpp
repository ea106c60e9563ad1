/*
 * Stores decimals as scaled integers and converts them to and from text. Formatting and strict
 * reading are inverse operations, while parse_fixed first repairs half-typed text into the strict
 * form and then clamps the result. The model holds the committed value beside the raw text and
 * that text's parsed value, and reclamp updates them from change messages. Bad decimals or a
 * reversed range are broken invariants that stop the program, whereas unreadable text falls back
 * to the current value.
 */
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include <gui_widget/managed_spin_box/model.hpp>
#include <quorvane/stop.hpp>

namespace gui_widget::managed_spin_box {

namespace {

// Keeps lookups in powers_of_ten within its four entries, so each entry point runs it before
// indexing.
void check_decimals(Decimals d) {
    if (d < 1 || d > 3) {
        quorvane::stop_on_broken_invariant("a spin box has 1, 2 or 3 fraction digits");
    }
}

// An empty run counts as a failure, which is how ".5" and "5." get refused by read_fixed.
bool all_digits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

constexpr std::array<std::int64_t, 4> powers_of_ten{1, 10, 100, 1000};

}  // namespace

// Clamping to a reversed range has no meaningful answer, so it stops the program.
std::int64_t clamp_checked(std::int64_t v, std::int64_t min, std::int64_t max) {
    if (!(min <= max)) {
        quorvane::stop_on_broken_invariant("assertion failed: min <= max");
    }
    return v < min ? min : (v > max ? max : v);
}

// The sign is written separately because the integer part alone may be zero: -5 with two decimals
// splits into 0 and 05 and prints "-0.05".
std::string format_fixed(std::int64_t value, Decimals decimals) {
    check_decimals(decimals);
    const auto d = static_cast<std::size_t>(decimals);
    // At least one digit before the point, exactly d after it.
    const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
    const auto scale = static_cast<std::uint64_t>(powers_of_ten[d]);
    return fmt::format("{}{}.{:0{}}", value < 0 ? "-" : "", magnitude / scale, magnitude % scale,
                       d);
}

// Strict reader: it needs a point with digits on both sides, and gives nullopt for malformed, too
// precise or out-of-range numbers. Fewer fraction digits than decimals are scaled up, so "1.5"
// with two decimals is 15 * 10 = 150.
std::optional<std::int64_t> read_fixed(std::string_view number, Decimals decimals) {
    check_decimals(decimals);
    const auto point = number.find('.');
    if (point == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view integer = number.substr(0, point);
    const std::string_view fraction = number.substr(point + 1);
    bool negative = false;
    if (!integer.empty() && (integer.front() == '+' || integer.front() == '-')) {
        negative = integer.front() == '-';
        integer.remove_prefix(1);
    }
    if (!all_digits(integer) || !all_digits(fraction)) {
        return std::nullopt;
    }
    std::uint64_t whole = 0;
    if (std::from_chars(integer.data(), integer.data() + integer.size(), whole).ec != std::errc{}) {
        return std::nullopt;
    }
    // Fractions beyond 18 digits cannot scale a non-zero number; an all-zero one reads as 0.
    const bool fraction_zero = fraction.find_first_not_of('0') == std::string_view::npos;
    // Zero returns before the length check, so "0.0000" is readable with two decimals although
    // "0.0001" is not.
    if (whole == 0 && fraction_zero) {
        return 0;
    }
    if (fraction.size() > static_cast<std::size_t>(decimals)) {
        return std::nullopt;
    }
    std::uint64_t frac = 0;
    (void)std::from_chars(fraction.data(), fraction.data() + fraction.size(), frac);
    // This index is bounded by the length check above, as decimals is at most 3.
    const auto scale = static_cast<std::uint64_t>(powers_of_ten[fraction.size()]);
    const auto target =
        static_cast<std::uint64_t>(powers_of_ten[static_cast<std::size_t>(decimals)]);
    // |r| = whole * 10^len(F) + F, then scaled to d digits; all within 2^63 (or 2^63 when
    // negative).
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    // Any step may overflow, so all are checked before the limit comparison. For "12.3" with two
    // decimals: 12 * 10 = 120, plus 3 is 123, times 100 / 10 is 1230.
    if (__builtin_mul_overflow(whole, scale, &magnitude) ||
        __builtin_add_overflow(magnitude, frac, &magnitude) ||
        __builtin_mul_overflow(magnitude, target / scale, &magnitude) || magnitude > limit) {
        return std::nullopt;
    }
    // 2^63 has no positive int64 counterpart to negate, so the minimum is returned directly.
    if (negative) {
        return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

// Lenient reader for text still being typed. With two decimals, "5" becomes "5.00" and "-.5"
// becomes "-0.50", which reads as -50.
std::int64_t parse_fixed(const SpinBoxModel& model, const text_input::Value& text,
                         Decimals decimals) {
    check_decimals(decimals);
    if (model.decimals != decimals) {
        quorvane::stop_on_broken_invariant("a spin box model is read with its own decimals");
    }
    const std::string s = text.to_string();
    const bool negative = !s.empty() && s.front() == '-';
    const auto first = s.find_first_not_of('-');
    // Empty text or a lone minus counts as zero, moved into the range if zero lies outside it.
    if (first == std::string::npos) {
        return clamp_checked(0, model.min, model.max);
    }
    const auto last = s.find_last_not_of('-');
    const std::string_view body = std::string_view(s).substr(first, last - first + 1);
    std::string n = negative ? "-" : "";
    if (const auto point = body.find('.'); point != std::string_view::npos) {
        const std::string_view integer = body.substr(0, point);
        std::string fraction(body.substr(point + 1));
        if (fraction.size() < static_cast<std::size_t>(decimals)) {
            fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
        }
        n += integer.empty() ? std::string_view("0") : integer;
        n += '.';
        n += fraction;
    } else {
        n += body;
        n += '.';
        n.append(static_cast<std::size_t>(decimals), '0');
    }
    if (const auto r = read_fixed(n, decimals)) {
        return clamp_checked(*r, model.min, model.max);
    }
    // Reached when the repaired text is still unreadable, for example through too many fraction
    // digits or overflow.
    return model.value;
}

// Parsing waits for the constructor body because it reads the range, value and decimals. A
// starting value outside the range is stored as given, while parsed_value is clamped.
SpinBoxModel::SpinBoxModel(std::int64_t v, std::int64_t lo, std::int64_t hi, std::int64_t st,
                           Decimals d)
    : text(format_fixed(v, d)), value(v), min(lo), max(hi), step(st), decimals(d) {
    parsed_value = parse(text);
}

std::int64_t SpinBoxModel::parse(const text_input::Value& t) const {
    return parse_fixed(*this, t, decimals);
}

// A value change rewrites the text in canonical form. A text change keeps what was typed and
// updates only parsed_value, so value stays at the last committed number while typing goes on.
void SpinBoxModel::reclamp(const SpinBoxChange& change) {
    if (const auto* v = std::get_if<SpinBoxChange::Value>(&change.change)) {
        value = clamp_checked(v->value, min, max);
        text = text_input::Value(format_fixed(value, decimals));
        parsed_value = value;
    } else {
        text = text_input::Value(std::get<SpinBoxChange::Text>(change.change).text);
        parsed_value = parse(text);
    }
}

std::string range_hint(const SpinBoxModel& model, std::string_view unit) {
    return fmt::format("{} to {}{}", format_fixed(model.min, model.decimals),
                       format_fixed(model.max, model.decimals), unit);
}

// Copy on write: a shared model is cloned first, so other holders keep seeing the old one. The
// handle must not be null, since it is dereferenced either way.
SpinBoxModel& make_mut_model(std::shared_ptr<SpinBoxModel>& handle) {
    if (handle.use_count() != 1) {
        handle = std::make_shared<SpinBoxModel>(*handle);
    }
    return *handle;
}

}  // namespace gui_widget::managed_spin_box
