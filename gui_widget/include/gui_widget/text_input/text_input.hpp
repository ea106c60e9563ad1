#pragma once
// The single-line text input. A view builds a record from the screen's text on every pass; the
// caret, selection, focus, paste state and shaped texts live in `TextInputState` in the
// toolkit's tree. Every edit publishes the whole new text; the screen stores it and builds the
// next view from it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <gui_widget/message.hpp>
#include <gui_widget/text_input/paste.hpp>
#include <gui_widget/text_input/value.hpp>
#include <ui/element.hpp>
#include <ui/operation.hpp>
#include <ui/text.hpp>
#include <ui/widget.hpp>

namespace gui_widget::text_input {

enum class Alignment : std::uint8_t { Left, Center, Right };

// Look-relevant status.
struct Status {
    enum class Kind : std::uint8_t { Active, Hovered, Focused, Disabled };
    Kind kind = Kind::Active;
    bool is_hovered = false;  // Focused only

    static constexpr Status active() { return {Kind::Active, false}; }
    static constexpr Status hovered() { return {Kind::Hovered, false}; }
    static constexpr Status focused(bool hovered) { return {Kind::Focused, hovered}; }
    static constexpr Status disabled() { return {Kind::Disabled, false}; }
    friend constexpr bool operator==(Status, Status) = default;
};

struct Style {
    ui::Background background = ui::Color::white;
    ui::Border border;
    ui::Color icon_color;
    ui::Color placeholder_color;
    ui::Color value_color;  // the text and the caret
    ui::Color selection_color;
};
using StyleFn = std::function<Style(const ui::Theme&, Status)>;

// The default look, from the theme's extended palette.
[[nodiscard]] Style default_style(const ui::Theme& theme, Status status);

struct Icon {
    enum class Side : std::uint8_t { Left, Right };
    ui::Font font;
    char32_t code_point = 0;
    std::optional<float> size;  // absent: the renderer's default text size
    float spacing = 0.0f;
    Side side = Side::Left;
};

struct Focus {
    ui::Instant updated_at;  // the caret blink is timed from here
    ui::Instant now;         // the last timed redraw
    bool is_window_focused = true;
};

struct Preedit {
    std::string content;
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    std::optional<float> text_size;
};

struct Drag {
    enum class Mode : std::uint8_t { Select, SelectWords };
    Mode mode = Mode::Select;
    std::size_t anchor = 0;  // SelectWords: the double-clicked position
};

// Caret and scroll offset of a cluster position in a shaped text in an area `width` wide.
struct CaretMeasure {
    float x = 0.0f;
    float offset = 0.0f;
};
[[nodiscard]] CaretMeasure measure_caret(const ui::Paragraph& paragraph, float width,
                                         std::size_t position);

// Cluster position of a byte offset of `content`, offsets past the end counting on.
[[nodiscard]] std::size_t offset_to_position(std::string_view content, std::size_t offset);

// The caret blink: shown during the even 500 ms phases counted from `updated_at`.
[[nodiscard]] bool caret_shown(const Focus& focus);
// When the next blink flip is due after a frame at `t`.
[[nodiscard]] ui::Instant next_blink(const Focus& focus, ui::Instant t);

struct TextInputState {
    Cursor cursor;
    std::optional<Drag> drag;
    std::optional<Preedit> preedit;
    ui::text::Cached value_paragraph;
    ui::text::Cached placeholder_paragraph;
    ui::text::Cached icon_paragraph;
    Pasting pasting;
    std::optional<Focus> focus;
    std::optional<ui::mouse::Click> last_click;
    ui::keyboard::Modifiers keyboard_modifiers;

