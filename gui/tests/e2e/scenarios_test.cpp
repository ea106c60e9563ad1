// The application end to end: the real program in real windows (Xvfb in `make test`), driven by
// SDL input, on simulated units whose flash is the judge. Each scenario is its own CTest.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/main_window.hpp>
#include <ui/testing/harness.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "tests/support/window_test.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
using quorvane::AppState;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l + "\n";
    }
    return out;
}

const quorvane::DeviceEntry* first_physical(const AppState& state) {
    for (const auto& [id, entry] : state.devices.normal_units) {
        if (std::holds_alternative<quorvane::DeviceId::Physical>(id.value)) {
            return &entry;
        }
    }
    return nullptr;
}

bool all_slots_loaded(const quorvane::DeviceEntry& entry) {
    for (const auto id : dp::all_profile_ids) {
        if (quorvane::screen::editor::loaded_editor(entry.slots, id) == nullptr) {
            return false;
        }
    }
    return true;
}

// The overview chart shows the responses of the selected unit's slot.
bool chart_drawn(const AppState& state) {
    return state.overview.traces && !state.overview.traces->outputs.empty() &&
           !state.overview.traces->outputs.front().magnitude_db.empty();
}

using Plug = Scenario;

TEST_F(Plug, AnOstrelIsListedToastedNamedAndDrawn) {
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    host->plug(unit);
    Driver driver(inputs(), host, nullptr);
    const ui::Point rest{1590.0F, 990.0F};
    std::string shot = window_test::temp_png("e2e_plug_and_read");
    bool matched = false;
    int frames_then = 0;
    driver.script({
        {"the unit loaded with its four slots",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry);
         }},
        {"the connected toast", [](Driver& d) { return d.shown().has("Ostrel connected"); }},
        {"the selector lists the unit and the tab reads \"Profile 1 (E2E)\"",
         [](Driver& d) {
             return d.shown().ids.contains("device-selector-button") &&
                    d.shown().contains("Profile 1 (E2E)");
         }},
        {"the chart draws the profile's response", [](Driver& d) { return chart_drawn(d.state()); },
         [&](Driver& d) { d.move_to(rest); }},
        {"the toasts gone and the pointer at rest",
         [](Driver& d) { return d.state().toasts.empty(); },
         [&](Driver& d) { frames_then = d.frames(d.state().main_window); }},
        {"two frames of that",
         [&](Driver& d) { return d.frames(d.state().main_window) >= frames_then + 2; },
         [&](Driver& d) {
             ASSERT_TRUE(window_test::screenshot(d.state().main_window, shot));
             const ui::window::Id main = d.state().main_window;
             ui::testing::Harness headless({1600.0F, 1000.0F}, [&] { return d.view(main); });
             headless.move_cursor(rest);
             EXPECT_TRUE(window_test::matches_rendering(shot, headless.render(d.theme(main)),
                                                        "e2e_plug_and_read"));
             matched = true;
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_TRUE(matched);
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
}

}  // namespace
}  // namespace e2e
