// The session bridge over the simulated unit: its first messages, a stalled output buffer, and
// what a steady unit's polls send across to the application's loop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <dsp_device/session/handle.hpp>
#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/app/message.hpp>
#include <quorvane/app/session_stream.hpp>

#include "simulated_telemetry_unit.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using dsp_device::session::DeviceEvent;

// Runs the bridge subscription and hands out what it delivers.
class Bridge {
  public:
    explicit Bridge(std::shared_ptr<dsp_device::transport::UsbHost> host)
        : tracker_([this] { ++wakes; }), host_(host) {
        tracker_.update(session_subscription(dsp_device::session::SessionConfig{}, std::move(host)),
                        ui::Clock::now());
    }
    // The bridge's coroutine and its session end on the runtime's threads after the cancel: wait
    // until they let go of the host, so none of them outlives the process's static objects.
    ~Bridge() {
        tracker_.clear();
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!host_.expired() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(2ms);
        }
    }

    // Collects until `count` messages arrived or the ceiling passed.
    std::vector<Message> take(std::size_t count, std::chrono::seconds ceiling = 20s) {
        std::vector<Message> out;
        const auto until = std::chrono::steady_clock::now() + ceiling;
        while (out.size() < count && std::chrono::steady_clock::now() < until) {
            std::vector<ui::Message> raw;
            tracker_.collect(ui::Clock::now(), raw);
            for (auto& m : raw) {
                out.push_back(std::move(m).take<Message>());
            }
            if (raw.empty()) {
                std::this_thread::sleep_for(2ms);
            }
        }
        return out;
    }

    // How often the bridge woke the receiving side (the application's loop).
    std::atomic<int> wakes{0};

  private:
    ui::subscription::Tracker tracker_;
    std::weak_ptr<dsp_device::transport::UsbHost> host_;
};

TEST(SessionStream, FirstTheInputThenStartedThenEveryRejectionThroughAStalledBuffer) {
    Bridge bridge(dsp_device::testing::SimulatedHost::create(0.001));
    auto first = bridge.take(2);
    ASSERT_EQ(first.size(), 2u);
    const auto* input = std::get_if<Message::SessionInput>(&first[0].value);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->sender.has_value());
    input->sender->send(true);  // never blocks, whatever the bridge does
    const auto* started = std::get_if<Message::Session>(&first[1].value);
    ASSERT_NE(started, nullptr);
    const auto* s = std::get_if<SessionEvent::Started>(&started->event->value);
    ASSERT_NE(s, nullptr);

    // 300 requests for a unit that is not there: each is answered by a rejection, far more than
    // the bridge's buffer holds while nobody reads it.
    const auto absent = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
    std::vector<std::uint64_t> sent;
    for (int i = 0; i < 300; ++i) {
        sent.push_back(
            dsp_device::session::enqueue_request(
                s->handle, absent,
                dsp_device::session::Command{dsp_device::session::Command::ReadSettings{}})
                .value);
    }
    std::this_thread::sleep_for(300ms);  // the bridge fills its buffer and waits
    const auto rest = bridge.take(300);
    ASSERT_EQ(rest.size(), 300u);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto* m = std::get_if<Message::Session>(&rest[i].value);
        ASSERT_NE(m, nullptr);
        const auto& device = std::get<SessionEvent::Device>(m->event->value);
        const auto& rejected = std::get<DeviceEvent::Rejected>(device.event.value);
        EXPECT_EQ(rejected.request.value, sent[i]);
        EXPECT_EQ(rejected.reason, dsp_device::session::RejectReason::Detached);
    }
}

const DeviceEvent* device_event(const Message& m) {
    const auto* session = std::get_if<Message::Session>(&m.value);
    const auto* device =
        session != nullptr ? std::get_if<SessionEvent::Device>(&session->event->value) : nullptr;
    return device != nullptr ? &device->event : nullptr;
}

// A steady unit with the telemetry window open: each poll sends its health (the window's wire
// page counts the polls) and a frame equal to the last. Every frame still crosses to the
// application, but only the health wakes its loop: one wake-up a poll.
TEST(SessionStream, ASteadyUnitsPollsWakeTheApplicationOnceEach) {
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(simulated_telemetry::plugged_ostrel(4242));
    Bridge bridge(host);
    auto first = bridge.take(1);
    ASSERT_GE(first.size(), 1u);
    const auto* input = std::get_if<Message::SessionInput>(&first[0].value);
    ASSERT_TRUE(input != nullptr && input->sender.has_value());
    input->sender->send(true);

    // Until the unit reports telemetry: the first frame always crosses.
    const auto is_frame = [](const Message& m) {
        const auto* e = device_event(m);
        return e != nullptr && std::holds_alternative<DeviceEvent::Telemetry>(e->value);
    };
    bool reporting = std::ranges::any_of(first, is_frame);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!reporting && std::chrono::steady_clock::now() < until) {
        reporting = std::ranges::any_of(bridge.take(1, 1s), is_frame);
    }
    ASSERT_TRUE(reporting) << "the unit never reported telemetry";

    const int wakes_before = bridge.wakes.load();
    int polls = 0;
    int frames = 0;
    int others = 0;
    while (polls < 20) {
        const auto got = bridge.take(1, 20s);
        ASSERT_FALSE(got.empty()) << "the unit stopped reporting";
        for (const auto& m : got) {
            const auto* e = device_event(m);
            if (e != nullptr && std::holds_alternative<DeviceEvent::PollHealth>(e->value)) {
                ++polls;
            } else if (is_frame(m)) {
                ++frames;
            } else {
                ++others;
            }
        }
    }
    // The frames of the polls counted, give or take the one still on its way.
    EXPECT_GE(frames, polls - 1);
    EXPECT_LE(frames, polls + 1);
    // One wake a poll, and one for each message of another kind.
    EXPECT_LE(bridge.wakes.load() - wakes_before, polls + others + 1);
}

}  // namespace
}  // namespace quorvane
