// The event handling of the spin box: arrows, wheel and Up/Down keys step and commit the
// value; the field takes typed and pasted number text, caret keys and the clipboard.

#include <cmath>

#include <gui_widget/clock.hpp>
#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <gui_widget/text_input/unicode_text.hpp>
#include <unicode_text/classes.hpp>

#include "text_input/field_events.hpp"
#include "text_input/unicode.hpp"

namespace gui_widget::managed_spin_box {

namespace {

using text_input::Cursor;
using text_input::Index;
using text_input::Value;
using ui::keyboard::Named;

// A lost touch counts as a release too, so an interrupted finger cannot leave a drag or a pressed
// arrow behind.
bool is_release(const ui::Event& event) {
    if (const auto* r = ui::event_as<ui::mouse::ButtonReleased>(event)) {
        return r->button == ui::mouse::Button::left();
    }
    return ui::event_as<ui::touch::FingerLifted>(event) != nullptr ||
           ui::event_as<ui::touch::FingerLost>(event) != nullptr;
}

}  // namespace

// Common end of typing, pasting and erasing. It publishes the raw text, not a number, so
// half-typed input survives the round trip through the application.
void ManagedSpinBox::accept_edit(SpinBoxState& state, const ui::Renderer& renderer,
                                 ui::Shell& shell, ui::Layout layout,
                                 const std::string& text) const {
    shell.publish(on_change_(SpinBoxChange::Text{text}));
    shell.capture_event();
    if (state.focus) {
        // Restarts the caret's blink timing from this edit.
        state.focus->updated_at = now();
    }
    // The paragraph is rebuilt now because a click or key may need caret measurements before the
    // next layout. The text region's height is the line height that layout used.
    rebuild_text(renderer, state, spin_box_regions(layout).text.height, text);
    state.editing_text = Value(text);
}

// Surrounding white space is trimmed first, as a copied number often carries a newline that would
// make insert_text refuse it all. On refusal the cursor goes back and nothing is published.
void ManagedSpinBox::paste_text(SpinBoxState& state, const ui::Renderer& renderer, ui::Shell& shell,
                                ui::Layout layout, std::string_view text) const {
    const Cursor saved = state.cursor;
    auto result = insert_text(*model_, current_text(state), state.cursor,
                              unicode_text::trim_white_space(text));
    if (!result) {
        state.cursor = saved;
        return;
    }
    accept_edit(state, renderer, shell, layout, *result);
}

// Sends each event to at most one handler. Only key presses and clipboard results can set ended,
// which skips the status tracking afterwards.
void ManagedSpinBox::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                            ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                            const ui::Rectangle& viewport) {
    (void)viewport;
    auto& state = tree.state.downcast<SpinBoxState>();
    bool ended = false;

    if (const auto* key = ui::event_as<ui::keyboard::KeyPressed>(event)) {
        ended = on_key_pressed(state, *key, layout, renderer, shell);
    } else if (const auto* released = ui::event_as<ui::keyboard::KeyReleased>(event)) {
        text_input::on_key_released(state.pasting, state.focus, *released, shell);
    } else if (const auto* modifiers = ui::event_as<ui::keyboard::ModifiersChanged>(event)) {
        state.keyboard_modifiers = modifiers->modifiers;
    } else if (const auto position = text_input::moved_position(event)) {
        // Moves matter only during a drag; hover changes are picked up by track_status below.
        on_move(state, layout, *position, shell);
    } else if (ui::is_left_press(event)) {
        on_press(state, layout, cursor, shell);
    } else if (is_release(event)) {
        on_release(state, layout, cursor, shell);
    } else if (const auto* wheel = ui::event_as<ui::mouse::WheelScrolled>(event)) {
        on_wheel(state, *wheel, layout, cursor, shell);
    } else if (const auto* redraw = ui::event_as<ui::window::RedrawRequested>(event)) {
        on_redraw(state, *redraw, shell);
    } else if (ui::event_as<ui::window::Focused>(event) != nullptr) {
        text_input::on_window_focused(state.focus, shell);
    } else if (ui::event_as<ui::window::Unfocused>(event) != nullptr) {
        text_input::on_window_unfocused(state.focus);
    } else if (const auto* result = ui::event_as<ui::clipboard::ReadResult>(event)) {
        ended = on_clipboard_read(state, *result, layout, renderer, shell);
    }

    if (!ended) {
        track_status(state, event, layout, cursor, shell);
    }
}

