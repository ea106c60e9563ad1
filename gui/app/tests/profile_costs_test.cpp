// The cycle-cost estimates the telemetry window shows: made by the per-message step while the
// window shows the unit, once per invalidation, for the selected slot as edited and as stored.
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/app/devices.hpp>

#include "temp_dir.hpp"

namespace quorvane {
namespace {

namespace session = dsp_device::session;
namespace profile = dsp_protocol::profile;

// The constructor leaves one physical unit selected whose slots differ in what can be estimated:
// One holds a blank profile, Two has too many filters, Three a default editor state and Four is
// still being read. The tests then change the state by hand, run step() and read the outcome back
// through costs().
class ProfileCostsTest : public ::testing::Test {
  protected:
    // Members are initialised in the order of declaration, so the directory has to come before the
    // two variables that point into it, and all three are in place before the constructor body
    // builds the state.
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    AppState state;
    DeviceId unit{DeviceId::Demo{}};  // the physical unit, once loaded

    ProfileCostsTest() {
        StartupInputs inputs;
        inputs.config = config::default_config();
        inputs.config.app.show_safety_message_on_startup = false;
        state = initial_state(std::move(inputs), ui::window::Id::unique());
        const SerialNumber serial{{0, 0, 0, 0, 0, 0, 0, 7}};
        session::UnitDescription attached;
        attached.model = DeviceModel::Ostrel;
        attached.serial_number = serial;
        (void)device_bookkeeping(state.devices, serial, {session::DeviceEvent::Attached{attached}});
        (void)device_bookkeeping(
            state.devices, serial,
            {session::DeviceEvent::Loaded{
                {std::make_shared<const session::LoadedState>(session::LoadedState{})}}});
        // This has to be set before the first use of entry(), which looks the unit up with at()
        // and would throw for the demo id held until now.
        unit = DeviceId{DeviceId::Physical{DeviceModel::Ostrel, serial}};
        state.selected_device = unit;

        auto& slots = entry().slots;
        screen::editor::replace_slot_editor(slots, ProfileId::One,
                                            profile::blank_profile(DeviceModel::Ostrel));
        profile::Profile over = profile::blank_profile(DeviceModel::Ostrel);
        // With 61 enabled filters on the first input the draft of slot Two goes past the limit,
        // while its stored side is still expected to give an estimate.
        over.inputs[0].eq.assign(61, profile::EqFilter{true, profile::Peq{}});
        screen::editor::replace_slot_editor(slots, ProfileId::Two, over);
        slots[2].value = screen::editor::SlotState::Loaded{
            screen::editor::default_editor_state(ProfileId::Three, DeviceModel::Ostrel)};
        slots[3].value = screen::editor::SlotState::Reading{};
    }

    DeviceEntry& entry() { return state.devices.normal_units.at(unit); }

    // One message through the step; the tab message changes nothing the estimates read.
    void step() {
        std::vector<ui::Message> queue;
        queue.push_back(wrap({Message::TelemetryTab{state.telemetry_tab}}));
        (void)app_update_step(state, std::move(queue));
    }

