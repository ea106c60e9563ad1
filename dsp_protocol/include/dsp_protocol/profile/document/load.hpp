// Reading a profile document for one unit: the only entry point other code calls.
#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/document/error.hpp>
#include <dsp_protocol/profile/profile.hpp>

namespace dsp_protocol::profile::document {

struct LoadedProfile {
    Profile profile;          // fitted to the target model
    Annotations annotations;  // one notes text per output of the target model
    friend bool operator==(const LoadedProfile&, const LoadedProfile&) = default;
};

// Byte-order mark, header, size, document, notes, validation, fitting to `target`, the
// coefficient check; the first stage that fails decides the error. Never stops the process.
tl::expected<LoadedProfile, DocumentError> load_document(std::string_view text, DeviceModel target);

}  // namespace dsp_protocol::profile::document
