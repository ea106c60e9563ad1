#pragma once
// Timed notifications. A screen keeps a list of `Toast` records; its view wraps the page in a
// `ToastStack`, which shows one `ToastPart` card per toast at the bottom left of the window,
// publishes the screen's dismiss message when a toast's time is up or its close mark is
// pressed, and keeps each toast's timer and animations in the widget tree, matched by id.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gui_widget/animation.hpp>
#include <gui_widget/message.hpp>
#include <ui/element.hpp>
#include <ui/text.hpp>
#include <ui/widget.hpp>

namespace gui_widget {

// A random (version 4) UUID, held as its 16 bytes.
struct ToastId {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh id from the system's random source; a failing source stops the process.
    static ToastId random();
    // The canonical 8-4-4-4-12 lower-case hexadecimal form.
    [[nodiscard]] std::string to_string() const;

    friend constexpr bool operator==(const ToastId&, const ToastId&) = default;
    friend constexpr auto operator<=>(const ToastId&, const ToastId&) = default;
};

// Shown for this long when a toast names no duration.
inline constexpr Duration default_toast_duration = std::chrono::seconds(5);

struct Toast {
    ToastId id;
    std::string text;
    std::optional<Duration> duration;  // absent: 5 s
    // 1 for notices that a unit came or went; the filter-editor window leaves them out.
    std::uint8_t device_notice = 0;
    // Toasts of one setting carry the same key, so that a newer one replaces the older.
    std::optional<std::string> key;

    // A toast with a fresh id, no duration and no device notice mark.
    static Toast make(std::string text);
};

// The part's state in the widget tree, made when the toast first appears.
struct ToastPartState {
    Animation<bool> display;
    Animation<bool> slide_in;
    Animation<bool> slide_out;
    ui::text::Cached close_mark_text;
    ui::text::Cached message_text;
    ui::Instant last_frame;
    std::optional<ui::Instant> next_redraw;
    float bar_full_width = 0.0f;
};

// When an edge at a + b, moving at constant speed to reach a + c after `remaining`, next
// crosses a device pixel boundary at `scale` device pixels per unit (plus 1 ms); nothing when
// it does not move.
[[nodiscard]] std::optional<Duration> time_to_next_pixel(float a, float b, float c,
                                                         Duration remaining, float scale);

// One toast's card: its text, a close mark and a bar that grows while the toast shows; it
// slides in from the left and out again at the end of its display time.
class ToastPart final : public ui::Widget {
  public:
    static constexpr float width = 300.0f;
    static constexpr float slide_distance = -325.0f;
    // Operations see each card on screen as a custom widget of this kind, with its bounds: the
    // card takes the clicks aimed at what lies beneath it.
    static constexpr const char* card_kind = "toast_card";

    ToastPart(std::string text, Duration duration, MessageFactory on_click);
    ToastPart(ToastPart&&) = default;

    [[nodiscard]] ui::Sizing size() const override;
    [[nodiscard]] ui::Tag tag() const override;
    [[nodiscard]] ui::State state() const override;
    void diff(ui::Tree& tree) override;
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;
    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport,
        const ui::Renderer& renderer) const override;

  private:
    std::string text_;
    Duration duration_;
    MessageFactory on_click_;
};

// The close button's bounds, in the coordinates of the part's layout.
[[nodiscard]] ui::Rectangle toast_part_offset(ui::Layout layout, const ui::Tree& tree);

struct ToastTimer {
    std::optional<ui::Instant> started;  // absent once fired or stopped
    ToastId id;
    Duration timeout{};
};

struct ToastStackState {
    std::vector<ToastTimer> timers;
    // Set by draw, cleared whenever the overlay is built: the overlay built right after a draw
    // reuses the toast positions instead of laying them out again.
    mutable bool drawn = false;
};

class ToastStack final : public ui::Widget {
  public:
    using OnClose = std::function<ui::Message(ToastId)>;

    struct Entry {
        ToastPart part;
        ToastId id;
        Duration duration;
    };

    static constexpr float default_bottom_offset = 60.0f;
    static constexpr float spacing = 20.0f;

    ToastStack(ui::Element content, std::span<const Toast> toasts, OnClose on_close);
    template <class F>
    ToastStack(ui::Element content, std::span<const Toast> toasts, F on_close)
        : ToastStack(std::move(content), toasts,
                     OnClose(message_fn<ToastId>(std::move(on_close)))) {}
    ToastStack(ToastStack&&) = default;

    ToastStack&& bottom_offset(float offset) && {
        bottom_offset_ = offset;
        return std::move(*this);
    }

    [[nodiscard]] ui::Sizing size() const override;
    [[nodiscard]] ui::Tag tag() const override;
    [[nodiscard]] ui::State state() const override;
    void diff(ui::Tree& tree) override;
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;
    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport,
        const ui::Renderer& renderer) const override;
    std::optional<ui::overlay::Element> overlay(ui::Tree& tree, ui::Layout layout,
                                                const ui::Renderer& renderer,
                                                const ui::Rectangle& viewport,
                                                ui::Vector translation, ui::Size area) override;

  private:
    std::vector<Entry> entries_;
    ui::Element content_;
    OnClose on_close_;
    float bottom_offset_ = default_bottom_offset;
};

}  // namespace gui_widget
