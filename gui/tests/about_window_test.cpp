// The About dialog over the main window in a real window (Xvfb in `make test`): the screenshot
// equals the headless rendering of the same state; pressing "Copy to Clipboard" closes the
// dialog, confirms the copy, and the desktop clipboard then holds the system information text.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/application.hpp>
#include <quorvane/app/system_information.hpp>
#include <quorvane/main_window.hpp>
#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>

#include "tests/dialog_report.hpp"
#include "tests/main_window_views_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using quorvane::AppState;

// Messages the script sends to itself: Tick from the timer and once the window has opened, Frame
// for each presented frame, and ClipboardRead with the text read back.
struct Tick {};
struct Frame {};
struct ClipboardRead {
    std::optional<std::string> text;
};

// Used for both the real window and the headless harness, so that button positions and image sizes
// agree.
const ui::Size window_size{1600.0F, 1000.0F};

// Called once for the expected state and once for the script. The system information is fixed
// rather than read from the machine, so both show the same dialog.
AppState about_state() {
    AppState state = main_window_fixture::demo_state();
    const auto sn = main_window_fixture::serial(7);
    // One connected unit gives the copied text a device to list; the test later expects exactly
    // one.
    state.devices.normal_units.insert_or_assign(
        main_window_fixture::physical_id(quorvane::DeviceModel::Pellow, sn),
        main_window_fixture::physical_entry(quorvane::DeviceModel::Pellow, sn));
    ui::SystemInformation info;
    info.os_name = "Debian GNU/Linux";
    info.kernel = "6.1.0";
    info.os_version = "12";
    info.cpu_brand = "Test CPU";
    info.cpu_cores = 8;
    info.memory_total = 16ULL << 30;
    info.memory_used = 3ULL << 30;
    info.graphics_adapter = "llvmpipe";
    info.graphics_backend = "Software";
    state.modal = quorvane::AppModal{quorvane::AppModal::About{{info, std::nullopt, std::nullopt}}};
    return state;
}

// Puts a left click into SDL's event queue as motion, press and release. The motion comes first so
// that the pointer is already over the button when it is pressed.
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

// Runs the real application state and plays the user. The phases go from Opening (wait for frames,
// take the screenshot, click) to Copying (wait for the clipboard write), Reading (wait for the
// text) and Done. Results are kept in members, which the test examines after the run.
class Script final : public ui::runtime::Program {
  public:
    enum class Phase { Opening, Copying, Reading, Done };

    AppState state = about_state();
    ui::Point copy_button;
    std::optional<ui::window::Id> main;
    Phase phase = Phase::Opening;
    int frames = 0;
    int ticks = 0;
    std::string screenshot =
        (std::filesystem::temp_directory_path() / "about_window_test.png").string();
    bool screenshot_taken = false;
    std::vector<std::string> toasts_after_copy;
    std::optional<std::string> clipboard;

