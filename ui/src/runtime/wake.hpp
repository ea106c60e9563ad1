#pragma once
// Wakes a loop that sleeps in poll(2), from any thread. Wakes coalesce until the loop takes
// them, so a burst of messages costs one wake-up. Kept off the window system on purpose: a
// wake that goes through the X server costs a round trip through another process.

#include <atomic>
#include <span>

namespace ui::runtime {

class Wake {
  public:
    Wake();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    // From any thread. True when this call raised the wake (none was pending).
    bool signal();
    // Readable while a wake is pending; the loop polls it beside its other descriptors.
    [[nodiscard]] int fd() const { return fd_; }
    // The loop's side, before it handles what woke it: later signals wake it again. True when
    // a wake was pending.
    bool take();
    [[nodiscard]] bool pending() const { return pending_.load(); }

  private:
    int fd_;
    std::atomic<bool> pending_{false};
};

// Waits until one of `fds` (the first `max_waited`) is readable or `timeout_ms` passed (negative:
// no limit); false on the timeout. A signal that interrupts the wait counts as readable, so that
// its handler's work is seen at once. `readable`, when given, tells which of them woke the wait
// (all of them after a signal; a closed or failed one counts as readable).
inline constexpr std::size_t max_waited = 4;
bool wait_readable(std::span<const int> fds, int timeout_ms, std::span<bool> readable = {});

}  // namespace ui::runtime
