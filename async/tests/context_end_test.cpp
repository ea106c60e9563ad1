/*
 * Checks that an io_context can be destroyed while a receiver waits and the matching sender sits
 * in a coroutine busy with a blocking call. A row picks the primitive and which side is spawned
 * first; the two coroutines then run briefly until both are suspended, and the context goes out of
 * scope under them. This happens in a child process, so a crash shows up as a wrong exit status.
 */
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <async/blocking_pool.hpp>
#include <async/channel.hpp>
#include <async/oneshot.hpp>
#include <async/select.hpp>
#include <async/watch.hpp>

namespace async {
namespace {

using namespace std::chrono_literals;

enum class Kind { Bounded, Unbounded, Oneshot, Watch, Select };
// Sets which coroutine is spawned, and so suspended, first; both orders are tried because the
// context's end has to cope with either.
enum class First { Sender, Receiver };

struct Row {
    const char* name;
    Kind kind;
    First first;
};

// Found by GoogleTest through argument-dependent lookup, so a failure shows the row's name instead
// of its raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Holds the last sender in a blocking call that outlasts the context: the context's end destroys
// this frame, and with it the sender, whose going wakes the receiver.
template <class Tx>
asio::awaitable<void> hold_sender(Tx sender) {
    auto sleep = [] { std::this_thread::sleep_for(1s); };
    co_await run_blocking(std::move(sleep));
    (void)sender;
}

asio::awaitable<void> receive(Receiver<int> receiver) {
    (void)co_await receiver.recv();
}

asio::awaitable<void> receive(OneshotReceiver<int> receiver) {
    (void)co_await receiver.receive();
}

asio::awaitable<void> receive(WatchReceiver<int> receiver) {
    (void)co_await receiver.changed();
}

// Waits on the channel through a select of one source, so the receiver is suspended in the
// select's own wait.
asio::awaitable<void> select_on(Receiver<int> receiver) {
    ChannelSource<int> source(receiver, true);
    SelectSource* const sources[] = {&source};
    (void)co_await select_in_order(sources);
}

// Both sides wait when the context is destroyed.
void end_the_context_mid_wait(const Row& row) {
    // Destroyed when the function returns, which is the event under test: the suspended frames go
    // with it, and with them the channel ends they hold.
    asio::io_context io;
    auto spawn = [&](asio::awaitable<void> sender, asio::awaitable<void> receiver) {
        if (row.first == First::Sender) {
            asio::co_spawn(io, std::move(sender), asio::detached);
            asio::co_spawn(io, std::move(receiver), asio::detached);
        } else {
            asio::co_spawn(io, std::move(receiver), asio::detached);
            asio::co_spawn(io, std::move(sender), asio::detached);
        }
    };
    switch (row.kind) {
        case Kind::Bounded: {
            auto [tx, rx] = bounded_channel<int>(io.get_executor(), 1);
            // Moving both ends leaves the coroutine frames as their owners; an end kept here would
            // be destroyed at the closing brace instead of with the context.
            spawn(hold_sender(std::move(tx)), receive(std::move(rx)));
            break;
        }
        case Kind::Unbounded: {
            auto [tx, rx] = unbounded_channel<int>(io.get_executor());
            spawn(hold_sender(std::move(tx)), receive(std::move(rx)));
            break;
        }
        case Kind::Oneshot: {
            auto [tx, rx] = oneshot<int>(io.get_executor());
            spawn(hold_sender(std::move(tx)), receive(std::move(rx)));
            break;
        }
        case Kind::Watch: {
            // The initial 0 does not count as a change, since a new receiver has already seen
            // version 0, so `changed` really waits.
            auto [tx, rx] = watch_channel<int>(io.get_executor(), 0);
            spawn(hold_sender(std::move(tx)), receive(std::move(rx)));
            break;
        }
        case Kind::Select: {
            auto [tx, rx] = unbounded_channel<int>(io.get_executor());
            spawn(hold_sender(std::move(tx)), select_on(std::move(rx)));
            break;
        }
    }
    // Must stay well below the 1s sleep in `hold_sender`: at 200ms the call has about 800ms to go,
    // so the sender is still held when the context ends.
    io.run_for(200ms);
}

class ContextEnd : public ::testing::TestWithParam<Row> {};

// The wake-ups that the context's end sets off do nothing: the process lives on and exits whole.
TEST_P(ContextEnd, WhileBothSidesWaitWakesNothing) {
    // The child starts the test binary anew instead of carrying on from a plain fork, which is
    // unreliable once a process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            end_the_context_mid_wait(GetParam());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Five kinds in two orders give ten rows; a new `Kind` needs a row for each order, with a unique
// alphanumeric name, as it becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Waits, ContextEnd,
    ::testing::Values(Row{"BoundedSenderFirst", Kind::Bounded, First::Sender},
                      Row{"BoundedReceiverFirst", Kind::Bounded, First::Receiver},
                      Row{"UnboundedSenderFirst", Kind::Unbounded, First::Sender},
                      Row{"UnboundedReceiverFirst", Kind::Unbounded, First::Receiver},
                      Row{"OneshotSenderFirst", Kind::Oneshot, First::Sender},
                      Row{"OneshotReceiverFirst", Kind::Oneshot, First::Receiver},
                      Row{"WatchSenderFirst", Kind::Watch, First::Sender},
                      Row{"WatchReceiverFirst", Kind::Watch, First::Receiver},
                      Row{"SelectSenderFirst", Kind::Select, First::Sender},
                      Row{"SelectReceiverFirst", Kind::Select, First::Receiver}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace async
