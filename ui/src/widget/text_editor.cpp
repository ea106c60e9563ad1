/*
 * An editor for text of many lines that turns events into actions and publishes them, while the
 * text itself lives in a Content that the event handlers only read. Layout gives that Content its
 * metrics, on which drawing, wheel scrolling and the input method's position rely, so it has to
 * run first. Focus, dragging, the click history and the text being composed are kept in the tree's
 * state between events. Pointer events are sorted out first, and keys, clipboard text and composed
 * text reach the editor only while it is focused.
 */
#include <limits>

#include <ui/widget/common.hpp>
#include <ui/widget/segmentation.hpp>
#include <ui/widget/text_editor.hpp>

namespace ui::widget::text_editor {

// Starts from the look of the active state and changes only what a status needs; a disabled editor
// shows its text in the placeholder's colour.
Style default_style(const Theme& theme, Status status) {
    const auto& p = theme.extended_palette();
    Style s{Background{p.background.base.color},
            Border{p.background.strong.color, 1.0f, Radius::all(2.0f)},
            p.background.strong.color,
            p.background.base.text,
            p.primary.weak.color,
            p.background.base.text};
    if (status == Status::Hovered) {
        s.border.color = p.background.base.text;
    } else if (status == Status::Focused) {
        s.border.color = p.primary.strong.color;
    } else if (status == Status::Disabled) {
        s.background = Background{p.background.weak.color};
        s.value = s.placeholder;
    }
    return s;
}

namespace {

// The caret is shown for one interval and hidden for the next, so a full blink takes a second.
constexpr auto blink_interval = std::chrono::milliseconds(500);

// What the editor remembers between events. It is itself the focusable thing handed to operations,
// so focus can be given or taken from outside the event handlers.
struct EditorState final : operation::Focusable {
    std::optional<Instant> focused_at;  // while focused: when, for the caret's blinking
    std::optional<mouse::Click> last_click;
    bool dragging = false;
    std::optional<Point> last_drag;
    // Kept from the last modifiers event, for pointer presses to consult.
    keyboard::Modifiers modifiers;
    std::optional<input_method::Preedit> preedit;
    std::optional<Paragraph> preedit_text;  // shaped when the preedit changes
    text::Cached placeholder;
    // The status as of the last redraw request, which drawing uses and update compares with the
    // current one.
    std::optional<Status> last_status;
    // Time of the last redraw request; the caret's blinking is measured against it rather than
    // against the clock.
    Instant now{};

    EditorState() = default;
    EditorState(EditorState&&) = default;
    EditorState& operator=(EditorState&&) = default;

