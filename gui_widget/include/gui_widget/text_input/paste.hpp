#pragma once
// The paste protocol of the text fields: a clipboard read is requested, its text arrives later;
// while the paste key stays down the text is held so key repeat pastes it again at once.
// A key released while the read is awaited only marks it: the answer is still pasted, once,
// and not held.

#include <variant>

#include <gui_widget/text_input/value.hpp>

namespace gui_widget::text_input {

struct Pasting {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Requested {
        bool released = false;  // a key was released since the read was requested
        friend bool operator==(const Requested&, const Requested&) = default;
    };
    struct Held {
        Value value;
        friend bool operator==(const Held&, const Held&) = default;
    };
    std::variant<None, Requested, Held> state;

    [[nodiscard]] bool is_none() const { return std::holds_alternative<None>(state); }
    [[nodiscard]] const Requested* requested() const { return std::get_if<Requested>(&state); }
    [[nodiscard]] const Held* held() const { return std::get_if<Held>(&state); }

    void clear() { state = None{}; }
    // Ctrl+V: whether a clipboard read is to be requested now.
    [[nodiscard]] bool wants_read() const {
        const auto* r = requested();
        return is_none() || (r != nullptr && r->released);
    }
    void request() { state = Requested{}; }
    // Any key released.
    void key_released() {
        if (auto* r = std::get_if<Requested>(&state)) {
            r->released = true;
        } else {
            clear();
        }
    }
    // The clipboard answered with text while a read was awaited: held unless a key was
    // released meanwhile. The caller pastes the text either way.
    void received(const Value& text) {
        const auto* r = requested();
        if (r != nullptr && !r->released) {
            state = Held{text};
        } else {
            clear();
        }
    }
    friend bool operator==(const Pasting&, const Pasting&) = default;
};

}  // namespace gui_widget::text_input
