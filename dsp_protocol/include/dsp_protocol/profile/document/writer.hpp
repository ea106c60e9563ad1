// Writing a profile as a document: the model mapped to the records, and the records laid out as
// indented JSON in their fixed key order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/document/document.hpp>
#include <dsp_protocol/profile/profile.hpp>

namespace dsp_protocol::profile::document {

// The text of a NUL-padded name field: up to the first NUL, every byte outside 0x20..0x7E a
// space.
std::string padded_field_text(std::span<const std::uint8_t> field);

// The records for a profile and its notes; a profile without a model's worth of outputs stops
// the process.
Document document_from_profile(const Profile& profile, const Annotations& annotations,
                               std::string_view generator);

// The records as text: UTF-8, two-space indentation, one line feed at the end; empty notes left
// out, everything else always written.
std::string write_document_text(const Document& document);

// document_from_profile, then write_document_text.
std::string write_document(const Profile& profile, const Annotations& annotations,
                           std::string_view generator);

}  // namespace dsp_protocol::profile::document
