// A value lent to calls on the blocking pool for as long as its lender lives. Objects bound to
// an execution context (a channel's sender) are lent rather than captured: a call that goes on
// after its awaiter is cancelled may outlive the awaiter's context, while the lender, living in
// the awaiting frame, ends before the context does, taking the value back on the context's side.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace async {

namespace detail {

template <class T>
struct LentValue {
    explicit LentValue(T held) : value(std::move(held)) {}
    std::mutex mutex;
    std::optional<T> value;
};

}  // namespace detail

// The pool's side: copies hold no part of the value once the lender has ended.
template <class T>
class Lent {
  public:
    explicit Lent(std::shared_ptr<detail::LentValue<T>> shared) : shared_(std::move(shared)) {}

    // Calls `use` with the value, under the lender's lock, while it is still lent; false once
    // the lender has ended.
    template <class F>
    bool use(F&& use) const {
        const std::lock_guard lock(shared_->mutex);
        if (!shared_->value) {
            return false;
        }
        std::forward<F>(use)(std::as_const(*shared_->value));
        return true;
    }

  private:
    std::shared_ptr<detail::LentValue<T>> shared_;
};

template <class T>
class Lender {
  public:
    explicit Lender(T value) : shared_(std::make_shared<detail::LentValue<T>>(std::move(value))) {}
    Lender(const Lender&) = delete;
    Lender& operator=(const Lender&) = delete;
    ~Lender() {
        std::optional<T> back;
        const std::lock_guard lock(shared_->mutex);
        back.swap(shared_->value);
    }

    Lent<T> lend() const { return Lent<T>(shared_); }

  private:
    std::shared_ptr<detail::LentValue<T>> shared_;
};

}  // namespace async
