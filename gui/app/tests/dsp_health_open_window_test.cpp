// The telemetry window opened from the application (Xvfb in `make test`): a simulated Ostrel
// behind a session; once its telemetry has arrived the application opens the window, which shows
// that unit's frame as the headless rendering of the same state does, tells the session it is
// open, focuses rather than reopens, and closes on its close request without ending the program.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/application.hpp>
#include <quorvane/app/telemetry_window.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>

#include "forwarding_program.hpp"
#include "simulated_telemetry_unit.hpp"
#include "telemetry_fixtures.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace dsp_health = screen::telemetry::dsp_health;

constexpr std::uint32_t shown_block = 4242;  // 0x1092

struct Tick {};
struct Presented {
    ui::window::Id window;
};

ui::Message open_telemetry(const DeviceId& unit) {
    return wrap({Message::Device{{DeviceMessage::Normal{
        unit, screen::normal_mode::NormalModeMessage{screen::normal_mode::NormalModeMessage::Screen{
                  screen::normal_mode::ScreenMessage::OpenTelemetry{}}}}}}});
}

StartupInputs startup() {
    StartupInputs inputs;
    inputs.config = config::default_config();
    return inputs;
}

// What one page showed: the window's screenshot and the headless rendering of the same state.
struct PageShot {
    std::string path;
    bool taken = false;
    ui::image::Pixels expected;
    std::vector<std::string> texts;
};

// The application with a few steps of its own, each taken on a tick once the last has shown.
class Opener final : public window_test::ForwardingProgram<Application> {
  public:
    enum class Phase { Attaching, Opening, SwitchingPage, Closing, Closed, Quitting };

    explicit Opener(std::shared_ptr<dsp_device::transport::UsbHost> host)
        : ForwardingProgram(startup(), std::move(host), nullptr) {}

    Phase phase = Phase::Attaching;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + 90s;
    std::optional<ui::window::Id> telemetry;  // kept after the window has closed
    int telemetry_frames = 0;                 // since the phase began
    int ticks_in_phase = 0;
    // What the test checks after the run.
    bool baseline_taken_at_open = false;
    std::uint8_t tab_at_open = 255;
    std::vector<PageShot> shots;
    std::string shown_title;
    bool session_told_open = false;
    bool second_open_focused = false;
    bool closed = false;
    bool baseline_cleared = false;
    bool session_told_closed = false;
    bool main_open_after_close = false;

    // Each message through this script's `update`, as the runtime's default batch step does.
    std::vector<ui::Task> update_batch(std::vector<ui::Message> messages) override {
        return ui::runtime::run_batch(std::move(messages),
                                      [this](ui::Message&& m) { return update(std::move(m)); });
    }

    ui::Task update(ui::Message m) override {
        if (const auto* p = m.get_if<Presented>()) {
            if (telemetry && p->window == *telemetry) {
                ++telemetry_frames;
            }
            return {};
        }
        if (!m.holds<Tick>()) {
            return app().update(std::move(m));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the script stalled in phase " << static_cast<int>(phase);
            return ui::exit();
        }
        ++ticks_in_phase;
        AppState& state = app().state();
        switch (phase) {
            case Phase::Attaching: {
                const DeviceEntry* entry = telemetry_entry(state);
                if (entry == nullptr || !entry->telemetry || !entry->telemetry->adsp) {
                    return {};
                }
                state.telemetry_tab = 3;  // a page left from before: opening starts on page 0
                // As the screen's "Device Telemetry" item asks, through the application's step.
                ui::Task open = app().update(open_telemetry(*state.selected_device));
                telemetry = state.telemetry_window;
                baseline_taken_at_open = state.telemetry_baseline.exists();
                tab_at_open = state.telemetry_tab;
                next(Phase::Opening);
                return open;
            }
            case Phase::Opening: {
                if (!presented_a_while()) {
                    return {};
                }
                shoot();
                shown_title = app().title(*telemetry);
                session_told_open = state.session_input && state.session_input->last_sent == 1;
                // Asked again while open: the same window gains focus.
                ui::Task focus = app().update(open_telemetry(*state.selected_device));
                second_open_focused = !focus.is_none() && state.telemetry_window == telemetry;
                next(Phase::SwitchingPage);
                std::vector<ui::Task> both;
                both.push_back(std::move(focus));
                // What the DSP health tab publishes when pressed.
                both.push_back(app().update(wrap({Message::TelemetryTab{
                    static_cast<std::uint8_t>(dsp_health::TelemetryPage::DspHealth)}})));
                return ui::Task::batch(std::move(both));
            }
            case Phase::SwitchingPage:
                if (!presented_a_while()) {
                    return {};
                }
                shoot();
                next(Phase::Closing);
                return app().update(
                    wrap({Message::Window{*telemetry, {WindowEvent::CloseRequested{}}}}));
            case Phase::Closing:
                if (!state.telemetry_window) {
                    closed = true;
                    baseline_cleared = !state.telemetry_baseline.exists();
                    session_told_closed =
                        state.session_input && state.session_input->last_sent == 0;
                    next(Phase::Closed);
                }
                return {};
            case Phase::Closed:
                // The program goes on without the window; then the main window's close ends it.
                if (ticks_in_phase < 5) {
                    return {};
                }
                main_open_after_close =
                    ui::runtime::native_window_handle(state.main_window) && !state.telemetry_window;
                next(Phase::Quitting);
                return app().update(
                    wrap({Message::Window{state.main_window, {WindowEvent::CloseRequested{}}}}));
            case Phase::Quitting:
                return {};
        }
        return {};
    }

