/*
 * Turns a profile and its annotations into JSON text in two stages. document_from_profile first
 * copies them into a Document, recoding filters as bands and sides and FIR taps as base64.
 * write_table_record then walks a record's vocabulary table, where the type of each member picks a
 * write_value overload, and those overloads recurse into lists and nested records. Bands and sides
 * go through write_tagged, which follows the content rows. Everything appends to a single Writer,
 * whose stack of counts places commas and indentation, so each begin needs its end and each value
 * must follow a key or an element.
 */
#include <array>
#include <bit>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/decimal.hpp>
#include <dsp_protocol/profile/document/validate.hpp>
#include <dsp_protocol/profile/document/writer.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/stop.hpp>

#include "profile/document/content.hpp"
#include "profile/document/vocabulary.hpp"

namespace dsp_protocol::profile::document {
namespace {

// Pretty JSON in one pass: each member or element on its own line, two spaces per level.
class Writer {
  public:
    Writer() { out_.reserve(128); }

    // Writes the brace where the text stands, so inside another container key or element must come
    // first; only the outermost object starts without one. The pushed zero is the new object's own
    // member count, which keeps its commas apart from its parent's.
    void begin_object() {
        out_.push_back('{');
        counts_.push_back(0);
    }
    void end_object() { close('}'); }
    void begin_array() {
        out_.push_back('[');
        counts_.push_back(0);
    }
    void end_array() { close(']'); }

    // Must be called with an object open, because next reads the top of counts_. Exactly one value
    // has to follow.
    void key(std::string_view name) {
        next();
        string(name);
        out_ += ": ";
    }
    void element() { next(); }

    // Runs of bytes that need no escape are copied whole.
    void string(std::string_view text) {
        out_.push_back('"');
        // Start of the run not yet copied. For a"b the quote at index 1 flushes a, writes the
        // escape and moves plain to 2, and the append after the loop adds b.
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Where char is signed, bytes from 0x80 up would compare as negative and be taken for
            // control characters. As unsigned they pass the test below, so multi-byte UTF-8 is
            // copied unchanged.
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\') {
                continue;
            }
            out_.append(text.substr(plain, i - plain));
            escape(text[i]);
            plain = i + 1;
        }
        // If the last character was escaped, plain equals the size; substr accepts that position
        // and yields an empty view.
        out_.append(text.substr(plain));
        out_.push_back('"');
    }
    // Adds neither quotes nor escapes, so it is meant for text that is already valid JSON, such as
    // a formatted number.
    void raw(std::string_view text) { out_ += text; }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void null() { out_ += "null"; }

    // Members of the current object.
    void member_string(std::string_view k, std::string_view v) {
        key(k);
        string(v);
    }
    void member_bool(std::string_view k, bool v) {
        key(k);
        boolean(v);
    }
    void member_fixed(std::string_view k, std::int64_t count, DecimalRule rule) {
        key(k);
        raw(fixed_point_text(count, rule));
    }
    void member_coefficient(std::string_view k, double v) {
        key(k);
        raw(coefficient_text(v));
    }
    void member_integer(std::string_view k, std::uint64_t v) {
        key(k);
        raw(fmt::format("{}", v));
    }

    // Moves the buffer out, so call it once, after the outermost object is closed. The text ends
    // with one newline.
    std::string finish() {
        out_.push_back('\n');
        return std::move(out_);
    }

  private:
    void escape(char c) {
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default:
                out_ += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        }
    }
    // The depth is the number of open containers, so a member of the outermost object is indented
    // by two spaces and a member of an object inside that by four.
    void indent() {
        out_.push_back('\n');
        out_.append(2 * counts_.size(), ' ');
    }
    // Tests the count before raising it: the first item sees 0 and gets no comma, the second sees
    // 1 and gets one. The comma thus ends the previous line, and none is left trailing after the
    // last item.
    void next() {
        if (counts_.back()++ > 0) {
            out_.push_back(',');
        }
        indent();
    }
    // The count is popped before indent runs, which puts the bracket at the parent's depth. An
    // empty container skips the line break and comes out as {} or [].
    void close(char bracket) {
        const std::size_t count = counts_.back();
        counts_.pop_back();
        if (count > 0) {
            indent();
        }
        out_.push_back(bracket);
    }

    std::string out_;
    // One entry for each open container, innermost last, holding the items written so far. Its
    // size is the nesting depth.
    std::vector<std::size_t> counts_;
};

