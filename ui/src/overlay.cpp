/*
 * Provides the shared parts of overlays: the default of having no nested overlay, a wrapper that
 * attaches a message mapper to another overlay, and a group that treats several overlays as one.
 * Both wrappers own their inner elements and forward each call to them. Group sorts its children
 * once, on construction, and its layout nodes follow that order, so child i of a layout belongs to
 * child i of the group in every later call. Drawing runs from the lowest child up, while events
 * and the pointer shape run from the top down.
 */
#include <algorithm>

#include <ui/overlay.hpp>

namespace ui::overlay {

std::optional<Element> Overlay::overlay(Layout layout, const Renderer& renderer) {
    (void)layout, (void)renderer;
    return std::nullopt;
}

namespace {

class MapOverlay final : public Overlay {
  public:
    MapOverlay(Element inner, Mapper mapper)
        : inner_(std::move(inner)), mapper_(std::move(mapper)) {}

    layout::Node layout(const Renderer& renderer, Size bounds) override {
        return inner_.get().layout(renderer, bounds);
    }
    void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout,
              Cursor cursor) const override {
        inner_.get().draw(renderer, theme, style, layout, cursor);
    }
    void operate(Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override {
        inner_.get().operate(layout, renderer, operation);
    }
    void update(const Event& event, Layout layout, Cursor cursor, const Renderer& renderer,
                Shell& shell) override {
        // The inner overlay writes to a shell of its own, so the mapper is applied to its output
        // alone and not to what the caller's shell already holds.
        Shell local;
        if (shell.is_event_captured()) {
            // A fresh shell knows nothing of an earlier capture; without this the inner overlay
            // would treat an event already taken as still free.
            local.capture_event();
        }
        inner_.get().update(event, layout, cursor, renderer, local);
        shell.merge(std::move(local), &mapper_);
    }
    mouse::Interaction mouse_interaction(Layout layout, Cursor cursor,
                                         const Renderer& renderer) const override {
        return inner_.get().mouse_interaction(layout, cursor, renderer);
    }
    bool is_over(Layout layout, const Renderer& renderer, Point point) const override {
        return inner_.get().is_over(layout, renderer, point);
    }
    std::optional<Element> overlay(Layout layout, const Renderer& renderer) override {
        auto o = inner_.get().overlay(layout, renderer);
        if (!o) {
            return std::nullopt;
        }
        // A nested overlay comes from the same inner element, so it needs the same mapper. It gets
        // a copy, as this object goes on using its own.
        return std::move(*o).map(mapper_);
    }
    float index() const override { return inner_.get().index(); }

  private:
    Element inner_;
    Mapper mapper_;
};

// Children laid out side by side in one layer; events go to the last (topmost) first.
class Group final : public Overlay {
  public:
    explicit Group(std::vector<Element> children) : children_(std::move(children)) {
        // Drawn lowest layer first; events reach the highest first.
        std::stable_sort(
            children_.begin(), children_.end(),
            [](const Element& a, const Element& b) { return a.get().index() < b.get().index(); });
    }

    layout::Node layout(const Renderer& renderer, Size bounds) override {
        std::vector<layout::Node> nodes;
        nodes.reserve(children_.size());
        for (auto& c : children_) {
            // Each child is laid out against the full bounds, not a share of them, so children may
            // overlap.
            nodes.push_back(c.get().layout(renderer, bounds));
        }
        return layout::Node(bounds, std::move(nodes));
    }
    void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout,
              Cursor cursor) const override {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            children_[i].get().draw(renderer, theme, style, layout.child(i), cursor);
        }
    }
    void operate(Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override {
        // The children are visited inside traverse(), which lets the operation do work around
        // them, as OnScreen does when it pushes and pops an offset.
        operation.traverse([&](operation::Operation& op) {
            for (std::size_t i = 0; i < children_.size(); ++i) {
                children_[i].get().operate(layout.child(i), renderer, op);
            }
        });
    }
    void update(const Event& event, Layout layout, Cursor cursor, const Renderer& renderer,
                Shell& shell) override {
        Cursor below = cursor;
        // The test comes before the decrement, so the unsigned index stops at 0 and an empty group
        // skips the loop.
        for (std::size_t i = children_.size(); i-- > 0;) {
            children_[i].get().update(event, layout.child(i), below, renderer, shell);
            // Checked after the child's own update, so a child is not affected by its own cover.
            // The event still reaches the children beneath, but with a levitated cursor in place
            // of the plain one.
            const auto p = below.position();
            if (p && children_[i].get().is_over(layout.child(i), renderer, *p)) {
                below = below.levitate();
            }
        }
    }
    mouse::Interaction mouse_interaction(Layout layout, Cursor cursor,
                                         const Renderer& renderer) const override {
        for (std::size_t i = children_.size(); i-- > 0;) {
            auto m = children_[i].get().mouse_interaction(layout.child(i), cursor, renderer);
            // None means no opinion, so the next child down is asked; the topmost one with a shape
            // decides.
            if (m != mouse::Interaction::None) {
                return m;
            }
        }
        return mouse::Interaction::None;
    }
    bool is_over(Layout layout, const Renderer& renderer, Point point) const override {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i].get().is_over(layout.child(i), renderer, point)) {
                return true;
            }
        }
        return false;
    }
    std::optional<Element> overlay(Layout layout, const Renderer& renderer) override {
        std::vector<Element> nested;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (auto o = children_[i].get().overlay(layout.child(i), renderer)) {
                nested.push_back(std::move(*o));
            }
        }
        if (nested.empty()) {
            return std::nullopt;
        }
        // Nested overlays are sorted anew by their own indexes; a single one comes back from
        // group() unwrapped.
        return group(std::move(nested));
    }
    float index() const override {
        // The result never falls below 0: indexes 1 and 3 give 3, while -2 and -1 give 0.
        float highest = 0.0f;
        for (const auto& c : children_) {
            highest = std::max(highest, c.get().index());
        }
        return highest;
    }

  private:
    std::vector<Element> children_;
};

}  // namespace

// Callable only on an rvalue, since the element is moved into the wrapper and left empty-handed.
Element Element::map(Mapper mapper) && {
    return Element(std::make_unique<MapOverlay>(std::move(*this), std::move(mapper)));
}

Element group(std::vector<Element> children) {
    // One child needs no wrapper. An empty list still makes a Group, which draws nothing and
    // covers no point.
    if (children.size() == 1) {
        return std::move(children.front());
    }
    return Element(std::make_unique<Group>(std::move(children)));
}

}  // namespace ui::overlay