    // A frame of the phase's state presented, and a few ticks for the server to show it.
    [[nodiscard]] bool presented_a_while() const {
        const auto xid = ui::runtime::native_window_handle(*telemetry);
        return telemetry_frames >= 1 && xid && *xid != 0 && ticks_in_phase >= 3;
    }

    void shoot() {
        PageShot shot;
        shot.path = (std::filesystem::temp_directory_path() /
                     fmt::format("dsp_health_open_window_{}.png", shots.size()))
                        .string();
        const auto xid = ui::runtime::native_window_handle(*telemetry).value_or(0);
        const std::string cmd = fmt::format("import -window {} png:{} 2>/dev/null", xid, shot.path);
        shot.taken = std::system(cmd.c_str()) == 0;
        const auto& size = app().state().config.window.telemetry_size;
        ui::testing::Harness headless({size.width, size.height},
                                      [&] { return app().view(*telemetry); });
        shot.expected = headless.render(app().theme(*telemetry));
        shot.texts = telemetry_fixtures::texts_only(telemetry_fixtures::shown_texts(headless));
        shots.push_back(std::move(shot));
    }

    void next(Phase p) {
        phase = p;
        ticks_in_phase = 0;
        telemetry_frames = 0;
    }

    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(app().subscription());
        subs.push_back(
            ui::Subscription::every(50ms, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        subs.push_back(window_test::frames_presented(0x7E57, [](ui::window::Id id, ui::Instant) {
            return ui::Message::make(Presented{id});
        }));
        return ui::Subscription::batch(std::move(subs));
    }
};

TEST(DspHealthOpenWindow, OpensOnTheSelectedUnitShowsItsFrameAndClosesCleanly) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    TempDir dir;
    ScopedEnv config_home("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnv state_home("XDG_STATE_HOME", (dir / "state").c_str());
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(simulated_telemetry::plugged_ostrel(shown_block));

    Opener script(host);
    const auto result = ui::runtime::run(script, application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    ASSERT_EQ(script.phase, Opener::Phase::Quitting);

    EXPECT_TRUE(script.baseline_taken_at_open);
    EXPECT_EQ(script.tab_at_open, 0);
    EXPECT_EQ(script.shown_title, "Device Telemetry");
    EXPECT_TRUE(script.session_told_open);
    EXPECT_TRUE(script.second_open_focused);
    EXPECT_TRUE(script.closed);
    EXPECT_TRUE(script.baseline_cleared);
    EXPECT_TRUE(script.session_told_closed);
    EXPECT_TRUE(script.main_open_after_close);

    // The selected unit's frame: on the Wire page its reply, with the block number's bytes; on
    // the DSP health page the block number itself.
    ASSERT_EQ(script.shots.size(), 2U);
    const auto& wire = script.shots[0].texts;
    EXPECT_TRUE(telemetry_fixtures::shows(wire, "telemetry frame OK"));
    EXPECT_TRUE(telemetry_fixtures::shows(
        wire, "106 bytes, with the UART Rx counters, S/PDIF lock-loss counter and ASRC ratio"));
    EXPECT_TRUE(std::any_of(wire.begin(), wire.end(), [](const std::string& t) {
        return t.starts_with("20   92 10 00 00");
    }));
    const auto& health = script.shots[1].texts;
    EXPECT_TRUE(telemetry_fixtures::shows(health, "4242"));
    // The baseline was taken as the window opened (the overrun counter is the block's low byte).
    EXPECT_TRUE(telemetry_fixtures::shows(health, "146   (unchanged since opened)"));
    EXPECT_TRUE(telemetry_fixtures::shows(health, "Overruns:"));
    EXPECT_FALSE(telemetry_fixtures::shows(health, dsp_health::no_decoded_telemetry));

    for (const auto& shot : script.shots) {
        ASSERT_TRUE(shot.taken) << shot.path;
        const auto image = ui::render::read_png(shot.path);
        ASSERT_TRUE(image.has_value()) << image.error();
        (void)ui::render::write_png(shot.expected,
                                    shot.path.substr(0, shot.path.size() - 4) + "_expected.png");
        ASSERT_EQ(image->width, shot.expected.width);
        ASSERT_EQ(image->height, shot.expected.height);
        const auto diff = ui::testing::compare(*image, shot.expected, 8);
        EXPECT_LE(diff.differing_pixels, shot.expected.width * shot.expected.height / 200)
            << shot.path << ": max channel difference " << diff.max_channel;
    }
}

}  // namespace
}  // namespace quorvane
