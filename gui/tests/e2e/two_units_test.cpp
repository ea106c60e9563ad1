// Two units at once, a Pellow and an Ostrel: each is picked in the device selector by clicks, and
// each keeps its own unsaved edit while the other is shown.
#include <SDL.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/app/app_modal_view.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
using quorvane::screen::editor::has_unsaved_changes;

constexpr std::string_view ostrel_serial = "0123456789ABCDEF";
constexpr std::string_view pellow_serial = "FEDCBA9876543210";

bool selected(const quorvane::AppState& state, dp::DeviceModel model) {
    if (!state.selected_device) {
        return false;
    }
    const auto* physical = std::get_if<quorvane::DeviceId::Physical>(&state.selected_device->value);
    return physical != nullptr && physical->model == model;
}

const char* name_of(dp::DeviceModel model) {
    return model == dp::DeviceModel::Ostrel ? "Ostrel" : "Pellow";
}

std::string_view serial_of(dp::DeviceModel model) {
    return model == dp::DeviceModel::Ostrel ? ostrel_serial : pellow_serial;
}

// Input 1's gain in the unit's slot 1 editor, in tenths of a dB; none without the editor.
std::optional<int> input_one_gain(Driver& d, dp::DeviceModel model) {
    const auto* editor = slot_one(physical_unit(d.state(), serial_of(model)));
    if (editor == nullptr) {
        return std::nullopt;
    }
    return editor->inputs[0].gain->value;
}

// The selector opened, the unit's entry clicked, the selector closed if it stayed open; then the
// unit is shown with its input gain boxes and output strips.
void switch_to(std::vector<Step>& steps, dp::DeviceModel model) {
    const std::string name = name_of(model);
    steps.push_back({"the device selector",
                     [](Driver& d) {
                         return d.shown().ids.contains("device-selector-button") &&
                                !d.shown().ids.contains("device-selector-menu");
                     },
                     [](Driver& d) { d.click_id("device-selector-button"); }});
    steps.push_back({"the selector's menu listing " + name,
                     [name](Driver& d) {
                         return d.shown().centre_of_text_in(name, "device-selector-menu") &&
                                d.shown().has("Connected Devices");
                     },
                     [name](Driver& d) { d.click_text_in(name, "device-selector-menu"); }});
    steps.push_back({name + " selected", [model](Driver& d) { return selected(d.state(), model); },
                     [](Driver& d) {
                         if (d.shown().ids.contains("device-selector-menu")) {
                             d.click_id("device-selector-button");
                         }
                     }});
    const std::size_t outputs = model == dp::DeviceModel::Ostrel ? 8 : 4;
    steps.push_back(
        {name + " shown with its " + std::to_string(outputs) + " outputs", [outputs](Driver& d) {
             return !d.shown().ids.contains("device-selector-menu") &&
                    d.shown().field_under("Gain (dB)").has_value() &&
                    d.shown().has("Output " + std::to_string(outputs)) &&
                    !d.shown().has("Output " + std::to_string(outputs + 1));
         }});
}

// Input 1's gain box clicked, all of it selected, the value typed and entered.
void type_input_one_gain(Driver& d, std::string_view value) {
    d.click_field_under("Gain (dB)", 0);
    d.key(SDLK_a, KMOD_LCTRL);
    d.type(value);
    d.key(SDLK_RETURN);
}

// Each unit's edit where it was made: its editor holds it with unsaved changes, the other's
// editor holds its own, and the shown box reads the selected unit's.
bool edits_kept(Driver& d, dp::DeviceModel shown) {
    const auto other =
        shown == dp::DeviceModel::Ostrel ? dp::DeviceModel::Pellow : dp::DeviceModel::Ostrel;
    const auto gain_of = [](dp::DeviceModel m) {
        return m == dp::DeviceModel::Ostrel ? -120 : -60;
    };
    const auto text_of = [](dp::DeviceModel m) {
        return m == dp::DeviceModel::Ostrel ? "-12.0" : "-6.0";
    };
    for (const auto m : {shown, other}) {
        const auto* editor = slot_one(physical_unit(d.state(), serial_of(m)));
        if (editor == nullptr || !has_unsaved_changes(*editor) ||
            input_one_gain(d, m) != gain_of(m)) {
            return false;
        }
    }
    return selected(d.state(), shown) && d.shown().has(text_of(shown)) &&
           !d.shown().has(text_of(other));
}

