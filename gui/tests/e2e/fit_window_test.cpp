// Fit Window to Content through the real runtime, in a real window on an X server of the test's
// own for each screen size, at three zooms, with a demo Ostrel: the window ends at the size the
// fit asks for (whole pixels of the content, capped at the monitor) as the X server has it.
// Then the same on a 1280 × 800 screen as a person does it, every click, key and wheel through
// the X server: the fit from the View menu, and the wide profile scrolled sideways by the wheel.
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/message.hpp>
#include <ui/runtime/platform.hpp>

#include "log_capture.hpp"
#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "window_test.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

constexpr std::string_view fitting = "Fitting the main window to its content";

struct FitCase {
    float zoom;
    int screen_width;
    int screen_height;
    bool first_launch;  // the fit of the first launch, else the View menu's entry
};

std::string case_name(const ::testing::TestParamInfo<FitCase>& info) {
    const FitCase& c = info.param;
    return fmt::format("{}_zoom{:03}_{}x{}", c.first_launch ? "FirstLaunch" : "Menu",
                       static_cast<int>(std::lround(c.zoom * 100)), c.screen_width,
                       c.screen_height);
}

// The pointer to, or a left click at, a place on the screen as the window's coordinates give it.
void move(desktop_test::XInput& x, ui::Point on_screen) {
    x.move(static_cast<int>(on_screen.x), static_cast<int>(on_screen.y));
}
void click(desktop_test::XInput& x, ui::Point on_screen) {
    x.click(static_cast<int>(on_screen.x), static_cast<int>(on_screen.y));
}

// What the fit's message met: the window before it (as the X server has it) and the screen's
// measurement it is built from.
struct FitSeen {
    quorvane::Message::FitWindowToContent message;
    ui::Rectangle window_before;
    quorvane::widget::profile_layout::ProfileLayoutReport measured;
};

// The window's pixels the fit must give on one axis: the window grown by the overflow, in whole
// pixels, at most the screen.
float fitted_pixels(float before, float overflow, float zoom, int screen) {
    return std::min(std::ceil(before + overflow * zoom - 0.01F), static_cast<float>(screen));
}

// The window's size the fit the message met must give, in the screen's pixels.
ui::Size fitted_size(const FitSeen& seen, float zoom, int screen_width, int screen_height) {
    const auto& m = seen.measured;
    return {fitted_pixels(seen.window_before.width, m.natural_width - m.viewport_width, zoom,
                          screen_width),
            fitted_pixels(seen.window_before.height, m.natural_height - m.viewport_height, zoom,
                          screen_height)};
}

// Keeps in `seen` what each fit message of the demo's screen met (the window as the X server had
// it before, and the measurement), counting the messages in `messages`.
std::function<void(const quorvane::Message&, Driver&)> fits_seen(desktop_test::XInput& x,
                                                                 std::optional<FitSeen>& seen,
                                                                 int& messages) {
    return [&x, &seen, &messages](const quorvane::Message& m, Driver& d) {
        const auto* fit = std::get_if<quorvane::Message::FitWindowToContent>(&m.value);
        const auto* demo = first_demo(d.state());
        const auto xid = ui::runtime::native_window_handle(d.state().main_window);
        if (fit == nullptr || demo == nullptr || !demo->normal.layout_report || !xid) {
            return;
        }
        ++messages;
        if (const auto before = x.geometry(*xid)) {
            seen = FitSeen{*fit, *before, *demo->normal.layout_report};
        }
    };
}

using FitWindow = OwnDisplayScenarioWith<FitCase>;

