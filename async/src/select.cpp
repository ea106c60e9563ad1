/*
 * Waits until one of several sources is ready and returns its index in the caller's span. A turn
 * of the loop polls the sources in rotated order, arms the pending ones on one shared signal, adds
 * a timer for their earliest deadline and sleeps until notified. The wake-up does not say who
 * fired: the next turn polls again to find out.
 */
#include <algorithm>
#include <random>

#include <asio/steady_timer.hpp>

#include <async/select.hpp>
#include <quorvane/stop.hpp>

namespace async {

namespace {

// Arms the pending sources on one waker for a wait, and disarms them however the wait ends.
class Armed {
  public:
    Armed(std::span<SelectSource* const> sources, const std::shared_ptr<Signal>& waker)
        : sources_(sources) {
        for (auto* source : sources_) {
            source->arm(waker);
        }
    }
    ~Armed() {
        for (auto* source : sources_) {
            source->disarm();
        }
    }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

    std::optional<std::chrono::steady_clock::time_point> earliest_deadline() const {
        std::optional<std::chrono::steady_clock::time_point> earliest;
        for (const auto* source : sources_) {
            if (const auto due = source->deadline()) {
                earliest = earliest ? std::min(*earliest, *due) : *due;
            }
        }
        return earliest;
    }

  private:
    // Views the loop's `pending` vector, which must stay unchanged until this object is destroyed
    // at the end of the turn.
    std::span<SelectSource* const> sources_;
};

}  // namespace

asio::awaitable<std::size_t> select_from(std::span<SelectSource* const> sources,
                                         std::size_t start) {
    std::vector<SelectSource*> pending;
    pending.reserve(sources.size());
    std::shared_ptr<Signal> waker;
    std::optional<asio::steady_timer> timer;
    for (;;) {
        pending.clear();
        for (std::size_t k = 0; k < sources.size(); ++k) {
            // Wraps around, so `start` settles who wins when several are ready: with 3 sources and
            // `start` 2 the order is 2, 0, 1.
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
        if (pending.empty()) {
            quorvane::stop_on_broken_invariant("a select always has a source that can fire");
        }
        const auto executor = co_await asio::this_coro::executor;
        if (!waker) {
            waker = std::make_shared<Signal>(executor);
        }
        const Armed armed(pending, waker);
        if (const auto due = armed.earliest_deadline()) {
            if (!timer) {
                timer.emplace(executor);
            }
            timer->expires_at(*due);
            // A timer that fires as another source wins leaves a notification behind: the next
            // turn finds nothing ready and waits again.
            timer->async_wait([waker](const asio::error_code& error) {
                if (!error) {
                    waker->notify();
                }
            });
        }
        // Ends quietly when cancelled; the next wait of a cancelled coroutine throws.
        co_await waker->wait();
        // A wait still outstanding ends with an error, which its handler ignores, so a deadline
        // that lost does not wake a later turn.
        if (timer) {
            timer->cancel();
        }
    }
}

// `count` must be at least 1, since 0 - 1 wraps to the largest size_t; a count of 3 picks 0, 1 or
// 2.
std::size_t random_start(std::size_t count) {
    // Seeded once per thread, so concurrent callers need no lock.
    thread_local std::minstd_rand engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, count - 1);
    return pick(engine);
}

}  // namespace async
