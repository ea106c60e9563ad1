// When the loop draws a window's next frame.
#include "src/runtime/frame_pacing.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace ui::runtime {
namespace {

using namespace std::chrono_literals;

TEST(FramePacing, AStepOfTheUsersDrawsAtOnceAndEverythingElseWaitsOutTheInterval) {
    // A fixed base instead of the clock keeps the expected instants the same on each run.
    const Instant last = Instant{} + 10s;
    const Instant soon = last + 2ms;  // a press or a wheel notch right after a frame
    struct Case {
        const char* what;
        RedrawRequest request;
        bool pressed;
        // Empty when no frame is to be scheduled, as for a waiting window even after a press.
        std::optional<Instant> due;
    };
    const std::vector<Case> cases = {
        {"next frame", RedrawRequest::next_frame(), false, last + frame_interval},
        {"next frame after a press or a notch", RedrawRequest::next_frame(), true, soon},
        {"an instant", RedrawRequest::at(last + 40ms), false, last + 40ms},
        {"an instant after a press", RedrawRequest::at(last + 40ms), true, last + 40ms},
        {"waiting", RedrawRequest::wait(), false, std::nullopt},
        {"waiting after a press", RedrawRequest::wait(), true, std::nullopt},
    };
    for (const Case& c : cases) {
        // The arguments are the request, the last frame's instant, whether the user acted, and the
        // present. A press moves a next-frame request up to the present, but does not pull forward
        // a request for a set instant.
        EXPECT_EQ(frame_due(c.request, last, c.pressed, soon), c.due) << c.what;
    }
}

}  // namespace
}  // namespace ui::runtime