    [[nodiscard]] bool is_focused() const { return focus.has_value(); }
    // Focus with the caret at the end and the blink restarted (the toolkit's focus operation).
    void gain_focus(ui::Instant at);
    void unfocus() { focus.reset(); }
    [[nodiscard]] const std::string& shown_text() const;
    void caret_to_start() { cursor.move_to(0); }
    void caret_to_end() { cursor.move_to(end_position); }
    void caret_to_offset(std::size_t offset);
    void select_all() { cursor.select_range(0, end_position); }
    void select_offsets(std::size_t a, std::size_t b);
};

class TextInput final : public ui::Widget {
  public:
    TextInput(std::string placeholder, std::string_view value)
        : placeholder_(std::move(placeholder)), value_(value) {}
    TextInput(std::string placeholder, Value value)
        : placeholder_(std::move(placeholder)), value_(std::move(value)) {}
    TextInput(TextInput&&) = default;
    TextInput& operator=(TextInput&&) = default;

    TextInput&& id(ui::widget::Id id) && {
        return set([&] { id_ = std::move(id); });
    }
    TextInput&& secure(bool on) && {
        return set([&] { is_secure_ = on; });
    }
    TextInput&& font(ui::Font f) && {
        return set([&] { font_ = std::move(f); });
    }
    TextInput&& width(ui::Length w) && {
        return set([&] { width_ = w; });
    }
    TextInput&& padding(ui::Padding p) && {
        return set([&] { padding_ = p; });
    }
    TextInput&& padding(float p) && {
        return set([&] { padding_ = ui::Padding::all(p); });
    }
    TextInput&& size(float s) && {
        return set([&] { size_ = s; });
    }
    TextInput&& line_height(ui::LineHeight h) && {
        return set([&] { line_height_ = h; });
    }
    TextInput&& align(Alignment a) && {
        return set([&] { alignment_ = a; });
    }
    TextInput&& hinting(bool on) && {
        return set([&] { hinting_ = on; });
    }
    template <class F>
    TextInput&& on_input(F f) && {
        return set([&] { on_input_ = message_fn<std::string>(std::move(f)); });
    }
    template <class F>
    TextInput&& on_paste(F f) && {
        return set([&] { on_paste_ = message_fn<std::string>(std::move(f)); });
    }
    template <class F>
    TextInput&& on_press(F f) && {
        return set([&] { on_press_ = message_fn<std::string>(std::move(f)); });
    }
    template <class T>
    TextInput&& on_submit(T message) && {
        return set([&] { on_submit_ = message_of(std::move(message)); });
    }
    template <class T>
    TextInput&& on_unfocus(T message) && {
        return set([&] { on_unfocus_ = message_of(std::move(message)); });
    }
    TextInput&& icon(Icon i) && {
        return set([&] { icon_ = std::move(i); });
    }
    TextInput&& style(StyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    [[nodiscard]] const Value& value() const { return value_; }
    [[nodiscard]] const std::optional<Status>& last_status() const { return last_status_; }

    [[nodiscard]] ui::Sizing size() const override { return {width_, ui::Length::shrink()}; }
    [[nodiscard]] ui::Tag tag() const override { return ui::Tag::of<TextInputState>(); }
    [[nodiscard]] ui::State state() const override { return ui::State::make(TextInputState{}); }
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

    // For the container form and the spin box: the same steps on a given state and layout.
    void operate_state(TextInputState& state, ui::Layout layout,
                       ui::operation::Operation& operation);

    // The cluster position under `target` (horizontal distance into the text as laid out).
    [[nodiscard]] static std::optional<std::size_t> hit_test(float width, float height,
                                                             const Value& value,
                                                             const TextInputState& state,
                                                             float target);
    [[nodiscard]] ui::InputMethod input_method(const TextInputState& state,
                                               const ui::Rectangle& text_area) const;
    void rebuild_value_paragraph(const ui::Renderer& renderer, TextInputState& state, float height,
                                 const Value& shown) const;

  private:
    template <class F>
    TextInput&& set(F&& f) {
        f();
        return std::move(*this);
    }
    [[nodiscard]] Value shown_value() const { return is_secure_ ? value_.secure() : value_; }
    [[nodiscard]] ui::text::Text describe(const ui::Renderer& renderer, std::string content,
                                          float height) const;
    [[nodiscard]] float alignment_offset(const ui::Paragraph& paragraph, float width) const;
    [[nodiscard]] Status status(const TextInputState& state, ui::Layout layout,
                                ui::Cursor cursor) const;

    // Event handling. A handler answering a bool is true when the update ends without the
    // status check.
    void track_status(const TextInputState& state, const ui::Event& event, ui::Layout layout,
                      ui::Cursor cursor, ui::Shell& shell);
    void on_redraw(TextInputState& state, const ui::window::RedrawRequested& redraw,
                   ui::Layout layout, ui::Shell& shell) const;
    void on_preedit(TextInputState& state, const ui::input_method::Preedit& preedit,
                    ui::Shell& shell) const;
    bool on_input_method_commit(TextInputState& state, const ui::input_method::Commit& commit,
                                ui::Layout layout, const ui::Renderer& renderer, ui::Shell& shell);
    void on_clipboard_read(TextInputState& state, const ui::clipboard::ReadResult& result,
                           ui::Layout layout, const ui::Renderer& renderer, ui::Shell& shell);
    bool on_key_pressed(TextInputState& state, const ui::keyboard::KeyPressed& key,
                        ui::Layout layout, const ui::Renderer& renderer, ui::Shell& shell);
    // Ctrl (Cmd) with a letter: true when the letter is a shortcut of the field.
    bool on_shortcut(TextInputState& state, const ui::keyboard::KeyPressed& key, ui::Layout layout,
                     const ui::Renderer& renderer, ui::Shell& shell);
    void copy_selection(const TextInputState& state, ui::Shell& shell) const;
    void cut_selection(TextInputState& state, ui::Layout layout, const ui::Renderer& renderer,
                       ui::Shell& shell);
    void paste_clipboard(TextInputState& state, ui::Layout layout, const ui::Renderer& renderer,
                         ui::Shell& shell);
    void select_all_text(TextInputState& state, ui::Shell& shell) const;
    // True when the text took the key (a control character leaves it to the named keys).
    bool on_typed_text(TextInputState& state, const std::string& text, ui::Layout layout,
                       const ui::Renderer& renderer, ui::Shell& shell);
    bool on_named_key(TextInputState& state, const ui::keyboard::KeyPressed& key, ui::Layout layout,
                      const ui::Renderer& renderer, ui::Shell& shell);
    void submit(ui::Shell& shell) const;
    // Backspace (`back`) or Delete; Ctrl takes the word, or the whole side when secure.
    bool erase(TextInputState& state, bool back, ui::Layout layout, const ui::Renderer& renderer,
               ui::Shell& shell);
    // Home, End and the horizontal arrows; Shift selects, Ctrl moves by words.
    void move_caret(TextInputState& state, const ui::keyboard::Key& key, ui::Shell& shell) const;
    void on_press(TextInputState& state, ui::Layout layout, ui::Cursor cursor, ui::Shell& shell);
    void on_drag(TextInputState& state, ui::Layout layout, ui::Point position, ui::Shell& shell);
    // Publishes the whole new text, captures, restarts the blink, reshapes the text.
    void complete_edit(TextInputState& state, ui::Layout layout, const ui::Renderer& renderer,
                       ui::Shell& shell, bool paste);

    std::optional<ui::widget::Id> id_;
    std::string placeholder_;
    Value value_;
    bool is_secure_ = false;
    std::optional<ui::Font> font_;
    ui::Length width_ = ui::Length::fill();
    ui::Padding padding_ = ui::Padding::all(5.0f);
    std::optional<float> size_;
    std::optional<ui::LineHeight> line_height_;
    Alignment alignment_ = Alignment::Left;
    bool hinting_ = false;
    std::function<ui::Message(std::string)> on_input_;
    std::function<ui::Message(std::string)> on_paste_;
    std::function<ui::Message(std::string)> on_press_;
    MessageFactory on_submit_;
    MessageFactory on_unfocus_;
    std::optional<Icon> icon_;
    StyleFn style_ = default_style;
    std::optional<Status> last_status_;
};

}  // namespace gui_widget::text_input
