// The telemetry window end to end: a simulated Ostrel behind a session, its telemetry replies
// changing every 100 ms, through the bridge into the application's update in this process; the
// pages built from the state follow the frames, a frame whose magic word is wrong shows the Wire
// page's texts with the diagnosis, and a DSP restart under the open window is told once.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/application.hpp>
#include <quorvane/app/telemetry_window.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>

#include "simulated_telemetry_unit.hpp"
#include "telemetry_fixtures.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using namespace screen::telemetry::dsp_health;
using simulated_telemetry::reply_with_block;

std::vector<std::string> page_texts(const AppState& state, TelemetryPage page) {
    ui::testing::Harness harness({900.0F, 3000.0F}, [&] {
        return dsp_health_view(telemetry_entry(state), state.telemetry_baseline, page);
    });
    return telemetry_fixtures::texts_only(telemetry_fixtures::shown_texts(harness));
}

StartupInputs startup() {
    StartupInputs inputs;
    inputs.config = config::default_config();
    return inputs;
}

// The application's update on a simulated unit, with the telemetry window open: the bridge
// forwards every frame.
class DspHealthSession : public ::testing::Test {
  protected:
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    std::shared_ptr<dsp_device::testing::SimulatedHost> host =
        dsp_device::testing::SimulatedHost::create(0.01);
    std::shared_ptr<dsp_device::testing::SimulatedUnit> unit =
        simulated_telemetry::plugged_ostrel();
    Application app{startup(), host, nullptr};
    AppState& state = app.state();
    ui::subscription::Tracker tracker{[] {}};
    std::vector<ui::Task> tasks;
    std::uint32_t block = 1;
    bool magic_ok = true;
    bool counting = true;  // the unit's block number rises every 100 ms
    std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();

    void SetUp() override {
        host->plug(unit);
        state.telemetry_window = ui::window::Id::unique();
        tracker.update(app.subscription(), ui::Clock::now());
    }
    void TearDown() override { tracker.clear(); }

    void set_block(std::uint32_t b) {
        block = b;
        unit->with([&](dsp_device::testing::UnitState& s) {
            s.telemetry = reply_with_block(s.settings, block, magic_ok);
        });
    }

    // Runs the loop until `done` holds (30 s ceiling).
    bool run_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            if (counting && std::chrono::steady_clock::now() - last_change >= 100ms) {
                last_change = std::chrono::steady_clock::now();
                set_block(block + 1);
            }
            std::vector<ui::Message> raw;
            tracker.collect(ui::Clock::now(), raw);
            if (raw.empty()) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            for (auto& t : app.update_batch(std::move(raw))) {
                tasks.push_back(std::move(t));
            }
            tracker.update(app.subscription(), ui::Clock::now());
            if (done()) {
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] std::optional<std::uint32_t> shown_block() const {
        const DeviceEntry* entry = telemetry_entry(state);
        if (entry == nullptr || !entry->telemetry || !entry->telemetry->adsp) {
            return std::nullopt;
        }
        return entry->telemetry->adsp->block_number;
    }
};

