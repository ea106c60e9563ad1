// The desktop's size and scale as the program meets them, on an X server of the test's own: a
// desktop that asks for 192 dpi (`Xft.dpi`, loaded with `xrdb` as a desktop session does) gets
// windows and drawing twice as large, with the stored geometry in the same terms as at 96 dpi;
// the secondary windows' minimum sizes are the window's pixels at every zoom and no larger than
// the screen; a secondary window the window system refuses stays closed, and the program goes on.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <ui/render/software.hpp>
#include <ui/runtime/platform.hpp>

#include "log_capture.hpp"
#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "window_test.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;

class OwnDesktop : public Scenario {
  protected:
    void SetUp() override {
        config_home.emplace("XDG_CONFIG_HOME", (dir / "config").c_str());
        state_home.emplace("XDG_STATE_HOME", (dir / "state").c_str());
    }
};

// Loads the X resources a desktop session would, as its settings daemon does with `xrdb`.
bool load_resources(const std::string& display, std::string_view resources) {
    const std::string cmd =
        fmt::format("printf '{}\\n' | DISPLAY={} xrdb -merge 2>/dev/null", resources, display);
    return std::system(cmd.c_str()) == 0;
}

// The picture at half its size, each pixel the mean of four.
ui::image::Pixels halved(const ui::image::Pixels& p) {
    ui::image::Pixels out{p.width / 2, p.height / 2, {}};
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy) {
                    for (std::uint32_t dx = 0; dx < 2; ++dx) {
                        sum +=
                            p.rgba[((std::size_t{2} * y + dy) * p.width + std::size_t{2} * x + dx) *
                                       4 +
                                   c];
                    }
                }
                out.rgba[(std::size_t{y} * out.width + x) * 4 + c] =
                    static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    return out;
}

double mean_difference(const ui::image::Pixels& a, const ui::image::Pixels& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        sum += std::abs(static_cast<int>(a.rgba[i]) - static_cast<int>(b.rgba[i]));
    }
    return a.rgba.empty() ? 0 : sum / static_cast<double>(a.rgba.size());
}

std::string text(const std::optional<ui::Rectangle>& r) {
    return r ? fmt::format("{} x {} at ({}, {})", r->width, r->height, r->x, r->y) : "none";
}

struct FirstStart {
    std::optional<ui::Rectangle> opened;  // the main window as the X server has it
    std::optional<ui::Rectangle> moved;
    quorvane::config::PositionTuple stored_position{};
    quorvane::config::SizeTuple stored_size{};
    std::string shot;
    std::vector<std::string> failures;
};

// The first-start card in a 700 × 620 window at (30, 40), as stored; the window is then moved
// and resized as a window manager does it, in the screen's pixels.
FirstStart first_start(const quorvane::StartupInputs& base, const std::string& name,
                       desktop_test::XInput& x, ui::Point move_to, ui::Size resize_to) {
    auto in = base;
    in.config.window.position = {30, 40};
    in.config.window.size = {700, 620};
    in.config.window.fitted_once = true;
    Driver driver(std::move(in), nullptr, nullptr);
    FirstStart seen;
    seen.shot = window_test::temp_png(name);
    driver.script({
        {"the first-start card",
         [](Driver& d) {
             return d.shown().ids.contains("demo-device-button") &&
                    ui::runtime::frames_presented(d.state().main_window).value_or(0) >= 2;
         },
         [&](Driver& d) {
             seen.opened = x.geometry(main_xid(d));
             EXPECT_TRUE(window_test::screenshot(d.state().main_window, seen.shot));
             d.move_window(move_to);
         }},
        {"the window moved",
         [&](Driver& d) {
             const auto& p = d.state().config.window.position;
             return p.x != 30 || p.y != 40;
         },
         [&](Driver& d) { d.resize_window(resize_to); }},
        {"the window resized", [&](Driver& d) { return d.state().config.window.size.width != 700; },
         [&](Driver& d) {
             seen.moved = x.geometry(main_xid(d));
             seen.stored_position = d.state().config.window.position;
             seen.stored_size = d.state().config.window.size;
         }},
    });
    driver.exit_at_end = true;
    seen.failures = run(driver);
    return seen;
}

