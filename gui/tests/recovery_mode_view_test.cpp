/*
 * Builds a recovery-mode state from a fake flash with a blank profile in slot 1 and a named one in
 * slot 2, and renders it headlessly at 800 by 1000. The same state is drawn twice, first plain and
 * then after the update has opened the factory reset. Each frame can be saved as a PNG.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <gui_widget/clock.hpp>
#include <quorvane/screen/recovery_mode/update.hpp>
#include <quorvane/screen/recovery_mode/view.hpp>
#include <ui/operation.hpp>
#include <ui/testing/harness.hpp>

#include "recovery_fixture.hpp"

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;
using testing::Flash;

// Writes the frame when QUORVANE_TEST_PNG_DIR names a folder (for looking at it).
void keep_png(const ui::image::Pixels& pixels, const std::string& name) {
    // Without the variable the frame is still rendered by the caller, but nothing is written.
    if (const char* dir = std::getenv("QUORVANE_TEST_PNG_DIR")) {
        ASSERT_TRUE(ui::render::write_png(pixels, std::string(dir) + "/" + name + ".png"));
    }
}

RecoveryMode sample_state() {
    profile::Profile custom = profile::blank_profile(dp::DeviceModel::Ostrel);
    custom.name = *profile::ProfileName::from_text("Living room");
    Flash flash;
    flash.settings_page(0, 40, 2, 1, 0, 7, 3, 10)
        .slot(1, profile::blank_profile(dp::DeviceModel::Ostrel))
        .slot(2, custom);
    return RecoveryMode::create(testing::recovery_unit().serial_number, testing::recovery_unit(),
                                flash.shared(), testing::boot_metadata(),
                                testing::no_rebase_images());
}

TEST(RecoveryModeView, RendersTheScreen) {
    RecoveryMode state = sample_state();
    // The view lambda holds the state by reference, so the update below shows up once rebuild()
    // has run the lambda again.
    ui::testing::Harness harness({800, 1000}, [&] { return recovery_mode_view(state, {}); });
    keep_png(harness.render(ui::Theme::dark()), "recovery_screen");
    bool open = false;
    static_cast<void>(recovery_mode_update(state, {RecoveryMessage::OpenFactoryReset{}}, open));
    harness.rebuild();
    keep_png(harness.render(ui::Theme::dark()), "recovery_factory_reset");
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