// ---------------------------------------------------------------------------------------------
// EQ bands and crossover sides: the tag, then each member by its row's key.

void write_member(Writer& w, const content::Key& key, bool flag) {
    w.member_bool(key.name, flag);
}
// The key's kind decides where the decimal point goes. A kind without a rule means the content
// rows and the member types disagree, so the program stops instead of writing a wrongly scaled
// number.
void write_member(Writer& w, const content::Key& key, std::int64_t count) {
    const auto rule = content::rule_of(key.kind);
    if (!rule) {
        quorvane::stop_on_broken_invariant("a band's or side's count has a decimal rule");
    }
    w.member_fixed(key.name, count, *rule);
}
// The slope is widened to 64 bits by member_integer, so it is formatted as a number and not as a
// character.
void write_member(Writer& w, const content::Key& key, std::uint8_t slope) {
    w.member_integer(key.name, slope);
}
void write_member(Writer& w, const content::Key& key, double coefficient) {
    w.member_coefficient(key.name, coefficient);
}
void write_member(Writer& w, const content::Key& key, Normalisation normalisation) {
    w.member_string(key.name, vocabulary::normalisation_names.name_of(normalisation));
}
// A section is written as an object with named coefficients, in the order of section_coefficients.
// An empty list gives [].
void write_member(Writer& w, const content::Key& key, const std::vector<SectionDoc>& sections) {
    w.key(key.name);
    w.begin_array();
    for (const SectionDoc& s : sections) {
        w.element();
        w.begin_object();
        for (const auto& coefficient : vocabulary::section_coefficients) {
            w.member_coefficient(coefficient.name, s.*coefficient.member);
        }
        w.end_object();
    }
    w.end_array();
}

// Writes a std::variant as one flat object: the tag first, then the members of the alternative it
// holds. The rows in variants must stand in the same order as the variant's alternatives, since
// index() is used directly as the row number.
template <class Alternatives>
void write_tagged(Writer& w, std::string_view tag, const std::vector<content::Variant>& variants,
                  const Alternatives& value) {
    const content::Variant& row = variants[value.index()];
    w.begin_object();
    w.member_string(tag, row.name);
    std::visit(
        [&](const auto& alternative) {
            const auto members = content::members(alternative);
            // Checked before any member is written, because the fold below indexes row.keys
            // without a bounds check. Only the number is compared; the order of the keys must
            // match content::members by care.
            if (row.keys.size() != std::tuple_size_v<decltype(members)>) {
                quorvane::stop_on_broken_invariant(
                    "a band's or side's row names each of its members");
            }
            std::size_t k = 0;
            // A fold over the comma operator runs from left to right, so k++ hands the first key
            // to the first member, the second to the second, and so on. The type of each member
            // selects the write_member overload.
            std::apply(
                [&](const auto&... member) { (write_member(w, row.keys[k++], member), ...); },
                members);
        },
        value);
    w.end_object();
}

// ---------------------------------------------------------------------------------------------
// Records: each field by the type of the member it holds.

struct Slot {
    // The parts of a vocabulary Field that don't depend on the record type. Passing these lets the
    // write_value overloads serve all records without being templates over the record.
    std::string_view key;
    DecimalRule rule;
    bool kept_when_empty;
};

// These four go back into write_table_record, which itself calls write_value for each field, so
// their bodies have to wait until that template is defined.
void write_value(Writer& w, const Slot& slot, const std::vector<Input>& inputs);
void write_value(Writer& w, const Slot& slot, const std::vector<Output>& outputs);
void write_value(Writer& w, const Slot& slot, const CrossoverDoc& crossover);
void write_value(Writer& w, const Slot& slot, const std::optional<FirDoc>& fir);