TEST_F(OwnDesktop, At192DpiWindowsAndDrawingAreTwiceAsLarge) {
    std::string why;
    const auto plain = desktop_test::XServer::start(2560, 1600, why);
    ASSERT_TRUE(plain) << why;
    const auto dense = desktop_test::XServer::start(2560, 1600, why);
    ASSERT_TRUE(dense) << why;
    ASSERT_TRUE(load_resources(dense->display(), "Xft.dpi: 192"));

    FirstStart at_96;
    {
        ScopedEnv display("DISPLAY", plain->display().c_str());
        desktop_test::XInput x(plain->display());
        ASSERT_TRUE(x.connected());
        at_96 = first_start(inputs(), "desktop_scale_96dpi", x, {200, 100}, {800, 640});
    }
    FirstStart at_192;
    {
        ScopedEnv display("DISPLAY", dense->display().c_str());
        desktop_test::XInput x(dense->display());
        ASSERT_TRUE(x.connected());
        at_192 = first_start(inputs(), "desktop_scale_192dpi", x, {400, 200}, {1600, 1280});
    }
    EXPECT_TRUE(at_96.failures.empty()) << joined(at_96.failures);
    EXPECT_TRUE(at_192.failures.empty()) << joined(at_192.failures);

    // The stored geometry, in the screen's pixels.
    ASSERT_TRUE(at_96.opened && at_192.opened);
    EXPECT_EQ(text(at_96.opened), "700 x 620 at (30, 40)");
    EXPECT_EQ(text(at_192.opened), "1400 x 1240 at (60, 80)");

    // The same picture, twice as large.
    const auto small = ui::render::read_png(at_96.shot);
    const auto large = ui::render::read_png(at_192.shot);
    ASSERT_TRUE(small) << small.error();
    ASSERT_TRUE(large) << large.error();
    ASSERT_EQ(large->width, 1400U);
    ASSERT_EQ(large->height, 1240U);
    const auto large_halved = halved(*large);
    ASSERT_EQ(large_halved.width, small->width);
    ASSERT_EQ(large_halved.height, small->height);
    const double difference = mean_difference(large_halved, *small);
    EXPECT_LT(difference, 3.0) << "the 192 dpi picture halved is not the 96 dpi one: see "
                               << at_96.shot << " and " << at_192.shot;

    // A move and a resize by the window manager store what they store at 96 dpi.
    ASSERT_TRUE(at_96.moved && at_192.moved);
    EXPECT_EQ(text(at_192.moved), "1600 x 1280 at (400, 200)");
    EXPECT_FLOAT_EQ(at_96.stored_position.x, 200);
    EXPECT_FLOAT_EQ(at_96.stored_position.y, 100);
    EXPECT_FLOAT_EQ(at_96.stored_size.width, 800);
    EXPECT_FLOAT_EQ(at_96.stored_size.height, 640);
    EXPECT_FLOAT_EQ(at_192.stored_position.x, at_96.stored_position.x);
    EXPECT_FLOAT_EQ(at_192.stored_position.y, at_96.stored_position.y);
    EXPECT_FLOAT_EQ(at_192.stored_size.width, at_96.stored_size.width);
    EXPECT_FLOAT_EQ(at_192.stored_size.height, at_96.stored_size.height);
}

// The minimum size SDL holds for a window (what it gives the window manager).
std::optional<std::pair<int, int>> minimum_of(std::optional<ui::window::Id> window) {
    const auto id = window ? ui::runtime::platform_window_id(*window) : std::nullopt;
    SDL_Window* sdl = id ? SDL_GetWindowFromID(*id) : nullptr;
    if (sdl == nullptr) {
        return std::nullopt;
    }
    int w = 0;
    int h = 0;
    SDL_GetWindowMinimumSize(sdl, &w, &h);
    return std::pair{w, h};
}

struct MinimumCase {
    float zoom;
    int screen_width;
    int screen_height;
    std::pair<int, int> editor;     // the filter editor's minimum in the screen's pixels
    std::pair<int, int> telemetry;  // the telemetry window's
};

std::string minimum_name(const ::testing::TestParamInfo<MinimumCase>& info) {
    return fmt::format("zoom{:03}_{}x{}", static_cast<int>(std::lround(info.param.zoom * 100)),
                       info.param.screen_width, info.param.screen_height);
}

