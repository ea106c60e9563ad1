#pragma once
// The numeric field of the editors: fixed-point text with an up and a down arrow. The number is
// the screen's (a `SpinBoxModel`); the widget reports every edit and every commit as a
// `SpinBoxChange` and, until the next view, works on its own pending value and text so a burst
// of events builds on the latest state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gui_widget/managed_spin_box/model.hpp>
#include <gui_widget/message.hpp>
#include <gui_widget/text_input/paste.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <gui_widget/text_input/value.hpp>
#include <ui/text.hpp>
#include <ui/widget.hpp>

namespace gui_widget::managed_spin_box {

enum class SpinBoxStatus : std::uint8_t { Active, Hovered, Focused };
enum class SpinBoxPart : std::uint8_t { Field, UpArrow, DownArrow };
enum class Arrow : std::uint8_t { Up, Down };

struct SpinBoxState {
    text_input::Cursor cursor;
    std::optional<std::int64_t> pending_value;
    ui::text::Cached text_paragraph;
    // The clusters of `text_paragraph`'s content, kept with it so drawing segments nothing.
    text_input::Value shown_text;
    ui::text::Cached up_arrow_paragraph;
    ui::text::Cached down_arrow_paragraph;
    std::optional<text_input::Value> editing_text;
    text_input::Pasting pasting;
    std::optional<text_input::Focus> focus;
    std::optional<ui::mouse::Click> last_click;
    ui::keyboard::Modifiers keyboard_modifiers;
    Decimals decimals = 1;
    bool is_dragging = false;
    std::optional<Arrow> pressed_arrow;

    void unfocus() {
        focus.reset();
        pasting.clear();
    }
};

// The three regions in window coordinates: text, up arrow, down arrow.
struct SpinBoxRegions {
    ui::Rectangle text;
    ui::Rectangle up;
    ui::Rectangle down;
};
[[nodiscard]] SpinBoxRegions spin_box_regions(ui::Layout layout);

// current ± step × factor, clamped.
[[nodiscard]] std::int64_t step_up(const SpinBoxModel& model, std::int64_t current,
                                   std::int64_t factor);
[[nodiscard]] std::int64_t step_down(const SpinBoxModel& model, std::int64_t current,
                                     std::int64_t factor);
[[nodiscard]] std::int64_t step_value(const SpinBoxModel& model, std::optional<std::int64_t> base,
                                      Arrow direction, std::int64_t factor);
// 1, 10 with Shift or Ctrl, 100 with Shift or Ctrl and Alt.
[[nodiscard]] std::int64_t step_factor(ui::keyboard::Modifiers modifiers);
// A character other than digits, "." and (while min < 0) "-".
[[nodiscard]] bool has_invalid_chars(std::string_view text, const SpinBoxModel& model);
// `s` pasted over `cursor` in `text`, checked as a number text of the model's field; nothing
// when refused (the cursor has moved all the same; callers restore it).
[[nodiscard]] std::optional<std::string> insert_text(const SpinBoxModel& model,
                                                     text_input::Value text,
                                                     text_input::Cursor& cursor,
                                                     std::string_view s);
// The distance a sound wave covers in the delay of a hundredths-of-a-millisecond model:
// "1.234m", "12.3cm", "5mm", or nothing for no delay.
[[nodiscard]] std::optional<std::string> delay_distance(std::int64_t hundredths_ms);

class ManagedSpinBox final : public ui::Widget {
  public:
    template <class F>
    ManagedSpinBox(const SpinBoxModel& model, F on_change)
        : model_(&model), on_change_(message_fn<SpinBoxChange>(std::move(on_change))) {}
    template <class F>
    ManagedSpinBox(std::shared_ptr<const SpinBoxModel> model, F on_change)
        : model_(model.get()),
          shared_(std::move(model)),
          on_change_(message_fn<SpinBoxChange>(std::move(on_change))) {}
    ManagedSpinBox(ManagedSpinBox&&) = default;
    ManagedSpinBox& operator=(ManagedSpinBox&&) = default;

    [[nodiscard]] const SpinBoxModel& model() const { return *model_; }
    [[nodiscard]] const std::optional<SpinBoxStatus>& last_status() const { return last_status_; }

    [[nodiscard]] ui::Sizing size() const override {
        return {ui::Length::fill(), ui::Length::shrink()};
    }
    [[nodiscard]] ui::Tag tag() const override { return ui::Tag::of<SpinBoxState>(); }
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
    // Operations see the field as a custom widget of kind `spin_box_kind` with its state, then
    // the text it shows (in its text region).
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;
    static constexpr const char* spin_box_kind = "spin_box";

