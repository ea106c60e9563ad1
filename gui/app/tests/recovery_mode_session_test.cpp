// The recovery-mode screen against a simulated unit in recovery mode behind a running session:
// the state built from what the unit gave at connect, then a factory reset whose five requests
// the session carries to the unit.
#include <chrono>

#include <gtest/gtest.h>

#include <dsp_protocol/flash.hpp>
#include <gui_widget/clock.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/screen/normal_mode/modal/device_settings.hpp>
#include <quorvane/screen/recovery_mode/info.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>

#include "recovery_fixture.hpp"
#include "recovery_view_report.hpp"
#include "session_harness.hpp"

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;
namespace session = dsp_device::session;
using namespace std::chrono_literals;
using session::DeviceEvent;
using testing::dialog_control;

// The outcome the application's reply routing gives the screen, for the replies used here.
ReplyOutcome outcome_of(const session::CommandResult& result) {
    if (!result) {
        return {ReplyOutcome::Failed{dsp_device::to_string(result.error())}};
    }
    if (const auto* s = std::get_if<session::CommandOutput::Settings>(&result->value)) {
        return {ReplyOutcome::Settings{s->readout.settings}};
    }
    return {ReplyOutcome::Done{}};
}

class RecoverySession : public ::testing::Test {
  protected:
    session::test::Harness harness;
    dp::SerialNumber serial = session::test::serial_of(session::test::serial_a);
    std::shared_ptr<dsp_device::testing::SimulatedUnit> unit = session::test::ready_unit();
    ui::Instant now = ui::Instant{} + 1000s;
    gui_widget::ScopedTestClock clock{[this] { return now; }};

    RecoveryMode load() {
        unit->with([](dsp_device::testing::UnitState& s) { s.mode = 1; });
        // Slot 2 customised, slot 4 erased: the reset has something to do.
        profile::Profile custom = profile::blank_profile(dp::DeviceModel::Ostrel);
        custom.name = *profile::ProfileName::from_text("Custom");
        unit->set_slot_image(2, profile::write_profile_image(custom, profile::ProfileVersion::V2));
        unit->with([](dsp_device::testing::UnitState& s) {
            std::fill_n(s.flash.begin() + static_cast<std::ptrdiff_t>(4 * 0x40000), 0x40000, 0xFF);
        });
        harness.start();
        harness.host->plug(unit);
        EXPECT_TRUE(
            harness.wait_for([&] { return harness.count<DeviceEvent::Loaded>(serial) == 1; }));
        std::scoped_lock lock(harness.mutex());
        const auto attached = harness.device_events<DeviceEvent::Attached>(serial).at(0).unit;
        const auto loaded = harness.device_events<DeviceEvent::Loaded>(serial).at(0);
        const auto& recovery =
            std::get<std::shared_ptr<const session::RecoveryState>>(loaded.result.value);
        return RecoveryMode::create(
            serial, attached, recovery->dump, recovery->boot,
            [](dp::DeviceModel, std::uint32_t) { return std::optional<RebaseImage>{}; });
    }

    // Sends the update's request to the unit and hands its answer back as the screen gets it.
    RecoveryUpdate carry(RecoveryMode& state, const RecoveryUpdate& update, bool& file_dialog) {
        const auto& request = std::get<AppAction::Request>(update.action->value);
        EXPECT_EQ(request.serial_number, serial);
        const session::CommandKind kind = session::kind_of(request.command);
        const session::RequestId id = harness.send(serial, request.command);
        EXPECT_TRUE(harness.wait_for([&] { return harness.answered(serial, id); }));
        std::scoped_lock lock(harness.mutex());
        const auto answer = *harness.answer(serial, id);
        const auto& reply = std::get<DeviceEvent::Reply>(answer);
        return recovery_mode_update(state, {RecoveryMessage::Reply{outcome_of(reply.result), kind}},
                                    file_dialog);
    }
};

