// The telemetry window end to end: opened from the normal-mode screen's "Debug" menu by real
// clicks, closed by real keys and the close button, beside a simulated Ostrel whose telemetry
// the test rewrites. Each test is its own CTest.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <ui/testing/harness.hpp>

#include "simulated_telemetry_unit.hpp"
#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "view_probe.hpp"
#include "window_test.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using quorvane::AppState;
using Snapshot = std::shared_ptr<const dsp_device::session::TelemetrySnapshot>;
namespace testing = dsp_device::testing;

// Compared with each entry of the unit's request list, so counting the matches gives the number of
// telemetry polls.
constexpr std::uint8_t telemetry_request = 21;
// The value is a 32-bit float, so it takes the four bytes 69 to 72.
constexpr std::size_t input_one_peak = 69;  // the reply's bytes of input 1's linear peak

// The first physical unit found, with units under another kind of id passed over; null when there
// is none. The pointer leads into the application's state, so the steps look it up afresh each
// time rather than keep it.
const quorvane::DeviceEntry* unit_entry(const AppState& state) {
    for (const auto& [id, entry] : state.devices.normal_units) {
        if (std::holds_alternative<quorvane::DeviceId::Physical>(id.value)) {
            return &entry;
        }
    }
    return nullptr;
}

// True only once the entry exists, holds a snapshot and that snapshot has its adsp part. Later
// steps dereference unit_entry without a null check and rely on this condition having held first.
bool telemetry_arrived(const AppState& state) {
    const auto* entry = unit_entry(state);
    return entry != nullptr && entry->telemetry && entry->telemetry->adsp;
}

// Here 1 stands for an open window and 0 for a closed one. Without a session_input the answer is
// false even for 0, so a wait for 0 needs a value really sent, not just the absence of one.
bool session_told(const AppState& state, std::uint8_t open) {
    return state.session_input && state.session_input->last_sent == open;
}

// Counts over the whole list of requests, so a single result means little: the callers keep one
// count and wait for a later one to exceed it by a set number.
std::size_t telemetry_polls(testing::SimulatedUnit& unit) {
    return unit.with([](testing::UnitState& s) {
        const auto seen = s.requests();
        return static_cast<std::size_t>(std::ranges::count(seen, telemetry_request));
    });
}

