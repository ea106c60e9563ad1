#include "runtime/executor.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <async/blocking_pool.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/asio.hpp>

namespace ui::runtime {

namespace {

// An io_context whose pending handlers can be destroyed before the context itself goes.
struct Context : asio::io_context {
    using asio::io_context::shutdown;
};

std::atomic<bool> started{false};

// Tasks that must finish before the runtime stops (final saves). Shared with each hold, so a
// hold dropped late (a frame destroyed at exit) never reaches a runtime that has gone.
struct Holds {
    std::mutex mutex;
    std::condition_variable released;
    int count = 0;
};

// The toolkit's calls on the process's blocking pool. The close waits for those under way or
// queued, as it waits for its workers; one handed over after the close never runs and goes with
// the runtime.
struct BlockingCalls {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t unfinished = 0;
    bool closed = false;
    std::vector<std::function<void()>> refused;

    void post(std::function<void()> work, const std::shared_ptr<BlockingCalls>& self) {
        {
            const std::lock_guard lock(mutex);
            if (closed) {
                refused.push_back(std::move(work));
                return;
            }
            ++unfinished;
        }
        asio::post(async::blocking_pool(), [self, work = std::move(work)]() mutable {
            work();
            work = nullptr;  // what it holds goes before the close can return
            {
                const std::lock_guard lock(self->mutex);
                --self->unfinished;
            }
            self->ended.notify_all();
        });
    }

    void close() {
        std::unique_lock lock(mutex);
        closed = true;
        ended.wait(lock, [this] { return unfinished == 0; });
    }
};

// Worker threads run coroutines; the process's blocking pool runs calls that may wait.
struct Runtime {
    std::shared_ptr<Holds> holds = std::make_shared<Holds>();
    Context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> workers;
    std::shared_ptr<BlockingCalls> blocking = std::make_shared<BlockingCalls>();
    std::once_flag closed;

    Runtime() {
        // The pool is made first, so that it outlives the runtime: a close that comes with the
        // static destructors still hands it the toolkit's last calls and waits for them.
        (void)async::blocking_pool();
        // One worker whatever the machine: the tasks are short and anything that may wait runs
        // on the blocking pool, while every idle worker more costs a thread woken per post (a
        // steady unit's polls took half again as much CPU with two, and twice as much with four).
        constexpr unsigned n = 1;
        for (unsigned i = 0; i < n; ++i) {
            workers.emplace_back([this] { io.run(); });
        }
        started = true;
    }
    ~Runtime() { close(); }

    void close() {
        std::call_once(closed, [this] {
            {
                // A save the disk is slow with still ends whole; only one that hangs is left.
                std::unique_lock lock(holds->mutex);
                holds->released.wait_for(lock, std::chrono::seconds(30),
                                         [this] { return holds->count == 0; });
            }
            guard.reset();
            // Tasks told to end (a session whose receiver went, a final save) finish on the
            // workers rather than being torn down mid-flight; a task that never ends only
            // delays the exit a moment.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!io.stopped() && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            io.stop();
            for (auto& t : workers) {
                t.join();
            }
            blocking->close();
            // What is left never runs: its frames go now, while everything they hold still
            // exists, instead of among the static destructors.
            io.shutdown();
        });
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

std::shared_ptr<const void> hold_shutdown() {
    auto holds = instance().holds;
    {
        const std::lock_guard lock(holds->mutex);
        ++holds->count;
    }
    return {nullptr, [holds](const void*) {
                {
                    const std::lock_guard lock(holds->mutex);
                    --holds->count;
                }
                holds->released.notify_all();
            }};
}

bool wait_for_holds(std::chrono::milliseconds limit) {
    if (!started) {
        return true;
    }
    const auto holds = instance().holds;
    std::unique_lock lock(holds->mutex);
    return holds->released.wait_for(lock, limit, [&] { return holds->count == 0; });
}

void shutdown() {
    if (started) {
        instance().close();
    }
}

namespace detail {
void post_blocking(std::function<void()> work) {
    const auto& blocking = instance().blocking;
    blocking->post(std::move(work), blocking);
}
}  // namespace detail

}  // namespace ui::runtime
