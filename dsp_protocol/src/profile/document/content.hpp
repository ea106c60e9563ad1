// Members of EQ bands and crossover sides read from values already taken in whole (their tag may
// come last), shared by the document pass and the search that places a failure on its member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/document/decimal.hpp>
#include <dsp_protocol/profile/document/document.hpp>
#include <json/reader.hpp>
#include <quorvane/member_count.hpp>

namespace dsp_protocol::profile::document::content {

enum class Kind : std::uint8_t { Bool, Tenths, Centi, Milli, U8, F64, Sections, Normalisation };

struct Key {
    std::string_view name;
    Kind kind;
};

struct Variant {
    std::string_view name;         // "peq", "bessel"
    std::string_view struct_text;  // "struct variant EqBand::Peq with 4 elements"
    std::vector<Key> keys;         // "enabled" first
};

// Row i of a table is alternative i of `EqBand::value` or `CrossoverFilterDoc::value`, and its
// keys are that alternative's members in declared order.
const std::vector<Variant>& band_variants();
const std::vector<Variant>& side_variants();
std::vector<std::string_view> names(const std::vector<Variant>& variants);
// Every member key of both tables once, "enabled" first.
std::vector<Key> known_members();
// The decimal rule of a count; none for the other kinds.
std::optional<DecimalRule> rule_of(Kind kind);

// The members of a band's or side's alternative, in declared order: the order of its row's keys.
template <class Alternative>
constexpr auto members(Alternative& v) {
    constexpr std::size_t count = quorvane::member_count<std::remove_const_t<Alternative>>();
    static_assert(count >= 2 && count <= 5, "every alternative has two to five members");
    if constexpr (count == 2) {
        auto& [a, b] = v;
        return std::tie(a, b);
    } else if constexpr (count == 3) {
        auto& [a, b, c] = v;
        return std::tie(a, b, c);
    } else if constexpr (count == 4) {
        auto& [a, b, c, d] = v;
        return std::tie(a, b, c, d);
    } else {
        auto& [a, b, c, d, e] = v;
        return std::tie(a, b, c, d, e);
    }
}

// A failure inside the sections list: the place below "sections" ("[2].b1", "[2]", "") and the
// sentence.
struct SectionsFailure {
    std::string place;
    std::string message;
};

tl::expected<bool, std::string> read_bool(const json::Value& value);
tl::expected<std::int64_t, std::string> read_fixed(const json::Value& value, DecimalRule rule);
tl::expected<std::uint8_t, std::string> read_u8(const json::Value& value);
tl::expected<double, std::string> read_f64(const json::Value& value);
tl::expected<Normalisation, std::string> read_normalisation(const json::Value& value);
tl::expected<std::vector<SectionDoc>, SectionsFailure> read_sections(const json::Value& value);

// The check of one member by its kind; the sentence when it fails.
std::optional<std::string> check_member(Kind kind, const json::Value& value);

}  // namespace dsp_protocol::profile::document::content
