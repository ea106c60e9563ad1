/*
 * Turns the bytes of a picked file into a list of taps, or into a reason for refusing them.
 * decode_fir_file picks a decoder by extension; text must be valid UTF-8 and goes piece by piece
 * through `checked`, while binary files are read as fixed-width values. The decoders return
 * doubles that stay finite when narrowed to float, and give up at the first bad value without a
 * partial list. read_decimal_literal itself lets infinities and NaN through, so its callers have
 * to check the range.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include <quorvane/file_ops/import.hpp>
#include <quorvane/file_ops/read.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_import.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {
namespace {

using Decoded = tl::expected<std::vector<double>, FirImportProblem>;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // Only `a` is lower-cased, so `b` has to be passed in lower case. The sizes are compared first
    // because std::equal reads as many characters from `b` as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

// Digits with at most one point and at least one digit, then an optional exponent.
bool is_number_form(std::string_view s) {
    std::size_t i = 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i])) {
            ++digits;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Refuses "" and ".", while "5." and ".5" go through.
    if (digits == 0) {
        return false;
    }
    if (i == s.size()) {
        return true;
    }
    if (s[i] != 'e' && s[i] != 'E') {
        return false;
    }
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    // all_of is true for an empty range, so without this check "1e" and "1e+" would pass as
    // numbers.
    if (i == s.size()) {
        return false;
    }
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), is_digit);
}

bool fits_f32(double x) {
    // The narrowed value decides: 1e39 becomes an infinity and is refused, while 1e-50 becomes
    // zero and passes.
    return std::isfinite(static_cast<float>(x));
}

tl::expected<double, FirImportProblem> checked(std::string_view piece) {
    const auto value = read_decimal_literal(piece);
    if (!value) {
        return tl::unexpected(FirImportProblem{FirImportProblem::Unparsable{}});
    }
    if (!fits_f32(*value)) {
        return tl::unexpected(FirImportProblem{FirImportProblem::NotRepresentable{}});
    }
    return *value;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    // The view borrows the bytes, so it must not outlive the buffer behind `bytes`.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <class Float>
Decoded decode_binary(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t width = sizeof(Float);
    // A partial value at the end refuses the whole file: 10 bytes read as 4-byte floats leave 2
    // over and give BadLength{4, 10}. An empty file passes and yields an empty list.
    if (bytes.size() % width != 0) {
        return tl::unexpected(FirImportProblem{
            FirImportProblem::BadLength{static_cast<std::uint8_t>(width), bytes.size()}});
    }
    std::vector<double> taps;
    taps.reserve(bytes.size() / width);
    for (std::size_t at = 0; at < bytes.size(); at += width) {
        std::array<std::uint8_t, width> raw{};
        // Copied byte by byte into place because the buffer need not be aligned for Float.
        std::memcpy(raw.data(), bytes.data() + at, width);
        // The file's values are little-endian, so a big-endian machine has to turn each one round.
        if constexpr (std::endian::native == std::endian::big) {
            std::reverse(raw.begin(), raw.end());
        }
        const auto value = std::bit_cast<Float>(raw);
        // For floats this can only catch infinities and NaN; for doubles it also catches finite
        // values beyond the float range.
        if (!fits_f32(static_cast<double>(value))) {
            return tl::unexpected(FirImportProblem{FirImportProblem::NotRepresentable{}});
        }
        taps.push_back(static_cast<double>(value));
    }
    return taps;
}

}  // namespace

std::optional<double> read_decimal_literal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        // The sign is taken off here because from_chars accepts no leading plus. is_number_form
        // knows no sign before the digits, so a second one, as in "+-1", is refused.
        text.remove_prefix(1);
    }
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (equals_ignoring_case(text, "nan")) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }
    // Checked before from_chars, which would take a number at the start of "1x" and has its own
    // spellings for NaN. It also ignores the locale, so the decimal separator is a point
    // everywhere.
    if (!is_number_form(text)) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Out of the double range: an infinity or zero, by where the literal's magnitude lies.
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

Decoded decode_fir_lines(std::string_view text) {
    std::vector<double> taps;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        // The carriage return goes only when a line feed followed it. "1\r\n2\n" gives 1 and 2,
        // and the loop then ends because nothing is left after the last line feed. An empty line
        // in between reaches `checked` as "" and refuses the file.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        auto value = checked(line);
        if (!value) {
            return tl::unexpected(value.error());
        }
        taps.push_back(*value);
    }
    return taps;
}

Decoded decode_fir_csv(std::string_view text) {
    std::vector<double> taps;
    while (true) {
        const auto comma = text.find(',');
        // With no comma left, substr takes the rest as the last piece. An empty piece is
        // unparsable, so "1,2," and an empty file are both refused, unlike an empty text in
        // decode_fir_lines.
        auto value = checked(text.substr(0, comma));
        if (!value) {
            return tl::unexpected(value.error());
        }
        taps.push_back(*value);
        if (comma == std::string_view::npos) {
            return taps;
        }
        text.remove_prefix(comma + 1);
    }
}

Decoded decode_fir_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const auto extension = file_ops::path_extension(path);
    const auto is = [&](std::string_view word) {
        // A path without an extension matches nothing and ends up as UnrecognisedExtension.
        return extension && equals_ignoring_case(*extension, word);
    };
    const auto text_or_unparsable = [&]() -> std::optional<std::string_view> {
        const std::string_view text = as_text(bytes);
        // Bytes that aren't UTF-8 are refused as a whole, before any number is read.
        if (file_ops::find_utf8_error(text)) {
            return std::nullopt;
        }
        return text;
    };
    if (is("txt")) {
        const auto text = text_or_unparsable();
        return text ? decode_fir_lines(*text)
                    : tl::unexpected(FirImportProblem{FirImportProblem::Unparsable{}});
    }
    if (is("csv")) {
        const auto text = text_or_unparsable();
        return text ? decode_fir_csv(*text)
                    : tl::unexpected(FirImportProblem{FirImportProblem::Unparsable{}});
    }
    if (is("bin")) {
        return decode_binary<float>(bytes);
    }
    if (is("dbl")) {
        return decode_binary<double>(bytes);
    }
    return tl::unexpected(FirImportProblem{FirImportProblem::UnrecognisedExtension{}});
}

std::string fir_rejected_text(const std::filesystem::path& path, const FirImportProblem& problem) {
    const std::string name = file_ops::path_display_string(path.filename());
    using P = FirImportProblem;
    return std::visit(
        [&](const auto& p) -> std::string {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, P::UnrecognisedExtension>) {
                return fmt::format(
                    "\"{}\" has an unrecognised file extension - expected one of "
                    ".txt, .csv, .bin or .dbl",
                    name);
            } else if constexpr (std::is_same_v<T, P::BadLength>) {
                return fmt::format("\"{}\" is {} bytes long, which isn't a multiple of {}", name,
                                   p.length, p.multiple);
            } else if constexpr (std::is_same_v<T, P::NotRepresentable>) {
                return fmt::format(
                    "\"{}\" contains a coefficient that is infinite, not a number, "
                    "or too large to store",
                    name);
            } else {
                // Unparsable lands in this last branch, as would any alternative added to the
                // variant without a branch of its own.
                return fmt::format("\"{}\" couldn't be parsed as a list of numbers", name);
            }
        },
        problem.value);
}

}  // namespace quorvane::screen::filter_editor::editor_type::fir
