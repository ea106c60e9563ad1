#include <array>
#include <limits>
#include <span>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/reader.hpp>
#include <json/reader.hpp>
#include <json/record.hpp>

#include "profile/document/content.hpp"
#include "profile/document/failure.hpp"

namespace dsp_protocol::profile::document {
namespace {

using json::PathEntry;
using json::read_unsigned;
using json::Reader;

constexpr std::array<std::string_view, 2> model_names{"ostrel", "pellow"};
constexpr std::array<std::string_view, 2> audio_output_names{"analogue", "digital"};
constexpr std::array<std::string_view, 4> source_names{"left", "right", "both", "none"};
constexpr std::array<std::string_view, 2> mode_names{"rca", "xlr"};
constexpr std::array<std::string_view, 8> dac_names{
    "minimum_phase",
    "linear_phase_fast_roll_off_apodising",
    "linear_phase_fast_roll_off",
    "linear_phase_fast_roll_off_low_ripple",
    "linear_phase_slow_roll_off",
    "minimum_phase_fast_roll_off",
    "minimum_phase_slow_roll_off",
    "minimum_phase_slow_roll_off_low_dispersion",
};

std::vector<std::string_view> as_list(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}

std::size_t name_index(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return names.size();
}

// A setting given by its stored name, or the one-key object form {"name": null}.
std::size_t read_setting(Reader& r, std::span<const std::string_view> names) {
    const int c = r.peek_after_whitespace();
    if (c == '"') {
        const std::string name = r.parse_string();
        const std::size_t index = name_index(names, name);
        if (index == names.size()) {
            r.fail(json::unknown_variant(name, as_list(names)));
        }
        return index;
    }
    if (c == '{') {
        r.begin_object();
        if (r.peek_after_whitespace() != '"') {
            if (r.peek() < 0) {
                r.fail_syntax("EOF while parsing a value", r.text().size());
            }
            r.fail_syntax_here("expected value");
        }
        const std::string name = r.parse_string();
        const std::size_t index = name_index(names, name);
        if (index == names.size()) {
            r.fail(json::unknown_variant(name, as_list(names)));
        }
        r.expect_colon();
        if (r.peek_after_whitespace() == 'n') {
            r.parse_literal("null");
        } else {
            r.fail_invalid_type("unit");
        }
        const int end = r.peek_after_whitespace();
        if (end == '}') {
            r.advance();
        } else if (end == ',') {
            r.fail_syntax_here("trailing comma");
        } else if (end < 0) {
            r.fail_syntax("EOF while parsing an object", r.text().size());
        } else {
            r.fail_syntax_here("trailing characters");
        }
        r.close_object();
        return index;
    }
    if (c < 0) {
        r.fail_syntax("EOF while parsing a value", r.text().size());
    }
    r.fail_syntax_here("expected value");
}

std::int64_t read_fixed_member(Reader& r, DecimalRule rule) {
    const int c = r.peek_after_whitespace();
    if (c != '-' && (c < '0' || c > '9')) {
        r.fail_invalid_type("f64");
    }
    const json::Number n = r.parse_number();
    auto count = read_fixed_point(n.text, rule);
    if (!count) {
        r.fail(std::move(count.error()));
    }
    return *count;
}

// A list of at most `limit` entries; later entries are read over and counted.
template <class ReadEntry>
void read_bounded_list(Reader& r, std::size_t limit, std::string_view too_many,
                       ReadEntry&& read_entry) {
    if (r.peek_after_whitespace() != '[') {
        r.fail_invalid_type(fmt::format("a list of at most {}", limit));
    }
    r.begin_array();
    std::size_t count = 0;
    while (r.next_element()) {
        if (count < limit) {
            PathEntry entry(r, count);
            read_entry();
        } else {
            r.skip_value();
        }
        ++count;
    }
    r.leave();
    if (count > limit) {
        r.fail(fmt::format("{}{}", too_many, count));
    }
}

// ---------------------------------------------------------------------------------------------
// Tagged records: EQ bands and crossover sides

using Member = content::Kind;
using Parsed =
    std::variant<bool, std::int64_t, std::uint8_t, double, std::vector<SectionDoc>, Normalisation>;

Parsed read_kind(Reader& r, content::Kind kind, const json::Value& value) {
    const auto take = [&r](auto result) -> Parsed {
        if (!result) {
            r.fail(std::move(result.error()));
        }
        return Parsed{std::move(*result)};
    };
    switch (kind) {
        case content::Kind::Bool:
            return take(content::read_bool(value));
        case content::Kind::Tenths:
            return take(content::read_fixed(value, DecimalRule::Tenths));
        case content::Kind::Centi:
            return take(content::read_fixed(value, DecimalRule::Hundredths));
        case content::Kind::Milli:
            return take(content::read_fixed(value, DecimalRule::Thousandths));
        case content::Kind::U8:
            return take(content::read_u8(value));
        case content::Kind::F64:
            return take(content::read_f64(value));
        case content::Kind::Normalisation:
            return take(content::read_normalisation(value));
        case content::Kind::Sections: {
            auto sections = content::read_sections(value);
            if (!sections) {
                r.fail(std::move(sections.error().message));
            }
            return Parsed{std::move(*sections)};
        }
    }
    r.fail("unknown member kind");
}

// The tag's value: a string naming one of the variants.
std::size_t read_tag(Reader& r, const std::vector<content::Variant>& variants) {
    if (r.peek_after_whitespace() != '"') {
        r.fail_invalid_type("variant identifier");
    }
    const std::string name = r.parse_string();
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (variants[i].name == name) {
            return i;
        }
    }
    r.fail(json::unknown_variant(name, content::names(variants)));
}

struct Tagged {
    std::size_t variant = 0;
    std::vector<Parsed> fields;  // in the variant's key order; "enabled" defaulted
};

// The whole object (or array) is taken in before its members are read, since the tag may come
// last. Failures among the members are reported at the record itself.
Tagged read_tagged(Reader& r, std::string_view tag, std::string_view expected,
                   const std::vector<content::Variant>& variants) {
    const int c = r.peek_after_whitespace();
    std::optional<std::size_t> variant;
    std::vector<json::Member> kept;
    std::vector<json::Value> values;
    const bool object_form = c == '{';
    if (c == '{') {
        r.begin_object();
        while (auto key = r.next_key()) {
            if (*key == tag) {
                if (variant) {
                    r.fail(fmt::format("duplicate field `{}`", tag));
                }
                r.expect_colon();
                PathEntry entry(r, *key);
                variant = read_tag(r, variants);
            } else {
                r.expect_colon();
                PathEntry entry(r, *key);
                json::Value value = r.parse_value();
                kept.push_back(json::Member{std::move(*key), std::move(value)});
            }
        }
        r.leave();
        if (!variant) {
            r.fail(fmt::format("missing field `{}`", tag));
        }
    } else if (c == '[') {
        r.begin_array();
        if (!r.next_element()) {
            r.leave();
            r.fail(fmt::format("missing field `{}`", tag));
        }
        {
            PathEntry entry(r, std::size_t{0});
            variant = read_tag(r, variants);
        }
        while (r.next_element()) {
            PathEntry entry(r, values.size() + 1);
            values.push_back(r.parse_value());
        }
        r.leave();
    } else {
        r.fail_invalid_type(expected);
    }

    const content::Variant& chosen = variants[*variant];
    const std::size_t key_count = chosen.keys.size();
    std::vector<std::optional<Parsed>> fields(key_count);
    if (object_form) {
        for (const auto& [key, value] : kept) {
            std::size_t index = key_count;
            for (std::size_t i = 0; i < key_count; ++i) {
                if (chosen.keys[i].name == key) {
                    index = i;
                    break;
                }
            }
            if (index == key_count) {
                continue;
            }
            if (fields[index]) {
                r.fail(fmt::format("duplicate field `{}`", key));
            }
            fields[index] = read_kind(r, chosen.keys[index].kind, value);
        }
        if (!fields[0]) {
            fields[0] = Parsed{true};
        }
        for (std::size_t i = 1; i < key_count; ++i) {
            if (!fields[i]) {
                r.fail(fmt::format("missing field `{}`", chosen.keys[i].name));
            }
        }
    } else {
        const std::size_t n = values.size();
        for (std::size_t i = 0; i < std::min(n, key_count); ++i) {
            fields[i] = read_kind(r, chosen.keys[i].kind, values[i]);
        }
        if (n < key_count) {
            if (!fields[0]) {
                fields[0] = Parsed{true};
            }
            r.fail(fmt::format("invalid length {}, expected {}", std::max<std::size_t>(n, 1),
                               chosen.struct_text));
        }
        if (n > key_count) {
            r.fail(
                fmt::format("invalid length {}, expected {} elements in sequence", n, key_count));
        }
    }
    Tagged out{*variant, {}};
    for (auto& field : fields) {
        out.fields.push_back(std::move(*field));
    }
    return out;
}

bool flag(const Parsed& p) {
    return std::get<bool>(p);
}
std::int64_t count(const Parsed& p) {
    return std::get<std::int64_t>(p);
}
std::uint8_t slope(const Parsed& p) {
    return std::get<std::uint8_t>(p);
}
double coefficient(const Parsed& p) {
    return std::get<double>(p);
}

EqBand read_eq_band(Reader& r) {
    Tagged t = read_tagged(r, "type", "internally tagged enum EqBand", content::band_variants());
    const auto& f = t.fields;
    switch (t.variant) {
        case 0:
            return {EqBand::Peq{flag(f[0]), count(f[1]), count(f[2]), count(f[3])}};
        case 1:
            return {EqBand::Notch{flag(f[0]), count(f[1]), count(f[2])}};
        case 2:
            return {EqBand::HighShelf{flag(f[0]), count(f[1]), count(f[2]), slope(f[3])}};
        case 3:
            return {EqBand::LowShelf{flag(f[0]), count(f[1]), count(f[2]), slope(f[3])}};
        case 4:
            return {EqBand::HighShelfRbj{flag(f[0]), count(f[1]), count(f[2])}};
        case 5:
            return {EqBand::LowShelfRbj{flag(f[0]), count(f[1]), count(f[2])}};
        case 6:
            return {EqBand::HighShelfQ{flag(f[0]), count(f[1]), count(f[2]), count(f[3])}};
        case 7:
            return {EqBand::LowShelfQ{flag(f[0]), count(f[1]), count(f[2]), count(f[3])}};
        case 8:
            return {EqBand::AllPass1{flag(f[0]), count(f[1]), coefficient(f[2])}};
        case 9:
            return {
                EqBand::AllPass2{flag(f[0]), count(f[1]), coefficient(f[2]), coefficient(f[3])}};
        case 10:
            return {EqBand::AllPassQ{flag(f[0]), count(f[1]), count(f[2])}};
        case 11:
            return {EqBand::LinkwitzTransform{flag(f[0]), count(f[1]), count(f[2]), count(f[3]),
                                              count(f[4])}};
        default:
            return {EqBand::Custom{flag(f[0]), std::get<std::vector<SectionDoc>>(t.fields[1])}};
    }
}

CrossoverFilterDoc read_crossover_filter(Reader& r) {
    Tagged t = read_tagged(r, "shape", "internally tagged enum CrossoverFilterDoc",
                           content::side_variants());
    const auto& f = t.fields;
    switch (t.variant) {
        case 0:
            return {CrossoverFilterDoc::Bessel{flag(f[0]), count(f[1]), slope(f[2]),
                                               std::get<Normalisation>(f[3])}};
        case 1:
            return {CrossoverFilterDoc::Butterworth{flag(f[0]), count(f[1]), slope(f[2])}};
        case 2:
            return {CrossoverFilterDoc::LinkwitzRiley{flag(f[0]), count(f[1]), slope(f[2])}};
        case 3:
            return {
                CrossoverFilterDoc::Chebyshev1{flag(f[0]), count(f[1]), slope(f[2]), count(f[3])}};
        default:
            return {
                CrossoverFilterDoc::Chebyshev2{flag(f[0]), count(f[1]), slope(f[2]), count(f[3])}};
    }
}

std::optional<CrossoverFilterDoc> read_side(Reader& r) {
    if (r.peek_after_whitespace() == 'n') {
        r.parse_literal("null");
        return std::nullopt;
    }
    return read_crossover_filter(r);
}

CrossoverDoc read_crossover(Reader& r) {
    static constexpr std::array<json::Field, 2> fields{json::optional("high_pass"),
                                                       json::optional("low_pass")};
    CrossoverDoc out;
    json::read_record(
        r, fields, json::Record{"struct CrossoverDoc", "struct CrossoverDoc with 2 elements"},
        [&](std::size_t i) { (i == 0 ? out.high_pass : out.low_pass) = read_side(r); });
    return out;
}

std::optional<FirDoc> read_fir(Reader& r) {
    static constexpr std::array<json::Field, 2> fields{json::optional("enabled"),
                                                       json::required("taps_f32le_base64")};
    if (r.peek_after_whitespace() == 'n') {
        r.parse_literal("null");
        return std::nullopt;
    }
    FirDoc out;
    json::read_record(r, fields, json::Record{"struct FirDoc", "struct FirDoc with 2 elements"},
                      [&](std::size_t i) {
                          if (i == 0) {
                              out.enabled = r.parse_bool_or_fail("a boolean");
                          } else {
                              out.taps_f32le_base64 = r.parse_string_or_fail("a string");
                          }
                      });
    return out;
}

std::vector<EqBand> read_eq(Reader& r) {
    std::vector<EqBand> bands;
    read_bounded_list(r, 255, "a channel holds at most 255 filter bands, found ",
                      [&] { bands.push_back(read_eq_band(r)); });
    return bands;
}

Input read_input(Reader& r) {
    static constexpr std::array<json::Field, 6> fields{
        json::optional("gain_db"), json::optional("muted"), json::optional("inverted"),
        json::optional("linked"),  json::optional("eq"),    json::optional("fir")};
    Input in;
    json::read_record(r, fields, json::Record{"struct Input", "struct Input with 6 elements"},
                      [&](std::size_t i) {
                          switch (i) {
                              case 0:
                                  in.gain_db = read_fixed_member(r, DecimalRule::Tenths);
                                  break;
                              case 1:
                                  in.muted = r.parse_bool_or_fail("a boolean");
                                  break;
                              case 2:
                                  in.inverted = r.parse_bool_or_fail("a boolean");
                                  break;
                              case 3:
                                  in.linked = r.parse_bool_or_fail("a boolean");
                                  break;
                              case 4:
                                  in.eq = read_eq(r);
                                  break;
                              default:
                                  in.fir = read_fir(r);
                          }
                      });
    return in;
}

Output read_output(Reader& r) {
    static constexpr std::array<json::Field, 12> fields{json::optional("name"),
                                                        json::optional("source"),
                                                        json::optional("gain_db"),
                                                        json::optional("delay_ms"),
                                                        json::optional("muted"),
                                                        json::optional("inverted"),
                                                        json::optional("analogue_output_mode"),
                                                        json::optional("notes"),
                                                        json::optional("linked_to"),
                                                        json::optional("eq"),
                                                        json::optional("crossover"),
                                                        json::optional("fir")};
    Output out;
    json::read_record(r, fields, json::Record{"struct Output", "struct Output with 12 elements"},
                      [&](std::size_t i) {
                          switch (i) {
                              case 0:
                                  out.name = r.parse_string_or_fail("a string");
                                  break;
                              case 1:
                                  out.source =
                                      static_cast<ChannelSource>(read_setting(r, source_names));
                                  break;
                              case 2:
                                  out.gain_db = read_fixed_member(r, DecimalRule::Tenths);
                                  break;
                              case 3:
                                  out.delay_ms = read_fixed_member(r, DecimalRule::Hundredths);
                                  break;
                              case 4:
                                  out.muted = r.parse_bool_or_fail("a boolean");
                                  break;
                              case 5:
                                  out.inverted = r.parse_bool_or_fail("a boolean");
                                  break;
                              case 6:
                                  out.analogue_output_mode =
                                      static_cast<AnalogueOutputMode>(read_setting(r, mode_names));
                                  break;
                              case 7:
                                  out.notes = r.parse_string_or_fail("a string");
                                  break;
                              case 8:
                                  if (r.peek_after_whitespace() == 'n') {
                                      r.parse_literal("null");
                                      out.linked_to.reset();
                                  } else {
                                      out.linked_to = read_unsigned(
                                          r, std::numeric_limits<std::uint64_t>::max(), "usize");
                                  }
                                  break;
                              case 9:
                                  out.eq = read_eq(r);
                                  break;
                              case 10:
                                  out.crossover = read_crossover(r);
                                  break;
                              default:
                                  out.fir = read_fir(r);
                          }
                      });
    return out;
}

Document read_document_record(Reader& r) {
    static constexpr std::array<json::Field, 11> fields{json::required("format"),
                                                        json::required("format_version"),
                                                        json::optional("generator"),
                                                        json::required("model"),
                                                        json::optional("name"),
                                                        json::optional("notes"),
                                                        json::optional("sampling_rate_hz"),
                                                        json::optional("audio_output"),
                                                        json::optional("dac_filter_shape"),
                                                        json::required("inputs"),
                                                        json::required("outputs")};
    Document doc;
    doc.format.clear();
    doc.format_version = 0;
    json::read_record(
        r, fields, json::Record{"struct Document", "struct Document with 11 elements"},
        [&](std::size_t i) {
            switch (i) {
                case 0:
                    doc.format = r.parse_string_or_fail("a string");
                    break;
                case 1:
                    doc.format_version = static_cast<std::uint32_t>(
                        read_unsigned(r, std::numeric_limits<std::uint32_t>::max(), "u32"));
                    break;
                case 2:
                    doc.generator = r.parse_string_or_fail("a string");
                    break;
                case 3:
                    doc.model = static_cast<DeviceModel>(read_setting(r, model_names));
                    break;
                case 4:
                    doc.name = r.parse_string_or_fail("a string");
                    break;
                case 5:
                    doc.notes = r.parse_string_or_fail("a string");
                    break;
                case 6:
                    doc.sampling_rate_hz = static_cast<std::uint32_t>(
                        read_unsigned(r, std::numeric_limits<std::uint32_t>::max(), "u32"));
                    break;
                case 7:
                    doc.audio_output =
                        static_cast<AudioOutput>(read_setting(r, audio_output_names));
                    break;
                case 8:
                    doc.dac_filter_shape = static_cast<DacFilterShape>(read_setting(r, dac_names));
                    break;
                case 9:
                    doc.inputs.clear();
                    read_bounded_list(r, 2, "expected 2 input channels, found ",
                                      [&] { doc.inputs.push_back(read_input(r)); });
                    break;
                default:
                    doc.outputs.clear();
                    read_bounded_list(r, 8, "a profile has at most 8 outputs, this file has ",
                                      [&] { doc.outputs.push_back(read_output(r)); });
            }
        });
    return doc;
}

void expect_end(Reader& r) {
    if (r.peek_after_whitespace() >= 0) {
        r.fail_syntax_here("trailing characters");
    }
}

std::optional<HeaderValue> read_header_value(Reader& r) {
    const int c = r.peek_after_whitespace();
    if (c == 'n') {
        r.parse_literal("null");
        return std::nullopt;
    }
    if (c == '"') {
        return HeaderValue{HeaderValue::Text{r.parse_string()}};
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        const json::Number n = r.parse_number();
        if (n.kind == json::Number::Kind::Unsigned) {
            return HeaderValue{HeaderValue::Integer{n.u}};
        }
        return HeaderValue{HeaderValue::Other{}};
    }
    r.skip_value();
    return HeaderValue{HeaderValue::Other{}};
}

std::string read_notes_string(Reader& r) {
    if (r.peek_after_whitespace() != '"') {
        r.fail("not a string");
    }
    return r.parse_string();
}

std::string read_output_notes(Reader& r) {
    const int c = r.peek_after_whitespace();
    std::string notes;
    if (c == '{') {
        r.begin_object();
        bool seen = false;
        while (auto key = r.next_key()) {
            r.expect_colon();
            if (*key == "notes") {
                if (seen) {
                    r.fail("duplicate field `notes`");
                }
                seen = true;
                notes = read_notes_string(r);
            } else {
                r.skip_value();
            }
        }
        r.leave();
        return notes;
    }
    if (c == '[') {
        r.begin_array();
        if (r.next_element()) {
            notes = read_notes_string(r);
            r.end_fixed_array();
        }
        r.leave();
        return notes;
    }
    r.fail("not an output");
}

std::vector<std::string> read_outputs_notes(Reader& r) {
    std::vector<std::string> notes;
    read_bounded_list(r, 8, "a profile has at most 8 outputs, this file has ",
                      [&] { notes.push_back(read_output_notes(r)); });
    return notes;
}

}  // namespace

