#pragma once

// The update's values on the strict JSON reader, with the messages the update's texts quote.
// Its records are read with json::read_record; a repeated key is reported after its colon.

#include <cstddef>
#include <string>
#include <string_view>

#include <json/reader.hpp>
#include <json/record.hpp>
#include <quorvane/update/errors.hpp>

namespace quorvane::update::detail {

// A record of the update's replies: a key given twice is reported after its colon.
constexpr json::Record record(std::string_view expected, std::string_view length_expected) {
    return json::Record{expected, length_expected, json::RepeatAt::Colon};
}

std::string read_string(json::Reader& reader);
std::uint32_t read_u32(json::Reader& reader);
std::uint64_t read_u64(json::Reader& reader);
// A string that parses as an absolute URL; gives the normalised URL.
std::string read_url(json::Reader& reader);

JsonError json_error(std::string_view text, const json::Failure& failure);

}  // namespace quorvane::update::detail