    // The cluster position under a horizontal offset into the text region.
    [[nodiscard]] static std::optional<std::size_t> cursor_position_at(
        float width, float height, const text_input::Value& value, const SpinBoxState& state,
        float offset);

  private:
    [[nodiscard]] Decimals decimals() const { return model_->decimals; }
    [[nodiscard]] std::int64_t current_value(const SpinBoxState& state) const {
        return state.pending_value.value_or(model_->value);
    }
    [[nodiscard]] text_input::Value current_text(const SpinBoxState& state) const {
        return state.editing_text.value_or(model_->text);
    }
    void set_pending_value(SpinBoxState& state, std::int64_t value) const;
    void commit_spin_value(SpinBoxState& state, ui::Shell& shell, std::int64_t value) const;
    std::optional<std::string> insert_typed_text(SpinBoxState& state, std::string_view s) const;
    void rebuild_text(const ui::Renderer& renderer, SpinBoxState& state, float height,
                      const std::string& text) const;
    // Publishes an accepted edit and shows it.
    void accept_edit(SpinBoxState& state, const ui::Renderer& renderer, ui::Shell& shell,
                     ui::Layout layout, const std::string& text) const;
    void paste_text(SpinBoxState& state, const ui::Renderer& renderer, ui::Shell& shell,
                    ui::Layout layout, std::string_view text) const;

    // Event handling. A handler answering a bool is true when the handling ends without the
    // status step.
    void track_status(const SpinBoxState& state, const ui::Event& event, ui::Layout layout,
                      ui::Cursor cursor, ui::Shell& shell);
    void on_wheel(SpinBoxState& state, const ui::mouse::WheelScrolled& wheel, ui::Layout layout,
                  ui::Cursor cursor, ui::Shell& shell) const;
    void on_redraw(SpinBoxState& state, const ui::window::RedrawRequested& redraw,
                   ui::Shell& shell) const;
    bool on_clipboard_read(SpinBoxState& state, const ui::clipboard::ReadResult& result,
                           ui::Layout layout, const ui::Renderer& renderer, ui::Shell& shell) const;
    bool on_key_pressed(SpinBoxState& state, const ui::keyboard::KeyPressed& key, ui::Layout layout,
                        const ui::Renderer& renderer, ui::Shell& shell);
    // Ctrl with a letter: true when the letter is a shortcut of the field.
    bool on_shortcut(SpinBoxState& state, const ui::keyboard::KeyPressed& key, ui::Layout layout,
                     const ui::Renderer& renderer, ui::Shell& shell) const;
    void select_all_text(SpinBoxState& state, ui::Shell& shell) const;
    void copy_selection(const SpinBoxState& state, ui::Shell& shell) const;
    void paste_clipboard(SpinBoxState& state, ui::Layout layout, const ui::Renderer& renderer,
                         ui::Shell& shell) const;
    // True when the text took the key (text with other than number characters leaves it to the
    // named keys).
    bool on_typed_text(SpinBoxState& state, std::string_view text, ui::Layout layout,
                       const ui::Renderer& renderer, ui::Shell& shell) const;
    void on_named_key(SpinBoxState& state, const ui::keyboard::Key& key, ui::Layout layout,
                      const ui::Renderer& renderer, ui::Shell& shell) const;
    // Enter: commits the typed number and lets go of focus.
    void commit_and_leave(SpinBoxState& state, ui::Shell& shell) const;
    // Up or Down: commits the value one step on.
    void step_by_key(SpinBoxState& state, Arrow direction, ui::Shell& shell) const;
    // Home, End and the horizontal arrows; Shift selects, Ctrl moves by words.
    void move_caret(SpinBoxState& state, const ui::keyboard::Key& key, ui::Shell& shell) const;
    // Backspace (`back`) or Delete; Ctrl takes the word.
    void erase(SpinBoxState& state, bool back, ui::Layout layout, const ui::Renderer& renderer,
               ui::Shell& shell) const;
    // Escape: commits the value as it stands, drops the typed text and lets go of focus.
    void cancel_edit(SpinBoxState& state, ui::Shell& shell) const;
    void on_press(SpinBoxState& state, ui::Layout layout, ui::Cursor cursor, ui::Shell& shell);
    void on_move(SpinBoxState& state, ui::Layout layout, ui::Point position, ui::Shell& shell);
    void on_release(SpinBoxState& state, ui::Layout layout, ui::Cursor cursor, ui::Shell& shell);

    const SpinBoxModel* model_;
    std::shared_ptr<const SpinBoxModel> shared_;
    std::function<ui::Message(SpinBoxChange)> on_change_;
    std::optional<SpinBoxStatus> last_status_;
    std::optional<SpinBoxPart> last_hovered_part_;
};

}  // namespace gui_widget::managed_spin_box