tl::expected<Header, DocumentError> read_header(std::string_view text) {
    Reader r(text);
    try {
        Header header;
        const int c = r.peek_after_whitespace();
        if (c < 0) {
            // Nothing but whitespace: reported at the start of the text.
            throw json::Failure{"EOF while parsing a value at line 1 column 0", ".", std::nullopt,
                                true};
        }
        static constexpr std::array<json::Field, 2> fields{json::optional("format"),
                                                           json::optional("format_version")};
        json::read_record(r, fields, json::Record{"struct Header", "struct Header with 2 elements"},
                          [&](std::size_t i) {
                              (i == 0 ? header.format : header.format_version) =
                                  read_header_value(r);
                          });
        expect_end(r);
        return header;
    } catch (const json::Failure& failure) {
        return tl::unexpected(reading_failure(text, failure));
    }
}

tl::expected<Document, DocumentError> read_document(std::string_view text) {
    Reader r(text);
    try {
        Document doc = read_document_record(r);
        expect_end(r);
        return doc;
    } catch (const json::Failure& failure) {
        return tl::unexpected(reading_failure(text, failure));
    }
}

std::optional<NotesOnly> read_notes_only(std::string_view text) {
    Reader r(text, false);
    try {
        NotesOnly out;
        const int c = r.peek_after_whitespace();
        if (c == '{') {
            r.begin_object();
            bool seen_notes = false;
            bool seen_outputs = false;
            while (auto key = r.next_key()) {
                r.expect_colon();
                if (*key == "notes") {
                    if (seen_notes) {
                        r.fail("duplicate field `notes`");
                    }
                    seen_notes = true;
                    out.notes = read_notes_string(r);
                } else if (*key == "outputs") {
                    if (seen_outputs) {
                        r.fail("duplicate field `outputs`");
                    }
                    seen_outputs = true;
                    out.output_notes = read_outputs_notes(r);
                } else {
                    r.skip_value();
                }
            }
            r.leave();
        } else if (c == '[') {
            r.begin_array();
            bool closed = false;
            for (std::size_t i = 0; i < 2; ++i) {
                if (!r.next_element()) {
                    closed = true;
                    break;
                }
                if (i == 0) {
                    out.notes = read_notes_string(r);
                } else {
                    out.output_notes = read_outputs_notes(r);
                }
            }
            if (!closed) {
                r.end_fixed_array();
            }
            r.leave();
        } else {
            r.fail("not an object");
        }
        expect_end(r);
        return out;
    } catch (const json::Failure&) {
        return std::nullopt;
    }
}

std::size_t escaped_length(std::string_view text) {
    std::size_t bytes = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\b':
            case '\t':
            case '\n':
            case '\f':
            case '\r':
            case '"':
            case '\\':
                bytes += 2;
                break;
            default:
                bytes += byte < 0x20 ? 6 : 1;
        }
    }
    return bytes;
}

}  // namespace dsp_protocol::profile::document
