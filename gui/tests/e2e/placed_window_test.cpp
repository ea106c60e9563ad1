// The main window under window managers that do not grant what the program asks, with both
// back-ends, every click through the X server. i3 tiles every window and keeps the size it gave:
// View > Fit Window to Content asks for more, and the next frame is drawn at the size the X
// server reports, at once (no wait for an answer that never changes the size), with all of the
// window's content inside it. A manager that draws no frame, publishes no usable area and puts
// each new window's corner at (38, 59), as a compositor's X11 window manager does: the first
// start's window, as large as the screen, is moved back onto it with its bottom bar in sight.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/message.hpp>
#include <quorvane/config/config.hpp>
#include <ui/runtime/platform.hpp>

#include "log_capture.hpp"
#include "temp_dir.hpp"
#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

using Instant = std::chrono::steady_clock::time_point;

// The back-end asked for by name (the default one may not be GL where GL runs on the CPU), and
// the program's zoom.
struct Placed {
    const char* backend;
    float zoom;
};

std::string placed_name(const ::testing::TestParamInfo<Placed>& info) {
    return fmt::format("{}_zoom{:03}", info.param.backend,
                       static_cast<int>(std::lround(info.param.zoom * 100)));
}

const auto placed_cases = ::testing::Values(Placed{"gl", 1.0F}, Placed{"software", 1.0F},
                                            Placed{"gl", 1.5F}, Placed{"software", 1.5F});

std::string text_of(const ui::Rectangle& r) {
    return fmt::format("{} x {} at ({}, {})", r.width, r.height, r.x, r.y);
}

bool inside(const ui::Rectangle& r, const ui::Rectangle& area) {
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
           r.y + r.height <= area.y + area.height;
}

// The main window's layout lies inside the window (`size`, the interface's pixels): the bottom
// bar's device selector, the menu bar's "View" and every scrolling area's viewport (what scrolls
// inside one may reach past it); the failures said.
void expect_all_inside(const Shown& shown, ui::Size size) {
    const ui::Rectangle window{0, 0, size.width, size.height};
    const auto said = [&](const ui::Rectangle& r) {
        return fmt::format("{}, the window {} x {}", text_of(r), size.width, size.height);
    };
    const auto selector = shown.ids.find("device-selector-button");
    ASSERT_NE(selector, shown.ids.end()) << "no bottom bar; shown: " << shown.all_texts();
    EXPECT_TRUE(inside(selector->second, window)) << "the bottom bar: " << said(selector->second);
    for (const auto& t : shown.texts) {
        if (t.text == "View") {
            EXPECT_TRUE(inside(t.bounds, window)) << "the menu bar: " << said(t.bounds);
        }
    }
    for (const auto& s : shown.scrollables) {
        EXPECT_TRUE(inside(s.bounds, window)) << "a scrolling area: " << said(s.bounds);
    }
}

class PlacedWindow : public OwnDisplayScenarioWith<Placed> {
  protected:
    void SetUp() override {
        OwnDisplayScenario::SetUp();
        backend.emplace("UI_BACKEND", GetParam().backend);
    }
    std::optional<ScopedEnv> backend;
};

using UnderTilingManager = PlacedWindow;

// The first frame the main window presented after the fit asked for its size.
struct FrameSeen {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Instant at;
    std::optional<ui::Rectangle> native;  // the window as the X server had it then
};

