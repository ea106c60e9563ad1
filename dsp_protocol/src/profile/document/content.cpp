/*
 * Reads the members of EQ bands and crossover sides out of parsed JSON values, and holds the
 * tables that say which members each variant has and of what kind. Each reader returns either the
 * value or a sentence describing the failure; the sections reader adds the place inside the list.
 * check_member picks a reader by kind and keeps only its failure, so checking a member and reading
 * it follow the same rules. The tables are built on first use and then shared by reference.
 */
#include "profile/document/content.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "profile/document/vocabulary.hpp"

namespace dsp_protocol::profile::document::content {
namespace {

namespace key = vocabulary::key;

std::string invalid_type(const json::Value& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", json::describe(value), expected);
}

// Struct texts live as long as the program: the tables are built once.
std::vector<Variant> make_band_variants() {
    // The element count in each struct text is written by hand and covers all keys, "enabled"
    // included: peq lists four keys and says 4. Adding or removing a key means changing its text
    // too.
    const Key enabled{key::enabled, Kind::Bool};
    const Key frequency{key::frequency_hz, Kind::Tenths};
    const Key gain{key::gain_db, Kind::Tenths};
    const Key q{key::q, Kind::Milli};
    const Key slope{key::slope, Kind::U8};
    return {
        {"peq", "struct variant EqBand::Peq with 4 elements", {enabled, frequency, gain, q}},
        {"notch", "struct variant EqBand::Notch with 3 elements", {enabled, frequency, q}},
        {"high_shelf",
         "struct variant EqBand::HighShelf with 4 elements",
         {enabled, frequency, gain, slope}},
        {"low_shelf",
         "struct variant EqBand::LowShelf with 4 elements",
         {enabled, frequency, gain, slope}},
        {"high_shelf_rbj",
         "struct variant EqBand::HighShelfRbj with 3 elements",
         {enabled, frequency, gain}},
        {"low_shelf_rbj",
         "struct variant EqBand::LowShelfRbj with 3 elements",
         {enabled, frequency, gain}},
        {"high_shelf_q",
         "struct variant EqBand::HighShelfQ with 4 elements",
         {enabled, frequency, gain, q}},
        {"low_shelf_q",
         "struct variant EqBand::LowShelfQ with 4 elements",
         {enabled, frequency, gain, q}},
        {"all_pass_1",
         "struct variant EqBand::AllPass1 with 3 elements",
         {enabled, frequency, {key::a1, Kind::F64}}},
        {"all_pass_2",
         "struct variant EqBand::AllPass2 with 4 elements",
         {enabled, frequency, {key::a1, Kind::F64}, {key::b1, Kind::F64}}},
        {"all_pass_q", "struct variant EqBand::AllPassQ with 3 elements", {enabled, frequency, q}},
        {"linkwitz_transform",
         "struct variant EqBand::LinkwitzTransform with 5 elements",
         {enabled,
          {key::f_zero_hz, Kind::Tenths},
          {key::q_zero, Kind::Milli},
          {key::f_pole_hz, Kind::Tenths},
          {key::q_pole, Kind::Milli}}},
        {"custom",
         "struct variant EqBand::Custom with 2 elements",
         {enabled, {key::sections, Kind::Sections}}},
    };
}

// The rows share their first three keys and differ in what follows. Ripple is read in hundredths
// but attenuation in tenths, so the two kinds cannot be swapped.
std::vector<Variant> make_side_variants() {
    const Key enabled{key::enabled, Kind::Bool};
    const Key frequency{key::frequency_hz, Kind::Tenths};
    const Key slope{key::slope, Kind::U8};
    return {
        {"bessel",
         "struct variant CrossoverFilterDoc::Bessel with 4 elements",
         {enabled, frequency, slope, {key::normalisation, Kind::Normalisation}}},
        {"butterworth",
         "struct variant CrossoverFilterDoc::Butterworth with 3 elements",
         {enabled, frequency, slope}},
        {"linkwitz_riley",
         "struct variant CrossoverFilterDoc::LinkwitzRiley with 3 elements",
         {enabled, frequency, slope}},
        {"chebyshev_1",
         "struct variant CrossoverFilterDoc::Chebyshev1 with 4 elements",
         {enabled, frequency, slope, {key::ripple_db, Kind::Centi}}},
        {"chebyshev_2",
         "struct variant CrossoverFilterDoc::Chebyshev2 with 4 elements",
         {enabled, frequency, slope, {key::attenuation_db, Kind::Tenths}}},
    };
}

// Accepts a section as an object, with coefficients by name in any order, or as an array of
// exactly five numbers in the order of the coefficient table. The index serves only to build the
// place in a failure, such as "[2].b1" for an object member or "[2][0]" for an array item.
tl::expected<SectionDoc, SectionsFailure> read_section(const json::Value& value,
                                                       std::size_t index) {
    const auto& keys = vocabulary::section_coefficients;
    const std::string place = fmt::format("[{}]", index);
    // Optionals tell a coefficient that was not given from one given as 0. The size must match the
    // coefficient table, whose positions index this array.
    std::array<std::optional<double>, 5> coefficients{};
    if (const auto* object = std::get_if<json::Object>(&value.data)) {
        for (const auto& [key, member] : object->members) {
            const std::string_view name = key;
            const auto* it = std::find_if(keys.begin(), keys.end(),
                                          [name](const auto& c) { return c.name == name; });
            // Unknown members are skipped without looking at their value.
            if (it == keys.end()) {
                continue;
            }
            const auto k = static_cast<std::size_t>(it - keys.begin());
            // Tested before the value is read, so a repeated name is reported as a duplicate even
            // when its second value is also malformed.
            if (coefficients[k]) {
                return tl::unexpected(
                    SectionsFailure{place, fmt::format("duplicate field `{}`", key)});
            }
            auto read = read_f64(member);
            if (!read) {
                return tl::unexpected(
                    SectionsFailure{fmt::format("{}.{}", place, key), read.error()});
            }
            coefficients[k] = *read;
        }
        // Runs after all members were read, so a bad value is reported ahead of a missing one.
        // With several missing, the first in table order is named.
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!coefficients[k]) {
                return tl::unexpected(
                    SectionsFailure{place, fmt::format("missing field `{}`", keys[k].name)});
            }
        }
    } else if (const auto* array = std::get_if<json::Array>(&value.data)) {
        const std::size_t n = array->items.size();
        // Items are read before the length is judged: in a three-item array whose second item is a
        // string, the failure is the string at [1], not the length. Items past the fifth are not
        // read.
        for (std::size_t k = 0; k < std::min<std::size_t>(n, 5); ++k) {
            auto read = read_f64(array->items[k]);
            if (!read) {
                return tl::unexpected(
                    SectionsFailure{fmt::format("{}[{}]", place, k), read.error()});
            }
            coefficients[k] = *read;
        }
        if (n < 5) {
            return tl::unexpected(SectionsFailure{
                place,
                fmt::format("invalid length {}, expected struct SectionDoc with 5 elements", n)});
        }
        if (n > 5) {
            return tl::unexpected(SectionsFailure{
                place, fmt::format("invalid length {}, expected 5 elements in sequence", n)});
        }
    } else {
        return tl::unexpected(SectionsFailure{place, invalid_type(value, "struct SectionDoc")});
    }
    SectionDoc section;
    // Both branches above return unless all five coefficients are set, which is what makes the
    // dereference valid. Each table row names the member of SectionDoc that its coefficient goes
    // to.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        section.*keys[k].member = *coefficients[k];
    }
    return section;
}

}  // namespace

