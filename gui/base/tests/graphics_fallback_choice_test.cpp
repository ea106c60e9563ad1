// The back-end choice on a fake prober and a clock the test drives, the machine key on fixture
// trees, the crash switch's entries and the session hand-offs.

#include <deque>
#include <map>
#include <set>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <quorvane/graphics_fallback/graphics_fallback.hpp>

#include "child_process.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace gf = quorvane::graphics_fallback;
using gf::GraphicsBackend;
using namespace std::chrono_literals;

namespace {

// drew_with is the renderer the probe says it drew through. The choice tells GPU from software
// drawing by that name, so "gl" passes and "software" or "OpenGL" does not. The adapter text is
// just saved with the state.
gf::ProbeOutcome success(std::string drew_with, std::string adapter = "Adapter") {
    return gf::ProbeSuccess{std::move(drew_with), std::move(adapter)};
}
// Also the value the fake prober compares against to decide how far its clock moves.
gf::ProbeOutcome timed_out() {
    return gf::ProbeFailure{gf::ProbeTimedOut{}};
}
gf::ProbeOutcome failed(std::string text) {
    return gf::ProbeFailure{gf::ProbeFailed{std::move(text)}};
}
// Unlike failed(), this stands for a probe that could not run at all, so it says nothing about the
// backend and must leave no record.
gf::ProbeOutcome unavailable(std::string text) {
    return gf::ProbeFailure{gf::ProbeUnavailable{std::move(text)}};
}

// One request to the prober. The defaulted equality lets a test compare a whole vector of calls,
// so backends, their order and their time limits are checked together.
struct ProbeCall {
    GraphicsBackend backend;
    std::chrono::nanoseconds limit;
    friend bool operator==(const ProbeCall&, const ProbeCall&) = default;
};

// A machine: its data folder, variables, key, and the outcomes its probes will have.
class FakeMachine {
  public:
    // The transparent std::less<> lets the lookup take the string_view it is given without
    // building a string first.
    std::map<std::string, std::string, std::less<>> variables;
    // Version, a bar, then the adapters. The environment cuts at the first bar to get the
    // adapters; a key without a bar would give npos + 1 = 0 and so the whole key.
    std::string key = "1.0.0|i915 [8086:9bc4] 6.1.0";
    // The script of one or more starts: each probe takes the front outcome, and what a start
    // leaves unused stays for the next one.
    std::deque<gf::ProbeOutcome> outcomes;
    std::vector<ProbeCall> calls;
    // The probe lambda moves this clock forward, so time limits are tested without waiting, and it
    // runs on from one start to the next.
    std::chrono::steady_clock::time_point now{};
    std::optional<std::filesystem::path> data_dir;

    // Set in the body because dir_ is declared after data_dir: a member initializer for data_dir
    // would read dir_ before it is constructed.
    FakeMachine() { data_dir = dir_.path(); }

    // The callbacks capture this machine by pointer, so they see later changes to its fields, and
    // the environment must not outlive the machine.
    gf::ChoiceEnvironment environment() {
        gf::ChoiceEnvironment e;
        e.variable = [this](std::string_view name) -> std::optional<std::string> {
            // A variable set to an empty string comes back as an empty string, not as nullopt. The
            // choice treats the two differently for QUORVANE_NO_GRAPHICS_FALLBACK.
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        };
        e.local_data_dir = [this] { return data_dir; };
        e.machine_key = [this] { return gf::MachineKey{key, key.substr(key.find('|') + 1)}; };
        e.probe = [this](GraphicsBackend backend, std::chrono::nanoseconds limit) {
            calls.push_back({backend, limit});
            // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must
            // return an outcome. The made-up failure below then keeps front() from being called on
            // an empty deque.
            EXPECT_FALSE(outcomes.empty()) << "an unexpected probe of " << gf::identifier(backend);
            if (outcomes.empty()) {
                return failed("unscripted");
            }
            gf::ProbeOutcome outcome = outcomes.front();
            outcomes.pop_front();
            // A timed-out probe uses up its whole limit, another one takes a second. The limits
            // the tests expect fit a total of 30 s: after a time-out of 20 s and a failure of 1 s,
            // the third probe gets 30 - 21 = 9 s.
            now += outcome == timed_out() ? limit : std::chrono::nanoseconds(1s);
            return outcome;
        };
        e.now = [this] { return now; };
        e.pid = 4242;
        return e;
    }