TEST_F(DspHealthSession, PagesFollowTheUnitsFramesAndShowAMagicMismatch) {
    // The DSP health page shows each block number the unit reports, in turn.
    ASSERT_TRUE(run_until([&] { return shown_block() >= 3U; }));
    std::vector<std::uint32_t> seen;
    ASSERT_TRUE(run_until([&] {
        const auto now = shown_block();
        if (now && (seen.empty() || seen.back() != *now)) {
            const auto texts = page_texts(state, TelemetryPage::DspHealth);
            EXPECT_TRUE(telemetry_fixtures::shows(texts, std::to_string(*now))) << *now;
            EXPECT_TRUE(telemetry_fixtures::shows(texts, "Overruns:"));
            seen.push_back(*now);
        }
        return seen.size() >= 5;
    }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const auto wire = page_texts(state, TelemetryPage::Wire);
    EXPECT_TRUE(telemetry_fixtures::shows(wire, "telemetry frame OK"));
    EXPECT_TRUE(telemetry_fixtures::shows(
        wire, "106 bytes, with the UART Rx counters, S/PDIF lock-loss counter and ASRC ratio"));
    EXPECT_TRUE(telemetry_fixtures::shows(page_texts(state, TelemetryPage::Board), "Calibration"));

    // The unit's frame stops decoding: the Wire page says why.
    magic_ok = false;
    const std::uint16_t magic = dsp_device::session::telemetry_magic();
    const std::string mismatch = fmt::format(
        "magic mismatch: expected {:02X} {:02X}, received 12 34", magic & 0xFF, magic >> 8);
    // The poll health (Wire page) reaches the shell just before the undecoded snapshot does, so
    // wait for both.
    ASSERT_TRUE(run_until([&] {
        return telemetry_fixtures::shows(page_texts(state, TelemetryPage::Wire), mismatch) &&
               telemetry_fixtures::shows(page_texts(state, TelemetryPage::AudioIo),
                                         no_decoded_telemetry);
    }));
    const auto stale = page_texts(state, TelemetryPage::Wire);
    EXPECT_TRUE(telemetry_fixtures::shows(
        stale,
        "No valid telemetry frame reached the host, so peak meters and other live telemetry are "
        "stale."));
    EXPECT_TRUE(telemetry_fixtures::shows(
        stale,
        "Nothing is arriving over the UART at all: the XU316 has neither accepted nor rejected a "
        "frame, so the SHARC is not transmitting, or this board has no UART link."));
    const auto audio_io = page_texts(state, TelemetryPage::AudioIo);
    ASSERT_FALSE(audio_io.empty());
    EXPECT_EQ(audio_io.back(), no_decoded_telemetry);
}

TEST_F(DspHealthSession, ARestartUnderTheOpenWindowIsToldOnceAndTheDeltasCarryOn) {
    ASSERT_TRUE(
        run_until([&] { return shown_block() >= 3U && state.telemetry_baseline.exists(); }));
    const std::uint8_t opened_at = state.telemetry_baseline.counters[0];
    // A steady unit, so the last frame the window saw before the restart is known.
    counting = false;
    const std::uint32_t before = block;
    ASSERT_TRUE(run_until([&] { return shown_block() == before; }));
    EXPECT_FALSE(telemetry_fixtures::shows(page_texts(state, TelemetryPage::DspHealth),
                                           "The DSP restarted once since this window opened."));

    // The DSP restarts: the block number falls and so does the overrun counter. The unit holds
    // that frame until the window has seen it (a later one may no longer be below `before`).
    set_block(1);
    const std::string notice = "The DSP restarted once since this window opened.";
    ASSERT_TRUE(run_until([&] {
        return shown_block() == 1U &&
               telemetry_fixtures::shows(page_texts(state, TelemetryPage::DspHealth), notice);
    }));
    counting = true;
    // The overruns before the restart stay counted: the delta goes on from them.
    std::vector<std::uint32_t> seen;
    ASSERT_TRUE(run_until([&] {
        const auto now = shown_block();
        if (now && (seen.empty() || seen.back() != *now)) {
            const auto texts = page_texts(state, TelemetryPage::DspHealth);
            EXPECT_TRUE(telemetry_fixtures::shows(texts, notice)) << *now;
            const auto overruns = static_cast<std::uint8_t>(*now);
            const int since_opened = (static_cast<std::uint8_t>(before) - opened_at) + overruns;
            EXPECT_TRUE(telemetry_fixtures::shows(
                texts, fmt::format("{}   (+{} since opened)", overruns, since_opened)))
                << "block " << *now;
            seen.push_back(*now);
        }
        return seen.size() >= 5;
    }));
    EXPECT_EQ(state.telemetry_baseline.restarts, 1U);
}

}  // namespace
}  // namespace quorvane
