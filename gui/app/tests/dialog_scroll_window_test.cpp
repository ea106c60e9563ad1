// The application's dialogs on small screens in real windows (Xvfb in `make test`): a dialog
// taller than its window scrolls as a whole under the wheel until its buttons are in sight, and
// a click on them acts, at zoom 1 and 1.5; a dialog that fits is drawn as on a plain backdrop.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/application.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/app/system_information.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/widgets/cover.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/stack.hpp>
#include <ui/widget/text.hpp>

#include "dialog_report.hpp"
#include "main_window_views_fixture.hpp"
#include "window_test.hpp"

namespace {

using quorvane::AppModal;
using quorvane::AppState;

// Far enough to pass any dialog: a notch moves the view 60 units.
constexpr int notches = -40;

// Shows the application's dialogs both in a headless harness and in a real window, and compares
// the two. For each case the harness is scrolled first, because its layout supplies the button
// position that the script clicks and its rendering is the picture the screenshot must equal. The
// script then wheels, takes the screenshot, clicks and closes, and the test looks at the modal
// left in its state. The last test needs no window and compares two harness renderings. The system
// values here are fixed, so the About dialog reads the same on every machine.
ui::SystemInformation system_information() {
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
    return info;
}

// Called twice for each case, once for the harness and once for the window, because the click
// changes the window's state while the harness must keep showing the open dialog.
AppState dialog_state(AppModal modal) {
    AppState state = main_window_fixture::demo_state();
    // Not a first launch: the fit at first launch would resize the window under the click.
    state.config.window.fitted_once = true;
    state.modal = std::move(modal);
    return state;
}

// One window of `pixels` at `zoom` showing the state: the wheel turned over the backdrop at
// `wheel_at`, a screenshot, then a click at `click_at` (both in the window's pixels).
class Script final : public window_test::ScriptedWindow {
  public:
    // The phases run in this order, one change at most per tick. Done has no branch in on_tick, so
    // ticks that arrive while the window closes do nothing.
    enum class Phase { Opening, Scrolling, Clicking, Done };

    // The window is asked for in logical units, and scale_factor returns the same zoom to bring it
    // back to the wanted pixels.
    Script(AppState start, ui::Size pixels, float zoom)
        : ScriptedWindow(
              {"dialog_scroll", "Quorvane",
               window_test::fixed_window(ui::Size{pixels.width / zoom, pixels.height / zoom})}),
          state(std::move(start)),
          zoom_(zoom) {}

    AppState state;
    // Both points must be set before the run starts, since on_tick reads them as they are.
    ui::Point wheel_at;
    ui::Point click_at;
    std::optional<AppModal> modal_after_click;
    // Tells a dialog that was closed from a script that never reached its click: modal_after_click
    // is empty in both cases.
    bool clicked = false;

    // The state takes over the id the runtime gave the window, so that view and theme, which are
    // asked by id, answer for the main window.
    void opened(ui::window::Id id) override { state.main_window = id; }
    ui::Task on_message(ui::Message& m) override {
        // The application's own messages go through the real update, and its task is handed back
        // to the runtime; other messages are ignored.
        if (auto* app = m.get_if<quorvane::Message>()) {
            return state.update(std::move(*app));
        }
        return {};
    }
    ui::Task on_tick() override {
        const auto sdl = this->sdl();
        if (!sdl) {
            return {};
        }
        // Waits for three drawn frames, so that the dialog has been laid out before the wheel
        // event arrives.
        if (phase_ == Phase::Opening && frames >= 3) {
            window_test::push_wheel(*sdl, wheel_at, notches);
            // Needs two new frames and more than ten ticks. The tick that changes the phase still
            // reaches the increment at the end, so the count is 1 at the next tick and passes 10
            // at the eleventh.
            next(Phase::Scrolling);
        } else if (phase_ == Phase::Scrolling && frames >= 2 && in_phase_ > 10) {
            // Taken before the click, which closes or replaces the dialog the picture has to show.
            screenshot_taken = window_test::screenshot(*main, screenshot);
            window_test::push_click(*sdl, click_at);
            next(Phase::Clicking);
        } else if (phase_ == Phase::Clicking && in_phase_ > 10) {
            // Copied before the window is closed, so that nothing the close does to the state can
            // alter the result.
            modal_after_click = state.modal;
            clicked = true;
            next(Phase::Done);
            return ui::window::close(*main);
        }
        ++in_phase_;
        return {};
    }
    ui::Element view(ui::window::Id window) override { return state.view(window); }
    ui::Theme theme(ui::window::Id window) override { return state.theme(window); }
    float scale_factor(ui::window::Id) override { return zoom_; }

