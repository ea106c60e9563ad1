// The process's one pool for blocking calls (listing, opening and claiming USB devices, file
// steps, downloads, the toolkit's tasks), off the async runtime's threads. A call already
// started runs to its end even when its awaiter is cancelled; its result is then released. When
// the awaiting side's execution context is destroyed first, the call's result is dropped on the
// pool thread and the context is never touched again. The function and its captures are
// released before the awaiter resumes; as a cancelled call goes on, a function holds nothing
// bound to the awaiter's context (lend it: lent.hpp).
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace async {

// The process-wide blocking pool.
asio::thread_pool& blocking_pool();

namespace detail {

// A call whose awaiter has not been resumed yet.
class PendingCall {
  public:
    PendingCall() = default;
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    virtual ~PendingCall() = default;
    // The awaiter's context is shutting down: its handler and its claim on the context's work
    // are released without running.
    virtual void abandon() = 0;
};

// One per execution context that awaits blocking calls. Asio shuts a context's services down
// while its scheduler still exists, so releasing the calls here is the last moment the context
// can be touched safely.
class PendingCalls final : public asio::execution_context::service {
  public:
    using key_type = PendingCalls;
    static inline asio::execution_context::id id;

    explicit PendingCalls(asio::execution_context& context)
        : asio::execution_context::service(context) {}

    void add(std::weak_ptr<PendingCall> call);

  private:
    void shutdown() override;

    std::mutex mutex_;
    std::vector<std::weak_ptr<PendingCall>> calls_;
};

template <class Handler, class... Values>
class Call final : public PendingCall {
  public:
    Call(Handler handler, asio::any_io_executor work)
        : handler_(std::move(handler)), work_(std::move(work)) {}

    // Resumes the awaiter on its own executor, unless its context has gone.
    void finish(std::exception_ptr error, Values... values) {
        const std::lock_guard lock(mutex_);
        if (!handler_) {
            return;
        }
        // Posted while the lock is held, so the context's shutdown waits for it.
        asio::post(*work_, [handler = std::move(*handler_), error,
                            ... values = std::move(values)]() mutable {
            std::move(handler)(error, std::move(values)...);
        });
        handler_.reset();
        work_.reset();
    }

    void abandon() override {
        std::optional<Handler> released;
        {
            const std::lock_guard lock(mutex_);
            if (handler_) {
                released.emplace(std::move(*handler_));
                handler_.reset();
            }
            work_.reset();
        }
    }

  private:
    std::mutex mutex_;
    std::optional<Handler> handler_;
    std::optional<asio::any_io_executor> work_;
};

template <class F, class... Values>
struct StartBlocking {
    F function;

    template <class Handler>
    void operator()(Handler&& handler) {
        using Pending = Call<std::decay_t<Handler>, Values...>;
        const asio::any_io_executor executor = asio::get_associated_executor(handler);
        auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
        auto call = std::make_shared<Pending>(std::forward<Handler>(handler), std::move(work));
        asio::use_service<PendingCalls>(asio::query(executor, asio::execution::context)).add(call);
        // The function and its captures end on the pool before the awaiter resumes: they may
        // hold objects of the awaiter's context, which may end as soon as the awaiter has.
        asio::post(blocking_pool(), [call, run = std::optional<F>(std::move(function))]() mutable {
            std::exception_ptr error;
            if constexpr (sizeof...(Values) == 0) {
                try {
                    (*run)();
                } catch (...) {
                    error = std::current_exception();
                }
                run.reset();
                call->finish(error);
            } else {
                std::tuple_element_t<0, std::tuple<Values...>> value;
                try {
                    value.emplace((*run)());
                } catch (...) {
                    error = std::current_exception();
                }
                run.reset();
                call->finish(error, std::move(value));
            }
        });
    }
};

}  // namespace detail

template <class F>
auto run_blocking(F function) -> asio::awaitable<std::invoke_result_t<F&>> {
    using Result = std::invoke_result_t<F&>;
    // Named, not temporaries inside co_await: g++ 12 destroys those twice.
    if constexpr (std::is_void_v<Result>) {
        detail::StartBlocking<F> start{std::move(function)};
        auto waiting =
            asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
                std::move(start), asio::use_awaitable);
        co_await std::move(waiting);
    } else {
        detail::StartBlocking<F, std::optional<Result>> start{std::move(function)};
        auto waiting = asio::async_initiate<const asio::use_awaitable_t<>,
                                            void(std::exception_ptr, std::optional<Result>)>(
            std::move(start), asio::use_awaitable);
        auto value = co_await std::move(waiting);
        co_return std::move(*value);
    }
}

}  // namespace async
