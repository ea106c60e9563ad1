// The event handling of the text input: keys, clipboard and input method edit the value and
// move the caret; presses, drags and window events give focus, select and time the blink.

#include <gui_widget/clock.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

#include "text_input/field_events.hpp"
#include "text_input/unicode.hpp"

namespace gui_widget::text_input {

namespace {

using ui::keyboard::Named;

std::optional<char> latin(const ui::keyboard::Key& key, ui::keyboard::Code physical) {
    return ui::keyboard::to_latin(key, physical);
}

// The first child holds the text itself. Hit tests and caret geometry use its bounds, while hover
// and press checks use the bounds of the whole field.
ui::Layout text_area(ui::Layout layout) {
    return layout.child(0);
}

// Opening leaves an empty preedit in place rather than none, and closing takes it back to none.
// Neither handler looks at focus, unlike on_preedit.
void on_input_method_opened(TextInputState& state, ui::Shell& shell) {
    state.preedit = Preedit{};
    shell.request_redraw();
}

void on_input_method_closed(TextInputState& state, ui::Shell& shell) {
    state.preedit.reset();
    shell.request_redraw();
}

// Escape: the field lets go of focus, drag, paste and the modifiers it saw.
void drop_focus(TextInputState& state, ui::Shell& shell) {
    state.focus.reset();
    state.drag.reset();
    state.pasting.clear();
    state.keyboard_modifiers = {};
    shell.capture_event();
}

}  // namespace

// The order of the tests decides the result: a field without on_input_ reports disabled even while
// it holds focus, and focus outranks hovering, which is then passed along as a flag.
Status TextInput::status(const TextInputState& state, ui::Layout layout, ui::Cursor cursor) const {
    if (!on_input_) {
        return Status::disabled();
    }
    const bool over = cursor.is_over(layout.bounds());
    if (state.focus) {
        return Status::focused(over);
    }
    return over ? Status::hovered() : Status::active();
}

// Last step of each edit, run after value_ and the cursor have changed. The callers return early
// when on_input_ is not set, because it is the fallback callback here: a paste uses on_paste_ if
// there is one, and other edits go to on_input_.
void TextInput::complete_edit(TextInputState& state, ui::Layout layout,
                              const ui::Renderer& renderer, ui::Shell& shell, bool paste) {
    const auto& callback = (paste && on_paste_) ? on_paste_ : on_input_;
    shell.publish(callback(value_.to_string()));
    shell.capture_event();
    if (state.focus) {
        state.focus->updated_at = now();
    }
    // The paragraph has to be rebuilt from the new value, since on_press and on_drag measure the
    // alignment offset on it and would otherwise place the caret by the old text.
    rebuild_value_paragraph(renderer, state, text_area(layout).bounds().height, shown_value());
}

void TextInput::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                       const ui::Renderer& renderer, ui::Shell& shell,
                       const ui::Rectangle& viewport) {
    (void)viewport;
    auto& state = tree.state.downcast<TextInputState>();
    // Set when a handler has finished with the event for good, such as typed text or a shortcut.
    // The status check at the bottom is then skipped. A clipboard result skips it too, by
    // returning directly.
    bool ended = false;

    if (const auto* key = ui::event_as<ui::keyboard::KeyPressed>(event)) {
        ended = on_key_pressed(state, *key, layout, renderer, shell);
    } else if (const auto* released = ui::event_as<ui::keyboard::KeyReleased>(event)) {
        on_key_released(state.pasting, state.focus, *released, shell);
    } else if (const auto* modifiers = ui::event_as<ui::keyboard::ModifiersChanged>(event)) {
        state.keyboard_modifiers = modifiers->modifiers;
    } else if (const auto position = moved_position(event)) {
        on_drag(state, layout, *position, shell);
    } else if (ui::is_left_press(event)) {
        on_press(state, layout, cursor, shell);
    } else if (ui::widget::is_release(event) ||
               ui::event_as<ui::touch::FingerLost>(event) != nullptr) {
        state.drag.reset();
    } else if (const auto* redraw = ui::event_as<ui::window::RedrawRequested>(event)) {
        on_redraw(state, *redraw, layout, shell);
    } else if (ui::event_as<ui::window::Focused>(event) != nullptr) {
        on_window_focused(state.focus, shell);
    } else if (ui::event_as<ui::window::Unfocused>(event) != nullptr) {
        on_window_unfocused(state.focus);
    } else if (ui::event_as<ui::input_method::Opened>(event) != nullptr) {
        on_input_method_opened(state, shell);
    } else if (ui::event_as<ui::input_method::Closed>(event) != nullptr) {
        on_input_method_closed(state, shell);
    } else if (const auto* preedit = ui::event_as<ui::input_method::Preedit>(event)) {
        on_preedit(state, *preedit, shell);
    } else if (const auto* commit = ui::event_as<ui::input_method::Commit>(event)) {
        ended = on_input_method_commit(state, *commit, layout, renderer, shell);
    } else if (const auto* result = ui::event_as<ui::clipboard::ReadResult>(event)) {
        on_clipboard_read(state, *result, layout, renderer, shell);
        return;
    }

    if (!ended) {
        track_status(state, event, layout, cursor, shell);
    }
}