// Compares what the pointer and focus imply now with what was last drawn. A redraw event records
// the new state, while other events only ask for a redraw on a difference, so the record keeps
// matching the screen.
void ManagedSpinBox::track_status(const SpinBoxState& state, const ui::Event& event,
                                  ui::Layout layout, ui::Cursor cursor, ui::Shell& shell) {
    const bool over = cursor.is_over(layout.bounds());
    // Focus outranks hover, so a focused field keeps its focus border with the pointer over it.
    const SpinBoxStatus status = state.focus ? SpinBoxStatus::Focused
                                 : over      ? SpinBoxStatus::Hovered
                                             : SpinBoxStatus::Active;
    std::optional<SpinBoxPart> part;
    if (over) {
        const auto regions = spin_box_regions(layout);
        part = cursor.is_over(regions.up)     ? SpinBoxPart::UpArrow
               : cursor.is_over(regions.down) ? SpinBoxPart::DownArrow
                                              : SpinBoxPart::Field;
    }
    if (ui::is_redraw_request(event)) {
        last_status_ = status;
        last_hovered_part_ = part;
    } else if (last_status_) {
        // With the status unchanged, moving between the field and an arrow still needs a redraw
        // for the arrow's highlight. Active is left out because the pointer is then outside and
        // there is no part to highlight.
        const bool part_matters = *last_status_ == status && status != SpinBoxStatus::Active &&
                                  last_hovered_part_ != part;
        if (*last_status_ != status || part_matters) {
            shell.request_redraw();
        }
    }
}

// Works without focus, as long as the pointer is over the widget. Modifiers come from the last
// ModifiersChanged event, and Shift or Control makes a notch count ten steps.
void ManagedSpinBox::on_wheel(SpinBoxState& state, const ui::mouse::WheelScrolled& wheel,
                              ui::Layout layout, ui::Cursor cursor, ui::Shell& shell) const {
    if (cursor.is_over(layout.bounds())) {
        const std::int64_t factor = step_factor(state.keyboard_modifiers);
        const std::int64_t current = current_value(state);
        const std::int64_t next = std::signbit(wheel.delta.y) ? step_down(*model_, current, factor)
                                                              : step_up(*model_, current, factor);
        commit_spin_value(state, shell, next);
        // Dropping focus comes after the commit, which has already replaced any half-typed text
        // with the stepped number.
        state.unfocus();
        shell.capture_event();
    }
}

void ManagedSpinBox::on_redraw(SpinBoxState& state, const ui::window::RedrawRequested& redraw,
                               ui::Shell& shell) const {
    if (state.focus && state.focus->is_window_focused) {
        // Only a caret blinks, so a selection schedules no further wake-ups. Each redraw books the
        // next one, which keeps the blink going while the window has focus.
        if (std::holds_alternative<Index>(state.cursor.state(current_text(state)))) {
            state.focus->now = redraw.now;
            shell.request_redraw_at(text_input::next_blink(*state.focus, redraw.now));
        }
        shell.request_input_method(ui::InputMethod{});
    }
}

// Finishes the read that paste_clipboard started. A result for the standard clipboard ends the
// event even if nobody here asked for it, but its text is inserted only when a request is
// outstanding and the field still has focus.
bool ManagedSpinBox::on_clipboard_read(SpinBoxState& state, const ui::clipboard::ReadResult& result,
                                       ui::Layout layout, const ui::Renderer& renderer,
                                       ui::Shell& shell) const {
    if (result.kind != ui::clipboard::Kind::Standard) {
        return false;
    }
    if (state.focus && state.pasting.requested()) {
        if (result.content) {
            const Value text(*result.content);
            // Kept before inserting, so further paste presses reuse this text instead of reading
            // the clipboard again.
            state.pasting.received(text);
            paste_text(state, renderer, shell, layout, *result.content);
        } else {
            // An empty answer must clear the request, or the paste state would go on waiting for
            // it.
            state.pasting.clear();
        }
    }
    return true;
}