  private:
    // Resets both counters, so each phase waits for its own frames and ticks and not for those of
    // the phase before.
    void next(Phase p) {
        phase_ = p;
        frames = 0;
        in_phase_ = 0;
    }
    float zoom_;
    Phase phase_ = Phase::Opening;
    int in_phase_ = 0;
};

struct Case {
    const char* name;
    AppModal modal;
    ui::Size pixels;
    float zoom;
    std::vector<std::string_view> buttons;  // all in sight after the wheel; the first is clicked
    // The click opens the licences; otherwise it closes the dialog.
    bool opens_licences = false;
};

// False for no modal at all as well as for a different one, so a click that merely closed the
// dialog does not count as opening the licences.
bool is_licences(const std::optional<AppModal>& modal) {
    return modal && std::holds_alternative<AppModal::ThirdPartyLicenses>(modal->value);
}

TEST(DialogScrollWindow, TheWheelBringsEveryButtonIntoSightAndItsClickActs) {
    WINDOW_TEST_NEEDS_DISPLAY();
    const AppModal caution{AppModal::SafetyMessage{}};
    const AppModal about{AppModal::About{{system_information(), std::nullopt, std::nullopt}}};
    const std::vector<Case> cases = {
        {"Caution, 1280 x 720, zoom 1", caution, {1280, 720}, 1.0F, {"I Understand"}},
        {"Caution, 1280 x 720, zoom 1.5", caution, {1280, 720}, 1.5F, {"I Understand"}},
        {"Caution, 1366 x 768, zoom 1.5", caution, {1366, 768}, 1.5F, {"I Understand"}},
        {"About, 1366 x 768, zoom 1.5",
         about,
         {1366, 768},
         1.5F,
         {"Third-Party Licenses", "Copy to Clipboard"},
         true},
        {"About, 1280 x 720, zoom 1",
         about,
         {1280, 720},
         1.0F,
         {"Third-Party Licenses", "Copy to Clipboard"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout works in logical units: 1366 x 768 at zoom 1.5 leaves about 911 x 512 for the
        // dialog.
        const ui::Size logical{c.pixels.width / c.zoom, c.pixels.height / c.zoom};
        // Over the backdrop, left of the dialog.
        const ui::Point wheel_at{10.0F, logical.height / 2};
        // Must outlive the harness, whose view function holds it by reference and may run again at
        // each event or rendering.
        const AppState expected_state = dialog_state(c.modal);
        ui::testing::Harness headless(
            logical, [&] { return quorvane::main_window_view(expected_state); }, c.zoom);
        // The wheel event carries no position, so the cursor has to be over the backdrop before it
        // is sent.
        headless.move_cursor(wheel_at);
        // The script sends the same number of notches, far past the end, so both sides stop at the
        // same scroll position.
        static_cast<void>(headless.send(ui::Event{ui::mouse::Event{ui::mouse::WheelScrolled{
            ui::mouse::ScrollDelta::lines(0.0F, static_cast<float>(notches))}}}));
        // Read after the wheel, so the bounds are those of the scrolled dialog.
        const auto shown = quorvane::testing::report_of(headless);
        const ui::Rectangle window{0, 0, logical.width, logical.height};
        for (std::string_view label : c.buttons) {
            const auto bounds = shown.bounds_of(label);
            // Stops the test on a missing label, because the bounds are dereferenced here and
            // again for the click position.
            ASSERT_TRUE(bounds.has_value()) << label;
            // The whole button must lie inside the window; one cut off at the edge fails.
            EXPECT_TRUE(window.contains(*bounds))
                << label << " at " << bounds->x << ", " << bounds->y << " in a window of "
                << logical.width << " x " << logical.height;
        }

        Script script(dialog_state(c.modal), c.pixels, c.zoom);
        script.screenshot = window_test::temp_png(
            fmt::format("dialog_scroll_{}_{}x{}_{}", c.opens_licences ? "about" : "caution",
                        c.pixels.width, c.pixels.height, c.zoom));
        // Harness positions are logical while the script works in pixels: at 1366 x 768 and zoom
        // 1.5 the point 10, 256 becomes 15, 384.
        script.wheel_at = {wheel_at.x * c.zoom, wheel_at.y * c.zoom};
        const ui::Point press = quorvane::testing::centre_of(*shown.bounds_of(c.buttons.front()));
        script.click_at = {press.x * c.zoom, press.y * c.zoom};
        const auto result = ui::runtime::run(script, quorvane::application_fonts());
        ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
        // Checked before the modal, because a script that never clicked would leave it empty and
        // pass for a closed dialog.
        ASSERT_TRUE(script.clicked);
        if (c.opens_licences) {
            EXPECT_TRUE(is_licences(script.modal_after_click)) << "the click opens the licences";
        } else {
            EXPECT_FALSE(script.modal_after_click.has_value()) << "the click closes the dialog";
        }
        ASSERT_TRUE(script.screenshot_taken);
        // The harness was scrolled but never clicked, so it still shows the dialog as it stood
        // when the screenshot was taken.
        EXPECT_TRUE(window_test::matches_rendering(script.screenshot,
                                                   headless.render(quorvane::app_theme()), c.name));
    }
}

// A dialog that fits its window is drawn exactly as on the plain centring backdrop it had
// before dialogs could scroll.
TEST(DialogScrollWindow, ADialogThatFitsIsDrawnAsOnAPlainBackdrop) {
    using namespace ui::widget;
    // These are functions because each harness view needs newly built elements; both trees below
    // draw from the same two.
    const auto page = [] { return text("The page below").size(40); };
    const auto dialog = [] {
        return quorvane::modal::dialog_card(
            quorvane::modal::card, 24, ui::Alignment::Center,
            quorvane::modal::ModalHeader{"Caution", nullptr, std::nullopt},
            elements(quorvane::modal::body_text("A dialog that fits its window."),
                     quorvane::modal::dialog_button("I Understand", quorvane::modal::long_button,
                                                    quorvane::modal::DialogButtonStyle::Primary,
                                                    nullptr)));
    };
    // 853 x 480 is about what a 1280 x 720 window leaves at zoom 1.5. Each size is drawn at both
    // zooms, which makes four comparisons.
    for (const ui::Size size : {ui::Size{1280, 720}, ui::Size{853, 480}}) {
        for (const float zoom : {1.0F, 1.5F}) {
            ui::testing::Harness layered(
                size, [&] { return quorvane::with_dialog_layer(page(), dialog()); }, zoom);
            ui::testing::Harness plain(
                size,
                [&] {
                    // The reference tree: the page below, and over it a filled container that
                    // centres the dialog on the backdrop, with nothing that scrolls.
                    return Stack(
                               elements(page(), opaque(mouse_area(
                                                    container(dialog())
                                                        .center(ui::Length::fill())
                                                        .style(quorvane::styles::backdrop_style)))))
                        .width(ui::Length::fill())
                        .height(ui::Length::fill());
                },
                zoom);
            const auto d = ui::testing::compare(layered.render(quorvane::app_theme()),
                                                plain.render(quorvane::app_theme()), 0);
            EXPECT_EQ(d.differing_pixels, 0U)
                << size.width << " x " << size.height << " at " << zoom;
        }
    }
}

}  // namespace