    // One start: the choice, then the process ends (the marker stays on disk unless removed).
    gf::Choice start() {
        // Forgets the calls of the start before, so a test that starts twice compares the second
        // start's probes alone. The outcomes and the clock are kept.
        calls.clear();
        return gf::decide_graphics_backend(environment());
    }

    // One start that draws: its marker goes at the first frame.
    gf::Choice start_and_draw() {
        gf::Choice choice = start();
        // There is no session when the fallback is switched off, and then no marker to remove.
        if (choice.session) {
            gf::remove_start_marker(choice.session->files);
        }
        return choice;
    }

    // The constructor does not create this folder, so a test can check that a start left it
    // absent, or put a plain file in its place.
    [[nodiscard]] std::filesystem::path state_dir() const { return dir_.path() / "Quorvane"; }
    // Reads the state back from disk through the library's own loader, so a test checks what the
    // next start would find and not what the last one held in memory.
    [[nodiscard]] gf::State state() const {
        return gf::load_graphics_state(state_dir(), key).files.current;
    }
    // Writes a state file that holds this one state. The encoder takes a vector because the file
    // can hold the states of several keys.
    void save(const gf::State& state) const {
        std::filesystem::create_directories(state_dir());
        write_text(state_dir() / "graphics.toml", *gf::encode_states(std::vector{state}));
    }
    [[nodiscard]] bool marker_on_disk() const {
        return std::filesystem::exists(state_dir() / "graphics-start.toml");
    }

  private:
    TempDir dir_;
};

// A state with nothing known but its key; a test adds the facts it needs before saving it.
gf::State state_of(std::string key) {
    gf::State state;
    state.key = std::move(key);
    return state;
}

// Keeps the messages of one level from the fallback's own log target, in the order logged, so
// other logging in the process cannot upset the tests that compare the whole list.
std::vector<std::string> messages_at(const LogCapture& capture, quorvane::log::Level level) {
    std::vector<std::string> out;
    for (const auto& event : capture.events()) {
        if (event.level == level && event.target == gf::log_target) {
            out.push_back(event.message);
        }
    }
    return out;
}

// Returns the first event with exactly this text, or null. The pointer leads into the vector
// passed in, so tests that read its fields first keep the events in a local variable, and assert
// that it is not null.
const LogCapture::Event* find_event(const std::vector<LogCapture::Event>& events,
                                    std::string_view message) {
    for (const auto& event : events) {
        if (event.message == message) {
            return &event;
        }
    }
    return nullptr;
}

}  // namespace

TEST(GraphicsChoice, NewKeyProbesDefaultFirstWithTwentySecondsAndRemembersIt) {
    FakeMachine machine;
    // The adapter is a software rasterizer, yet the drawing went through "gl": the backend counts
    // as working because the choice goes by the renderer name, not by the adapter text.
    machine.outcomes = {success("gl", "llvmpipe (LLVM 15.0.6, 256 bits)")};
    LogCapture capture;
    const gf::Choice choice = machine.start();
    EXPECT_EQ(choice.backend, GraphicsBackend::Default);
    ASSERT_TRUE(choice.session);
    // The backend's probe passed, so the session may remember it. The tests that start on a
    // backend without a passing probe expect false here.
    EXPECT_TRUE(choice.session->remember);
    EXPECT_FALSE(choice.session->first_frame_seen);
    EXPECT_EQ(choice.session->adapters, "i915 [8086:9bc4] 6.1.0");
    EXPECT_EQ(machine.calls, (std::vector<ProbeCall>{{GraphicsBackend::Default, 20s}}));
    EXPECT_EQ(machine.state().working, GraphicsBackend::Default);
    EXPECT_EQ(machine.state().adapter, "llvmpipe (LLVM 15.0.6, 256 bits)");
    const auto events = capture.events();
    const auto* note = find_event(
        events, "Graphics: nothing known for this version and these drivers, probing backends");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->field("key"), machine.key);
    const auto* chosen = find_event(events, "Graphics backend chosen");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->field("backend"), "default (Vulkan, DX12)");
    EXPECT_EQ(chosen->field("remember"), "true");
    ASSERT_NE(find_event(events, "Graphics probe presented a frame"), nullptr);
    // The marker is held open by the session.
    ASSERT_TRUE(choice.session->files.marker);
    // The text is compared whole, so the order of the three lines and the fake pid 4242 are part
    // of the check. The other tests write their own markers in this same form.
    EXPECT_EQ(read_text(machine.state_dir() / "graphics-start.toml"),
              "key = \"" + machine.key + "\"\nbackend = \"default\"\npid = 4242\n");
}

