/*
 * Reads the JSON text of a profile straight into the document types, without a tree for the whole
 * text. read_header takes just the two identifying fields, read_document fills a Document, and
 * read_notes_only collects notes for the size check in load.cpp. Records are driven by the
 * vocabulary tables, with an overload of read_value chosen by the type of each member; EQ bands
 * and crossover sides go through read_tagged instead, since their tag decides their members.
 * Helpers report a fault by throwing json::Failure, which the three public functions catch and
 * turn into a result.
 */
#include <array>
#include <limits>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/reader.hpp>
#include <json/reader.hpp>
#include <json/record.hpp>
#include <quorvane/stop.hpp>

#include "profile/document/content.hpp"
#include "profile/document/failure.hpp"
#include "profile/document/vocabulary.hpp"

namespace dsp_protocol::profile::document {
namespace {

using json::PathEntry;
using json::read_unsigned;
using json::Reader;

// A setting given by its stored name, or the one-key object form {"name": null}.
template <class Table>
auto read_setting(Reader& r, const Table& table) {
    // Looks the name up in the table; an unknown one fails with the list of valid names, and the
    // throw keeps the empty value from being dereferenced.
    const auto named = [&](std::string_view name) {
        const auto value = table.value_of(name);
        if (!value) {
            r.fail(json::unknown_variant(name, table.names()));
        }
        return *value;
    };
    const int c = r.peek_after_whitespace();
    if (c == '"') {
        return named(r.parse_string());
    }
    if (c == '{') {
        r.begin_object();
        // Reached for an empty object or a key that is not a string; a negative peek means that
        // the text has ended.
        if (r.peek_after_whitespace() != '"') {
            if (r.peek() < 0) {
                r.fail_syntax("EOF while parsing a value", r.text().size());
            }
            r.fail_syntax_here("expected value");
        }
        const auto value = named(r.parse_string());
        r.expect_colon();
        // The object form carries no data, so null is the only value accepted after the name.
        if (r.peek_after_whitespace() == 'n') {
            r.parse_literal("null");
        } else {
            r.fail_invalid_type("unit");
        }
        // Exactly one key is allowed, so a comma is an error even when another entry follows it.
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
        return value;
    }
    if (c < 0) {
        r.fail_syntax("EOF while parsing a value", r.text().size());
    }
    r.fail_syntax_here("expected value");
}

std::int64_t read_fixed_member(Reader& r, DecimalRule rule) {
    const int c = r.peek_after_whitespace();
    // A JSON number starts with a minus or a digit. The type given on failure is f64, one of the
    // names classify_failure treats as numeric.
    if (c != '-' && (c < '0' || c > '9')) {
        r.fail_invalid_type("f64");
    }
    const json::Number n = r.parse_number();
    // Passes on the number's own text, not a parsed value, because read_fixed_point needs the
    // written digits to name a number too large for a double.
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
        // Entries past the limit are neither stored nor checked as records, which bounds memory,
        // yet they are counted for the message. With a limit of 8 and ten outputs it ends in "this
        // file has 10".
        if (count < limit) {
            // Keeps the index in the reader's path while the entry is read, so that a failure
            // inside names it.
            PathEntry entry(r, count);
            read_entry();
        } else {
            r.skip_value();
        }
        ++count;
    }
    r.leave();
    // Checked only once the list has ended, so a fault in one of the first entries is reported
    // ahead of the excess count.
    if (count > limit) {
        r.fail(fmt::format("{}{}", too_many, count));
    }
}

// ---------------------------------------------------------------------------------------------
// Tagged records: EQ bands and crossover sides

using Parsed =
    std::variant<bool, std::int64_t, std::uint8_t, double, std::vector<SectionDoc>, Normalisation>;

// The alternative produced here has to be the type of the struct member it will fill, since
// alternative() takes it out by that type.
Parsed read_kind(Reader& r, content::Kind kind, const json::Value& value) {
    // Unwraps a result, or raises its error through the reader, so that the failure carries the
    // path the reader is at.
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
                // Only the message is passed on; search_member reads the sections again to recover
                // the place.
                r.fail(std::move(sections.error().message));
            }
            return Parsed{std::move(*sections)};
        }
    }
    // Reached only by a kind outside the cases above.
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

