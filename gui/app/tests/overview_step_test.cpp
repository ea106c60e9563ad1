// The main window's overview traces as the application's update step keeps them: a slot read
// from a unit gets its traces, an edit moves the edited output's trace, a slot switch shows the
// other slot's, and an output the user has not touched stays hidden until its legend entry is
// pressed.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/config/config.hpp>

#include "normal_mode_support.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

namespace nm = quorvane::screen::normal_mode;
namespace profile = dsp_protocol::profile;
using gui_widget::managed_spin_box::SpinBoxChange;

void step(AppState& state, const DeviceId& unit, nm::NormalModeMessage message) {
    std::vector<ui::Message> queue;
    queue.push_back(ui::Message::make(
        Message{Message::Device{DeviceMessage{DeviceMessage::Normal{unit, std::move(message)}}}}));
    (void)app_update_step(state, std::move(queue));
}

nm::NormalModeMessage output_message(ProfileId slot, std::size_t output,
                                     nm::OutputCommonMessage message) {
    return {
        nm::NormalModeMessage::ProfileTab{nm::ProfileEditorMessage{nm::ProfileEditorMessage::Slot{
            slot, nm::SlotEditorMessage{nm::SlotEditorMessage::Output{
                      output, nm::OutputChannelMessage{
                                  nm::OutputChannelMessage::Common{std::move(message)}}}}}}}};
}

nm::NormalModeMessage tab_message(nm::ProfileEditorMessage message) {
    return {nm::NormalModeMessage::ProfileTab{std::move(message)}};
}

// Slot 1 as the unit sends it: every output named and fed from the left or the right input.
std::shared_ptr<const profile::Profile> named_profile() {
    auto p = profile::blank_profile(DeviceModel::Ostrel);
    for (std::size_t k = 0; k < p.outputs.size(); ++k) {
        p.outputs[k].name = *profile::ChannelName::from_text("Out " + std::to_string(k + 1));
        p.outputs[k].source =
            k % 2 == 0 ? profile::ChannelSource::Left : profile::ChannelSource::Right;
    }
    return std::make_shared<const profile::Profile>(std::move(p));
}

struct Fixture {
    AppState state;
    DeviceId unit;
};

Fixture physical_unit() {
    StartupInputs inputs;
    inputs.config = config::default_config();
    inputs.config.app.show_safety_message_on_startup = false;
    Fixture f{initial_state(std::move(inputs), ui::window::Id::unique()),
              DeviceId{DeviceId::Physical{}}};
    DeviceEntry entry = nm::test::physical_entry();
    const auto& description = std::get<dsp_device::session::UnitDescription>(entry.unit);
    f.unit = DeviceId{DeviceId::Physical{description.model, description.serial_number}};
    entry.selected_slot = ProfileId::One;
    f.state.devices.normal_units.insert_or_assign(f.unit, std::move(entry));
    f.state.selected_device = f.unit;
    return f;
}

const screen::overview::ChainTrace* trace_of(const AppState& state, std::uint64_t output) {
    if (!state.overview.traces) {
        return nullptr;
    }
    for (const auto& t : state.overview.traces->outputs) {
        if (t.output == output) {
            return &t;
        }
    }
    return nullptr;
}

// A legend press saves the configuration at once, in folders of the test's own.
class OverviewStep : public ::testing::Test {
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
};

