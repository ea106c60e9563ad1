/*
 * Loads a whole file into a string in blocks, gives up once the limit is passed, and checks the
 * text for valid UTF-8 only after the last block. A sequence split between two blocks is therefore
 * no problem.
 */
#include "read_text_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <quorvane/file_ops.hpp>

#include "text_utf8.hpp"

namespace quorvane {

tl::expected<std::string, TextReadError> read_text_file(const std::filesystem::path& path,
                                                        std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file gets its own kind, so callers can treat it apart from other failures.
        const int error = errno;
        return tl::unexpected(
            TextReadError{error == ENOENT ? TextReadFailure::NotFound : TextReadFailure::Other,
                          io_error_from_errno(error).text});
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // errno is saved first because close may overwrite it.
            const int error = errno;
            ::close(fd);
            return tl::unexpected(
                TextReadError{TextReadFailure::Other, io_error_from_errno(error).text});
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each block, so memory use exceeds the limit by at most one buffer of 65536
        // bytes. Exactly limit bytes are still accepted.
        if (text.size() > limit) {
            ::close(fd);
            return tl::unexpected(TextReadError{
                TextReadFailure::Other, fmt::format("the file is larger than {} bytes", limit)});
        }
    }
    ::close(fd);
    if (!is_valid_utf8(text)) {
        return tl::unexpected(
            TextReadError{TextReadFailure::NotText, "stream did not contain valid UTF-8"});
    }
    return text;
}

}  // namespace quorvane
