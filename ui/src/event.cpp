/*
 * Classifies input events and interprets clicks and keys. A click compares itself with the
 * previous one to tell single, double and triple presses apart, so the caller must pass the last
 * click back in. Keys are reduced to a Latin character, by what they type if possible and by their
 * physical place otherwise.
 */
#include <ui/event.hpp>

namespace ui {

bool is_left_press(const Event& event) {
    if (const auto* p = event_as<mouse::ButtonPressed>(event)) {
        return p->button == mouse::Button::left();
    }
    // A finger press counts as a left press, so widgets can treat touch and mouse alike.
    return event_as<touch::FingerPressed>(event) != nullptr;
}

bool is_redraw_request(const Event& event) {
    return event_as<window::RedrawRequested>(event) != nullptr;
}

namespace mouse {

Click::Click(Point position, Button button, Instant time, const std::optional<Click>& previous)
    : position_(position), button_(button), time_(time), kind_(Kind::Single) {
    // The gap counts in whole milliseconds, so 300.9 ms still continues the series; a press at
    // the same instant (or earlier, from a clock step) does not.
    if (!previous || previous->button_ != button || time <= previous->time_ ||
        std::chrono::duration_cast<std::chrono::milliseconds>(time - previous->time_) > interval ||
        previous->position_.distance(position) >= max_distance) {
        return;
    }
    switch (previous->kind_) {
        case Kind::Single:
            kind_ = Kind::Double;
            break;
        case Kind::Double:
            kind_ = Kind::Triple;
            break;
        case Kind::Triple:
            // A fourth quick click goes back to Double, so a long series runs Single, Double,
            // Triple, Double, Triple.
            kind_ = Kind::Double;
            break;
    }
}

}  // namespace mouse

namespace keyboard {

std::optional<char> to_latin(const Key& key, Code physical_key) {
    // The typed character wins when it is a single printable ASCII byte, which respects layouts
    // that move Latin letters around. Letters are lowered, so Shift or Caps Lock does not change
    // the result.
    if (const auto* c = key.as_character(); c != nullptr && c->size() == 1) {
        const auto ch = static_cast<unsigned char>((*c)[0]);
        if (ch >= 0x20 && ch < 0x7F) {
            return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        }
    }
    // Fallback for keys that type something else, such as a Cyrillic letter. The range tests need
    // KeyA to KeyZ and Digit0 to Digit9 to be consecutive in the enum; KeyC then gives 'a' + 2 =
    // 'c'.
    const auto code = static_cast<int>(physical_key);
    const auto a = static_cast<int>(Code::KeyA);
    const auto z = static_cast<int>(Code::KeyZ);
    const auto d0 = static_cast<int>(Code::Digit0);
    const auto d9 = static_cast<int>(Code::Digit9);
    if (code >= a && code <= z) {
        return static_cast<char>('a' + (code - a));
    }
    if (code >= d0 && code <= d9) {
        return static_cast<char>('0' + (code - d0));
    }
    switch (physical_key) {
        case Code::Minus:
            return '-';
        case Code::Equal:
            return '=';
        case Code::BracketLeft:
            return '[';
        case Code::BracketRight:
            return ']';
        case Code::Backslash:
            return '\\';
        case Code::Semicolon:
            return ';';
        case Code::Quote:
            return '\'';
        case Code::Backquote:
            return '`';
        case Code::Comma:
            return ',';
        case Code::Period:
            return '.';
        case Code::Slash:
            return '/';
        default:
            return std::nullopt;
    }
}

}  // namespace keyboard
}  // namespace ui
