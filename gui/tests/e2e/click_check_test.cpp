// The driver's click through the X server waits for the screen to show the frame it aimed by: a
// window over the application (as a closing chooser is for a moment) holds the click until it
// has gone, and a window that never goes fails the run with what the screen showed. Each test
// starts an X server of its own, with a plain X window of the test's as the cover.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <dsp_device/testing/simulated_unit.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "x_desktop.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;

// A window of another client over the whole screen, in a colour the application never draws.
class Cover {
  public:
    explicit Cover(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {}
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;
    ~Cover() { xcb_disconnect(connection_); }
    [[nodiscard]] bool connected() const { return xcb_connection_has_error(connection_) == 0; }
    void show() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {0xFF00FF, 1};  // background, override-redirect
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        sync();
    }
    void remove() {
        if (window_ != 0) {
            xcb_destroy_window(connection_, window_);
            sync();
            window_ = 0;
        }
    }

  private:
    // The server has done what was asked before the test goes on.
    void sync() {
        const desktop_test::Owned<xcb_get_input_focus_reply_t> done(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

// Each test: an X server of its own with XTEST input, the cover's client on it, one unit plugged
// and the driver's input through the server.
class ClickCheck : public OwnDisplayScenario {
  protected:
    void SetUp() override {
        OwnDisplayScenario::SetUp();
        desktop.emplace(1920, 1080);
        ASSERT_TRUE(desktop->problem.empty()) << desktop->problem;
        cover.emplace(desktop->server->display());
        ASSERT_TRUE(cover->connected());
        host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "E2E"));
        driver.emplace(inputs(), host, nullptr);
        driver->x_input = &*desktop->x;
        driver->exit_at_end = true;  // the typed gain is left unsaved
    }

    std::optional<PrivateDesktop> desktop;
    std::optional<Cover> cover;
    std::shared_ptr<dsp_device::testing::SimulatedHost> host =
        dsp_device::testing::SimulatedHost::create(0.01);
    std::optional<Driver> driver;
};

std::int64_t input_one_gain(Driver& d) {
    const auto* editor = slot_one(first_physical(d.state()));
    return editor != nullptr ? editor->inputs[0].gain->value : std::int64_t{-1};
}

// The unit loaded and the keyboard on the main window; then the cover shown and input 1's gain
// field clicked, and "7" and Enter typed over its text.
std::vector<Step> click_under_cover(desktop_test::XInput& x, Cover& cover) {
    return {
        {"the unit loaded, the keyboard on the main window",
         [&x](Driver& d) {
             const auto* entry = first_physical(d.state());
             if (entry == nullptr || !all_slots_loaded(*entry) || !d.shown().has("Gain (dB)")) {
                 return false;
             }
             x.focus(main_xid(d));
             return x.focused() == main_xid(d);
         },
         [&cover](Driver& d) {
             cover.show();
             d.click_field_under("Gain (dB)");
             d.x_keys([](desktop_test::XInput& keys) {
                 keys.key("a", true);  // the field's text selected, to be typed over
                 keys.type("7");
                 keys.key("Return");
             });
         }},
    };
}

TEST_F(ClickCheck, AClickWaitsForTheScreenToShowTheFrameAtItsPoint) {
    // The cover goes once the click has waited for it: what the screen showed is the cover's.
    std::string seen;
    driver->while_screen_differs = [&](Driver&, const std::string& differs) {
        if (seen.empty()) {
            seen = differs;
            cover->remove();
        }
    };
    auto steps = click_under_cover(*desktop->x, *cover);
    steps.push_back({"input 1's gain typed as 7 dB after the cover went",
                     [](Driver& d) { return input_one_gain(d) == 70 && d.shown().has("7.0"); }});
    driver->script(std::move(steps));
    const auto failures = run(*driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_NE(seen.find("the screen does not show the frame laid out around"), std::string::npos)
        << seen;
    EXPECT_GE(driver->held_inputs(), 1);
}

TEST_F(ClickCheck, AClickFailsWhenTheScreenNeverShowsTheFrameAtItsPoint) {
    driver->screen_ceiling = std::chrono::seconds(2);  // the cover stays: no need to wait long
    auto steps = click_under_cover(*desktop->x, *cover);
    steps.push_back(
        {"never: the click lands on the cover", [](Driver& d) { return input_one_gain(d) == 70; }});
    driver->script(std::move(steps));
    const auto failures = run(*driver);
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.front().find("the screen does not show the frame laid out around"),
              std::string::npos)
        << joined(failures);
    EXPECT_NE(input_one_gain(*driver), 70);
}

}  // namespace
}  // namespace e2e
