#pragma once
// Every event a widget can receive.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <ui/keyboard.hpp>
#include <ui/mouse.hpp>

namespace ui {

namespace touch {
using Finger = std::uint64_t;
struct FingerPressed {
    Finger id = 0;
    Point position;
    friend bool operator==(const FingerPressed&, const FingerPressed&) = default;
};
struct FingerMoved {
    Finger id = 0;
    Point position;
    friend bool operator==(const FingerMoved&, const FingerMoved&) = default;
};
struct FingerLifted {
    Finger id = 0;
    Point position;
    friend bool operator==(const FingerLifted&, const FingerLifted&) = default;
};
struct FingerLost {
    Finger id = 0;
    Point position;
    friend bool operator==(const FingerLost&, const FingerLost&) = default;
};
using Event = std::variant<FingerPressed, FingerMoved, FingerLifted, FingerLost>;
}  // namespace touch

namespace window {
struct Opened {
    std::optional<Point> position;
    Size size;
    friend bool operator==(const Opened&, const Opened&) = default;
};
struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
};
struct Moved {
    Point position;
    friend bool operator==(const Moved&, const Moved&) = default;
};
struct Resized {
    Size size;  // logical
    friend bool operator==(const Resized&, const Resized&) = default;
};
// Delivered through every widget's update just before a frame is drawn.
struct RedrawRequested {
    Instant now;
    friend bool operator==(const RedrawRequested&, const RedrawRequested&) = default;
};
struct CloseRequested {
    friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};
struct Focused {
    friend bool operator==(const Focused&, const Focused&) = default;
};
struct Unfocused {
    friend bool operator==(const Unfocused&, const Unfocused&) = default;
};
// A frame reached the screen.
struct FramePresented {
    Instant at;
    friend bool operator==(const FramePresented&, const FramePresented&) = default;
};
// A window the program asked for could not be made (the window system refused it); it stays
// closed and its id is free. The first window failing ends the run instead.
struct OpenFailed {
    std::string reason;  // the window system's own words
    friend bool operator==(const OpenFailed&, const OpenFailed&) = default;
};
using Event = std::variant<Opened, Closed, Moved, Resized, RedrawRequested, CloseRequested, Focused,
                           Unfocused, FramePresented, OpenFailed>;
}  // namespace window

namespace input_method {
struct Opened {
    friend bool operator==(const Opened&, const Opened&) = default;
};
// Text being composed; `selection` is a byte range within it.
struct Preedit {
    std::string content;
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    friend bool operator==(const Preedit&, const Preedit&) = default;
};
struct Commit {
    std::string text;
    friend bool operator==(const Commit&, const Commit&) = default;
};
struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
};
using Event = std::variant<Opened, Preedit, Commit, Closed>;
}  // namespace input_method

namespace clipboard {
enum class Kind : std::uint8_t { Standard, Primary };
// The answer to a read request; empty content when the clipboard held no text.
struct ReadResult {
    Kind kind = Kind::Standard;
    std::optional<std::string> content;
    friend bool operator==(const ReadResult&, const ReadResult&) = default;
};
// The outcome of a write request: an error text on failure.
struct WriteResult {
    Kind kind = Kind::Standard;
    std::optional<std::string> error;
    friend bool operator==(const WriteResult&, const WriteResult&) = default;
};
using Event = std::variant<ReadResult, WriteResult>;
}  // namespace clipboard

using Event = std::variant<keyboard::Event, mouse::Event, touch::Event, window::Event,
                           input_method::Event, clipboard::Event>;

enum class Status : std::uint8_t { Ignored, Captured };

template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {
};

// Small readers so widgets need not unpack the nested variants by hand.
template <class T>
[[nodiscard]] const T* event_as(const Event& event) {
    const T* out = nullptr;
    std::visit(
        [&](const auto& group) {
            using G = std::decay_t<decltype(group)>;
            if constexpr (is_alternative<T, G>::value) {
                out = std::get_if<T>(&group);
            }
        },
        event);
    return out;
}

[[nodiscard]] bool is_left_press(const Event& event);  // left button or finger press
[[nodiscard]] bool is_redraw_request(const Event& event);

}  // namespace ui