// A probe would fail this test twice over: the call list would not be empty, and the prober has no
// outcome scripted.
TEST(GraphicsChoice, KnownWorkingBackendStartsWithoutAProbeOrAWrite) {
    FakeMachine machine;
    gf::State known = state_of(machine.key);
    known.working = GraphicsBackend::Gl;
    machine.save(known);
    // Taken before the start and compared after it, since rewriting the same content would still
    // change the file's time.
    const auto before = std::filesystem::last_write_time(machine.state_dir() / "graphics.toml");
    LogCapture capture;
    const gf::Choice choice = machine.start();
    EXPECT_EQ(choice.backend, GraphicsBackend::Gl);
    EXPECT_TRUE(machine.calls.empty());
    EXPECT_EQ(std::filesystem::last_write_time(machine.state_dir() / "graphics.toml"), before);
    EXPECT_TRUE(messages_at(capture, quorvane::log::Level::Warn).empty());
}

// A marker left on disk means that a start ended before its first frame. One such end is counted
// and the backend is probed again; a second in a row makes it a failure even though the probe
// passes.
TEST(GraphicsChoice, StaleMarkerTwiceProbesItFirstCountsOnceThenFailsAndMovesOn) {
    FakeMachine machine;
    gf::State known = state_of(machine.key);
    known.working = GraphicsBackend::Gl;
    machine.save(known);
    const std::string stale_gl = "key = \"" + machine.key + "\"\nbackend = \"gl\"\npid = 1\n";
    // Written as a plain file that no process holds, which makes it stale. A marker still held by
    // its writer is treated as another instance starting.
    write_text(machine.state_dir() / "graphics-start.toml", stale_gl);

    machine.outcomes = {success("gl")};
    LogCapture capture;
    gf::Choice first = machine.start();
    EXPECT_EQ(first.backend, GraphicsBackend::Gl);
    EXPECT_EQ(machine.calls, (std::vector<ProbeCall>{{GraphicsBackend::Gl, 20s}}));
    // Counted as one crash and not yet as a failure, so OpenGL is still chosen after its passing
    // probe.
    EXPECT_EQ(machine.state().start_crashes, std::vector{GraphicsBackend::Gl});
    EXPECT_TRUE(machine.state().failures.empty());
    const auto events = capture.events();
    const auto* note = find_event(
        events, "Graphics: the last start on this backend closed before its first frame");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->field("backend"), "OpenGL");
    // Dropping the session lets go of the marker without deleting it, as the end of a process
    // does. If it were still held, the next start would take it for another instance and not count
    // a crash.
    first = {};  // this start dies too: its marker stays
    ASSERT_TRUE(machine.marker_on_disk());

    machine.outcomes = {success("gl"), success("vulkan")};
    const gf::Choice second = machine.start();
    EXPECT_EQ(second.backend, GraphicsBackend::Default);
    // OpenGL is probed first because the marker names it, with the 20 s of a first probe. It
    // passes but has now crashed twice, so the default is tried next with 10 s.
    EXPECT_EQ(machine.calls, (std::vector<ProbeCall>{{GraphicsBackend::Gl, 20s},
                                                     {GraphicsBackend::Default, 10s}}));
    const gf::State state = machine.state();
    EXPECT_EQ(state.failures,
              (std::vector<gf::Failure>{{GraphicsBackend::Gl,
                                         "start: closed before its first frame twice in a row, "
                                         "though its probe passed"}}));
    // The count is used up once it has become a failure, so the same crashes are not reported
    // twice.
    EXPECT_TRUE(state.start_crashes.empty());
    EXPECT_EQ(state.working, GraphicsBackend::Default);
}

// The marker names another version and other drivers, so it says nothing about OpenGL here: no
// probe, no crash counted, and the known backend is kept.
TEST(GraphicsChoice, StaleMarkerOfAnotherKeyIsOnlyDeleted) {
    FakeMachine machine;
    gf::State known = state_of(machine.key);
    known.working = GraphicsBackend::Software;
    machine.save(known);
    write_text(machine.state_dir() / "graphics-start.toml",
               "key = \"0.9|old\"\nbackend = \"gl\"\npid = 1\n");
    const gf::Choice choice = machine.start();
    EXPECT_EQ(choice.backend, GraphicsBackend::Software);
    EXPECT_TRUE(machine.calls.empty());
    EXPECT_EQ(machine.state(), known);
}

