#pragma once

// Records on the strict JSON reader: an object of named fields or an array of their values in
// declaration order; keys matched exactly, unknown keys skipped, repeated and missing keys
// refused, with the messages the update's texts quote.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <dsp_protocol/profile/document/json.hpp>
#include <quorvane/update/errors.hpp>

namespace quorvane::update::detail {

namespace json = dsp_protocol::profile::document::json;

// Reads one record at the cursor; `read_field(index)` reads the value of the field declared at
// that index. `required` gives how many leading fields must be present (the rest are
// optional); `record` names the record in messages ("struct X").
void read_record(json::Reader& reader, std::string_view record,
                 std::initializer_list<std::string_view> fields,
                 const std::function<void(std::size_t)>& read_field,
                 std::vector<bool> required = {});

std::string read_string(json::Reader& reader);
std::uint32_t read_u32(json::Reader& reader);
std::uint64_t read_u64(json::Reader& reader);
// A string that parses as an absolute URL; gives the normalised URL.
std::string read_url(json::Reader& reader);

JsonError json_error(std::string_view text, const json::Failure& failure);

}  // namespace quorvane::update::detail
