// From a read document to the model: notes, every value against the unit's limits, fitting to
// the target unit, and the check that every filter design fits single precision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/document/document.hpp>
#include <dsp_protocol/profile/document/error.hpp>
#include <dsp_protocol/profile/import_error.hpp>
#include <dsp_protocol/profile/profile.hpp>

namespace dsp_protocol::profile::document {

// CR LF and lone CR become LF; nothing else changes.
std::string normalize_line_endings(std::string_view text);

// The notes of the document with uniform line ends, one text per output in document order, or
// the first text that breaks the notes rules (`Field`, path "notes" or outputs[i].notes).
tl::expected<Annotations, DocumentError> validate_notes(const Document& document);

// Strict standard base64 (padding required and canonical). Errors: "Invalid symbol 33, offset
// 4.", "Invalid input length: 5", "Invalid last symbol 66, offset 2.", "Invalid padding".
tl::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);
std::string encode_base64(const std::vector<std::uint8_t>& bytes);

// Every value checked in a fixed order; the document's own model and its profile (as many
// outputs as the document holds), or the first failure.
tl::expected<std::pair<DeviceModel, Profile>, DocumentError> validate_document(Document document);

// Blank outputs added, or unconfigured trailing outputs dropped, for the target unit.
tl::expected<Profile, ConvertError> fit_outputs_to_model(Profile profile,
                                                         DeviceModel document_model,
                                                         DeviceModel target);

// The profile unchanged when its filters fit the section capacity and single precision.
tl::expected<Profile, DocumentError> check_coefficients_f32(Profile profile);

}  // namespace dsp_protocol::profile::document