TEST(GraphicsChoice, TwoTimeOutsInARowBecomeAFailureAndAllTimedOutChoosesTheFirst) {
    FakeMachine machine;
    machine.outcomes = {timed_out(), timed_out()};
    // Drawing removes the marker. Without that, the second start would also count a start crash
    // and the test would no longer be about time-outs alone.
    const gf::Choice first = machine.start_and_draw();
    // 20 s and 10 s use up the 30 s, so OpenGL and software get no probe.
    EXPECT_EQ(machine.calls, (std::vector<ProbeCall>{{GraphicsBackend::Default, 20s},
                                                     {GraphicsBackend::Dx12, 10s}}));
    // Time-outs alone do not prove a backend broken, so the start goes to the first one probed,
    // but does not remember it.
    EXPECT_EQ(first.backend, GraphicsBackend::Default);
    EXPECT_FALSE(first.session->remember);
    EXPECT_EQ(machine.state().timeouts,
              (std::vector{GraphicsBackend::Default, GraphicsBackend::Dx12}));

    machine.outcomes = {timed_out(), timed_out()};
    LogCapture capture;
    const gf::Choice second = machine.start_and_draw();
    EXPECT_EQ(second.backend, GraphicsBackend::Default);
    const gf::State state = machine.state();
    // The second time-out of each backend turns its note into a failure and takes it off the
    // time-out list. The default is still chosen, as this start too saw nothing but time-outs.
    EXPECT_EQ(state.failures,
              (std::vector<gf::Failure>{
                  {GraphicsBackend::Default, "probe: no frame in time, twice in a row"},
                  {GraphicsBackend::Dx12, "probe: no frame in time, twice in a row"}}));
    EXPECT_TRUE(state.timeouts.empty());
    const auto events = capture.events();
    const auto* chosen = find_event(events, "Graphics backend chosen after others failed");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->field("failed"),
              "default (Vulkan, DX12): probe: no frame in time, twice in a row; DX12: probe: no "
              "frame in time, twice in a row");
}

// Three starts: the default times out, passes, then times out again. The pass in between clears
// the note, so the last time-out counts as the first.
TEST(GraphicsChoice, APassingProbeBetweenTwoTimeOutsForgetsTheFirst) {
    FakeMachine machine;
    machine.outcomes = {timed_out(), success("gl")};
    EXPECT_EQ(machine.start_and_draw().backend, GraphicsBackend::Dx12);
    gf::State state = machine.state();
    // With a working backend on record the next start would not probe at all, and the scripted
    // outcome would stay unused.
    state.working.reset();  // probe afresh next time
    machine.save(state);
    machine.outcomes = {success("gl")};
    EXPECT_EQ(machine.start_and_draw().backend, GraphicsBackend::Default);
    EXPECT_TRUE(machine.state().timeouts.empty());
    state = machine.state();
    state.working.reset();
    machine.save(state);
    machine.outcomes = {timed_out(), success("gl")};
    (void)machine.start_and_draw();
    EXPECT_EQ(machine.state().timeouts, std::vector{GraphicsBackend::Default});
    EXPECT_TRUE(machine.state().failures.empty());
}

// One real failure among the time-outs changes the result: the start goes to software and not to
// the first backend. Software itself was not probed, so it is not remembered.
TEST(GraphicsChoice, OneFailureAmongTimeOutsChoosesSoftware) {
    FakeMachine machine;
    machine.outcomes = {timed_out(), failed("exit code 1: not available on this system"),
                        timed_out()};
    const gf::Choice choice = machine.start();
    // The default's time-out takes 20 s and the DX12 failure 1 s, which leaves 30 - 21 = 9 s for
    // OpenGL. Its time-out uses up the rest.
    EXPECT_EQ(machine.calls, (std::vector<ProbeCall>{{GraphicsBackend::Default, 20s},
                                                     {GraphicsBackend::Dx12, 10s},
                                                     {GraphicsBackend::Gl, 9s}}));
    EXPECT_EQ(choice.backend, GraphicsBackend::Software);
    EXPECT_FALSE(choice.session->remember);
    EXPECT_EQ(machine.state().failures,
              (std::vector<gf::Failure>{
                  {GraphicsBackend::Dx12, "probe: exit code 1: not available on this system"}}));
}