// The only overload that can leave a member out. The test comes before the key is written, since a
// key without a value would break the JSON.
void write_value(Writer& w, const Slot& slot, const std::string& text) {
    if (slot.kept_when_empty || !text.empty()) {
        w.member_string(slot.key, text);
    }
}
void write_value(Writer& w, const Slot& slot, std::uint32_t number) {
    w.member_integer(slot.key, number);
}
// A signed 64-bit member is always a fixed-point count here, and this is the only overload that
// reads slot.rule. A plain integer belongs in an unsigned type.
void write_value(Writer& w, const Slot& slot, std::int64_t count) {
    w.member_fixed(slot.key, count, slot.rule);
}
void write_value(Writer& w, const Slot& slot, bool flag) {
    w.member_bool(slot.key, flag);
}
// Covers the enum settings in one place. Setting{} only selects the name table by its type; the
// stored name comes from the real value.
template <class Setting>
requires std::is_enum_v<Setting>
void write_value(Writer& w, const Slot& slot, Setting setting) {
    w.member_string(slot.key, vocabulary::names_of(Setting{}).name_of(setting));
}
// The key is written in both cases, so an unlinked channel reads as null. Index 0 is a real link
// and is written as 0, which is why the test is on the optional and not on the number.
void write_value(Writer& w, const Slot& slot, const std::optional<std::uint64_t>& index) {
    w.key(slot.key);
    if (index) {
        w.raw(fmt::format("{}", *index));
    } else {
        w.null();
    }
}
void write_value(Writer& w, const Slot& slot, const std::vector<EqBand>& bands) {
    w.key(slot.key);
    w.begin_array();
    for (const EqBand& band : bands) {
        w.element();
        write_tagged(w, vocabulary::key::band_tag, content::band_variants(), band.value);
    }
    w.end_array();
}
// A missing side is written as null, which differs from a side that is present with its enabled
// member false.
void write_value(Writer& w, const Slot& slot, const std::optional<CrossoverFilterDoc>& side) {
    w.key(slot.key);
    if (!side) {
        w.null();
        return;
    }
    write_tagged(w, vocabulary::key::side_tag, content::side_variants(), side->value);
}

// The table is a template argument, so the record type and the table must agree at compile time.
// visit compiles the lambda for each alternative of Member, so a type added there needs a
// write_value overload even if no row uses it yet.
template <const auto& table, class Record>
void write_table_record(Writer& w, const Record& record) {
    w.begin_object();
    for (const auto& field : table.fields) {
        const Slot slot{field.key.key, field.rule, field.kept_when_empty};
        std::visit([&](auto member) { write_value(w, slot, record.*member); }, field.member);
    }
    w.end_object();
}

// The element call before each record supplies the comma and the line break that key supplies for
// a member.
template <const auto& table, class Record>
void write_record_list(Writer& w, std::string_view key, const std::vector<Record>& records) {
    w.key(key);
    w.begin_array();
    for (const Record& record : records) {
        w.element();
        write_table_record<table>(w, record);
    }
    w.end_array();
}

void write_value(Writer& w, const Slot& slot, const std::vector<Input>& inputs) {
    write_record_list<vocabulary::input_record>(w, slot.key, inputs);
}
void write_value(Writer& w, const Slot& slot, const std::vector<Output>& outputs) {
    write_record_list<vocabulary::output_record>(w, slot.key, outputs);
}
void write_value(Writer& w, const Slot& slot, const CrossoverDoc& crossover) {
    w.key(slot.key);
    write_table_record<vocabulary::crossover_record>(w, crossover);
}
// Null stands for a channel without taps. A filter that has taps but is switched off is still
// written in full.
void write_value(Writer& w, const Slot& slot, const std::optional<FirDoc>& fir) {
    w.key(slot.key);
    if (!fir) {
        w.null();
        return;
    }
    write_table_record<vocabulary::fir_record>(w, *fir);
}

// An empty tap list gives nullopt, and the enabled flag is dropped with it. Otherwise each tap
// becomes four bytes, which are then encoded as one base64 text.
std::optional<FirDoc> fir_doc(const FirFilter& fir) {
    if (fir.taps.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(fir.taps.size() * 4);
    for (const float tap : fir.taps) {
        const auto word = std::bit_cast<std::uint32_t>(tap);
        // Shifting takes the low byte first whatever the byte order of the host. A tap of 1.0 has
        // the bits 0x3F800000 and gives the bytes 00 00 80 3F.
        for (unsigned shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>((word >> shift) & 0xFFU));
        }
    }
    return FirDoc{fir.enabled, encode_base64(bytes)};
}

