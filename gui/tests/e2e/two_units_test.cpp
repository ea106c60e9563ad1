// Two units at once, a Pellow and an Ostrel: each is picked in the device selector by clicks, and
// each keeps its own unsaved edit while the other is shown.
#include <SDL.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>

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

using TwoUnits = Scenario;

// The session admits a Pellow only under the trust-device policy, which the application leaves
// off: this run starts its session with the policy on.
TEST_F(TwoUnits, SwitchingBetweenAPellowAndAnOstrelKeepsEachEditorsEdits) {
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    auto ostrel = unit_with_profiles(dp::DeviceModel::Ostrel, "Big", std::string(ostrel_serial));
    auto pellow =
        unit_with_profiles(dp::DeviceModel::Pellow, "Small", std::string(pellow_serial), 8);
    host->plug(ostrel);
    host->plug(pellow);
    Driver driver(inputs(), host, nullptr);
    driver.state().session_config->trust_device = true;
    // Closing with unsaved edits asks what to do with them; closing is not what this is about.
    driver.exit_at_end = true;
    std::vector<Step> steps;
    // The connected toasts stack where the selector's menu opens, above it: a person waits.
    steps.push_back({"both units loaded with their four slots, their toasts gone", [](Driver& d) {
                         const auto* o = physical_unit(d.state(), ostrel_serial);
                         const auto* p = physical_unit(d.state(), pellow_serial);
                         return o != nullptr && p != nullptr && all_slots_loaded(*o) &&
                                all_slots_loaded(*p) && d.state().selected_device.has_value() &&
                                d.state().toasts.empty();
                     }});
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
    const auto big = flash_profile(*ostrel, 1);
    const auto small = flash_profile(*pellow, 1);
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

}  // namespace
}  // namespace e2e
