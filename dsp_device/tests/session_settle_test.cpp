// Settling an update found at connect, counted in the 100 ms sleeps the wait is made of: the limit
// follows the state and restarts when it changes, and failed status reads end the wait only at
// the fourth in a row.
#include <algorithm>

#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <dsp_device/session/device_task.hpp>
#include <dsp_device/session/internal.hpp>
#include <dsp_device/testing/simulated_unit.hpp>

#include "support.hpp"

namespace dsp_device::session {
namespace {

using test::open_sim;
using test::run;
using testing::Fault;
using testing::UnitState;
namespace fw = capability::firmware;

// Runs the settle step and returns the StatusChanged event it posted.
asio::awaitable<std::optional<DeviceEvent::StatusChanged>> settle(ConnectedUnit& unit) {
    auto [tx, rx] = async::bounded_channel<SessionEvent>(co_await asio::this_coro::executor, 4);
    const EventSender events{std::move(tx), std::make_shared<async::Flag>()};
    co_await settle_update_at_connect(unit, unit.serial_number, events);
    auto event = rx.try_recv();
    if (!event) {
        co_return std::nullopt;
    }
    const auto& device = std::get<SessionEvent::Device>(event->value);
    co_return std::get<DeviceEvent::StatusChanged>(device.event.value);
}

// A unit opened in the middle of an update in `state`, which its status then keeps.
test::OpenedSim opened_in(std::uint8_t state) {
    return open_sim({}, [state](UnitState& s) {
        s.summary_flag_word = 1;  // the unit reports its upgrade status
        s.upgrade.state = state;
        s.upgrade.stick_in_state = state;
    });
}

std::size_t status_reads(const test::OpenedSim& opened) {
    const auto seen = opened.requests_since_open();
    return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), std::uint8_t{34}));
}

TEST(SettleAtConnect, AChangeOfStateRestartsTheWaitUnderTheNewStatesLimit) {
    auto opened = opened_in(1);  // Preparing at open
    ASSERT_TRUE(opened.unit.upgrade_status);
    // 50 more reads of Preparing (5 s of its 120 s), then Committing for good.
    for (int i = 0; i < 50; ++i) {
        opened.sim->script(34, testing::status_bytes(1, 0, 0));
    }
    opened.sim->with([](UnitState& s) {
        s.upgrade.state = 4;
        s.upgrade.stick_in_state = 4;
    });
    test::LogCapture logs;
    const auto changed = run(settle(opened.unit));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status.state, fw::UpgradeState::Committing);
    // 51 reads to see the change, then 300 sleeps of 100 ms: Committing's 30 s from the change.
    EXPECT_EQ(status_reads(opened), 51U + 300U);
    EXPECT_EQ(logs.find("an update found open at connect moved on").size(), 1U);
    EXPECT_EQ(logs.find("an update found open at connect did not settle in time").size(), 1U);
    EXPECT_EQ(logs.find("the update found at connect has settled").size(), 1U);
}

TEST(SettleAtConnect, ThreeFailedReadsInARowAreRetriedTheFourthEndsTheWait) {
    {
        auto opened = opened_in(4);
        for (int i = 0; i < 3; ++i) {
            opened.sim->script(34, Fault::TimeOut);
        }
        test::LogCapture logs;
        ASSERT_TRUE(run(settle(opened.unit)));
        // The failed reads count against the 30 s like any other.
        EXPECT_EQ(status_reads(opened), 300U);
        const auto retried = logs.find("firmware upgrade status poll failed; polling again");
        ASSERT_EQ(retried.size(), 3U);
        EXPECT_EQ(test::field(retried[2], "consecutive_errors"), "3");
        EXPECT_TRUE(
            logs.find("could not read the status of an update found open at connect").empty());
        EXPECT_EQ(logs.find("an update found open at connect did not settle in time").size(), 1U);
    }
    {
        auto opened = opened_in(4);
        for (int i = 0; i < 4; ++i) {
            opened.sim->script(34, Fault::TimeOut);
        }
        test::LogCapture logs;
        const auto changed = run(settle(opened.unit));
        ASSERT_TRUE(changed);
        EXPECT_EQ(status_reads(opened), 4U);
        EXPECT_EQ(changed->status.state, fw::UpgradeState::Committing) << "the last status known";
        EXPECT_EQ(logs.find("could not read the status of an update found open at connect").size(),
                  1U);
        EXPECT_EQ(logs.find("the update found at connect has settled").size(), 1U);
        EXPECT_EQ(opened.requests_since_open(), (std::vector<std::uint8_t>{34, 34, 34, 34}))
            << "no mode read while the update is still in progress";
    }
}

}  // namespace
}  // namespace dsp_device::session
