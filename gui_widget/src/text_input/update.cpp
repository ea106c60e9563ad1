// The event handling of the text input: keys, clipboard and input method edit the value and
// move the caret; presses, drags and window events give focus, select and time the blink.

#include <gui_widget/clock.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

#include "text_input/unicode.hpp"

namespace gui_widget::text_input {

namespace {

using ui::keyboard::Named;

std::optional<char> latin(const ui::keyboard::Key& key, ui::keyboard::Code physical) {
    return ui::keyboard::to_latin(key, physical);
}

ui::Layout text_area(ui::Layout layout) {
    return layout.child(0);
}

}  // namespace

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

void TextInput::complete_edit(TextInputState& state, ui::Layout layout,
                              const ui::Renderer& renderer, ui::Shell& shell, bool paste) {
    const auto& callback = (paste && on_paste_) ? on_paste_ : on_input_;
    shell.publish(callback(value_.to_string()));
    shell.capture_event();
    if (state.focus) {
        state.focus->updated_at = now();
    }
    rebuild_value_paragraph(renderer, state, text_area(layout).bounds().height, shown_value());
}

void TextInput::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                       const ui::Renderer& renderer, ui::Shell& shell,
                       const ui::Rectangle& viewport) {
    (void)viewport;
    auto& state = tree.state.downcast<TextInputState>();
    bool ended = false;

    if (const auto* key = ui::event_as<ui::keyboard::KeyPressed>(event)) {
        ended = on_key_pressed(state, *key, layout, renderer, shell);
    } else if (const auto* released = ui::event_as<ui::keyboard::KeyReleased>(event)) {
        state.pasting.key_released();
        if (state.focus && latin(released->key, released->physical_key) == 'v') {
            shell.capture_event();
        }
    } else if (const auto* modifiers = ui::event_as<ui::keyboard::ModifiersChanged>(event)) {
        state.keyboard_modifiers = modifiers->modifiers;
    } else if (ui::event_as<ui::mouse::CursorMoved>(event) != nullptr ||
               ui::event_as<ui::touch::FingerMoved>(event) != nullptr) {
        ui::Point position;
        if (const auto* moved = ui::event_as<ui::mouse::CursorMoved>(event)) {
            position = moved->position;
        } else {
            position = ui::event_as<ui::touch::FingerMoved>(event)->position;
        }
        on_drag(state, layout, position, shell);
    } else if (ui::is_left_press(event)) {
        on_press(state, layout, cursor, shell);
    } else if (ui::widget::is_release(event) ||
               ui::event_as<ui::touch::FingerLost>(event) != nullptr) {
        state.drag.reset();
    } else if (const auto* redraw = ui::event_as<ui::window::RedrawRequested>(event)) {
        if (state.focus && state.focus->is_window_focused) {
            if (std::holds_alternative<Index>(state.cursor.state(value_))) {
                state.focus->now = redraw->now;
                shell.request_redraw_at(next_blink(*state.focus, redraw->now));
            }
            shell.request_input_method(input_method(state, text_area(layout).bounds()));
        }
    } else if (ui::event_as<ui::window::Focused>(event) != nullptr) {
        if (state.focus) {
            state.focus->is_window_focused = true;
            state.focus->updated_at = now();
            shell.request_redraw();
        }
    } else if (ui::event_as<ui::window::Unfocused>(event) != nullptr) {
        if (state.focus) {
            state.focus->is_window_focused = false;
        }
    } else if (ui::event_as<ui::input_method::Opened>(event) != nullptr) {
        state.preedit = Preedit{};
        shell.request_redraw();
    } else if (ui::event_as<ui::input_method::Closed>(event) != nullptr) {
        state.preedit.reset();
        shell.request_redraw();
    } else if (const auto* preedit = ui::event_as<ui::input_method::Preedit>(event)) {
        if (state.focus) {
            state.preedit = Preedit{preedit->content, preedit->selection, size_};
            shell.request_redraw();
        }
    } else if (const auto* commit = ui::event_as<ui::input_method::Commit>(event)) {
        if (state.focus) {
            if (!on_input_) {
                return;
            }
            ValueEditor(value_, state.cursor).paste(Value(commit->text));
            state.pasting.clear();
            complete_edit(state, layout, renderer, shell, false);
        }
    } else if (const auto* result = ui::event_as<ui::clipboard::ReadResult>(event)) {
        if (!on_input_ || !state.focus) {
            return;
        }
        if (result->kind != ui::clipboard::Kind::Standard || !state.pasting.requested()) {
            return;
        }
        if (!result->content) {
            state.pasting.clear();
            return;
        }
        const Value text(*result->content);
        state.pasting.received(text);
        ValueEditor(value_, state.cursor).paste(text);
        complete_edit(state, layout, renderer, shell, true);
        return;
    }

    if (ended) {
        return;
    }
    const Status current = status(state, layout, cursor);
    if (ui::is_redraw_request(event)) {
        last_status_ = current;
    } else if (last_status_ && *last_status_ != current) {
        shell.request_redraw();
    }
}