// A redraw request stores the status of the frame being drawn, and later events are compared with
// it. If the pointer enters an unfocused field, active becomes hovered and a redraw is requested.
// Before the first redraw there is nothing to compare, so nothing is requested.
void TextInput::track_status(const TextInputState& state, const ui::Event& event, ui::Layout layout,
                             ui::Cursor cursor, ui::Shell& shell) {
    const Status current = status(state, layout, cursor);
    if (ui::is_redraw_request(event)) {
        last_status_ = current;
    } else if (last_status_ && *last_status_ != current) {
        shell.request_redraw();
    }
}

void TextInput::on_redraw(TextInputState& state, const ui::window::RedrawRequested& redraw,
                          ui::Layout layout, ui::Shell& shell) const {
    if (state.focus && state.focus->is_window_focused) {
        // Only a plain caret needs a timed redraw for its blink; a selection schedules none. The
        // state is read through value_, so a selection that has shrunk to one point counts as a
        // caret.
        if (std::holds_alternative<Index>(state.cursor.state(value_))) {
            state.focus->now = redraw.now;
            shell.request_redraw_at(next_blink(*state.focus, redraw.now));
        }
        // Sent on each redraw while both field and window have focus, for a caret and a selection
        // alike, so the input method gets the current geometry.
        shell.request_input_method(input_method(state, text_area(layout).bounds()));
    }
}

// Each event replaces the whole preedit and leaves value_ untouched; text enters the value only
// with a commit. Without focus the event is ignored.
void TextInput::on_preedit(TextInputState& state, const ui::input_method::Preedit& preedit,
                           ui::Shell& shell) const {
    if (state.focus) {
        state.preedit = Preedit{preedit.content, preedit.selection, size_};
        shell.request_redraw();
    }
}

// Committed text may hold several graphemes, so it goes in through paste rather than insert, yet
// it is reported as ordinary input by passing false to complete_edit. Returns true only for a
// focused field that cannot be edited.
bool TextInput::on_input_method_commit(TextInputState& state,
                                       const ui::input_method::Commit& commit, ui::Layout layout,
                                       const ui::Renderer& renderer, ui::Shell& shell) {
    if (state.focus) {
        if (!on_input_) {
            return true;
        }
        ValueEditor(value_, state.cursor).paste(Value(commit.text));
        state.pasting.clear();
        complete_edit(state, layout, renderer, shell, false);
    }
    return false;
}

// Second half of a paste begun by paste_clipboard. The answer arrives as a later event, so the
// field may have lost focus or become disabled in between, and both are checked again before the
// value is touched.
void TextInput::on_clipboard_read(TextInputState& state, const ui::clipboard::ReadResult& result,
                                  ui::Layout layout, const ui::Renderer& renderer,
                                  ui::Shell& shell) {
    if (!on_input_ || !state.focus) {
        return;
    }
    // A result of another clipboard kind, or one this field did not ask for, must not end up in
    // the value.
    if (result.kind != ui::clipboard::Kind::Standard || !state.pasting.requested()) {
        return;
    }
    // The read brought no content, so the pending request is dropped and the value stays as it is,
    // with no callback.
    if (!result.content) {
        state.pasting.clear();
        return;
    }
    const Value text(*result.content);
    // Handed to the paste state before the edit, so that paste_clipboard can insert held text
    // again without another read.
    state.pasting.received(text);
    ValueEditor(value_, state.cursor).paste(text);
    complete_edit(state, layout, renderer, shell, true);
}

