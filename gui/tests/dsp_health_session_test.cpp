// The telemetry window end to end: a simulated Ostrel behind a session, its telemetry replies
// changing every 100 ms, through the bridge into the application's update in this process; the
// pages built from the state follow the frames, and a frame whose magic word is wrong shows the
// Wire page's texts with the diagnosis.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <quorvane/screen/telemetry/dsp_health/window.hpp>

#include "temp_dir.hpp"
#include "tests/telemetry_fixtures.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using namespace screen::telemetry::dsp_health;
namespace testing = dsp_device::testing;

// Feeds hand-built telemetry replies through a simulated unit and an in-process Application, then
// reads the texts of the pages laid out from the resulting state. reply_with_block makes the raw
// bytes, plugged_ostrel puts the first reply into a unit, and the test's run_until replaces it
// with a new block number while passing collected messages to update_batch. page_texts turns the
// current state into strings without a window. The test first needs good frames to arrive, and
// only then switches to a wrong magic word, so the same application goes from decoded to undecoded
// telemetry.
std::vector<std::uint8_t> reply_with_block(const std::array<std::uint8_t, 10>& settings,
                                           std::uint32_t block, bool magic_ok) {
    // Bytes not written below stay zero, so a field the test does not set reads as 0.
    std::vector<std::uint8_t> reply(106, 0);
    std::copy(settings.begin(), settings.end(), reply.begin());
    const std::uint32_t rate = 96000;
    for (std::size_t i = 0; i < 4; ++i) {
        // Both numbers go in low byte first: 96000 is 0x00017700, so bytes 10 to 13 become 00 77
        // 01 00.
        reply[10 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
        reply[20 + i] = static_cast<std::uint8_t>(block >> (8 * i));
    }
    reply[14] = 24;
    const std::uint16_t magic = dsp_device::session::telemetry_magic();
    // The wrong pair 12 34 is what the Wire page has to quote later, so these two values and the
    // expected mismatch text must change together.
    reply[18] = magic_ok ? static_cast<std::uint8_t>(magic & 0xFF) : 0x12;
    reply[19] = magic_ok ? static_cast<std::uint8_t>(magic >> 8) : 0x34;
    reply[85] = static_cast<std::uint8_t>(block);  // overruns keep counting
    return reply;
}

// The unit is returned ready but not yet plugged in; the test does that through the host. It
// already carries a valid reply for block 1, so the first poll has something to decode.
std::shared_ptr<testing::SimulatedUnit> plugged_ostrel() {
    auto unit = std::make_shared<testing::SimulatedUnit>(testing::UnitConfig{});
    unit->with([](testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
        s.telemetry = reply_with_block(s.settings, 1, true);
    });
    // One blank profile image is written once and stored in all four slots.
    const auto image = dsp_protocol::profile::write_profile_image(
        dsp_protocol::profile::blank_profile(dsp_protocol::DeviceModel::Ostrel),
        dsp_protocol::profile::ProfileVersion::V2);
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        unit->set_slot_image(slot, image);
    }
    return unit;
}

// Lays the page out afresh on each call, so the texts reflect the state at that moment and a
// caller that wants later values has to call again.
std::vector<std::string> page_texts(const AppState& state, TelemetryPage page) {
    ui::testing::Harness harness({900.0F, 3000.0F}, [&] {
        return dsp_health_view(telemetry_entry(state), state.telemetry_baseline, page);
    });
    return telemetry_fixtures::texts_only(telemetry_fixtures::shown_texts(harness));
}

