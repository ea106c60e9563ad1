// The recovery screen in a real window (Xvfb in `make test`) with the factory-reset dialog open:
// presses on the menu bar and on the screen's buttons under the backdrop publish nothing, and the
// screenshot matches the headless rendering of the same state.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/screen/recovery_mode/update.hpp>
#include <quorvane/screen/recovery_mode/view.hpp>
#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>

#include "recovery_fixture.hpp"
#include "recovery_view_report.hpp"

namespace quorvane::screen::recovery_mode {
namespace {

using namespace std::chrono_literals;
namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;

// Shared by the real window and the headless harness, so that the two images can have equal
// dimensions.
const ui::Size window_size{800.0F, 1000.0F};

// Tick drives the script's phases; Frame reports that the window has presented a frame.
struct Tick {};
struct Frame {};

// Called once for the window and once for the expected image, so both start from equal but
// separate states.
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
    // The update needs this flag as an argument; its value is not used here.
    bool file_dialog = false;
    static_cast<void>(
        recovery_mode_update(state, {RecoveryMessage::OpenFactoryReset{}}, file_dialog));
    return state;
}

// Queues a whole click as SDL events: the pointer moves to the point first, then the left button
// goes down and up there.
void push_click(std::uint32_t window, ui::Point p) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = window;
    motion.motion.x = static_cast<int>(p.x);
    motion.motion.y = static_cast<int>(p.y);
    SDL_PushEvent(&motion);
    for (const auto type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event button{};
        button.type = type;
        button.button.windowID = window;
        button.button.button = SDL_BUTTON_LEFT;
        button.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        button.button.clicks = 1;
        button.button.x = static_cast<int>(p.x);
        button.button.y = static_cast<int>(p.y);
        SDL_PushEvent(&button);
    }
}

// Runs the recovery view in a real window and moves through its phases on timer ticks: wait for
// frames, press, let the picture settle, take the screenshot, close. The test fills in the presses
// before the run and reads the published count and the screenshot flag after it.
class Script final : public ui::runtime::Program {
  public:
    enum class Phase { Opening, Pressing, Settling, Shooting, Done };

    RecoveryMode state = factory_reset_open();
    std::vector<ui::Point> presses;
    std::optional<ui::window::Id> main;
    Phase phase = Phase::Opening;
    // Counts presented frames since the last reset; the script resets it when a phase needs fresh
    // ones.
    int frames = 0;
    int ticks = 0;
    int published = 0;
    std::string screenshot =
        (std::filesystem::temp_directory_path() / "recovery_mode_window_test.png").string();
    bool screenshot_taken = false;