// The result of read_tagged: which row was chosen and its member values, ready for alternative().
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
    // Remembered because the two forms are matched differently further down: an object by name, an
    // array by position.
    const bool object_form = c == '{';
    if (c == '{') {
        r.begin_object();
        while (auto key = r.next_key()) {
            if (*key == tag) {
                // A repeated tag fails even if both name the same variant, since the members are
                // read by a single choice.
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
                // Kept in text order and not yet judged, because the tag that gives the names
                // their meaning may still follow.
                kept.push_back(json::Member{std::move(*key), std::move(value)});
            }
        }
        r.leave();
        if (!variant) {
            r.fail(fmt::format("missing field `{}`", tag));
        }
    } else if (c == '[') {
        // In the array form the tag comes first and the members follow in the variant's key order.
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
            // The tag is element 0, so the first member is element 1 in the path.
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
            // key_count stands for "not found"; a name that the chosen variant lacks is skipped,
            // not refused.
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
            // Tested before the value is read, so a repeated member is reported as a duplicate
            // even if its second value is bad as well.
            if (fields[index]) {
                r.fail(fmt::format("duplicate field `{}`", key));
            }
            fields[index] = read_kind(r, chosen.keys[index].kind, value);
        }
        // Field 0 is "enabled", the one member that may be absent; it is then true. The loop below
        // starts at 1 for that reason.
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
        // Values are read before the length is judged, so a bad value is reported ahead of a wrong
        // number of elements. Extra values are not read here.
        for (std::size_t i = 0; i < std::min(n, key_count); ++i) {
            fields[i] = read_kind(r, chosen.keys[i].kind, values[i]);
        }
        if (n < key_count) {
            if (!fields[0]) {
                fields[0] = Parsed{true};
            }
            // The length given leaves out the tag and is at least 1, so an array holding only the
            // tag reports length 1.
            r.fail(fmt::format("invalid length {}, expected {}", std::max<std::size_t>(n, 1),
                               chosen.struct_text));
        }
        if (n > key_count) {
            r.fail(
                fmt::format("invalid length {}, expected {} elements in sequence", n, key_count));
        }
    }
    // Both forms have filled every field or failed by now, so each optional can be dereferenced.
    Tagged out{*variant, {}};
    for (auto& field : fields) {
        out.fields.push_back(std::move(*field));
    }
    return out;
}

// The alternative of row `index`, built from its members as read; an index past the table is
// the last alternative, as only a read tag makes one.
template <class Alternatives, std::size_t I = 0>
Alternatives alternative(std::size_t index, std::vector<Parsed>& fields) {
    if constexpr (I + 1 < std::variant_size_v<Alternatives>) {
        if (index != I) {
            return alternative<Alternatives, I + 1>(index, fields);
        }
    }
    std::variant_alternative_t<I, Alternatives> value;
    const auto members = content::members(value);
    // Guards the table against the struct: a row with more or fewer keys than the struct has
    // members would shift values into the wrong places, so the program stops.
    if (fields.size() != std::tuple_size_v<decltype(members)>) {
        quorvane::stop_on_broken_invariant("a band's or side's row names each of its members");
    }
    std::size_t k = 0;
    // The comma fold runs from left to right, so k moves through the fields in the same order as
    // the members.
    std::apply(
        [&](auto&... member) {
            ((member = std::get<std::remove_reference_t<decltype(member)>>(std::move(fields[k++]))),
             ...);
        },
        members);
    // Built by position, so the choice holds even if two alternatives are alike in type.
    return Alternatives{std::in_place_index<I>, std::move(value)};
}

// The rows of band_variants must follow the order of the alternatives in EqBand::value, since only
// the index links them.
EqBand read_eq_band(Reader& r) {
    Tagged t = read_tagged(r, vocabulary::key::band_tag, "internally tagged enum EqBand",
                           content::band_variants());
    return {alternative<decltype(EqBand::value)>(t.variant, t.fields)};
}

CrossoverFilterDoc read_crossover_filter(Reader& r) {
    Tagged t = read_tagged(r, vocabulary::key::side_tag,
                           "internally tagged enum CrossoverFilterDoc", content::side_variants());
    return {alternative<decltype(CrossoverFilterDoc::value)>(t.variant, t.fields)};
}

