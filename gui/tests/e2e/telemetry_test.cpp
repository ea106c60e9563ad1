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

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "tests/simulated_telemetry_unit.hpp"
#include "tests/support/window_test.hpp"
#include "tests/view_probe.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using quorvane::AppState;
namespace testing = dsp_device::testing;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l + "\n";
    }
    return out;
}

const quorvane::DeviceEntry* unit_entry(const AppState& state) {
    for (const auto& [id, entry] : state.devices.normal_units) {
        if (std::holds_alternative<quorvane::DeviceId::Physical>(id.value)) {
            return &entry;
        }
    }
    return nullptr;
}

bool telemetry_arrived(const AppState& state) {
    const auto* entry = unit_entry(state);
    return entry != nullptr && entry->telemetry && entry->telemetry->adsp;
}

bool session_told(const AppState& state, std::uint8_t open) {
    return state.session_input && state.session_input->last_sent == open;
}

// The two clicks that open the telemetry window: the "Debug" item of the menu bar, then its
// entry.
std::vector<Step> open_from_the_menu() {
    return {
        {"the unit's telemetry on its entry and the menu bar's \"Debug\" item",
         [](Driver& d) { return telemetry_arrived(d.state()) && d.shown().has("Debug"); },
         [](Driver& d) { d.click_text("Debug"); }},
        {"the \"Debug\" list with \"Device Telemetry\"",
         [](Driver& d) { return d.shown().has("Device Telemetry"); },
         [](Driver& d) { d.click_text("Device Telemetry"); }},
    };
}

bool telemetry_window_shows_its_frame(Driver& d) {
    const AppState& state = d.state();
    return state.telemetry_window && window_test::sdl_window(*state.telemetry_window) &&
           d.shown().has("telemetry frame OK");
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
                         title = d.title(*d.state().telemetry_window);
                         EXPECT_EQ(d.state().telemetry_tab, 0);
                         EXPECT_TRUE(d.state().telemetry_baseline.exists());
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

}  // namespace
}  // namespace e2e
