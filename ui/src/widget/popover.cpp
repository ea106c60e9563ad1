/*
 * Shows its content unchanged and, while open, floats a popup beside an anchor that is found by id
 * within that content. The ordinary widget calls go straight to the content; the popup is handled
 * in diff and overlay only. Overlay finds the anchor, lays out the popup if needed, places it and
 * wraps it in an overlay that handles drawing, events and dismissal. The tree has two children,
 * the content and a holder for the popup's subtree and layout, and diff must set them up before
 * the other methods index them.
 */
#include <ui/widget/popover.hpp>

namespace ui::widget {

namespace popover {

// Returns the popup's top left corner for anchor a, popup size p, gap g and visible area v. Top
// and Bottom centre it on the anchor horizontally, Left and Right vertically. An anchor at x 100
// that is 40 wide, with a popup 60 wide, gives x = 100 + (40 - 60) / 2 = 90.
Point place(Placement placement, const Rectangle& a, Size p, float g, const Rectangle& v,
            bool snap) {
    const auto top = [&] { return Point{a.x + (a.width - p.width) / 2.0f, a.y - p.height - g}; };
    const auto bottom = [&] { return Point{a.x + (a.width - p.width) / 2.0f, a.bottom() + g}; };
    const auto left = [&] { return Point{a.x - p.width - g, a.y + (a.height - p.height) / 2.0f}; };
    const auto right = [&] { return Point{a.right() + g, a.y + (a.height - p.height) / 2.0f}; };
    Point at;
    switch (placement) {
        case Placement::Top:
            at = top();
            break;
        case Placement::Bottom:
            at = bottom();
            break;
        case Placement::Left:
            at = left();
            break;
        case Placement::Right:
            at = right();
            break;
        case Placement::Auto: {
            // Each of these figures is the space left over once the popup and gap are taken off,
            // so a negative one means it does not fit on that side. Below wins whenever it fits,
            // however much room the others have.
            const float below = v.bottom() - a.bottom() - p.height - g;
            if (below >= 0.0f) {
                at = bottom();
                break;
            }
            const float above = a.y - v.y - p.height - g;
            const float to_left = a.x - v.x - p.width - g;
            const float to_right = v.right() - a.right() - p.width - g;
            // The roomiest side is chosen, with ties going to Left over Top and to Right over
            // both. With above 30, left 10 and right 30, Top leads at first and Right then
            // replaces it.
            Placement side = to_left >= above ? Placement::Left : Placement::Top;
            float room = std::max(to_left, above);
            if (to_right >= room) {
                side = Placement::Right;
                room = to_right;
            }
            // below is negative here. If no other side does better, the popup stays at the bottom:
            // with below at -10 and the best other side at -30, it overflows least there.
            if (room <= below) {
                at = bottom();
            } else {
                at = side == Placement::Left ? left() : side == Placement::Top ? top() : right();
            }
            break;
        }
    }
    // Shifts the popup into the visible area, even if it then covers the anchor. In an area from 0
    // to 200, a popup 80 wide at x 150 would end at 230, so it moves to 120. Overlay also limits a
    // snapped popup's layout to the visible size.
    if (snap) {
        if (at.x < v.x) {
            at.x = v.x;
        } else if (at.x + p.width > v.right()) {
            at.x = v.right() - p.width;
        }
        if (at.y < v.y) {
            at.y = v.y;
        } else if (at.y + p.height > v.bottom()) {
            at.y = v.bottom() - p.height;
        }
    }
    return at;
}

void AnchorSearch::container(const Id* id, const Rectangle& bounds) {
    // The first container with the target id wins; later ones with the same id are ignored.
    // Containers without an id arrive as null.
    if (!found_ && id != nullptr && *id == target_) {
        found_ = on_screen(bounds);
    }
}

namespace {

// State of the tree's second child. Diff marks the node stale, the next overlay call that shows
// the popup lays it out, and further calls reuse it until the next diff.
struct Holder {
    bool popup_stale = true;
    layout::Node popup_node;
};

class PopupOverlay final : public overlay::Overlay {
  public:
    explicit PopupOverlay(Popup p) : p_(std::move(p)) {}