std::vector<EqBand> read_eq(Reader& r) {
    std::vector<EqBand> bands;
    // classify_failure recognises the opening of this sentence and reports TooMany with 255, so
    // both places have to change together.
    read_bounded_list(r, 255, "a channel holds at most 255 filter bands, found ",
                      [&] { bands.push_back(read_eq_band(r)); });
    return bands;
}

// ---------------------------------------------------------------------------------------------
// Records read by key: each value is read by the type of the member its field fills.

void read_value(Reader& r, DecimalRule rule, std::vector<Input>& inputs);
// The overloads for nested records are declared ahead of read_table_record: lookup by argument
// type does not search an unnamed namespace, so the template finds only what is declared above it.
void read_value(Reader& r, DecimalRule rule, std::vector<Output>& outputs);
void read_value(Reader& r, DecimalRule rule, CrossoverDoc& crossover);
void read_value(Reader& r, DecimalRule rule, std::optional<FirDoc>& fir);

void read_value(Reader& r, DecimalRule /*rule*/, std::string& text) {
    text = r.parse_string_or_fail("a string");
}
void read_value(Reader& r, DecimalRule /*rule*/, std::uint32_t& number) {
    // The limit passed to read_unsigned keeps the value within 32 bits, so the cast loses nothing.
    number = static_cast<std::uint32_t>(
        read_unsigned(r, std::numeric_limits<std::uint32_t>::max(), "u32"));
}
// The one overload that uses the rule: the table's field says how many decimals its count carries.
void read_value(Reader& r, DecimalRule rule, std::int64_t& count) {
    count = read_fixed_member(r, rule);
}
void read_value(Reader& r, DecimalRule /*rule*/, bool& flag) {
    flag = r.parse_bool_or_fail("a boolean");
}
template <class Setting>
requires std::is_enum_v<Setting>
void read_value(Reader& r, DecimalRule /*rule*/, Setting& setting) {
    // The default-made setting only selects the name table by its type; its value is not read
    // here.
    setting = read_setting(r, vocabulary::names_of(Setting{}));
}
void read_value(Reader& r, DecimalRule /*rule*/, std::optional<std::uint64_t>& index) {
    // An 'n' can only begin null in JSON, and parse_literal checks the remaining letters. Null
    // clears the index; the optional side and FIR overloads below treat it the same way.
    if (r.peek_after_whitespace() == 'n') {
        r.parse_literal("null");
        index.reset();
    } else {
        index = read_unsigned(r, std::numeric_limits<std::uint64_t>::max(), "usize");
    }
}
void read_value(Reader& r, DecimalRule /*rule*/, std::vector<EqBand>& bands) {
    bands = read_eq(r);
}
void read_value(Reader& r, DecimalRule /*rule*/, std::optional<CrossoverFilterDoc>& side) {
    if (r.peek_after_whitespace() == 'n') {
        r.parse_literal("null");
        side.reset();
    } else {
        side = read_crossover_filter(r);
    }
}

// Reads the record `table` describes into `out`, which holds the defaults of absent fields.
template <const auto& table>
auto read_table_record(Reader& r, typename std::remove_cvref_t<decltype(table)>::record_type out) {
    static constexpr auto keys = table.keys();
    // read_record calls back with the index of the key it met, and the same index picks the
    // table's field, so keys and fields share one order.
    json::read_record(r, keys, table.texts, [&](std::size_t i) {
        const auto& field = table.fields[i];
        // The field holds a pointer to a member; visiting it gives the member's type, and with it
        // the read_value overload. Nested records come back into this function that way.
        std::visit([&](auto member) { read_value(r, field.rule, out.*member); }, field.member);
    });
    return out;
}

void read_value(Reader& r, DecimalRule /*rule*/, std::vector<Input>& inputs) {
    // Entries already present as defaults are dropped, so the list holds just what the text gives.
    inputs.clear();
    // Only the upper bound is tested here; a shorter list passes this step.
    read_bounded_list(r, 2, "expected 2 input channels, found ", [&] {
        inputs.push_back(read_table_record<vocabulary::input_record>(r, {}));
    });
}
void read_value(Reader& r, DecimalRule /*rule*/, std::vector<Output>& outputs) {
    outputs.clear();
    read_bounded_list(r, 8, "a profile has at most 8 outputs, this file has ", [&] {
        outputs.push_back(read_table_record<vocabulary::output_record>(r, {}));
    });
}
void read_value(Reader& r, DecimalRule /*rule*/, CrossoverDoc& crossover) {
    // Starts from a fresh record, so members missing in the text get the record type's defaults
    // and not values from the crossover being replaced.
    crossover = read_table_record<vocabulary::crossover_record>(r, {});
}
void read_value(Reader& r, DecimalRule /*rule*/, std::optional<FirDoc>& fir) {
    if (r.peek_after_whitespace() == 'n') {
        r.parse_literal("null");
        fir.reset();
        return;
    }
    fir = read_table_record<vocabulary::fir_record>(r, {});
}

