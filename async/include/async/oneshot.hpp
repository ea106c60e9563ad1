// A single value handed from one task to another; the receiver learns when the sender was
// dropped without sending.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <async/channel.hpp>

namespace async {

template <class T>
class OneshotSender {
  public:
    explicit OneshotSender(Sender<T> sender) : sender_(std::move(sender)) {}

    // False when the receiver is gone. Consumes the sender.
    bool send(T value) && {
        // Taken out, so that the channel closes as the send returns.
        const Sender<T> sender = *std::move(sender_);
        sender_.reset();
        return sender.try_send(std::move(value)) == TrySendResult::Sent;
    }

  private:
    std::optional<Sender<T>> sender_;
};

template <class T>
class OneshotReceiver {
  public:
    explicit OneshotReceiver(Receiver<T> receiver) : receiver_(std::move(receiver)) {}

    // The value, or nothing when the sender was dropped unsent.
    asio::awaitable<std::optional<T>> receive() { return receiver_.recv(); }

  private:
    Receiver<T> receiver_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot(const asio::any_io_executor& executor) {
    auto [tx, rx] = bounded_channel<T>(executor, 1);
    return {OneshotSender<T>(std::move(tx)), OneshotReceiver<T>(std::move(rx))};
}

}  // namespace async
