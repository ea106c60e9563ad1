/*
 * Keeps two small TOML files in one directory: a state file with one entry per key, and a start
 * marker that its writer holds under a file lock. load_graphics_state fills a StateFiles, helpers
 * such as record_failure change its current entry, and save_graphics_state writes it back with a
 * few other entries. The marker's lock lasts as long as the descriptor in StateFiles::marker, so a
 * marker that read_start_marker can lock was left behind by a holder that is gone. Read a leftover
 * before calling write_start_marker, which overwrites it.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/config/toml_value.hpp>
#include <quorvane/file_ops/read.hpp>
#include <quorvane/graphics_fallback/state.hpp>
#include <unicode_text/utf8.hpp>

#include "config/toml_writer.hpp"
#include "read_text_file.hpp"

namespace quorvane::graphics_fallback {
namespace {

namespace writer = config::toml_writer;
using config::TomlArray;
using config::TomlTable;
using config::TomlValue;

// Far above what a save writes (four entries); a bigger file is not ours.
constexpr std::size_t state_file_limit = std::size_t{4} * 1024 * 1024;
// In bytes, 64 * 1024 = 65536, ample for the three lines of a marker. It applies to reading only:
// write_start_marker opens without a practical limit, so an oversized leftover can still be
// replaced.
constexpr std::size_t marker_file_limit = std::size_t{64} * 1024;
// Other keys written after the current one.
constexpr std::size_t other_entries_kept = 3;

std::string os_error_text(int error) {
    return error_text(io_error_from_errno(error));
}

// The where text only prefixes the message. An unmatched name foo in the field working gives:
// machine.working: unknown backend "foo".
tl::expected<GraphicsBackend, std::string> read_backend(const TomlValue& value,
                                                        std::string_view where) {
    const auto* text = value.get_if<std::string>();
    if (text == nullptr) {
        return tl::unexpected(fmt::format("{}: expected a backend name, found {}", where,
                                          config::describe_value(value)));
    }
    if (auto backend = backend_from_identifier(*text)) {
        return *backend;
    }
    return tl::unexpected(fmt::format("{}: unknown backend \"{}\"", where, *text));
}

// One bad element rejects the whole list, and the message names the list rather than the position
// in it. An empty array is valid and gives an empty list.
tl::expected<std::vector<GraphicsBackend>, std::string> read_backend_list(const TomlValue& value,
                                                                          std::string_view where) {
    const auto* array = value.get_if<TomlArray>();
    if (array == nullptr) {
        return tl::unexpected(
            fmt::format("{}: expected an array, found {}", where, config::describe_value(value)));
    }
    std::vector<GraphicsBackend> out;
    for (const TomlValue& element : *array) {
        auto backend = read_backend(element, where);
        if (!backend) {
            return tl::unexpected(backend.error());
        }
        out.push_back(*backend);
    }
    return out;
}

tl::expected<std::string, std::string> read_string(const TomlValue& value, std::string_view where) {
    if (const auto* text = value.get_if<std::string>()) {
        return *text;
    }
    return tl::unexpected(
        fmt::format("{}: expected a string, found {}", where, config::describe_value(value)));
}

// Both fields are required here, unlike those of the enclosing entry, which may be absent. Other
// fields in the table are ignored.
tl::expected<Failure, std::string> read_failure(const TomlValue& value) {
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        return tl::unexpected(fmt::format("machine.failures: expected a table, found {}",
                                          config::describe_value(value)));
    }
    const auto backend = table->find("backend");
    const auto how = table->find("how");
    if (backend == table->end()) {
        return tl::unexpected(std::string("machine.failures: missing field `backend`"));
    }
    if (how == table->end()) {
        return tl::unexpected(std::string("machine.failures: missing field `how`"));
    }
    Failure failure;
    auto parsed_backend = read_backend(backend->second, "machine.failures.backend");
    if (!parsed_backend) {
        return tl::unexpected(parsed_backend.error());
    }
    failure.backend = *parsed_backend;
    auto parsed_how = read_string(how->second, "machine.failures.how");
    if (!parsed_how) {
        return tl::unexpected(parsed_how.error());
    }
    failure.how = std::move(*parsed_how);
    return failure;
}

// Walks the fields that are present, so a missing one keeps its default in State and an unknown
// name is skipped. A known name with the wrong type rejects the entry, and through decode_states
// the whole file.
tl::expected<State, std::string> read_state(const TomlValue& value) {
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        return tl::unexpected(
            fmt::format("machine: expected a table, found {}", config::describe_value(value)));
    }
    State state;
    for (const auto& [name, field] : *table) {
        tl::expected<void, std::string> outcome;
        if (name == "key") {
            auto text = read_string(field, "machine.key");
            if (!text) {
                return tl::unexpected(text.error());
            }
            state.key = std::move(*text);
        } else if (name == "working") {
            auto backend = read_backend(field, "machine.working");
            if (!backend) {
                return tl::unexpected(backend.error());
            }
            state.working = *backend;
        } else if (name == "failures") {
            const auto* array = field.get_if<TomlArray>();
            if (array == nullptr) {
                return tl::unexpected(fmt::format("machine.failures: expected an array, found {}",
                                                  config::describe_value(field)));
            }
            for (const TomlValue& element : *array) {
                auto failure = read_failure(element);
                if (!failure) {
                    return tl::unexpected(failure.error());
                }
                state.failures.push_back(std::move(*failure));
            }
        } else if (name == "timeouts" || name == "start_crashes") {
            // Both lists have the same form, so one branch reads them. The field's name goes into
            // the message and then selects the member that receives the list.
            auto list = read_backend_list(field, fmt::format("machine.{}", name));
            if (!list) {
                return tl::unexpected(list.error());
            }
            (name == "timeouts" ? state.timeouts : state.start_crashes) = std::move(*list);
        } else if (name == "adapter") {
            auto text = read_string(field, "machine.adapter");
            if (!text) {
                return tl::unexpected(text.error());
            }
            state.adapter = std::move(*text);
        } else if (name == "notice_shown") {
            const auto* flag = field.get_if<bool>();
            if (flag == nullptr) {
                return tl::unexpected(
                    fmt::format("machine.notice_shown: expected a boolean, found {}",
                                config::describe_value(field)));
            }
            state.notice_shown = *flag;
        }
    }
    return state;
}

// The separator goes before each element but the first, so an empty list gives [] and there is no
// trailing comma.
std::string backend_list_text(const std::vector<GraphicsBackend>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += writer::basic_string(identifier(list[i]));
    }
    return out + "]";
}

// Checks the strings that encode_states copies from the entry. Back-end names need no check, as
// they come from identifier().
bool state_is_text(const State& state) {
    if (!unicode_text::is_valid_utf8(state.key) ||
        (state.adapter && !unicode_text::is_valid_utf8(*state.adapter))) {
        return false;
    }
    return std::ranges::all_of(state.failures,
                               [](const Failure& f) { return unicode_text::is_valid_utf8(f.how); });
}

// An inode number is unique only within its file system, so the device number has to be compared
// with it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identity_of_fd(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> identity_of_path(const std::filesystem::path& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link placed at the path has its own identity and
    // never matches the regular file held open.
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

// A locked file that is no longer the one at its path was removed by its holder meanwhile.
bool still_at_path(int fd, const std::filesystem::path& path) {
    const auto held = identity_of_fd(fd);
    // The test of held is needed: two empty optionals compare equal, so two failed lookups would
    // otherwise count as the same file. A missing path gives false.
    return held && held == identity_of_path(path);
}

// Returns the errno value on failure, when part of the text may already be in the file.
tl::expected<void, int> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // A write may take only part of the text. If 20 of 50 bytes go out, the prefix is dropped
        // and the loop writes the other 30. A call interrupted by a signal before writing anything
        // is repeated.
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

// Accepts -1, which a moved-from MarkerFile holds and which write_start_marker passes when nothing
// is open.
void close_fd(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

// The source is left with -1, so exactly one object closes the descriptor and the lock is not
// dropped early.
MarkerFile::MarkerFile(MarkerFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

MarkerFile& MarkerFile::operator=(MarkerFile&& other) noexcept {
    if (this != &other) {
        // Closing the old descriptor releases its lock but leaves its file on disk. The
        // self-assignment test above keeps an object from closing the descriptor it is about to
        // keep.
        close_fd(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

// Releases the lock without removing the file. A marker that never went through
// remove_start_marker therefore stays behind as a leftover for read_start_marker.
MarkerFile::~MarkerFile() {
    close_fd(fd_);
}

// Writes entries that decode_states can read back. The first entry with text that is not UTF-8
// fails the whole call, so no partial result gets out.
tl::expected<std::string, std::string> encode_states(std::span<const State> states) {
    if (states.empty()) {
        return std::string("machine = []\n");
    }
    std::string out;
    for (const State& state : states) {
        if (!state_is_text(state)) {
            return tl::unexpected(fmt::format("the entry of key {} holds text that is not UTF-8",
                                              writer::basic_string(state.key)));
        }
        if (!out.empty()) {
            out += '\n';
        }
        out += "[[machine]]\n";
        out += "key = " + writer::basic_string(state.key) + '\n';
        if (state.working) {
            out += "working = " + writer::basic_string(identifier(*state.working)) + '\n';
        }
        // Written only for an empty list. With failures present, the [[machine.failures]] tables
        // below define the same key, and TOML does not let such tables extend a plain array.
        if (state.failures.empty()) {
            out += "failures = []\n";
        }
        out += "timeouts = " + backend_list_text(state.timeouts) + '\n';
        out += "start_crashes = " + backend_list_text(state.start_crashes) + '\n';
        if (state.adapter) {
            out += "adapter = " + writer::basic_string(*state.adapter) + '\n';
        }
        out += "notice_shown = " + writer::boolean(state.notice_shown) + '\n';
        // The failures must come last: after a [[machine.failures]] header, a plain key would
        // belong to that failure and no longer to the machine entry.
        for (const Failure& failure : state.failures) {
            out += "\n[[machine.failures]]\n";
            out += "backend = " + writer::basic_string(identifier(failure.backend)) + '\n';
            out += "how = " + writer::basic_string(failure.how) + '\n';
        }
    }
    return out;
}

// A file without the key machine is valid and gives no entries. Any entry that cannot be read
// rejects the file as a whole, so the caller never works with half of it.
tl::expected<std::vector<State>, std::string> decode_states(std::string_view text) {
    auto root = config::parse_toml(text);
    if (!root) {
        return tl::unexpected(root.error());
    }
    std::vector<State> states;
    const auto machine = root->find("machine");
    if (machine == root->end()) {
        return states;
    }
    const auto* array = machine->second.get_if<TomlArray>();
    if (array == nullptr) {
        return tl::unexpected(fmt::format("machine: expected an array, found {}",
                                          config::describe_value(machine->second)));
    }
    for (const TomlValue& element : *array) {
        auto state = read_state(element);
        if (!state) {
            return tl::unexpected(state.error());
        }
        states.push_back(std::move(*state));
    }
    return states;
}

std::string encode_marker(const Marker& marker) {
    return fmt::format("key = {}\nbackend = {}\npid = {}\n", writer::basic_string(marker.key),
                       writer::basic_string(identifier(marker.backend)), marker.pid);
}

// All three fields are required, unlike in a state entry, and the first problem found is the one
// reported.
tl::expected<Marker, std::string> decode_marker(std::string_view text) {
    if (!unicode_text::is_valid_utf8(text)) {
        return tl::unexpected(std::string("the marker is not UTF-8 text"));
    }
    auto root = config::parse_toml(text);
    if (!root) {
        return tl::unexpected(root.error());
    }
    const auto key = root->find("key");
    const auto backend = root->find("backend");
    const auto pid = root->find("pid");
    if (key == root->end() || backend == root->end() || pid == root->end()) {
        return tl::unexpected(std::string("the marker misses `key`, `backend` or `pid`"));
    }
    Marker marker;
    auto key_text = read_string(key->second, "key");
    if (!key_text) {
        return tl::unexpected(key_text.error());
    }
    marker.key = std::move(*key_text);
    auto parsed_backend = read_backend(backend->second, "backend");
    if (!parsed_backend) {
        return tl::unexpected(parsed_backend.error());
    }
    marker.backend = *parsed_backend;
    const auto* number = pid->second.get_if<std::int64_t>();
    // The range is checked before the cast to 32 bits, where 4294967296 would otherwise turn into
    // 0.
    if (number == nullptr || *number < 0 || *number > 0xFFFF'FFFFLL) {
        return tl::unexpected(std::string("pid: expected an integer from 0 to 4294967295"));
    }
    marker.pid = static_cast<std::uint32_t>(*number);
    return marker;
}

// Always returns something usable. The directory and key are set before any reading, so a missing
// or damaged file gives a fresh entry under the key, with found left as it started.
LoadedState load_graphics_state(const std::filesystem::path& directory, std::string_view key) {
    LoadedState loaded;
    StateFiles& files = loaded.files;
    files.directory = directory;
    files.current.key = std::string(key);
    const std::filesystem::path path = directory / state_file_name;
    auto text = read_text_file(path, state_file_limit);
    if (!text) {
        return loaded;
    }
    auto states = decode_states(*text);
    if (!states) {
        log::warn(log_target, "Graphics: ignoring an unreadable state file",
                  {{"path", path}, {"error", states.error()}});
        return loaded;
    }
    // Kept only after decoding has succeeded, as the text save_graphics_state compares with to
    // tell whether a write is needed.
    files.last_text = std::move(*text);
    for (State& state : *states) {
        // Only the first entry with the key becomes current. With entries A, B, A and key A, the
        // second A goes to others, and the next save drops it because its key equals the current
        // one.
        if (!loaded.found && state.key == key) {
            files.current = std::move(state);
            loaded.found = true;
        } else {
            files.others.push_back(std::move(state));
        }
    }
    return loaded;
}

// Puts the current entry first and keeps the others in their order, so entries not used for the
// longest time fall off the end. Saving a new key E over A, B, C, D writes E, A, B, C.
bool save_graphics_state(StateFiles& files) {
    std::vector<State> written{files.current};
    for (const State& other : files.others) {
        // The size includes the current entry, so the loop stops at 4 entries: the current one and
        // three others.
        if (written.size() > other_entries_kept) {
            break;
        }
        if (other.key != files.current.key) {
            written.push_back(other);
        }
    }
    auto text = encode_states(written);
    if (!text) {
        log::warn(log_target, "Graphics: could not encode its state", {{"error", text.error()}});
        return false;
    }
    // Unchanged text counts as saved and the disk is left alone.
    if (*text == files.last_text) {
        return true;
    }
    const std::filesystem::path path = files.directory / state_file_name;
    // Replacing the file atomically means a reader finds either the old text or the new one, never
    // a half-written file.
    if (auto replaced = replace_file_atomically(path, as_bytes(*text)); !replaced) {
        log::warn(log_target, "Graphics: could not write",
                  {{"path", path}, {"error", error_text(replaced.error())}});
        return false;
    }
    // Updated only after the write has succeeded, so after a failure the next save does not
    // mistake the text for one already on disk.
    files.last_text = std::move(*text);
    return true;
}

// Appends without looking for an earlier failure of the same back-end. A back-end that has just
// failed also stops being the working one, while a different working back-end stays.
void record_failure(State& state, GraphicsBackend backend, std::string how) {
    state.failures.push_back(Failure{backend, std::move(how)});
    if (state.working == backend) {
        state.working.reset();
    }
}

// Removes every occurrence, and a back-end that is not in the list changes nothing.
void remove_backend(std::vector<GraphicsBackend>& list, GraphicsBackend backend) {
    std::erase(list, backend);
}

// Looks at failures only; entries in timeouts and start_crashes do not count.
bool has_failure(const State& state, GraphicsBackend backend) {
    return std::ranges::any_of(state.failures,
                               [backend](const Failure& f) { return f.backend == backend; });
}

// Takes a leftover marker off the disk and reports it once. A refused lock means another holder is
// still active, and its file is left untouched. Other problems count as no marker.
MarkerReading read_start_marker(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory / marker_file_name;
    // Only a regular file is opened (never blocking): a FIFO or device there is no marker.
    auto opened = file_ops::open_regular_file(path, marker_file_limit,
                                              {.follow_links = false, .write = true});
    if (!opened) {
        return NoMarker{};
    }
    // From here the descriptor is a plain number owned by this function, so each return below has
    // to close it first.
    const int fd = opened->release();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because close may overwrite errno.
        const int error = errno;
        close_fd(fd);
        if (error == EWOULDBLOCK) {
            return MarkerHeldByAnother{};
        }
        log::warn(log_target, "Graphics: could not lock the start marker; ignoring it",
                  {{"error", os_error_text(error)}});
        return NoMarker{};
    }
    // The lock belongs to the opened file, not to the path. Without this check the unlink below
    // could delete a new marker that another process has put there in the meantime.
    if (!still_at_path(fd, path)) {
        close_fd(fd);  // its holder removed it meanwhile
        return NoMarker{};
    }
    // Read and unlinked while the lock is held, and closed only afterwards, so no other process
    // can lock the file in between. The text is examined after that, so a marker that cannot be
    // read or decoded is removed too.
    auto text = file_ops::read_open_file_text(fd, marker_file_limit);
    ::unlink(path.c_str());
    close_fd(fd);
    if (!text) {
        return NoMarker{};
    }
    auto marker = decode_marker(*text);
    if (!marker) {
        return NoMarker{};
    }
    return StaleMarker{std::move(marker->key), marker->backend};
}

// Failures are only logged, and files.marker then shows whether a marker is held. On success it
// keeps the open, locked descriptor.
void write_start_marker(StateFiles& files, const Marker& marker, bool flush) {
    const std::filesystem::path path = files.directory / marker_file_name;
    const std::string text = encode_marker(marker);
    // Takes over the descriptor and closes it; -1 stands for none open. Callers build the error
    // text in the argument, so errno is read before close can change it.
    auto fail = [](int fd, const std::string& error) {
        close_fd(fd);
        log::warn(log_target, "Graphics: could not write the start marker", {{"error", error}});
    };
    // Tested before the reset below, so a rejected key leaves a marker that is already held in
    // place.
    if (!unicode_text::is_valid_utf8(marker.key)) {
        fail(-1, "the machine key is not UTF-8 text");
        return;
    }
    // Our own earlier lock has to go first. flock treats separate opens as separate holders even
    // within one process, so the attempt below would be refused by our own descriptor.
    files.marker.reset();
    // A file removed by its holder between our open and our lock is opened again.
    for (int attempt = 0;; ++attempt) {
        // Never blocking, and never anything but a regular file: a FIFO there would hold the
        // open until a reader came.
        auto opened =
            file_ops::open_regular_file(path, std::numeric_limits<std::uint64_t>::max(),
                                        {.follow_links = false, .write = true, .create = true});
        if (!opened) {
            fail(-1, error_text(opened.error()));
            return;
        }
        const int fd = opened->release();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            fail(fd, os_error_text(errno));
            return;
        }
        if (!still_at_path(fd, path)) {
            close_fd(fd);
            // Attempts 0, 1 and 2 try again; attempt 3, the fourth open, gives up.
            if (attempt < 3) {
                continue;
            }
            fail(-1, "the start marker kept being replaced");
            return;
        }
        // Emptied only once the lock is held, so the text of another holder is never destroyed.
        // Without it, a shorter new text would leave the tail of a longer old one behind it.
        if (::ftruncate(fd, 0) != 0) {
            fail(fd, os_error_text(errno));
            return;
        }
        if (auto written = write_all(fd, text); !written) {
            fail(fd, os_error_text(written.error()));
            return;
        }
        // Written data outlives a crash of the process without this. The flush is for a crash of
        // the whole system, and costs a wait for the disk.
        if (flush && ::fsync(fd) != 0) {
            fail(fd, os_error_text(errno));
            return;
        }
        files.marker.emplace(fd, path);
        return;
    }
}

// Does nothing when no marker is held, so a second call is harmless.
void remove_start_marker(StateFiles& files) {
    if (!files.marker) {
        return;
    }
    // Moved into a local so that the descriptor, and with it the lock, lasts until the function
    // ends and the unlink happens under the lock. files.marker is already empty by then.
    MarkerFile held = std::move(*files.marker);
    files.marker.reset();
    // If the path now leads to a different file, that one belongs to somebody else and stays.
    if (still_at_path(held.fd(), held.path())) {
        ::unlink(held.path().c_str());
    }
}

}  // namespace quorvane::graphics_fallback