// Tries three readings of the key in order: shortcut, typed text, named key. The order matters,
// because a key such as Backspace may carry a control character as its text; on_typed_text turns
// that down with false and the key then reaches on_named_key.
bool TextInput::on_key_pressed(TextInputState& state, const ui::keyboard::KeyPressed& key,
                               ui::Layout layout, const ui::Renderer& renderer, ui::Shell& shell) {
    if (!state.focus) {
        return false;
    }
    if (state.keyboard_modifiers.command() && on_shortcut(state, key, layout, renderer, shell)) {
        return true;
    }
    if (key.text && !key.text->empty() &&
        on_typed_text(state, *key.text, layout, renderer, shell)) {
        return true;
    }
    return on_named_key(state, key, layout, renderer, shell);
}

// Returns false for a key it does not take, which lets on_key_pressed go on with typed text and
// named keys. In a secure field that includes c and x, so the hidden text is not copied to the
// clipboard.
bool TextInput::on_shortcut(TextInputState& state, const ui::keyboard::KeyPressed& key,
                            ui::Layout layout, const ui::Renderer& renderer, ui::Shell& shell) {
    const auto letter = latin(key.key, key.physical_key);
    if (letter == 'c' && !is_secure_) {
        copy_selection(state, shell);
    } else if (letter == 'x' && !is_secure_) {
        cut_selection(state, layout, renderer, shell);
    } else if (letter == 'v' && !state.keyboard_modifiers.alt) {
        paste_clipboard(state, layout, renderer, shell);
    } else if (letter == 'a') {
        select_all_text(state, shell);
    } else {
        return false;
    }
    return true;
}

// With nothing selected the clipboard keeps its old content, but the event is still captured.
void TextInput::copy_selection(const TextInputState& state, ui::Shell& shell) const {
    if (const auto range = state.cursor.selection(value_)) {
        shell.write_clipboard(ui::clipboard::Kind::Standard,
                              value_.select(range->left, range->right).to_string());
    }
    shell.capture_event();
}

void TextInput::cut_selection(TextInputState& state, ui::Layout layout,
                              const ui::Renderer& renderer, ui::Shell& shell) {
    if (!on_input_) {
        return;
    }
    // The selected text is taken out before the deletion, since the range counts positions in the
    // value as it was.
    if (const auto range = state.cursor.selection(value_)) {
        shell.write_clipboard(ui::clipboard::Kind::Standard,
                              value_.select(range->left, range->right).to_string());
    }
    ValueEditor(value_, state.cursor).delete_forward();
    complete_edit(state, layout, renderer, shell, false);
}

void TextInput::paste_clipboard(TextInputState& state, ui::Layout layout,
                                const ui::Renderer& renderer, ui::Shell& shell) {
    if (!on_input_) {
        return;
    }
    // Text already held is inserted at once. Otherwise a read is started and marked as requested;
    // on_clipboard_read accepts the result only with that mark. Nothing is published until text
    // has really gone in.
    if (const auto* held = state.pasting.held()) {
        ValueEditor(value_, state.cursor).paste(held->value);
        complete_edit(state, layout, renderer, shell, true);
    } else if (state.pasting.wants_read()) {
        shell.read_clipboard(ui::clipboard::Kind::Standard);
        state.pasting.request();
    }
}

void TextInput::select_all_text(TextInputState& state, ui::Shell& shell) const {
    // A copy, because select_all changes the cursor in place and caret_moved needs both states.
    // The focus can be dereferenced here, as on_key_pressed returns early without it.
    const Cursor before = state.cursor;
    state.cursor.select_all(value_);
    caret_moved(state.cursor, before, *state.focus, shell);
}

// The text must not be empty, which on_key_pressed checks. A field without on_input_ answers true,
// so the key stops here and is not tried as a named key.
bool TextInput::on_typed_text(TextInputState& state, const std::string& text, ui::Layout layout,
                              const ui::Renderer& renderer, ui::Shell& shell) {
    if (!on_input_) {
        return true;
    }
    // Done before the control character test, so keys whose text is a control character also end a
    // held paste.
    state.pasting.clear();
    const auto first = unicode_text::decode_utf8(text, 0);
    if (unicode_text::is_control(first.code_point)) {
        return false;
    }
    // Only the first code point is inserted, cut by its byte length: a two-byte "é" passes whole,
    // while "ab" would insert just "a".
    ValueEditor(value_, state.cursor).insert(text.substr(0, first.length));
    complete_edit(state, layout, renderer, shell, false);
    return true;
}

