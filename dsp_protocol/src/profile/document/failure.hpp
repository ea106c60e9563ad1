// Turning a failure of a reading pass into a `DocumentError`: `Json` for faults of the text and
// of the whole document, else a `Field` error classified from its sentence and placed at the
// member that failed.
#pragma once

#include <cstdint>
#include <string_view>

#include <dsp_protocol/profile/document/error.hpp>
#include <json/reader.hpp>

namespace dsp_protocol::profile::document {

FieldProblem classify_failure(std::string_view full_text, std::uint64_t line);

DocumentError reading_failure(std::string_view text, const json::Failure& failure);

}  // namespace dsp_protocol::profile::document