    const ProfileCosts& costs() {
        EXPECT_TRUE(entry().profile_cost.has_value());
        return *entry().profile_cost;
    }
};

// Null when the estimate holds a reason for being unavailable instead of a model.
const sharc_cycles::CostModel* model_of(const CostEstimate& estimate) {
    return std::get_if<sharc_cycles::CostModel>(&estimate);
}

TEST_F(ProfileCostsTest, StaleCostsWaitForTheTelemetryWindowAndAreMadeOnce) {
    step();
    EXPECT_FALSE(entry().profile_cost.has_value()) << "the window is closed";
    EXPECT_TRUE(entry().costs_stale);

    state.telemetry_window = ui::window::Id::unique();
    step();
    ASSERT_TRUE(entry().profile_cost.has_value());
    EXPECT_FALSE(entry().costs_stale);
    EXPECT_EQ(costs().slot, 1);
    const auto* draft = model_of(costs().draft);
    const auto* stored = model_of(costs().on_device);
    ASSERT_NE(draft, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*draft, *stored) << "nothing edited yet";
    EXPECT_EQ(draft->warning_ratio, 0.85);

    // An edit of the rate: the draft follows once the costs are marked stale, the stored side
    // keeps the unit's rate.
    auto* editor = screen::editor::loaded_editor(entry().slots, ProfileId::One);
    ASSERT_NE(editor, nullptr);
    // The new rate has to differ from the stored one whatever that is: a stored Sr96 becomes Sr192
    // and anything else becomes Sr96. Only `current` changes, so the stored side keeps its value.
    editor->sampling_rate.current = editor->sampling_rate.stored == dsp::SampleRate::Sr96
                                        ? dsp::SampleRate::Sr192
                                        : dsp::SampleRate::Sr96;
    // The rate is copied out because `stored` points into the entry's present estimate, which a
    // later step replaces. For the same reason the checks below fetch the models again through
    // costs().
    const std::uint32_t stored_rate = stored->sample_rate;
    step();
    EXPECT_EQ(model_of(costs().draft)->sample_rate, stored_rate) << "not stale: kept";
    entry().costs_stale = true;
    step();
    EXPECT_NE(model_of(costs().draft)->sample_rate, stored_rate);
    EXPECT_EQ(model_of(costs().on_device)->sample_rate, stored_rate);
}

TEST_F(ProfileCostsTest, EachSlotStateGivesItsOwnReason) {
    state.telemetry_window = ui::window::Id::unique();
    struct Case {
        ProfileId slot;
        std::optional<CostUnavailable> draft;      // none: an estimate
        std::optional<CostUnavailable> on_device;  // none: an estimate
    };
    const std::vector<Case> cases{
        {ProfileId::Two, CostUnavailable::DraftExceedsLimit, std::nullopt},
        {ProfileId::Three, std::nullopt, CostUnavailable::NoDevice},
        {ProfileId::Four, CostUnavailable::StillReading, CostUnavailable::StillReading},
    };
    for (const auto& c : cases) {
        // Writing the slot directly marks nothing stale, so the mark is set by hand as well.
        // Without it the step could keep the estimate of the slot from the round before.
        entry().selected_slot = c.slot;
        entry().costs_stale = true;
        step();
        EXPECT_EQ(costs().slot, dsp_protocol::slot_number(c.slot));
        const auto reason = [](const CostEstimate& e) -> std::optional<CostUnavailable> {
            if (const auto* r = std::get_if<CostUnavailable>(&e)) {
                return *r;
            }
            return std::nullopt;
        };
        EXPECT_EQ(reason(costs().draft), c.draft) << dsp_protocol::slot_number(c.slot);
        EXPECT_EQ(reason(costs().on_device), c.on_device) << dsp_protocol::slot_number(c.slot);
    }
}

TEST_F(ProfileCostsTest, ADemoUnitIsNeverEstimated) {
    state.telemetry_window = ui::window::Id::unique();
    const DeviceId demo{DeviceId::Demo{DeviceModel::Pellow}};
    DeviceEntry demo_entry;
    demo_entry.unit = DemoUnit{DeviceModel::Pellow};
    state.devices.normal_units.emplace(demo, std::move(demo_entry));
    state.selected_device = demo;
    step();
    // The mark staying set shows that the step passed the demo unit over, rather than handling it
    // and storing nothing. The physical unit is stale too, but it is no longer the selected one.
    EXPECT_TRUE(state.devices.normal_units.at(demo).costs_stale);
    EXPECT_FALSE(state.devices.normal_units.at(demo).profile_cost.has_value());
    EXPECT_FALSE(entry().profile_cost.has_value()) << "only the selected unit's";
}

}  // namespace
}  // namespace quorvane
