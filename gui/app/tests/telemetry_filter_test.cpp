// The bridge's telemetry filter: what it drops while the telemetry window is closed or open.
#include <algorithm>

#include <gtest/gtest.h>

#include <quorvane/app/telemetry_filter.hpp>

#include "log_capture.hpp"

namespace quorvane::telemetry_filter {
namespace {

using dsp_device::session::AdspData;
using dsp_device::session::DeviceEvent;
using dsp_device::session::SessionEvent;
using dsp_device::session::TelemetrySnapshot;

// Feeds hand-built session events to a TelemetryFilter and checks what forward answers, with the
// window's open flag as second argument. The filter has memory: it compares an event with the last
// one it let through for the same unit, so the order of the steps matters and moving one changes
// the results after it. repeated_last_frame describes the latest forward call and dropped is a
// running total. Two serials show that the units are remembered apart.
const auto unit_a = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
const auto unit_b = *dsp_protocol::parse_serial_number("FEDCBA9876543210");

// Gives all output peaks one value and leaves the other readings at their defaults, so two calls
// with the same peak compare equal. A bare TelemetrySnapshot differs from this by having no adsp
// part at all.
TelemetrySnapshot frame(float peak = 0.5f) {
    TelemetrySnapshot s;
    s.adsp = AdspData{};
    s.adsp->output_peaks.fill(peak);
    return s;
}

SessionEvent device(const dsp_protocol::SerialNumber& serial, DeviceEvent::Telemetry e) {
    return {SessionEvent::Device{serial, DeviceEvent{std::move(e)}}};
}
SessionEvent telemetry(const TelemetrySnapshot& s,
                       const dsp_protocol::SerialNumber& serial = unit_a) {
    // Each event gets its own copy of the snapshot, so equal frames are different objects and the
    // filter has to compare contents, not pointers.
    return device(serial, DeviceEvent::Telemetry{std::make_shared<TelemetrySnapshot>(s)});
}
SessionEvent of(const dsp_protocol::SerialNumber& serial, DeviceEvent event) {
    return {SessionEvent::Device{serial, std::move(event)}};
}

TEST(TelemetryFilter, WithTheWindowClosedOnlyChangesOnScreenPass) {
    TelemetryFilter filter;
    struct Step {
        const char* what;
        SessionEvent event;
        bool passes;
    };
    auto counters = frame();
    counters.adsp->fault_counters[3] = 1;
    auto losses = frame();
    losses.adsp->spdif_lock_losses = 2;
    auto hidden_change = frame();
    // These two values change while the window is closed, where neither is on screen.
    hidden_change.adsp->total_cycles = 1234;
    hidden_change.adsp->block_number = 77;
    // Both peaks lie under the display floor. Dropping from 0.5 to 0.0001 is a visible change, but
    // going on from 0.0001 to 0.0002 is not.
    auto quiet = frame(0.0001f);
    auto quieter = frame(0.0002f);
    std::vector<Step> steps;
    steps.push_back({"first frame", telemetry(frame()), true});
    steps.push_back({"equal frame", telemetry(frame()), false});
    steps.push_back({"only fields not shown", telemetry(hidden_change), false});
    steps.push_back({"other unit's first frame", telemetry(frame(), unit_b), true});
    steps.push_back({"fault counter changed", telemetry(counters), true});
    steps.push_back({"same counters again", telemetry(counters), false});
    steps.push_back({"lock losses appear", telemetry(losses), true});
    steps.push_back({"peaks under the floor", telemetry(quiet), true});
    steps.push_back({"still under the floor", telemetry(quieter), false});
    // A snapshot without readings differs from one with them, so the first passes; the second has
    // nothing to change and is dropped.
    steps.push_back({"frame gone", telemetry(TelemetrySnapshot{}), true});
    steps.push_back({"still no frame", telemetry(TelemetrySnapshot{}), false});
    // Passing is not the whole point here: the event also clears what is remembered for the unit.
    // The next empty snapshot equals the last one forwarded and would otherwise be dropped.
    steps.push_back({"loaded resets", of(unit_a, DeviceEvent{DeviceEvent::Loaded{}}), true});
    steps.push_back({"first after loaded", telemetry(TelemetrySnapshot{}), true});
    steps.push_back({"detached resets", of(unit_a, DeviceEvent{DeviceEvent::Detached{}}), true});
    steps.push_back({"first after detach", telemetry(TelemetrySnapshot{}), true});
    steps.push_back({"reply passes", of(unit_a, DeviceEvent{DeviceEvent::Reply{}}), true});
    // This equals the frame unit_b sent in the fourth step. It is still dropped, so the two resets
    // of unit_a left the other unit's memory alone.
    steps.push_back({"other unit unaffected", telemetry(frame(), unit_b), false});
    for (const auto& step : steps) {
        EXPECT_EQ(filter.forward(step.event, false), step.passes) << step.what;
    }
    // One for each step above marked false. Events that passed do not count.
    EXPECT_EQ(filter.dropped(), 6u);
}

TEST(TelemetryFilter, WithTheWindowOpenEveryFramePasses) {
    TelemetryFilter filter;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(filter.forward(telemetry(frame()), true));
    }
    // The last one forwarded is remembered: closing the window drops the next equal frame.
    EXPECT_FALSE(filter.forward(telemetry(frame()), false));
    // The peak moved from 0.5 to 0.25, which is visible without the window.
    EXPECT_TRUE(filter.forward(telemetry(frame(0.25f)), false));
}

// A passed frame equal to the unit's last forwarded one is marked: it shows nothing new. Every
// field counts, also those only the open window shows (the block number).
TEST(TelemetryFilter, APassedFrameEqualToTheLastForwardedIsMarked) {
    TelemetryFilter filter;
    auto hidden_change = frame();
    hidden_change.adsp->block_number = 77;
    struct Step {
        const char* what;
        SessionEvent event;
        bool open;
        bool passes;
        bool repeated;
    };
    std::vector<Step> steps;
    steps.push_back({"first frame", telemetry(frame()), true, true, false});
    steps.push_back({"equal frame", telemetry(frame()), true, true, true});
    steps.push_back({"equal frame again", telemetry(frame()), true, true, true});
    steps.push_back({"a field only the window shows", telemetry(hidden_change), true, true, false});
    steps.push_back({"other unit's first frame", telemetry(frame(), unit_b), true, true, false});
    steps.push_back({"back to the first", telemetry(frame()), true, true, false});
    // A dropped frame must not replace the remembered one. If it did, the same frame in the next
    // step would be marked as repeated although the application has not received it.
    steps.push_back(
        {"closed: hidden change dropped", telemetry(hidden_change), false, false, false});
    // Compared with the frame the application has, not the dropped one.
    steps.push_back({"opened: the dropped frame", telemetry(hidden_change), true, true, false});
    // The mark belongs to telemetry frames, so it has to read false after any other event.
    steps.push_back({"health is never marked", of(unit_a, DeviceEvent{DeviceEvent::PollHealth{}}),
                     true, true, false});
    steps.push_back(
        {"loaded resets", of(unit_a, DeviceEvent{DeviceEvent::Loaded{}}), true, true, false});
    // The same frame was forwarded just before the reset; it is unmarked because the reset forgot
    // it.
    steps.push_back({"first after loaded", telemetry(hidden_change), true, true, false});
    steps.push_back({"closed: peaks changed", telemetry(frame(0.25f)), false, true, false});
    for (const auto& step : steps) {
        EXPECT_EQ(filter.forward(step.event, step.open), step.passes) << step.what;
        // Read straight after forward, since the next call overwrites the answer.
        EXPECT_EQ(filter.repeated_last_frame(), step.repeated) << step.what;
    }
}

TEST(TelemetryFilter, PollHealthComparesOnlyWhatIsShown) {
    TelemetryFilter filter;
    dsp_device::session::PollHealth health;
    health.consecutive_failures = 1;
    const auto event = [](const dsp_device::session::PollHealth& h) {
        return of(unit_a, DeviceEvent{DeviceEvent::PollHealth{h}});
    };
    EXPECT_TRUE(filter.forward(event(health), false));
    // Successful polls and unreadable responses are not on screen, so changing both still gives a
    // drop.
    health.successful_polls = 40;
    health.unreadable_responses = 3;
    EXPECT_FALSE(filter.forward(event(health), false));
    health.last_status.value = dsp_device::session::AdspStatus::ParseError{"bad"};
    EXPECT_TRUE(filter.forward(event(health), false));
    // The kind of status stays ParseError and just its text differs, which is enough to pass.
    health.last_status.value = dsp_device::session::AdspStatus::ParseError{"worse"};
    EXPECT_TRUE(filter.forward(event(health), false));
    // Telemetry and poll health are remembered apart.
    EXPECT_TRUE(filter.forward(telemetry(frame()), false));
    // The health event still equals the last one forwarded, although a telemetry frame passed in
    // between.
    EXPECT_FALSE(filter.forward(event(health), false));
}

TEST(TelemetryFilter, EveryThousandthDropIsLogged) {
    LogCapture log;
    TelemetryFilter filter;
    // The first frame passes and sets the comparison, so the drops counted below start at zero.
    ASSERT_TRUE(filter.forward(telemetry(frame()), false));
    const auto logged = [&] {
        // Kept in a local so that begin and end come from the same list.
        const auto m = log.messages();
        return std::count(m.begin(), m.end(),
                          "Dropping telemetry events that change nothing on screen");
    };
    // 999 drops log nothing, the 1000th logs once and the 1001st adds nothing. That rules out
    // logging at the first drop or at each one after the thousandth.
    for (int i = 0; i < 999; ++i) {
        ASSERT_FALSE(filter.forward(telemetry(frame()), false));
    }
    EXPECT_EQ(logged(), 0u);
    ASSERT_FALSE(filter.forward(telemetry(frame()), false));
    EXPECT_EQ(logged(), 1u);
    ASSERT_FALSE(filter.forward(telemetry(frame()), false));
    EXPECT_EQ(logged(), 1u);
    const auto events = log.events();
    const auto& e = events.back();
    EXPECT_EQ(e.target, "quorvane::telemetry_filter");
    EXPECT_EQ(e.level, log::Level::Debug);
    // The field carries the running total at the time of the entry, and the serial beside it is
    // that of the dropped event, printed in groups of four.
    EXPECT_EQ(e.field("dropped"), "1000");
    EXPECT_EQ(e.field("serial"), "0123-4567-89AB-CDEF");
}

}  // namespace
}  // namespace quorvane::telemetry_filter