TEST_F(RecoverySession, StateFromTheUnitAndAFactoryResetOfFiveRequests) {
    RecoveryMode state = load();
    EXPECT_EQ(state.model, dp::DeviceModel::Ostrel);
    EXPECT_EQ(state.flash_image->size(), dp::flash_dump_size);
    const auto before = profile_rows(state);
    EXPECT_EQ(before[0].value, "Valid (Factory default)");
    EXPECT_EQ(before[1].value, "Valid (Customised)");
    EXPECT_EQ(before[3].value, "Empty or damaged - your device has no backup of it");

    bool file_dialog = false;
    static_cast<void>(
        recovery_mode_update(state, {RecoveryMessage::OpenFactoryReset{}}, file_dialog));
    RecoveryUpdate update =
        recovery_mode_update(state, dialog_control<RecoveryModal::FactoryReset>(0), file_dialog);
    std::vector<std::size_t> sent;
    std::optional<std::string> toast;
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(update.action) << round;
        sent.push_back(std::get<AppAction::Request>(update.action->value).command.value.index());
        EXPECT_FALSE(carry(state, update, file_dialog).action);
        // Nothing follows before 180 ms have passed since the reply.
        now += 179ms;
        EXPECT_FALSE(recovery_mode_update(state, {RecoveryMessage::Tick{}}, file_dialog).action);
        now += 1ms;
        update = recovery_mode_update(state, {RecoveryMessage::Tick{}}, file_dialog);
    }
    ASSERT_TRUE(update.action);
    const auto* done = std::get_if<AppAction::Toast>(&update.action->value);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text,
              "Factory reset complete - settings and all four profiles are back to their defaults");
    using session::Command;
    const std::size_t restore = session::kind_of(Command{Command::RestoreDefaultSettings{}}).index;
    const std::size_t write =
        session::kind_of(Command{Command::WriteProfile{
                             profile::blank_profile(dp::DeviceModel::Ostrel), dp::ProfileId::One}})
            .index;
    EXPECT_EQ(sent, (std::vector<std::size_t>{restore, write, write, write, write}));
    // The unit holds the blank profile in every slot, and its default settings.
    const auto blank = session::test::blank_image();
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        EXPECT_EQ(unit->slot_image(slot), blank) << int{slot};
    }
    EXPECT_EQ(session::test::settings_of(unit), dsp_device::capability::default_settings());
    EXPECT_EQ(state.settings, dsp_device::capability::default_settings());
    for (const auto& row : profile_rows(state)) {
        EXPECT_EQ(row.value, "Valid (Factory default)");
    }
    EXPECT_FALSE(state.operation);
    EXPECT_FALSE(state.animation);
    EXPECT_TRUE(harness.every_request_answered_once());
}

// The device settings dialog of a unit in normal mode: a drag of the brightness slider across
// its range sends one setting per step and one more on release, and the unit ends at the top.
TEST(DeviceSettingsSession, OneSetPerSliderStepAndOnRelease) {
    namespace normal = quorvane::screen::normal_mode;
    session::test::Harness harness;
    const dp::SerialNumber serial = session::test::serial_of(session::test::serial_a);
    auto unit = session::test::ready_unit();
    unit->with([](dsp_device::testing::UnitState& s) { s.settings[5] = 0; });
    harness.start();
    harness.host->plug(unit);
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::Loaded>(serial) == 1; }));
    DeviceEntry entry;
    {
        std::scoped_lock lock(harness.mutex());
        entry.unit = harness.device_events<DeviceEvent::Attached>(serial).at(0).unit;
    }
    entry.normal.settings.display_brightness = 0;
    entry.normal.modal = normal::DeviceModal{normal::DeviceModal::DeviceSettings{0}};

    ui::testing::Harness view({600, 600}, [&] {
        return normal::modal::device_settings_view(normal::modal::VolumeMode::Dynamic,
                                                   entry.normal.settings);
    });
    const ui::Point label = testing::report_of(view).centre_of("Min");
    const float left = label.x - 21 - 8 - 125;
    view.move_cursor({left + 1, label.y});
    view.press({left + 1, label.y});
    for (float x = left + 1; x <= left + 126; x += 5) {
        view.move_cursor({x, label.y});
    }
    view.release({left + 126, label.y});

    bool file_dialog = false;
    std::vector<session::RequestId> sent;
    std::vector<std::uint8_t> values;
    std::size_t writes_per_set = 0;
    for (auto& m : testing::messages_of<normal::DeviceSettingsMessage>(view)) {
        auto update = normal::NormalMode::update(
            entry,
            normal::NormalModeMessage{normal::NormalModeMessage::Modal{
                normal::DeviceModalMessage{normal::DeviceModalMessage::DeviceSettings{m}}}},
            file_dialog);
        ASSERT_TRUE(update.action);
        auto* sent_request = std::get_if<normal::NormalModeAction::Request>(&update.action->value);
        ASSERT_NE(sent_request, nullptr) << update.action->value.index();
        auto& request = *sent_request;
        const auto& set = std::get<session::Command::Set>(request.command.value);
        values.push_back(std::get<session::Setting::DisplayBrightness>(set.setting.value).value);
        // One at a time, as a drag at a user's pace: none is superseded by the next.
        const session::RequestId id = harness.send(serial, request.command);
        ASSERT_TRUE(harness.wait_for([&] { return harness.answered(serial, id); }));
        sent.push_back(id);
        writes_per_set =
            writes_per_set == 0 ? session::test::requests_made(unit, 12) : writes_per_set;
    }
    EXPECT_EQ(values, (std::vector<std::uint8_t>{3, 6, 9, 12, 15, 15}));
    // Each reached the unit as its brightness writes (vendor request 12; the simulated unit
    // accepts them without keeping the value, so the session's read-back retries each alike).
    EXPECT_GE(writes_per_set, 1U);
    EXPECT_EQ(session::test::requests_made(unit, 12), 6 * writes_per_set);
    EXPECT_TRUE(harness.every_request_answered_once());
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
