// The application end to end: the real program in real windows (Xvfb in `make test`), driven by
// SDL input, on simulated units whose flash is the judge. Each scenario is its own CTest.
#include <memory>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <quorvane/app/main_window.hpp>
#include <ui/testing/harness.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "window_test.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
using quorvane::AppState;

// The overview chart shows the responses of the selected unit's slot.
bool chart_drawn(const AppState& state) {
    return state.overview.traces && !state.overview.traces->outputs.empty() &&
           !state.overview.traces->outputs.front().magnitude_db.empty();
}

// Input 1's gain box: the first box under a "Gain (dB)" label. Clicked, all of it selected,
// the new value typed and entered.
void type_input_one_gain(Driver& d, std::string_view value) {
    d.click_field_under("Gain (dB)", 0);
    d.key(SDLK_a, KMOD_LCTRL);
    d.type(value);
    d.key(SDLK_RETURN);
}

// The magnitudes the overview chart draws, output by output.
std::vector<std::vector<float>> chart_magnitudes(const AppState& state) {
    std::vector<std::vector<float>> out;
    if (state.overview.traces) {
        for (const auto& t : state.overview.traces->outputs) {
            out.push_back(t.magnitude_db);
        }
    }
    return out;
}

// Slot 1's outputs named: an output without a name, filter or crossover is hidden from the
// chart until the user shows it, so a named one is drawn from the start.
void name_slot_one_outputs(dsp_device::testing::SimulatedUnit& unit) {
    auto first = flash_profile(unit, 1);
    ASSERT_TRUE(first.has_value());
    for (std::size_t i = 0; i < first->outputs.size(); ++i) {
        first->outputs[i].name =
            *dp::profile::ChannelName::from_text("Out " + std::to_string(i + 1));
    }
    unit.set_slot_image(1,
                        dp::profile::write_profile_image(*first, dp::profile::ProfileVersion::V2));
}

// The main window's chart: the panel on screen with a legend entry per output.
bool chart_on_screen(Driver& d, std::size_t outputs) {
    if (!d.shown().ids.contains("signal-chain-chart") ||
        !d.shown().centre_of_text_in("Left sum", "signal-chain-chart")) {
        return false;
    }
    for (std::size_t i = 0; i < outputs; ++i) {
        if (!d.shown().centre_of_text_in("Out " + std::to_string(i + 1), "signal-chain-chart")) {
            return false;
        }
    }
    return true;
}

using Plug = Scenario;

