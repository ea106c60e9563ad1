// Turns a host transfer (completed by callback on any thread) into an Asio operation that
// resumes on the awaiting coroutine's executor and cancels the transfer when the awaiter is
// cancelled.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <dsp_device/transport/usb.hpp>

namespace dsp_device::transport::detail {

// Holds the transfer for the cancellation handler, which may run before submit returns.
struct TransferBox {
    std::mutex mutex;
    std::shared_ptr<Transfer> transfer;
    bool cancel_requested = false;

    void cancel() {
        std::shared_ptr<Transfer> target;
        {
            std::scoped_lock lock(mutex);
            cancel_requested = true;
            target = transfer;
        }
        if (target) {
            target->cancel();
        }
    }

    void attach(std::shared_ptr<Transfer> t) {
        bool cancel_now = false;
        {
            std::scoped_lock lock(mutex);
            transfer = t;
            cancel_now = cancel_requested;
        }
        if (cancel_now && t) {
            t->cancel();
        }
    }
};

// `submit(callback)` starts the host transfer and returns it.
template <class Submit>
asio::awaitable<TransferResult> async_transfer(Submit submit) {
    auto initiation = [submit = std::move(submit)](auto handler) mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto box = std::make_shared<TransferBox>();
        if (slot.is_connected()) {
            slot.template emplace<std::function<void(asio::cancellation_type)>>(
                [box](asio::cancellation_type) { box->cancel(); });
        }
        auto shared_handler = std::make_shared<decltype(handler)>(std::move(handler));
        TransferCallback done = [shared_handler, work = std::move(work),
                                 slot](TransferResult result) mutable {
            auto executor = work.get_executor();
            asio::post(executor, [shared_handler, slot, work = std::move(work),
                                  result = std::move(result)]() mutable {
                slot.clear();
                (*shared_handler)(std::move(result));
            });
        };
        box->attach(submit(std::move(done)));
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void(TransferResult)>(
        std::move(initiation), asio::use_awaitable);
}

}  // namespace dsp_device::transport::detail
