#pragma once

#include <chrono>
#include <optional>

#include <ui/shell.hpp>

namespace ui::runtime {

inline constexpr std::chrono::milliseconds frame_interval{16};

// When a window's next frame is due. A next-frame request comes at most once per interval
// after the last frame, except after a step of the user's (a key or button press, a wheel
// notch): its frame is drawn at once, since waiting out the interval is latency the user feels
// (up to a whole interval for each notch of a wheel turned quickly). An instant's request is
// due then; a window that waits has no frame due.
[[nodiscard]] inline std::optional<Instant> frame_due(const RedrawRequest& request,
                                                      Instant last_frame, bool stepped_since_frame,
                                                      Instant now) {
    if (request.kind() == RedrawRequest::Kind::NextFrame) {
        return stepped_since_frame ? now : last_frame + frame_interval;
    }
    return request.instant();
}

}  // namespace ui::runtime
