// The telemetry window in a real window (Xvfb in `make test`), beside a main window that
// animates: each page's screenshot equals the headless rendering; a steady unit costs no frame
// after the first; changing meters cost one frame per new view version.
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/space.hpp>

#include "telemetry_fixtures.hpp"
#include "window_test.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quorvane::screen::telemetry::dsp_health;

using window_test::Frame;

struct Poll {};  // the unit's 100 ms telemetry
// Raises the main window's version, so that window keeps redrawing while the telemetry window is
// expected to stay still.
struct Animate {};

// Used for the real window and for the headless harness, because the screenshots are compared with
// renderings of the same size.
const ui::Size telemetry_size{800.0F, 500.0F};
constexpr int steady_polls = 100;  // 10 s
constexpr int changing_polls = 30;

// User plus system time of the whole process, all threads included. Only the difference between
// two calls is used, taken at the start and end of a phase.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Shared by the script that writes the screenshots and the test that reads them back, so both
// agree on the name for a page index.
std::string shot_path(std::uint8_t page) {
    return window_test::temp_png(fmt::format("dsp_health_window_page_{}", page));
}

// A program driven by its own Poll messages. Phases run Opening, Pages, Steady, Changing, Done;
// measuring goes from Opening straight to Steady. The runtime asks view_version whether a window
// changed and view for its content, while Frame messages report what was presented. The test reads
// the result fields after the run ends.
class Script final : public ui::runtime::Program {
  public:
    enum class Phase { Opening, Pages, Steady, Changing, Done };

    // The measurement by hand: no screenshots, a main window that stays still, longer phases.
    bool measuring = false;
    int steady_length = steady_polls;
    int changing_length = changing_polls;
    double steady_cpu = 0;
    double changing_cpu = 0;
    double phase_cpu_start = 0;

    telemetry_fixtures::Unit unit;
    quorvane::screen::telemetry::TelemetryBaseline baseline;
    TelemetryPage page = TelemetryPage::Wire;
    TelemetryViewStamp stamp;
    // Both ids are empty until boot fills them. update, view, view_version and title dereference
    // the telemetry id without a check, so boot must set it first.
    std::optional<ui::window::Id> main;
    std::optional<ui::window::Id> telemetry;
    Phase phase = Phase::Opening;
    std::uint64_t main_version = 0;
    int polls = 0;
    int phase_polls = 0;
    int telemetry_frames = 0;  // since the phase began
    int main_frames = 0;
    std::uint64_t last_version = 0;
    int versions_shown = 0;  // new telemetry versions the runtime asked for, this phase
    int shots = 0;
    // Results.
    int steady_frames = -1;
    int steady_main_frames = 0;
    // Starts at -1, a count no finished phase can give, so a phase that never completed can't pass
    // for one without frames.
    int changing_frames = -1;
    int changing_versions = 0;

    ui::Task boot() override {
        ui::window::Settings m;
        m.size = {300.0F, 200.0F};
        m.position = ui::window::Position::specific({0, 0});
        auto [main_id, open_main] =
            ui::window::open(m, [](ui::window::Id) { return ui::Message::make(Poll{}); });
        // Placed at x = 400, clear of the main window, which covers 0 to 300. Overlap could put
        // the main window into the screenshots.
        auto [telemetry_id, open_telemetry] =
            ui::window::open(window_test::fixed_window(telemetry_size, {400.0F, 0.0F}),
                             [](ui::window::Id) { return ui::Message::make(Poll{}); });
        main = main_id;
        telemetry = telemetry_id;
        std::vector<ui::Task> opens;
        opens.push_back(std::move(open_main));
        opens.push_back(std::move(open_telemetry));
        return ui::Task::batch(std::move(opens));
    }

    // Clears only the per-phase counts. polls keeps running because its limit covers the whole
    // script, and last_version stays so that a version already seen isn't counted again in the
    // next phase.
    void begin(Phase next) {
        phase = next;
        phase_polls = 0;
        telemetry_frames = 0;
        main_frames = 0;
        versions_shown = 0;
    }

