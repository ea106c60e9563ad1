// A periodic deadline that never bursts: a tick taken late moves the next one a full period
// after it, instead of firing the missed ticks back to back.
#pragma once

#include <chrono>

namespace async {

class Interval {
  public:
    using Clock = std::chrono::steady_clock;

    // The first tick is due at once.
    explicit Interval(Clock::duration period, Clock::time_point now = Clock::now())
        : period_(period), next_(now) {}

    Clock::time_point next() const { return next_; }

    // Called when the due tick is taken at `now`.
    void taken(Clock::time_point now = Clock::now()) {
        if (now > next_ + late_margin) {
            next_ = now + period_;
        } else {
            next_ += period_;
        }
    }

    // How late a tick may be taken and still keep the schedule.
    static constexpr Clock::duration late_margin = std::chrono::milliseconds(5);

  private:
    Clock::duration period_;
    Clock::time_point next_;
};

}  // namespace async
