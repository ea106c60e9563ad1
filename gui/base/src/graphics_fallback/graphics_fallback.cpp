/*
 * Picks the graphics back-end for a start, checks candidates with probes and keeps what it learns
 * in a saved state. decide_graphics_backend loads that state and the start marker, plans the
 * probes, runs them and writes a new marker; choose_graphics_backend then publishes the result as
 * the process-wide session. Later steps reach the session through lock_graphics_session: the first
 * frame leads to the marker's removal after a delay, and the end of the event loop removes it too.
 * A marker still present at the next start under the same key is taken as a start that closed
 * before its first frame.
 */
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <fmt/format.h>
#include <spawn.h>
#include <unistd.h>

#include <quorvane/base/failure.hpp>
#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/known_folders.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <ui/runtime/application.hpp>
#include <ui/toolkit.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

#include "logging/crash_line.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace quorvane::graphics_fallback {
namespace {

std::size_t occurrences(const std::vector<GraphicsBackend>& list, GraphicsBackend backend) {
    return static_cast<std::size_t>(std::ranges::count(list, backend));
}

bool has_entries(const State& state) {
    return !state.failures.empty() || !state.timeouts.empty() || !state.start_crashes.empty();
}

// The process-wide session and the lock that guards it. Never destroyed, so a detached thread
// that runs while the process exits still finds it.
struct SessionSlot {
    std::mutex mutex;
    // The thread holding the mutex, or the empty id. Atomic because
    // try_remove_start_marker_after_failure reads it without the lock.
    std::atomic<std::thread::id> owner{};
    // Set when a guard is destroyed by an exception passing through; nothing resets it.
    std::atomic<bool> poisoned{false};
    // Goes from false to true once, after `session` is filled, so a reader that sees true may take
    // the session without checking the optional.
    std::atomic<bool> published{false};
    std::optional<GraphicsSession> session;
};

SessionSlot& slot() {
    alignas(SessionSlot) static std::byte storage[sizeof(SessionSlot)];
    // The language runs this initialisation once even when threads race for it. The pointer has no
    // destructor, so the object in the storage stays alive through process exit.
    static SessionSlot* const instance =
        std::construct_at(reinterpret_cast<SessionSlot*>(storage));  // NOLINT: storage made for it
    return *instance;
}

void log_probe_outcome(GraphicsBackend backend, const ProbeOutcome& outcome) {
    if (const auto* success = std::get_if<ProbeSuccess>(&outcome)) {
        log::info(log_target, "Graphics probe presented a frame",
                  {{"backend", shown_text(backend)},
                   {"drew_with", success->drew_with},
                   {"adapter", success->adapter}});
        return;
    }
    const auto& failure = std::get<ProbeFailure>(outcome);
    if (const auto* unavailable = std::get_if<ProbeUnavailable>(&failure)) {
        log::warn(log_target,
                  "Graphics probe could not run; starting without one, nothing recorded",
                  {{"how", unavailable->text}});
        return;
    }
    log::warn(log_target, "Graphics probe failed",
              {{"backend", shown_text(backend)}, {"error", log_form(failure)}});
}

// Counts one start crash of `backend`; the second in a row becomes a failure with `how`.
bool count_start_crash(State& state, GraphicsBackend backend, std::string_view how) {
    // The list carries the count between starts. With one entry kept from an earlier start, this
    // push makes two: both are removed and one failure takes their place. Without such an entry
    // the count is 1 and false is returned.
    state.start_crashes.push_back(backend);
    if (occurrences(state.start_crashes, backend) < 2) {
        return false;
    }
    remove_backend(state.start_crashes, backend);
    record_failure(state, backend, std::string(how));
    return true;
}

struct LoopResult {
    GraphicsBackend backend;
    // Whether the choice was confirmed by a probe; only then may the first frame store it as the
    // working back-end.
    bool remember;
};

LoopResult probe_loop(const ChoiceEnvironment& environment, State& state,
                      const std::vector<GraphicsBackend>& candidates,
                      std::optional<GraphicsBackend> crashed) {
    const auto started = environment.now();
    bool all_timed_out = true;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const GraphicsBackend candidate = candidates[k];
        const auto elapsed = environment.now() - started;
        if (elapsed >= probe_budget) {
            break;
        }
        // A probe gets its own limit or the rest of the budget, whichever is shorter: with 2 s
        // left and a limit of 5 s it gets 2 s. The check above keeps the rest above zero.
        const std::chrono::nanoseconds limit = std::min<std::chrono::nanoseconds>(
            probe_budget - elapsed, k == 0 ? first_probe_limit : later_probe_limit);
        const ProbeOutcome outcome = environment.probe(candidate, limit);
        log_probe_outcome(candidate, outcome);

        if (const auto* success = std::get_if<ProbeSuccess>(&outcome)) {
            // A child can present a frame and still have drawn without a GPU, which confirms the
            // candidate only when software was what was asked for.
            if (candidate != GraphicsBackend::Software && !names_gpu_backend(success->drew_with)) {
                if (candidate == GraphicsBackend::Default) {
                    // No usable adapter at all: the toolkit itself fell back to software.
                    state.working = GraphicsBackend::Software;
                    state.adapter = success->adapter;
                    return {GraphicsBackend::Software, true};
                }
                record_failure(state, candidate, "probe: no adapter, drew in software");
                all_timed_out = false;
                continue;
            }
            // A passed probe breaks the run, so an earlier timeout no longer counts towards two in
            // a row.
            remove_backend(state.timeouts, candidate);
            // A passed probe does not clear a crashed start. The first crash is only counted and
            // the candidate is used again; if that start closes early too, the next one finds the
            // entry, makes it a failure and goes on to the next candidate.
            if (candidate == crashed &&
                count_start_crash(state, candidate,
                                  "start: closed before its first frame twice in a row, though its "
                                  "probe passed")) {
                all_timed_out = false;
                continue;
            }
            state.working = candidate;
            state.adapter = success->adapter;
            return {candidate, true};
        }
        const auto& failure = std::get<ProbeFailure>(outcome);
        if (std::holds_alternative<ProbeTimedOut>(failure)) {
            // A candidate comes up once per plan, so a second entry can only meet one kept from an
            // earlier start. A first timeout is 1 entry and no failure; the second makes 2, which
            // become one failure.
            state.timeouts.push_back(candidate);
            if (occurrences(state.timeouts, candidate) >= 2) {
                remove_backend(state.timeouts, candidate);
                record_failure(state, candidate, "probe: no frame in time, twice in a row");
            }
            continue;
        }
        if (const auto* failed = std::get_if<ProbeFailed>(&failure)) {
            record_failure(state, candidate, "probe: " + failed->text);
            all_timed_out = false;
            continue;
        }
        // Unavailable: nothing is learnt about this back-end.
        if (candidate == crashed) {
            (void)count_start_crash(state, candidate,
                                    "start: closed before its first frame twice in a row");
        }
        // Starts the search at this candidate, not after it: being unable to probe says nothing
        // against it. It is passed over only if the count above has just made it a failure.
        const auto usable =
            std::find_if(candidates.begin() + static_cast<std::ptrdiff_t>(k), candidates.end(),
                         [&](GraphicsBackend backend) { return !has_failure(state, backend); });
        return {usable != candidates.end() ? *usable : GraphicsBackend::Software, false};
    }
    // Reached when the candidates or the budget ran out. If nothing but timeouts was seen, the
    // first candidate is still started; any other failure makes it Software. Neither is
    // remembered.
    return {all_timed_out ? candidates.front() : GraphicsBackend::Software, false};
}

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