// Eight strips with their meters leave room for the chart below them only where the window is
// at least 1880 by about 1095 of the interface's pixels: at zoom 0.8 a 1600 × 1000 window has
// 2000 × 1250 of them.
TEST_F(Plug, AnOstrelIsListedToastedNamedAndMatchesTheHeadlessRendering) {
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    name_slot_one_outputs(*unit);
    host->plug(unit);
    auto in = inputs();
    const float zoom = 0.8F;
    in.config.window.scale_factor = zoom;
    const ui::Size window{in.config.window.size.width / zoom, in.config.window.size.height / zoom};
    Driver driver(std::move(in), host, nullptr);
    // Pushed input is in the window's pixels, the headless cursor in the interface's.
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
        {"the connected toast (toasts are not shown to operations: read from the state)",
         [](Driver& d) {
             for (const auto& toast : d.state().toasts) {
                 if (toast.text == "Ostrel connected") {
                     return true;
                 }
             }
             return false;
         }},
        {"the selector lists the unit and the tab reads \"Profile 1 (E2E)\"",
         [](Driver& d) {
             return d.shown().ids.contains("device-selector-button") &&
                    d.shown().contains("Profile 1 (E2E)");
         },
         [&](Driver& d) { d.move_to(rest); }},
        {"the chart draws the profile's response: a trace per output and both sums",
         [](Driver& d) {
             const auto& traces = d.state().overview.traces;
             return chart_drawn(d.state()) && traces->outputs.size() == 8 &&
                    traces->sums.size() == 2 && chart_on_screen(d, 8);
         }},
        {"the toasts gone and the pointer at rest",
         [](Driver& d) { return d.state().toasts.empty(); },
         [&](Driver& d) { frames_then = d.reports(); }},
        {"a few redraws of that (each report asks for one)",
         [&](Driver& d) { return d.reports() >= frames_then + 4; },
         [&](Driver& d) {
             ASSERT_TRUE(window_test::screenshot(d.state().main_window, shot));
             const ui::window::Id main = d.state().main_window;
             ui::testing::Harness headless(
                 window, [&] { return d.view(main); }, zoom);
             headless.move_cursor({rest.x / zoom, rest.y / zoom});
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

using EditAndSave = Scenario;

// Clicked into a field, all of it selected, the new value typed and entered: in the main window
// or in `window`.
void retype(Driver& d, std::string_view value, Driver::Window window = {}) {
    d.key(SDLK_a, KMOD_LCTRL, window);
    d.type(value, window);
    d.key(SDLK_RETURN, 0, window);
}

// The filter editor's window once it shows `id`.
std::optional<ui::window::Id> editor_showing(Driver& d, std::string_view id) {
    const auto window = d.state().filter_editor_window;
    if (window && d.shown_in(*window).ids.contains(std::string(id))) {
        return window;
    }
    return std::nullopt;
}

const dp::profile::EqFilter peak_1k{true, dp::profile::Peq{10000, 30, 1414}};

TEST_F(EditAndSave, ATypedGainAndAnAddedPeakBandAreSavedToTheUnitsFlash) {
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    host->plug(unit);
    Driver driver(inputs(), host, nullptr);
    const auto editor = [](Driver& d) { return slot_one(first_physical(d.state())); };
    std::optional<ui::window::Id> filters;
    driver.script({
        {"the unit loaded",
         [&](Driver& d) {
             return editor(d) != nullptr && d.shown().field_under("Gain (dB)").has_value();
         },
         [](Driver& d) { type_input_one_gain(d, "-12"); }},
        {"input 1's box reads -12.0 and the slot has unsaved changes",
         [&](Driver& d) {
             const auto* e = editor(d);
             return e != nullptr && e->inputs[0].gain->value == -120 && d.shown().has("-12.0") &&
                    quorvane::screen::editor::has_unsaved_changes(*e);
         },
         [](Driver& d) { d.click_text("EQ Filters"); }},  // input 1's: the first strip
        {"the filter editor's new-filter type list",
         [&](Driver& d) { return (filters = editor_showing(d, "new-filter-type")).has_value(); },
         [&](Driver& d) { d.click_id("new-filter-type", filters); }},
        {"the type list open", [&](Driver& d) { return d.shown_in(*filters).has("Peak"); },
         [&](Driver& d) { d.click_text("Peak", filters); }},
        {"the new peak band's fields",
         [&](Driver& d) { return editor_showing(d, "param-q").has_value(); },
         [&](Driver& d) {
             d.click_id("param-frequency", filters);
             retype(d, "1000", filters);
             d.click_id("param-gain", filters);
             retype(d, "3", filters);
             d.click_id("param-q", filters);
             retype(d, "1.414", filters);
         }},
        {"the band's fields read 1 kHz, +3 dB, Q 1.414",
         [&](Driver& d) {
             const Shown& shown = d.shown_in(*filters);
             return shown.has("1000.0") && shown.has("3.0") && shown.has("1.414");
         },
         [&](Driver& d) { d.click_id("new-filter-add", filters); }},
        {"the band added as filter 1",
         [&](Driver& d) {
             const auto* e = editor(d);
             return editor_showing(d, "filter-card-1").has_value() && e != nullptr &&
                    d.shown().has("Save Changes");
         },
         [](Driver& d) { d.click_text("Save Changes"); }},
        {"the save done: no unsaved changes and the flash holds the gain and the band",
         [&](Driver& d) {
             const auto* e = editor(d);
             if (e == nullptr || quorvane::screen::editor::has_unsaved_changes(*e)) {
                 return false;
             }
             const auto saved = flash_profile(*unit, 1);
             return saved && saved->inputs[0].gain == -120 && !saved->inputs[0].eq.empty();
         },
         [&](Driver& d) { d.close_window(*filters); }},
        // The close waits for the save's bar to be taken: until then the unit counts as being
        // written and the close is refused.
        {"the filter editor closed and the save's bar gone",
         [](Driver& d) {
             return !d.state().filter_editor_window.has_value() &&
                    !first_physical(d.state())->normal.progress;
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    const auto saved = flash_profile(*unit, 1);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->inputs[0].gain, -120);
    EXPECT_EQ(saved->inputs[0].eq, std::vector{peak_1k});
    EXPECT_EQ(saved->inputs[1].gain, 0);  // as it was
    EXPECT_TRUE(saved->inputs[1].eq.empty());
    EXPECT_EQ(saved->name.text(), "E2E");
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
}

TEST_F(EditAndSave, AClickedSourceIsSavedToTheUnitsFlash) {
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    host->plug(unit);
    Driver driver(inputs(), host, nullptr);
    driver.script({
        {"the unit loaded",
         [](Driver& d) {
             return slot_one(first_physical(d.state())) != nullptr &&
                    d.shown().field_under("Gain (dB)").has_value();
         },
         [](Driver& d) { d.click_text("Right"); }},  // output 1's: the first strip
        {"output 1 fed from both inputs (it had the left) and the slot has unsaved changes",
         [](Driver& d) {
             const auto* editor = slot_one(first_physical(d.state()));
             return editor != nullptr &&
                    editor->outputs[0].source.current == dp::profile::ChannelSource::Both &&
                    quorvane::screen::editor::has_unsaved_changes(*editor) &&
                    d.shown().has("Save Changes");
         },
         [](Driver& d) { d.click_text("Save Changes"); }},
        {"the save done: no unsaved changes and the flash holds the source",
         [&](Driver& d) {
             const auto* editor = slot_one(first_physical(d.state()));
             if (editor == nullptr || quorvane::screen::editor::has_unsaved_changes(*editor)) {
                 return false;
             }
             const auto saved = flash_profile(*unit, 1);
             return saved && saved->outputs[0].source == dp::profile::ChannelSource::Both &&
                    !first_physical(d.state())->normal.progress;  // as above
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    const auto saved = flash_profile(*unit, 1);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->outputs[0].source, dp::profile::ChannelSource::Both);
    EXPECT_EQ(saved->outputs[1].source, dp::profile::ChannelSource::Right);  // as it was
    EXPECT_EQ(saved->name.text(), "E2E");
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
}

using NoHardware = Scenario;

TEST_F(NoHardware, ADemoUnitIsMadeFromTheFirstStartCard) {
    auto in = inputs();
    in.usb_off = true;
    Driver driver(std::move(in), nullptr, nullptr);
    driver.script(after_a_demo_ostrel({
        {"the demo unit's slot 1 on screen, with its export button",
         [](Driver& d) {
             return slot_one(first_demo(d.state())) != nullptr && d.shown().has("Export Profile") &&
                    d.shown().ids.contains("profile-tab-1");
         }},
    }));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

// A default demo slot's outputs have no source and no name, so none is traced: output 1 is fed
// from the left and named first (as a person would, to see it), then input 1's gain is typed.
TEST_F(NoHardware, ATypedGainMovesTheDemoUnitsChart) {
    auto in = inputs();
    in.usb_off = true;
    Driver driver(std::move(in), nullptr, nullptr);
    std::vector<std::vector<float>> before;
    // The demo unit's edit stays unsaved, so a close would ask first; the close is not what this
    // scenario is about.
    driver.exit_at_end = true;
    driver.script(after_a_demo_ostrel({
        {"the demo unit's slot 1",
         [](Driver& d) {
             return slot_one(first_demo(d.state())) != nullptr &&
                    d.shown().field_under("Gain (dB)").has_value();
         },
         [](Driver& d) {
             d.click_text("Left");  // output 1's: the first strip
             d.click_field_under("Output 1");
             d.type("Sub");
             d.key(SDLK_RETURN);
         }},
        {"output 1 traced on the chart",
         [](Driver& d) {
             return chart_drawn(d.state()) && d.shown().field_under("Gain (dB)").has_value();
         },
         [&](Driver& d) {
             before = chart_magnitudes(d.state());
             type_input_one_gain(d, "-12");
         }},
        {"input 1's gain reads -12 dB and the chart moved with it",
         [&](Driver& d) {
             const auto* editor = slot_one(first_demo(d.state()));
             return editor != nullptr && editor->inputs[0].gain->value == -120 &&
                    chart_magnitudes(d.state()) != before;
         }},
    }));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

}  // namespace
}  // namespace e2e