const std::vector<Variant>& band_variants() {
    // A function-local static is initialised once, even with concurrent first calls, and the
    // returned reference stays valid until the program ends.
    static const std::vector<Variant> variants = make_band_variants();
    return variants;
}

const std::vector<Variant>& side_variants() {
    static const std::vector<Variant> variants = make_side_variants();
    return variants;
}

// The first row to use a name decides its kind, with bands searched before sides. A name must
// therefore have the same kind wherever it appears, as "slope" does with U8 in both tables; a
// second kind would be dropped without notice.
std::vector<Key> known_members() {
    std::vector<Key> out;
    for (const auto* variants : {&band_variants(), &side_variants()}) {
        for (const Variant& variant : *variants) {
            for (const Key& k : variant.keys) {
                if (std::none_of(out.begin(), out.end(),
                                 [&k](const Key& seen) { return seen.name == k.name; })) {
                    out.push_back(k);
                }
            }
        }
    }
    return out;
}

// An empty result means the kind is not a fixed-point count, which covers Bool, U8, F64, Sections
// and Normalisation.
std::optional<DecimalRule> rule_of(Kind kind) {
    switch (kind) {
        case Kind::Tenths:
            return DecimalRule::Tenths;
        case Kind::Centi:
            return DecimalRule::Hundredths;
        case Kind::Milli:
            return DecimalRule::Thousandths;
        default:
            return std::nullopt;
    }
}

// Keeps row order, so position i in the result is row i of the table.
std::vector<std::string_view> names(const std::vector<Variant>& variants) {
    std::vector<std::string_view> out;
    out.reserve(variants.size());
    for (const Variant& v : variants) {
        out.push_back(v.name);
    }
    return out;
}

tl::expected<bool, std::string> read_bool(const json::Value& value) {
    if (const auto* b = std::get_if<bool>(&value.data)) {
        return *b;
    }
    return tl::unexpected(invalid_type(value, "a boolean"));
}