// ---- Crash test switch -------------------------------------------------------------------------

std::string_view stage_text(CrashStage stage) {
    switch (stage) {
        case CrashStage::Probe:
            return "probe";
        case CrashStage::Start:
            return "start";
        case CrashStage::Frame:
            return "frame";
    }
    return "probe";
}

// Walks the comma-separated `stage:backend` entries until one matches. For "probe:gl, start:gpu"
// at Start on Dx12, the first entry has the wrong stage; the second, trimmed, splits into "start"
// and "gpu", and Dx12 is not Software, so the result is true. An entry without a colon is skipped.
bool crash_switch_matches(std::string_view value, CrashStage stage, GraphicsBackend backend) {
    while (true) {
        const auto comma = value.find(',');
        const std::string_view entry = unicode_text::trim_ascii_white_space(value.substr(0, comma));
        if (const auto colon = entry.find(':'); colon != std::string_view::npos) {
            const std::string_view word = entry.substr(colon + 1);
            if (entry.substr(0, colon) == stage_text(stage) &&
                (word == "*" || (word == "gpu" && backend != GraphicsBackend::Software) ||
                 word == identifier(backend))) {
                return true;
            }
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        value.remove_prefix(comma + 1);
    }
}

// Ends the process on purpose when the variable names this stage and back-end; does nothing when
// it is unset or not UTF-8.
void graphics_crash_switch(CrashStage stage, GraphicsBackend backend) {
    const char* value = std::getenv(std::string(crash_variable).c_str());
    if (value == nullptr || !unicode_text::is_valid_utf8(value) ||
        !crash_switch_matches(value, stage, backend)) {
        return;
    }
    const std::string line = fmt::format("{}: crashing at {} on {}\n", crash_variable,
                                         stage_text(stage), identifier(backend));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // The default end (no sanitizer's report), with the crash's line in the log.
    log::detail::reset_to_default_keeping_crash_line(SIGSEGV);
    std::raise(SIGSEGV);
    std::abort();
}

// ---- The graphics session ----------------------------------------------------------------------

SessionGuard::SessionGuard(GraphicsSession* session)
    : session_(session), unwinding_at_start_(std::uncaught_exceptions()) {}

// Moves the duty to unlock to the new guard; without clearing `owns_` in the old one, the mutex
// would be unlocked twice.
SessionGuard::SessionGuard(SessionGuard&& other) noexcept
    : session_(other.session_),
      unwinding_at_start_(other.unwinding_at_start_),
      owns_(std::exchange(other.owns_, false)) {}

SessionGuard::~SessionGuard() {
    if (!owns_) {
        return;
    }
    SessionSlot& s = slot();
    // More exceptions in flight than when the guard was made means that this scope is being left
    // by a throw, possibly with the session half changed. Comparing the counts keeps a guard made
    // during another unwinding from being mistaken for that.
    if (std::uncaught_exceptions() > unwinding_at_start_) {
        s.poisoned = true;
    }
    // Cleared before the unlock, since afterwards another thread may already have entered itself
    // as the owner.
    s.owner = std::thread::id{};
    s.mutex.unlock();
}

bool publish_graphics_session(GraphicsSession session) {
    SessionSlot& s = slot();
    std::lock_guard lock(s.mutex);
    if (s.published) {
        return false;
    }
    s.session = std::move(session);
    s.published = true;
    return true;
}

bool graphics_session_published() {
    return slot().published;
}

bool graphics_session_poisoned() {
    return slot().poisoned;
}

// Waits for the session and returns a guard that unlocks it, or nothing before publication. The
// mutex is not recursive, so a thread that still holds a guard must not call this again.
std::optional<SessionGuard> lock_graphics_session() {
    SessionSlot& s = slot();
    if (!s.published) {
        return std::nullopt;
    }
    s.mutex.lock();
    s.owner = std::this_thread::get_id();
    return SessionGuard(&*s.session);
}

// Registered as the marker cleanup, so it may run on a thread that holds the session, and it does
// not wait for the lock. The owner test comes first because try_lock on a std::mutex that the same
// thread already holds is undefined.
void try_remove_start_marker_after_failure() {
    SessionSlot& s = slot();
    if (!s.published || s.owner.load() == std::this_thread::get_id()) {
        return;
    }
    if (!s.mutex.try_lock()) {
        return;
    }
    // A poisoned session may be half changed, so its files are left alone and the marker stays.
    if (!s.poisoned) {
        s.owner = std::this_thread::get_id();
        remove_start_marker(s.session->files);
        s.owner = std::thread::id{};
    }
    s.mutex.unlock();
}

// ---- Back-end choice ---------------------------------------------------------------------------

ChoiceEnvironment system_choice_environment() {
    ChoiceEnvironment environment;
    environment.variable = environment_variable;
    environment.local_data_dir = [] { return local_data_dir(); };
    environment.machine_key = [] { return machine_key(); };
    environment.probe = [](GraphicsBackend backend, std::chrono::nanoseconds limit) {
        return run_probe(backend, limit);
    };
    environment.now = [] { return std::chrono::steady_clock::now(); };
    environment.pid = static_cast<std::uint32_t>(::getpid());
    return environment;
}

namespace {

// Switched off, or a back-end asked for by a variable: the toolkit's own choice.
bool fallback_switched_off(const ChoiceEnvironment& environment) {
    // Being set is enough here, even to an empty value; the variables below count only when they
    // hold text.
    if (environment.variable(no_fallback_variable)) {
        log::info(log_target, fmt::format("{} set: the graphics backend is {}'s choice, with no "
                                          "fallback",
                                          no_fallback_variable, ui::toolkit_name));
        return true;
    }
    for (const std::string_view name : {graphics_layer_variable, ui::runtime::backend_variable}) {
        if (const auto value = environment.variable(name); value && !value->empty()) {
            log::info(log_target,
                      fmt::format("{} set: the graphics backend is the one asked for, with no "
                                  "fallback",
                                  name));
            return true;
        }
    }
    return false;
}

// What this start tries: the back-end whose last start crashed first, then the others; the one
// known to work, without a probe; or every candidate.
struct ProbePlan {
    std::optional<GraphicsBackend> crashed;
    std::optional<GraphicsBackend> known_working;
    std::vector<GraphicsBackend> candidates;
};

ProbePlan plan_probes(State& state, const std::optional<GraphicsBackend>& stale) {
    ProbePlan plan;
    // A crashed start outranks a known working back-end, so the crashed one is probed again before
    // it is used. One that already has a failure is not put first; the other branches decide.
    if (stale && !has_failure(state, *stale)) {
        plan.crashed = *stale;
        plan.candidates.push_back(*stale);
        for (const GraphicsBackend backend : probe_candidates(state)) {
            if (backend != *stale) {
                plan.candidates.push_back(backend);
            }
        }
    } else if (state.working && !has_failure(state, *state.working)) {
        plan.known_working = *state.working;
    } else {
        plan.candidates = probe_candidates(state);
    }
    return plan;
}

void log_start_notes(bool found, bool held_by_another, const std::optional<GraphicsBackend>& stale,
                     const std::string& key) {
    if (!found) {
        log::info(log_target,
                  "Graphics: nothing known for this version and these drivers, probing "
                  "backends",
                  {{"key", key}});
    }
    if (held_by_another) {
        log::info(log_target,
                  "Graphics: another Quorvane is starting, so its start marker is left alone");
    }
    if (stale) {
        log::warn(log_target,
                  "Graphics: the last start on this backend closed before its first frame",
                  {{"backend", shown_text(*stale)}});
    }
}

// The back-end this start runs on, probed when nothing is known to work and the state saves.
void choose_running_backend(const ChoiceEnvironment& environment, GraphicsSession& session,
                            const ProbePlan& plan) {
    State& state = session.files.current;
    // Saved before any probe, to learn whether the outcome could be kept at all. If not, the
    // default is started unprobed and is not remembered.
    const bool first_save = save_graphics_state(session.files);
    if (plan.known_working) {
        session.running_backend = *plan.known_working;
        session.remember = true;
    } else if (!first_save) {
        log::warn(log_target,
                  "Graphics: its state cannot be saved, so no probe: starting on the "
                  "default");
        session.running_backend = GraphicsBackend::Default;
        session.remember = false;
    } else {
        const LoopResult result = probe_loop(environment, state, plan.candidates, plan.crashed);
        session.running_backend = result.backend;
        session.remember = result.remember;
        (void)save_graphics_state(session.files);
    }

    // Two different events; clang-tidy 14 takes the two branches for clones.
    if (has_entries(state)) {  // NOLINT(bugprone-branch-clone)
        log::warn(log_target, "Graphics backend chosen after others failed",
                  {{"backend", shown_text(session.running_backend)},
                   {"failed", join_graphics_details(state)}});
    } else {
        log::info(
            log_target, "Graphics backend chosen",
            {{"backend", shown_text(session.running_backend)}, {"remember", session.remember}});
    }
}

}  // namespace

Choice decide_graphics_backend(const ChoiceEnvironment& environment) {
    if (fallback_switched_off(environment)) {
        return {};
    }
    const auto data_dir = environment.local_data_dir();
    if (!data_dir || !unicode_text::is_valid_utf8(data_dir->native())) {
        log::warn(log_target, fmt::format("No local data directory: the graphics backend is {}'s "
                                          "choice, with no fallback",
                                          ui::toolkit_name));
        return {};
    }
    const std::filesystem::path directory = *data_dir / product_folder;
    std::error_code ignored;
    create_private_directories(directory, ignored);  // a failure shows at the first save

    const MachineKey key = environment.machine_key();
    LoadedState loaded = load_graphics_state(directory, key.key);
    GraphicsSession session;
    session.files = std::move(loaded.files);
    session.adapters = key.adapters;
    // Points into `session`, so every use must come before the session is moved into the choice
    // below.
    State& state = session.files.current;

    const MarkerReading marker = read_start_marker(directory);
    const bool held_by_another = std::holds_alternative<MarkerHeldByAnother>(marker);
    std::optional<GraphicsBackend> stale;
    // A marker left under another key comes from another version or other drivers and says nothing
    // about this pairing.
    if (const auto* found = std::get_if<StaleMarker>(&marker); found && found->key == key.key) {
        stale = found->backend;
    }

    const ProbePlan plan = plan_probes(state, stale);
    log_start_notes(loaded.found, held_by_another, stale, key.key);
    choose_running_backend(environment, session, plan);

    if (!held_by_another) {
        const bool flush = !loaded.found || stale.has_value() || has_entries(state);
        write_start_marker(session.files, Marker{key.key, session.running_backend, environment.pid},
                           flush);
    }
    Choice choice;
    choice.backend = session.running_backend;
    choice.session = std::move(session);
    return choice;
}

std::optional<GraphicsBackend> choose_graphics_backend(const ChoiceEnvironment& environment) {
    Choice choice = decide_graphics_backend(environment);
    if (!choice.backend) {
        return std::nullopt;
    }
    (void)publish_graphics_session(std::move(*choice.session));
    set_start_marker_cleanup(try_remove_start_marker_after_failure);
    graphics_crash_switch(CrashStage::Start, *choice.backend);
    return choice.backend;
}

std::optional<GraphicsBackend> choose_graphics_backend() {
    return choose_graphics_backend(system_choice_environment());
}

// Joins what the state holds into one line, failures first, such as "OpenGL: probe: no adapter,
// drew in software; DX12: start: closed before its first frame, once". An empty state gives an
// empty text.
std::string join_graphics_details(const State& state) {
    std::vector<std::string> items;
    for (const Failure& failure : state.failures) {
        items.push_back(fmt::format("{}: {}", shown_text(failure.backend), failure.how));
    }
    for (const GraphicsBackend backend : state.timeouts) {
        items.push_back(fmt::format("{}: probe: no frame in time, once", shown_text(backend)));
    }
    for (const GraphicsBackend backend : state.start_crashes) {
        items.push_back(
            fmt::format("{}: start: closed before its first frame, once", shown_text(backend)));
    }
    return fmt::format("{}", fmt::join(items, "; "));
}

// ---- First frame and back-end report -----------------------------------------------------------

bool hand_off_first_frame(GraphicsSession& session) {
    // Only the first call does the work, so true is returned once per session and one marker
    // thread is started.
    if (session.first_frame_seen) {
        return false;
    }
    session.first_frame_seen = true;
    State& state = session.files.current;
    // A frame breaks the run of crashed starts, so an old entry no longer counts.
    remove_backend(state.start_crashes, session.running_backend);
    // `remember` is false for a choice made without a successful probe; such a choice must not
    // become known working, or the next start would skip its probes.
    if (session.remember && !has_failure(state, session.running_backend)) {
        state.working = session.running_backend;
    }
    (void)save_graphics_state(session.files);
    return true;
}

void spawn_graphics_marker_thread() {
    GraphicsBackend running = GraphicsBackend::Default;
    {
        // The inner scope releases the session before the thread is made; only the copied back-end
        // crosses over.
        auto session = lock_graphics_session();
        if (!session || !hand_off_first_frame(**session)) {
            return;
        }
        running = (*session)->running_backend;
    }
    try {
        std::thread([running] {
            set_current_thread_name("graphics-marker");
            clear_start_marker_on_frame(running);
        }).detach();
    } catch (const std::system_error&) {
        // The marker stays held until the end of the event loop.
    }
}

void clear_start_marker_on_frame(GraphicsBackend backend, std::chrono::nanoseconds delay) {
    // Sleeps before locking, so the session stays free for others, and a crash within the delay
    // still leaves the marker for the next start.
    std::this_thread::sleep_for(delay);
    if (auto session = lock_graphics_session()) {
        remove_start_marker((*session)->files);
    }
    // Comes after the marker's removal, so this crash does not count as a failed start.
    graphics_crash_switch(CrashStage::Frame, backend);
}

bool record_backend_report(GraphicsSession& session, std::string_view backend,
                           std::string_view adapter) {
    State& state = session.files.current;
    if (state.adapter != adapter) {
        state.adapter = std::string(adapter);
    }
    bool notice = false;
    // The notice is due when drawing ended up in software after a recorded failure. Software
    // alone, without a failure, gives none, and `notice_shown` is set before the save so that it
    // appears once.
    if (!names_gpu_backend(backend) && !state.failures.empty() && !state.notice_shown) {
        state.notice_shown = true;
        log::warn(log_target,
                  "Graphics: drawing in software after a failure, showing the software rendering "
                  "notice",
                  {{"backend", backend}});
        notice = true;
    }
    (void)save_graphics_state(session.files);
    return notice;
}

bool record_backend_report(std::string_view backend, std::string_view adapter) {
    auto session = lock_graphics_session();
    return session && record_backend_report(**session, backend, adapter);
}

// ---- End of the event loop ---------------------------------------------------------------------

bool end_graphics_session(GraphicsSession& session, const std::optional<std::string>& start_error,
                          std::span<const std::string> arguments) {
    // Removed with or without an error, since reaching the end of the event loop is not a crash.
    remove_start_marker(session.files);
    if (!start_error || session.first_frame_seen) {
        return false;
    }
    log::warn(log_target, "Graphics: the GUI toolkit could not start this backend",
              {{"backend", shown_text(session.running_backend)}, {"error", *start_error}});
    record_failure(session.files.current, session.running_backend, "start: " + *start_error);
    (void)save_graphics_state(session.files);
    // True means that a relaunch may follow. The switch that relaunch_with_graphics_retried adds
    // stops a second one, so there is one retry instead of an endless chain; the failure is
    // recorded either way.
    return std::ranges::find(arguments, std::string(retried_switch)) == arguments.end();
}

bool end_graphics_session(const std::optional<std::string>& start_error,
                          std::span<const std::string> arguments) {
    auto session = lock_graphics_session();
    return session && end_graphics_session(**session, start_error, arguments);
}

bool relaunch_with_graphics_retried(std::span<const std::string> arguments) {
    std::vector<std::string> words(arguments.begin(), arguments.end());
    if (words.empty()) {
        words.emplace_back("quorvane");
    }
    words.emplace_back(retried_switch);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        // `words` must not change from here on: the pointers refer to its strings' own buffers.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own keeps the new process from being hung up with this one's terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // /proc/self/exe names the running program itself, so the relaunch does not depend on how it
    // was called or on PATH. The result is an error number, not errno.
    const int rc =
        ::posix_spawn(&pid, "/proc/self/exe", nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        log::warn(log_target, "Graphics: could not start Quorvane again",
                  {{"error", std::string(std::strerror(rc))}});
        return false;
    }
    log::info(log_target, "Graphics: started Quorvane again to try the next backend");
    return true;
}

}  // namespace quorvane::graphics_fallback