    ui::Task update(ui::Message m) override {
        if (const auto* f = m.get_if<Frame>()) {
            if (f->window == *telemetry) {
                ++telemetry_frames;
            } else {
                ++main_frames;
            }
            return {};
        }
        if (m.holds<Animate>()) {
            // The main window must move during the two counted phases to show that its redraws
            // don't cause telemetry frames. When measuring it stays still, so its drawing doesn't
            // add to the CPU figures.
            if (!measuring && (phase == Phase::Steady || phase == Phase::Changing)) {
                ++main_version;
            }
            return {};
        }
        if (!m.holds<Poll>()) {
            return {};
        }
        // At 100 ms a poll this stops a stuck run after about 200 s. The measuring run needs a
        // little over 1200 polls, so longer phases would need a higher limit.
        if (++polls > 2000) {
            ADD_FAILURE() << "the telemetry window script stalled";
            return ui::exit();
        }
        ++phase_polls;
        ++unit.health.successful_polls;  // a steady unit still answers its polls
        switch (phase) {
            case Phase::Opening:
                // Screenshots need a native handle and something already drawn, so both are
                // awaited before the first phase.
                if (telemetry_frames >= 1 && ui::runtime::native_window_handle(*telemetry)) {
                    if (measuring) {
                        page = TelemetryPage::AudioIo;
                        begin(Phase::Steady);
                    } else {
                        begin(Phase::Pages);
                    }
                }
                break;
            case Phase::Pages:
                // Two polls after the page changed and a frame of it presented: shoot.
                if (phase_polls >= 3 && telemetry_frames >= 1) {
                    if (window_test::screenshot(*telemetry,
                                                shot_path(static_cast<std::uint8_t>(page)))) {
                        ++shots;
                    }
                    if (page == TelemetryPage::Board) {
                        // The steady phase needs a page that doesn't read the poll counters. On
                        // the Wire page the successful_polls increment above would raise the
                        // version at each poll.
                        page = TelemetryPage::DspHealth;
                        begin(Phase::Steady);
                    } else {
                        page = static_cast<TelemetryPage>(static_cast<int>(page) + 1);
                        begin(Phase::Pages);
                    }
                }
                break;
            case Phase::Steady:
                // The page switch draws once; count from the poll after.
                if (phase_polls == 3) {
                    // Discards the frames drawn for the page switch, so the expected count for a
                    // steady unit is exactly zero.
                    telemetry_frames = 0;
                    main_frames = 0;
                    phase_cpu_start = process_cpu_seconds();
                }
                if (phase_polls == 3 + steady_length) {
                    // The results are saved before begin clears the counters. The counted span
                    // runs from poll 3 to poll 103, which is 100 polls or 10 s.
                    steady_cpu = process_cpu_seconds() - phase_cpu_start;
                    steady_frames = telemetry_frames;
                    steady_main_frames = main_frames;
                    begin(Phase::Changing);
                    phase_cpu_start = process_cpu_seconds();
                }
                break;
            case Phase::Changing:
                if (phase_polls <= changing_length) {
                    auto& frame = *unit.snapshot.adsp;
                    ++frame.block_number;
                    // Rises from 0.11 at the first poll to 0.40 at the thirtieth, so the meter
                    // differs at each step.
                    frame.output_peaks[0] = 0.1F + 0.01F * static_cast<float>(phase_polls);
                    // The stamp notices changes in the raw bytes, so the raw frame is edited along
                    // with the decoded one. The cast wraps after 255 in the long run, but
                    // neighbouring polls still differ.
                    unit.snapshot.raw[20] = static_cast<std::uint8_t>(phase_polls);
                } else if (phase_polls == changing_length + 1) {
                    changing_cpu = process_cpu_seconds() - phase_cpu_start;
                    // Read one poll after the last change, which gives that change 100 ms to reach
                    // the screen and be counted as a frame.
                    changing_frames = telemetry_frames;
                    changing_versions = versions_shown;
                    phase = Phase::Done;
                    return ui::exit();
                }
                break;
            case Phase::Done:
                break;
        }
        return {};
    }

