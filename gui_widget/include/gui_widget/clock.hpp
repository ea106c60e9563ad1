#pragma once
// The instant the widgets time caret blinks and clicks from. Tests replace it to make timing
// exact; the application never does.

#include <functional>

#include <ui/mouse.hpp>

namespace gui_widget {

[[nodiscard]] ui::Instant now();

// While alive, `now()` answers from `clock` (GUI thread only).
class ScopedTestClock {
  public:
    explicit ScopedTestClock(std::function<ui::Instant()> clock);
    ~ScopedTestClock();
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

  private:
    std::function<ui::Instant()> previous_;
};

}  // namespace gui_widget