// Passes on the number's text rather than its double, so the decimal rule does not work on a value
// already rounded to binary.
tl::expected<std::int64_t, std::string> read_fixed(const json::Value& value, DecimalRule rule) {
    if (const auto* n = std::get_if<json::Number>(&value.data)) {
        return read_fixed_point(n->text, rule);
    }
    return tl::unexpected(invalid_type(value, "f64"));
}

// Tells a wrong value from a wrong type. The number 256 is an unsigned integer out of range and
// gives "invalid value", whereas a Float number gives "invalid type", even if it is whole.
tl::expected<std::uint8_t, std::string> read_u8(const json::Value& value) {
    if (const auto* n = std::get_if<json::Number>(&value.data)) {
        switch (n->kind) {
            case json::Number::Kind::Unsigned:
                if (n->u <= 255) {
                    return static_cast<std::uint8_t>(n->u);
                }
                // An unsigned number above 255 shares the refusal of signed ones.
                [[fallthrough]];
            case json::Number::Kind::Signed:
                return tl::unexpected(
                    fmt::format("invalid value: {}, expected u8", json::describe(*n)));
            case json::Number::Kind::Float:
                break;
        }
    }
    return tl::unexpected(invalid_type(value, "u8"));
}

tl::expected<double, std::string> read_f64(const json::Value& value) {
    if (const auto* n = std::get_if<json::Number>(&value.data)) {
        // The kind is not looked at, so integers are accepted here as well as floats.
        return n->f;
    }
    return tl::unexpected(invalid_type(value, "f64"));
}

// Accepts two spellings: the name as a string, or an object whose single key is the name and whose
// value is null or an empty object.
tl::expected<Normalisation, std::string> read_normalisation(const json::Value& value) {
    const auto by_name = [](std::string_view name) -> tl::expected<Normalisation, std::string> {
        if (const auto named = vocabulary::normalisation_names.value_of(name)) {
            return *named;
        }
        return tl::unexpected(json::unknown_variant(name, vocabulary::normalisation_names.names()));
    };
    if (const auto* s = std::get_if<std::string>(&value.data)) {
        return by_name(*s);
    }
    if (const auto* object = std::get_if<json::Object>(&value.data)) {
        // Refuses an empty object as well as one with several keys, so front() below has a member
        // to return.
        if (object->members.size() != 1) {
            return tl::unexpected(
                std::string{"invalid value: map, expected map with a single key"});
        }
        const auto& [key, unit] = object->members.front();
        auto named = by_name(key);
        // The name is judged before its value, so an unknown name is the failure reported when
        // both are wrong.
        if (!named) {
            return named;
        }
        const auto* inner = std::get_if<json::Object>(&unit.data);
        if (std::holds_alternative<json::Null>(unit.data) ||
            (inner != nullptr && inner->members.empty())) {
            return named;
        }
        return tl::unexpected(invalid_type(unit, "unit"));
    }
    return tl::unexpected(invalid_type(value, "string or map"));
}

// Stops at the first bad section. An empty array is accepted and gives an empty list; a value that
// is not an array fails with an empty place, meaning the list itself.
tl::expected<std::vector<SectionDoc>, SectionsFailure> read_sections(const json::Value& value) {
    const auto* array = std::get_if<json::Array>(&value.data);
    if (array == nullptr) {
        return tl::unexpected(SectionsFailure{"", invalid_type(value, "a sequence")});
    }
    std::vector<SectionDoc> sections;
    sections.reserve(array->items.size());
    for (std::size_t i = 0; i < array->items.size(); ++i) {
        auto section = read_section(array->items[i], i);
        if (!section) {
            return tl::unexpected(std::move(section.error()));
        }
        sections.push_back(*section);
    }
    return sections;
}

// Runs the reader for the kind and drops the value it read. An empty result means the member is
// good.
std::optional<std::string> check_member(Kind kind, const json::Value& value) {
    const auto error_of = [](const auto& result) -> std::optional<std::string> {
        if (result) {
            return std::nullopt;
        }
        return result.error();
    };
    switch (kind) {
        case Kind::Bool:
            return error_of(read_bool(value));
        case Kind::Tenths:
            return error_of(read_fixed(value, DecimalRule::Tenths));
        case Kind::Centi:
            return error_of(read_fixed(value, DecimalRule::Hundredths));
        case Kind::Milli:
            return error_of(read_fixed(value, DecimalRule::Thousandths));
        case Kind::U8:
            return error_of(read_u8(value));
        case Kind::F64:
            return error_of(read_f64(value));
        case Kind::Normalisation:
            return error_of(read_normalisation(value));
        case Kind::Sections: {
            auto result = read_sections(value);
            if (result) {
                return std::nullopt;
            }
            // Only the sentence is kept here; a caller that needs the place inside the list has to
            // call read_sections itself.
            return result.error().message;
        }
    }
    // Every enumerator returns above, so only a number outside the enum gets here, and it counts
    // as no failure.
    return std::nullopt;
}

}  // namespace dsp_protocol::profile::document::content