// The session admits a Pellow only under the trust-device policy, which the application leaves
// off: each run starts its session with the policy on.
struct TwoPlugged {
    std::shared_ptr<dsp_device::testing::SimulatedHost> host;
    std::shared_ptr<dsp_device::testing::SimulatedUnit> ostrel;
    std::shared_ptr<dsp_device::testing::SimulatedUnit> pellow;
};

TwoPlugged plug_both() {
    TwoPlugged units{
        dsp_device::testing::SimulatedHost::create(0.01),
        unit_with_profiles(dp::DeviceModel::Ostrel, "Big", std::string(ostrel_serial)),
        unit_with_profiles(dp::DeviceModel::Pellow, "Small", std::string(pellow_serial), 8)};
    units.host->plug(units.ostrel);
    units.host->plug(units.pellow);
    return units;
}

// The connected toasts stack where the selector's menu opens, above it: a person waits.
Step both_loaded() {
    return {"both units loaded with their four slots, their toasts gone", [](Driver& d) {
                const auto* o = physical_unit(d.state(), ostrel_serial);
                const auto* p = physical_unit(d.state(), pellow_serial);
                return o != nullptr && p != nullptr && all_slots_loaded(*o) &&
                       all_slots_loaded(*p) && d.state().selected_device.has_value() &&
                       d.state().toasts.empty();
            }};
}

using TwoUnits = Scenario;

TEST_F(TwoUnits, SwitchingBetweenAPellowAndAnOstrelKeepsEachEditorsEdits) {
    const TwoPlugged units = plug_both();
    Driver driver(inputs(), units.host, nullptr);
    driver.state().session_config->trust_device = true;
    // Closing with unsaved edits asks what to do with them; closing is not what this is about.
    driver.exit_at_end = true;
    std::vector<Step> steps;
    steps.push_back(both_loaded());
    switch_to(steps, dp::DeviceModel::Ostrel);
    steps.back().act = [](Driver& d) { type_input_one_gain(d, "-12"); };
    steps.push_back({"the Ostrel's input 1 at -12 dB", [](Driver& d) {
                         return input_one_gain(d, dp::DeviceModel::Ostrel) == -120 &&
                                d.shown().has("-12.0");
                     }});
    switch_to(steps, dp::DeviceModel::Pellow);
    steps.back().act = [](Driver& d) {
        EXPECT_FALSE(d.shown().has("-12.0")) << "the Pellow shows the Ostrel's edit";
        type_input_one_gain(d, "-6");
    };
    steps.push_back({"the Pellow's input 1 at -6 dB, the Ostrel's still at -12 dB",
                     [](Driver& d) { return edits_kept(d, dp::DeviceModel::Pellow); }});
    for (int round = 0; round < 2; ++round) {
        switch_to(steps, dp::DeviceModel::Ostrel);
        steps.push_back({"the Ostrel showing its own edit, the Pellow keeping its own",
                         [](Driver& d) { return edits_kept(d, dp::DeviceModel::Ostrel); }});
        switch_to(steps, dp::DeviceModel::Pellow);
        steps.push_back({"the Pellow showing its own edit, the Ostrel keeping its own",
                         [](Driver& d) { return edits_kept(d, dp::DeviceModel::Pellow); }});
    }
    driver.script(std::move(steps));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // Nothing was saved: each unit's flash holds the profile it was plugged with.
    const auto big = flash_profile(*units.ostrel, 1);
    const auto small = flash_profile(*units.pellow, 1);
    ASSERT_TRUE(big.has_value());
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(big->name.text(), "Big");
    EXPECT_EQ(big->inputs[0].gain, 0);
    EXPECT_EQ(big->outputs.size(), 8u);
    EXPECT_EQ(small->name.text(), "Small");
    EXPECT_EQ(small->inputs[0].gain, 0);
    EXPECT_EQ(small->outputs.size(), 4u);
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
}

