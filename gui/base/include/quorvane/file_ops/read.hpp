// Reading the files a user chooses under a byte limit, the UTF-8 check with the place of the
// first bad sequence, and the extension rule of the save dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/file_ops/dialog.hpp>

namespace quorvane::file_ops {

// The limit of every file read through `pick_and_read_file` (32 MiB).
inline constexpr std::uint64_t pick_read_limit = 33'554'432;

using Bytes = std::vector<std::uint8_t>;
using SharedIoError = std::shared_ptr<const IoError>;

// The two failures the reads make themselves (no system error behind them); every other
// failure is the system's own.
IoError not_a_regular_file_error();  // "not a regular file"
IoError file_too_large_error();      // "file is larger than the limit"

enum class IoErrorKind : std::uint8_t { InvalidInput, FileTooLarge, Other };
IoErrorKind io_error_kind(const IoError& error);

// An open file descriptor, closed when the value goes.
class OpenFile {
  public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();
    [[nodiscard]] int get() const { return fd_; }
    // Hands the descriptor over; the value then holds none.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

struct OpenRules {
    bool follow_links = true;  // false: a link at the path is not a regular file
    bool write = false;        // opened for reading and writing
    bool create = false;       // a missing file is created (empty)
    bool append = false;       // opened for appending only (`write` aside)
};

// The checks every limited read makes before it reads a byte, in this order: the entry's
// metadata must show a regular file (so no FIFO or device is ever opened) of at most `limit`
// bytes; it is opened without blocking (something swapped in meanwhile cannot hold the open)
// and the open file is checked again the same way. Blocking.
tl::expected<OpenFile, IoError> open_regular_file(const std::filesystem::path& path,
                                                  std::uint64_t limit, OpenRules rules);

// At most limit + 1 bytes from an open file into a buffer that grows with the data; more than
// `limit` is the too-large error. Never a partial buffer. Blocking.
tl::expected<Bytes, IoError> read_open_file(int fd, std::uint64_t limit);
tl::expected<std::string, IoError> read_open_file_text(int fd, std::uint64_t limit);

// `open_regular_file` following links, then `read_open_file`: the read of the files a user
// chooses and of the files the program reads at start. Blocking.
tl::expected<Bytes, IoError> read_file_limited_blocking(const std::filesystem::path& path,
                                                        std::uint64_t limit);
tl::expected<std::string, IoError> read_text_limited_blocking(const std::filesystem::path& path,
                                                              std::uint64_t limit);

struct PickedFile {
    std::filesystem::path path;  // as the dialog gave it
    Bytes bytes;
    friend bool operator==(const PickedFile&, const PickedFile&) = default;
};

struct PickOutcome {
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    struct Failed {
        SharedIoError error;  // shared: messages that carry it are copied
    };
    struct Picked {
        PickedFile file;
    };
    // No dialog could be shown.
    struct DialogFailed {
        DialogError error;
    };
    std::variant<Cancelled, Failed, Picked, DialogFailed> value;
};

// Gives the path chosen in a save dialog its extension: an extension equal to `extension` in
// any letter case is respelled as given (SCAN.BIN -> SCAN.bin); otherwise ".<extension>" is
// appended (scan.txt -> scan.txt.bin). Pure.
std::filesystem::path ensure_extension(const std::filesystem::path& path,
                                       std::string_view extension);

// The extension of the path's last component: none for "..", a name without a dot or a name
// whose only dot is its first character.
std::optional<std::string> path_extension(const std::filesystem::path& path);

// Where UTF-8 decoding stopped: the bytes before `valid_up_to` are good; `error_length` is the
// length of the bad sequence, none when the text ends inside a sequence.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_length;
    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

// "invalid utf-8 sequence of 1 bytes from index 10", "incomplete utf-8 byte sequence from
// index 4".
std::string utf8_error_text(const Utf8Error& error);

}  // namespace quorvane::file_ops