bool TextInput::on_key_pressed(TextInputState& state, const ui::keyboard::KeyPressed& key,
                               ui::Layout layout, const ui::Renderer& renderer, ui::Shell& shell) {
    if (!state.focus) {
        return false;
    }
    const auto& mods = state.keyboard_modifiers;
    const bool ctrl = mods.command();
    const Cursor before = state.cursor;
    const auto moved = [&] {
        if (!(state.cursor == before)) {
            state.focus->updated_at = now();
            shell.request_redraw();
        }
        shell.capture_event();
    };

    // Shortcuts.
    if (ctrl) {
        const auto letter = latin(key.key, key.physical_key);
        if (letter == 'c' && !is_secure_) {
            if (const auto range = state.cursor.selection(value_)) {
                shell.write_clipboard(ui::clipboard::Kind::Standard,
                                      value_.select(range->left, range->right).to_string());
            }
            shell.capture_event();
            return true;
        }
        if (letter == 'x' && !is_secure_) {
            if (!on_input_) {
                return true;
            }
            if (const auto range = state.cursor.selection(value_)) {
                shell.write_clipboard(ui::clipboard::Kind::Standard,
                                      value_.select(range->left, range->right).to_string());
            }
            ValueEditor(value_, state.cursor).delete_forward();
            complete_edit(state, layout, renderer, shell, false);
            return true;
        }
        if (letter == 'v' && !mods.alt) {
            if (!on_input_) {
                return true;
            }
            if (const auto* held = state.pasting.held()) {
                ValueEditor(value_, state.cursor).paste(held->value);
                complete_edit(state, layout, renderer, shell, true);
            } else if (state.pasting.wants_read()) {
                shell.read_clipboard(ui::clipboard::Kind::Standard);
                state.pasting.request();
            }
            return true;
        }
        if (letter == 'a') {
            state.cursor.select_all(value_);
            moved();
            return true;
        }
    }

    // Typed text.
    if (key.text && !key.text->empty()) {
        if (!on_input_) {
            return true;
        }
        state.pasting.clear();
        const auto first = unicode_text::decode_utf8(*key.text, 0);
        if (!unicode_text::is_control(first.code_point)) {
            ValueEditor(value_, state.cursor).insert(key.text->substr(0, first.length));
            complete_edit(state, layout, renderer, shell, false);
            return true;
        }
    }

    const std::size_t len = value_.len();
    const auto named = [&](Named n) { return key.key.is(n); };
    if (named(Named::Enter)) {
        if (on_submit_) {
            shell.publish(on_submit_());
            shell.capture_event();
        }
    } else if (named(Named::Backspace) || named(Named::Delete)) {
        if (!on_input_) {
            return true;
        }
        const bool back = named(Named::Backspace);
        if (!state.cursor.selection(value_) && ctrl) {
            if (is_secure_) {
                state.cursor.select_range(state.cursor.start(value_), back ? 0 : len);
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
        complete_edit(state, layout, renderer, shell, false);
    } else if (named(Named::Home) || named(Named::End) || named(Named::ArrowLeft) ||
               named(Named::ArrowRight)) {
        const bool shift = mods.shift;
        const std::size_t start = state.cursor.start(value_);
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
            if (ctrl) {
                shift ? state.cursor.select_right_by_words(value_)
                      : state.cursor.move_right_by_words(value_);
            } else {
                shift ? state.cursor.select_right(value_) : state.cursor.move_right(value_);
            }
        }
        moved();
    } else if (named(Named::Escape)) {
        state.focus.reset();
        state.drag.reset();
        state.pasting.clear();
        state.keyboard_modifiers = {};
        shell.capture_event();
    }
    return false;
}

void TextInput::on_press(TextInputState& state, ui::Layout layout, ui::Cursor cursor,
                         ui::Shell& shell) {
    const Cursor before = state.cursor;
    const auto position = cursor.position_over(layout.bounds());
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
    state.focus = Focus{t, t, true};

    const ui::Rectangle area = text_area(layout).bounds();
    const Value shown = shown_value();
    const float target =
        position->x - area.x - alignment_offset(state.value_paragraph.paragraph(), area.width);
    const ui::mouse::Click click(*position, ui::mouse::Button::left(), t, state.last_click);
    const auto hit = [&] {
        return hit_test(area.width, area.height, shown, state, target).value_or(0);
    };
    switch (click.kind()) {
        case ui::mouse::Click::Kind::Single: {
            const std::size_t p = target > 0.0f ? hit() : 0;
            if (state.keyboard_modifiers.shift) {
                state.cursor.select_range(state.cursor.start(shown), p);
            } else {
                state.cursor.move_to(p);
            }
            state.drag = Drag{Drag::Mode::Select, 0};
            break;
        }
        case ui::mouse::Click::Kind::Double:
            if (is_secure_) {
                state.cursor.select_all(shown);
                state.drag.reset();
            } else {
                const std::size_t p = hit();
                state.cursor.select_range(value_.previous_start_of_word(p),
                                          value_.next_end_of_word(std::min(p, value_.len())));
                state.drag = Drag{Drag::Mode::SelectWords, p};
            }
            break;
        case ui::mouse::Click::Kind::Triple:
            state.cursor.select_all(shown);
            state.drag.reset();
            break;
    }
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
    if (state.drag->mode == Drag::Mode::Select) {
        state.cursor.select_range(state.cursor.start(shown), p);
    } else {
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
