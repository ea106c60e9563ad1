#pragma once

// Every failure of the self-update, with its sentence for the user (`update_error_text`) and its
// structural form for the log (`debug_text`).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <quorvane/base/check_for_application_updates.hpp>

namespace quorvane::update {

// The JSON reader's error: its message and, when known, the position.
struct JsonError {
    std::string message;
    std::optional<std::size_t> line;
    std::optional<std::size_t> column;
};

// An operating-system error: its number and its text.
struct OsError {
    int code = 0;
    std::string text;

    static OsError from_errno(int code);
};

struct ManifestError {
    struct Malformed {
        JsonError error;
    };
    struct NotUtf8 {};
    struct NoManifestKey {};
    struct BadSignature {
        std::string text;
    };
    struct UnsupportedSchema {
        std::uint32_t found = 0;
    };
    struct UnsupportedPlatform {};
    struct MissingArtefact {
        std::string key;
    };
    struct VersionMismatch {
        Version expected;
        Version found;
    };
    struct MalformedVersion {
        std::string text;
    };
    std::variant<Malformed, NotUtf8, NoManifestKey, BadSignature, UnsupportedSchema,
                 UnsupportedPlatform, MissingArtefact, VersionMismatch, MalformedVersion>
        value;
};

struct DownloadError {
    struct Transport {
        std::string text;
    };
    struct Size {
        std::uint64_t expected = 0;
        std::uint64_t actual = 0;
    };
    struct Checksum {};
    struct Io {
        OsError error;
    };
    std::variant<Transport, Size, Checksum, Io> value;
};

struct InstallError {
    struct Missing {
        std::filesystem::path path;
    };
    struct Location {
        std::string text;
    };
    struct Spawn {
        std::string text;
    };
    std::variant<Missing, Location, Spawn> value;
};

struct UpdateError {
    struct UnsupportedPlatform {};
    std::variant<ManifestError, DownloadError, InstallError, UnsupportedPlatform> value;
};

std::string update_error_text(const UpdateError& error);
std::string error_text(const ManifestError& error);
std::string error_text(const DownloadError& error);
std::string error_text(const InstallError& error);

// The structural form: Download(Size { expected: 1000, actual: 999 }).
std::string debug_text(const UpdateError& error);
std::string debug_text(const ManifestError& error);
std::string debug_text(const DownloadError& error);
std::string debug_text(const InstallError& error);
std::string debug_text(const JsonError& error);

// The reader's message with " at line L column C" when the position is known.
std::string json_error_text(const JsonError& error);

}  // namespace quorvane::update
