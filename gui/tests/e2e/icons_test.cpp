// The window icons as the X server holds them: the main window carries the decoded 256 × 256
// taskbar icon in `_NET_WM_ICON` (X11 takes one icon), the filter-editor and telemetry windows
// none. On an X server of the test's own, beside a simulated Ostrel.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/app/window.hpp>
#include <ui/runtime/platform.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;

// `_NET_WM_ICON`: width, height, then one ARGB value a pixel, rows from the top.
std::vector<unsigned long> as_net_wm_icon(const ui::image::Pixels& icon) {
    // The size leads the pixels because the result is compared whole with the property: a 256 ×
    // 256 icon gives 2 + 65536 = 65538 items.
    std::vector<unsigned long> out{icon.width, icon.height};
    // Testing `i + 3` keeps all four channel reads in range: an empty buffer adds no pixels, and a
    // trailing group of fewer than four bytes is dropped.
    for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
        const unsigned long r = icon.rgba[i];
        const unsigned long g = icon.rgba[i + 1];
        const unsigned long b = icon.rgba[i + 2];
        const unsigned long a = icon.rgba[i + 3];
        // The channels were widened to `unsigned long` first, so shifting alpha by 24 cannot run
        // into the sign bit of an `int`. Bytes 11 22 33 FF (hex, in RGBA order) become FF112233.
        out.push_back((a << 24U) | (r << 16U) | (g << 8U) | b);
    }
    return out;
}

using WindowIcons = OwnDisplayScenario;

TEST_F(WindowIcons, OnlyTheMainWindowCarriesTheTaskbarIcon) {
    PrivateDesktop desktop(1920, 1080);
    // This has to stop the test before `desktop.x` is dereferenced, since that optional may be
    // empty when something is missing.
    ASSERT_TRUE(desktop.problem.empty()) << desktop.problem;
    desktop_test::XInput& x = *desktop.x;

    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "Icons"));
    Driver driver(inputs(), host, nullptr);
    std::vector<unsigned long> main_icon;
    // Optional, so that "never read" stays distinct from "read and empty", the result wanted for
    // these two windows.
    std::optional<std::vector<unsigned long>> editor_icon;
    std::optional<std::vector<unsigned long>> telemetry_icon;
    // A missing window or handle gives the same empty vector as a window without the property, so
    // the script waits for each window before the icons are read.
    const auto icon_of = [&](std::optional<ui::window::Id> window) {
        const auto xid = window ? ui::runtime::native_window_handle(*window) : std::nullopt;
        return xid ? x.cardinals(*xid, "_NET_WM_ICON") : std::vector<unsigned long>{};
    };
    driver.script({
        open_filter_editor_once_loaded(),
        {"the filter-editor window",
         [](Driver& d) {
             // An id alone is not enough: the step also waits until the window shows some text.
             // The id is tested first because `shown_in` needs one.
             const auto w = d.state().filter_editor_window;
             return w && !d.shown_in(*w).texts.empty();
         },
         [](Driver& d) { d.click_text("Debug"); }},
        {"the \"Debug\" list", [](Driver& d) { return d.shown().has("Device Telemetry"); },
         [](Driver& d) { d.click_text("Device Telemetry"); }},
        {"the telemetry window",
         [](Driver& d) {
             const auto w = d.state().telemetry_window;
             return w && !d.shown_in(*w).texts.empty();
         },
         [&](Driver& d) {
             // All three are read inside the run, while the application is still up; the checks
             // follow once `run` has returned.
             main_icon = icon_of(d.state().main_window);
             editor_icon = icon_of(d.state().filter_editor_window);
             telemetry_icon = icon_of(d.state().telemetry_window);
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);

    const auto expected = as_net_wm_icon(quorvane::window::main_window_icons().large.pixels());
    ASSERT_EQ(expected.size(), 2U + 256U * 256U);
    ASSERT_GE(main_icon.size(), 2U) << "the main window holds no icon";
    EXPECT_EQ(main_icon[0], 256U);
    EXPECT_EQ(main_icon[1], 256U);
    std::size_t first_difference = 0;
    // Stops at the shorter length, so when one list is a prefix of the other the index equals that
    // length and the message prints 0 for the side that has ended.
    while (first_difference < std::min(main_icon.size(), expected.size()) &&
           main_icon[first_difference] == expected[first_difference]) {
        ++first_difference;
    }
    EXPECT_TRUE(main_icon == expected)
        << "the main window's icon is not the decoded large icon: " << main_icon.size()
        << " items, first difference at " << first_difference << ": "
        << (first_difference < main_icon.size() ? main_icon[first_difference] : 0) << " for "
        << (first_difference < expected.size() ? expected[first_difference] : 0);
    // Empty here means the script never reached its last step, which the next check alone could
    // not tell.
    ASSERT_TRUE(editor_icon.has_value());
    EXPECT_TRUE(editor_icon->empty()) << editor_icon->size() << " items";
    ASSERT_TRUE(telemetry_icon.has_value());
    EXPECT_TRUE(telemetry_icon->empty()) << telemetry_icon->size() << " items";
}

}  // namespace
}  // namespace e2e