// Arrows are only armed here; on_release does the stepping. A press outside commits the typed
// text, and a press in the field places the caret or selects everything.
void ManagedSpinBox::on_press(SpinBoxState& state, ui::Layout layout, ui::Cursor cursor,
                              ui::Shell& shell) {
    const auto regions = spin_box_regions(layout);
    const auto position = cursor.position();
    const std::int64_t current = current_value(state);
    if (position && regions.up.contains(*position)) {
        // At the bound the press is ignored and left uncaptured, matching the disabled look.
        if (current < model_->max) {
            state.pressed_arrow = Arrow::Up;
            shell.request_redraw();
            shell.capture_event();
        }
        return;
    }
    if (position && regions.down.contains(*position)) {
        if (current > model_->min) {
            state.pressed_arrow = Arrow::Down;
            shell.request_redraw();
            shell.capture_event();
        }
        return;
    }
    if (!position || !layout.bounds().contains(*position)) {
        // Leaving by clicking elsewhere counts as accepting the edit. The event is not captured,
        // so whatever was clicked can still react to it.
        if (state.focus) {
            commit_spin_value(state, shell, model_->parse(current_text(state)));
        }
        state.unfocus();
        return;
    }

    const Cursor before = state.cursor;
    const ui::Instant t = now();
    state.focus = text_input::Focus{t, t, true};
    // Built from the previous click, which lets it tell a single click from a repeated one.
    const ui::mouse::Click click(*position, ui::mouse::Button::left(), t, state.last_click);
    const Value text = current_text(state);
    if (click.kind() == ui::mouse::Click::Kind::Single) {
        const float offset = position->x - regions.text.x;
        // Presses in the padding left of the text go to position 0 without a hit test, and a
        // missed hit test also gives 0.
        const std::size_t p =
            offset <= 0.0f
                ? 0
                : cursor_position_at(regions.text.width, regions.text.height, text, state, offset)
                      .value_or(0);
        if (state.keyboard_modifiers.shift) {
            // Shift keeps the existing anchor and moves only the other end.
            state.cursor.select_range(state.cursor.start(text), p);
        } else {
            state.cursor.move_to(p);
        }
        state.is_dragging = true;
    } else {
        state.cursor.select_all(text);
        // A repeated click must not start a drag, or the slightest move would shrink the full
        // selection.
        state.is_dragging = false;
    }
    state.last_click = click;
    if (!(state.cursor == before)) {
        shell.request_redraw();
    }
    shell.capture_event();
}

// Extends the selection from its fixed start to the pointer. The pointer may leave the field
// during the drag, so positions are not checked against the bounds.
void ManagedSpinBox::on_move(SpinBoxState& state, ui::Layout layout, ui::Point position,
                             ui::Shell& shell) {
    if (!state.is_dragging) {
        return;
    }
    const auto regions = spin_box_regions(layout);
    const Value text = current_text(state);
    const std::size_t p = cursor_position_at(regions.text.width, regions.text.height, text, state,
                                             position.x - regions.text.x)
                              .value_or(0);
    // The selection is compared before and after, so moves within one character cause no redraw.
    const auto before = state.cursor.selection(text);
    state.cursor.select_range(state.cursor.start(text), p);
    if (state.focus) {
        state.focus->updated_at = now();
    }
    if (state.cursor.selection(text) != before) {
        shell.request_redraw();
    }
    shell.capture_event();
}

// Steps only if the pointer is still over the arrow that was pressed, so sliding off before
// letting go cancels the click.
void ManagedSpinBox::on_release(SpinBoxState& state, ui::Layout layout, ui::Cursor cursor,
                                ui::Shell& shell) {
    state.is_dragging = false;
    if (!state.pressed_arrow) {
        return;
    }
    const Arrow arrow = *state.pressed_arrow;
    // Cleared before the position is checked, so a cancelled press does not leave the arrow armed.
    state.pressed_arrow.reset();
    shell.capture_event();
    const auto regions = spin_box_regions(layout);
    const std::int64_t current = current_value(state);
    bool committed = false;
    if (arrow == Arrow::Up) {
        // Being below max also rules out overflow in the addition.
        if (current < model_->max && cursor.is_over(regions.up)) {
            commit_spin_value(state, shell, current + 1);
            committed = true;
        }
    } else if (cursor.is_over(regions.down)) {
        // The minimum int64 is kept as it is because subtracting from it would overflow; for any
        // other value the commit clamps the result to min.
        commit_spin_value(
            state, shell,
            current == std::numeric_limits<std::int64_t>::min() ? current : current - 1);
        committed = true;
    }
    if (committed) {
        // Forgetting the last click keeps the next press in the field from being counted as a
        // repeat.
        state.unfocus();
        state.last_click.reset();
        state.is_dragging = false;
    }
}

