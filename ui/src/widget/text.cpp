#include <ui/widget/common.hpp>
#include <ui/widget/text.hpp>

namespace ui::widget {

namespace text_style {
TextStyle base(const Theme&) {
    return {};
}
TextStyle primary(const Theme& theme) {
    return {theme.extended_palette().primary.base.color};
}
TextStyle secondary(const Theme& theme) {
    return {theme.extended_palette().secondary.base.color};
}
TextStyle success(const Theme& theme) {
    return {theme.extended_palette().success.base.color};
}
TextStyle danger(const Theme& theme) {
    return {theme.extended_palette().danger.base.color};
}
}  // namespace text_style

text::Text TextSettings::describe(std::string content, Size bounds,
                                  const Renderer& renderer) const {
    text::Text t;
    t.content = std::move(content);
    t.bounds = bounds;
    t.size = size.value_or(renderer.default_size());
    t.line_height = line_height.value_or(renderer.default_line_height());
    t.font = font.value_or(renderer.default_font());
    if (t.font.family.empty()) {
        t.font.family = renderer.default_font().family;
    }
    t.align_x = align_x;
    t.align_y = align_y;
    t.shaping = shaping;
    t.wrapping = wrapping;
    t.hint_factor = renderer.scale_factor();
    return t;
}

namespace {

struct TextState {
    text::Cached cached;
};

struct RichState {
    text::Cached cached;
};

// Lays out text against the limits, then once more in the size it takes, so that
// alignment works inside the widget's own box.
template <class Shape>
layout::Node lay_out_text(const TextSettings& s, const Limits& limits, Shape&& shape) {
    const Limits l = limits.width(s.width).height(s.height);
    const Size min = shape(l.max());
    const Size size = l.resolve(s.width, s.height, min);
    shape(size);
    return layout::Node(size);
}

Color text_color(const TextStyleFn& fn, const Theme& theme, const Style& style) {
    if (fn) {
        if (auto c = fn(theme).color) {
            return *c;
        }
    }
    return style.text_color;
}

}  // namespace

Tag Text::tag() const {
    return Tag::of<TextState>();
}
State Text::state() const {
    return State::make(TextState{});
}

layout::Node Text::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    auto& st = tree.state.downcast<TextState>();
    return lay_out_text(settings_, limits, [&](Size bounds) {
        st.cached.update(settings_.describe(content_, bounds, renderer));
        return st.cached.paragraph().min_bounds();
    });
}

void Text::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                Layout layout, Cursor, const Rectangle& viewport) const {
    const auto& st = tree.state.downcast<TextState>();
    renderer.fill_paragraph(st.cached.paragraph(), layout.position(),
                            text_color(style_, theme, style), viewport);
}

void Text::operate(Tree&, Layout layout, const Renderer&, operation::Operation& operation) {
    operation.text(nullptr, layout.bounds(), content_);
}

Tag RichText::tag() const {
    return Tag::of<RichState>();
}
State RichText::state() const {
    return State::make(RichState{});
}

layout::Node RichText::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    auto& st = tree.state.downcast<RichState>();
    return lay_out_text(settings_, limits, [&](Size bounds) {
        text::Text t = settings_.describe({}, bounds, renderer);
        for (const auto& s : spans_) {
            t.content += s.text;
        }
        st.cached.update(t, spans_);
        return st.cached.paragraph().min_bounds();
    });
}

const std::string* RichText::link_under(const Tree& tree, Layout layout, Cursor cursor) const {
    const auto point = cursor.position_in(layout.bounds());
    if (!point) {
        return nullptr;
    }
    const auto& st = tree.state.downcast<RichState>();
    const auto hit = st.cached.paragraph().hit_test(*point);
    if (!hit || !hit->inside) {
        return nullptr;
    }
    std::size_t start = 0;
    for (std::size_t index = 0; index < spans_.size(); ++index) {
        const std::size_t end = start + spans_[index].text.size();
        if (hit->offset >= start && hit->offset < end) {
            return index < links_.size() && links_[index] ? &*links_[index] : nullptr;
        }
        start = end;
    }
    return nullptr;
}

void RichText::update(Tree& tree, const Event& event, Layout layout, Cursor cursor, const Renderer&,
                      Shell& shell, const Rectangle&) {
    if (!on_link_ || shell.is_event_captured() || !is_press_over(event, cursor, layout.bounds())) {
        return;
    }
    if (const std::string* link = link_under(tree, layout, cursor)) {
        shell.publish(on_link_(*link));
        shell.capture_event();
    }
}

void RichText::operate(Tree&, Layout layout, const Renderer&, operation::Operation& operation) {
    std::string content;
    for (const auto& span : spans_) {
        content += span.text;
    }
    operation.text(nullptr, layout.bounds(), content);
}

mouse::Interaction RichText::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                               const Rectangle&, const Renderer&) const {
    return on_link_ && link_under(tree, layout, cursor) != nullptr ? mouse::Interaction::Pointer
                                                                   : mouse::Interaction::None;
}

void RichText::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                    Layout layout, Cursor, const Rectangle& viewport) const {
    const auto& st = tree.state.downcast<RichState>();
    renderer.fill_paragraph(st.cached.paragraph(), layout.position(),
                            text_color(style_, theme, style), viewport);
}

}  // namespace ui::widget