TEST_P(UnderTilingManager, FitDrawsTheNextFrameAtTheSizeTheWindowHas) {
    PrivateDesktop desktop(1280, 720);
    ASSERT_TRUE(desktop.problem.empty()) << desktop.problem;
    const std::string& display = desktop.server->display();
    std::string why;
    const auto manager = desktop_test::WindowManager::start(display, dir.path() / "wm", why,
                                                            desktop_test::Manager::i3);
    ASSERT_TRUE(manager) << why;
    desktop_test::XInput& x = *desktop.x;
    LogCapture logs;

    auto in = inputs();
    in.config.window.position = {0, 0};
    in.config.window.size = {1000, 600};
    in.config.window.fitted_once = true;
    in.config.window.scale_factor = GetParam().zoom;
    Driver driver(std::move(in), nullptr, nullptr);
    driver.x_input = &x;
    std::optional<Instant> clicked;
    std::optional<Instant> fit_asked;
    std::optional<FrameSeen> first;
    driver.watch = [&](const quorvane::Message& m, Driver&) {
        if (std::holds_alternative<quorvane::Message::FitWindowToContent>(m.value)) {
            fit_asked = std::chrono::steady_clock::now();
        }
    };
    ui::runtime::watch_frames([&](const ui::runtime::PresentedFrame& f) {
        const auto xid = ui::runtime::native_window_handle(f.window).value_or(0);
        if (fit_asked && !first && f.at >= *fit_asked && xid != 0 &&
            xid == ui::runtime::native_window_handle(driver.state().main_window).value_or(1)) {
            first = FrameSeen{f.width, f.height, f.at, x.geometry(xid)};
        }
    });
    int reports_then = 0;
    driver.script(after_a_demo_ostrel({
        {"the demo's screen laid out in the tiled window",
         [&](Driver& d) { return demo_laid_out(d) && x.geometry(main_xid(d)).has_value(); },
         [](Driver& d) { d.click_text("View"); }},
        {"the View menu", [](Driver& d) { return d.shown().has("Fit Window to Content"); },
         [&](Driver& d) {
             clicked = std::chrono::steady_clock::now();
             d.click_text("Fit Window to Content");
         }},
        {"a frame presented after the fit", [&](Driver&) { return first.has_value(); },
         [&](Driver& d) { reports_then = d.reports(); }},
        {"a few frames later", [&](Driver& d) { return d.reports() >= reports_then + 5; },
         [&](Driver& d) {
             const auto now = x.geometry(main_xid(d));
             ASSERT_TRUE(now.has_value());
             ASSERT_TRUE(first->native.has_value());
             // The frame has the size the window had as it was drawn, and has still.
             EXPECT_EQ(static_cast<float>(first->width), first->native->width);
             EXPECT_EQ(static_cast<float>(first->height), first->native->height);
             EXPECT_EQ(first->native->width, now->width);
             EXPECT_EQ(first->native->height, now->height);
             const auto latency =
                 std::chrono::duration_cast<std::chrono::milliseconds>(first->at - *clicked);
             RecordProperty("click_to_fitted_frame_ms", static_cast<int>(latency.count()));
             std::printf("click to the first frame after the fit: %lld ms\n",
                         static_cast<long long>(latency.count()));
             // An answer from the manager ends the wait; none would hold the frame 500 ms.
             EXPECT_LT(latency, std::chrono::milliseconds(500));
             const float zoom = d.state().config.window.scale_factor;
             expect_all_inside(d.shown(), {now->width / zoom, now->height / zoom});
             EXPECT_TRUE(desktop_test::screenshot(
                 display, std::filesystem::temp_directory_path() /
                              fmt::format("e2e_fit_i3_{}.png", placed_name({GetParam(), 0}))));
         }},
    }));
    driver.ceiling = std::chrono::seconds(60);
    const auto failures = run(driver);
    ui::runtime::watch_frames(nullptr);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // The manager kept another size than the one asked: the case the test is about.
    int fits = 0;
    for (const auto& e : logs.events()) {
        if (e.message == "Fitting the main window to its content" && first && first->native) {
            ++fits;
            const bool asked_kept =
                std::abs(std::stof(e.field("width")) - first->native->width) < 1.0F &&
                std::abs(std::stof(e.field("height")) - first->native->height) < 1.0F;
            EXPECT_FALSE(asked_kept) << "i3 gave the size asked: nothing was refused";
        }
    }
    EXPECT_EQ(fits, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, UnderTilingManager, placed_cases, placed_name);

using UnderPlacingManager = PlacedWindow;

TEST_P(UnderPlacingManager, TheFirstStartsWindowIsKeptOnTheScreen) {
    constexpr int screen_width = 1280;
    constexpr int screen_height = 800;
    PrivateDesktop desktop(screen_width, screen_height);
    ASSERT_TRUE(desktop.problem.empty()) << desktop.problem;
    const std::string& display = desktop.server->display();
    std::string why;
    const auto manager = desktop_test::PlacingManager::start(display, 38, 59, why);
    ASSERT_TRUE(manager) << why;
    desktop_test::XInput& x = *desktop.x;

    auto in = inputs();
    in.config.window = quorvane::config::default_config().window;  // larger than the screen
    in.config.window.scale_factor = GetParam().zoom;
    Driver driver(std::move(in), nullptr, nullptr);
    driver.x_input = &x;
    const ui::Rectangle screen{0, 0, screen_width, screen_height};
    int reports_then = 0;
    driver.script({
        {"the main window drawn",
         [&](Driver& d) {
             return d.shown().ids.contains("device-selector-button") &&
                    ui::runtime::frames_presented(d.state().main_window).value_or(0) >= 2 &&
                    x.geometry(main_xid(d)).has_value();
         },
         [&](Driver& d) { reports_then = d.reports(); }},
        {"a few frames later", [&](Driver& d) { return d.reports() >= reports_then + 5; },
         [&](Driver& d) {
             const auto window = x.geometry(main_xid(d));
             ASSERT_TRUE(window.has_value());
             EXPECT_TRUE(inside(*window, screen)) << text_of(*window);
             const float zoom = d.state().config.window.scale_factor;
             expect_all_inside(d.shown(), {window->width / zoom, window->height / zoom});
             EXPECT_TRUE(desktop_test::screenshot(
                 display,
                 std::filesystem::temp_directory_path() /
                     fmt::format("e2e_placed_38_59_{}.png", placed_name({GetParam(), 0}))));
         }},
    });
    driver.ceiling = std::chrono::seconds(60);
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

INSTANTIATE_TEST_SUITE_P(Backends, UnderPlacingManager, placed_cases, placed_name);

// --- Native Wayland at output scale 2 ---------------------------------------------------------

using NativeWayland = OwnDisplayScenario;

// weston with one output of 1280 x 800 in window coordinates (the units of the window's size) at
// scale 2, 2560 x 1600 pixels. The first launch's fit may give the window all of that, not the
// quarter a division by the display's scale left it.
TEST_F(NativeWayland, FirstLaunchFitTakesTheWholeOutputAtScale2) {
    std::string why;
    const auto server = desktop_test::XServer::start(2560, 1600, why);
    ASSERT_TRUE(server) << why;
    const auto runtime = dir.path() / "runtime";
    const auto weston = desktop_test::Weston::start(server->display(), runtime, 1280, 800, 2, why);
    ASSERT_TRUE(weston) << why;
    // The program itself on Wayland: no X display to fall back on.
    ScopedEnv no_display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", weston->socket().c_str());
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());
    ScopedEnv video("SDL_VIDEODRIVER", "wayland");
    ScopedEnv gl("UI_BACKEND", "gl");

    auto in = inputs();
    in.config.window.size = {1883, 849};  // never sized: the first screen fits it once
    in.config.window.fitted_once = false;
    Driver driver(std::move(in), nullptr, nullptr);
    std::optional<quorvane::Message::FitWindowToContent> fit;
    driver.watch = [&](const quorvane::Message& m, Driver&) {
        if (const auto* f = std::get_if<quorvane::Message::FitWindowToContent>(&m.value)) {
            fit = *f;
        }
    };
    int reports_then = 0;
    std::optional<ui::Rectangle> fitted;  // in window coordinates, as SDL has the window
    driver.script(after_a_demo_ostrel({
        {"the first launch's fit",
         [&](Driver& d) { return fit && d.state().config.window.fitted_once; },
         [&](Driver& d) { reports_then = d.reports(); }},
        {"a few frames later", [&](Driver& d) { return d.reports() >= reports_then + 5; },
         [&](Driver& d) { fitted = d.window_geometry(); }},
    }));
    driver.ceiling = std::chrono::seconds(60);
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    ASSERT_TRUE(fit.has_value());
    // The display's scale is the window's own factor; the zoom the program's.
    EXPECT_FLOAT_EQ(fit->scale, 2.0F);
    EXPECT_EQ(fit->limit_present & 1U, 1U);
    EXPECT_NEAR(fit->limit_width, 1280.0F, 0.01);
    EXPECT_NEAR(fit->limit_height, 800.0F, 0.01);
    // The demo's profile is wider than the output: the fitted window takes its whole width, and
    // more than half its height.
    ASSERT_TRUE(fitted.has_value());
    EXPECT_NEAR(fitted->width, 1280.0F, 1.0F);
    EXPECT_GT(fitted->height, 400.0F);
    EXPECT_LE(fitted->height, 800.0F);
}

}  // namespace
}  // namespace e2e