// The text of the open Unsaved Changes prompt, if one is open.
std::optional<std::string> prompt_text(Driver& d) {
    const auto& modal = d.state().modal;
    const auto* prompt =
        modal ? std::get_if<quorvane::AppModal::UnsavedChanges>(&modal->value) : nullptr;
    if (prompt == nullptr) {
        return std::nullopt;
    }
    return quorvane::unsaved_changes_text(prompt->units);
}

// Each unit edited, the main window closed with an installer staged for the exit, then the units
// unplugged one by one while the prompt is open: it names the one left, and with none left it
// ends as its Cancel does, giving back the update dialog; nothing quits until the script's own
// close at the end.
TEST_F(TwoUnits, TheUnsavedChangesPromptFollowsItsUnitsAsTheyAreUnplugged) {
    const TwoPlugged units = plug_both();
    Driver driver(inputs(), units.host, nullptr);
    driver.state().session_config->trust_device = true;
    const std::string both_texts[] = {"You have unsaved changes for your Ostrel and Pellow.",
                                      "You have unsaved changes for your Pellow and Ostrel."};
    const std::string pellow_only = "You have unsaved changes for your Pellow.";
    int reports_at_end = 0;
    std::vector<Step> steps;
    steps.push_back(both_loaded());
    switch_to(steps, dp::DeviceModel::Ostrel);
    steps.back().act = [](Driver& d) { type_input_one_gain(d, "-12"); };
    steps.push_back({"the Ostrel's input 1 at -12 dB",
                     [](Driver& d) { return input_one_gain(d, dp::DeviceModel::Ostrel) == -120; }});
    switch_to(steps, dp::DeviceModel::Pellow);
    steps.back().act = [](Driver& d) { type_input_one_gain(d, "-6"); };
    steps.push_back(
        {"both units edited", [](Driver& d) { return edits_kept(d, dp::DeviceModel::Pellow); },
         [&](Driver& d) {
             // An update downloaded and staged for this exit, its dialog open, as "Restart now"
             // leaves them; then the main window's close button.
             quorvane::update::UpdateDialog dialog;
             dialog.latest.value = quorvane::update::LatestState::Fetched{
                 {"https://example.test/", quorvane::Version{99, 0, 0}}};
             dialog.progress = {quorvane::update::UpdateProgress::Installing{}};
             d.state().modal = quorvane::AppModal{quorvane::AppModal::Update{std::move(dialog)}};
             d.state().update_handover.staged = quorvane::update::StagedInstaller{
                 dir / "setup", quorvane::update::InstallScope::CurrentUser, 1, "00"};
             d.close_window(d.state().main_window);
         }});
    steps.push_back({"the prompt naming both units",
                     [&](Driver& d) {
                         return d.shown().contains(both_texts[0]) ||
                                d.shown().contains(both_texts[1]);
                     },
                     [&](Driver&) { units.host->unplug(units.ostrel); }});
    steps.push_back({"the Ostrel gone and the prompt naming the Pellow alone",
                     [&](Driver& d) {
                         return physical_unit(d.state(), ostrel_serial) == nullptr &&
                                d.shown().contains(pellow_only) &&
                                prompt_text(d)->starts_with(pellow_only);
                     },
                     [&](Driver& d) {
                         EXPECT_TRUE(d.state().update_handover.staged.has_value());
                         units.host->unplug(units.pellow);
                     }});
    steps.push_back({"no prompt, and the update dialog back at \"Restart now\"",
                     [&](Driver& d) {
                         return physical_unit(d.state(), pellow_serial) == nullptr &&
                                !prompt_text(d) && d.shown().ids.contains("restart-now") &&
                                !d.shown().contains("unsaved changes");
                     },
                     [&](Driver& d) {
                         EXPECT_FALSE(d.state().update_handover.staged.has_value());
                         reports_at_end = d.reports();
                     }});
    // Still running some frames later: the prompt's end carried out no quit.
    steps.push_back({"the window still up a while after", [&](Driver& d) {
                         return d.reports() >= reports_at_end + 10 &&
                                d.shown().ids.contains("restart-now");
                     }});
    driver.script(std::move(steps));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_FALSE(driver.state().update_handover.staged.has_value());
}

}  // namespace
}  // namespace e2e
