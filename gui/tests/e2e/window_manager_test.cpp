// The program under a real window manager, as a person meets it: openbox (decorations on) on an
// X server of the screen size the case needs, often with a dock that keeps part of the screen,
// every click through the X server. The first start passes the safety message on small screens;
// the secondary windows and the main window come back where they were, reopen after reopen and
// start after start (and the same without a window manager); Fit Window to Content leaves the
// whole window on the usable part of the screen; a minimised editor comes back from its button.
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/app/app_modal.hpp>
#include <quorvane/config/config.hpp>
#include <ui/runtime/platform.hpp>

#include "temp_dir.hpp"
#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;

// Where the scenarios' screenshots go: QUORVANE_SHOTS names a folder, else the temporary one.
std::filesystem::path shot_path(const std::string& name) {
    // An empty QUORVANE_SHOTS counts as unset. The null test has to come first, because folder[0]
    // reads through the pointer.
    const char* folder = std::getenv("QUORVANE_SHOTS");
    const std::filesystem::path base =
        folder != nullptr && folder[0] != '\0' ? folder : std::filesystem::temp_directory_path();
    // This builds a path and does not create the folder. The name must differ from case to case,
    // or two cases would share one picture.
    return base / (name + ".png");
}

// Both rectangles must be in the same coordinates. Edges that touch count as inside: a right edge
// at 1280 in an area that ends at 1280 passes, and one at 1281 does not.
bool inside(const ui::Rectangle& r, const ui::Rectangle& area) {
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
           r.y + r.height <= area.y + area.height;
}

std::string text_of(const ui::Rectangle& r) {
    return fmt::format("{} x {} at ({}, {})", r.width, r.height, r.x, r.y);
}

// A desktop of the test's own: the X server, openbox when asked, a dock along the bottom when
// asked, and input through the server.
struct Desktop {
    // The members are destroyed in reverse order, so the input connection goes first and the
    // server that the others talk to goes last. Keep the server at the top. The tests also declare
    // their Desktop before the Driver, so the program's side ends before its display does.
    std::optional<desktop_test::XServer> server;
    std::optional<desktop_test::WindowManager> manager;
    std::optional<desktop_test::Dock> dock;
    std::optional<ScopedEnv> display;
    std::optional<desktop_test::XInput> x;
};

// Starts it; the reason in `why` when it could not.
bool start_desktop(Desktop& desktop, int width, int height, bool managed, int dock,
                   const std::filesystem::path& home, std::string& why) {
    // The steps depend on one another: the display name comes from the running server, and the
    // manager, the dock and the input all take that name. On a false return the parts already
    // started stay in `desktop` and end with it.
    desktop.server = desktop_test::XServer::start(width, height, why);
    if (!desktop.server) {
        return false;
    }
    const std::string& display = desktop.server->display();
    // The Driver is not handed a display by the tests, so DISPLAY has to point at this server
    // before a test builds one.
    desktop.display.emplace("DISPLAY", display.c_str());
    if (managed) {
        desktop.manager = desktop_test::WindowManager::start(display, home / "wm", why);
        if (!desktop.manager) {
            return false;
        }
    }
    // Zero means no dock. A dock is started after the manager, so the usable area is to be read
    // once this function has returned.
    if (dock > 0) {
        desktop.dock = desktop_test::Dock::start(display, desktop_test::Edge::bottom, dock, why);
        if (!desktop.dock) {
            return false;
        }
    }
    // Building the input object reports no failure by itself, so the connection is asked for
    // separately. Without it no click or wheel turn could reach the program, and the scenarios
    // would wait for nothing.
    desktop.x.emplace(display);
    if (!desktop.x->connected()) {
        why = "no XTEST on " + display;
        return false;
    }
    return true;
}

// SetUp here replaces the one in Scenario and does not call it, so whatever a test needs from the
// surroundings has to be set in this override. Both folders lie under the test's own directory,
// which keeps the user's configuration and state out of the run, and lets a test read back the
// file its own program saved.
class ManagedDesktop : public Scenario {
  protected:
    // The test brings its own display: none is needed around it.
    void SetUp() override {
        config_home.emplace("XDG_CONFIG_HOME", (dir / "config").c_str());
        state_home.emplace("XDG_STATE_HOME", (dir / "state").c_str());
    }
};