// Turns a zero-based slope index into decibels per octave in steps of six: index 0 gives 6 and
// index 3 gives 24. The result must fit in eight bits. Crossover sides other than LinkwitzRiley
// use it too.
std::uint8_t shelf_slope(Slope slope) {
    return static_cast<std::uint8_t>(6 * (slope_index(slope) + 1));
}

// Each filter kind has its own lambda and there is no catch-all, so a new kind fails to compile
// until it is handled. The shelf kinds carry their side as a value, while the document has
// separate high and low alternatives, so those lambdas branch on it. The braced lists are
// positional and begin with the enabled flag.
EqBand band_from_filter(const EqFilter& filter) {
    const bool e = filter.enabled;
    return std::visit(
        quorvane::Overloaded{
            [e](const Peq& v) {
                return EqBand{EqBand::Peq{e, v.frequency, v.gain, v.q}};
            },
            [e](const Notch& v) {
                return EqBand{EqBand::Notch{e, v.frequency, v.q}};
            },
            [e](const Shelf& v) {
                if (v.side == ShelfSide::High) {
                    return EqBand{EqBand::HighShelf{e, v.frequency, v.gain, shelf_slope(v.slope)}};
                }
                return EqBand{EqBand::LowShelf{e, v.frequency, v.gain, shelf_slope(v.slope)}};
            },
            [e](const ShelfRbj& v) {
                if (v.side == ShelfSide::High) {
                    return EqBand{EqBand::HighShelfRbj{e, v.frequency, v.gain}};
                }
                return EqBand{EqBand::LowShelfRbj{e, v.frequency, v.gain}};
            },
            [e](const ShelfQ& v) {
                if (v.side == ShelfSide::High) {
                    return EqBand{EqBand::HighShelfQ{e, v.frequency, v.gain, v.q}};
                }
                return EqBand{EqBand::LowShelfQ{e, v.frequency, v.gain, v.q}};
            },
            [e](const AllPass1& v) {
                return EqBand{EqBand::AllPass1{e, v.frequency, static_cast<double>(v.a1)}};
            },
            [e](const AllPass2& v) {
                return EqBand{EqBand::AllPass2{e, v.frequency, static_cast<double>(v.a1),
                                               static_cast<double>(v.b1)}};
            },
            [e](const AllPassQ& v) {
                return EqBand{EqBand::AllPassQ{e, v.frequency, v.q}};
            },
            [e](const LinkwitzTransform& v) {
                return EqBand{EqBand::LinkwitzTransform{e, v.f_zero, v.q_zero, v.f_pole, v.q_pole}};
            },
            [e](const Custom& v) {
                // Starts with no sections and keeps the filter's order. SectionDoc is filled by
                // position, so b0, b1, b2, a1, a2 must match the order of its members.
                EqBand::Custom out{e, {}};
                for (const Section& s : v.sections) {
                    out.sections.push_back(
                        SectionDoc{static_cast<double>(s.b0), static_cast<double>(s.b1),
                                   static_cast<double>(s.b2), static_cast<double>(s.a1),
                                   static_cast<double>(s.a2)});
                }
                return EqBand{std::move(out)};
            },
        },
        filter.kind);
}

std::vector<EqBand> bands_from_filters(const std::vector<EqFilter>& filters) {
    std::vector<EqBand> out;
    out.reserve(filters.size());
    for (const EqFilter& f : filters) {
        out.push_back(band_from_filter(f));
    }
    return out;
}