bool TextInput::on_named_key(TextInputState& state, const ui::keyboard::KeyPressed& key,
                             ui::Layout layout, const ui::Renderer& renderer, ui::Shell& shell) {
    const auto named = [&](Named n) { return key.key.is(n); };
    bool ended = false;
    if (named(Named::Enter)) {
        submit(shell);
    } else if (named(Named::Backspace) || named(Named::Delete)) {
        ended = erase(state, named(Named::Backspace), layout, renderer, shell);
    } else if (named(Named::Home) || named(Named::End) || named(Named::ArrowLeft) ||
               named(Named::ArrowRight)) {
        move_caret(state, key.key, shell);
    } else if (named(Named::Escape)) {
        drop_focus(state, shell);
    }
    return ended;
}

// Without on_submit_ the event is left uncaptured here, so Enter is not used up by a field that
// has no action for it.
void TextInput::submit(ui::Shell& shell) const {
    if (on_submit_) {
        shell.publish(on_submit_());
        shell.capture_event();
    }
}

// An existing selection is removed as it stands. With the command modifier and no selection, one
// is first stretched to the word edge and then deleted: in "foo bar" with the caret at 7, going
// back selects 4 to 7 and leaves "foo ".
bool TextInput::erase(TextInputState& state, bool back, ui::Layout layout,
                      const ui::Renderer& renderer, ui::Shell& shell) {
    if (!on_input_) {
        return true;
    }
    if (!state.cursor.selection(value_) && state.keyboard_modifiers.command()) {
        // Stopping at words would show where the hidden text has its spaces, so a secure field
        // deletes up to the front or the end.
        if (is_secure_) {
            state.cursor.select_range(state.cursor.start(value_), back ? 0 : value_.len());
        } else if (back) {
            state.cursor.select_left_by_words(value_);
        } else {
            state.cursor.select_right_by_words(value_);
        }
    }
    ValueEditor editor(value_, state.cursor);
    if (back) {
        editor.backspace();
    } else {
        editor.delete_forward();
    }
    // Runs even if nothing was removed, for example Backspace at position 0, so the callback may
    // receive an unchanged value.
    complete_edit(state, layout, renderer, shell, false);
    return false;
}

// Home, End and the two arrows come here. With shift, the selection keeps its start and moves its
// end: from start 5 and end 2, shift with End in a value of 9 gives 5 to 9. Without shift the
// cursor becomes a plain caret.
void TextInput::move_caret(TextInputState& state, const ui::keyboard::Key& key,
                           ui::Shell& shell) const {
    const auto named = [&](Named n) { return key.is(n); };
    const bool ctrl = state.keyboard_modifiers.command();
    const bool shift = state.keyboard_modifiers.shift;
    const Cursor before = state.cursor;
    const std::size_t start = state.cursor.start(value_);
    const std::size_t len = value_.len();
    // Word jumps in a secure field become jumps to the front or the end, for the same reason as in
    // erase.
    const bool to_front = named(Named::Home) || (named(Named::ArrowLeft) && ctrl && is_secure_);
    const bool to_back = named(Named::End) || (named(Named::ArrowRight) && ctrl && is_secure_);
    if (to_front) {
        shift ? state.cursor.select_range(start, 0) : state.cursor.move_to(0);
    } else if (to_back) {
        shift ? state.cursor.select_range(start, len) : state.cursor.move_to(len);
    } else if (named(Named::ArrowLeft)) {
        if (ctrl) {
            shift ? state.cursor.select_left_by_words(value_)
                  : state.cursor.move_left_by_words(value_);
        } else {
            shift ? state.cursor.select_left(value_) : state.cursor.move_left(value_);
        }
    } else {
        // What remains is ArrowRight, because on_named_key passes no other keys.
        if (ctrl) {
            shift ? state.cursor.select_right_by_words(value_)
                  : state.cursor.move_right_by_words(value_);
        } else {
            shift ? state.cursor.select_right(value_) : state.cursor.move_right(value_);
        }
    }
    caret_moved(state.cursor, before, *state.focus, shell);
}