// Zero stands both for a window that is not open and for one without a native handle yet. X gives
// no window the id 0, so the step conditions can use it as "not there yet" and go on waiting.
unsigned long xid_of(std::optional<ui::window::Id> window) {
    return window ? ui::runtime::native_window_handle(*window).value_or(0) : 0;
}

// --- The first start on a small screen -------------------------------------------------------

struct StartCase {
    // The size is the X server's screen in pixels. The zoom becomes the program's scale factor, so
    // 1280 x 720 at 1.5 leaves room for about 853 x 480 units of layout.
    int width;
    int height;
    float zoom;
};

// GoogleTest wants distinct parameter names without a decimal point, so the zoom is written as a
// whole percentage: 1.5 on 1366 x 768 gives "zoom150_1366x768". Rounding keeps a float just below
// a whole number from losing one. The screenshots use the same name.
std::string start_name(const ::testing::TestParamInfo<StartCase>& info) {
    return fmt::format("zoom{:03}_{}x{}", static_cast<int>(std::lround(info.param.zoom * 100)),
                       info.param.width, info.param.height);
}

// Where the text (a button's label) lies on the screen, from what the window shows.
std::optional<ui::Rectangle> text_on_screen(Driver& d, std::string_view text,
                                            const std::optional<ui::Rectangle>& client,
                                            float zoom) {
    // Without the window's client area there is nothing to place the text against. The result is
    // then empty, as it is for a text that is not shown, and callers treat both as not ready.
    if (!client) {
        return std::nullopt;
    }
    // The match is on the whole text, and the first one found wins, so a label that is shown twice
    // gives the place of its first occurrence.
    for (const auto& t : d.shown().texts) {
        if (t.text == text) {
            // Text bounds are in layout units from the client area's corner, while the screen is
            // in pixels. With the client at (100, 50) and a zoom of 1.5, bounds of 80 x 20 at (40,
            // 20) become 120 x 30 at (160, 80). The corner must be the client area's, not the
            // frame's, or the result is off by the title bar and border.
            return ui::Rectangle{client->x + t.bounds.x * zoom, client->y + t.bounds.y * zoom,
                                 t.bounds.width * zoom, t.bounds.height * zoom};
        }
    }
    return std::nullopt;
}

class FirstStart : public ManagedDesktop, public ::testing::WithParamInterface<StartCase> {};
using TallDialog = ManagedDesktop;

