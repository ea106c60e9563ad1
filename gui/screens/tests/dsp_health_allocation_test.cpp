// A telemetry frame that changes nothing the shown page reads costs no allocation: the view
// version is noted and stays. This executable counts heap allocations through a replaced
// operator new.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>

#include "counted_allocations.hpp"
#include "telemetry_fixtures.hpp"

using counted_allocations::allocations;

namespace quorvane::screen::telemetry::dsp_health {
namespace {

TEST(DspHealthAllocation, UnchangedFramesAllocateNothing) {
    telemetry_fixtures::Unit unit;
    const TelemetryBaseline baseline;
    for (const auto page :
         {TelemetryPage::Wire, TelemetryPage::DspHealth, TelemetryPage::AudioIo,
          TelemetryPage::ProfileCost, TelemetryPage::SignalGenerator, TelemetryPage::Board}) {
        TelemetryViewStamp stamp;
        const auto first = stamp.version(unit.source(), baseline, page);
        // A new reply with the same bytes, as the session delivers one every 100 ms.
        const dsp_device::session::TelemetrySnapshot same = unit.snapshot;
        TelemetrySource source = unit.source();
        source.snapshot = &same;
        const std::size_t before = allocations.load();
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(stamp.version(source, baseline, page), first);
        }
        EXPECT_EQ(allocations.load() - before, 0U) << static_cast<int>(page);
    }
}

TEST(DspHealthAllocation, AChangedReplyReusesTheKeptBytes) {
    telemetry_fixtures::Unit unit;
    const TelemetryBaseline baseline;
    TelemetryViewStamp stamp;
    auto last = stamp.version(unit.source(), baseline, TelemetryPage::AudioIo);
    const std::size_t before = allocations.load();
    for (int i = 0; i < 100; ++i) {
        unit.snapshot.raw[40] = static_cast<std::uint8_t>(i + 1);
        const auto now = stamp.version(unit.source(), baseline, TelemetryPage::AudioIo);
        EXPECT_GT(now, last);
        last = now;
    }
    EXPECT_EQ(allocations.load() - before, 0U);
}

}  // namespace
}  // namespace quorvane::screen::telemetry::dsp_health
