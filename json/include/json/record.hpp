// Records on the strict reader: an object of named fields (any order, unknown keys read over,
// a key given twice refused, required keys checked at the end) or an array of the fields'
// values in declaration order, with the failure sentences the readers quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <json/reader.hpp>

namespace json {

struct Field {
    std::string_view key;
    bool required = false;
};

constexpr Field required(std::string_view key) {
    return Field{key, true};
}
constexpr Field optional(std::string_view key) {
    return Field{key, false};
}

// Where a key given twice is reported: right after the key, or after its colon.
enum class RepeatAt : std::uint8_t { Key, Colon };

struct Record {
    std::string_view expected;         // "struct File": the invalid-type text
    std::string_view length_expected;  // "struct File with 4 elements": the invalid-length text
    RepeatAt repeat_at = RepeatAt::Key;
};

// Reads one record at the cursor; `read_field(i)` reads the value of field i there. An array
// may end before an optional field; one that ends before a required field fails with
// "invalid length <that field's index>".
template <class ReadField>
void read_record(Reader& r, std::span<const Field> fields, const Record& record,
                 ReadField&& read_field) {
    const int c = r.peek_after_whitespace();
    std::vector<bool> seen(fields.size(), false);
    if (c == '{') {
        r.begin_object();
        while (auto key = r.next_key()) {
            std::size_t index = 0;
            while (index < fields.size() && fields[index].key != *key) {
                ++index;
            }
            const bool repeated = index < fields.size() && seen[index];
            if (repeated && record.repeat_at == RepeatAt::Key) {
                r.fail(fmt::format("duplicate field `{}`", *key));
            }
            r.expect_colon();
            if (repeated) {
                r.fail(fmt::format("duplicate field `{}`", *key));
            }
            PathEntry entry(r, *key);
            if (index < fields.size()) {
                read_field(index);
                seen[index] = true;
            } else {
                r.skip_value();
            }
        }
        r.leave();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) {
                r.fail(fmt::format("missing field `{}`", fields[i].key));
            }
        }
        return;
    }
    if (c == '[') {
        r.begin_array();
        std::size_t count = 0;
        bool closed = false;
        while (count < fields.size()) {
            if (!r.next_element()) {
                closed = true;
                break;
            }
            {
                PathEntry entry(r, count);
                read_field(count);
            }
            ++count;
        }
        if (!closed) {
            r.end_fixed_array();
        }
        r.leave();
        for (std::size_t i = count; i < fields.size(); ++i) {
            if (fields[i].required) {
                r.fail(fmt::format("invalid length {}, expected {}", i, record.length_expected));
            }
        }
        return;
    }
    r.fail_invalid_type(record.expected);
}

// An unsigned integer of at most `max`, named `type` in failures ("u32", "usize").
std::uint64_t read_unsigned(Reader& r, std::uint64_t max, std::string_view type);

}  // namespace json
