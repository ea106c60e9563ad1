#pragma once
// Helpers of the widget tests: a controllable clock, key events and message reading.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gui_widget/clock.hpp>
#include <ui/operation.hpp>
#include <ui/testing/harness.hpp>
#include <ui/testing/shown.hpp>

namespace gui_widget::test {

using namespace std::chrono_literals;

// A clock that moves only when told.
struct TestClock {
    ui::Instant t = ui::Instant{} + std::chrono::hours(1);
    ScopedTestClock scope{[this] { return t; }};
    void advance(std::chrono::milliseconds d) { t += d; }
};

template <class T>
std::vector<T> take(ui::testing::Harness& h) {
    std::vector<T> out;
    for (auto& m : h.take_messages()) {
        EXPECT_TRUE(m.holds<T>()) << "unexpected message " << m.type().name();
        if (m.holds<T>()) {
            out.push_back(std::move(m).take<T>());
        }
    }
    return out;
}

inline ui::Status modifiers(ui::testing::Harness& h, ui::keyboard::Modifiers m) {
    return h.send(ui::Event{ui::keyboard::Event{ui::keyboard::ModifiersChanged{m}}});
}
inline constexpr ui::keyboard::Modifiers ctrl{false, true, false, false};
inline constexpr ui::keyboard::Modifiers shift{true, false, false, false};
inline constexpr ui::keyboard::Modifiers ctrl_shift{true, true, false, false};
inline constexpr ui::keyboard::Modifiers none{};

// A key press of a letter as a shortcut (no text), the way the platform reports Ctrl+letter.
inline ui::Event letter(char c) {
    ui::keyboard::KeyPressed k;
    k.key = ui::keyboard::Key::character(std::string(1, c));
    k.modified_key = k.key;
    k.physical_key =
        static_cast<ui::keyboard::Code>(static_cast<int>(ui::keyboard::Code::KeyA) + (c - 'a'));
    return ui::Event{ui::keyboard::Event{std::move(k)}};
}
inline ui::Event release_letter(char c) {
    ui::keyboard::KeyReleased k;
    k.key = ui::keyboard::Key::character(std::string(1, c));
    k.modified_key = k.key;
    return ui::Event{ui::keyboard::Event{std::move(k)}};
}
inline ui::Event release_named(ui::keyboard::Named n) {
    ui::keyboard::KeyReleased k;
    k.key = ui::keyboard::Key::named(n);
    k.modified_key = k.key;
    return ui::Event{ui::keyboard::Event{std::move(k)}};
}
// A key press carrying text (what typing produces), for texts of several characters.
inline ui::Event typed(std::string text) {
    ui::keyboard::KeyPressed k;
    k.key = ui::keyboard::Key::character(text);
    k.modified_key = k.key;
    k.text = std::move(text);
    return ui::Event{ui::keyboard::Event{std::move(k)}};
}
inline ui::Event clipboard(std::optional<std::string> text) {
    return ui::Event{ui::clipboard::Event{
        ui::clipboard::ReadResult{ui::clipboard::Kind::Standard, std::move(text)}}};
}
inline ui::Event wheel(ui::mouse::ScrollDelta d) {
    return ui::Event{ui::mouse::Event{ui::mouse::WheelScrolled{d}}};
}

// One event straight through the window's tree, to see the clipboard reads it asks for.
struct Outcome {
    ui::Status status = ui::Status::Ignored;
    std::size_t clipboard_reads = 0;
};
inline Outcome send_reading(ui::testing::Harness& h, const ui::Event& event,
                            std::vector<ui::Message>& messages) {
    auto result =
        h.ui().update(std::span<const ui::Event>(&event, 1), h.cursor(), h.renderer(), messages);
    return {result.statuses.empty() ? ui::Status::Ignored : result.statuses.front(),
            result.clipboard_reads.size()};
}

// Every text the tree reports to operations, with its bounds, in tree order.
inline ui::testing::Shown texts_of(ui::testing::Harness& h) {
    return ui::testing::shown_by(h);
}

}  // namespace gui_widget::test