// Tries shortcuts, then typed text, then named keys. The result is true only for the first two,
// and update then skips status tracking. The focus check here is what lets select_all_text and
// move_caret dereference the focus.
bool ManagedSpinBox::on_key_pressed(SpinBoxState& state, const ui::keyboard::KeyPressed& key,
                                    ui::Layout layout, const ui::Renderer& renderer,
                                    ui::Shell& shell) {
    if (!state.focus) {
        return false;
    }
    if (state.keyboard_modifiers.control && on_shortcut(state, key, layout, renderer, shell)) {
        return true;
    }
    // Keys such as Enter may carry control characters as text. Those fail the character check in
    // on_typed_text, so the key still reaches on_named_key.
    if (key.text && !key.text->empty() &&
        on_typed_text(state, *key.text, layout, renderer, shell)) {
        return true;
    }
    on_named_key(state, key.key, layout, renderer, shell);
    return false;
}

// False means the key is not a shortcut here, and the caller goes on to treat it as text or a
// named key. With Alt also held, 'v' is passed on in that way.
bool ManagedSpinBox::on_shortcut(SpinBoxState& state, const ui::keyboard::KeyPressed& key,
                                 ui::Layout layout, const ui::Renderer& renderer,
                                 ui::Shell& shell) const {
    const auto letter = ui::keyboard::to_latin(key.key, key.physical_key);
    if (letter == 'a') {
        select_all_text(state, shell);
    } else if (letter == 'c') {
        copy_selection(state, shell);
    } else if (letter == 'v' && !state.keyboard_modifiers.alt) {
        paste_clipboard(state, layout, renderer, shell);
    } else {
        return false;
    }
    return true;
}

void ManagedSpinBox::select_all_text(SpinBoxState& state, ui::Shell& shell) const {
    const Cursor before = state.cursor;
    state.cursor.select_all(current_text(state));
    text_input::caret_moved(state.cursor, before, *state.focus, shell);
}

// With nothing selected the clipboard keeps its content, but the event is still captured.
void ManagedSpinBox::copy_selection(const SpinBoxState& state, ui::Shell& shell) const {
    const Value text = current_text(state);
    if (const auto range = state.cursor.selection(text)) {
        shell.write_clipboard(ui::clipboard::Kind::Standard,
                              text.select(range->left, range->right).to_string());
    }
    shell.capture_event();
}

// Reading is asynchronous: the first press only sends a request, and on_clipboard_read inserts the
// answer. While the pasted text is held, later presses insert it directly.
void ManagedSpinBox::paste_clipboard(SpinBoxState& state, ui::Layout layout,
                                     const ui::Renderer& renderer, ui::Shell& shell) const {
    if (const auto* held = state.pasting.held()) {
        paste_text(state, renderer, shell, layout, held->value.to_string());
    } else if (state.pasting.wants_read()) {
        shell.read_clipboard(ui::clipboard::Kind::Standard);
        state.pasting.request();
    }
}

bool ManagedSpinBox::on_typed_text(SpinBoxState& state, std::string_view text, ui::Layout layout,
                                   const ui::Renderer& renderer, ui::Shell& shell) const {
    // Typing ends the hold on pasted text, so the next paste reads the clipboard afresh.
    if (state.pasting.held()) {
        state.pasting.clear();
    }
    if (has_invalid_chars(text, *model_)) {
        return false;
    }
    // A refused insertion still returns true: a second point, for example, is swallowed rather
    // than tried as a named key.
    if (auto accepted = insert_typed_text(state, text)) {
        accept_edit(state, renderer, shell, layout, *accepted);
    }
    return true;
}

