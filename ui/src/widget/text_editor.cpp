#include <limits>

#include <ui/widget/common.hpp>
#include <ui/widget/segmentation.hpp>
#include <ui/widget/text_editor.hpp>

namespace ui::widget::text_editor {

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

constexpr auto blink_interval = std::chrono::milliseconds(500);

struct EditorState final : operation::Focusable {
    std::optional<Instant> focused_at;  // while focused: when, for the caret's blinking
    std::optional<mouse::Click> last_click;
    bool dragging = false;
    std::optional<Point> last_drag;
    keyboard::Modifiers modifiers;
    std::optional<input_method::Preedit> preedit;
    std::optional<Paragraph> preedit_text;  // shaped when the preedit changes
    text::Cached placeholder;
    std::optional<Status> last_status;
    Instant now{};

    EditorState() = default;
    EditorState(EditorState&&) = default;
    EditorState& operator=(EditorState&&) = default;

    [[nodiscard]] bool is_focused() const override { return focused_at.has_value(); }
    void focus() override {
        if (!focused_at) {
            focused_at = Clock::now();
        }
    }
    void unfocus() override {
        focused_at.reset();
        dragging = false;
        preedit.reset();
        preedit_text.reset();
    }
};

Rectangle text_area(const Rectangle& bounds, const Padding& padding) {
    return bounds.shrink(padding);
}

// Keys mapped to actions; none when the key means nothing to the editor.
std::optional<Action> key_action(const keyboard::KeyPressed& k) {
    using keyboard::Named;
    const keyboard::Modifiers m = k.modifiers;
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
        switch (keyboard::to_latin(k.key, k.physical_key).value_or('\0')) {
            case 'a':
                return action::SelectAll{};
            case 'z':
                return m.shift ? Edit{edit::Redo{}} : Edit{edit::Undo{}};
            case 'y':
                return Edit{edit::Redo{}};
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

Tag TextEditor::tag() const {
    return Tag::of<EditorState>();
}
State TextEditor::state() const {
    return State::make(EditorState{});
}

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
        m.wrap_width = std::max(1.0f, width - padding_.horizontal());
    }
    m.viewport_height = content_->metrics().viewport_height;
    content_->set_metrics(m);
    const float content = content_->content_height();
    const Size size =
        l.resolve(width_, height_,
                  Size{0.0f, std::min(content, l.max().height - padding_.vertical())}.expand(
                      {padding_.horizontal(), padding_.vertical()}));
    m.viewport_height = std::max(0.0f, size.height - padding_.vertical());
    content_->set_metrics(m);

    text::Text p = m.base;
    p.content = placeholder_;
    p.bounds = {std::max(0.0f, size.width - padding_.horizontal()), infinity};
    p.wrapping = text::Wrapping::Word;
    st.placeholder.update(p);
    return layout::Node(size);
}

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
    const Status status = st.last_status.value_or(status_of(tree, layout, cursor));
    const Style s = (style_ ? style_ : default_style)(theme, status);
    renderer.fill_quad(Quad{bounds, s.border, {}, true}, s.background);
    const Rectangle area = text_area(bounds, padding_);
    const auto clip = area.intersection(viewport);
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
        const std::size_t first = c.line_at(c.scroll());
        const bool wrapped = c.metrics().wrap_width.has_value();
        const auto [sel_from, sel_to] = [&] {
            const Cursor cur = c.cursor();
            const Position a = cur.position;
            const Position b = cur.selection.value_or(a);
            return a < b ? std::pair{a, b} : std::pair{b, a};
        }();
        const bool selecting = c.cursor().selection.has_value();
        for (std::size_t line = first; line < c.line_count(); ++line) {
            const float y = area.y + c.line_top(line) - c.scroll();
            if (y > area.bottom()) {
                break;
            }
            const Paragraph& p = c.paragraph(line);
            if (selecting && wrapped && line >= sel_from.line && line <= sel_to.line) {
                // Wrapped rows: the selected glyphs' own boxes.
                const std::size_t a = line == sel_from.line ? sel_from.column : 0;
                const std::size_t b =
                    line == sel_to.line ? sel_to.column : std::numeric_limits<std::size_t>::max();
                // Boxes of one row are merged so that no seams show between glyphs.
                std::optional<std::pair<float, Rectangle>> run;  // a row's top and its box
                const auto flush = [&] {
                    if (run) {
                        renderer.fill_quad(Quad{run->second + Vector{area.x, y}, {}, {}, false},
                                           Background{s.selection});
                        run.reset();
                    }
                };
                for (const auto& g : p.glyphs()) {
                    if (g.start < a || g.end > b) {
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
            } else if (selecting && line >= sel_from.line && line <= sel_to.line) {
                const float x0 = line == sel_from.line ? p.caret_position(sel_from.column).x : 0.0f;
                const float x1 = line == sel_to.line ? p.caret_position(sel_to.column).x
                                                     : p.min_width() + lh / 4.0f;
                if (x1 > x0) {
                    renderer.fill_quad(Quad{{area.x + x0, y, x1 - x0, lh}, {}, {}, false},
                                       Background{s.selection});
                }
            }
            renderer.fill_paragraph(p, {area.x, y}, s.value, *clip);
        }
        if (st.focused_at && st.preedit_text) {
            // Text being composed sits at the caret, underlined, until it is committed.
            const Point at = c.caret(c.cursor().position);
            const Point p{area.x + at.x, area.y + at.y};
            const float w = st.preedit_text->min_width();
            renderer.fill_quad(Quad{{p.x, p.y, w, lh}, {}, {}, true}, s.background);
            renderer.fill_paragraph(*st.preedit_text, p, s.value, *clip);
            renderer.fill_quad(Quad{{p.x, p.y + lh - 1.0f, w, 1.0f}, {}, {}, true},
                               Background{s.value});
        } else if (st.focused_at) {
            const Point caret = c.caret(c.cursor().position);
            const auto since = st.now - *st.focused_at;
            const bool visible = (since / blink_interval) % 2 == 0 || st.now < *st.focused_at;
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

void TextEditor::publish(Shell& shell, Action action) const {
    shell.publish(on_action_(std::move(action)));
}

void TextEditor::update(Tree& tree, const Event& event, Layout layout, ui::Cursor cursor,
                        const Renderer&, Shell& shell, const Rectangle&) {
    auto& st = tree.state.downcast<EditorState>();
    const Rectangle bounds = layout.bounds();
    const Rectangle area = text_area(bounds, padding_);
    const auto relative = [&](Point p) { return Point{p.x - area.x, p.y - area.y}; };
    const Status before = status_of(tree, layout, cursor);

    if (const auto* r = event_as<window::RedrawRequested>(event)) {
        st.now = r->now;
        st.last_status = before;
        if (st.focused_at) {
            const auto since = r->now - *st.focused_at;
            const auto ticks = since / blink_interval + 1;
            shell.request_redraw_at(*st.focused_at + ticks * blink_interval);
        }
        return;
    }
    if (const auto* m = event_as<keyboard::ModifiersChanged>(event)) {
        st.modifiers = m->modifiers;
    }
    if (!on_action_) {
        return;
    }
    if (is_left_press(event) && !shell.is_event_captured()) {
        std::optional<Point> at = cursor.position_over(bounds);
        if (const auto* f = event_as<touch::FingerPressed>(event)) {
            at = bounds.contains(f->position) ? std::optional<Point>(f->position) : std::nullopt;
        }
        if (at) {
            st.focus();
            st.focused_at = Clock::now();
            const mouse::Click click(*at, mouse::Button::left(), Clock::now(), st.last_click);
            st.last_click = click;
            st.dragging = true;
            st.last_drag = *at;
            if (st.modifiers.shift && click.kind() == mouse::Click::Kind::Single) {
                publish(shell, action::Drag{relative(*at)});
            } else {
                publish(shell, action::Click{relative(*at), click.kind()});
            }
            shell.capture_event();
        } else if (st.is_focused()) {
            st.unfocus();
        }
    } else if (const auto* moved = event_as<mouse::CursorMoved>(event)) {
        if (st.dragging && !(st.last_drag && *st.last_drag == moved->position)) {
            st.last_drag = moved->position;
            publish(shell, action::Drag{relative(moved->position)});
            shell.capture_event();
        }
    } else if (const auto* fm = event_as<touch::FingerMoved>(event)) {
        if (st.dragging && !(st.last_drag && *st.last_drag == fm->position)) {
            st.last_drag = fm->position;
            publish(shell, action::Drag{relative(fm->position)});
            shell.capture_event();
        }
    } else if (is_release(event)) {
        st.dragging = false;
    } else if (const auto* w = event_as<mouse::WheelScrolled>(event)) {
        if (cursor.is_over(bounds) && w->delta.y != 0.0f) {
            const float lines = w->delta.unit == mouse::ScrollDelta::Unit::Lines
                                    ? -w->delta.y
                                    : -w->delta.y / content_->metrics().line_height;
            const int n = static_cast<int>(std::lround(lines == 0.0f ? 0.0f : lines));
            if (n != 0) {
                publish(shell, action::Scroll{n});
            }
            shell.capture_event();
        }
    } else if (st.is_focused()) {
        if (const auto* k = event_as<keyboard::KeyPressed>(event)) {
            if (k->key.is(keyboard::Named::Escape)) {
                st.unfocus();
                shell.capture_event();
            } else if (k->modifiers.command() &&
                       keyboard::to_latin(k->key, k->physical_key).value_or('\0') == 'c') {
                if (auto sel = content_->selection()) {
                    shell.write_clipboard(clipboard::Kind::Standard, std::move(*sel));
                }
                shell.capture_event();
            } else if (k->modifiers.command() &&
                       keyboard::to_latin(k->key, k->physical_key).value_or('\0') == 'x') {
                if (auto sel = content_->selection()) {
                    shell.write_clipboard(clipboard::Kind::Standard, std::move(*sel));
                    publish(shell, Edit{edit::Delete{}});
                }
                shell.capture_event();
            } else if (k->modifiers.command() &&
                       keyboard::to_latin(k->key, k->physical_key).value_or('\0') == 'v') {
                shell.read_clipboard(clipboard::Kind::Standard);
                shell.capture_event();
            } else if (auto a = key_action(*k)) {
                publish(shell, std::move(*a));
                shell.capture_event();
            } else if (k->text && !k->modifiers.command() && !k->modifiers.alt) {
                const std::string& t = *k->text;
                const auto cuts = segmentation::grapheme_boundaries(t);
                for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
                    const std::string g = t.substr(cuts[i], cuts[i + 1] - cuts[i]);
                    if (static_cast<unsigned char>(g[0]) >= 0x20 && g != "\x7f") {
                        publish(shell, Edit{edit::Insert{g}});
                    }
                }
                shell.capture_event();
            }
            if (st.focused_at) {
                st.focused_at = Clock::now();  // the caret shows at once after a key
            }
        } else if (const auto* r = event_as<clipboard::ReadResult>(event)) {
            if (r->kind == clipboard::Kind::Standard && r->content && !r->content->empty()) {
                publish(shell, Edit{edit::Paste{std::make_shared<const std::string>(*r->content)}});
            }
        } else if (const auto* commit = event_as<input_method::Commit>(event)) {
            st.preedit.reset();
            st.preedit_text.reset();
            if (!commit->text.empty()) {
                publish(shell,
                        Edit{edit::Paste{std::make_shared<const std::string>(commit->text)}});
            }
            shell.capture_event();
        } else if (const auto* pre = event_as<input_method::Preedit>(event)) {
            st.preedit = pre->content.empty() ? std::nullopt : std::optional(*pre);
            st.preedit_text.reset();
            if (st.preedit) {
                text::Text t = content_->metrics().base;
                t.content = st.preedit->content;
                t.wrapping = text::Wrapping::None;
                st.preedit_text = Paragraph::make(t);
            }
            shell.request_redraw();
            shell.capture_event();
        }
    }

    if (st.is_focused()) {
        const Point caret = content_->caret(content_->cursor().position);
        shell.request_input_method(InputMethod{
            true,
            Rectangle{area.x + caret.x, area.y + caret.y, 1.0f, content_->metrics().line_height},
            InputMethod::Purpose::Normal});
    }
    const Status now = status_of(tree, layout, cursor);
    if (now != before || (st.last_status && *st.last_status != now) || shell.is_event_captured()) {
        shell.request_redraw();
    }
}

mouse::Interaction TextEditor::mouse_interaction(const Tree&, Layout layout, ui::Cursor cursor,
                                                 const Rectangle&, const Renderer&) const {
    if (!cursor.is_over(layout.bounds())) {
        return mouse::Interaction::None;
    }
    return on_action_ ? mouse::Interaction::Text : mouse::Interaction::NotAllowed;
}

}  // namespace ui::widget::text_editor