    layout::Node layout(const Renderer&, Size) override {
        // The popup was laid out and placed beforehand, so the size offered is ignored. The outer
        // node makes the popup child 0, which the methods below depend on.
        return layout::Node(p_.bounds.size(), {p_.node}).moved_to(p_.bounds.position());
    }

    void draw(Renderer& renderer, const Theme& theme, const ui::Style& style, Layout layout,
              Cursor cursor) const override {
        renderer.with_layer(p_.visible, [&] {
            p_.element.widget().draw(p_.tree, renderer, theme, style, layout.child(0), cursor,
                                     p_.visible);
        });
    }

    void operate(Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override {
        p_.element.widget().operate(p_.tree, layout.child(0), renderer, operation);
    }

    // A press outside the popup is settled first and does not reach its element. Everything else
    // goes to the element before this overlay decides what to capture, so the element can claim
    // Escape for itself.
    void update(const Event& event, Layout layout, Cursor cursor, const Renderer& renderer,
                Shell& shell) override {
        const Rectangle bounds = layout.bounds();
        std::optional<Point> press_at;
        if (const auto* b = event_as<mouse::ButtonPressed>(event);
            b != nullptr && b->button == mouse::Button::left()) {
            press_at = cursor.position();
        } else if (const auto* f = event_as<touch::FingerPressed>(event)) {
            press_at = f->position;
        }
        if (press_at && !bounds.contains(*press_at)) {
            // A press on the anchor does not dismiss, so a control there that toggles the popup is
            // not answered twice.
            if (!p_.anchor.contains(*press_at) && p_.on_dismiss) {
                shell.publish(p_.on_dismiss());
            }
            return;  // not consumed: it acts on whatever lies beneath too
        }
        p_.element.widget().update(p_.tree, event, layout.child(0), cursor, renderer, shell,
                                   p_.visible);
        const bool over = cursor.is_over(bounds);
        // Any mouse button counts here, not just the left one, so a press over the popup does not
        // also act on what lies beneath.
        if (over && (event_as<mouse::ButtonPressed>(event) != nullptr ||
                     event_as<touch::FingerPressed>(event) != nullptr)) {
            shell.capture_event();
        }
        if (over && p_.captures_scroll && event_as<mouse::WheelScrolled>(event) != nullptr) {
            shell.capture_event();
        }
        if (const auto* k = event_as<keyboard::KeyPressed>(event)) {
            // Escape is left alone if the element has captured it. Otherwise it is captured even
            // when there is no dismiss message to publish.
            if (k->key.is(keyboard::Named::Escape) && !shell.is_event_captured()) {
                if (p_.on_dismiss) {
                    shell.publish(p_.on_dismiss());
                }
                shell.capture_event();
            }
        }
    }

    mouse::Interaction mouse_interaction(Layout layout, Cursor cursor,
                                         const Renderer& renderer) const override {
        if (!cursor.is_over(layout.bounds())) {
            return mouse::Interaction::None;
        }
        const auto m = p_.element.widget().mouse_interaction(p_.tree, layout.child(0), cursor,
                                                             p_.visible, renderer);
        // None is kept for a cursor outside the popup; over it, an element with no preference
        // reports Idle.
        return m == mouse::Interaction::None ? mouse::Interaction::Idle : m;
    }

    std::optional<overlay::Element> overlay(Layout layout, const Renderer& renderer) override {
        // The popup's layout is already in overlay coordinates, so overlays opened from within it
        // need no further translation.
        return p_.element.widget().overlay(p_.tree, layout.child(0), renderer, p_.visible, {},
                                           p_.visible.size());
    }

    float index() const override { return 2.0f; }

  private:
    Popup p_;
};

}  // namespace

overlay::Element make_overlay(Popup popup) {
    return overlay::Element(std::make_unique<PopupOverlay>(std::move(popup)));
}

}  // namespace popover

using popover::Holder;

void Popover::diff(Tree& tree) {
    // Stateless widgets share a tag, so the node may come from another widget: rebuild it
    // unless it has this widget's shape.
    if (tree.children.size() != 2 || !(tree.children[1].tag == Tag::of<Holder>())) {
        tree.children.clear();
        tree.children.push_back(Tree::make(content_));
        Tree holder;
        holder.tag = Tag::of<Holder>();
        holder.state = State::make(Holder{});
        tree.children.push_back(std::move(holder));
    } else {
        tree.children[0].diff(content_);
    }
    Tree& holder = tree.children[1];
    // The popup or its content may have changed, so the stored layout cannot be reused.
    holder.state.downcast<Holder>().popup_stale = true;
    if (popup_) {
        if (holder.children.empty()) {
            holder.children.push_back(Tree::make(*popup_));
        } else {
            holder.children.resize(1);
            holder.children[0].diff(*popup_);
        }
    } else {
        // Removing the subtree discards the popup's state, so one that comes back later starts
        // afresh.
        holder.children.clear();
    }
}

// The content's node serves as this widget's own, which is why the other methods pass layout on
// without child(0). The popup has no effect on the size.
layout::Node Popover::layout(Tree& tree, const Renderer& renderer, const Limits& limits) {
    return content_.widget().layout(tree.children[0], renderer, limits);
}

void Popover::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                   Layout layout, Cursor cursor, const Rectangle& viewport) const {
    content_.widget().draw(tree.children[0], renderer, theme, style, layout, cursor, viewport);
}

void Popover::operate(Tree& tree, Layout layout, const Renderer& renderer,
                      operation::Operation& operation) {
    content_.widget().operate(tree.children[0], layout, renderer, operation);
}

void Popover::update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                     const Renderer& renderer, Shell& shell, const Rectangle& viewport) {
    content_.widget().update(tree.children[0], event, layout, cursor, renderer, shell, viewport);
}