    ui::Task boot() override {
        ui::window::Settings s;
        s.size = window_size;
        // A fixed origin and a size that cannot change keep the layout equal to the headless one,
        // where the click position was measured.
        s.position = ui::window::Position::specific({0, 0});
        s.resizable = false;
        auto [id, open] =
            ui::window::open(s, [](ui::window::Id) { return ui::Message::make(Tick{}); });
        main = id;
        state.main_window = id;
        // open is a structured binding, which a return statement does not move by itself.
        return std::move(open);
    }
    ui::Task update(ui::Message m) override {
        // The last step: keep the text for the test, then close the main window.
        if (auto* read = m.get_if<ClipboardRead>()) {
            clipboard = read->text;
            phase = Phase::Done;
            return ui::window::close(*main);
        }
        if (auto* app = m.get_if<quorvane::Message>()) {
            // Looked up before the update, because the message is moved into it.
            const bool written =
                std::holds_alternative<quorvane::Message::ClipboardWritten>(app->value);
            ui::Task task = state.update(std::move(*app));
            if (written) {
                // Copied right after the update that handled the clipboard write, so the test sees
                // the toasts of that moment even if they are gone by the end of the run.
                for (const auto& t : state.toasts) {
                    toasts_after_copy.push_back(t.text);
                }
                phase = Phase::Reading;
                // The text is read back from the desktop clipboard rather than from the
                // application's state, so the test covers the actual transfer.
                return ui::clipboard::read(
                    ui::clipboard::Kind::Standard, [](std::optional<std::string> text) {
                        return ui::Message::make(ClipboardRead{std::move(text)});
                    });
            }
            return task;
        }
        if (m.holds<Frame>()) {
            ++frames;
            return {};
        }
        if (!m.holds<Tick>()) {
            return {};
        }
        // Bounds the wait: 400 ticks of 30 ms are about 12 seconds, after which the test fails
        // instead of hanging.
        if (++ticks > 400) {
            ADD_FAILURE() << "the About window script stalled";
            return ui::exit();
        }
        // Waits for three presented frames so that the dialog has been drawn. The screenshot has
        // to precede the click, which closes the dialog.
        if (phase == Phase::Opening && frames >= 3) {
            const auto xid = ui::runtime::native_window_handle(*main);
            const std::string cmd =
                fmt::format("import -window {} png:{} 2>/dev/null", xid.value_or(0), screenshot);
            // The conditions run from left to right, so the import command is not started without
            // a valid window handle. A failure is only recorded here and asserted after the run.
            screenshot_taken = xid && *xid != 0 && std::system(cmd.c_str()) == 0;
            // Without a platform id the phase stays Opening, and the next tick tries again.
            if (const auto sdl = ui::runtime::platform_window_id(*main)) {
                push_click(*sdl, copy_button);
                phase = Phase::Copying;
            }
        }
        return {};
    }
    ui::Element view(ui::window::Id window) override { return state.view(window); }
    std::string title(ui::window::Id) override { return "Quorvane"; }
    ui::Theme theme(ui::window::Id window) override { return state.theme(window); }
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(
            ui::Subscription::every(30ms, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        // Only presented frames become messages; other window events are dropped here.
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

// Lays the same state out headlessly to find the button, runs the script in a real window, then
// checks the dialog, toast, clipboard and screenshot in turn.
TEST(AboutWindow, CopyToClipboardClosesTheDialogAndTheClipboardHoldsTheText) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    // Stays untouched by the run, so it still holds the open dialog when the expected text and
    // image are made from it.
    const AppState expected_state = about_state();
    ui::testing::Harness headless(window_size,
                                  [&] { return quorvane::main_window_view(expected_state); });
    const auto shown = quorvane::testing::report_of(headless);
    const auto copy = shown.bounds_of("Copy to Clipboard");
    ASSERT_TRUE(copy.has_value());

    Script script;
    // Must be set before the run starts, as the script clicks there.
    script.copy_button = quorvane::testing::centre_of(*copy);
    const auto result = ui::runtime::run(script, quorvane::application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    EXPECT_FALSE(script.state.modal.has_value()) << "the copy closes the dialog";
    // Comparing the whole list also fails on a second toast or a repeated one.
    EXPECT_EQ(script.toasts_after_copy,
              std::vector<std::string>{"\"About\" text copied to clipboard"});
    const auto& info = std::get<quorvane::AppModal::About>(expected_state.modal->value).dialog.info;
    const auto devices = quorvane::connected_device_list(expected_state);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(script.clipboard, quorvane::system_information_text(info, devices));

    ASSERT_TRUE(script.screenshot_taken);
    const auto shot = ui::render::read_png(script.screenshot);
    ASSERT_TRUE(shot.has_value()) << shot.error();
    // The expected image is also written next to the screenshot for comparing by eye; a failed
    // write does not affect the test.
    const auto expected = headless.render(quorvane::app_theme());
    (void)ui::render::write_png(
        expected, (std::filesystem::temp_directory_path() / "about_window_expected.png").string());
    // Sizes are asserted first, so the comparison works on images of equal shape.
    ASSERT_EQ(shot->width, expected.width);
    ASSERT_EQ(shot->height, expected.height);
    const auto diff = ui::testing::compare(*shot, expected, 8);
    // Allows half a percent of the pixels to differ: for 1600 by 1000 that is 8000.
    EXPECT_LE(diff.differing_pixels, expected.width * expected.height / 200)
        << "max channel difference " << diff.max_channel;
}

}  // namespace
