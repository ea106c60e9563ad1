// Profile import results and the sentences a failed import shows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/document/error.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/file_ops/dialog_error.hpp>
#include <quorvane/file_ops/legacy.hpp>
#include <quorvane/file_ops/read.hpp>

namespace quorvane::file_ops {

// The read limit of a profile import, for both kinds of file.
inline constexpr std::uint64_t profile_import_limit = 37'048'576;

struct ImportedProfile {
    std::filesystem::path path;  // as the dialog gave it
    dsp_protocol::profile::Profile profile;
    dsp_protocol::profile::document::Annotations annotations;
    friend bool operator==(const ImportedProfile&, const ImportedProfile&) = default;
};

struct ProfileImportError {
    struct Cancelled {};
    // Reading the file failed (including the size limit and "not a regular file").
    struct Read {
        std::filesystem::path path;
        SharedIoError error;
    };
    // The file was read but is not an acceptable profile.
    struct Refused {
        std::filesystem::path path;
        dsp_protocol::profile::document::DocumentError error;
    };
    // No dialog could be shown.
    struct DialogFailed {
        DialogError error;
    };
    std::variant<Cancelled, Read, Refused, DialogFailed> value;
};

// Whether the import reads the file as a legacy file: an extension of exactly "dat" in any
// letter case. Everything else is read as a profile document.
bool is_legacy_profile_path(const std::filesystem::path& path);

// Turns the bytes of a chosen file into the profile for the target model: the legacy decoder or
// the document reader by the path's extension. Pure apart from the key it is given.
tl::expected<ImportedProfile, ProfileImportError> decode_profile_file(
    std::filesystem::path path, const Bytes& bytes, dsp_protocol::DeviceModel target,
    const std::optional<LegacyKey>& legacy_key);

// The sentence a failed import shows ("Couldn't import \"x.dspprofile\". File too large."), none
// for Cancelled. Logs the failure (warn, quorvane::devices, "Error importing profile").
std::optional<std::string> import_error_message(ProfileImportError error,
                                                dsp_protocol::DeviceModel target);

// The technical one-line text of a document failure, as the log carries it.
std::string document_error_display(const dsp_protocol::profile::document::DocumentError& error);

// The structured debug form: Field { path: "outputs[2].q", reason: "...", problem: OutOfRange }.
std::string debug_text(const dsp_protocol::profile::document::DocumentError& error);

// The path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_display_string(const std::filesystem::path& path);

}  // namespace quorvane::file_ops