    [[nodiscard]] bool is_focused() const override { return focused_at.has_value(); }
    void focus() override {
        // Focusing an already focused editor keeps the old time, so the blinking is not restarted
        // here.
        if (!focused_at) {
            focused_at = Clock::now();
        }
    }
    void unfocus() override {
        // Losing the focus also ends a drag and drops unfinished composed text. The last click and
        // the modifiers stay.
        focused_at.reset();
        dragging = false;
        preedit.reset();
        preedit_text.reset();
    }
};

// Used by both drawing and event handling, so that points sent with actions are measured from the
// corner where the text is painted.
Rectangle text_area(const Rectangle& bounds, const Padding& padding) {
    return bounds.shrink(padding);
}

// Keys mapped to actions; none when the key means nothing to the editor.
std::optional<Action> key_action(const keyboard::KeyPressed& k) {
    using keyboard::Named;
    const keyboard::Modifiers m = k.modifiers;
    // Command picks the longer jump and shift turns a move into a selection, independently: with
    // both, the left arrow gives Select with WordLeft. Keys that pass the same motion twice ignore
    // command.
    const auto motion = [&](Motion plain, Motion jump) -> Action {
        const Motion mo = m.command() ? jump : plain;
        if (m.shift) {
            return action::Select{mo};
        }
        return action::Move{mo};
    };
    if (const auto* n = std::get_if<Named>(&k.key.value)) {
        switch (*n) {
            case Named::ArrowLeft:
                return motion(Motion::Left, Motion::WordLeft);
            case Named::ArrowRight:
                return motion(Motion::Right, Motion::WordRight);
            case Named::ArrowUp:
                return motion(Motion::Up, Motion::Up);
            case Named::ArrowDown:
                return motion(Motion::Down, Motion::Down);
            case Named::Home:
                return motion(Motion::Home, Motion::DocumentStart);
            case Named::End:
                return motion(Motion::End, Motion::DocumentEnd);
            case Named::PageUp:
                return motion(Motion::PageUp, Motion::PageUp);
            case Named::PageDown:
                return motion(Motion::PageDown, Motion::PageDown);
            case Named::Enter:
                return Edit{edit::Enter{}};
            case Named::Tab:
                return m.shift ? Edit{edit::Unindent{}} : Edit{edit::Indent{}};
            case Named::Backspace:
                return m.command() ? Edit{edit::BackspaceWord{}} : Edit{edit::Backspace{}};
            case Named::Delete:
                return m.command() ? Edit{edit::DeleteWord{}} : Edit{edit::Delete{}};
            default:
                break;
        }
    }
    if (m.command()) {
        // A key without a Latin letter becomes '\0', which matches no case. Copy, cut and paste
        // are absent because key_pressed takes them before it asks here.
        switch (keyboard::to_latin(k.key, k.physical_key).value_or('\0')) {
            case 'a':
                return action::SelectAll{};
            case 'z':
                return m.shift ? Edit{edit::Redo{}} : Edit{edit::Undo{}};
            case 'y':
                return Edit{edit::Redo{}};
            default:
                // Other command combinations give no action, and key_pressed does not type them
                // either, so they stay uncaptured for other widgets.
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// What the handlers of one event share.
struct Editing {
    EditorState& st;
    Shell& shell;
    const Content& content;
    const std::function<Message(Action)>& on_action;
    Rectangle area;  // where the text lies

    // Needs a non-empty on_action, as calling an empty std::function throws; update returns before
    // the handlers when there is none.
    void publish(Action action) const { shell.publish(on_action(std::move(action))); }
    [[nodiscard]] Point relative(Point p) const { return Point{p.x - area.x, p.y - area.y}; }
};

// Keeps the caret blinking while focused.
void redraw_requested(EditorState& st, const window::RedrawRequested& r, Status status,
                      Shell& shell) {
    st.now = r.now;
    st.last_status = status;
    if (st.focused_at) {
        const auto since = r.now - *st.focused_at;
        // The division counts whole intervals since focus and the added one gives the next flip:
        // 1200 ms after focus it yields 2 + 1 = 3, so the redraw is asked for at 1500 ms.
        const auto ticks = since / blink_interval + 1;
        shell.request_redraw_at(*st.focused_at + ticks * blink_interval);
    }
}

// A press inside focuses and places the caret (or extends the selection with shift); one
// outside gives the focus up.
void pressed(const Editing& e, const Event& event, ui::Cursor cursor, const Rectangle& bounds) {
    std::optional<Point> at = cursor.position_over(bounds);
    if (const auto* f = event_as<touch::FingerPressed>(event)) {
        // A finger brings its own position, which replaces whatever the cursor said.
        at = bounds.contains(f->position) ? std::optional<Point>(f->position) : std::nullopt;
    }
    if (at) {
        e.st.focus();
        // Set even if the editor already had the focus, so that the caret is visible right after
        // each press.
        e.st.focused_at = Clock::now();
        // The previous click is passed in so that the new one can be told to be a single or a
        // repeated click.
        const mouse::Click click(*at, mouse::Button::left(), Clock::now(), e.st.last_click);
        e.st.last_click = click;
        e.st.dragging = true;
        // Remembering the press position keeps a move event at the very same point from publishing
        // a drag.
        e.st.last_drag = *at;
        // Shift extends only on a single click; repeated clicks keep their own kind even with
        // shift held.
        if (e.st.modifiers.shift && click.kind() == mouse::Click::Kind::Single) {
            e.publish(action::Drag{e.relative(*at)});
        } else {
            e.publish(action::Click{e.relative(*at), click.kind()});
        }
        e.shell.capture_event();
    } else if (e.st.is_focused()) {
        // The press is not captured here, so whatever lies under the pointer can still take it.
        e.st.unfocus();
    }
}

// A pointer or finger moving while pressed selects up to where it is.
void dragged(const Editing& e, Point to) {
    // A drag goes on outside the bounds too, so the relative point may be negative or lie beyond
    // the area. Repeated events at one point publish nothing.
    if (e.st.dragging && !(e.st.last_drag && *e.st.last_drag == to)) {
        e.st.last_drag = to;
        e.publish(action::Drag{e.relative(to)});
        e.shell.capture_event();
    }
}

// Whole lines, however the wheel counts.
void wheel_scrolled(const Editing& e, const mouse::WheelScrolled& w, ui::Cursor cursor,
                    const Rectangle& bounds) {
    if (cursor.is_over(bounds) && w.delta.y != 0.0f) {
        const float lines = w.delta.unit == mouse::ScrollDelta::Unit::Lines
                                ? -w.delta.y
                                : -w.delta.y / e.content.metrics().line_height;
        const int n = static_cast<int>(std::lround(lines == 0.0f ? 0.0f : lines));
        if (n != 0) {
            e.publish(action::Scroll{n});
        }
        // Captured even when the amount rounds to zero lines, so a scroll over the editor is not
        // passed on.
        e.shell.capture_event();
    }
}

// The letter a key with the command modifier stands for; none without the modifier.
char command_letter(const keyboard::KeyPressed& k) {
    return k.modifiers.command() ? keyboard::to_latin(k.key, k.physical_key).value_or('\0') : '\0';
}

// Copy, cut or paste, by the letter of its key ('c', 'x' or 'v').
void clipboard_key(const Editing& e, char letter) {
    if (letter == 'v') {
        // This only asks for the clipboard. The text arrives later as a ReadResult event, which
        // clipboard_read turns into a paste if the editor is focused then.
        e.shell.read_clipboard(clipboard::Kind::Standard);
    } else if (auto sel = e.content.selection()) {
        e.shell.write_clipboard(clipboard::Kind::Standard, std::move(*sel));
        // Cutting is a copy followed by a delete, so without a selection neither happens.
        if (letter == 'x') {
            e.publish(Edit{edit::Delete{}});
        }
    }
    // The key counts as used even when nothing was selected.
    e.shell.capture_event();
}

// Typed text goes in grapheme by grapheme; control characters do not.
void type_text(const Editing& e, const std::string& t) {
    const auto cuts = segmentation::grapheme_boundaries(t);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::string g = t.substr(cuts[i], cuts[i + 1] - cuts[i]);
        // The first byte decides for the whole grapheme. The cast matters: where char is signed,
        // the lead byte of a multi-byte UTF-8 character would be negative and be dropped as a
        // control character.
        if (static_cast<unsigned char>(g[0]) >= 0x20 && g != "\x7f") {
            e.publish(Edit{edit::Insert{g}});
        }
    }
    e.shell.capture_event();
}

// Escape, the clipboard keys, the editing keys, then typed text: text typed with Ctrl or Alt
// is none (a level-3 shift does not count as Alt).
void key_pressed(const Editing& e, const keyboard::KeyPressed& k) {
    if (k.key.is(keyboard::Named::Escape)) {
        e.st.unfocus();
        e.shell.capture_event();
    } else if (const char letter = command_letter(k);
               letter == 'c' || letter == 'x' || letter == 'v') {
        clipboard_key(e, letter);
    } else if (auto a = key_action(k)) {
        e.publish(std::move(*a));
        e.shell.capture_event();
    } else if (k.text && !k.modifiers.command() && !k.modifiers.alt) {
        type_text(e, *k.text);
    }
    // Escape has just cleared the focus, and this check keeps the key from giving it back.
    if (e.st.focused_at) {
        e.st.focused_at = Clock::now();  // the caret shows at once after a key
    }
}

void clipboard_read(const Editing& e, const clipboard::ReadResult& r) {
    if (r.kind == clipboard::Kind::Standard && r.content && !r.content->empty()) {
        // The text is held through a shared pointer to a constant string, so copies of the action
        // share one string.
        e.publish(Edit{edit::Paste{std::make_shared<const std::string>(*r.content)}});
    }
}

void committed(const Editing& e, const input_method::Commit& commit) {
    // The composition is over, so its preview goes before the final text is published; otherwise
    // it would still be drawn at the caret.
    e.st.preedit.reset();
    e.st.preedit_text.reset();
    if (!commit.text.empty()) {
        // Committed text goes in as one paste, not grapheme by grapheme like typed text.
        e.publish(Edit{edit::Paste{std::make_shared<const std::string>(commit.text)}});
    }
    e.shell.capture_event();
}

void preedit_changed(const Editing& e, const input_method::Preedit& pre) {
    // Empty content means that the composition has ended or was cancelled, so nothing is kept to
    // draw.
    e.st.preedit = pre.content.empty() ? std::nullopt : std::optional(pre);
    e.st.preedit_text.reset();
    if (e.st.preedit) {
        // Starts from the metrics of the text itself, so the composed text matches it in font and
        // size, but stays on one row.
        text::Text t = e.content.metrics().base;
        t.content = e.st.preedit->content;
        t.wrapping = text::Wrapping::None;
        e.st.preedit_text = Paragraph::make(t);
    }
    e.shell.request_redraw();
    e.shell.capture_event();
}

// What only a focused editor takes: keys, pasted text and the input method's.
void focused_update(const Editing& e, const Event& event) {
    if (const auto* k = event_as<keyboard::KeyPressed>(event)) {
        key_pressed(e, *k);
    } else if (const auto* r = event_as<clipboard::ReadResult>(event)) {
        clipboard_read(e, *r);
    } else if (const auto* commit = event_as<input_method::Commit>(event)) {
        committed(e, *commit);
    } else if (const auto* pre = event_as<input_method::Preedit>(event)) {
        preedit_changed(e, *pre);
    }
}

// The input method's text goes where the caret is.
void place_input_method(const Editing& e) {
    const Point caret = e.content.caret(e.content.cursor().position);
    e.shell.request_input_method(InputMethod{
        true,
        Rectangle{e.area.x + caret.x, e.area.y + caret.y, 1.0f, e.content.metrics().line_height},
        InputMethod::Purpose::Normal});
}

}  // namespace

Tag TextEditor::tag() const {
    return Tag::of<EditorState>();
}
State TextEditor::state() const {
    return State::make(EditorState{});
}

// Settles the width, then wraps the text to it, then takes the height from the wrapped text. The
// metrics are therefore set twice: once to measure, and once with the final viewport height.
layout::Node TextEditor::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    auto& st = tree.state.downcast<EditorState>();
    Metrics m;
    m.base.size = size_.value_or(renderer.default_size());
    m.base.line_height = line_height_.value_or(renderer.default_line_height());
    m.base.font = font_.value_or(renderer.default_font());
    if (m.base.font.family.empty()) {
        m.base.font.family = renderer.default_font().family;
    }
    m.base.hint_factor = renderer.scale_factor();
    m.base.wrapping = wrapping_;
    m.line_height = m.base.line_height.to_absolute(m.base.size);

    // The width first: wrapped lines take their height from it.
    const Limits l = limits.width(width_).height(height_);
    const float width = l.resolve(width_, Length::shrink(), Size{padding_.horizontal(), 0}).width;
    if (wrapping_ != text::Wrapping::None) {
        // At least one unit wide, even if the padding uses up the whole width. Without wrapping
        // the field stays unset, which is how draw tells the two modes apart.
        m.wrap_width = std::max(1.0f, width - padding_.horizontal());
    }
    // The final height is not known yet, so the previous one is carried over for the first pass.
    m.viewport_height = content_->metrics().viewport_height;
    content_->set_metrics(m);
    const float content = content_->content_height();
    // The text's height is capped by the room left inside the padding, then the padding is added
    // back: 500 of text with a maximum of 300 and 10 of vertical padding gives 290 + 10 = 300.
    const Size size =
        l.resolve(width_, height_,
                  Size{0.0f, std::min(content, l.max().height - padding_.vertical())}.expand(
                      {padding_.horizontal(), padding_.vertical()}));
    m.viewport_height = std::max(0.0f, size.height - padding_.vertical());
    content_->set_metrics(m);

    text::Text p = m.base;
    p.content = placeholder_;
    p.bounds = {std::max(0.0f, size.width - padding_.horizontal()), infinity};
    // The placeholder wraps by words whatever the editor's own wrapping is.
    p.wrapping = text::Wrapping::Word;
    st.placeholder.update(p);
    return layout::Node(size);
}

// The order of the checks sets the priority: disabled wins over focused, and focused over hovered.
Status TextEditor::status_of(const Tree& tree, Layout layout, ui::Cursor cursor) const {
    if (!on_action_) {
        return Status::Disabled;
    }
    if (tree.state.downcast<EditorState>().is_focused()) {
        return Status::Focused;
    }
    return cursor.is_over(layout.bounds()) ? Status::Hovered : Status::Active;
}

void TextEditor::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const ui::Style&,
                      Layout layout, ui::Cursor cursor, const Rectangle& viewport) const {
    const auto& st = tree.state.downcast<EditorState>();
    const Rectangle bounds = layout.bounds();
    // Before the first redraw request no status is stored, so it is worked out on the spot.
    const Status status = st.last_status.value_or(status_of(tree, layout, cursor));
    const Style s = (style_ ? style_ : default_style)(theme, status);
    renderer.fill_quad(Quad{bounds, s.border, {}, true}, s.background);
    const Rectangle area = text_area(bounds, padding_);
    const auto clip = area.intersection(viewport);
    // The background is already painted; only the text, selection and caret are skipped when the
    // text area is out of view.
    if (!clip) {
        return;
    }
    const Content& c = *content_;
    const float lh = c.metrics().line_height;
    renderer.with_layer(*clip, [&] {
        if (c.is_empty() && !st.preedit && !placeholder_.empty()) {
            renderer.fill_paragraph(st.placeholder.paragraph(), area.position(), s.placeholder,
                                    *clip);
        }
        const bool wrapped = c.metrics().wrap_width.has_value();
        // The cursor may lie before or after the other end of the selection, so the two are put in
        // order. With no selection both ends are the cursor's position.
        const auto [sel_from, sel_to] = [&] {
            const Cursor cur = c.cursor();
            const Position a = cur.position;
            const Position b = cur.selection.value_or(a);
            return a < b ? std::pair{a, b} : std::pair{b, a};
        }();
        const bool selecting = c.cursor().selection.has_value();
        // Only the pieces between the scroll offset and the bottom of the area are asked for.
        for (const Content::Shown& piece :
             c.shown(c.scroll(), c.scroll() + area.height, area.width)) {
            const Point at{area.x + piece.origin.x, area.y + piece.origin.y - c.scroll()};
            const Paragraph& p = piece.paragraph;
            const std::size_t line = piece.line;
            // The selected bytes of this piece, in the paragraph's own offsets.
            const bool selected = selecting && line >= sel_from.line && line <= sel_to.line &&
                                  !(line == sel_from.line && sel_from.column > piece.end) &&
                                  !(line == sel_to.line && sel_to.column < piece.start);
            // Columns count from the line's start, while paragraph offsets count from the piece's
            // start plus its lead. With a piece starting at 10 and a lead of 2, a selection from
            // column 12 begins at offset 12 - 10 + 2 = 4.
            const std::size_t a =
                (line == sel_from.line ? std::max(sel_from.column, piece.start) : piece.start) -
                piece.start + piece.lead;
            const std::size_t b =
                (line == sel_to.line ? std::min(sel_to.column, piece.end) : piece.end) -
                piece.start + piece.lead;
            if (selected && wrapped) {
                // Wrapped rows: the selected glyphs' own boxes; past the line's end, all.
                const std::size_t last =
                    line == sel_to.line ? b : std::numeric_limits<std::size_t>::max();
                // Boxes of one row are merged so that no seams show between glyphs.
                std::optional<std::pair<float, Rectangle>> run;  // a row's top and its box
                const auto flush = [&] {
                    if (run) {
                        renderer.fill_quad(Quad{run->second + Vector{at.x, at.y}, {}, {}, false},
                                           Background{s.selection});
                        run.reset();
                    }
                };
                for (const auto& g : p.glyphs()) {
                    // A glyph outside the selection, or one belonging to the lead, ends the
                    // current box, so the highlight does not stretch across it.
                    if (g.start < a || g.end > last || g.end <= piece.lead) {
                        flush();
                        continue;
                    }
                    if (run && run->first == g.bounds.y) {
                        run->second = run->second.union_with(g.bounds);
                    } else {
                        flush();
                        run.emplace(g.bounds.y, g.bounds);
                    }
                }
                flush();
            } else if (selected) {
                // Without wrapping one rectangle is enough. When the selection runs on past the
                // end of the line, it is widened by a quarter of the line height, so even a
                // selected empty line shows: 5 wide for a height of 20.
                const bool from_start = a == piece.lead && piece.start == 0;
                const bool to_end = line != sel_to.line && piece.end == c.line(line).size();
                const float x0 = from_start ? 0.0f : p.caret_position(a).x;
                const float x1 = to_end ? p.min_width() + lh / 4.0f : p.caret_position(b).x;
                if (x1 > x0) {
                    renderer.fill_quad(Quad{{at.x + x0, at.y, x1 - x0, lh}, {}, {}, false},
                                       Background{s.selection});
                }
            }
            // Painted after the selection, so that the highlight lies behind the glyphs.
            renderer.fill_paragraph(p, at, s.value, *clip);
        }
        if (st.focused_at && st.preedit_text) {
            // Text being composed sits at the caret, underlined, until it is committed.
            const Point at = c.caret(c.cursor().position);
            const Point p{area.x + at.x, area.y + at.y};
            const float w = st.preedit_text->min_width();
            // A background strip first hides the committed text lying under the composed text.
            renderer.fill_quad(Quad{{p.x, p.y, w, lh}, {}, {}, true}, s.background);
            renderer.fill_paragraph(*st.preedit_text, p, s.value, *clip);
            renderer.fill_quad(Quad{{p.x, p.y + lh - 1.0f, w, 1.0f}, {}, {}, true},
                               Background{s.value});
        } else if (st.focused_at) {
            const Point caret = c.caret(c.cursor().position);
            const auto since = st.now - *st.focused_at;
            // Even intervals show the caret: 1200 / 500 = 2 is visible, 1700 / 500 = 3 is not. A
            // key or press can make the focus time newer than the last redraw, and then the caret
            // is shown as well.
            const bool visible = (since / blink_interval) % 2 == 0 || st.now < *st.focused_at;
            // While there is a selection the highlight stands in for the caret.
            if (visible && !selecting) {
                renderer.fill_quad(
                    Quad{{area.x + caret.x, area.y + caret.y, 1.0f, lh}, {}, {}, true},
                    Background{s.caret});
            }
        }
    });
}

void TextEditor::operate(Tree& tree, Layout layout, const Renderer&,
                         operation::Operation& operation) {
    auto& st = tree.state.downcast<EditorState>();
    operation.focusable(id_ ? &*id_ : nullptr, layout.bounds(), st);
}

// The order matters: the modifiers are kept even by a disabled editor, and a focused editor's
// keys and text are looked at only when none of the pointer arms matched.
void TextEditor::update(Tree& tree, const Event& event, Layout layout, ui::Cursor cursor,
                        const Renderer&, Shell& shell, const Rectangle&) {
    auto& st = tree.state.downcast<EditorState>();
    const Rectangle bounds = layout.bounds();
    const Editing e{st, shell, *content_, on_action_, text_area(bounds, padding_)};
    // Taken before any handler runs, to be compared with the status afterwards.
    const Status before = status_of(tree, layout, cursor);

    if (const auto* r = event_as<window::RedrawRequested>(event)) {
        redraw_requested(st, *r, before, shell);
        // A redraw request only refreshes the clock and status, and leaves before the code below
        // could ask for another redraw.
        return;
    }
    if (const auto* m = event_as<keyboard::ModifiersChanged>(event)) {
        // No return here: a focused editor still goes on to renew its input method request.
        st.modifiers = m->modifiers;
    }
    if (!on_action_) {
        return;
    }
    if (is_left_press(event) && !shell.is_event_captured()) {
        pressed(e, event, cursor, bounds);
    } else if (const auto* moved = event_as<mouse::CursorMoved>(event)) {
        dragged(e, moved->position);
    } else if (const auto* fm = event_as<touch::FingerMoved>(event)) {
        dragged(e, fm->position);
    } else if (is_release(event)) {
        st.dragging = false;
    } else if (const auto* w = event_as<mouse::WheelScrolled>(event)) {
        wheel_scrolled(e, *w, cursor, bounds);
    } else if (st.is_focused()) {
        focused_update(e, event);
    }

    // Checked after the handlers, since a press or Escape may just have changed the focus.
    if (st.is_focused()) {
        place_input_method(e);
    }
    const Status now = status_of(tree, layout, cursor);
    // Also compares with the status last drawn, which catches a focus change made through an
    // operation between events.
    if (now != before || (st.last_status && *st.last_status != now) || shell.is_event_captured()) {
        shell.request_redraw();
    }
}

mouse::Interaction TextEditor::mouse_interaction(const Tree&, Layout layout, ui::Cursor cursor,
                                                 const Rectangle&, const Renderer&) const {
    if (!cursor.is_over(layout.bounds())) {
        return mouse::Interaction::None;
    }
    // Over a disabled editor the answer is still not None, so a stack treats the pointer as taken
    // there.
    return on_action_ ? mouse::Interaction::Text : mouse::Interaction::NotAllowed;
}

}  // namespace ui::widget::text_editor
