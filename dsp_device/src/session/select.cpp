// g++ 12 reports moves of these variants as maybe uninitialised, a known false positive.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <random>

#include <dsp_device/async/select.hpp>
#include <dsp_protocol/invariant.hpp>

namespace dsp_device::async {

// Polls the sources in rotation from start and returns the index of the first one ready, counted
// in the caller's order. Five sources with start 3 are polled as 3, 4, 0, 1, 2.
asio::awaitable<std::size_t> select_from(std::span<SelectSource* const> sources,
                                         std::size_t start) {
    std::vector<SelectSource*> pending;
    pending.reserve(sources.size());
    for (;;) {
        pending.clear();
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const std::size_t i = (start + k) % sources.size();
            switch (sources[i]->poll()) {
                case Readiness::Ready:
                    co_return i;
                case Readiness::Pending:
                    pending.push_back(sources[i]);
                    break;
                case Readiness::Disabled:
                    break;
            }
        }
        // With nothing pending the wait below would have nothing to wake it; an empty list of
        // sources ends here too.
        if (pending.empty()) {
            dsp_protocol::stop_on_broken_invariant("a select always has a source that can fire");
        }
        // Waking does not say which source fired, so the loop polls them all again.
        co_await detail::wait_any(pending);
    }
}

// count must be at least 1, because count - 1 wraps around at zero. Each thread has its own
// engine, so no lock is needed.
std::size_t random_start(std::size_t count) {
    thread_local std::minstd_rand engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, count - 1);
    return pick(engine);
}

}  // namespace dsp_device::async
