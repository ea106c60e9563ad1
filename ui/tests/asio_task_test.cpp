#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <thread>

#include <ui/runtime/asio.hpp>

namespace ui {
namespace {

using namespace std::chrono_literals;

TEST(AsioRuntime, CoroutineResultBecomesTheTaskMessage) {
    auto work = []() -> asio::awaitable<Message> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 5ms);
        co_await timer.async_wait(asio::use_awaitable);
        co_return Message::make(std::string("designed"));
    };
    Task t = runtime::from_awaitable(work());
    std::atomic<bool> woken{false};
    const Waker waker(std::make_shared<const std::function<void()>>([&] { woken = true; }));
    EXPECT_EQ(t.poll(waker).kind, Task::Poll::Kind::Pending);
    for (int i = 0; i < 400 && !woken; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(woken);
    Task::Poll p = t.poll(waker);
    ASSERT_EQ(p.kind, Task::Poll::Kind::Ready);
    EXPECT_EQ(std::move(std::get<Message>(*p.output)).take<std::string>(), "designed");
}

}  // namespace
}  // namespace ui
