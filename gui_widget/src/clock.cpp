/*
 * Reads UI time through one process-wide override slot, which a scoped object fills and then
 * restores on destruction, so nested overrides must end in reverse order.
 */
#include <gui_widget/clock.hpp>

namespace gui_widget {

namespace {
std::function<ui::Instant()>& override_clock() {
    static std::function<ui::Instant()> clock;
    return clock;
}
}  // namespace

ui::Instant now() {
    const auto& clock = override_clock();
    return clock ? clock() : ui::Clock::now();
}

ScopedTestClock::ScopedTestClock(std::function<ui::Instant()> clock)
    : previous_(std::move(override_clock())) {
    override_clock() = std::move(clock);
}

ScopedTestClock::~ScopedTestClock() {
    override_clock() = std::move(previous_);
}

}  // namespace gui_widget