Document read_document_record(Reader& r) {
    Document doc;
    // Format and version are emptied first, so that a text without them does not seem to carry the
    // defaults of a new Document.
    doc.format.clear();
    doc.format_version = 0;
    return read_table_record<vocabulary::document_record>(r, std::move(doc));
}

void expect_end(Reader& r) {
    // peek_after_whitespace is negative at the end of the text, so anything but whitespace after
    // the value is refused.
    if (r.peek_after_whitespace() >= 0) {
        r.fail_syntax_here("trailing characters");
    }
}

// Accepts a value of any type: an unsuitable one becomes Other instead of a failure, which lets
// load_document answer "not a profile". Null counts as absent.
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
        // Only unsigned integers can be versions, so -1 and 1.5 both become Other.
        if (n.kind == json::Number::Kind::Unsigned) {
            return HeaderValue{HeaderValue::Integer{n.u}};
        }
        return HeaderValue{HeaderValue::Other{}};
    }
    r.skip_value();
    return HeaderValue{HeaderValue::Other{}};
}

// The wording of failures in the notes helpers does not reach the user, as read_notes_only turns
// each of them into an empty result.
std::string read_notes_string(Reader& r) {
    if (r.peek_after_whitespace() != '"') {
        r.fail("not a string");
    }
    return r.parse_string();
}

// Takes the notes of one output in either form and skips its other members without judging them.
// An output without notes gives an empty string, so positions still match the outputs.
std::string read_output_notes(Reader& r) {
    const int c = r.peek_after_whitespace();
    std::string notes;
    if (c == '{') {
        r.begin_object();
        bool seen = false;
        while (auto key = r.next_key()) {
            r.expect_colon();
            if (*key == vocabulary::key::notes) {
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
        // In the array form notes are the first element, and an empty array means no notes.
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
    // The same limit as in the full reading, so a text with too many outputs fails here too and
    // gets no allowance for its notes.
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
        // The position is part of the message and the failure's own position is left empty, so
        // reading_failure does not append a second one. The path "." makes it a Json error.
        if (c < 0) {
            // Nothing but whitespace: reported at the start of the text.
            throw json::Failure{"EOF while parsing a value at line 1 column 0", ".", std::nullopt,
                                true};
        }
        // The order matters: the callback below takes index 0 as the format and the other as the
        // version.
        static constexpr std::array<json::Field, 2> fields{
            json::optional(vocabulary::key::format),
            json::optional(vocabulary::key::format_version)};
        json::read_record(r, fields, json::Record{"struct Header", "struct Header with 2 elements"},
                          [&](std::size_t i) {
                              (i == 0 ? header.format : header.format_version) =
                                  read_header_value(r);
                          });
        // The header pass runs to the end of the text, so trailing characters are found here,
        // before the version is looked at.
        expect_end(r);
        return header;
    } catch (const json::Failure& failure) {
        return tl::unexpected(reading_failure(text, failure));
    }
}

// Works on the whole text again from its start; nothing is carried over from read_header.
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

// Gathers the notes of the profile and its outputs, so that load_document can subtract them from
// the size. A failure gives an empty optional, which the caller answers with TooLarge.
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
                if (*key == vocabulary::key::notes) {
                    // With repeated notes it would be unclear which text to subtract, so the
                    // reading fails.
                    if (seen_notes) {
                        r.fail("duplicate field `notes`");
                    }
                    seen_notes = true;
                    out.notes = read_notes_string(r);
                } else if (*key == vocabulary::key::outputs) {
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
            // The array form holds the profile's notes first and the outputs second; either may be
            // missing from the end.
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
            // When next_element returns false it has already met the end of the array, so the
            // closing step is needed only after two elements were read.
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
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass the test below 0x20; as unsigned they count one each.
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
