// The recovery screen in a real window (Xvfb in `make test`) with the factory-reset dialog open:
// presses on the menu bar and on the screen's buttons under the backdrop publish nothing, and the
// screenshot matches the headless rendering of the same state.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/screen/recovery_mode/update.hpp>
#include <quorvane/screen/recovery_mode/view.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "recovery_fixture.hpp"
#include "recovery_view_report.hpp"
#include "window_test.hpp"

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;

// Used for the real window and for both headless harnesses. The press positions and the final
// image comparison hold only while these sizes are equal.
const ui::Size window_size{800.0F, 1000.0F};
const ui::Point away{790.0F, 995.0F};  // from every control, so the frame shows no hover

// Called once for the window and once for the headless rendering. It builds everything from fixed
// values, so the two states look alike.
RecoveryMode factory_reset_open() {
    profile::Profile custom = profile::blank_profile(dp::DeviceModel::Ostrel);
    custom.name = *profile::ProfileName::from_text("Living room");
    testing::Flash flash;
    flash.settings_page(0, 40, 2, 1, 0, 7, 3, 10)
        .slot(1, profile::blank_profile(dp::DeviceModel::Ostrel))
        .slot(2, custom);
    const auto unit = testing::recovery_unit();
    RecoveryMode state =
        RecoveryMode::create(unit.serial_number, unit, flash.shared(), testing::boot_metadata(),
                             testing::no_rebase_images());
    bool file_dialog = false;
    static_cast<void>(
        recovery_mode_update(state, {RecoveryMessage::OpenFactoryReset{}}, file_dialog));
    return state;
}

// Runs as a small state machine, one step per tick: wait for the window, press, let it settle,
// take the picture, close.
class Script final : public window_test::ScriptedWindow {
  public:
    enum class Phase { Opening, Pressing, Settling, Shooting, Done };

    Script()
        : ScriptedWindow(
              {"recovery_mode_window_test", "Recovery", window_test::fixed_window(window_size)}) {}

    RecoveryMode state = factory_reset_open();
    // Filled in by the test before the window runs.
    std::vector<ui::Point> presses;
    Phase phase = Phase::Opening;
    int published = 0;

    // Messages are counted but not applied, so the dialog stays open for the screenshot whatever
    // arrives.
    ui::Task on_message(ui::Message& m) override {
        if (m.holds<RecoveryMessage>()) {
            ++published;
        }
        return {};
    }
    ui::Task on_tick() override {
        const auto sdl = this->sdl();
        switch (phase) {
            case Phase::Opening:
                // Two frames have to be drawn first, so that the presses meet a finished layout.
                if (sdl && frames >= 2) {
                    for (const ui::Point p : presses) {
                        window_test::push_click(*sdl, p);
                    }
                    phase = Phase::Pressing;
                }
                break;
            case Phase::Pressing:
                phase = Phase::Settling;
                // Starts the count again, so the wait below is for frames drawn after the presses.
                frames = 0;
                break;
            case Phase::Settling:
                // Repeated every fifth tick, so the pointer ends up away from the last press.
                if (ticks % 5 == 0 && sdl) {
                    window_test::push_motion(*sdl, away);
                }
                // ticks is not reset here and so counts from the start, while frames counts from
                // the presses; both conditions must hold.
                if (frames >= 2 && ticks > 40) {
                    phase = Phase::Shooting;
                    frames = 0;
                }
                break;
            case Phase::Shooting:
                // Set before shooting, so a further tick cannot take a second picture.
                phase = Phase::Done;
                return shoot_and_close();
            case Phase::Done:
                break;
        }
        return {};
    }
    ui::Element view(ui::window::Id) override { return recovery_mode_view(state, {}); }
    ui::Theme theme(ui::window::Id) override { return ui::Theme::dark(); }
};

TEST(RecoveryModeWindow, FactoryResetDialogBlocksTheScreenAndMatchesTheHeadlessRendering) {
    WINDOW_TEST_NEEDS_DISPLAY();
    Script script;
    // Where the screen's controls are without the dialog: the menu bar's entries, the buttons
    // and the support address's line.
    {
        // A copy without the dialog, in a block of its own; the script's state keeps the dialog.
        RecoveryMode bare = script.state;
        bare.modal.reset();
        ui::testing::Harness screen(window_size, [&] { return recovery_mode_view(bare, {}); });
        const auto shown = testing::report_of(screen);
        // Headless positions serve as window coordinates. The last point is a bare corner of the
        // backdrop.
        script.presses = {{20, 19},
                          {70, 19},
                          {122, 19},
                          shown.centre_of("Reflash..."),
                          shown.centre_of("Export..."),
                          shown.centre_of("Recovery Mode"),
                          {5, 995}};
    }
    // Returns once the script has closed its window.
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    EXPECT_EQ(script.published, 0);
    ASSERT_TRUE(script.screenshot_taken);

    const RecoveryMode state = factory_reset_open();
    ui::testing::Harness headless(window_size, [&] { return recovery_mode_view(state, {}); });
    // The same pointer position as in the window, so hover effects cannot make the images differ.
    headless.move_cursor(away);
    EXPECT_TRUE(window_test::matches_rendering(
        script.screenshot, headless.render(ui::Theme::dark()), "recovery_mode_window"));
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