TEST(GraphicsChoice, AllFourFailedAreClearedAndProbedAgain) {
    FakeMachine machine;
    gf::State known = state_of(machine.key);
    // With a failure on record for every backend there would be no candidate left, so the old
    // records are dropped and the probing starts over.
    for (const auto backend : gf::all_backends) {
        gf::record_failure(known, backend, "probe: old");
    }
    machine.save(known);
    machine.outcomes = {failed("signal 11 (access violation)"), failed("exit code 1: x"),
                        failed("exit code 3"), failed("exit code 1: y")};
    const gf::Choice choice = machine.start();
    EXPECT_EQ(machine.calls.size(), 4u);
    EXPECT_EQ(choice.backend, GraphicsBackend::Software);
    EXPECT_FALSE(choice.session->remember);
    const gf::State state = machine.state();
    ASSERT_EQ(state.failures.size(), 4u);
    // The text of the new probe and not "probe: old" shows that the record was replaced. The
    // failures stand in the order of the probes, with software last.
    EXPECT_EQ(state.failures[0].how, "probe: signal 11 (access violation)");
    EXPECT_EQ(state.failures[3].backend, GraphicsBackend::Software);
}

// When the default draws in software, that answers the question for the whole machine, so software
// is chosen and remembered after one probe with no failure recorded. When DX12 is asked for by
// name, the same result counts against DX12.
TEST(GraphicsChoice, SoftwareDrawingOfDefaultChoosesSoftwareOfDx12IsAFailure) {
    FakeMachine machine;
    machine.outcomes = {success("software", "SDL software renderer")};
    EXPECT_EQ(machine.start().backend, GraphicsBackend::Software);
    EXPECT_EQ(machine.state().working, GraphicsBackend::Software);
    EXPECT_TRUE(machine.state().failures.empty());

    FakeMachine other;
    // "OpenGL" is not one of the accepted GPU names, so the DX12 probe counts as drawn in
    // software. "GL" is accepted because case does not matter.
    other.outcomes = {failed("exit code 3"), success("OpenGL"), success("GL")};
    EXPECT_EQ(other.start().backend, GraphicsBackend::Gl);
    EXPECT_EQ(
        other.state().failures,
        (std::vector<gf::Failure>{{GraphicsBackend::Default, "probe: exit code 3"},
                                  {GraphicsBackend::Dx12, "probe: no adapter, drew in software"}}));
}

TEST(GraphicsChoice, UnavailableProbeStartsOnTheCurrentCandidateRecordingNothing) {
    FakeMachine machine;
    machine.outcomes = {failed("exit code 1: x"), unavailable("could not start: no memory")};
    LogCapture capture;
    const gf::Choice choice = machine.start();
    EXPECT_EQ(choice.backend, GraphicsBackend::Dx12);
    EXPECT_FALSE(choice.session->remember);
    // The one failure is the default's. DX12, whose probe could not run, gets no entry and is
    // still started.
    EXPECT_EQ(machine.state().failures.size(), 1u);
    const auto events = capture.events();
    const auto* event =
        find_event(events, "Graphics probe could not run; starting without one, nothing recorded");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->field("how"), "could not start: no memory");
}

TEST(GraphicsChoice, AFailedFirstSaveStartsOnTheDefaultWithoutAProbe) {
    FakeMachine machine;
    // A file where the state folder should be: nothing can be written inside it.
    std::filesystem::create_directories(machine.state_dir().parent_path());
    write_text(machine.state_dir(), "not a folder");
    LogCapture capture;
    const gf::Choice choice = machine.start();
    EXPECT_EQ(choice.backend, GraphicsBackend::Default);
    EXPECT_FALSE(choice.session->remember);
    // If the state cannot be saved there is no probe: its result would be lost and the next start
    // would have to probe again.
    EXPECT_TRUE(machine.calls.empty());
    // The matcher checks number and order: the state is tried first, then the marker, and both
    // fail because the folder's name is taken by a file. The start itself still goes ahead.
    EXPECT_THAT(
        messages_at(capture, quorvane::log::Level::Warn),
        testing::ElementsAre("Graphics: could not write",
                             "Graphics: its state cannot be saved, so no probe: starting on "
                             "the default",
                             "Graphics: could not write the start marker"));
}

