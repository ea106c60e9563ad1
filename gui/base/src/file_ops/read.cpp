/*
 * Opens regular files under a size limit, reads them whole, and handles file name extensions and
 * UTF-8 errors. Opening checks type and size twice, first on the path and then on the descriptor,
 * since the path may name something else by the time it is opened. Reading enforces the limit
 * again on the bytes that arrive. OpenFile owns the descriptor and closes it on every way out, and
 * failures travel as IoError values.
 */
#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/file_ops/read.hpp>
#include <unicode_text/utf8.hpp>

namespace quorvane::file_ops {
namespace {

// These two texts also identify their errors: io_error_kind compares against them, so the error
// makers and that function must keep using the same constants.
constexpr std::string_view not_regular_text = "not a regular file";
constexpr std::string_view too_large_text = "file is larger than the limit";

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The loop indexes both views by the length of `a`, so unequal lengths have to be ruled out
    // first.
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
    // ".." needs its own test, because its last dot is at position 1 and would otherwise count as
    // the start of an empty extension.
    if (name.empty() || name == "..") {
        return std::nullopt;
    }
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".bin" has none, while "a." has an
    // empty one.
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

// An os_error of 0 means the error was made here and not by the system, and only then is the text
// compared. Errors with a system code are Other.
IoErrorKind io_error_kind(const IoError& error) {
    if (error.os_error == 0 && error.text == not_regular_text) {
        return IoErrorKind::InvalidInput;
    }
    if (error.os_error == 0 && error.text == too_large_text) {
        return IoErrorKind::FileTooLarge;
    }
    return IoErrorKind::Other;
}

// The source is left with -1, which the destructor skips, so one descriptor is never closed twice.
OpenFile::OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

tl::expected<OpenFile, IoError> open_regular_file(const std::filesystem::path& path,
                                                  std::uint64_t limit, OpenRules rules) {
    struct stat metadata {};
    const int found =
        rules.follow_links ? ::stat(path.c_str(), &metadata) : ::lstat(path.c_str(), &metadata);
    // Only a missing file may go on to be created. If its directory is missing too, stat also
    // gives ENOENT, and the open below then reports the failure.
    const bool missing_is_created = rules.create && found != 0 && errno == ENOENT;
    if (found != 0 && !missing_is_created) {
        return tl::unexpected(io_error_from_errno(errno));
    }
    if (!missing_is_created) {
        // With lstat a symbolic link is seen as itself and fails here, so links are refused when
        // they are not to be followed.
        if (!S_ISREG(metadata.st_mode)) {
            return tl::unexpected(not_a_regular_file_error());
        }
        // A file of exactly `limit` bytes passes.
        if (static_cast<std::uint64_t>(metadata.st_size) > limit) {
            return tl::unexpected(file_too_large_error());
        }
    }
    // Without blocking: a FIFO put in its place since would otherwise hold the open for ever.
    int flags = rules.append ? O_WRONLY | O_APPEND : rules.write ? O_RDWR : O_RDONLY;
    flags |= O_CLOEXEC | O_NONBLOCK;
    // Covers a link put in place after the lstat above; the open then fails instead of following
    // it.
    flags |= rules.follow_links ? 0 : O_NOFOLLOW;
    // There is no O_TRUNC, so opening an existing file for writing leaves its content in place.
    // The mode 0644 matters only for a new file and is narrowed by the umask.
    flags |= rules.create ? O_CREAT : 0;
    OpenFile file(::open(path.c_str(), flags, 0644));
    if (file.get() < 0) {
        return tl::unexpected(io_error_from_errno(errno));
    }
    // Asks about the file actually opened, which may not be the one the path named before. From
    // here on the descriptor settles what is read.
    if (::fstat(file.get(), &metadata) != 0) {
        return tl::unexpected(io_error_from_errno(errno));
    }
    if (!S_ISREG(metadata.st_mode)) {
        return tl::unexpected(not_a_regular_file_error());
    }
    if (static_cast<std::uint64_t>(metadata.st_size) > limit) {
        return tl::unexpected(file_too_large_error());
    }
    return file;
}

namespace {

// The buffer grows with what arrives, never from the size seen before: the file may have
// changed since.
template <class Buffer>
tl::expected<Buffer, IoError> read_up_to_limit(int fd, std::uint64_t limit) {
    Buffer bytes;
    // One byte more than allowed is read, to tell a full file from one that is too long. With a
    // limit of 100, up to 101 bytes are asked for: 100 pass and 101 are refused. The largest limit
    // is kept as it is, because adding one would wrap to 0 and read nothing.
    const std::uint64_t most =
        limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    constexpr std::size_t chunk = std::size_t{64} * 1024;
    while (bytes.size() < most) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, most - bytes.size()));
        const std::size_t old_size = bytes.size();
        bytes.resize(old_size + want);
        const ssize_t got = ::read(fd, bytes.data() + old_size, want);
        if (got < 0) {
            // Drops the room made for this read, so a retry after EINTR starts from the bytes
            // really received.
            bytes.resize(old_size);
            if (errno == EINTR) {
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
    return bytes;
}

}  // namespace

tl::expected<Bytes, IoError> read_open_file(int fd, std::uint64_t limit) {
    auto bytes = read_up_to_limit<Bytes>(fd, limit);
    if (bytes) {
        // The buffer was grown in chunks of up to 64 KiB, so it may hold spare capacity that the
        // caller would otherwise keep.
        bytes->shrink_to_fit();
    }
    return bytes;
}

tl::expected<std::string, IoError> read_open_file_text(int fd, std::uint64_t limit) {
    return read_up_to_limit<std::string>(fd, limit);
}

tl::expected<Bytes, IoError> read_file_limited_blocking(const std::filesystem::path& path,
                                                        std::uint64_t limit) {
    // The opened file lives until and_then returns, so the descriptor stays open for the whole
    // read and is closed afterwards, on errors too.
    return open_regular_file(path, limit, {}).and_then([limit](const OpenFile& file) {
        return read_open_file(file.get(), limit);
    });
}

tl::expected<std::string, IoError> read_text_limited_blocking(const std::filesystem::path& path,
                                                              std::uint64_t limit) {
    return open_regular_file(path, limit, {}).and_then([limit](const OpenFile& file) {
        return read_open_file_text(file.get(), limit);
    });
}

// A matching extension is rewritten in the given spelling, and any other is kept with the new one
// added. For "txt", "a.TXT" becomes "a.txt" and "a.bin" becomes "a.bin.txt".
std::filesystem::path ensure_extension(const std::filesystem::path& path,
                                       std::string_view extension) {
    const std::string& text = path.native();
    const std::string_view name = file_name_of(text);
    if (const auto dot = extension_dot(name)) {
        const std::string_view current = name.substr(*dot + 1);
        if (equals_ignoring_ascii_case(current, extension)) {
            // The name is the tail of the path and the extension the tail of the name, so counting
            // back from the end finds it: "a.TXT" has 5 - 3 = 2.
            const std::size_t start = text.size() - current.size();
            return std::filesystem::path(text.substr(0, start) + std::string(extension));
        }
    }
    return std::filesystem::path(fmt::format("{}.{}", text, extension));
}

std::optional<std::string> path_extension(const std::filesystem::path& path) {
    const std::string_view name = file_name_of(path.native());
    const auto dot = extension_dot(name);
    if (!dot) {
        return std::nullopt;
    }
    return std::string(name.substr(*dot + 1));
}

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    const auto fault = unicode_text::find_utf8_fault(bytes);
    if (!fault) {
        return std::nullopt;
    }
    return Utf8Error{fault->valid_up_to, fault->error_length};
}

std::string utf8_error_text(const Utf8Error& error) {
    // No length means the input ended in the middle of a sequence; a length means the bytes there
    // can never be valid.
    if (error.error_length) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_length,
                           error.valid_up_to);
    }
    return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
}

}  // namespace quorvane::file_ops