class SecondaryMinimum : public OwnDesktop, public ::testing::WithParamInterface<MinimumCase> {};

TEST_P(SecondaryMinimum, InTheWindowsPixelsWithinTheScreen) {
    const MinimumCase c = GetParam();
    std::string why;
    const auto server = desktop_test::XServer::start(c.screen_width, c.screen_height, why);
    ASSERT_TRUE(server) << why;
    ScopedEnv display("DISPLAY", server->display().c_str());

    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "Minimum"));
    auto in = inputs();
    in.config.window.scale_factor = c.zoom;
    in.config.window.size = {1000, 640};
    in.config.window.fitted_once = true;
    Driver driver(std::move(in), host, nullptr);
    std::optional<std::pair<int, int>> editor;
    std::optional<std::pair<int, int>> telemetry;
    driver.script({
        open_filter_editor_once_loaded(),
        {"the filter-editor window",
         [](Driver& d) {
             const auto w = d.state().filter_editor_window;
             return w && !d.shown_in(*w).texts.empty();
         },
         [&](Driver& d) {
             editor = minimum_of(d.state().filter_editor_window);
             EXPECT_TRUE(window_test::screenshot(
                 *d.state().filter_editor_window,
                 window_test::temp_png("secondary_minimum_editor_" + minimum_name({c, 0}))));
             d.click_text("Debug");
         }},
        {"the \"Debug\" list", [](Driver& d) { return d.shown().has("Device Telemetry"); },
         [](Driver& d) { d.click_text("Device Telemetry"); }},
        {"the telemetry window",
         [](Driver& d) {
             const auto w = d.state().telemetry_window;
             return w && !d.shown_in(*w).texts.empty();
         },
         [&](Driver& d) { telemetry = minimum_of(d.state().telemetry_window); }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    ASSERT_TRUE(editor.has_value());
    EXPECT_EQ(*editor, c.editor);
    ASSERT_TRUE(telemetry.has_value());
    EXPECT_EQ(*telemetry, c.telemetry);
}

INSTANTIATE_TEST_SUITE_P(Screens, SecondaryMinimum,
                         ::testing::Values(MinimumCase{1.5F, 1920, 1080, {1024, 768}, {800, 500}},
                                           MinimumCase{1.0F, 1280, 720, {1024, 720}, {800, 500}},
                                           MinimumCase{1.5F, 1280, 720, {1024, 720}, {800, 500}}),
                         minimum_name);

// A filter editor the window system cannot make (here: asked for a visual the X server has not) is
// logged and stays closed; the main window and the unit go on, and the next press opens it.
TEST_F(OwnDesktop, SecondaryWindowThatCannotOpenLeavesTheProgramRunning) {
    std::string why;
    const auto server = desktop_test::XServer::start(1920, 1080, why);
    ASSERT_TRUE(server) << why;
    ScopedEnv display("DISPLAY", server->display().c_str());
    LogCapture logs;

    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "Refused"));
    Driver driver(inputs(), host, nullptr);
    const auto refused = [&] {
        for (const auto& e : logs.events()) {
            if (e.message == "Couldn't open the window") {
                return std::optional<std::string>(e.field("error"));
            }
        }
        return std::optional<std::string>();
    };
    std::optional<std::string> reason;
    driver.script({
        {"the unit loaded",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) && d.shown().has("EQ Filters");
         },
         [](Driver& d) {
             SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "0x7ffffff0",
                                     SDL_HINT_OVERRIDE);
             d.click_text("EQ Filters");
         }},
        {"the refusal logged, the editor's slot free",
         [&](Driver& d) {
             reason = refused();
             return reason && !d.state().filter_editor_window;
         },
         [](Driver& d) {
             SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
             d.click_text("EQ Filters");
         }},
        {"the editor open at the second press, the unit still loaded",
         [](Driver& d) {
             const auto w = d.state().filter_editor_window;
             const auto* entry = first_physical(d.state());
             return w && !d.shown_in(*w).texts.empty() && entry != nullptr &&
                    all_slots_loaded(*entry);
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->empty());
}

}  // namespace
}  // namespace e2e