TEST(GraphicsChoice, VariablesSwitchItOff) {
    struct Case {
        std::map<std::string, std::string, std::less<>> variables;
        std::optional<std::string> info;  // none: the fallback runs
    };
    // An empty QUORVANE_NO_GRAPHICS_FALLBACK still counts as set, while the other two must have a
    // value. SDL_RENDER_DRIVER is looked at before UI_BACKEND, so with both filled the message
    // names the first.
    const Case cases[] = {
        {{{"QUORVANE_NO_GRAPHICS_FALLBACK", ""}},
         "QUORVANE_NO_GRAPHICS_FALLBACK set: the graphics backend is ui's choice, with no "
         "fallback"},
        {{{"SDL_RENDER_DRIVER", "software"}, {"UI_BACKEND", "gl"}},
         "SDL_RENDER_DRIVER set: the graphics backend is the one asked for, with no fallback"},
        {{{"SDL_RENDER_DRIVER", ""}, {"UI_BACKEND", "gl"}},
         "UI_BACKEND set: the graphics backend is the one asked for, with no fallback"},
        {{{"SDL_RENDER_DRIVER", ""}, {"UI_BACKEND", ""}}, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeMachine machine;
        machine.variables = c.variables;
        // Used by the last row alone. In the others the fallback is off and the outcome stays in
        // the queue.
        machine.outcomes = {success("gl")};
        LogCapture capture;
        const gf::Choice choice = machine.start();
        if (c.info) {
            EXPECT_EQ(choice.backend, std::nullopt);
            EXPECT_FALSE(choice.session);
            // Compared as a whole list, so a second info line would fail the test too.
            EXPECT_EQ(messages_at(capture, quorvane::log::Level::Info),
                      std::vector<std::string>{*c.info});
            // Switched off, the fallback leaves nothing on disk, not even its folder.
            EXPECT_FALSE(std::filesystem::exists(machine.state_dir()));
        } else {
            EXPECT_EQ(choice.backend, GraphicsBackend::Default);
        }
    }
}

// An empty backend means that nothing is forced on the toolkit. Without a folder for the state the
// start does not try to probe.
TEST(GraphicsChoice, NoLocalDataFolderLeavesTheToolkitsChoice) {
    FakeMachine machine;
    machine.data_dir.reset();
    LogCapture capture;
    EXPECT_EQ(machine.start().backend, std::nullopt);
    EXPECT_EQ(
        messages_at(capture, quorvane::log::Level::Warn),
        std::vector<std::string>{
            "No local data directory: the graphics backend is ui's choice, with no fallback"});
}

TEST(GraphicsChoice, AnotherStartingInstanceKeepsItsMarkerAndThisOneWritesNone) {
    FakeMachine machine;
    gf::State known = state_of(machine.key);
    known.working = GraphicsBackend::Gl;
    machine.save(known);
    // This stands for the other process. It must stay alive until the start below has run, because
    // it is the held marker, not the pid in its text, that the start has to respect.
    auto other = gf::load_graphics_state(machine.state_dir(), machine.key);
    gf::write_start_marker(other.files, {machine.key, GraphicsBackend::Gl, 99}, false);
    ASSERT_TRUE(other.files.marker);
    LogCapture capture;
    const gf::Choice choice = machine.start();
    EXPECT_EQ(choice.backend, GraphicsBackend::Gl);
    // The session exists, so the start goes on as normal; it just has no marker of its own to
    // remove later.
    EXPECT_FALSE(choice.session->files.marker);
    EXPECT_NE(
        find_event(capture.events(),
                   "Graphics: another Quorvane is starting, so its start marker is left alone"),
        nullptr);
    EXPECT_THAT(read_text(machine.state_dir() / "graphics-start.toml"),
                testing::HasSubstr("pid = 99"));
}

// The parts come in a fixed order, failures, then time-outs, then start crashes, whatever the
// backends are. An empty state gives an empty string and no stray separator.
TEST(GraphicsDetails, JoinsFailuresTimeOutsAndStartCrashes) {
    gf::State state;
    EXPECT_EQ(gf::join_graphics_details(state), "");
    gf::record_failure(state, GraphicsBackend::Dx12, "probe: exit code 1: x");
    state.timeouts = {GraphicsBackend::Gl};
    state.start_crashes = {GraphicsBackend::Default};
    EXPECT_EQ(
        gf::join_graphics_details(state),
        "DX12: probe: exit code 1: x; OpenGL: probe: no frame in time, once; default (Vulkan, "
        "DX12): start: closed before its first frame, once");
}

// The whole name must match, with case ignored and no trimming, so "gl " fails. "OpenGL", the name
// the log shows for that backend, is not accepted either.
TEST(GpuBackendNames, GpuInterfacesInAnyCase) {
    for (const char* yes : {"gl", "GL", "Dx12", "metal", "Vulkan"}) {
        EXPECT_TRUE(gf::names_gpu_backend(yes)) << yes;
    }
    for (const char* no : {"", "OpenGL", "software", "gl ", "vulkan2", "opengl"}) {
        EXPECT_FALSE(gf::names_gpu_backend(no)) << no;
    }
}

TEST(CrashSwitch, EntriesMatchExactly) {
    using S = gf::CrashStage;
    using B = GraphicsBackend;
    struct Case {
        const char* value;
        S stage;
        B backend;
        bool crashes;
    };
    // The value is a comma-separated list of stage:backend. Spaces around an entry are dropped,
    // but not those beside the colon, and case counts. "*" stands for every backend and "gpu" for
    // those other than software. Empty or unknown entries are passed over, so "x,,start:default"
    // still matches its last one.
    const Case cases[] = {
        {"nothing", S::Start, B::Default, false},
        {"start:dx12", S::Start, B::Default, false},
        {"start:dx12", S::Start, B::Dx12, true},
        {"frame:* , probe:gl", S::Frame, B::Software, true},
        {"frame:* , probe:gl", S::Probe, B::Gl, true},
        {"frame:* , probe:gl", S::Probe, B::Default, false},
        {"frame:* , probe:gl", S::Start, B::Gl, false},
        {"Start:gl", S::Start, B::Gl, false},
        {"start :gl", S::Start, B::Gl, false},
        {"start: gl", S::Start, B::Gl, false},
        {"start:GL", S::Start, B::Gl, false},
        {"start:", S::Start, B::Gl, false},
        {"start:gl:x", S::Start, B::Gl, false},
        {"start:gpu", S::Start, B::Default, true},
        {"start:gpu", S::Start, B::Dx12, true},
        {"start:gpu", S::Start, B::Gl, true},
        {"start:gpu", S::Start, B::Software, false},
        {"  start:software  ", S::Start, B::Software, true},
        {"\f\vstart:gl\r\n,\tprobe:gl", S::Probe, B::Gl, true},  // the six ASCII spaces
        {"x,,start:default", S::Start, B::Default, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gf::crash_switch_matches(c.value, c.stage, c.backend), c.crashes)
            << c.value << " at " << gf::stage_text(c.stage) << " on " << gf::identifier(c.backend);
    }
}

TEST(CrashSwitch, CrashesAsAFaultWithItsLine) {
    // The statement runs in a child process, so neither the variable nor the fault reaches the
    // other tests. The call on the default must return: had it crashed, the line would not name
    // dx12.
    EXPECT_EXIT(
        {
            ::setenv("QUORVANE_TEST_GRAPHICS_CRASH", "start:dx12", 1);
            gf::graphics_crash_switch(gf::CrashStage::Start, GraphicsBackend::Default);
            gf::graphics_crash_switch(gf::CrashStage::Start, GraphicsBackend::Dx12);
        },
        testing::KilledBySignal(SIGSEGV),
        "QUORVANE_TEST_GRAPHICS_CRASH: crashing at start on dx12\n");
}

// ---- Machine key -------------------------------------------------------------------------------

namespace {

// Builds the part of sysfs that the key is read from. Two cards may share a driver, but a card
// name can be used once per root, since creating the link again would throw.
void add_card(const std::filesystem::path& root, const std::string& name, const std::string& driver,
              const std::string& vendor, const std::string& device) {
    const auto card = root / "sys/class/drm" / name;
    std::filesystem::create_directories(card / "device");
    std::filesystem::create_directories(root / "sys/bus/pci/drivers" / driver);
    // As in the real sysfs, the driver's name is not in a file: it is the last part of the path
    // the link points to.
    std::filesystem::create_symlink(root / "sys/bus/pci/drivers" / driver, card / "device/driver");
    // The newline and the 0x prefix are as the kernel writes them. The key holds neither: 0x8086
    // becomes 8086.
    write_text(card / "device/vendor", vendor + "\n");
    write_text(card / "device/device", device + "\n");
}

}  // namespace

TEST(MachineKey, FixtureTree) {
    TempDir root;
    std::filesystem::create_directories(root / "proc/sys/kernel");
    write_text(root / "proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    // Added before card0, yet the key must name card0's driver first, so it cannot follow the
    // order of creation.
    add_card(root.path(), "card1", "i915", "0x8086", "0x9bc4");
    add_card(root.path(), "card0", "amdgpu", "0x1002", "0x73bf");
    add_card(root.path(), "card2", "i915", "0x8086", "0x9bc4");  // the same adapter twice
    std::filesystem::create_directories(root / "sys/module/amdgpu");
    write_text(root / "sys/module/amdgpu/version", "3.54\n");
    // A connector and a render node would name the same driver again: they are never read.
    add_card(root.path(), "card0-HDMI-A-1", "connector", "0x1", "0x2");
    add_card(root.path(), "renderD128", "render", "0x1", "0x2");
    // A card whose driver cannot be read is left out.
    std::filesystem::create_directories(root / "sys/class/drm/card3/device");

    gf::MachineKey key = gf::machine_key("1.2.3", root.path());
    // amdgpu has a module version file and shows 3.54; i915 has none and falls back to the kernel
    // release. card2 equals card1 and adds no second item.
    EXPECT_EQ(key.adapters, "amdgpu [1002:73bf] 3.54, i915 [8086:9bc4] 6.1.0-18-amd64");
    EXPECT_EQ(key.key, "1.2.3|" + key.adapters);

    // The user-space GL driver is part of each item, so a Mesa update alone changes the key.
    const auto dri = root / "usr/lib/x86_64-linux-gnu/dri";
    std::filesystem::create_directories(dri);
    write_text(dri / "radeonsi_dri.so", "mesa 1");
    const auto with_mesa = gf::machine_key("1.2.3", root.path());
    // 6 is the size of "mesa 1" in bytes. The file's time follows it and differs from run to run,
    // so just the beginning is compared.
    EXPECT_THAT(with_mesa.adapters,
                testing::StartsWith("amdgpu [1002:73bf] 3.54 radeonsi_dri.so 6 "));
    // Eight bytes and not six, so the key changes by the size even when both writes fall within
    // the same second.
    write_text(dri / "radeonsi_dri.so", "mesa 1.1");
    EXPECT_NE(gf::machine_key("1.2.3", root.path()).key, with_mesa.key);
}

TEST(MachineKey, WithoutCardsTheSoftwareGlLibraryStillNamesTheDriver) {
    // A machine that lists no card (a virtual machine, a container, a remote display) still
    // draws GL through the DRI library: an update of that library gives a new key.
    struct Case {
        std::string name;
        bool drm_folder;   // /sys/class/drm exists (holding no card)
        int library_size;  // bytes of swrast_dri.so; 0: no library
        // Seconds since the epoch. The last row is 86,400 s, one day, later than the others.
        std::int64_t library_time;
        std::string key;  // expected; "*" for a key of its own that names the library
    };
    const std::vector<Case> cases = {
        {"no drm folder, no library", false, 0, 0, "version|"},
        {"no card, no library", true, 0, 0, "version|"},
        {"no drm folder", false, 7, 1'700'000'000, "version|swrast_dri.so 7 1700000000"},
        {"no card", true, 7, 1'700'000'000, "version|swrast_dri.so 7 1700000000"},
        {"no card, the library of another size", true, 9, 1'700'000'000, "*"},
        {"no card, the library of another time", true, 7, 1'700'086'400, "*"},
    };
    // A set counts equal keys once, so the six rows give four keys only if having an empty drm
    // folder or none makes no difference.
    std::set<std::string> keys;
    for (const Case& c : cases) {
        // A new root for each row, so that no library or folder is carried over from the row
        // before.
        TempDir root;
        if (c.drm_folder) {
            // A render node and the version file are no cards.
            std::filesystem::create_directories(root / "sys/class/drm/renderD128");
            write_text(root / "sys/class/drm/version", "drm 1.1.0 20060810\n");
        }
        if (c.library_size != 0) {
            const auto dri = root / "usr/lib/dri";
            std::filesystem::create_directories(dri);
            write_text(dri / "swrast_dri.so",
                       std::string(static_cast<std::size_t>(c.library_size), 'm'));
            // The first entry is the access time and the second the modification time. They are
            // set after the write, which would otherwise put the current time in the key and make
            // it impossible to predict.
            const timespec times[2] = {{c.library_time, 0}, {c.library_time, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dri / "swrast_dri.so").c_str(), times, 0), 0);
        }
        const gf::MachineKey key = gf::machine_key("version", root.path());
        if (c.key == "*") {
            EXPECT_THAT(key.key, testing::StartsWith("version|swrast_dri.so ")) << c.name;
        } else {
            EXPECT_EQ(key.key, c.key) << c.name;
        }
        EXPECT_EQ(key.key, "version|" + key.adapters) << c.name;
        keys.insert(key.key);
    }
    // "version|", the library as first found, and one key for each change of it.
    EXPECT_EQ(keys.size(), 4u);
}