// The stored geometry of a first start (the defaults) opens a window larger than these screens:
// it is fitted into the usable area with its frame, the safety message's only button can be
// clicked, and the file keeps the stored values, which the user never changed.
TEST_P(FirstStart, TheSafetyMessageIsPassedWithAClick) {
    const StartCase c = GetParam();
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, c.width, c.height, true, 0, dir.path(), why)) << why;
    auto& x = *desktop.x;

    auto in = inputs();
    // A copy is kept for the comparison at the end, because `in` is moved into the driver.
    const auto defaults = quorvane::config::default_config().window;
    in.config.window = defaults;
    in.config.window.scale_factor = c.zoom;
    in.config.app.show_safety_message_on_startup = true;
    Driver driver(std::move(in), nullptr, nullptr);
    // The driver holds a plain pointer, so the input object in `desktop` has to outlive it. It
    // does, as `desktop` is declared first.
    driver.x_input = &x;
    const std::string name = fmt::format("first_start_{}", start_name({c, 0}));
    // The steps fill these through references and the checks after the run read them, so they have
    // to live outside the script. All three are in screen pixels: `outer` includes the frame and
    // `client` does not.
    std::optional<ui::Rectangle> outer;
    std::optional<ui::Rectangle> button;
    std::optional<ui::Rectangle> client;
    int reports_then = 0;
    // The area is read before the program opens a window, and the framed window is held against it
    // after the run.
    const ui::Rectangle area = x.usable_area();
    driver.script({
        {"the safety message, drawn in a framed main window",
         [&](Driver& d) {
             // The window may not exist at the first tries, so its id is tested before the server
             // is asked about it. `outer` is measured anew at each try and keeps the last value
             // for the check after the run.
             const auto xid = xid_of(d.state().main_window);
             outer = xid != 0 ? x.outer(xid) : std::nullopt;
             return d.shown().has("I Understand") && outer && x.picture(xid).has_value();
         },
         [&](Driver& d) {
             client = x.geometry(xid_of(d.state().main_window));
             button = text_on_screen(d, "I Understand", client, c.zoom);
             EXPECT_TRUE(
                 desktop_test::screenshot(desktop.server->display(), shot_path(name + "_caution")));
             // If the button is already in sight nothing is scrolled, and the next step holds at
             // once. The pointer goes 10 pixels in from the left edge, half way down the window.
             if (button && client && !inside(*button, *client)) {
                 // A dialog taller than its window scrolls: the wheel over the backdrop, as a
                 // user would turn it, brings the button into sight.
                 x.move(static_cast<int>(client->x) + 10,
                        static_cast<int>(client->y + client->height / 2));
                 x.wheel(5, 20);
             }
         }},
        {"the safety message's button in sight",
         [&](Driver& d) {
             // The button moves while the dialog scrolls, so its place is worked out again at each
             // try. The client area is the one measured in the first step, which assumes that the
             // window itself stays put.
             button = text_on_screen(d, "I Understand", client, c.zoom);
             return button && client && inside(*button, *client);
         },
         [&](Driver& d) { reports_then = d.reports(); }},
        {"a few frames later, the button drawn where it is",
         [&](Driver& d) { return d.reports() >= reports_then + 10; },
         [&](Driver& d) {
             // A failed screenshot is recorded as a failure, but the click and the later steps
             // still run.
             EXPECT_TRUE(desktop_test::screenshot(desktop.server->display(),
                                                  shot_path(name + "_caution_in_sight")));
             d.click_text("I Understand");
         }},
        {"the safety message gone after the click",
         [](Driver& d) {
             // Another modal may take the safety message's place, so a modal being up is not a
             // failure here. What counts is that it is no longer this one and that the button's
             // label has gone.
             const auto& modal = d.state().modal;
             return (!modal ||
                     !std::holds_alternative<quorvane::AppModal::SafetyMessage>(modal->value)) &&
                    !d.shown().has("I Understand");
         },
         [&](Driver& d) { reports_then = d.reports(); }},
        {"a few frames later, the first-start card drawn",
         [&](Driver& d) { return d.reports() >= reports_then + 10; },
         [&](Driver&) {
             EXPECT_TRUE(
                 desktop_test::screenshot(desktop.server->display(), shot_path(name + "_passed")));
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // The run's failures are only expected against, so execution gets here even after a step that
    // did not finish. These assertions stop the test before an empty value is read.
    ASSERT_TRUE(outer.has_value());
    EXPECT_TRUE(inside(*outer, area))
        << "the framed window " << text_of(*outer) << " reaches past " << text_of(area);
    ASSERT_TRUE(button.has_value());
    EXPECT_TRUE(inside(*button, area))
        << "\"I Understand\" " << text_of(*button) << " is off " << text_of(area);
    // Reading `client` needs no assertion of its own: a button position can only have been worked
    // out from a client area that was there.
    EXPECT_TRUE(inside(*button, *client))
        << "\"I Understand\" " << text_of(*button) << " is outside the window " << text_of(*client);
    // The fitting is not the user's: the file keeps the stored geometry.
    const auto saved = quorvane::config::load_config(read_text(config_file()));
    // Position and size are compared with the copy taken before the start. A program that wrote
    // its fitted geometry back would differ here, since the defaults are larger than these
    // screens.
    EXPECT_EQ(saved.window.position.x, defaults.position.x);
    EXPECT_EQ(saved.window.position.y, defaults.position.y);
    EXPECT_EQ(saved.window.size.width, defaults.size.width);
    EXPECT_EQ(saved.window.size.height, defaults.size.height);
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstStart,
                         ::testing::Values(StartCase{1280, 720, 1.0F}, StartCase{1366, 768, 1.0F},
                                           StartCase{1280, 720, 1.5F}, StartCase{1366, 768, 1.5F}),
                         start_name);

// The About dialog at zoom 1.5 on a 768-line screen is taller than the window: the wheel over
// the backdrop brings both of its buttons into sight, and a click on one acts.
TEST_F(TallDialog, TheAboutDialogsButtonsAreReachedWithTheWheel) {
    // At this zoom the 768 lines of the screen hold 512 units of layout, less what the frame
    // takes.
    constexpr float zoom = 1.5F;
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, 1366, 768, true, 0, dir.path(), why)) << why;
    auto& x = *desktop.x;

    auto in = inputs();
    in.config.window = quorvane::config::default_config().window;
    in.config.window.scale_factor = zoom;
    // The safety message would otherwise stand in front of the menu bar that the first step
    // clicks.
    in.config.app.show_safety_message_on_startup = false;
    Driver driver(std::move(in), nullptr, nullptr);
    driver.x_input = &x;
    std::optional<ui::Rectangle> client;
    int reports_then = 0;
    // The same test serves twice: it must be false before the wheel is turned and true afterwards.
    // It measures the client area at each call, and a button that is missing counts as out of
    // sight.
    const auto both_in_sight = [&](Driver& d) {
        client = x.geometry(xid_of(d.state().main_window));
        const auto copy = text_on_screen(d, "Copy to Clipboard", client, zoom);
        const auto licences = text_on_screen(d, "Third-Party Licenses", client, zoom);
        return copy && licences && inside(*copy, *client) && inside(*licences, *client);
    };
    driver.script({
        {"the main window with its menu bar", [](Driver& d) { return d.shown().has("Help"); },
         [](Driver& d) { d.click_text("Help"); }},
        {"the \"Help\" list", [](Driver& d) { return d.shown().has("About"); },
         [](Driver& d) { d.click_text("About"); }},
        {"the About dialog, taller than the window",
         [&](Driver& d) {
             const auto& modal = d.state().modal;
             client = x.geometry(xid_of(d.state().main_window));
             return modal && std::holds_alternative<quorvane::AppModal::About>(modal->value) &&
                    client && d.shown().has("Third-Party Licenses");
         },
         [&](Driver& d) {
             // This guards the scenario itself. If the dialog came to fit, the later steps would
             // pass without the wheel having done anything.
             EXPECT_FALSE(both_in_sight(d)) << "the dialog fits: the scenario shows nothing";
             x.move(static_cast<int>(client->x) + 10,
                    static_cast<int>(client->y + client->height / 2));
             x.wheel(5, 20);
         }},
        {"both buttons in sight", both_in_sight, [&](Driver& d) { reports_then = d.reports(); }},
        {"a few frames later, drawn where they are",
         [&](Driver& d) { return d.reports() >= reports_then + 10; },
         [&](Driver& d) {
             EXPECT_TRUE(desktop_test::screenshot(desktop.server->display(),
                                                  shot_path("about_zoom150_1366x768_in_sight")));
             // The click goes through the X server to the button's place on the screen, so it acts
             // only if the button can really be reached there. The next step sees its effect as a
             // change of modal.
             d.click_text("Third-Party Licenses");
         }},
        {"the licences shown",
         [](Driver& d) {
             const auto& modal = d.state().modal;
             return modal &&
                    std::holds_alternative<quorvane::AppModal::ThirdPartyLicenses>(modal->value);
         },
         [](Driver&) {}},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

// The telemetry window's stored geometry (900 x 700 at (250, 250)) on a 1280 x 720 screen: it
// opens fitted, frame included, and the file keeps what was stored.
using SecondaryStart = ManagedDesktop;

TEST_F(SecondaryStart, TheTelemetryWindowOpensFittedOnA720LineScreen) {
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, 1280, 720, true, 0, dir.path(), why)) << why;
    auto& x = *desktop.x;
    const ui::Rectangle area = x.usable_area();

    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "Fitted"));
    auto in = inputs();
    in.config.window.position = {0, 0};
    in.config.window.size = {1200, 600};
    const auto stored = in.config.window;
    Driver driver(std::move(in), host, nullptr);
    driver.x_input = &x;
    std::optional<ui::Rectangle> outer;
    driver.script({
        {"the unit loaded with its menu bar",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) && d.shown().has("Debug");
         },
         [](Driver& d) { d.click_text("Debug"); }},
        {"the \"Debug\" list", [](Driver& d) { return d.shown().has("Device Telemetry"); },
         [](Driver& d) { d.click_text("Device Telemetry"); }},
        {"the telemetry window drawn, all of it in the usable area",
         [&](Driver& d) {
             // The condition includes the fit, so a window that is first seen too large may still
             // settle. If it does not, the step fails, and the last `outer` measured goes into the
             // message below.
             const auto xid = xid_of(d.state().telemetry_window);
             outer = xid != 0 ? x.outer(xid) : std::nullopt;
             return xid != 0 && x.picture(xid) && outer && inside(*outer, area);
         },
         [&](Driver& d) { x.close(xid_of(d.state().telemetry_window)); }},
        {"the telemetry window closed", [](Driver& d) { return !d.state().telemetry_window; }},
    });
    driver.ceiling = std::chrono::seconds(45);
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures) << "; the framed window "
                                  << (outer ? text_of(*outer) : "never seen") << ", usable "
                                  << text_of(area);
    // The window was opened fitted and then closed, and neither may have replaced the stored
    // telemetry values.
    const auto saved = quorvane::config::load_config(read_text(config_file()));
    EXPECT_EQ(saved.window.telemetry_position.x, stored.telemetry_position.x);
    EXPECT_EQ(saved.window.telemetry_position.y, stored.telemetry_position.y);
    EXPECT_EQ(saved.window.telemetry_size.width, stored.telemetry_size.width);
    EXPECT_EQ(saved.window.telemetry_size.height, stored.telemetry_size.height);
}

