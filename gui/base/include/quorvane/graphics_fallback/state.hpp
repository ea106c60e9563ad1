#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <quorvane/graphics_fallback/backend.hpp>

// What the graphics fallback remembers per machine key (graphics.toml) and the start marker
// (graphics-start.toml) that a start holds, open and locked, until its first frame.
namespace quorvane::graphics_fallback {

inline constexpr std::string_view state_file_name = "graphics.toml";
inline constexpr std::string_view marker_file_name = "graphics-start.toml";

struct Failure {
    GraphicsBackend backend = GraphicsBackend::Default;
    std::string how;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// The entry of one machine key.
struct State {
    std::string key;
    std::optional<GraphicsBackend> working;
    std::vector<Failure> failures;               // oldest first
    std::vector<GraphicsBackend> timeouts;       // one entry per probe time-out
    std::vector<GraphicsBackend> start_crashes;  // one entry per start that died before drawing
    std::optional<std::string> adapter;
    bool notice_shown = false;
    friend bool operator==(const State&, const State&) = default;
};

struct Marker {
    std::string key;
    GraphicsBackend backend = GraphicsBackend::Default;
    std::uint32_t pid = 0;
    friend bool operator==(const Marker&, const Marker&) = default;
};

// The start marker this process wrote, open and under its exclusive lock. Closing releases the
// lock; the descriptor is never inherited by a child.
class MarkerFile {
  public:
    MarkerFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    MarkerFile(MarkerFile&& other) noexcept;
    MarkerFile& operator=(MarkerFile&& other) noexcept;
    MarkerFile(const MarkerFile&) = delete;
    MarkerFile& operator=(const MarkerFile&) = delete;
    ~MarkerFile();

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    int fd_ = -1;
    std::filesystem::path path_;
};

struct StateFiles {
    std::optional<MarkerFile> marker;
    std::filesystem::path directory;
    std::vector<State> others;  // other machine keys, in file order; never trimmed in memory
    State current;
    std::string last_text;  // exactly what was last read from or written to graphics.toml
};

struct LoadedState {
    StateFiles files;
    bool found = false;  // an entry for the key was in the file
};

// Never fails: an unusable file gives an empty state (one warning when it is not TOML or does
// not match its records).
LoadedState load_graphics_state(const std::filesystem::path& directory, std::string_view key);

// Writes graphics.toml when its text would change: the current entry first, then at most three
// entries of other keys. True when the file now holds the state.
bool save_graphics_state(StateFiles& files);

// Appends a failure; a `working` naming that back-end is cleared.
void record_failure(State& state, GraphicsBackend backend, std::string how);
// Removes every occurrence, keeping the order of the rest.
void remove_backend(std::vector<GraphicsBackend>& list, GraphicsBackend backend);
bool has_failure(const State& state, GraphicsBackend backend);

struct NoMarker {
    friend bool operator==(NoMarker, NoMarker) = default;
};
struct MarkerHeldByAnother {
    friend bool operator==(MarkerHeldByAnother, MarkerHeldByAnother) = default;
};
struct StaleMarker {
    std::string key;
    GraphicsBackend backend = GraphicsBackend::Default;
    friend bool operator==(const StaleMarker&, const StaleMarker&) = default;
};
using MarkerReading = std::variant<NoMarker, MarkerHeldByAnother, StaleMarker>;

// A marker nobody holds is read and deleted; one locked by another instance is left alone.
MarkerReading read_start_marker(const std::filesystem::path& directory);
// Creates or overwrites the marker, locks it and keeps it in `files.marker`; logs and keeps none
// on failure. `flush` syncs it to the storage device.
void write_start_marker(StateFiles& files, const Marker& marker, bool flush);
// Deletes graphics-start.toml (while still locked), then closes it; nothing when none is held.
void remove_start_marker(StateFiles& files);

// The text forms.
tl::expected<std::string, std::string> encode_states(std::span<const State> states);
tl::expected<std::vector<State>, std::string> decode_states(std::string_view text);
std::string encode_marker(const Marker& marker);
tl::expected<Marker, std::string> decode_marker(std::string_view text);

}  // namespace quorvane::graphics_fallback
