#include "runtime/executor.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <ui/runtime/asio.hpp>

namespace ui::runtime {

namespace {

// Worker threads run coroutines; the blocking pool runs calls that may wait.
struct Runtime {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> workers;
    asio::thread_pool blocking{4};

    Runtime() {
        const unsigned n = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
        for (unsigned i = 0; i < n; ++i) {
            workers.emplace_back([this] { io.run(); });
        }
    }
    ~Runtime() {
        guard.reset();
        // Tasks told to end (a session whose receiver went) finish on the workers rather than
        // being torn down mid-flight by the context's shutdown; a task that never ends only
        // delays the exit a moment.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!io.stopped() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        io.stop();
        for (auto& t : workers) {
            t.join();
        }
        blocking.join();
    }
};

Runtime& instance() {
    static Runtime runtime;
    return runtime;
}

}  // namespace

asio::any_io_executor executor() {
    return instance().io.get_executor();
}

asio::thread_pool& blocking_pool() {
    return instance().blocking;
}

namespace detail {
void post_blocking(std::function<void()> work) {
    asio::post(blocking_pool(), std::move(work));
}
}  // namespace detail

}  // namespace ui::runtime
