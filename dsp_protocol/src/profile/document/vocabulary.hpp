// The document's names: one table per setting and one per record, each in the format's order.
// A setting's position is its code, a record's the position of its value in the array form, and
// error texts list names in the same order. The reader, the writer and validation take every
// name from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <dsp_protocol/profile/document/decimal.hpp>
#include <dsp_protocol/profile/document/document.hpp>
#include <dsp_protocol/profile/enums.hpp>
#include <json/record.hpp>

namespace dsp_protocol::profile::document::vocabulary {

// ---------------------------------------------------------------------------------------------
// Settings: stored name to value and back.

template <class T>
struct Named {
    std::string_view name;
    T value;
};

// Pairs of stored name and value, searched from the front, so if a name or value appears twice the
// first row wins. N must be at least 1, because name_of falls back to rows[0].
template <class T, std::size_t N>
struct NameTable {
    std::array<Named<T>, N> rows;

    // A value outside the table (only a cast makes one) is written as the first row's name.
    constexpr std::string_view name_of(T value) const {
        for (const Named<T>& row : rows) {
            if (row.value == value) {
                return row.name;
            }
        }
        return rows[0].name;
    }
    // The match is exact and case-sensitive: in audio_output_names "digital" gives
    // AudioOutput::Digital, while "Digital" gives nullopt. Unlike name_of there is no fallback
    // row, so the caller has to handle the unknown name.
    constexpr std::optional<T> value_of(std::string_view name) const {
        for (const Named<T>& row : rows) {
            if (row.name == name) {
                return row.value;
            }
        }
        return std::nullopt;
    }
    // Keeps the row order. The result holds views and copies no characters, so the text behind the
    // rows must outlive it.
    std::vector<std::string_view> names() const {
        std::vector<std::string_view> out;
        out.reserve(N);
        for (const Named<T>& row : rows) {
            out.push_back(row.name);
        }
        return out;
    }
};

// The three opening braces stand for the table, its std::array and the plain array inside that. N
// is written by hand: too many rows fail to compile, but too few leave a trailing row with an
// empty name and a zero value, which value_of would then match for an empty string. Change N
// together with the rows.
inline constexpr NameTable<DeviceModel, 2> model_names{{{
    {"ostrel", DeviceModel::Ostrel},
    {"pellow", DeviceModel::Pellow},
}}};
inline constexpr NameTable<AudioOutput, 2> audio_output_names{{{
    {"analogue", AudioOutput::Analogue},
    {"digital", AudioOutput::Digital},
}}};
// The absence of a source is a value of its own here, so such an output is written with the string
// "none" and not with null.
inline constexpr NameTable<ChannelSource, 4> source_names{{{
    {"left", ChannelSource::Left},
    {"right", ChannelSource::Right},
    {"both", ChannelSource::Both},
    {"none", ChannelSource::None},
}}};
inline constexpr NameTable<AnalogueOutputMode, 2> analogue_output_mode_names{{{
    {"rca", AnalogueOutputMode::Rca},
    {"xlr", AnalogueOutputMode::Xlr},
}}};
inline constexpr NameTable<Normalisation, 2> normalisation_names{{{
    {"magnitude", Normalisation::Magnitude},
    {"phase", Normalisation::Phase},
}}};
// The stored names of the profile model's shape table, in code order.
const NameTable<DacFilterShape, 8>& dac_filter_shape_names();

// The name table of a setting, by its type.
constexpr const auto& names_of(DeviceModel) {
    return model_names;
}
// In this overload set only the type of the argument counts; its value is never read, so a caller
// holding just a type can pass a value-initialised one. A new setting type needs an overload here
// before the writer's enum template will compile for it.
constexpr const auto& names_of(AudioOutput) {
    return audio_output_names;
}
constexpr const auto& names_of(ChannelSource) {
    return source_names;
}
constexpr const auto& names_of(AnalogueOutputMode) {
    return analogue_output_mode_names;
}
constexpr const auto& names_of(Normalisation) {
    return normalisation_names;
}
// Not constexpr like its siblings, because this table is filled at run time on first use. Code
// that needs a constant expression can't go through this overload.
inline const auto& names_of(DacFilterShape) {
    return dac_filter_shape_names();
}

// The sampling rates the document holds, in hertz.
struct Rate {
    std::uint32_t hz;
    SamplingRate rate;
};
// The first row doubles as the fallback of sampling_rate_hz, so reordering the rows changes what
// an unlisted rate is written as.
inline constexpr std::array<Rate, 2> sampling_rates{{
    {96000, SamplingRate::Sr96},
    {192000, SamplingRate::Sr192},
}};

// Sr192 gives 192000. A rate found in no row gives the first row's 96000, in the same way as
// name_of.
constexpr std::uint32_t sampling_rate_hz(SamplingRate rate) {
    for (const Rate& row : sampling_rates) {
        if (row.rate == rate) {
            return row.hz;
        }
    }
    return sampling_rates[0].hz;
}
// Only exact figures are accepted: 96000 gives Sr96, while 95999 or 48000 gives nullopt. Nothing
// is rounded to the nearest rate.
constexpr std::optional<SamplingRate> sampling_rate_of_hz(std::uint32_t hz) {
    for (const Rate& row : sampling_rates) {
        if (row.hz == hz) {
            return row.rate;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Member names shared by more than one record, or named by validation in its paths.

namespace key {
// These are views of string literals, so they live for the whole program and can be used inside
// the constexpr tables below. Changing a text changes the stored format for the reader and the
// writer alike.
inline constexpr std::string_view format = "format";
inline constexpr std::string_view format_version = "format_version";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view notes = "notes";
inline constexpr std::string_view sampling_rate_hz = "sampling_rate_hz";
inline constexpr std::string_view inputs = "inputs";
inline constexpr std::string_view outputs = "outputs";
inline constexpr std::string_view gain_db = "gain_db";
inline constexpr std::string_view muted = "muted";
inline constexpr std::string_view inverted = "inverted";
inline constexpr std::string_view eq = "eq";
inline constexpr std::string_view fir = "fir";
inline constexpr std::string_view delay_ms = "delay_ms";
inline constexpr std::string_view linked_to = "linked_to";
inline constexpr std::string_view crossover = "crossover";
inline constexpr std::string_view high_pass = "high_pass";
inline constexpr std::string_view low_pass = "low_pass";
inline constexpr std::string_view enabled = "enabled";
// The text names the encoding: each tap is a 32-bit float, least significant byte first, and the
// whole run is base64. fir_doc in the writer produces exactly this layout, so the two must change
// together.
inline constexpr std::string_view taps = "taps_f32le_base64";
// Bands and crossover sides are told apart by a tag member, but under different keys: "type" for a
// band and "shape" for a side. The writer puts the tag before the other members.
inline constexpr std::string_view band_tag = "type";
inline constexpr std::string_view side_tag = "shape";
inline constexpr std::string_view frequency_hz = "frequency_hz";
inline constexpr std::string_view q = "q";
inline constexpr std::string_view slope = "slope_db_per_octave";
inline constexpr std::string_view a1 = "a1";
inline constexpr std::string_view b1 = "b1";
inline constexpr std::string_view f_zero_hz = "f_zero_hz";
inline constexpr std::string_view q_zero = "q_zero";
inline constexpr std::string_view f_pole_hz = "f_pole_hz";
inline constexpr std::string_view q_pole = "q_pole";
inline constexpr std::string_view sections = "sections";
inline constexpr std::string_view normalisation = "normalisation";
inline constexpr std::string_view ripple_db = "ripple_db";
inline constexpr std::string_view attenuation_db = "attenuation_db";
}  // namespace key

// ---------------------------------------------------------------------------------------------
// Records read by key: each field names the member it fills.

template <class Record>
using Member = std::variant<std::string Record::*, std::uint32_t Record::*, std::int64_t Record::*,
                            bool Record::*, DeviceModel Record::*, AudioOutput Record::*,
                            DacFilterShape Record::*, ChannelSource Record::*,
                            AnalogueOutputMode Record::*, std::optional<std::uint64_t> Record::*,
                            std::vector<EqBand> Record::*, std::optional<FirDoc> Record::*,
                            CrossoverDoc Record::*, std::optional<CrossoverFilterDoc> Record::*,
                            std::vector<Input> Record::*, std::vector<Output> Record::*>;

// Ties a JSON key to a pointer to member. The variant alternative held in member carries the C++
// type, and that type alone selects how the value is written, so a row needs no separate type
// code.
template <class Record>
struct Field {
    // Holds the key text together with its required or optional mark, as made by the helpers
    // json::required and json::optional.
    json::Field key;
    Member<Record> member;
    // Used for std::int64_t members only. A fixed-point field that isn't in tenths must name its
    // rule, since leaving it out compiles and silently takes Tenths.
    DecimalRule rule = DecimalRule::Tenths;  // of a count
    bool kept_when_empty = true;             // a text written even when empty
};

// Describes one record type for code that loops over fields instead of naming each member. The row
// order is also the order in which the writer emits the members.
template <class Record, std::size_t N>
struct RecordTable {
    using record_type = Record;
    // The second text states the element count in words, and nothing ties it to N. Adding a row
    // means changing both.
    json::Record texts;
    std::array<Field<Record>, N> fields;

    // Drops the member pointers and keeps the order, so index i here and fields[i] always refer to
    // the same member.
    constexpr std::array<json::Field, N> keys() const {
        std::array<json::Field, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            out[i] = fields[i].key;
        }
        return out;
    }
};

using json::optional;
using json::required;

// The members marked required are format, format_version, model, inputs and outputs. The notes row
// spells out Tenths, which means nothing for a text, only because the initialisers are positional
// and the false for kept_when_empty comes after it.
inline constexpr RecordTable<Document, 11> document_record{
    {"struct Document", "struct Document with 11 elements"},
    {{
        {required(key::format), &Document::format},
        {required(key::format_version), &Document::format_version},
        {optional("generator"), &Document::generator},
        {required("model"), &Document::model},
        {optional(key::name), &Document::name},
        {optional(key::notes), &Document::notes, DecimalRule::Tenths, false},
        {optional(key::sampling_rate_hz), &Document::sampling_rate_hz},
        {optional("audio_output"), &Document::audio_output},
        {optional("dac_filter_shape"), &Document::dac_filter_shape},
        {required(key::inputs), &Document::inputs},
        {required(key::outputs), &Document::outputs},
    }},
};

// An input has neither a name nor notes, and its "linked" is a plain member, whereas an output
// stores an optional index under linked_to.
inline constexpr RecordTable<Input, 6> input_record{
    {"struct Input", "struct Input with 6 elements"},
    {{
        {optional(key::gain_db), &Input::gain_db, DecimalRule::Tenths},
        {optional(key::muted), &Input::muted},
        {optional(key::inverted), &Input::inverted},
        {optional("linked"), &Input::linked},
        {optional(key::eq), &Input::eq},
        {optional(key::fir), &Input::fir},
    }},
};

// The delay is counted in hundredths and the gain in tenths, so the rule on the delay_ms row can't
// be dropped without moving the decimal point. An empty name is still written as an empty string,
// while empty notes leave out the whole member.
inline constexpr RecordTable<Output, 12> output_record{
    {"struct Output", "struct Output with 12 elements"},
    {{
        {optional(key::name), &Output::name},
        {optional("source"), &Output::source},
        {optional(key::gain_db), &Output::gain_db, DecimalRule::Tenths},
        {optional(key::delay_ms), &Output::delay_ms, DecimalRule::Hundredths},
        {optional(key::muted), &Output::muted},
        {optional(key::inverted), &Output::inverted},
        {optional("analogue_output_mode"), &Output::analogue_output_mode},
        {optional(key::notes), &Output::notes, DecimalRule::Tenths, false},
        {optional(key::linked_to), &Output::linked_to},
        {optional(key::eq), &Output::eq},
        {optional(key::crossover), &Output::crossover},
        {optional(key::fir), &Output::fir},
    }},
};

// Both sides are optional values, and the writer states a side that isn't there as null instead of
// leaving out its key.
inline constexpr RecordTable<CrossoverDoc, 2> crossover_record{
    {"struct CrossoverDoc", "struct CrossoverDoc with 2 elements"},
    {{
        {optional(key::high_pass), &CrossoverDoc::high_pass},
        {optional(key::low_pass), &CrossoverDoc::low_pass},
    }},
};

// Once a FIR object exists its taps are required. A channel without taps has no such object at
// all: fir_doc returns nullopt and the writer puts null in its place.
inline constexpr RecordTable<FirDoc, 2> fir_record{
    {"struct FirDoc", "struct FirDoc with 2 elements"},
    {{
        {optional(key::enabled), &FirDoc::enabled},
        {required(key::taps), &FirDoc::taps_f32le_base64},
    }},
};

// The coefficients of a custom band's section, all required.
struct Coefficient {
    // Pairs the stored name with the member, so code can loop over a section's coefficients and
    // reach each one with s.*member.
    std::string_view name;
    double SectionDoc::*member;
};
// The b coefficients come before the a coefficients. Swapping rows changes the order in which the
// writer emits them, though each name stays with its own member.
inline constexpr std::array<Coefficient, 5> section_coefficients{{
    {"b0", &SectionDoc::b0},
    {key::b1, &SectionDoc::b1},
    {"b2", &SectionDoc::b2},
    {key::a1, &SectionDoc::a1},
    {"a2", &SectionDoc::a2},
}};

}  // namespace dsp_protocol::profile::document::vocabulary
