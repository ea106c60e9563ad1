/*
 * Turns update errors into text in two forms: sentences for people (error_text, update_error_text)
 * and a compact notation of names and fields (debug_text). The manifest, download, install and
 * update errors each hold a variant in their value member, and std::visit picks the wording by the
 * alternative found there. The two functions for UpdateError sit on top and hand a manifest,
 * download or install error down to the overload for its type. Those in turn call the helpers for
 * JSON and operating system errors nested inside. No state is kept between calls.
 */
#include <cstring>

#include <fmt/format.h>

#include <quorvane/overloaded.hpp>
#include <quorvane/update/errors.hpp>

namespace quorvane::update {
namespace {

// A text in double quotes with its special characters escaped.
std::string quote_text(std::string_view text) {
    // The debug format adds the quotes itself and writes a line break as \n and an inner quote as
    // \", so the text stays on one line.
    return fmt::format("{:?}", text);
}

// A value of 12 gives Some(12), and an empty one gives None.
std::string optional_number(const std::optional<std::size_t>& value) {
    return value ? fmt::format("Some({})", *value) : std::string{"None"};
}

// Doubled braces in the format stand for literal ones: code 2 gives Os { code: 2, message: "..."
// }, with the message quoted and escaped.
std::string debug_text(const OsError& error) {
    return fmt::format("Os {{ code: {}, message: {} }}", error.code, quote_text(error.text));
}

}  // namespace

// Takes the code as an argument and does not read errno itself, so the caller must save errno
// before another library call can change it.
OsError OsError::from_errno(int code) {
    return OsError{code, std::strerror(code)};
}

std::string json_error_text(const JsonError& error) {
    if (error.line && error.column) {
        return fmt::format("{} at line {} column {}", error.message, *error.line, *error.column);
    }
    return error.message;
}

std::string error_text(const ManifestError& error) {
    using E = ManifestError;
    // std::visit needs a handler for each alternative, so a new kind of ManifestError does not
    // compile until it gets its wording here. The handlers must also share one return type, which
    // is why plain literals are wrapped in std::string.
    return std::visit(
        Overloaded{
            [](const E::Malformed& e) {
                return "the update manifest could not be parsed: " + json_error_text(e.error);
            },
            [](const E::NotUtf8&) {
                return std::string{"the update manifest was not valid UTF-8"};
            },
            [](const E::NoManifestKey&) {
                return std::string{
                    "this copy of Quorvane was built without the release signing key, so it "
                    "cannot check that an update is genuinely ours"};
            },
            [](const E::BadSignature& e) {
                return "the update could not be verified as ours: " + e.text;
            },
            [](const E::UnsupportedSchema& e) {
                // Only the first number comes from the error. The second is a literal, so it does
                // not follow a change of the supported schema made elsewhere.
                return fmt::format(
                    "this version of Quorvane cannot read the update manifest (it announces "
                    "schema {}, and this build understands {})",
                    e.found, 1);
            },
            [](const E::UnsupportedPlatform&) {
                return std::string{"Quorvane cannot update itself on this platform"};
            },
            [](const E::MissingArtefact& e) {
                return fmt::format("the update manifest names no `{}` artefact for this platform",
                                   e.key);
            },
            [](const E::VersionMismatch& e) {
                // The found version comes first in the sentence: with expected 1.4.0 and found
                // 1.5.0 it says the manifest reports 1.5.0 and the check reported 1.4.0.
                return fmt::format(
                    "the update manifest reports {}, but the version check reported {} - "
                    "refusing to install a different release than the one that was offered",
                    e.found, e.expected);
            },
            [](const E::MalformedVersion& e) {
                return fmt::format("the update manifest's version \"{}\" could not be parsed",
                                   e.text);
            },
        },
        error.value);
}

std::string error_text(const DownloadError& error) {
    using E = DownloadError;
    return std::visit(
        Overloaded{
            [](const E::Transport& e) { return "the update could not be downloaded: " + e.text; },
            [](const E::Size& e) {
                // The actual size is named before the expected one, the reverse of the order in
                // debug_text; 900 bytes received of 1000 reads "is 900 bytes, but the manifest
                // says 1000".
                return fmt::format("the downloaded update is {} bytes, but the manifest says {}",
                                   e.actual, e.expected);
            },
            [](const E::Checksum&) {
                return std::string{
                    "the downloaded update does not match the checksum the manifest published"};
            },
            [](const E::Io& e) { return "could not write the download to disk: " + e.error.text; },
        },
        error.value);
}

std::string error_text(const InstallError& error) {
    using E = InstallError;
    // The path or the lower-level text goes in as it stands, without the quoting and escaping that
    // debug_text applies.
    return std::visit(Overloaded{
                          [](const E::Missing& e) {
                              return fmt::format(
                                  "the downloaded update is not where it was left ({})",
                                  e.path.string());
                          },
                          [](const E::Location& e) {
                              return "could not work out where Quorvane is installed: " + e.text;
                          },
                          [](const E::Spawn& e) {
                              return "the update installer could not be started: " + e.text;
                          },
                      },
                      error.value);
}

std::string update_error_text(const UpdateError& error) {
    // The generic handler covers the three nested error types through their error_text overloads.
    // UnsupportedPlatform matches both handlers equally well, and overload resolution then prefers
    // the one that is not a template. A new alternative needs either an error_text overload or a
    // handler of its own.
    return std::visit(Overloaded{
                          [](const UpdateError::UnsupportedPlatform&) {
                              return std::string{"Quorvane cannot update itself on this platform"};
                          },
                          [](const auto& inner) { return error_text(inner); },
                      },
                      error.value);
}

// Line and column are written separately, so a position with one half absent still shows here, as
// in line: Some(3), column: None, while json_error_text drops it.
std::string debug_text(const JsonError& error) {
    return fmt::format("JsonError {{ message: {}, line: {}, column: {} }}",
                       quote_text(error.message), optional_number(error.line),
                       optional_number(error.column));
}

std::string debug_text(const ManifestError& error) {
    using E = ManifestError;
    // Alternatives without data give their bare name, those with one unnamed value use
    // parentheses, and those with named fields use braces, as in UnsupportedSchema { found: 2 }.
    return std::visit(
        Overloaded{
            [](const E::Malformed& e) { return fmt::format("Malformed({})", debug_text(e.error)); },
            [](const E::NotUtf8&) { return std::string{"NotUtf8"}; },
            [](const E::NoManifestKey&) { return std::string{"NoManifestKey"}; },
            [](const E::BadSignature& e) {
                return fmt::format("BadSignature({})", quote_text(e.text));
            },
            [](const E::UnsupportedSchema& e) {
                return fmt::format("UnsupportedSchema {{ found: {} }}", e.found);
            },
            [](const E::UnsupportedPlatform&) { return std::string{"UnsupportedPlatform"}; },
            [](const E::MissingArtefact& e) {
                return fmt::format("MissingArtefact {{ key: {} }}", quote_text(e.key));
            },
            [](const E::VersionMismatch& e) {
                // The qualification is needed: the debug_text overloads of this namespace hide the
                // outer ones from ordinary lookup.
                return fmt::format("VersionMismatch {{ expected: {}, found: {} }}",
                                   quorvane::debug_text(e.expected), quorvane::debug_text(e.found));
            },
            [](const E::MalformedVersion& e) {
                return fmt::format("MalformedVersion({})", quote_text(e.text));
            },
        },
        error.value);
}

std::string debug_text(const DownloadError& error) {
    using E = DownloadError;
    return std::visit(
        Overloaded{
            [](const E::Transport& e) { return fmt::format("Transport({})", quote_text(e.text)); },
            [](const E::Size& e) {
                // Both numbers are labelled, so their order carries no meaning: Size { expected:
                // 1000, actual: 900 }.
                return fmt::format("Size {{ expected: {}, actual: {} }}", e.expected, e.actual);
            },
            [](const E::Checksum&) { return std::string{"Checksum"}; },
            [](const E::Io& e) { return fmt::format("Io({})", debug_text(e.error)); },
        },
        error.value);
}

std::string debug_text(const InstallError& error) {
    using E = InstallError;
    return std::visit(
        Overloaded{
            [](const E::Missing& e) {
                // The path is quoted like other text, so spaces or quotes in it cannot be taken
                // for part of the notation.
                return fmt::format("Missing({})", quote_text(e.path.string()));
            },
            [](const E::Location& e) { return fmt::format("Location({})", quote_text(e.text)); },
            [](const E::Spawn& e) { return fmt::format("Spawn({})", quote_text(e.text)); },
        },
        error.value);
}

std::string debug_text(const UpdateError& error) {
    // The nested error is wrapped in the name of its stage, as in Download(Size { expected: 1000,
    // actual: 900 }). This keeps apart two cases that read the same in update_error_text:
    // Manifest(UnsupportedPlatform) from the manifest, and a bare UnsupportedPlatform from the
    // update itself.
    return std::visit(
        Overloaded{
            [](const ManifestError& e) { return fmt::format("Manifest({})", debug_text(e)); },
            [](const DownloadError& e) { return fmt::format("Download({})", debug_text(e)); },
            [](const InstallError& e) { return fmt::format("Install({})", debug_text(e)); },
            [](const UpdateError::UnsupportedPlatform&) {
                return std::string{"UnsupportedPlatform"};
            },
        },
        error.value);
}

}  // namespace quorvane::update
