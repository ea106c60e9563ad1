/*
 * Turns a parsed document, whose numbers are scaled integer counts and whose FIR taps are base64
 * text, into a range-checked profile, and reports the first field that breaks a rule. The channel
 * helpers build a dotted path as they descend and throw on failure; `validate_document` catches
 * that throw and returns it as an ordinary error. Notes take a separate route through
 * `validate_notes`, which returns its errors directly. A profile that passed can then be resized
 * for another device model by `fit_outputs_to_model`, and `check_coefficients_f32` tests the
 * filter sections derived from it. The base64 pair shares one alphabet table, so encoding and
 * decoding stay in step.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/document/decimal.hpp>
#include <dsp_protocol/profile/document/validate.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/stop.hpp>

#include "profile/document/vocabulary.hpp"

namespace dsp_protocol::profile::document {
namespace {

// Each tap limit is applied twice: to one channel in `validate_fir`, and to the sum over a channel
// list in `check_tap_pool`.
constexpr std::size_t max_input_taps = 16384;
constexpr std::size_t max_output_taps = 36864;
// The refusal texts for bands and custom sections spell out 255 and 7 by hand, so a change to
// either constant needs the matching message changed too.
constexpr std::size_t max_bands = 255;
constexpr std::size_t max_custom_sections = 7;

// A failing check; unwinds to `validate_document`, where it becomes the returned error.
namespace keys = vocabulary::key;

// The path of member `key` of the value at `parent`.
std::string at(std::string_view parent, std::string_view key) {
    return fmt::format("{}.{}", parent, key);
}

// Not derived from `std::exception`, and caught only in `validate_document`. A helper that can
// refuse must therefore run beneath that function; called from `validate_notes`, for example, the
// throw would escape to the caller.
struct Refusal {
    DocumentError error;
};

// Being `[[noreturn]]`, it lets each caller treat the code after a failed test as unreachable, so
// the narrowing casts that follow the range tests need no else branch.
[[noreturn]] void refuse(std::string path, std::string reason, FieldProblem problem) {
    throw Refusal{{DocumentError::Field{std::move(path), std::move(reason), std::move(problem)}}};
}

// Turns a stored count back into the unit a user reads: a gain count of 235 with multiplier 10 is
// shown as 23.5. The multiplier must match the field's scale, or the message quotes a wrong value.
std::string shown(std::int64_t count, double multiplier) {
    return plain_number_text(static_cast<double>(count) / multiplier);
}

// Checks run from the broadest character fault to the length, so a name with several faults gets
// the character message first. Exactly N characters are accepted, and an empty name passes these
// tests.
template <std::size_t N>
AsciiName<N> check_name(std::string_view text, const std::string& path) {
    for (const char c : text) {
        // The cast matters where `char` is signed: byte 0xC3 would read as -61 and slip under the
        // 0x80 comparison.
        if (static_cast<unsigned char>(c) >= 0x80) {
            refuse(path, "must be ASCII", {FieldProblem::BadCharacters{}});
        }
    }
    // NUL would also fail the printable range below; testing it first gives it a message of its
    // own.
    if (text.find('\0') != std::string_view::npos) {
        refuse(path, "must not contain NUL", {FieldProblem::BadCharacters{}});
    }
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            refuse(path, "can only hold letters, digits, punctuation and spaces",
                   {FieldProblem::BadCharacters{}});
        }
    }
    // Bytes equal characters here because non-ASCII text has already been refused, so the count in
    // the message is right for the reader.
    if (text.size() > N) {
        refuse(path, fmt::format("at most {} characters, found {}", N, text.size()),
               {FieldProblem::TooLong{N}});
    }
    auto name = AsciiName<N>::from_text(text);
    // The tests above are meant to cover whatever `from_text` rejects, so a failure here is a
    // programming error and stops the program instead of blaming the document.
    if (!name) {
        quorvane::stop_on_broken_invariant("a checked name fits its field");
    }
    return *name;
}

// Crossover sides share the channel's band allowance, so 254 bands with both a high-pass and a
// low-pass make 256 and are refused. Inputs pass 0 for `sides`. It runs before the bands are
// validated, so an overlong list is reported ahead of any fault inside a band.
void check_band_count(std::size_t bands, std::size_t sides, const std::string& channel) {
    if (bands + sides > max_bands) {
        refuse(at(channel, keys::eq),
               fmt::format("a channel holds at most 255 filter bands, found {}", bands + sides),
               {FieldProblem::TooMany{max_bands}});
    }
}

// Counts are tenths of a dB. The range test comes before the cast because narrowing a 64-bit count
// first could wrap a huge value into the legal range.
std::int16_t check_gain(std::int64_t count, const std::string& path) {
    if (count < min_gain || count > max_gain) {
        refuse(path, fmt::format("{} dB is outside -120 to 30 dB", shown(count, 10.0)),
               {FieldProblem::OutOfRange{}});
    }
    return static_cast<std::int16_t>(count);
}

// Counts are tenths of a hertz, so the 40000 Hz ceiling is 400000, which needs more than 16 bits;
// hence the 32-bit result.
std::uint32_t check_frequency(std::int64_t count, const std::string& path) {
    if (count < min_frequency || count > max_frequency) {
        refuse(path, fmt::format("{} Hz is outside 10 to 40000 Hz", shown(count, 10.0)),
               {FieldProblem::OutOfRange{}});
    }
    return static_cast<std::uint32_t>(count);
}

// Counts are thousandths, so Q 50 is 50000: it fits an unsigned 16-bit field but would overflow a
// signed one.
std::uint16_t check_q(std::int64_t count, const std::string& path) {
    if (count < min_q || count > max_q) {
        refuse(path, fmt::format("Q {} is outside 0.1 to 50", shown(count, 1000.0)),
               {FieldProblem::OutOfRange{}});
    }
    return static_cast<std::uint16_t>(count);
}

Slope check_slope(std::uint8_t slope, const std::string& path) {
    if (slope < 6 || slope > 48 || slope % 6 != 0) {
        refuse(path, fmt::format("{} dB/octave is not a multiple of 6 from 6 to 48", slope),
               {FieldProblem::OutOfRange{}});
    }
    // Maps the steepness to a zero-based step: 6 becomes 0, 24 becomes 3 and 48 becomes 7. The
    // multiple-of-6 test above keeps the division exact, and the lower bound keeps 0 from turning
    // into -1.
    return static_cast<Slope>(slope / 6 - 1);
}

// Finiteness is tested on both sides of the narrowing. The first test catches NaN and infinity in
// the document; the second catches a finite double such as 1e39 that becomes infinite as a float.
// Tiny values that round to zero are accepted.
float check_coefficient(double value, const std::string& path) {
    if (!std::isfinite(value)) {
        refuse(path, "must be finite", {FieldProblem::Coefficient{}});
    }
    const auto narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed)) {
        refuse(path,
               fmt::format("{} is too large for a 32-bit float", scientific_number_text(value)),
               {FieldProblem::Coefficient{}});
    }
    return narrowed;
}

// Takes the band's path, not the path of the section list, because it appends the section key and
// index itself. The caller has already limited the number of sections; an empty list gives an
// empty result.
std::vector<Section> validate_custom_sections(const std::vector<SectionDoc>& sections,
                                              const std::string& band) {
    std::vector<Section> out;
    out.reserve(sections.size());
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const std::string p = fmt::format("{}.{}[{}]", band, keys::sections, k);
        // Looks up both the key and the member pointer for coefficient `i` in one table row, so
        // the path in an error names the same field that was read.
        const auto coefficient = [&](std::size_t i) {
            const auto& [name, member] = vocabulary::section_coefficients[i];
            return check_coefficient(sections[k].*member, at(p, name));
        };
        // In the table's order, which is also the order of `Section`'s members.
        out.push_back(Section{coefficient(0), coefficient(1), coefficient(2), coefficient(3),
                              coefficient(4)});
    }
    return out;
}

// Dispatches on the band's variant and builds the matching filter. There is no catch-all handler,
// so a new band kind fails to compile until it is handled here. Each handler checks into named
// locals before building the result, which fixes which field is reported first when several are
// wrong. Disabled bands are checked just as strictly as enabled ones.
EqFilter validate_band(const EqBand& band, const std::string& b) {
    const auto key = [&b](std::string_view name) { return at(b, name); };
    return std::visit(
        quorvane::Overloaded{
            [&](const EqBand::Peq& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto g = check_gain(v.gain_db, key(keys::gain_db));
                const auto q = check_q(v.q, key(keys::q));
                return EqFilter{v.enabled, Peq{f, g, q}};
            },
            [&](const EqBand::Notch& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto q = check_q(v.q, key(keys::q));
                return EqFilter{v.enabled, Notch{f, q}};
            },
            [&](const EqBand::HighShelf& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                // The slope is checked before the gain, although `Shelf` takes the gain first;
                // swapping these lines changes which error a doubly wrong band reports.
                const auto s = check_slope(v.slope_db_per_octave, key(keys::slope));
                const auto g = check_gain(v.gain_db, key(keys::gain_db));
                return EqFilter{v.enabled, Shelf{f, g, s, ShelfSide::High}};
            },
            [&](const EqBand::LowShelf& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto s = check_slope(v.slope_db_per_octave, key(keys::slope));
                const auto g = check_gain(v.gain_db, key(keys::gain_db));
                return EqFilter{v.enabled, Shelf{f, g, s, ShelfSide::Low}};
            },
            [&](const EqBand::HighShelfRbj& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto g = check_gain(v.gain_db, key(keys::gain_db));
                return EqFilter{v.enabled, ShelfRbj{f, g, ShelfSide::High}};
            },
            [&](const EqBand::LowShelfRbj& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto g = check_gain(v.gain_db, key(keys::gain_db));
                return EqFilter{v.enabled, ShelfRbj{f, g, ShelfSide::Low}};
            },
            [&](const EqBand::HighShelfQ& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto g = check_gain(v.gain_db, key(keys::gain_db));
                const auto q = check_q(v.q, key(keys::q));
                return EqFilter{v.enabled, ShelfQ{f, g, q, ShelfSide::High}};
            },
            [&](const EqBand::LowShelfQ& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto g = check_gain(v.gain_db, key(keys::gain_db));
                const auto q = check_q(v.q, key(keys::q));
                return EqFilter{v.enabled, ShelfQ{f, g, q, ShelfSide::Low}};
            },
            [&](const EqBand::AllPass1& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto a1 = check_coefficient(v.a1, key(keys::a1));
                return EqFilter{v.enabled, AllPass1{f, a1}};
            },
            [&](const EqBand::AllPass2& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto a1 = check_coefficient(v.a1, key(keys::a1));
                const auto b1 = check_coefficient(v.b1, key(keys::b1));
                return EqFilter{v.enabled, AllPass2{f, a1, b1}};
            },
            [&](const EqBand::AllPassQ& v) {
                const auto f = check_frequency(v.frequency_hz, key(keys::frequency_hz));
                const auto q = check_q(v.q, key(keys::q));
                return EqFilter{v.enabled, AllPassQ{f, q}};
            },
            [&](const EqBand::LinkwitzTransform& v) {
                const auto fz = check_frequency(v.f_zero_hz, key(keys::f_zero_hz));
                const auto qz = check_q(v.q_zero, key(keys::q_zero));
                const auto fp = check_frequency(v.f_pole_hz, key(keys::f_pole_hz));
                const auto qp = check_q(v.q_pole, key(keys::q_pole));
                return EqFilter{v.enabled, LinkwitzTransform{fz, qz, fp, qp}};
            },
            [&](const EqBand::Custom& v) {
                // Counted before any section is examined, so a band with 8 sections is refused for
                // its size even when one of them also holds a bad coefficient. Zero sections are
                // allowed.
                if (v.sections.size() > max_custom_sections) {
                    refuse(key(keys::sections),
                           fmt::format("a custom band holds at most 7 sections, found {}",
                                       v.sections.size()),
                           {FieldProblem::TooMany{max_custom_sections}});
                }
                return EqFilter{v.enabled, Custom{validate_custom_sections(v.sections, b)}};
            },
        },
        band.value);
}

// Keeps order and length, so filter `j` of the result comes from band `j` of the document. The
// index in the path is zero-based.
std::vector<EqFilter> validate_eq_band(const std::vector<EqBand>& bands,
                                       const std::string& channel) {
    std::vector<EqFilter> out;
    out.reserve(bands.size());
    for (std::size_t j = 0; j < bands.size(); ++j) {
        out.push_back(validate_band(bands[j], fmt::format("{}.eq[{}]", channel, j)));
    }
    return out;
}

// Checks one side of a crossover. `common` handles frequency and slope first, and each handler
// then adds its shape, so a bad ripple or attenuation is reported only once those two are valid.
CrossoverFilter validate_crossover(const CrossoverFilterDoc& side, const std::string& c) {
    const auto common = [&c](bool enabled, std::int64_t frequency, std::uint8_t slope,
                             bool linkwitz_riley) {
        CrossoverFilter out;
        out.enabled = enabled;
        out.frequency = check_frequency(frequency, at(c, keys::frequency_hz));
        if (linkwitz_riley) {
            // Zero needs its own test because 0 % 12 is 0, and it would otherwise reach the
            // division below and give -1.
            if (slope == 0 || slope > 48 || slope % 12 != 0) {
                refuse(at(c, keys::slope),
                       fmt::format("{} dB/octave is not one of 12, 24, 36, 48 for a Linkwitz-Riley",
                                   slope),
                       {FieldProblem::LrSlope{}});
            }
            // Linkwitz-Riley slopes are numbered in steps of 12, so 24 dB/octave is stored as 1,
            // whereas `check_slope` stores 24 as 3. A stored `Slope` can therefore be read only
            // together with the filter's shape.
            out.slope = static_cast<Slope>(slope / 12 - 1);
        } else {
            out.slope = check_slope(slope, at(c, keys::slope));
        }
        return out;
    };
    return std::visit(
        quorvane::Overloaded{
            [&](const CrossoverFilterDoc::Bessel& v) {
                auto out = common(v.enabled, v.frequency_hz, v.slope_db_per_octave, false);
                out.shape = Bessel{v.normalisation};
                return out;
            },
            [&](const CrossoverFilterDoc::Butterworth& v) {
                auto out = common(v.enabled, v.frequency_hz, v.slope_db_per_octave, false);
                out.shape = Butterworth{};
                return out;
            },
            [&](const CrossoverFilterDoc::LinkwitzRiley& v) {
                auto out = common(v.enabled, v.frequency_hz, v.slope_db_per_octave, true);
                out.shape = LinkwitzRiley{};
                return out;
            },
            [&](const CrossoverFilterDoc::Chebyshev1& v) {
                auto out = common(v.enabled, v.frequency_hz, v.slope_db_per_octave, false);
                // Ripple is counted in hundredths of a dB, so 0.01 dB is 1 and 5 dB is 500. The
                // test also rules out negative counts before the cast to unsigned.
                if (v.ripple_db < min_chebyshev_ripple || v.ripple_db > max_chebyshev_ripple) {
                    refuse(at(c, keys::ripple_db),
                           fmt::format("{} dB ripple is outside 0.01 to 5 dB",
                                       shown(v.ripple_db, 100.0)),
                           {FieldProblem::OutOfRange{}});
                }
                out.shape = Chebyshev1{static_cast<std::uint32_t>(v.ripple_db)};
                return out;
            },
            [&](const CrossoverFilterDoc::Chebyshev2& v) {
                auto out = common(v.enabled, v.frequency_hz, v.slope_db_per_octave, false);
                // Attenuation is counted in tenths of a dB, unlike the ripple above: 20 dB is 200
                // and 120 dB is 1200.
                if (v.attenuation_db < min_chebyshev_attenuation ||
                    v.attenuation_db > max_chebyshev_attenuation) {
                    refuse(at(c, keys::attenuation_db),
                           fmt::format("{} dB attenuation is outside 20 to 120 dB",
                                       shown(v.attenuation_db, 10.0)),
                           {FieldProblem::OutOfRange{}});
                }
                out.shape = Chebyshev2{static_cast<std::uint32_t>(v.attenuation_db)};
                return out;
            },
        },
        side.value);
}

// Decodes the taps in stages, each relying on the one before: base64 to bytes, whole 4-byte
// groups, tap count within the limit, then finite values. `input` selects both the limit and the
// wording of the error.
FirFilter validate_fir(const std::optional<FirDoc>& fir, const std::string& channel, bool input) {
    if (!fir) {
        return FirFilter{{}, true};
    }
    const std::string path = at(at(channel, keys::fir), keys::taps);
    auto bytes = decode_base64(fir->taps_f32le_base64);
    if (!bytes) {
        refuse(path, "not valid base64: " + bytes.error(), {FieldProblem::TapsCorrupt{}});
    }
    if (bytes->size() % 4 != 0) {
        refuse(path, fmt::format("{} bytes is not a whole number of 4-byte taps", bytes->size()),
               {FieldProblem::TapsTruncated{}});
    }
    // A filter with no taps gives the same value as an absent one, whatever its `enabled` flag
    // says.
    if (bytes->empty()) {
        return FirFilter{{}, true};
    }
    const std::size_t taps = bytes->size() / 4;
    const std::size_t limit = input ? max_input_taps : max_output_taps;
    if (taps > limit) {
        refuse(path,
               fmt::format("at most {} taps on an {} channel, found {}", limit,
                           input ? "input" : "output", taps),
               {FieldProblem::TapsTooMany{limit}});
    }
    FirFilter out{{}, fir->enabled};
    out.taps.reserve(taps);
    for (std::size_t i = 0; i < taps; ++i) {
        // Assembles the word from least significant byte first, so the result does not depend on
        // the host's byte order: bytes 00 00 80 3F give 0x3F800000, which is 1.0. Each byte is
        // widened to 32 bits before shifting, because a promoted signed int could overflow at the
        // shift by 24.
        const std::uint32_t word = std::uint32_t{(*bytes)[4 * i]} |
                                   (std::uint32_t{(*bytes)[4 * i + 1]} << 8U) |
                                   (std::uint32_t{(*bytes)[4 * i + 2]} << 16U) |
                                   (std::uint32_t{(*bytes)[4 * i + 3]} << 24U);
        const auto tap = std::bit_cast<float>(word);
        if (!std::isfinite(tap)) {
            refuse(path, "every tap must be finite", {FieldProblem::TapsInvalid{}});
        }
        out.taps.push_back(tap);
    }
    return out;
}

// Catches lists whose channels each pass `validate_fir` but are too long together: two inputs of
// 10000 taps each total 20000, above 16384. Disabled filters count as well. It refuses on the
// whole list, since no single channel is at fault.
template <class Channel>
void check_tap_pool(const std::vector<Channel>& channels, bool input) {
    std::size_t total = 0;
    for (const Channel& channel : channels) {
        total += channel.fir.taps.size();
    }
    const std::size_t limit = input ? max_input_taps : max_output_taps;
    if (total > limit) {
        refuse(std::string(input ? keys::inputs : keys::outputs),
               fmt::format("the FIR filters on the {}s have {} taps between them, more than the {} "
                           "they share",
                           input ? "input" : "output", total, limit),
               {FieldProblem::TapPool{total, limit}});
    }
}

// A character's position is its 6-bit value, so the order must not change. `encode_base64` indexes
// it and `symbol_value` searches it.
constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 for 'A', 26 for 'a' and 63 for '/'. The padding sign is not in the table, so it yields
// -1 like any foreign character.
int symbol_value(char c) {
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Decides whether `fit_outputs_to_model` may drop an output. Name, mute, inversion and analogue
// output mode are not considered, so an output that differs from the default only in those can be
// dropped. A new setting that must not be lost has to be added here.
bool carries_configuration(const OutputChannel& output) {
    return output.linked_to.has_value() || !output.eq.empty() || !output.fir.taps.empty() ||
           output.high_pass.has_value() || output.low_pass.has_value() || output.gain != 0 ||
           output.delay != 0 || output.source != ChannelSource::None;
}

}  // namespace

// Both "\r\n" and a lone "\r" become "\n", so "a\r\nb\rc" turns into "a\nb\nc". The result is
// never longer than the input, so the reserved space is enough.
std::string normalize_line_endings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            // Skips the second half of a pair, which would otherwise be copied as an extra blank
            // line. The bound is tested first because a carriage return may be the last character.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Line endings are normalised before the check, so limits apply to the text that is returned, not
// to the text as typed. The returned notes stay in output order, one entry per output, including
// empty ones.
tl::expected<Annotations, DocumentError> validate_notes(const Document& document) {
    Annotations annotations;
    annotations.notes = normalize_line_endings(document.notes);
    annotations.output_notes.reserve(document.outputs.size());
    for (const Output& output : document.outputs) {
        annotations.output_notes.push_back(normalize_line_endings(output.notes));
    }
    auto checked = validate_annotations(annotations);
    if (!checked) {
        const NotesError& e = checked.error();
        // Translates the annotation checker's own problem types into the field problems used
        // elsewhere for documents, so callers handle one error form.
        FieldProblem problem = std::visit(
            quorvane::Overloaded{
                [](const TooLong& t) { return FieldProblem{FieldProblem::TooLong{t.max}}; },
                [](const ControlCharacters&) {
                    return FieldProblem{FieldProblem::BadCharacters{}};
                },
            },
            e.problem);
        return tl::unexpected(
            DocumentError{DocumentError::Field{e.path, to_string(e.problem), std::move(problem)}});
    }
    return annotations;
}

// Strict decoder: it accepts no whitespace, demands exact padding and rejects stray bits in the
// last symbol, so each byte sequence has a single accepted spelling. Empty text decodes to no
// bytes.
tl::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
    // `find` returns `npos` when there is no padding; taking the minimum turns that into the full
    // length.
    const std::size_t padding_start = std::min(text.find('='), text.size());
    for (std::size_t i = 0; i < padding_start; ++i) {
        if (symbol_value(text[i]) < 0) {
            // The cast makes the character print as a number, so "AB!C" reports symbol 33 at
            // offset 2.
            return tl::unexpected(fmt::format("Invalid symbol {}, offset {}.",
                                              static_cast<unsigned char>(text[i]), i));
        }
    }
    for (std::size_t i = padding_start; i < text.size(); ++i) {
        // 61 is the code of '='. For "AB=C" the error points at the padding sign at offset 2, not
        // at the 'C' after it.
        if (text[i] != '=') {
            // Padding stood where symbols still follow.
            return tl::unexpected(fmt::format("Invalid symbol {}, offset {}.", 61, padding_start));
        }
    }
    const std::size_t symbols = padding_start;
    const std::size_t padding = text.size() - padding_start;
    // A lone symbol in the final group carries 6 bits, too few for one byte, so no amount of
    // padding could complete it.
    if (symbols % 4 == 1) {
        return tl::unexpected(fmt::format("Invalid input length: {}", symbols));
    }
    // The outer remainder turns 4 into 0 for full groups: 2 leftover symbols need 2 signs, 3 need
    // 1, and 0 need none.
    if (padding != (4 - symbols % 4) % 4) {
        return tl::unexpected(std::string{"Invalid padding"});
    }
    std::vector<std::uint8_t> out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        // Older bits may be shifted out of the top of the accumulator without harm: at most 12
        // bits are pending at once, and the mask below keeps just the byte being written. For
        // "TQ==", 19 and 16 combine to 1232; shifting right by 4 gives the byte 77.
        accumulator = (accumulator << 6U) | static_cast<std::uint32_t>(symbol_value(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(
                static_cast<std::uint8_t>((accumulator >> static_cast<unsigned>(bits)) & 0xFFU));
        }
    }
    // Leftover bits must be zero. "TR==" would decode to the same byte as "TQ==", but its last bit
    // is set, so it is refused.
    if (bits > 0 && (accumulator & ((1U << static_cast<unsigned>(bits)) - 1U)) != 0) {
        return tl::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                          static_cast<unsigned char>(text[symbols - 1]),
                                          symbols - 1));
    }
    return out;
}

// The inverse of `decode_base64`: it pads to full groups of four and leaves unused low bits zero,
// as the decoder demands. The reserved size is exact, for example 4 characters for 1 byte.
std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16U) | (std::uint32_t{bytes[i + 1]} << 8U) | bytes[i + 2];
        out.push_back(alphabet[(n >> 18U) & 63U]);
        out.push_back(alphabet[(n >> 12U) & 63U]);
        out.push_back(alphabet[(n >> 6U) & 63U]);
        out.push_back(alphabet[n & 63U]);
    }
    const std::size_t rest = bytes.size() - i;
    // One remaining byte fills 8 of the 12 bits in two symbols; byte 77 becomes "TQ==".
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16U;
        out.push_back(alphabet[(n >> 18U) & 63U]);
        out.push_back(alphabet[(n >> 12U) & 63U]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16U) | (std::uint32_t{bytes[i + 1]} << 8U);
        out.push_back(alphabet[(n >> 18U) & 63U]);
        out.push_back(alphabet[(n >> 12U) & 63U]);
        out.push_back(alphabet[(n >> 6U) & 63U]);
        out.push_back('=');
    }
    return out;
}

// Stops at the first failure, in this order: channel counts, name, sampling rate, inputs, outputs,
// shared tap totals. Only `Refusal` is caught, so other exceptions, such as a failed allocation,
// pass through to the caller. Notes are not examined here; `validate_notes` does that.
tl::expected<std::pair<DeviceModel, Profile>, DocumentError> validate_document(Document document) {
    try {
        if (document.inputs.size() != input_channel_count) {
            refuse(std::string(keys::inputs),
                   fmt::format("expected 2 input channels, found {}", document.inputs.size()),
                   {FieldProblem::InputCount{}});
        }
        const std::size_t outputs = output_count(document.model);
        if (document.outputs.size() != outputs) {
            // Returned directly as a model error, not refused as a field error, because the fault
            // is a mismatch between the list and the device model.
            return tl::unexpected(DocumentError{DocumentError::Model{
                ConvertError{ConvertError::OutputCount{document.model, document.outputs.size()}}}});
        }
        Profile profile;
        profile.name = check_name<14>(document.name, std::string(keys::name));
        if (const auto rate = vocabulary::sampling_rate_of_hz(document.sampling_rate_hz)) {
            profile.sampling_rate = *rate;
        } else {
            refuse(std::string(keys::sampling_rate_hz),
                   fmt::format("{} is not 96000 or 192000", document.sampling_rate_hz),
                   {FieldProblem::OutOfRange{}});
        }
        for (std::size_t i = 0; i < document.inputs.size(); ++i) {
            const Input& in = document.inputs[i];
            const std::string p = fmt::format("{}[{}]", keys::inputs, i);
            check_band_count(in.eq.size(), 0, p);
            InputChannel channel;
            channel.eq = validate_eq_band(in.eq, p);
            channel.fir = validate_fir(in.fir, p, true);
            channel.gain = check_gain(in.gain_db, at(p, keys::gain_db));
            channel.muted = in.muted;
            channel.inverted = in.inverted;
            channel.linked = in.linked;
            profile.inputs.push_back(std::move(channel));
        }
        for (std::size_t i = 0; i < document.outputs.size(); ++i) {
            const Output& out = document.outputs[i];
            const std::string p = fmt::format("{}[{}]", keys::outputs, i);
            // Each crossover side that is present uses one band slot, even if it is disabled.
            const std::size_t sides =
                (out.crossover.high_pass ? 1U : 0U) + (out.crossover.low_pass ? 1U : 0U);
            check_band_count(out.eq.size(), sides, p);
            OutputChannel channel;
            if (out.linked_to) {
                if (*out.linked_to == i) {
                    refuse(at(p, keys::linked_to), "an output cannot be linked to itself",
                           {FieldProblem::LinkedToItself{}});
                }
                // `fit_outputs_to_model` compares links with the target's output count, so links
                // stay zero-based indices in the profile.
                if (*out.linked_to >= outputs) {
                    refuse(
                        at(p, keys::linked_to),
                        fmt::format("{} is not an output index below {}", *out.linked_to, outputs),
                        {FieldProblem::LinkedToMissing{}});
                }
                channel.linked_to = static_cast<std::size_t>(*out.linked_to);
            }
            channel.name = check_name<12>(out.name, at(p, keys::name));
            // The count is hundredths of a millisecond, so 1250 means 12.5 ms. The upper bound is
            // the largest unsigned 16-bit value, which makes the cast below lossless.
            if (out.delay_ms < 0 || out.delay_ms > 65535) {
                refuse(at(p, keys::delay_ms),
                       fmt::format("{} ms is outside 0 to 655.35 ms", shown(out.delay_ms, 100.0)),
                       {FieldProblem::OutOfRange{}});
            }
            channel.delay = static_cast<std::uint16_t>(out.delay_ms);
            channel.gain = check_gain(out.gain_db, at(p, keys::gain_db));
            channel.eq = validate_eq_band(out.eq, p);
            if (out.crossover.high_pass) {
                channel.high_pass = validate_crossover(*out.crossover.high_pass,
                                                       at(at(p, keys::crossover), keys::high_pass));
            }
            if (out.crossover.low_pass) {
                channel.low_pass = validate_crossover(*out.crossover.low_pass,
                                                      at(at(p, keys::crossover), keys::low_pass));
            }
            channel.fir = validate_fir(out.fir, p, false);
            channel.muted = out.muted;
            channel.inverted = out.inverted;
            channel.analogue_output_mode = out.analogue_output_mode;
            channel.source = out.source;
            profile.outputs.push_back(std::move(channel));
        }
        // Runs after both loops because the totals are only known once every channel's taps have
        // been decoded.
        check_tap_pool(profile.inputs, true);
        check_tap_pool(profile.outputs, false);
        profile.audio_output = document.audio_output;
        profile.dac_filter_shape = document.dac_filter_shape;
        return std::pair{document.model, std::move(profile)};
    } catch (Refusal& refusal) {
        return tl::unexpected(std::move(refusal.error));
    }
}

// Adapts the outputs to another device model without losing settings that `carries_configuration`
// recognises. Missing outputs are appended with defaults; surplus ones are cut from the end, and
// only if none of them is configured and no remaining output links to them. Inputs are left as
// they are.
tl::expected<Profile, ConvertError> fit_outputs_to_model(Profile profile,
                                                         DeviceModel document_model,
                                                         DeviceModel target) {
    // Tested before the shortcut for equal models, so an unsupported filter shape is refused even
    // when no conversion is needed.
    if (!model_has_dac_filter_shape(target, profile.dac_filter_shape)) {
        return tl::unexpected(
            ConvertError{ConvertError::DacFilterShape{profile.dac_filter_shape, target}});
    }
    if (document_model == target) {
        return profile;
    }
    const std::size_t wanted = output_count(target);
    if (profile.outputs.size() < wanted) {
        profile.outputs.resize(wanted, OutputChannel{});
        return profile;
    }
    std::vector<std::size_t> configured;
    for (std::size_t i = wanted; i < profile.outputs.size(); ++i) {
        if (carries_configuration(profile.outputs[i])) {
            // Collects every blocking channel instead of stopping at the first, numbered from 1:
            // with 4 outputs wanted, a configured output at index 5 is reported as 6.
            configured.push_back(i + 1);
        }
    }
    if (!configured.empty()) {
        return tl::unexpected(ConvertError{ConvertError::ConfiguredChannels{configured}});
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        // An output that stays may still point at one about to be cut. With 4 wanted, index 1
        // linked to index 5 fails and is reported as 2 and 6.
        const auto& link = profile.outputs[i].linked_to;
        if (link && *link >= wanted) {
            return tl::unexpected(ConvertError{ConvertError::DanglingLink{i + 1, *link + 1}});
        }
    }
    profile.outputs.resize(wanted);
    return profile;
}

// Individually valid settings can still give sections that are too many or too large, so this
// check works on the filters derived from the whole profile. On success the profile is returned
// unchanged.
tl::expected<Profile, DocumentError> check_coefficients_f32(Profile profile) {
    auto checked =
        validate_derived_sections(profile.inputs, profile.outputs, profile.sampling_rate);
    if (checked) {
        return profile;
    }
    const ProfileParseError& e = checked.error();
    // Capacity is shared across a list, so the path names all inputs or all outputs rather than
    // one channel.
    if (const auto* total =
            std::get_if<ProfileParseError::DerivedSectionsExceedCoefficientRegion>(&e.value)) {
        const bool input = total->channel_type == ChannelType::Input;
        return tl::unexpected(DocumentError{DocumentError::Field{
            std::string(input ? keys::inputs : keys::outputs),
            fmt::format("the filters need {} biquad sections between them, more than the {} a "
                        "profile holds",
                        total->sections, total->capacity),
            {FieldProblem::Biquads{total->sections, total->capacity}}}});
    }
    // A design failure belongs to one filter's channel, so here the path carries the channel
    // index.
    if (const auto* design = std::get_if<ProfileParseError::UnrepresentableDesign>(&e.value)) {
        const bool input = design->channel_type == ChannelType::Input;
        return tl::unexpected(DocumentError{DocumentError::Field{
            fmt::format("{}[{}]", input ? keys::inputs : keys::outputs, design->channel_index),
            "a filter's design has a coefficient too large for a 32-bit float",
            {FieldProblem::Design{}}}});
    }
    // Any other error kind ends the program, so a new failure in the section check needs its own
    // branch above.
    quorvane::stop_on_broken_invariant("the section check fails only on capacity or design");
}

}  // namespace dsp_protocol::profile::document
