// Session paths on the simulated unit: refused profile writes, the trust-device admission,
// repair, reload and retry, the signal-generator and calibration gates, and poll health.
#include <algorithm>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/profile.hpp>

#include "session_harness.hpp"
#include "support.hpp"

namespace dsp_device::session::test {
namespace {

using dsp_device::test::field;
using dsp_device::test::LogCapture;
using testing::Fault;
using testing::UnitState;

using Bytes = std::vector<std::uint8_t>;

class SessionCommands : public ::testing::Test {
  protected:
    Harness harness;
    SerialNumber a = serial_of(serial_a);

    bool wait_loaded(std::size_t profiles = 4) {
        return harness.wait_for([&] {
            return harness.count<DeviceEvent::Loaded>(a) == 1 &&
                   harness.count<DeviceEvent::ProfileRead>(a) +
                           harness.count<DeviceEvent::ProfileReadFailed>(a) >=
                       profiles;
        });
    }

    // Plugs the unit, waits for its load and background reads, and turns polling off so that
    // every later request at the unit is the test's own.
    void plug_quiet(const std::shared_ptr<testing::SimulatedUnit>& unit, std::size_t profiles = 4) {
        harness.host->plug(unit);
        ASSERT_TRUE(wait_loaded(profiles));
        const auto off = harness.send(a, {Command::SetPolling{false}});
        ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, off); }));
        std::this_thread::sleep_for(150ms);  // a poll already under way ends
    }

    // Sends the command and waits for its answer.
    std::variant<DeviceEvent::Reply, DeviceEvent::Rejected> ask(
        Command command, std::chrono::milliseconds limit = 5s) {
        const auto id = harness.send(a, std::move(command));
        EXPECT_TRUE(harness.wait_for([&] { return harness.answered(a, id); }, limit));
        std::scoped_lock lock(harness.mutex());
        return *harness.answer(a, id);
    }

    std::size_t requests_seen(const std::shared_ptr<testing::SimulatedUnit>& unit) {
        return unit->with([](UnitState& s) { return s.requests().size(); });
    }
    Bytes requests_since(const std::shared_ptr<testing::SimulatedUnit>& unit, std::size_t from) {
        const auto all = unit->with([](UnitState& s) { return s.requests(); });
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }
};

std::optional<DeviceError> failure_of(
    const std::variant<DeviceEvent::Reply, DeviceEvent::Rejected>& a) {
    const auto* reply = std::get_if<DeviceEvent::Reply>(&a);
    if (reply == nullptr || reply->result.has_value()) {
        return std::nullopt;
    }
    return reply->result.error();
}

const CommandOutput* output_of(const std::variant<DeviceEvent::Reply, DeviceEvent::Rejected>& a) {
    const auto* reply = std::get_if<DeviceEvent::Reply>(&a);
    if (reply == nullptr || !reply->result.has_value()) {
        return nullptr;
    }
    return &*reply->result;
}

TEST_F(SessionCommands, AProfileTheUnitCannotHoldIsRefusedAndNothingIsWritten) {
    namespace profile = dsp_protocol::profile;
    struct Case {
        const char* name;
        profile::Profile profile;
        const char* text;
    };
    auto too_many_taps = profile::blank_profile(DeviceModel::Ostrel);
    too_many_taps.inputs[0].fir.taps.assign(20000, 0.0F);  // beyond the image's input taps
    std::vector<Case> cases;
    cases.push_back({"input taps beyond the image", std::move(too_many_taps),
                     "parameters the device would refuse: the profile is beyond this unit's "
                     "processing limits"});
    cases.push_back({"a four-output profile", profile::blank_profile(DeviceModel::Pellow),
                     "parameters the device would refuse: the profile's channels are not those of "
                     "this unit"});

    harness.start();
    auto unit = ready_unit();
    plug_quiet(unit);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bulk_before = unit->with([](UnitState& s) { return s.bulk.size(); });
        const auto seen_before = requests_seen(unit);
        const auto answer = ask({Command::WriteProfile{std::move(c.profile), ProfileId::Two}});
        const auto error = failure_of(answer);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(to_string(*error), c.text);
        EXPECT_TRUE(requests_since(unit, seen_before).empty()) << "nothing is sent to the unit";
        EXPECT_EQ(unit->with([](UnitState& s) { return s.bulk.size(); }), bulk_before);
        EXPECT_EQ(unit->slot_image(2), blank_image());
    }
    // The task is still there and still writes profiles it can.
    auto accepted = profile::blank_profile(DeviceModel::Ostrel);
    accepted.inputs[0].fir.taps.assign(1000, 0.5F);
    const auto written = ask({Command::WriteProfile{accepted, ProfileId::Two}});
    ASSERT_NE(output_of(written), nullptr);
    EXPECT_EQ(unit->slot_image(2),
              profile::write_profile_image(accepted, profile::ProfileVersion::V2));
    harness.stop();
    EXPECT_TRUE(harness.every_request_answered_once());
}

}  // namespace
}  // namespace dsp_device::session::test