// --- Windows come back where they were -------------------------------------------------------

enum class Secondary { filter_editor, telemetry };

// Without a manager there is no frame and no frame property, so the steps have to know which case
// they are in.
struct StayCase {
    bool managed;
    Secondary window;
};

std::string stay_name(const ::testing::TestParamInfo<StayCase>& info) {
    return fmt::format("{}_{}",
                       info.param.window == Secondary::filter_editor ? "FilterEditor" : "Telemetry",
                       info.param.managed ? "openbox" : "noWM");
}

class Reopen : public ManagedDesktop, public ::testing::WithParamInterface<StayCase> {};

// The test's name states this count too, so change both together.
constexpr int cycles = 25;

// Each cycle opens the window from the main window and closes it with its close button (the
// window manager's request); it must open where it was, and what is stored must not move.
TEST_P(Reopen, TwentyFiveTimesTheWindowOpensWhereItWas) {
    const StayCase c = GetParam();
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, 1920, 1080, c.managed, 0, dir.path(), why)) << why;
    auto& x = *desktop.x;

    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "Reopened"));
    auto in = inputs();
    in.config.window.position = {10, 10};
    in.config.window.size = {1600, 900};
    const bool editor = c.window == Secondary::filter_editor;
    // The position is copied out before `in` is moved. The remaining checks compare with this
    // value and not with a later reading of the configuration.
    const quorvane::config::PositionTuple stored =
        editor ? in.config.window.filter_editor_position : in.config.window.telemetry_position;
    Driver driver(std::move(in), host, nullptr);
    driver.x_input = &x;
    // These two helpers pick the window and its stored position by case, so one script serves both
    // windows. The position comes from the running program's configuration, not from the saved
    // file.
    const auto slot = [&](Driver& d) {
        return editor ? d.state().filter_editor_window : d.state().telemetry_window;
    };
    const auto stored_now = [&](Driver& d) {
        const auto& w = d.state().config.window;
        return editor ? w.filter_editor_position : w.telemetry_position;
    };
    std::vector<ui::Rectangle> places;
    std::vector<quorvane::config::PositionTuple> stored_positions;
    std::vector<Step> steps{{"the unit loaded with its menu bar", [](Driver& d) {
                                 const auto* entry = first_physical(d.state());
                                 return entry != nullptr && all_slots_loaded(*entry) &&
                                        d.shown().has("EQ Filters") && d.shown().has("Debug");
                             }}};
    // The steps run after this loop has ended, so their lambdas must not refer to `i`. It is used
    // only to build the step's name. An editor cycle adds three steps and a telemetry cycle four,
    // which makes 76 or 101 with the first one.
    for (int i = 0; i < cycles; ++i) {
        if (editor) {
            steps.push_back({"the main window, to open the editor from",
                             [&](Driver& d) { return !slot(d) && d.shown().has("EQ Filters"); },
                             [](Driver& d) { d.click_text("EQ Filters"); }});
        } else {
            // The window of the cycle before must be gone first, or the click could act on a
            // window that is still open.
            steps.push_back({"the main window, to open the telemetry from",
                             [&](Driver& d) { return !slot(d) && d.shown().has("Debug"); },
                             [](Driver& d) { d.click_text("Debug"); }});
            steps.push_back({"the \"Debug\" list",
                             [](Driver& d) { return d.shown().has("Device Telemetry"); },
                             [](Driver& d) { d.click_text("Device Telemetry"); }});
        }
        steps.push_back({fmt::format("the window open and drawn (cycle {})", i + 1),
                         [&](Driver& d) {
                             // An absent window gives 0 here, which also protects the use of
                             // `*slot(d)` on the next line. Under openbox the step also waits for
                             // _NET_FRAME_EXTENTS, the property by which a manager tells the
                             // frame's size. Measured earlier, the outer rectangle could lack the
                             // frame. Without a manager that property is not waited for.
                             const auto xid = xid_of(slot(d));
                             return xid != 0 && !d.shown_in(*slot(d)).texts.empty() &&
                                    x.outer(xid) && x.picture(xid) &&
                                    (!c.managed || !x.cardinals(xid, "_NET_FRAME_EXTENTS").empty());
                         },
                         [&](Driver& d) {
                             // The place is measured before the close request, while the window is
                             // still there. If it could not be read, an empty rectangle keeps the
                             // count of places equal to the cycles, and the comparison shows which
                             // cycle it was.
                             const auto xid = xid_of(slot(d));
                             places.push_back(x.outer(xid).value_or(ui::Rectangle{}));
                             x.close(xid);
                         }});
        // The stored position is noted once the window has closed, so a change made by closing it
        // is seen as well.
        steps.push_back({"the window closed", [&](Driver& d) { return !slot(d); },
                         [&](Driver& d) { stored_positions.push_back(stored_now(d)); }});
    }
    driver.script(std::move(steps));
    driver.ceiling = std::chrono::seconds(60);
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // An incomplete run ends here, before places[0] is read.
    ASSERT_EQ(places.size(), static_cast<std::size_t>(cycles));
    // Comparing with the first place shows a slow drift. A window that slid by one pixel at each
    // opening would be 24 pixels off in cycle 25, and the message names the first cycle that
    // moved.
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].x, places[0].x) << "cycle " << i + 1 << ": " << text_of(places[i]);
        EXPECT_EQ(places[i].y, places[0].y) << "cycle " << i + 1 << ": " << text_of(places[i]);
    }
    // Where the frame was put is the stored position: the frame's corner, as stored.
    EXPECT_EQ(places[0].x, stored.x);
    EXPECT_EQ(places[0].y, stored.y);
    // The window may open in the right place while the stored value creeps, so both are checked.
    for (std::size_t i = 0; i < stored_positions.size(); ++i) {
        EXPECT_EQ(stored_positions[i].x, stored.x) << "after cycle " << i + 1;
        EXPECT_EQ(stored_positions[i].y, stored.y) << "after cycle " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, Reopen,
                         ::testing::Values(StayCase{true, Secondary::filter_editor},
                                           StayCase{true, Secondary::telemetry},
                                           StayCase{false, Secondary::filter_editor},
                                           StayCase{false, Secondary::telemetry}),
                         stay_name);

