#include "runtime/wake.hpp"

#include <array>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace ui::runtime {
namespace {

constexpr int no_limit = -1;

bool readable_now(const Wake& wake) {
    const std::array fds{wake.fd()};
    return wait_readable(fds, 0);
}

TEST(Wake, ASignalFromAnotherThreadEndsTheWait) {
    Wake wake;
    EXPECT_FALSE(readable_now(wake));
    std::thread other([&] { wake.signal(); });
    const std::array fds{wake.fd()};
    EXPECT_TRUE(wait_readable(fds, no_limit));
    other.join();
    EXPECT_TRUE(wake.take());
    EXPECT_FALSE(readable_now(wake)) << "a taken wake leaves nothing to read";
}

TEST(Wake, SignalsCoalesceUntilTakenAndWakeAgainAfter) {
    Wake wake;
    EXPECT_TRUE(wake.signal());
    EXPECT_FALSE(wake.signal());
    EXPECT_FALSE(wake.signal());
    EXPECT_TRUE(readable_now(wake));
    EXPECT_TRUE(wake.take());
    EXPECT_FALSE(wake.take());
    EXPECT_FALSE(readable_now(wake));
    EXPECT_TRUE(wake.signal()) << "a signal after the take is not lost";
    EXPECT_TRUE(readable_now(wake));
}

// Many threads signalling while the loop takes: every signal sent after a take is followed by
// a readable descriptor, so no burst is left waiting for a timeout.
TEST(Wake, NoSignalIsLostWhileTheLoopTakes) {
    Wake wake;
    constexpr int rounds = 2000;
    std::atomic<int> sent{0};
    std::atomic<int> seen{0};
    std::thread sender([&] {
        for (int i = 0; i < rounds; ++i) {
            sent.store(i + 1);
            wake.signal();
            while (seen.load() < i + 1) {
                std::this_thread::yield();
            }
        }
    });
    const std::array fds{wake.fd()};
    while (seen.load() < rounds) {
        ASSERT_TRUE(wait_readable(fds, no_limit));
        wake.take();
        seen.store(sent.load());
    }
    sender.join();
}

// With no descriptor left to open, the loop cannot be woken: the process stops through the one
// stop function, with the system's reason.
TEST(WakeDeathTest, NoEventfdStopsWithTheSystemsReason) {
    EXPECT_DEATH(
        {
            rlimit limit{};
            (void)::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 0;
            (void)::setrlimit(RLIMIT_NOFILE, &limit);
            const Wake wake;
        },
        "invariant broken: the loop's wake-up eventfd opens \\(Too many open files\\)");
}

TEST(WaitReadable, TimesOutWithNothingToRead) {
    Wake wake;
    const std::array fds{wake.fd()};
    std::array readable{true};
    EXPECT_FALSE(wait_readable(fds, 1, readable));
    EXPECT_FALSE(readable[0]);
}

TEST(WaitReadable, TellsWhichDescriptorWokeTheWait) {
    Wake quiet;
    Wake woken;
    const std::array fds{quiet.fd(), woken.fd()};
    woken.signal();
    std::array readable{true, false};
    EXPECT_TRUE(wait_readable(fds, no_limit, readable));
    EXPECT_FALSE(readable[0]);
    EXPECT_TRUE(readable[1]);
}

}  // namespace
}  // namespace ui::runtime