TEST_P(FitWindow, ToContentCappedAtTheMonitor) {
    const FitCase c = GetParam();
    PrivateDesktop desktop(c.screen_width, c.screen_height);
    ASSERT_TRUE(desktop.problem.empty()) << desktop.problem;
    desktop_test::XInput& x = *desktop.x;
    LogCapture logs;

    auto in = inputs();
    in.config.window.scale_factor = c.zoom;
    if (c.first_launch) {
        in.config.window.size = {1883, 849};  // never sized: the first screen fits it once
        in.config.window.fitted_once = false;
    } else {
        in.config.window.fitted_once = true;
    }
    Driver driver(std::move(in), nullptr, nullptr);
    std::optional<FitSeen> seen;
    int fit_messages = 0;
    driver.watch = fits_seen(x, seen, fit_messages);
    const auto expected = [&] {
        return fitted_size(*seen, c.zoom, c.screen_width, c.screen_height);
    };
    const auto fitted = [&](Driver& d) {
        const auto now = x.geometry(main_xid(d));
        if (!seen || !now) {
            return false;
        }
        const ui::Size want = expected();
        return std::abs(now->width - want.width) <= 1.0F &&
               std::abs(now->height - want.height) <= 1.0F;
    };
    int reports_at_fit = 0;
    std::vector<Step> steps;
    steps.push_back({"the demo's screen laid out and measured", demo_laid_out, [&](Driver& d) {
                         if (!c.first_launch) {
                             d.click_text("View");
                         }
                     }});
    if (!c.first_launch) {
        steps.push_back({"the View menu",
                         [](Driver& d) { return d.shown().has("Fit Window to Content"); },
                         [](Driver& d) { d.click_text("Fit Window to Content"); }});
    }
    steps.push_back({"the window at the fitted size", fitted,
                     [&](Driver& d) { reports_at_fit = d.reports(); }});
    steps.push_back(
        {"a while later, still one fit",
         [&](Driver& d) { return d.reports() >= reports_at_fit + 10; },
         [&](Driver& d) {
             const std::string shot = window_test::temp_png("e2e_fit_" + case_name({c, 0}));
             EXPECT_TRUE(window_test::screenshot(d.state().main_window, shot));
         }});
    driver.script(after_a_demo_ostrel(std::move(steps)));
    const auto failures = run(driver);

    std::string context = "no fit message";
    if (seen) {
        const auto want = expected();
        context = fmt::format("window before {} x {}, overflow {} x {}, expected {} x {}",
                              seen->window_before.width, seen->window_before.height,
                              seen->measured.natural_width - seen->measured.viewport_width,
                              seen->measured.natural_height - seen->measured.viewport_height,
                              want.width, want.height);
    }
    EXPECT_TRUE(failures.empty()) << joined(failures) << context;
    ASSERT_TRUE(seen.has_value()) << "the fit's chain of window queries never ended";
    EXPECT_EQ(fit_messages, 1);
    // One unit for all: the window's logical size, the display's scale (1 here) times the zoom,
    // and the monitor in the same logical pixels as the window.
    const auto& m = seen->message;
    EXPECT_FLOAT_EQ(m.scale, c.zoom);
    EXPECT_EQ(m.limit_present & 1U, 1U);
    EXPECT_NEAR(m.limit_width, static_cast<float>(c.screen_width) / c.zoom, 0.01);
    EXPECT_NEAR(m.limit_height, static_cast<float>(c.screen_height) / c.zoom, 0.01);
    EXPECT_NEAR(m.content_width, seen->window_before.width / c.zoom, 0.01);
    EXPECT_NEAR(m.content_height, seen->window_before.height / c.zoom, 0.01);
    EXPECT_EQ(m.maximized, 0);

    int lines = 0;
    for (const auto& e : logs.events()) {
        if (e.message == fitting) {
            ++lines;
            // The logged size is the window's new logical size.
            const auto want = expected();
            EXPECT_NEAR(std::stof(e.field("width")), want.width / c.zoom, 1.0) << context;
            EXPECT_NEAR(std::stof(e.field("height")), want.height / c.zoom, 1.0) << context;
        }
    }
    EXPECT_EQ(lines, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FitWindow,
    ::testing::Values(FitCase{0.8F, 1280, 800, false}, FitCase{1.0F, 1280, 800, false},
                      FitCase{1.5F, 1280, 800, false}, FitCase{0.8F, 1920, 1080, false},
                      FitCase{1.0F, 1920, 1080, false}, FitCase{1.5F, 1920, 1080, false},
                      FitCase{1.0F, 1280, 800, true}, FitCase{1.5F, 1920, 1080, true}),
    case_name);

// A person at a 1280 × 800 screen, every input through the X server.
using DesktopScenario = OwnDisplayScenario;

// The widest scrolling area the main window shows: the profile's.
std::optional<Shown::Scrolled> profile_area(const Shown& shown) {
    std::optional<Shown::Scrolled> widest;
    for (const auto& s : shown.scrollables) {
        if (!widest ||
            s.bounds.width * s.bounds.height > widest->bounds.width * widest->bounds.height) {
            widest = s;
        }
    }
    return widest;
}

TEST_F(DesktopScenario, FitThenWheelSidewaysAt1280x800) {
    constexpr int screen_width = 1280;
    constexpr int screen_height = 800;
    PrivateDesktop desktop(screen_width, screen_height);
    ASSERT_TRUE(desktop.problem.empty()) << desktop.problem;
    desktop_test::XInput& x = *desktop.x;
    LogCapture logs;

    auto in = inputs();
    in.config.window.size = {1200, 760};  // all of it on the screen, where the pointer reaches
    in.config.window.fitted_once = true;
    Driver driver(std::move(in), nullptr, nullptr);
    driver.exit_at_end = true;  // the stepped gain box leaves the demo with unsaved changes
    std::optional<FitSeen> seen;
    int fit_messages = 0;
    driver.watch = fits_seen(x, seen, fit_messages);
    // Where a point the main window shows is on the screen (zoom 1: the window's pixels).
    const auto on_screen = [&](Driver& d, ui::Point p) {
        const auto g = x.geometry(main_xid(d)).value_or(ui::Rectangle{});
        return ui::Point{g.x + p.x, g.y + p.y};
    };
    const auto click_text = [&](Driver& d, std::string_view text, std::string_view in_id = {}) {
        const auto p = in_id.empty() ? d.shown().centre_of_text(text)
                                     : d.shown().centre_of_text_in(text, in_id);
        if (!p) {
            d.fail(fmt::format("no \"{}\" to click; shown: {}", text, d.shown().all_texts()));
            return;
        }
        click(x, on_screen(d, *p));
    };
    const auto gain_box = [](Driver& d) {
        const auto* editor = slot_one(first_demo(d.state()));
        return editor != nullptr ? editor->inputs[0].gain->value : 0;
    };
    std::optional<Shown::Scrolled> area;
    ui::Point spot;
    float scrolled_right = 0;
    std::int64_t gain_before = 0;
    std::int64_t one_step = 0;
    const auto area_now = [](Driver& d) { return profile_area(d.shown()); };

    driver.script({
        {"the first-start card",
         [](Driver& d) { return d.shown().ids.contains("demo-device-button"); },
         [&](Driver& d) {
             // No window manager: the window takes the keyboard from the test.
             x.focus(main_xid(d));
             const auto p = d.shown().centre_of_id("demo-device-button");
             click(x, on_screen(d, *p));
         }},
        {"the model menu",
         [](Driver& d) {
             return d.shown().centre_of_text_in("Ostrel", "demo-device-menu").has_value();
         },
         [&](Driver& d) { click_text(d, "Ostrel", "demo-device-menu"); }},
        {"the demo's screen laid out, the keyboard on the main window",
         [&](Driver& d) { return demo_laid_out(d) && x.focused() == main_xid(d); },
         [&](Driver& d) { click_text(d, "View"); }},
        {"the View menu", [](Driver& d) { return d.shown().has("Fit Window to Content"); },
         [&](Driver& d) { click_text(d, "Fit Window to Content"); }},
        {"the window fitted, at most the screen, with outputs beyond its right edge",
         [&](Driver& d) {
             const auto now = x.geometry(main_xid(d));
             if (!seen || !now) {
                 return false;
             }
             const ui::Size want = fitted_size(*seen, 1.0F, screen_width, screen_height);
             area = area_now(d);
             return std::abs(now->width - want.width) <= 1.0F &&
                    std::abs(now->height - want.height) <= 1.0F && area &&
                    area->content.width > area->bounds.width;
         },
         [&](Driver& d) {
             // The profile area's top margin: no control there.
             spot =
                 on_screen(d, {area->bounds.x + area->bounds.width * 0.5F,
                               area->bounds.y + 0.5F * quorvane::widget::profile_layout::margin});
             move(x, spot);
             x.hold("Shift_L", true);
             x.wheel(5, 3);  // towards the user: with Shift, to the right
             x.hold("Shift_L", false);
         }},
        {"Shift and the wheel scrolled the profile to the right, not down",
         [&](Driver& d) {
             const auto now = area_now(d);
             if (now && now->offset.x > area->offset.x && now->offset.y == area->offset.y) {
                 scrolled_right = now->offset.x;
                 return true;
             }
             return false;
         },
         [&](Driver&) { x.wheel(6, 1); }},  // the wheel tilted to the left
        {"the horizontal wheel scrolled it back to the left",
         [&](Driver& d) {
             const auto now = area_now(d);
             return now && now->offset.x < scrolled_right;
         },
         [&](Driver& d) {
             gain_before = gain_box(d);
             const auto box = d.shown().field_under("Gain (dB)", 0);
             move(x, on_screen(d, *box));
             x.wheel(4, 1);  // away from the user: one step up
         }},
        {"a plain wheel over input 1's gain box stepped it once",
         [&](Driver& d) { return gain_box(d) != gain_before; },
         [&](Driver& d) {
             one_step = gain_box(d) - gain_before;
             gain_before = gain_box(d);
             area = area_now(d);
             x.hold("Shift_L", true);
             x.wheel(4, 1);
             x.hold("Shift_L", false);
         }},
        {"with Shift the box took the wheel, ten steps, and the profile stayed",
         [&](Driver& d) { return gain_box(d) != gain_before; },
         [&](Driver& d) {
             EXPECT_GT(one_step, 0);
             EXPECT_EQ(gain_box(d) - gain_before, 10 * one_step);
             const auto now = area_now(d);
             ASSERT_TRUE(now.has_value());
             EXPECT_EQ(now->offset.x, area->offset.x);
             EXPECT_EQ(now->offset.y, area->offset.y);
             const std::string shot = window_test::temp_png("e2e_desktop_1280x800");
             EXPECT_TRUE(window_test::screenshot(d.state().main_window, shot));
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    int lines = 0;
    for (const auto& e : logs.events()) {
        lines += e.message == fitting ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace e2e
