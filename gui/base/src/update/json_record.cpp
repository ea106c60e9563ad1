/*
 * Reads records and their plain values from a JSON reader and words the errors for input that does
 * not fit. read_record walks an object or an array and calls back with the index of each field,
 * and the callback is expected to read that value, for instance with read_string, read_u32,
 * read_u64 or read_url. Problems are reported through the reader's fail functions, which the code
 * relies on not to return. json_error then turns such a failure into a JsonError with its place in
 * the text.
 */
#include "update/json_record.hpp"

#include <fmt/format.h>

#include <quorvane/check_for_application_updates.hpp>

namespace quorvane::update::detail {
namespace {

bool starts_number(int c) {
    return c == '-' || (c >= '0' && c <= '9');
}

template <class Unsigned>
Unsigned read_unsigned(json::Reader& reader, std::string_view type_name) {
    // Looks at the first character before parsing, so that a string or an object is reported as
    // the wrong type and not as a malformed number.
    if (!starts_number(reader.peek_after_whitespace())) {
        reader.fail_invalid_type(type_name);
    }
    const json::Number number = reader.parse_number();
    switch (number.kind) {
        case json::Number::Kind::Unsigned:
            // For u32, 4294967295 is the largest value taken; 4294967296 falls through to "invalid
            // value" below, as does a negative number. A float is reported as an invalid type.
            if (number.u <= std::numeric_limits<Unsigned>::max()) {
                return static_cast<Unsigned>(number.u);
            }
            break;
        case json::Number::Kind::Signed:
            break;
        case json::Number::Kind::Float:
            reader.fail(
                fmt::format("invalid type: {}, expected {}", json::describe(number), type_name));
    }
    reader.fail(fmt::format("invalid value: {}, expected {}", json::describe(number), type_name));
}

}  // namespace

// The index passed to read_field is the place in fields, so that order must match the caller's.
// read_field must consume exactly one value. An empty required means that each field must be
// present; otherwise it needs one entry per field.
void read_record(json::Reader& reader, std::string_view record,
                 std::initializer_list<std::string_view> fields,
                 const std::function<void(std::size_t)>& read_field, std::vector<bool> required) {
    const std::vector<std::string_view> names(fields);
    if (required.empty()) {
        required.assign(names.size(), true);
    }
    const int c = reader.peek_after_whitespace();
    if (c == '{') {
        reader.begin_object();
        std::vector<bool> seen(names.size(), false);
        while (auto key = reader.next_key()) {
            reader.expect_colon();
            std::size_t index = 0;
            while (index < names.size() && names[index] != *key) {
                ++index;
            }
            if (index == names.size()) {
                // The value of an unknown key must still be read past, or the next key would be
                // looked for in the middle of it.
                reader.skip_value();
                continue;
            }
            if (seen[index]) {
                reader.fail(fmt::format("duplicate field `{}`", *key));
            }
            seen[index] = true;
            read_field(index);
        }
        reader.leave();
        // Runs after the whole object is read, as keys may come in any order; the first missing
        // field in declared order is named. For an optional one read_field is simply not called.
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (!seen[index] && required[index]) {
                reader.fail(fmt::format("missing field `{}`", names[index]));
            }
        }
        return;
    }
    if (c == '[') {
        reader.begin_array();
        // In an array the values go by position and required is not consulted. With three fields
        // and two elements, the third step fails with "invalid length 2".
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (!reader.next_element()) {
                reader.leave();
                reader.fail(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                        index, record, names.size(), names.size() == 1 ? "" : "s"));
            }
            read_field(index);
        }
        // Reached once each field has its value; the array has to end here.
        reader.end_fixed_array();
        reader.leave();
        return;
    }
    reader.fail_invalid_type(fmt::format("struct {}", record));
}

std::string read_string(json::Reader& reader) {
    return reader.parse_string_or_fail("a string");
}

std::uint32_t read_u32(json::Reader& reader) {
    return read_unsigned<std::uint32_t>(reader, "u32");
}

std::uint64_t read_u64(json::Reader& reader) {
    return read_unsigned<std::uint64_t>(reader, "u64");
}

// Returns the URL as the parser gives it back, not the text that was read; the error quotes the
// original text.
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

// The text must be the one that was parsed, since the failure's offset is turned into line and
// column by it. Without an offset both stay empty, and json_error_text then leaves the place out.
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