std::string manager_name(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "openbox" : "noWM";
}

class Restart : public ManagedDesktop, public ::testing::WithParamInterface<bool> {};

// The test's name states this count as well.
constexpr int restarts = 5;

// Five starts, each from the file the one before saved as it closed: the main window opens
// where it was each time and the file keeps its position.
TEST_P(Restart, FiveTimesTheMainWindowOpensWhereItWas) {
    const bool managed = GetParam();
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, 1920, 1080, managed, 0, dir.path(), why)) << why;
    auto& x = *desktop.x;

    // This configuration is carried from start to start: the first uses the values set here, and
    // the later ones use what the program saved.
    quorvane::config::Config config = inputs().config;
    config.window.position = {40, 60};
    config.window.size = {1400, 850};
    config.window.fitted_once = true;
    const auto stored = config.window.position;
    std::vector<ui::Rectangle> places;
    for (int start = 0; start < restarts; ++start) {
        auto in = inputs();
        in.config = config;
        // The driver lives for one turn of the loop, so one program has ended before the next
        // starts on the same display.
        Driver driver(std::move(in), nullptr, nullptr);
        driver.x_input = &x;
        driver.script({{fmt::format("the main window drawn (start {})", start + 1),
                        [&](Driver& d) {
                            const auto xid = xid_of(d.state().main_window);
                            // The demo button's id shows that the content is laid out, and the
                            // picture that the window is drawn. Under openbox the frame must be
                            // known too, because the place recorded is that of the frame.
                            return xid != 0 && d.shown().ids.contains("demo-device-button") &&
                                   x.picture(xid) &&
                                   (!managed || !x.cardinals(xid, "_NET_FRAME_EXTENTS").empty());
                        },
                        [&](Driver& d) {
                            places.push_back(
                                x.outer(xid_of(d.state().main_window)).value_or(ui::Rectangle{}));
                        }}});
        const auto failures = run(driver);
        // The loop stops at the first failed start, since the next one would begin from a file
        // that this one may not have saved.
        ASSERT_TRUE(failures.empty()) << "start " << start + 1 << ": " << joined(failures);
        // The saved file is the next start's input, so an error in saving or placing would add up
        // over the five starts.
        config = quorvane::config::load_config(read_text(config_file()));
        EXPECT_EQ(config.window.position.x, stored.x) << "saved by start " << start + 1;
        EXPECT_EQ(config.window.position.y, stored.y) << "saved by start " << start + 1;
    }
    ASSERT_EQ(places.size(), static_cast<std::size_t>(restarts));
    for (std::size_t i = 0; i < places.size(); ++i) {
        // Each start is compared with the stored position itself, so a shift that is the same at
        // every start fails too.
        EXPECT_EQ(places[i].x, stored.x) << "start " << i + 1 << ": " << text_of(places[i]);
        EXPECT_EQ(places[i].y, stored.y) << "start " << i + 1 << ": " << text_of(places[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, Restart, ::testing::Values(true, false), manager_name);

// --- Fit Window to Content on a 1366 x 768 screen with a dock --------------------------------

using FitOnScreen = ManagedDesktop;

TEST_F(FitOnScreen, TheFittedWindowStaysInTheUsableArea) {
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, 1366, 768, true, 40, dir.path(), why)) << why;
    auto& x = *desktop.x;
    const ui::Rectangle area = x.usable_area();
    // If the dock took nothing from the usable area, a window reaching under it would pass the
    // later checks, so the scenario ends here.
    ASSERT_LT(area.height, 768.0F) << "the dock's strut is not kept out";

    auto in = inputs();
    // The window starts low on the screen. With 40 lines of the 768 kept by the dock, 588 remain
    // below its top at 140, so a fitted window taller than that has to move up as well as grow.
    in.config.window.position = {27, 140};
    in.config.window.size = {1000, 540};
    in.config.window.fitted_once = true;
    Driver driver(std::move(in), nullptr, nullptr);
    driver.x_input = &x;
    const auto outer = [&](Driver& d) {
        return x.outer(xid_of(d.state().main_window)).value_or(ui::Rectangle{});
    };
    ui::Rectangle before;
    ui::Rectangle after;
    int reports_then = 0;
    driver.script(after_a_demo_ostrel({
        {"the demo's screen laid out, in the framed window",
         [&](Driver& d) {
             // The frame has to be there before the window is measured, or `before` would lack it
             // and the comparison of sizes would be uneven.
             return demo_laid_out(d) &&
                    !x.cardinals(xid_of(d.state().main_window), "_NET_FRAME_EXTENTS").empty();
         },
         [&](Driver& d) {
             before = outer(d);
             d.click_text("View");
         }},
        {"the View menu", [](Driver& d) { return d.shown().has("Fit Window to Content"); },
         [](Driver& d) { d.click_text("Fit Window to Content"); }},
        {"the window fitted, larger, and all of it in the usable area",
         [&](Driver& d) {
             // Growth is judged by the product of the sides, so one side may shrink if the other
             // gains more. Without this part the untouched window could satisfy the step by
             // already being inside the area.
             after = outer(d);
             return after.width * after.height > before.width * before.height &&
                    inside(after, area);
         },
         [&](Driver& d) { reports_then = d.reports(); }},
        {"a few frames later, the fitted window drawn",
         [&](Driver& d) { return d.reports() >= reports_then + 10; },
         [&](Driver& d) {
             // The window is measured again after the extra frames, so that a late move or resize
             // out of the usable area is noticed.
             EXPECT_TRUE(inside(outer(d), area)) << text_of(outer(d));
             EXPECT_TRUE(desktop_test::screenshot(desktop.server->display(),
                                                  shot_path("fit_1366x768_dock")));
         }},
    }));
    driver.ceiling = std::chrono::seconds(45);
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures) << "; before " << text_of(before)
                                  << ", after " << text_of(after) << ", usable " << text_of(area);
}

