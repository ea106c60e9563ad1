#pragma once
// A published message: one owned value of any move-constructible type, never copied.
// The toolkit moves messages around without knowing their type; the application reads them
// back with `take<T>()`, the thin typed facade at the edge.

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

#include <quorvane/stop.hpp>

namespace ui {

class Message {
  public:
    Message() = default;

    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Message>) static Message make(T&& value) {
        Message m;
        m.value_ = std::make_unique<Model<std::decay_t<T>>>(std::forward<T>(value));
        return m;
    }

    Message(Message&&) noexcept = default;
    Message& operator=(Message&&) noexcept = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    [[nodiscard]] bool empty() const { return value_ == nullptr; }
    [[nodiscard]] const std::type_info& type() const {
        return value_ ? value_->type() : typeid(void);
    }
    template <class T>
    [[nodiscard]] bool holds() const {
        return value_ && value_->type() == typeid(T);
    }
    template <class T>
    [[nodiscard]] T* get_if() {
        return holds<T>() ? &static_cast<Model<T>*>(value_.get())->value : nullptr;
    }
    template <class T>
    [[nodiscard]] const T* get_if() const {
        return holds<T>() ? &static_cast<const Model<T>*>(value_.get())->value : nullptr;
    }
    // Moves the value out; the message must hold a T.
    template <class T>
    [[nodiscard]] T take() && {
        if (!holds<T>()) {
            quorvane::stop_on_broken_invariant(
                "a message is taken as the type it was published with");
        }
        T out = std::move(static_cast<Model<T>*>(value_.get())->value);
        value_.reset();
        return out;
    }

  private:
    struct Concept {
        virtual ~Concept() = default;
        [[nodiscard]] virtual const std::type_info& type() const = 0;
    };
    template <class T>
    struct Model final : Concept {
        // Only built by make() behind a unique_ptr; a Model itself is never copied or moved.
        template <class U>
        explicit Model(U&& v)  // NOLINT(bugprone-forwarding-reference-overload)
            : value(std::forward<U>(v)) {}
        [[nodiscard]] const std::type_info& type() const override { return typeid(T); }
        T value;
    };
    std::unique_ptr<Concept> value_;
};

// Wraps what a subtree publishes into the parent's message. Called once per message.
using Mapper = std::function<Message(Message&&)>;

// Typed facade: a mapper from a child's message type to the parent's.
template <class From, class F>
Mapper make_mapper(F&& f) {
    return [fn = std::forward<F>(f)](Message&& m) mutable {
        return Message::make(fn(std::move(m).template take<From>()));
    };
}

// Two mappers applied in turn: first `inner`, then `outer`.
[[nodiscard]] Mapper compose(Mapper inner, Mapper outer);

}  // namespace ui
