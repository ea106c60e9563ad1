/*
 * Reads strings, range-limited unsigned integers and absolute URLs at the reader's cursor, and
 * turns the failures such reads raise into errors that can name a place in the text.
 */
#include "update/json_values.hpp"

#include <limits>

#include <fmt/format.h>

#include <quorvane/base/check_for_application_updates.hpp>

namespace quorvane::update::detail {

std::string read_string(json::Reader& reader) {
    return reader.parse_string_or_fail("a string");
}

std::uint32_t read_u32(json::Reader& reader) {
    return static_cast<std::uint32_t>(
        json::read_unsigned(reader, std::numeric_limits<std::uint32_t>::max(), "u32"));
}

std::uint64_t read_u64(json::Reader& reader) {
    return json::read_unsigned(reader, std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::string read_url(json::Reader& reader) {
    constexpr std::string_view expected = "a string representing an URL";
    const std::string text = reader.parse_string_or_fail(expected);
    auto url = parse_absolute_url(text);
    if (!url) {
        reader.fail(
            fmt::format("invalid value: {}, expected {}", json::describe_string(text), expected));
    }
    return std::move(*url);
}

// A failure without an offset keeps its message and leaves line and column unset. Otherwise both
// are worked out from `text`, so it must be the text the failing reader was given.
JsonError json_error(std::string_view text, const json::Failure& failure) {
    JsonError error{failure.message, std::nullopt, std::nullopt};
    if (failure.at) {
        const auto [line, column] = json::position_of(text, *failure.at);
        error.line = line;
        error.column = column;
    }
    return error;
}

}  // namespace quorvane::update::detail