void ManagedSpinBox::on_named_key(SpinBoxState& state, const ui::keyboard::Key& key,
                                  ui::Layout layout, const ui::Renderer& renderer,
                                  ui::Shell& shell) const {
    const auto named = [&](Named n) { return key.is(n); };
    if (named(Named::Enter)) {
        commit_and_leave(state, shell);
    } else if (named(Named::ArrowUp) || named(Named::ArrowDown)) {
        step_by_key(state, named(Named::ArrowUp) ? Arrow::Up : Arrow::Down, shell);
    } else if (named(Named::ArrowLeft) || named(Named::ArrowRight) || named(Named::Home) ||
               named(Named::End)) {
        move_caret(state, key, shell);
    } else if (named(Named::Backspace) || named(Named::Delete)) {
        erase(state, named(Named::Backspace), layout, renderer, shell);
    } else if (named(Named::Escape)) {
        cancel_edit(state, shell);
    }
}

// Text that cannot be read parses to the model's value, so Enter then restores the committed
// number.
void ManagedSpinBox::commit_and_leave(SpinBoxState& state, ui::Shell& shell) const {
    commit_spin_value(state, shell, model_->parse(current_text(state)));
    state.unfocus();
    shell.capture_event();
}

// Unlike the wheel, this keeps focus, so the key can be pressed repeatedly.
void ManagedSpinBox::step_by_key(SpinBoxState& state, Arrow direction, ui::Shell& shell) const {
    commit_spin_value(state, shell,
                      step_value(*model_, current_value(state), direction,
                                 step_factor(state.keyboard_modifiers)));
    // The commit replaced the text, possibly with one of another length, so the old caret position
    // no longer applies and it goes to the end.
    state.cursor.move_to(text_input::end_position);
    shell.capture_event();
}

// Shift turns each move into a selection, and Control widens the left and right moves to words.
// Right is the final branch because on_named_key passes only four keys here.
void ManagedSpinBox::move_caret(SpinBoxState& state, const ui::keyboard::Key& key,
                                ui::Shell& shell) const {
    const auto named = [&](Named n) { return key.is(n); };
    const auto& mods = state.keyboard_modifiers;
    const Value text = current_text(state);
    const std::size_t len = text.len();
    const Cursor before = state.cursor;
    // Taken before the cursor changes, so Shift+Home and Shift+End extend from the original
    // anchor.
    const std::size_t start = state.cursor.start(text);
    if (named(Named::Home)) {
        mods.shift ? state.cursor.select_range(start, 0) : state.cursor.move_to(0);
    } else if (named(Named::End)) {
        mods.shift ? state.cursor.select_range(start, len) : state.cursor.move_to(len);
    } else if (named(Named::ArrowLeft)) {
        if (mods.control) {
            mods.shift ? state.cursor.select_left_by_words(text)
                       : state.cursor.move_left_by_words(text);
        } else {
            mods.shift ? state.cursor.select_left(text) : state.cursor.move_left(text);
        }
    } else if (mods.control) {
        mods.shift ? state.cursor.select_right_by_words(text)
                   : state.cursor.move_right_by_words(text);
    } else {
        mods.shift ? state.cursor.select_right(text) : state.cursor.move_right(text);
    }
    text_input::caret_moved(state.cursor, before, *state.focus, shell);
}

void ManagedSpinBox::erase(SpinBoxState& state, bool back, ui::Layout layout,
                           const ui::Renderer& renderer, ui::Shell& shell) const {
    Value text = current_text(state);
    // Control without a selection selects up to the word boundary first, and the erase below then
    // removes that selection.
    if (!state.cursor.selection(text) && state.keyboard_modifiers.control) {
        back ? state.cursor.select_left_by_words(text) : state.cursor.select_right_by_words(text);
    }
    text_input::ValueEditor editor(text, state.cursor);
    back ? editor.backspace() : editor.delete_forward();
    // Erasing skips insert_text's checks, so it may leave "-" or an overlong number. Deleting the
    // point of "12.34" leaves "1234", which parsing reads as 1234.00 and clamps.
    accept_edit(state, renderer, shell, layout, text.to_string());
}

// Cancelling publishes a value instead of just clearing local state, because earlier edits already
// sent their raw text out. A value change makes reclamp overwrite that text with the formatted
// number.
void ManagedSpinBox::cancel_edit(SpinBoxState& state, ui::Shell& shell) const {
    commit_spin_value(state, shell, current_value(state));
    state.unfocus();
    state.is_dragging = false;
    state.pasting.clear();
    shell.capture_event();
}

}  // namespace gui_widget::managed_spin_box
