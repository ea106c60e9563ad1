/*
 * Shapes several spans as a single paragraph and turns presses on linked spans into messages.
 * Layout joins the texts and caches the paragraph in the tree; drawing and link lookup use that
 * same paragraph, so layout has to come first. A hit gives an offset into the joined text, which
 * is traced back to a span by adding up the lengths.
 */
#include <ui/widget/common.hpp>
#include <ui/widget/rich_text.hpp>

#include "text_layout.hpp"

namespace ui::widget {

namespace {

struct RichState {
    text::Cached cached;
};

}  // namespace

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
        // The order must stay that of spans_, since link_under counts its offsets the same way.
        for (const auto& s : spans_) {
            t.content += s.text;
        }
        st.cached.update(t, spans_);
        return st.cached.paragraph().min_bounds();
    });
}

// The pointer returned refers into links_, so it is good only as long as that list is unchanged.
// Null means there is no link under the cursor.
const std::string* RichText::link_under(const Tree& tree, Layout layout, Cursor cursor) const {
    const auto point = cursor.position_in(layout.bounds());
    if (!point) {
        return nullptr;
    }
    const auto& st = tree.state.downcast<RichState>();
    const auto hit = st.cached.paragraph().hit_test(*point);
    // A hit that is not inside the text does not count, so blank space beside a link does not
    // activate it.
    if (!hit || !hit->inside) {
        return nullptr;
    }
    std::size_t start = 0;
    for (std::size_t index = 0; index < spans_.size(); ++index) {
        const std::size_t end = start + spans_[index].text.size();
        // The end is exclusive: spans of 4 and 5 bytes cover 0 to 3 and 4 to 8, so offset 4
        // belongs to the second. An empty span can never match.
        if (hit->offset >= start && hit->offset < end) {
            // links_ may be shorter than spans_; spans without an entry are plain text.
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
    // Only a press on a link is captured, leaving one on plain text to other widgets.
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