TEST_F(OverviewStep, TracesFollowTheLoadEveryEditAndTheSlotOnScreen) {
    Fixture f = physical_unit();
    AppState& state = f.state;

    // The blank slot on screen: eight untouched outputs, none of them drawn.
    step(state, f.unit, nm::NormalModeMessage{nm::NormalModeMessage::Tick{}});
    ASSERT_TRUE(state.overview.chain);
    EXPECT_EQ(state.overview.chain->outputs.size(), 8U);
    ASSERT_TRUE(state.overview.traces);
    EXPECT_TRUE(state.overview.traces->outputs.empty());

    // The unit's slot 1 read: a trace per named output, and both sums.
    step(state, f.unit,
         nm::NormalModeMessage{
             nm::NormalModeMessage::ProfileLoaded{named_profile(), ProfileId::One}});
    ASSERT_TRUE(state.overview.traces);
    ASSERT_EQ(state.overview.traces->outputs.size(), 8U);
    EXPECT_EQ(state.overview.traces->sums.size(), 2U);
    EXPECT_EQ(state.overview.traces->frequencies->size(), 1024U);
    const auto* first = trace_of(state, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->magnitude_db.size(), 1024U);
    EXPECT_NEAR(first->magnitude_db[0], 0.0F, 1e-3F);
    const std::vector<float> untouched = trace_of(state, 3)->magnitude_db;
    const auto generation = state.overview.traces->generation;
    const auto evaluations = state.overview.work.evaluations;

    // Output 3's gain to -6.0 dB: its trace drops by 6 dB everywhere, output 4's stays.
    step(state, f.unit,
         output_message(ProfileId::One, 2,
                        nm::OutputCommonMessage{nm::OutputCommonMessage::Gain{
                            SpinBoxChange{SpinBoxChange::Value{-60}}}}));
    const auto* edited = trace_of(state, 2);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(state.overview.traces->generation, generation + 1);
    EXPECT_EQ(state.overview.work.evaluations, evaluations + 1);  // only the edited output
    EXPECT_NEAR(edited->magnitude_db[0], -6.0F, 1e-3F);
    EXPECT_NEAR(edited->magnitude_db[1023], -6.0F, 1e-3F);
    EXPECT_EQ(trace_of(state, 3)->magnitude_db, untouched);
    const std::vector<float> after_edit = edited->magnitude_db;

    // A message that changes no response leaves the traces as they were.
    step(state, f.unit, nm::NormalModeMessage{nm::NormalModeMessage::Tick{}});
    EXPECT_EQ(state.overview.traces->generation, generation + 1);

    // Slot 2 (blank) on screen, then slot 1 again with its edit.
    step(state, f.unit,
         tab_message(
             nm::ProfileEditorMessage{nm::ProfileEditorMessage::SelectSlot{ProfileId::Two}}));
    ASSERT_TRUE(state.overview.chain);
    EXPECT_EQ(state.overview.chain->slot, ProfileId::Two);
    EXPECT_TRUE(state.overview.traces->outputs.empty());
    step(state, f.unit,
         tab_message(
             nm::ProfileEditorMessage{nm::ProfileEditorMessage::SelectSlot{ProfileId::One}}));
    EXPECT_EQ(state.overview.chain->slot, ProfileId::One);
    ASSERT_NE(trace_of(state, 2), nullptr);
    EXPECT_EQ(trace_of(state, 2)->magnitude_db, after_edit);
    EXPECT_EQ(state.overview.traces->outputs.size(), 8U);
}

TEST_F(OverviewStep, AnUntouchedOutputIsDrawnOncePressedInTheLegend) {
    Fixture f = physical_unit();
    AppState& state = f.state;
    // Output 1 fed from the left: listed, but hidden by default (no name, no filter).
    step(state, f.unit,
         output_message(ProfileId::One, 0,
                        nm::OutputCommonMessage{nm::OutputCommonMessage::SourceToggled{0}}));
    ASSERT_TRUE(state.overview.chain);
    EXPECT_TRUE(state.overview.chain->hidden.contains(0));
    EXPECT_EQ(trace_of(state, 0), nullptr);

    // The legend entry pressed (kind 2 of the chain panel's events): drawn, and in the left sum.
    step(state, f.unit,
         tab_message(nm::ProfileEditorMessage{nm::ProfileEditorMessage::SignalChainEvent{2, 0}}));
    EXPECT_FALSE(state.overview.chain->hidden.contains(0));
    ASSERT_NE(trace_of(state, 0), nullptr);
    ASSERT_EQ(state.overview.traces->sums.size(), 1U);
    EXPECT_EQ(state.overview.traces->sums[0].sum_side, 0);
    EXPECT_TRUE(state.config.app.overview_exclusions.contains("0123-4567-89AB-CDEF/1"));

    // Its gain moves it.
    step(state, f.unit,
         output_message(ProfileId::One, 0,
                        nm::OutputCommonMessage{nm::OutputCommonMessage::Gain{
                            SpinBoxChange{SpinBoxChange::Value{25}}}}));
    ASSERT_NE(trace_of(state, 0), nullptr);
    EXPECT_NEAR(trace_of(state, 0)->magnitude_db[512], 2.5F, 1e-3F);
}

}  // namespace
}  // namespace quorvane