// Writes the float's bits lowest byte first: 1.0 is 0x3F800000, so bytes 69 to 72 become 00, 00,
// 80, 3F. All four are written inside one with() call.
void set_input_one_peak(testing::SimulatedUnit& unit, float peak) {
    const auto bits = std::bit_cast<std::uint32_t>(peak);
    unit.with([&](testing::UnitState& s) {
        for (std::size_t i = 0; i < 4; ++i) {
            s.telemetry[input_one_peak + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    });
}

// The two clicks that open the telemetry window: the "Debug" item of the menu bar, then its
// entry.
std::vector<Step> open_from_the_menu() {
    // Waiting for the telemetry before the first click means that the window, once open, has a
    // unit's data to show. Each click waits until its own text is on screen.
    return {
        {"the unit's telemetry on its entry and the menu bar's \"Debug\" item",
         [](Driver& d) { return telemetry_arrived(d.state()) && d.shown().has("Debug"); },
         [](Driver& d) { d.click_text("Debug"); }},
        {"the \"Debug\" list with \"Device Telemetry\"",
         [](Driver& d) { return d.shown().has("Device Telemetry"); },
         [](Driver& d) { d.click_text("Device Telemetry"); }},
    };
}

// The window must be in the application's state and also exist in SDL, as the steps that follow
// push input straight to the SDL window. The state is tested first because the second test
// dereferences it.
bool telemetry_window_shows_its_frame(Driver& d) {
    const AppState& state = d.state();
    return state.telemetry_window && window_test::sdl_window(*state.telemetry_window) &&
           d.shown().has("telemetry frame OK");
}

// A real press on one of the telemetry window's page tabs, found on the headless rendering of
// the same view at the window's size.
void click_telemetry_tab(Driver& d, std::string_view tab) {
    // The window must already be open: the optional is dereferenced unchecked here, and so is the
    // SDL window below.
    const ui::window::Id window = *d.state().telemetry_window;
    const auto& size = d.state().config.window.telemetry_size;
    ui::testing::Harness headless({size.width, size.height}, [&] { return d.view(window); });
    const auto probe = view_probe::probe(headless);
    // A missing tab fails the scenario by name here, before a centre is asked for a text that is
    // not there.
    if (!probe.has_text(tab)) {
        d.fail(fmt::format("no tab \"{}\" in the telemetry window", tab));
        return;
    }
    window_test::push_click(*window_test::sdl_window(window), probe.text_centre(tab));
}

using Telemetry = Scenario;

TEST_F(Telemetry, OpensFromTheDebugMenuByClicksAndEscapeClosesIt) {
    auto host = testing::SimulatedHost::create(0.01);
    host->plug(simulated_telemetry::plugged_ostrel(4242));
    Driver driver(inputs(), host, nullptr);
    std::string title;
    auto steps = open_from_the_menu();
    steps.push_back({"the telemetry window on its first page, the session told it is open",
                     [](Driver& d) {
                         return telemetry_window_shows_its_frame(d) && session_told(d.state(), 1);
                     },
                     [&](Driver& d) {
                         // The title is read while the window is open, since the next step waits
                         // for it to be gone; it is compared after the run.
                         title = d.title(*d.state().telemetry_window);
                         EXPECT_EQ(d.state().telemetry_tab, 0);
                         EXPECT_TRUE(d.state().telemetry_baseline.exists());
                         // The key goes to the telemetry window itself, not to the main one.
                         window_test::push_key(
                             *window_test::sdl_window(*d.state().telemetry_window), SDLK_ESCAPE);
                     }});
    steps.push_back({"Escape closed it; the session told, the baseline forgotten", [](Driver& d) {
                         return !d.state().telemetry_window && session_told(d.state(), 0) &&
                                !d.state().telemetry_baseline.exists() &&
                                !d.shown().has("telemetry frame OK");
                     }});
    driver.script(std::move(steps));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_EQ(title, "Device Telemetry");
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
}

// On a real-time unit: the window opened by clicks follows input 1's peak as the test changes it
// ten times a second; open, it gets every frame, also unchanged ones; closed again, the session
// drops the unchanged frames while the unit is still polled.
TEST_F(Telemetry, MetersFollowLevelsChangedAt10HzAndAClosedWindowDropsUnchangedFrames) {
    // The interval between changes is measured on the real clock, hence a factor of 1.0 here where
    // the scenario above uses 0.01.
    auto host = testing::SimulatedHost::create(1.0);
    auto unit = simulated_telemetry::plugged_ostrel(4242);
    // Levels rise by 0.001 a step: level(0) is 0.05 and level(5) is 0.055. The rising order lets
    // an index tell older from newer.
    const auto level = [](std::size_t k) { return 0.05F + 0.001F * static_cast<float>(k); };
    // Set before the unit is plugged in, because the Audio I/O step waits for the text of
    // level(0).
    set_input_one_peak(*unit, level(0));
    host->plug(unit);
    Driver driver(inputs(), host, nullptr);

    // These locals carry results from one step to the next and are captured by reference, so they
    // have to outlive the run.
    std::size_t changes = 0;  // the level shown is level(changes)
    auto changed_at = std::chrono::steady_clock::now();
    std::set<std::size_t> followed;  // levels the window was seen showing
    std::size_t last_followed = 0;
    bool went_back = false;
    Snapshot held;  // kept alive, so a new frame can never reuse its address
    int steady_frames_open = 0;
    std::size_t polls_then = 0;
    bool dropped_all = true;

    auto steps = open_from_the_menu();
    steps.push_back({"the telemetry window showing the unit's frame",
                     [](Driver& d) { return telemetry_window_shows_its_frame(d); },
                     [](Driver& d) { click_telemetry_tab(d, "Audio I/O"); }});
    steps.push_back({"the Audio I/O page with input 1's peak",
                     [&](Driver& d) {
                         return d.state().telemetry_tab == 2 &&
                                d.shown().has(
                                    quorvane::screen::telemetry::dsp_health::peak_text(level(0)));
                     },
                     [&](Driver&) { changed_at = std::chrono::steady_clock::now(); }});
    steps.push_back(
        {"input 1's peak shown at five of the levels set ten times a second",
         [&](Driver& d) {
             // The condition itself drives the unit: it is evaluated repeatedly, and changes the
             // level at most once per evaluation and no sooner than 100 ms after the last change.
             if (std::chrono::steady_clock::now() - changed_at >= 100ms) {
                 set_input_one_peak(*unit, level(++changes));
                 changed_at = std::chrono::steady_clock::now();
             }
             // The window may lag behind the unit, so each level set so far is looked for, not
             // just the newest. Seeing level 3 after level 4 sets went_back, which then stays set.
             for (std::size_t k = 0; k <= changes; ++k) {
                 if (d.shown().has(quorvane::screen::telemetry::dsp_health::peak_text(level(k)))) {
                     went_back = went_back || k < last_followed;
                     last_followed = k;
                     followed.insert(k);
                 }
             }
             // A set counts a level once however often it is seen.
             return followed.size() >= 6;  // level(0) and five set since
         },
         [&](Driver& d) { held = unit_entry(d.state())->telemetry; }});
    steps.push_back(
        {"the last level shown, and three unchanged frames after it reaching the open window",
         [&](Driver& d) {
             // Snapshots are compared by pointer, so a new frame with the same content still
             // counts as an arrival.
             const Snapshot& now = unit_entry(d.state())->telemetry;
             if (now != held) {
                 held = now;
                 ++steady_frames_open;
             }
             // Four arrivals for three unchanged frames: the first may be the one that brings the
             // last level. The levels stand still by now, as only the previous step's condition
             // changes them.
             return steady_frames_open >= 4 &&
                    d.shown().has(
                        quorvane::screen::telemetry::dsp_health::peak_text(level(changes)));
         },
         [](Driver& d) { d.close_window(*d.state().telemetry_window); }});
    steps.push_back(
        {"the window closed by its close button, the session told",
         [](Driver& d) { return !d.state().telemetry_window && session_told(d.state(), 0); },
         [&](Driver&) { polls_then = telemetry_polls(*unit); }});
    steps.push_back({"three polls for the frames already on their way", [&](Driver& d) {
                         // Frames may still arrive just after the close, so the reference snapshot
                         // and the poll count are taken only after three further polls.
                         const bool ready = telemetry_polls(*unit) >= polls_then + 3;
                         if (ready) {
                             held = unit_entry(d.state())->telemetry;
                             polls_then = telemetry_polls(*unit);
                         }
                         return ready;
                     }});
    steps.push_back(
        {"ten more polls of the unchanged unit, none reaching the application", [&](Driver& d) {
             // Checked on each evaluation, the last included, and one replaced snapshot leaves it
             // false for good. The rising poll count shows that the unit is still being asked:
             // from 40 polls, the step ends at 50.
             dropped_all = dropped_all && unit_entry(d.state())->telemetry == held;
             return telemetry_polls(*unit) >= polls_then + 10;
         }});
    driver.script(std::move(steps));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_FALSE(went_back) << "the window showed an older level after a newer one";
    EXPECT_TRUE(dropped_all);
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
}

}  // namespace
}  // namespace e2e
