#pragma once
// Small pieces every stock widget shares: message factories and status helpers.

#include <functional>
#include <optional>
#include <utility>

#include <ui/element.hpp>
#include <ui/event.hpp>
#include <ui/message.hpp>

namespace ui::widget {

// Records are rebuilt every view but may publish many times: they keep a factory, never a
// message (messages cannot be copied).
using MessageFactory = std::function<Message()>;

template <class T>
[[nodiscard]] MessageFactory factory_of(T value) {
    return [v = std::move(value)] { return Message::make(v); };
}

// Status most stock widgets are styled by.
enum class Status : std::uint8_t { Active, Hovered, Pressed, Disabled };

// Children of a widget as elements, for the variadic builders.
template <class... Es>
[[nodiscard]] std::vector<Element> elements(Es&&... es) {
    std::vector<Element> out;
    out.reserve(sizeof...(Es));
    (out.emplace_back(std::forward<Es>(es)), ...);
    return out;
}

// A press of the left button or a finger over `bounds`.
[[nodiscard]] bool is_press_over(const Event& event, Cursor cursor, const Rectangle& bounds);
// A release of the left button or a lifted finger.
[[nodiscard]] bool is_release(const Event& event);

}  // namespace ui::widget