    ui::Task boot() override {
        ui::window::Settings s;
        s.size = window_size;
        s.position = ui::window::Position::specific({0, 0});
        s.resizable = false;
        auto [id, open] =
            ui::window::open(s, [](ui::window::Id) { return ui::Message::make(Tick{}); });
        main = id;
        // A structured binding is not moved implicitly on return, so the move is spelled out.
        return std::move(open);
    }
    ui::Task update(ui::Message m) override {
        // Screen messages are counted and dropped, never applied, so the state on show stays the
        // same for the whole run.
        if (m.holds<RecoveryMessage>()) {
            ++published;
            return {};
        }
        if (m.holds<Frame>()) {
            ++frames;
            return {};
        }
        if (!m.holds<Tick>()) {
            return {};
        }
        // Bounds the run: at one tick per 30 ms, 400 ticks are about 12 seconds.
        if (++ticks > 400) {
            ADD_FAILURE() << "the recovery window script stalled";
            return ui::exit();
        }
        const auto sdl = ui::runtime::platform_window_id(*main);
        switch (phase) {
            case Phase::Opening:
                // Presses wait until the platform window exists and two frames have been
                // presented.
                if (sdl && frames >= 2) {
                    for (const ui::Point p : presses) {
                        push_click(*sdl, p);
                    }
                    phase = Phase::Pressing;
                }
                break;
            case Phase::Pressing:
                // This phase lasts a single tick. Resetting the count here means Settling waits
                // for two frames presented after the presses were queued.
                phase = Phase::Settling;
                frames = 0;
                break;
            case Phase::Settling:
                // Repeated on every fifth tick, about 150 ms apart, because the presses have left
                // the pointer over the controls.
                if (ticks % 5 == 0 && sdl) {
                    // Away from every control, so the frame shows no hover.
                    SDL_Event motion{};
                    motion.type = SDL_MOUSEMOTION;
                    motion.motion.windowID = *sdl;
                    motion.motion.x = 790;
                    motion.motion.y = 995;
                    SDL_PushEvent(&motion);
                }
                // Ticks are counted from the start of the run, so 40 of them put the screenshot at
                // least about 1.2 seconds in.
                if (frames >= 2 && ticks > 40) {
                    phase = Phase::Shooting;
                    frames = 0;
                }
                break;
            case Phase::Shooting: {
                const auto xid = ui::runtime::native_window_handle(*main);
                const std::string cmd = fmt::format("import -window {} png:{} 2>/dev/null",
                                                    xid.value_or(0), screenshot);
                // The checks on the handle come first, so the command does not run without a
                // window. A non-zero exit status leaves the flag false, and the test stops there
                // instead of reading the picture.
                screenshot_taken = xid && *xid != 0 && std::system(cmd.c_str()) == 0;
                // Set before the close, so ticks that still arrive take the Done branch and do
                // nothing.
                phase = Phase::Done;
                return ui::window::close(*main);
            }
            case Phase::Done:
                break;
        }
        return {};
    }
    ui::Element view(ui::window::Id) override { return recovery_mode_view(state, {}); }
    std::string title(ui::window::Id) override { return "Recovery"; }
    ui::Theme theme(ui::window::Id) override { return ui::Theme::dark(); }
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(
            ui::Subscription::every(30ms, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        subs.push_back(ui::Subscription::window_events(
            [](ui::window::Id, const ui::window::Event& e) -> std::optional<ui::Message> {
                if (std::holds_alternative<ui::window::FramePresented>(e)) {
                    return ui::Message::make(Frame{});
                }
                return std::nullopt;
            }));
        return ui::Subscription::batch(std::move(subs));
    }
};

TEST(RecoveryModeWindow, FactoryResetDialogBlocksTheScreenAndMatchesTheHeadlessRendering) {
    // The run needs an X display, so without one the test is skipped, not failed.
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Script script;
    // Where the screen's controls are without the dialog: the menu bar's entries, the buttons
    // and the support address's line.
    {
        // A copy without the dialog is laid out headlessly to find the buttons by their text; the
        // script's own state keeps its dialog.
        RecoveryMode bare = script.state;
        bare.modal.reset();
        ui::testing::Harness screen(window_size, [&] { return recovery_mode_view(bare, {}); });
        const auto shown = testing::report_of(screen);
        script.presses = {{20, 19},
                          {70, 19},
                          {122, 19},
                          shown.centre_of("Reflash..."),
                          shown.centre_of("Export..."),
                          shown.centre_of("Recovery Mode"),
                          {5, 995}};
    }
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    // A press that got through the backdrop to a control would have arrived in update() as a
    // RecoveryMessage and been counted.
    EXPECT_EQ(script.published, 0);
    ASSERT_TRUE(script.screenshot_taken);
    const auto shot = ui::render::read_png(script.screenshot);
    ASSERT_TRUE(shot.has_value()) << shot.error();

    const RecoveryMode state = factory_reset_open();
    ui::testing::Harness headless(window_size, [&] { return recovery_mode_view(state, {}); });
    // The same resting point the script moves the pointer to while settling, so hover cannot make
    // the two pictures differ.
    headless.move_cursor({790, 995});
    const auto expected = headless.render(ui::Theme::dark());
    static_cast<void>(ui::render::write_png(
        expected,
        (std::filesystem::temp_directory_path() / "recovery_mode_window_expected.png").string()));
    // Equal dimensions are required before the pixels are compared.
    ASSERT_EQ(shot->width, expected.width);
    ASSERT_EQ(shot->height, expected.height);
    const auto diff = ui::testing::compare(*shot, expected, 8);
    // Allows one pixel in 200 to differ: for 800 by 1000 that is 4000 pixels.
    EXPECT_LE(diff.differing_pixels, expected.width * expected.height / 200)
        << "max channel difference " << diff.max_channel;
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