// --- A minimised editor comes back from its button -------------------------------------------

using Minimised = ManagedDesktop;

TEST_F(Minimised, TheEditorComesBackFromItsButton) {
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(start_desktop(desktop, 1920, 1080, true, 0, dir.path(), why)) << why;
    auto& x = *desktop.x;

    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "Minimised"));
    auto in = inputs();
    in.config.window.position = {10, 10};
    in.config.window.size = {1600, 900};
    Driver driver(std::move(in), host, nullptr);
    driver.x_input = &x;
    // The id is kept from the step that opened the editor, so the last step can tell whether the
    // same window came back.
    unsigned long editor = 0;
    driver.script({
        {"the unit loaded with its menu bar",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) && d.shown().has("EQ Filters");
         },
         [](Driver& d) { d.click_text("EQ Filters"); }},
        {"the filter editor open and drawn",
         [&](Driver& d) {
             // The id is taken at each try until the window is drawn. The request to minimise
             // follows only then, when there is a window on the screen to put away.
             editor = xid_of(d.state().filter_editor_window);
             return editor != 0 && x.picture(editor).has_value();
         },
         [&](Driver&) { x.minimise(editor); }},
        {"the filter editor minimised", [&](Driver&) { return x.minimised(editor); },
         [](Driver& d) { d.click_text("EQ Filters"); }},
        {"the filter editor back on the screen with the keyboard",
         [&](Driver& d) {
             // Four things are needed together: the program still counts the editor as open, the
             // window is no longer minimised, it is drawn, and it has the keyboard. Since the old
             // id is used, a new window opened in place of the minimised one would not pass.
             return d.state().filter_editor_window && !x.minimised(editor) &&
                    x.picture(editor).has_value() && x.focused() == editor;
         }},
    });
    driver.ceiling = std::chrono::seconds(45);
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

}  // namespace
}  // namespace e2e