void TextInput::on_press(TextInputState& state, ui::Layout layout, ui::Cursor cursor,
                         ui::Shell& shell) {
    const Cursor before = state.cursor;
    const auto position = cursor.position_over(layout.bounds());
    // A press outside takes focus away, and on_unfocus_ is told only if the field had it. The
    // event is not captured, so whatever was pressed can still use it.
    if (!position) {
        if (state.focus && on_unfocus_) {
            shell.publish(on_unfocus_());
        }
        state.focus.reset();
        return;
    }
    if (on_press_) {
        shell.publish(on_press_(value_.to_string()));
    }
    const ui::Instant t = now();
    // Focus is given even without on_input_, which lets text in a read-only field be selected and
    // copied.
    state.focus = Focus{t, t, true};

    const ui::Rectangle area = text_area(layout).bounds();
    const Value shown = shown_value();
    // Distance from where the text starts, not from the edge of its area: with the area at 10, an
    // alignment offset of 20 and a press at 35, the target is 5.
    const float target =
        position->x - area.x - alignment_offset(state.value_paragraph.paragraph(), area.width);
    const ui::mouse::Click click(*position, ui::mouse::Button::left(), t, state.last_click);
    const auto hit = [&] {
        return hit_test(area.width, area.height, shown, state, target).value_or(0);
    };
    switch (click.kind()) {
        case ui::mouse::Click::Kind::Single: {
            // A press at or before the start of the text means position 0, with no hit test
            // needed.
            const std::size_t p = target > 0.0f ? hit() : 0;
            if (state.keyboard_modifiers.shift) {
                state.cursor.select_range(state.cursor.start(shown), p);
            } else {
                state.cursor.move_to(p);
            }
            // The anchor stays 0 because on_drag reads it only when selecting by words; here the
            // cursor's own start is the fixed end.
            state.drag = Drag{Drag::Mode::Select, 0};
            break;
        }
        case ui::mouse::Click::Kind::Double:
            if (is_secure_) {
                state.cursor.select_all(shown);
                state.drag.reset();
            } else {
                // Selects the word around p: in "one two three" a double click at 5 gives 4 to 7.
                // The position is kept as the anchor for dragging on by words.
                const std::size_t p = hit();
                state.cursor.select_range(value_.previous_start_of_word(p),
                                          value_.next_end_of_word(std::min(p, value_.len())));
                state.drag = Drag{Drag::Mode::SelectWords, p};
            }
            break;
        case ui::mouse::Click::Kind::Triple:
            // Everything is selected already, so the drag is dropped; otherwise the next move of
            // the pointer would shrink the selection.
            state.cursor.select_all(shown);
            state.drag.reset();
            break;
    }
    // Stored for the next press, whose kind is worked out from this click.
    state.last_click = click;
    if (!(state.cursor == before)) {
        shell.request_redraw();
    }
    shell.capture_event();
}

void TextInput::on_drag(TextInputState& state, ui::Layout layout, ui::Point position,
                        ui::Shell& shell) {
    if (!state.drag) {
        return;
    }
    const ui::Rectangle area = text_area(layout).bounds();
    const Value shown = shown_value();
    const float target =
        position.x - area.x - alignment_offset(state.value_paragraph.paragraph(), area.width);
    const std::size_t p = hit_test(area.width, area.height, shown, state, target).value_or(0);
    const auto before = state.cursor.selection(shown);
    // The start stays where the press put it while the end follows the pointer, and may pass it:
    // pressing at 5 and dragging to 2, then 8, gives 5 to 2, then 5 to 8.
    if (state.drag->mode == Drag::Mode::Select) {
        state.cursor.select_range(state.cursor.start(shown), p);
    } else {
        // Whole words are kept on both sides of the anchor. With anchor 5 in "one two three",
        // dragging to 9 selects 4 to 13 and dragging to 1 selects 0 to 7, so the word first
        // clicked stays selected either way.
        const std::size_t anchor = state.drag->anchor;
        const std::size_t len = value_.len();
        if (p < anchor) {
            state.cursor.select_range(value_.previous_start_of_word(p),
                                      value_.next_end_of_word(std::min(anchor, len)));
        } else {
            state.cursor.select_range(value_.previous_start_of_word(anchor),
                                      value_.next_end_of_word(std::min(p, len)));
        }
    }
    if (state.focus) {
        state.focus->updated_at = now();
    }
    if (state.cursor.selection(shown) != before) {
        shell.request_redraw();
    }
    shell.capture_event();
}

}  // namespace gui_widget::text_input