TEST(DspHealthSession, PagesFollowTheUnitsFramesAndShowAMagicMismatch) {
    TempDir dir;
    // Both folders are redirected before the application is built, and being declared earlier they
    // outlive it, so its files stay in the temporary directory.
    ScopedEnv config_home("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnv state_home("XDG_STATE_HOME", (dir / "state").c_str());
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = plugged_ostrel();
    host->plug(unit);

    StartupInputs inputs;
    inputs.config = config::default_config();
    Application app(std::move(inputs), host, nullptr);
    // A reference, not a copy: the lambdas below see what each update_batch changes.
    AppState& state = app.state();
    // The window is open: the bridge forwards every frame.
    state.telemetry_window = ui::window::Id::unique();

    ui::subscription::Tracker tracker([] {});
    tracker.update(app.subscription(), ui::Clock::now());
    // Tasks returned by the updates are only kept here; the loop does not run them.
    std::vector<ui::Task> tasks;
    std::uint32_t block = 1;
    // Captured by reference in run_until, so flipping it takes effect with the next reply, at most
    // about 100 ms later while the loop is running.
    bool magic_ok = true;
    auto last_change = std::chrono::steady_clock::now();
    // Runs the loop, changing the unit's reply every 100 ms, until `done` holds (30 s ceiling).
    const auto run_until = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            if (std::chrono::steady_clock::now() - last_change >= 100ms) {
                last_change = std::chrono::steady_clock::now();
                ++block;
                unit->with([&](testing::UnitState& s) {
                    s.telemetry = reply_with_block(s.settings, block, magic_ok);
                });
            }
            std::vector<ui::Message> raw;
            tracker.collect(ui::Clock::now(), raw);
            // With no messages the loop goes round without asking `done`, so a condition that
            // already holds is noticed only after the next batch.
            if (raw.empty()) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            for (auto& t : app.update_batch(std::move(raw))) {
                tasks.push_back(std::move(t));
            }
            // The subscriptions are derived from the application again after each batch, since the
            // update may have changed what it listens to.
            tracker.update(app.subscription(), ui::Clock::now());
            if (done()) {
                return true;
            }
        }
        return false;
    };
    // Gives nothing until a decoded frame is in the state. An empty optional compares less than
    // any number, so the wait for block 3 or later stays false until then.
    const auto shown_block = [&]() -> std::optional<std::uint32_t> {
        const DeviceEntry* entry = telemetry_entry(state);
        if (entry == nullptr || !entry->telemetry || !entry->telemetry->adsp) {
            return std::nullopt;
        }
        return entry->telemetry->adsp->block_number;
    };

    // The DSP health page shows each block number the unit reports, in turn.
    ASSERT_TRUE(run_until([&] { return shown_block() >= 3U; }));
    std::vector<std::uint32_t> seen;
    ASSERT_TRUE(run_until([&] {
        const auto now = shown_block();
        // Several batches may pass while one block is shown; only a change is checked and
        // recorded, so 3, 3, 4 is stored as 3, 4.
        if (now && (seen.empty() || seen.back() != *now)) {
            const auto texts = page_texts(state, TelemetryPage::DspHealth);
            EXPECT_TRUE(telemetry_fixtures::shows(texts, std::to_string(*now))) << *now;
            EXPECT_TRUE(telemetry_fixtures::shows(texts, "Overruns:"));
            seen.push_back(*now);
        }
        return seen.size() >= 5;
    }));
    // Neighbours in the list always differ, so sorted here means strictly rising: a skipped block
    // passes, a step back fails.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const auto wire = page_texts(state, TelemetryPage::Wire);
    EXPECT_TRUE(telemetry_fixtures::shows(wire, "telemetry frame OK"));
    EXPECT_TRUE(telemetry_fixtures::shows(
        wire, "106 bytes, with the UART Rx counters, S/PDIF lock-loss counter and ASRC ratio"));
    EXPECT_TRUE(telemetry_fixtures::shows(page_texts(state, TelemetryPage::Board), "Calibration"));

    // The unit's frame stops decoding: the Wire page says why.
    magic_ok = false;
    const std::uint16_t magic = dsp_device::session::telemetry_magic();
    // The bytes are printed low byte first, in the order they have at offsets 18 and 19 of the
    // reply.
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
    // Calling back() on an empty vector is undefined, so the test has to stop here if the page
    // shows no text.
    ASSERT_FALSE(audio_io.empty());
    EXPECT_EQ(audio_io.back(), no_decoded_telemetry);
    tracker.clear();
}

}  // namespace
}  // namespace quorvane
