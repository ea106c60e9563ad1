#include <algorithm>
#include <atomic>
#include <vector>

#include <ui/overlay.hpp>
#include <ui/widget/lazy.hpp>

namespace ui::widget {

namespace {
std::atomic<bool> lazy_on{true};

// What a layout reads of the renderer besides the limits.
struct TextSetting {
    float scale = 1.0f;
    float hint = 1.0f;
    Font font;
    float size = 0.0f;
    LineHeight line_height;
    friend bool operator==(const TextSetting&, const TextSetting&) = default;
};

TextSetting text_setting(const Renderer& r) {
    return {r.scale_factor(), r.hint_factor(), r.default_font(), r.default_size(),
            r.default_line_height()};
}

// The element's layouts, re-used while the element and the renderer's text settings stay and
// nothing inside asked for a new layout: a live meter beside a re-used panel then costs the
// meter, not the panel. A row or column lays a filling child out twice, under two limits, so
// a few are kept.
struct LaidOut {
    Limits limits;
    layout::Node node;  // the lazy view's own node, around its element's
};
constexpr std::size_t kept_layouts = 4;

struct LazyState {
    std::size_t key = 0;
    std::size_t published = 0;  // messages its elements published so far
    std::shared_ptr<Element> element;
    // The element's sizing, asked for by every layout around it: a widget's sizing is its own,
    // so it is worked out once rather than through the whole kept subtree each time.
    Sizing size;
    TextSetting text;
    std::vector<LaidOut> laid_out;  // the latest last
};

}  // namespace

void mix_key(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void set_lazy_enabled(bool enabled) {
    lazy_on.store(enabled);
}
bool lazy_enabled() {
    return lazy_on.load();
}

Sizing Lazy::size() const {
    return element_ ? size_ : Sizing{};
}
bool Lazy::is_empty() const {
    return element_ ? element_->widget().is_empty() : false;
}
Tag Lazy::tag() const {
    return Tag::of<LazyState>();
}
State Lazy::state() const {
    return State::make(LazyState{});
}

void Lazy::diff(Tree& tree) {
    auto& st = tree.state.downcast<LazyState>();
    std::size_t key = hash_;
    mix_key(key, st.published);
    if (!st.element || st.key != key || !lazy_enabled()) {
        st.element = std::make_shared<Element>(view_());
        st.key = key;
        st.laid_out.clear();
        if (tree.children.size() != 1) {
            tree.children.clear();
            tree.children.push_back(Tree::make(*st.element));
        } else {
            tree.children[0].diff(*st.element);
        }
        // After the diff: a lazy view inside knows its element only from then on.
        st.size = st.element->widget().size();
    }
    element_ = st.element;
    size_ = st.size;
}

layout::Node Lazy::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    auto& st = tree.state.downcast<LazyState>();
    TextSetting text = text_setting(renderer);
    if (!(st.text == text) || !lazy_enabled()) {
        st.laid_out.clear();
        st.text = std::move(text);
    }
    auto hit = std::find_if(st.laid_out.begin(), st.laid_out.end(),
                            [&](const LaidOut& l) { return l.limits == limits; });
    if (hit == st.laid_out.end()) {
        if (st.laid_out.size() == kept_layouts) {
            st.laid_out.erase(st.laid_out.begin());
        }
        layout::Node child = element_->widget().layout(tree.children[0], renderer, limits);
        const Size size = child.size();
        st.laid_out.push_back(LaidOut{limits, layout::Node(size, {std::move(child)})});
        hit = st.laid_out.end() - 1;
    }
    return hit->node;  // a copy shares the kept children
}

void Lazy::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                Layout layout, Cursor cursor, const Rectangle& viewport) const {
    element_->widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor,
                            viewport);
}

void Lazy::operate(Tree& tree, Layout layout, const Renderer& renderer,
                   operation::Operation& operation) {
    // An operation may change what the widgets inside lay out (a focus, a scroll, a text).
    tree.state.downcast<LazyState>().laid_out.clear();
    element_->widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void Lazy::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                  const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    const std::size_t before = shell.messages().size();
    element_->widget().update(tree.children[0], event, layout.child(0), cursor, renderer, shell,
                              viewport);
    auto& st = tree.state.downcast<LazyState>();
    st.published += shell.messages().size() - before;
    // A widget that took the event or asked for a new layout may lay out differently now.
    if (shell.is_event_captured() || shell.is_layout_invalid() || shell.are_widgets_invalid()) {
        st.laid_out.clear();
    }
}

mouse::Interaction Lazy::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                           const Rectangle& viewport,
                                           const Renderer& renderer) const {
    return element_->widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport,
                                                renderer);
}

std::optional<overlay::Element> Lazy::overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                              const Rectangle& viewport, Vector translation,
                                              Size area) {
    return element_->widget().overlay(tree.children[0], layout.child(0), renderer, viewport,
                                      translation, area);
}

}  // namespace ui::widget
