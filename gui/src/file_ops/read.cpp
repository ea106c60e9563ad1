/*
 * Reads regular files under a byte limit, works on the extension at the end of a path, and finds
 * the first malformed UTF-8 sequence in a buffer. Failures come back as values: system errors
 * carry their errno, while the two refusals made here carry 0 and a fixed text that io_error_kind
 * recognises again. The path functions look only at the text and never touch the disk. The UTF-8
 * search reports a position and length, which utf8_error_text turns into a message.
 */
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/file_ops/read.hpp>

namespace quorvane::file_ops {
namespace {

// These two texts are also the identity of their errors, since io_error_kind compares against
// them. Builder and classifier must keep using the same constants.
constexpr std::string_view not_regular_text = "not a regular file";
constexpr std::string_view too_large_text = "file is larger than the limit";

// Closes the descriptor on every way out of the read. A negative value from a failed open is held
// but not closed, and copying is deleted so that no descriptor is closed twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds only A to Z, independent of the locale. Bytes above 0x7F must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The last component's text: after the last separator (empty for a path ending in one).
std::string_view file_name_of(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// The position of the extension's dot inside the name, if the name has an extension.
std::optional<std::size_t> extension_dot(std::string_view name) {
    if (name.empty() || name == "..") {
        return std::nullopt;
    }
    // The last dot counts, so "a.tar.gz" gives 5. A leading dot marks a hidden file, so ".profile"
    // has no extension, whereas "name." has an empty one.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return dot;
}

}  // namespace

IoError not_a_regular_file_error() {
    return IoError{0, std::string(not_regular_text)};
}

IoError file_too_large_error() {
    return IoError{0, std::string(too_large_text)};
}

IoErrorKind io_error_kind(const IoError& error) {
    // Requiring os_error to be 0 keeps a system error from being classified by its text alone.
    if (error.os_error == 0 && error.text == not_regular_text) {
        return IoErrorKind::InvalidInput;
    }
    if (error.os_error == 0 && error.text == too_large_text) {
        return IoErrorKind::FileTooLarge;
    }
    return IoErrorKind::Other;
}

// Returns the whole content, or an error if the path is not a regular file or holds more than
// limit bytes. A file of exactly limit bytes is accepted.
tl::expected<Bytes, IoError> read_file_limited_blocking(const std::filesystem::path& path,
                                                        std::uint64_t limit) {
    struct stat metadata {};
    // The type is checked before opening, because opening a FIFO for reading would block until a
    // writer appears. stat follows symbolic links, so a link to a regular file passes.
    if (::stat(path.c_str(), &metadata) != 0) {
        return tl::unexpected(io_error_from_errno(errno));
    }
    if (!S_ISREG(metadata.st_mode)) {
        return tl::unexpected(not_a_regular_file_error());
    }
    if (static_cast<std::uint64_t>(metadata.st_size) > limit) {
        return tl::unexpected(file_too_large_error());
    }
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return tl::unexpected(io_error_from_errno(errno));
    }
    // The buffer grows with what arrives, never from the size seen above: the file may have
    // changed since.
    Bytes bytes;
    // Reading one byte past the limit is enough to tell a full file from one that is too long:
    // with a limit of 10, at most 11 bytes are read and 11 is refused. At the maximum value the
    // addition would wrap to 0 and nothing would be read, so it is left out.
    const std::uint64_t most =
        limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    constexpr std::size_t chunk = std::size_t{64} * 1024;
    while (bytes.size() < most) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, most - bytes.size()));
        const std::size_t old_size = bytes.size();
        // The buffer grows by the space wanted and is then cut to what arrived, as read may return
        // less than asked.
        bytes.resize(old_size + want);
        const ssize_t got = ::read(file.get(), bytes.data() + old_size, want);
        if (got < 0) {
            // A signal interrupted the read before any data came. The unused space is removed
            // first, or its zero bytes would count as content.
            if (errno == EINTR) {
                bytes.resize(old_size);
                continue;
            }
            return tl::unexpected(io_error_from_errno(errno));
        }
        bytes.resize(old_size + static_cast<std::size_t>(got));
        if (got == 0) {
            break;
        }
    }
    if (bytes.size() > limit) {
        return tl::unexpected(file_too_large_error());
    }
    bytes.shrink_to_fit();
    return bytes;
}

// Makes the path end in the given extension, which is passed without a dot. An extension that
// differs only in case is rewritten, so "a.XML" becomes "a.xml". Any other is kept and the new one
// is appended, so "v1.2" becomes "v1.2.xml".
std::filesystem::path ensure_extension(const std::filesystem::path& path,
                                       std::string_view extension) {
    const std::string& text = path.native();
    const std::string_view name = file_name_of(text);
    if (const auto dot = extension_dot(name)) {
        const std::string_view current = name.substr(*dot + 1);
        if (equals_ignoring_ascii_case(current, extension)) {
            const std::size_t start = text.size() - current.size();
            return std::filesystem::path(text.substr(0, start) + std::string(extension));
        }
    }
    return std::filesystem::path(fmt::format("{}.{}", text, extension));
}

// Keeps the case found in the path. "a." gives an empty string, while "a" gives nullopt.
std::optional<std::string> path_extension(const std::filesystem::path& path) {
    const std::string_view name = file_name_of(path.native());
    const auto dot = extension_dot(name);
    if (!dot) {
        return std::nullopt;
    }
    return std::string(name.substr(*dot + 1));
}

// Walks the bytes one sequence at a time and stops at the first bad one, giving its start and the
// number of bytes at fault. No length means that the input ended inside a sequence that was valid
// so far.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [](unsigned b) { return (b & 0xC0U) == 0x80U; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned first = at(i);
        if (first < 0x80) {
            ++i;
            continue;
        }
        // Width 0 covers bytes that cannot start a sequence: stray continuation bytes, C0 and C1,
        // and F5 upwards.
        const std::size_t width = first >= 0xC2 && first <= 0xDF   ? 2
                                  : first >= 0xE0 && first <= 0xEF ? 3
                                  : first >= 0xF0 && first <= 0xF4 ? 4
                                                                   : 0;
        if (width == 0) {
            return Utf8Error{i, 1};
        }
        // The second byte's allowed range depends on the first (no overlong forms, no
        // surrogates, nothing above U+10FFFF).
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (first == 0xE0) {
            low = 0xA0;
        } else if (first == 0xED) {
            high = 0x9F;
        } else if (first == 0xF0) {
            low = 0x90;
        } else if (first == 0xF4) {
            high = 0x8F;
        }
        for (std::size_t k = 1; k < width; ++k) {
            // The end is tested per byte, so a wrong byte before it is still reported as invalid.
            // E2 82 alone is incomplete at 0, but E2 28 is invalid with length 1.
            if (i + k >= bytes.size()) {
                return Utf8Error{i, std::nullopt};
            }
            const unsigned b = at(i + k);
            const bool good = k == 1 ? (b >= low && b <= high) : continuation(b);
            if (!good) {
                // k counts the bytes that were good before the wrong one: E2 82 41 gives length 2,
                // and 41 is not part of the error.
                return Utf8Error{i, k};
            }
        }
        i += width;
    }
    return std::nullopt;
}

std::string utf8_error_text(const Utf8Error& error) {
    if (error.error_length) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_length,
                           error.valid_up_to);
    }
    return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
}

}  // namespace quorvane::file_ops