mouse::Interaction Popover::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                              const Rectangle& viewport,
                                              const Renderer& renderer) const {
    return content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport,
                                               renderer);
}

std::optional<overlay::Element> Popover::overlay(Tree& tree, Layout layout,
                                                 const Renderer& renderer,
                                                 const Rectangle& viewport, Vector translation,
                                                 Size area) {
    std::optional<popover::AnchorSearch> search;
    if (open_) {
        // Searched anew on each call from the current layout, so the popup follows an anchor that
        // has moved.
        search.emplace(anchor_);
        content_.widget().operate(tree.children[0], layout, renderer, *search);
    }
    // Asked for even while closed, because the content may have an overlay of its own.
    auto inner =
        content_.widget().overlay(tree.children[0], layout, renderer, viewport, translation, area);
    // search is empty while closed, so open_ has to be tested before it is dereferenced.
    if (!open_ || !search->found() || !popup_) {
        return inner;
    }
    Tree& holder_tree = tree.children[1];
    auto& holder = holder_tree.state.downcast<Holder>();
    // The viewport and the anchor found are both in the content's coordinates. Both need the same
    // translation, or place would compare positions that do not match.
    const Rectangle visible = viewport + translation;
    if (holder.popup_stale) {
        // Without snapping the popup may take its full size, even beyond the visible area.
        const Limits limits(Size{}, snap_ ? visible.size() : Size{infinity, infinity});
        holder.popup_node = popup_->widget().layout(holder_tree.children[0], renderer, limits);
        holder.popup_stale = false;
    }
    const Rectangle anchor = *search->found() + translation;
    const Size size = holder.popup_node.size();
    const Point at = popover::place(placement_, anchor, size, gap_, visible, snap_);
    auto popup = popover::make_overlay(
        popover::Popup{*popup_, holder_tree.children[0], holder.popup_node,
                       Rectangle::from(at, size), anchor, visible, on_dismiss_, captures_scroll_});
    if (!inner) {
        return popup;
    }
    // Only one element can be returned, so the content's overlay and the popup are joined in a
    // group.
    std::vector<overlay::Element> both;
    both.push_back(std::move(*inner));
    both.push_back(std::move(popup));
    return overlay::group(std::move(both));
}

}  // namespace ui::widget
