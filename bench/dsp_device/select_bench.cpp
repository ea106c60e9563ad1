// A device's poll loop and the session's event stream each wait in a select at every turn. Here
// two tasks on one strand hand a value back and forth, each waiting on a channel, a flag that
// is never set and a deadline far off (the device loop's requests, receiver-gone flag and poll
// tick): one item is one hand-over, a select that waited and woke.
#include <chrono>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <benchmark/benchmark.h>

#include <async/channel.hpp>
#include <async/select.hpp>

namespace {

using namespace std::chrono_literals;

asio::awaitable<void> pass_on(async::Receiver<int>& in, async::Sender<int> out, async::Flag& gone,
                              int rounds) {
    async::ChannelSource<int> values(in, true);
    async::FlagSource closed(gone);
    for (int i = 0; i < rounds; ++i) {
        async::DeadlineSource tick(std::chrono::steady_clock::now() + 1h);
        std::array<async::SelectSource*, 3> sources{&values, &tick, &closed};
        if (co_await async::select_in_order(sources) != 0) {
            co_return;
        }
        const auto value = values.take();
        if (!value) {
            co_return;
        }
        (void)out.try_send(*value + 1);
    }
}

void BM_SelectHandOver(benchmark::State& state) {
    constexpr int rounds = 1000;
    for (auto _ : state) {
        asio::io_context io;
        auto strand = asio::make_strand(io);
        auto [ab_tx, ab_rx] = async::bounded_channel<int>(strand, 4);
        auto [ba_tx, ba_rx] = async::bounded_channel<int>(strand, 4);
        async::Flag gone;
        (void)ab_tx.try_send(0);
        asio::co_spawn(strand, pass_on(ab_rx, ba_tx, gone, rounds), asio::detached);
        asio::co_spawn(strand, pass_on(ba_rx, ab_tx, gone, rounds), asio::detached);
        io.run();
    }
    state.SetItemsProcessed(state.iterations() * 2 * rounds);
}
BENCHMARK(BM_SelectHandOver)->Unit(benchmark::kMillisecond);

}  // namespace
