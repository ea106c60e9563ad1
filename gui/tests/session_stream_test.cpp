// The session bridge over the simulated unit: its first messages and a stalled output buffer.
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <dsp_device/session/handle.hpp>
#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/app/message.hpp>
#include <quorvane/app/session_stream.hpp>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using dsp_device::session::DeviceEvent;

// Runs the bridge subscription and hands out what it delivers.
class Bridge {
  public:
    explicit Bridge(std::shared_ptr<dsp_device::transport::UsbHost> host)
        : tracker_([] {}), host_(host) {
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

}  // namespace
}  // namespace quorvane
