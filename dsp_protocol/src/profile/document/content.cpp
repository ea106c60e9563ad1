#include "profile/document/content.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace dsp_protocol::profile::document::content {
namespace {

std::string invalid_type(const json::Value& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", json::describe(value), expected);
}

// Struct texts live as long as the program: the tables are built once.
std::vector<Variant> make_band_variants() {
    const Key enabled{"enabled", Kind::Bool};
    const Key frequency{"frequency_hz", Kind::Tenths};
    const Key gain{"gain_db", Kind::Tenths};
    const Key q{"q", Kind::Milli};
    const Key slope{"slope_db_per_octave", Kind::U8};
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
         {enabled, frequency, {"a1", Kind::F64}}},
        {"all_pass_2",
         "struct variant EqBand::AllPass2 with 4 elements",
         {enabled, frequency, {"a1", Kind::F64}, {"b1", Kind::F64}}},
        {"all_pass_q", "struct variant EqBand::AllPassQ with 3 elements", {enabled, frequency, q}},
        {"linkwitz_transform",
         "struct variant EqBand::LinkwitzTransform with 5 elements",
         {enabled,
          {"f_zero_hz", Kind::Tenths},
          {"q_zero", Kind::Milli},
          {"f_pole_hz", Kind::Tenths},
          {"q_pole", Kind::Milli}}},
        {"custom",
         "struct variant EqBand::Custom with 2 elements",
         {enabled, {"sections", Kind::Sections}}},
    };
}

std::vector<Variant> make_side_variants() {
    const Key enabled{"enabled", Kind::Bool};
    const Key frequency{"frequency_hz", Kind::Tenths};
    const Key slope{"slope_db_per_octave", Kind::U8};
    return {
        {"bessel",
         "struct variant CrossoverFilterDoc::Bessel with 4 elements",
         {enabled, frequency, slope, {"normalisation", Kind::Normalisation}}},
        {"butterworth",
         "struct variant CrossoverFilterDoc::Butterworth with 3 elements",
         {enabled, frequency, slope}},
        {"linkwitz_riley",
         "struct variant CrossoverFilterDoc::LinkwitzRiley with 3 elements",
         {enabled, frequency, slope}},
        {"chebyshev_1",
         "struct variant CrossoverFilterDoc::Chebyshev1 with 4 elements",
         {enabled, frequency, slope, {"ripple_db", Kind::Centi}}},
        {"chebyshev_2",
         "struct variant CrossoverFilterDoc::Chebyshev2 with 4 elements",
         {enabled, frequency, slope, {"attenuation_db", Kind::Tenths}}},
    };
}

tl::expected<SectionDoc, SectionsFailure> read_section(const json::Value& value,
                                                       std::size_t index) {
    static constexpr std::array<std::string_view, 5> keys{"b0", "b1", "b2", "a1", "a2"};
    const std::string place = fmt::format("[{}]", index);
    std::array<std::optional<double>, 5> coefficients{};
    if (const auto* object = std::get_if<json::Object>(&value.data)) {
        for (const auto& [key, member] : object->members) {
            const auto* it = std::find(keys.begin(), keys.end(), key);
            if (it == keys.end()) {
                continue;
            }
            const auto k = static_cast<std::size_t>(it - keys.begin());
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
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!coefficients[k]) {
                return tl::unexpected(
                    SectionsFailure{place, fmt::format("missing field `{}`", keys[k])});
            }
        }
    } else if (const auto* array = std::get_if<json::Array>(&value.data)) {
        const std::size_t n = array->items.size();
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
    return SectionDoc{*coefficients[0], *coefficients[1], *coefficients[2], *coefficients[3],
                      *coefficients[4]};
}

}  // namespace

const std::vector<Variant>& band_variants() {
    static const std::vector<Variant> variants = make_band_variants();
    return variants;
}

const std::vector<Variant>& side_variants() {
    static const std::vector<Variant> variants = make_side_variants();
    return variants;
}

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

tl::expected<std::int64_t, std::string> read_fixed(const json::Value& value, DecimalRule rule) {
    if (const auto* n = std::get_if<json::Number>(&value.data)) {
        return read_fixed_point(n->text, rule);
    }
    return tl::unexpected(invalid_type(value, "f64"));
}

tl::expected<std::uint8_t, std::string> read_u8(const json::Value& value) {
    if (const auto* n = std::get_if<json::Number>(&value.data)) {
        switch (n->kind) {
            case json::Number::Kind::Unsigned:
                if (n->u <= 255) {
                    return static_cast<std::uint8_t>(n->u);
                }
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
        return n->f;
    }
    return tl::unexpected(invalid_type(value, "f64"));
}

tl::expected<Normalisation, std::string> read_normalisation(const json::Value& value) {
    static const std::vector<std::string_view> stored{"magnitude", "phase"};
    const auto by_name = [](std::string_view name) -> tl::expected<Normalisation, std::string> {
        if (name == "magnitude") {
            return Normalisation::Magnitude;
        }
        if (name == "phase") {
            return Normalisation::Phase;
        }
        return tl::unexpected(json::unknown_variant(name, stored));
    };
    if (const auto* s = std::get_if<std::string>(&value.data)) {
        return by_name(*s);
    }
    if (const auto* object = std::get_if<json::Object>(&value.data)) {
        if (object->members.size() != 1) {
            return tl::unexpected(
                std::string{"invalid value: map, expected map with a single key"});
        }
        const auto& [key, unit] = object->members.front();
        auto named = by_name(key);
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
            return result.error().message;
        }
    }
    return std::nullopt;
}

}  // namespace dsp_protocol::profile::document::content
