#pragma once
// Typed facades for the closures the widget records hold: views pass functions that return
// their own message types, the widgets keep them as functions to `ui::Message`.

#include <functional>
#include <type_traits>
#include <utility>

#include <ui/message.hpp>
#include <ui/widget/common.hpp>

namespace gui_widget {

using ui::widget::MessageFactory;

template <class Arg, class F>
[[nodiscard]] std::function<ui::Message(Arg)> message_fn(F f) {
    return [fn = std::move(f)](Arg arg) mutable -> ui::Message {
        using R = std::invoke_result_t<F&, Arg>;
        if constexpr (std::is_same_v<std::decay_t<R>, ui::Message>) {
            return fn(std::forward<Arg>(arg));
        } else {
            return ui::Message::make(fn(std::forward<Arg>(arg)));
        }
    };
}

// A factory that publishes a copy of `value` each time.
template <class T>
[[nodiscard]] MessageFactory message_of(T value) {
    return ui::widget::factory_of(std::move(value));
}

}  // namespace gui_widget
