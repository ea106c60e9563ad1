// The application entry without a window, on the simulated unit: what the session brings reaches
// the application state, in order.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/app/application.hpp>

#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Runs the whole Application against a simulated host, with a hand-written loop in place of the
// window runtime. Messages come out of the subscription tracker, go through update_batch into the
// state, and the tracker is then updated from the subscription the new state asks for. The first
// test feeds messages singly and logs the changes it sees; the second feeds whole batches and
// measures processor time. Both plug in the unit built here, whose four slots hold the same blank
// profile image.
std::shared_ptr<dsp_device::testing::SimulatedUnit> plugged_ostrel() {
    auto unit =
        std::make_shared<dsp_device::testing::SimulatedUnit>(dsp_device::testing::UnitConfig{});
    unit->with([](dsp_device::testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
    });
    const auto image = dsp_protocol::profile::write_profile_image(
        dsp_protocol::profile::blank_profile(dsp_protocol::DeviceModel::Ostrel),
        dsp_protocol::profile::ProfileVersion::V2);
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        unit->set_slot_image(slot, image);
    }
    return unit;
}

TEST(Application, StartedTheAttachAndTheFourSlotsReachTheStateInOrder) {
    // Locals are destroyed in reverse order, so the application goes before the environment
    // overrides, and those go before the directory they point into.
    TempDir dir;
    ScopedEnv config_home("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnv state_home("XDG_STATE_HOME", (dir / "state").c_str());
    // The measurement below passes 1.0 for real speed; this test runs at a hundredth of that.
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(plugged_ostrel());

    StartupInputs inputs;
    inputs.config = config::default_config();
    Application app(std::move(inputs), host, nullptr);
    AppState& state = app.state();
    ASSERT_TRUE(state.session_config.has_value());

    // The wake callback is empty because the loop polls. This first update has to come before the
    // loop, which updates the tracker again only after messages have arrived.
    ui::subscription::Tracker tracker([] {});
    tracker.update(app.subscription(), ui::Clock::now());

    // Messages one at a time, noting each change the test looks for.
    std::vector<std::string> seen;
    // Returned tasks are held until the test ends and are not polled, so the changes logged below
    // come from the subscription's messages alone.
    std::vector<ui::Task> tasks;
    const auto until = std::chrono::steady_clock::now() + 30s;
    // Points at the key inside the map rather than at a copy, so it is good only while that entry
    // stays there.
    const DeviceId* attached = nullptr;
    while (std::chrono::steady_clock::now() < until) {
        std::vector<ui::Message> raw;
        tracker.collect(ui::Clock::now(), raw);
        if (raw.empty()) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        for (auto& m : raw) {
            // Read before the update, so that the step from no session to a session is noted at
            // the very message that caused it.
            const bool had_session = state.session.has_value();
            // A batch of one: several messages folded together could bring two changes at once and
            // hide which came first.
            std::vector<ui::Message> one;
            one.push_back(std::move(m));
            for (auto& t : app.update_batch(std::move(one))) {
                tasks.push_back(std::move(t));
            }
            if (!had_session && state.session) {
                seen.emplace_back("started");
            }
            if (attached == nullptr && !state.devices.normal_units.empty()) {
                attached = &state.devices.normal_units.begin()->first;
                seen.emplace_back("attached");
            }
            if (attached != nullptr) {
                const auto& entry = state.devices.normal_units.begin()->second;
                for (std::size_t slot = 0; slot < 4; ++slot) {
                    const auto name = "slot " + std::to_string(slot + 1);
                    // This runs after every message once a unit is attached, so the search in seen
                    // keeps a loaded slot from being logged again. Index 0 is logged as "slot 1".
                    if (screen::editor::loaded_editor(
                            entry.slots, dsp_protocol::all_profile_ids[slot]) != nullptr &&
                        std::find(seen.begin(), seen.end(), name) == seen.end()) {
                        seen.push_back(name);
                    }
                }
            }
        }
        tracker.update(app.subscription(), ui::Clock::now());
        // Six entries are the start, the attach and the four slots; without them the loop runs to
        // its 30 s limit.
        if (seen.size() == 6) {
            break;
        }
    }
    ASSERT_EQ(seen.size(), 6u) << "saw " << seen.size();
    EXPECT_EQ(seen[0], "started");
    EXPECT_EQ(seen[1], "attached");
    // The order among the slots is left open: the names are sorted before the comparison, so a run
    // that loads slot 3 before slot 2 passes too.
    std::vector<std::string> slots(seen.begin() + 2, seen.end());
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, std::vector<std::string>({"slot 1", "slot 2", "slot 3", "slot 4"}));
    const auto& id = std::get<DeviceId::Physical>(attached->value);
    // The serial number is the one a default UnitConfig carries, since plugged_ostrel sets none.
    EXPECT_EQ(dsp_protocol::format_serial_number(id.serial_number), "0123-4567-89AB-CDEF");
    EXPECT_EQ(id.model, dsp_protocol::DeviceModel::Ostrel);
    EXPECT_EQ(state.selected_device, *attached);
    tracker.clear();
}

// Adds user and system time for the whole process, so the threads of the session and the simulated
// unit count as well. For example, 2 s and 500000 us make 2.5 s.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A measurement, run by hand (--gtest_also_run_disabled_tests): a steady simulated Ostrel at
// real speed for 60 s through the session, the bridge and the update step, without a window.
TEST(Application, DISABLED_IdleCpuWithASteadyUnit) {
    TempDir dir;
    ScopedEnv config_home("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnv state_home("XDG_STATE_HOME", (dir / "state").c_str());
    auto host = dsp_device::testing::SimulatedHost::create(1.0);
    host->plug(plugged_ostrel());
    StartupInputs inputs;
    inputs.config = config::default_config();
    Application app(std::move(inputs), host, nullptr);
    ui::subscription::Tracker tracker([] {});
    tracker.update(app.subscription(), ui::Clock::now());
    const auto start = std::chrono::steady_clock::now();
    // Negative means not sampled yet; processor time is never below zero, so the sample after 10 s
    // is taken once.
    double cpu_at_start = -1;
    std::size_t messages = 0;
    // 10 s of settling plus 60 s measured. The printed percentage divides by 60, so these numbers
    // must change together: 0.6 s used gives 1.00 %.
    while (std::chrono::steady_clock::now() - start < 70s) {
        if (cpu_at_start < 0 && std::chrono::steady_clock::now() - start > 10s) {
            cpu_at_start = process_cpu_seconds();  // after the connect and the slot reads
            messages = 0;
        }
        std::vector<ui::Message> raw;
        tracker.collect(ui::Clock::now(), raw);
        messages += raw.size();
        if (!raw.empty()) {
            (void)app.update_batch(std::move(raw));
            tracker.update(app.subscription(), ui::Clock::now());
        }
        // Sleeps on every turn, busy or not, so messages gather into batches at about 60 turns a
        // second.
        std::this_thread::sleep_for(16ms);
    }
    const double used = process_cpu_seconds() - cpu_at_start;
    std::printf("60 s steady: %.3f s of CPU (%.2f %% of a core), %zu messages\n", used,
                used / 60.0 * 100.0, messages);
    tracker.clear();
}

}  // namespace
}  // namespace quorvane
