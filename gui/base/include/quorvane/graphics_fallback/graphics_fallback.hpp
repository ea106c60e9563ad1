#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <quorvane/graphics_fallback/backend.hpp>
#include <quorvane/graphics_fallback/probe.hpp>
#include <quorvane/graphics_fallback/state.hpp>

// The graphics fallback: before the first window opens it chooses the rendering back-end from
// what this machine has shown to work, probes untried back-ends in child processes, and holds a
// start marker that reveals a start which died before its first frame.
namespace quorvane::graphics_fallback {

// ---- Machine key -------------------------------------------------------------------------------

struct MachineKey {
    std::string key;       // "<version>|<adapters>"
    std::string adapters;  // the driver items in byte order, duplicates removed, joined by ", "
};

// The display drivers of the machine under `root` (the file system root; a fixture tree in
// tests): one item per DRM card, "<driver> [<vendor>:<device>] <version>", where the version is
// the kernel module's (or else the kernel release) followed by the identity of the user-space
// GL driver library.
std::vector<std::string> gpu_driver_info(const std::filesystem::path& root);
MachineKey machine_key(std::string_view version_text, const std::filesystem::path& root);
// The build's version text and the real root.
MachineKey machine_key();

// ---- Crash test switch -------------------------------------------------------------------------

enum class CrashStage : std::uint8_t { Probe, Start, Frame };
inline constexpr std::string_view crash_variable = "QUORVANE_TEST_GRAPHICS_CRASH";
std::string_view stage_text(CrashStage stage);
// True when the switch's value names this stage and back-end (pure, for tests).
bool crash_switch_matches(std::string_view value, CrashStage stage, GraphicsBackend backend);
// Crashes the process as a faulty driver would (SIGSEGV, no failure hook) when
// QUORVANE_TEST_GRAPHICS_CRASH names this stage and back-end; otherwise returns.
void graphics_crash_switch(CrashStage stage, GraphicsBackend backend);

// ---- The graphics session ----------------------------------------------------------------------

struct GraphicsSession {
    StateFiles files;
    std::string adapters;
    GraphicsBackend running_backend = GraphicsBackend::Default;
    bool remember = true;
    bool first_frame_seen = false;
};

// Exclusive access to the published session. Released while a failure unwinds, it marks the
// session lock poisoned; every user but the failure hook takes a poisoned lock all the same.
class SessionGuard {
  public:
    SessionGuard(SessionGuard&& other) noexcept;
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;
    SessionGuard& operator=(SessionGuard&&) = delete;
    ~SessionGuard();

    GraphicsSession& operator*() const { return *session_; }
    GraphicsSession* operator->() const { return session_; }

  private:
    friend std::optional<SessionGuard> lock_graphics_session();
    explicit SessionGuard(GraphicsSession* session);
    GraphicsSession* session_;
    int unwinding_at_start_;
    bool owns_ = true;
};

// Publishes the session once for the life of the process; false (and the session discarded)
// when one is published already.
bool publish_graphics_session(GraphicsSession session);
bool graphics_session_published();
// Waits for the session lock; none when no session was published.
std::optional<SessionGuard> lock_graphics_session();
bool graphics_session_poisoned();
// The failure hook's step: removes the held start marker unless the lock is poisoned, busy or
// held by the failing thread itself. Never waits.
void try_remove_start_marker_after_failure();

// ---- Back-end choice ---------------------------------------------------------------------------

inline constexpr std::string_view no_fallback_variable = "QUORVANE_NO_GRAPHICS_FALLBACK";
// The graphics layer's back-end variable, read before the toolkit's.
inline constexpr std::string_view graphics_layer_variable = "SDL_RENDER_DRIVER";
inline constexpr std::string_view retried_switch = "--graphics-retried";
inline constexpr std::chrono::seconds probe_budget{30};
inline constexpr std::chrono::seconds first_probe_limit{20};
inline constexpr std::chrono::seconds later_probe_limit{10};

// Everything the choice takes from the process, replaceable in tests.
struct ChoiceEnvironment {
    std::function<std::optional<std::string>(std::string_view name)> variable;
    std::function<std::optional<std::filesystem::path>()> local_data_dir;
    std::function<MachineKey()> machine_key;
    std::function<ProbeOutcome(GraphicsBackend, std::chrono::nanoseconds)> probe;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::uint32_t pid = 0;
};
ChoiceEnvironment system_choice_environment();

struct Choice {
    std::optional<GraphicsBackend> backend;
    std::optional<GraphicsSession> session;  // present exactly when a back-end was chosen
};
// The choice itself, without publishing the session or the crash switch.
Choice decide_graphics_backend(const ChoiceEnvironment& environment);

// Main thread, once, before the first window: the back-end for the toolkit, or none to leave
// the toolkit's own choice. Publishes the session and applies the crash switch (stage start).
std::optional<GraphicsBackend> choose_graphics_backend();
std::optional<GraphicsBackend> choose_graphics_backend(const ChoiceEnvironment& environment);

// One item per failure, time-out and start crash of the state, joined by "; ".
std::string join_graphics_details(const State& state);

// ---- First frame and back-end report -----------------------------------------------------------

// At the main window's second presented frame: records the running back-end, saves, and starts
// the "graphics-marker" thread that removes the marker 2 seconds later. Once per process.
void spawn_graphics_marker_thread();
inline constexpr std::chrono::seconds marker_removal_delay{2};
// The body of the "graphics-marker" thread.
void clear_start_marker_on_frame(GraphicsBackend backend,
                                 std::chrono::nanoseconds delay = marker_removal_delay);
// The toolkit's report of the back-end and adapter in use; true when the software-rendering
// notice is to be shown (drawing in software after a failure, once per machine key).
bool record_backend_report(std::string_view backend, std::string_view adapter);

// The same steps on a session the caller holds (under its lock).
// The hand-off: false when it ran already.
bool hand_off_first_frame(GraphicsSession& session);
bool record_backend_report(GraphicsSession& session, std::string_view backend,
                           std::string_view adapter);
bool end_graphics_session(GraphicsSession& session, const std::optional<std::string>& start_error,
                          std::span<const std::string> arguments);

// ---- End of the event loop ---------------------------------------------------------------------

// After the event loop: removes the held marker; when the loop failed on the back-end
// (`start_error`, the toolkit's description; none for a failure no back-end causes, such as a
// window the system cannot create) before the first frame, records "start: <description>" for the
// running back-end and saves. True when the caller is to start the program again with
// --graphics-retried (a failure was recorded and `arguments` do not hold the switch).
bool end_graphics_session(const std::optional<std::string>& start_error,
                          std::span<const std::string> arguments);
// Starts the program again, detached, with its arguments and --graphics-retried added.
bool relaunch_with_graphics_retried(std::span<const std::string> arguments);

}  // namespace quorvane::graphics_fallback