// A side that isn't there stays absent, while one that is present but disabled keeps its shape and
// settings, so that switching it off loses nothing.
std::optional<CrossoverFilterDoc> side_from_filter(const std::optional<CrossoverFilter>& filter) {
    if (!filter) {
        return std::nullopt;
    }
    const bool e = filter->enabled;
    const std::int64_t f = filter->frequency;
    const auto six = shelf_slope(filter->slope);
    return std::visit(
        quorvane::Overloaded{
            [&](const Bessel& v) {
                return CrossoverFilterDoc{CrossoverFilterDoc::Bessel{e, f, six, v.normalisation}};
            },
            [&](const Butterworth&) {
                return CrossoverFilterDoc{CrossoverFilterDoc::Butterworth{e, f, six}};
            },
            [&](const LinkwitzRiley&) {
                // This shape counts in steps of twelve, so the same slope index means twice the
                // figure: index 1 gives 24 here and 12 for the other shapes.
                const auto twelve =
                    static_cast<std::uint8_t>(12 * (slope_index(filter->slope) + 1));
                return CrossoverFilterDoc{CrossoverFilterDoc::LinkwitzRiley{e, f, twelve}};
            },
            [&](const Chebyshev1& v) {
                return CrossoverFilterDoc{CrossoverFilterDoc::Chebyshev1{e, f, six, v.ripple}};
            },
            [&](const Chebyshev2& v) {
                return CrossoverFilterDoc{CrossoverFilterDoc::Chebyshev2{e, f, six, v.attenuation}};
            },
        },
        filter->shape);
}

}  // namespace

// Reads a fixed-size field up to its first zero byte, or to its end if there is none. Bytes
// outside printable ASCII become spaces, so the result needs no control-character escapes: 41 07
// 42 00 43 gives "A B", and the 43 after the zero is ignored.
std::string padded_field_text(std::span<const std::uint8_t> field) {
    std::string out;
    for (const std::uint8_t byte : field) {
        if (byte == 0) {
            break;
        }
        out.push_back(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : ' ');
    }
    return out;
}

// Copies values without checking them. The format and format_version members aren't assigned here
// and keep what a default-constructed Document holds.
Document document_from_profile(const Profile& profile, const Annotations& annotations,
                               std::string_view generator) {
    const DeviceModel model = profile_model(profile);
    Document doc;
    doc.generator = std::string(generator);
    doc.model = model;
    doc.name = padded_field_text(profile.name.bytes());
    doc.notes = annotations.notes;
    doc.sampling_rate_hz = vocabulary::sampling_rate_hz(profile.sampling_rate);
    doc.audio_output = profile.audio_output;
    doc.dac_filter_shape = profile.dac_filter_shape;
    for (const InputChannel& in : profile.inputs) {
        // Filled by position, so the order of this list must follow the members of Input.
        doc.inputs.push_back(Input{in.gain, in.muted, in.inverted, in.linked,
                                   bands_from_filters(in.eq), fir_doc(in.fir)});
    }
    for (std::size_t i = 0; i < profile.outputs.size(); ++i) {
        const OutputChannel& out = profile.outputs[i];
        Output o;
        o.name = padded_field_text(out.name.bytes());
        o.source = out.source;
        o.gain_db = out.gain;
        o.delay_ms = out.delay;
        o.muted = out.muted;
        o.inverted = out.inverted;
        o.analogue_output_mode = out.analogue_output_mode;
        // There may be fewer notes than outputs. The outputs beyond the list get an empty text,
        // which the output table then leaves out of the JSON; surplus notes are ignored.
        o.notes = i < annotations.output_notes.size() ? annotations.output_notes[i] : "";
        // Without a link the optional stays empty and is written as null.
        if (out.linked_to) {
            o.linked_to = *out.linked_to;
        }
        o.eq = bands_from_filters(out.eq);
        // The high-pass side comes first, as in CrossoverDoc. Both arguments have the same type,
        // so swapping them would compile unnoticed.
        o.crossover = CrossoverDoc{side_from_filter(out.high_pass), side_from_filter(out.low_pass)};
        o.fir = fir_doc(out.fir);
        doc.outputs.push_back(std::move(o));
    }
    return doc;
}

// Writes the Document as it stands, starting from the outermost table, and does no validation of
// its own.
std::string write_document_text(const Document& doc) {
    Writer w;
    write_table_record<vocabulary::document_record>(w, doc);
    return w.finish();
}

// Runs both stages in one call. Use the two functions separately when the Document has to be
// examined or changed before it becomes text.
std::string write_document(const Profile& profile, const Annotations& annotations,
                           std::string_view generator) {
    return write_document_text(document_from_profile(profile, annotations, generator));
}

}  // namespace dsp_protocol::profile::document