    ui::Element view(ui::window::Id window) override {
        if (window == *telemetry) {
            return dsp_health_view(unit.source(), baseline, page);
        }
        return ui::widget::Space(ui::Length::fill(), ui::Length::fill());
    }
    // Has a side effect: it counts each telemetry version the runtime gets to see. Repeated
    // questions about an unchanged view aren't counted, so versions_shown can be compared with the
    // frames presented.
    std::optional<std::uint64_t> view_version(ui::window::Id window) override {
        if (window != *telemetry) {
            return main_version;
        }
        const auto version = stamp.version(unit.source(), baseline, page);
        if (version != last_version) {
            last_version = version;
            ++versions_shown;
        }
        return version;
    }
    std::string title(ui::window::Id window) override {
        return window == *telemetry ? "Device Telemetry" : "Main";
    }
    ui::Theme theme(ui::window::Id) override { return ui::Theme::dark(); }
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(
            ui::Subscription::every(100ms, [](ui::Instant) { return ui::Message::make(Poll{}); }));
        subs.push_back(ui::Subscription::every(
            16ms, [](ui::Instant) { return ui::Message::make(Animate{}); }));
        // The source of the Frame messages that update counts; without it Opening would never end.
        subs.push_back(window_test::frames());
        return ui::Subscription::batch(std::move(subs));
    }
};

TEST(DspHealthWindow, PagesMatchTheHeadlessRenderingAndFramesFollowChanges) {
    WINDOW_TEST_NEEDS_DISPLAY();
    Script script;
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    // Stops here unless all six files were written, because the loop at the end reads each of
    // them.
    ASSERT_EQ(script.shots, 6);

    // Frames only on change: none for a steady unit while the main window animates, one per
    // new view version while the meters move.
    EXPECT_EQ(script.steady_frames, 0);
    // The steady phase lasts 10 s, so this asks for more than ten main frames a second, proof that
    // the runtime was busy while the telemetry window drew nothing.
    EXPECT_GT(script.steady_main_frames, steady_polls);
    EXPECT_GE(script.changing_versions, 1);
    // The data changes at most once per poll, so 30 polls give at most 30 versions. Fewer are
    // accepted, since two changes may be seen as one.
    EXPECT_LE(script.changing_versions, changing_polls);
    EXPECT_EQ(script.changing_frames, script.changing_versions);

    // A fresh unit, since the script has altered its own. The screenshots were taken before the
    // meters started to move, so the frame values still match the fixture.
    const telemetry_fixtures::Unit unit;
    const auto source = unit.source();
    const quorvane::screen::telemetry::TelemetryBaseline baseline;
    for (std::uint8_t p = 0; p < 6; ++p) {
        ui::testing::Harness headless(telemetry_size, [&] {
            return dsp_health_view(source, baseline, static_cast<TelemetryPage>(p));
        });
        EXPECT_TRUE(window_test::matches_rendering(shot_path(p), headless.render(ui::Theme::dark()),
                                                   fmt::format("dsp_health_window_page_{}", p)));
    }
}

}  // namespace

namespace {

// By hand (--gtest_also_run_disabled_tests): process CPU over 60 s with the telemetry window open
// on the Audio I/O page, first with a steady unit, then with meters changing at 10 Hz.
TEST(DspHealthWindow, DISABLED_CpuOverAMinute) {
    WINDOW_TEST_NEEDS_DISPLAY();
    Script script;
    // These must be set before run, which returns only when the script exits. 600 polls of 100 ms
    // make each phase 60 s, the figure the percentages below divide by: 3 s of CPU would print as
    // 5%.
    script.measuring = true;
    script.steady_length = 600;
    script.changing_length = 600;
    const auto result = ui::runtime::run(script, ui::runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    std::printf("steady: %.3f s CPU over 60 s (%.2f %% of a core), %d telemetry frames\n",
                script.steady_cpu, script.steady_cpu / 60.0 * 100.0, script.steady_frames);
    std::printf(
        "meters at 10 Hz: %.3f s CPU over 60 s (%.2f %% of a core), %d frames for %d "
        "versions\n",
        script.changing_cpu, script.changing_cpu / 60.0 * 100.0, script.changing_frames,
        script.changing_versions);
}

}  // namespace
