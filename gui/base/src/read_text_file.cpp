/*
 * Turns a file into owned text or an error whose kind callers can branch on. The functions stack:
 * the TOML string reader calls the scanning reader and drops its scan, and the scanning reader
 * calls the plain one. Size and UTF-8 are therefore settled before values are counted, and an
 * error from a lower step passes up unchanged.
 */
#include "read_text_file.hpp"

#include <cerrno>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/config/toml_value.hpp>
#include <quorvane/file_ops/read.hpp>
#include <unicode_text/utf8.hpp>

namespace quorvane {

tl::expected<std::string, TextReadError> read_text_file(const std::filesystem::path& path,
                                                        std::size_t limit) {
    auto text = file_ops::read_text_limited_blocking(path, limit);
    if (!text) {
        // ENOENT is tested first, so a missing file is NotFound without consulting io_error_kind.
        const auto kind =
            text.error().os_error == ENOENT ? TextReadFailure::NotFound
            : file_ops::io_error_kind(text.error()) == file_ops::IoErrorKind::FileTooLarge
                ? TextReadFailure::TooLarge
                : TextReadFailure::Other;
        return tl::unexpected(TextReadError{kind, error_text(text.error())});
    }
    if (!unicode_text::is_valid_utf8(*text)) {
        return tl::unexpected(
            TextReadError{TextReadFailure::NotText, "stream did not contain valid UTF-8"});
    }
    // The move is explicit because the string sits inside the expected; returning *text would copy
    // it.
    return std::move(*text);
}

tl::expected<std::string, TextReadError> read_toml_file(const std::filesystem::path& path,
                                                        std::size_t limit,
                                                        std::size_t value_limit) {
    auto text = read_scanned_toml_file(path, limit, value_limit);
    if (!text) {
        return tl::unexpected(std::move(text.error()));
    }
    return std::move(text->text);
}

tl::expected<ScannedTomlText, TextReadError> read_scanned_toml_file(
    const std::filesystem::path& path, std::size_t limit, std::size_t value_limit) {
    auto text = read_text_file(path, limit);
    if (!text) {
        return tl::unexpected(std::move(text.error()));
    }
    const auto scan = config::scan_toml(*text, value_limit);
    // The limit is inclusive: with value_limit 100, 100 values pass and 101 fail.
    if (scan.values > value_limit) {
        return tl::unexpected(
            TextReadError{TextReadFailure::Other, config::too_many_values_text(value_limit)});
    }
    return ScannedTomlText{std::move(*text), scan};
}

}  // namespace quorvane
