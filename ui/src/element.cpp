/*
 * Gives elements their owned widget and lets a subtree's messages be translated into another form.
 * Mapping an element puts a wrapper around its widget; the wrapper forwards layout, drawing and
 * state unchanged, and steps in only where messages can emerge, in update and overlay. Nested maps
 * apply from the inside outwards.
 */
#include <quorvane/stop.hpp>
#include <ui/element.hpp>
#include <ui/overlay.hpp>

namespace ui {

namespace {

// Wraps a widget so that every message it publishes passes through a mapper.
class MapWidget final : public Widget {
  public:
    MapWidget(Element inner, Mapper mapper)
        : inner_(std::move(inner)), mapper_(std::move(mapper)) {}

    bool is_empty() const override { return inner_.widget().is_empty(); }
    Sizing size() const override { return inner_.widget().size(); }
    // Tag, state and diff come straight from the inner widget, so the wrapper adds no tree level:
    // the tree node passed to it is the inner widget's own.
    Tag tag() const override { return inner_.widget().tag(); }
    State state() const override { return inner_.widget().state(); }
    void diff(Tree& tree) override { inner_.widget().diff(tree); }
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override {
        return inner_.widget().layout(tree, renderer, limits);
    }
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override {
        inner_.widget().draw(tree, renderer, theme, style, layout, cursor, viewport);
    }
    void operate(Tree& tree, Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override {
        inner_.widget().operate(tree, layout, renderer, operation);
    }
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override {
        // The inner widget publishes into a separate shell, because its messages must not reach
        // the outer one before they are mapped.
        Shell local;
        // A fresh shell knows nothing of earlier handling, so the captured flag is carried over
        // for the inner widget to see.
        if (shell.is_event_captured()) {
            local.capture_event();
        }
        inner_.widget().update(tree, event, layout, cursor, renderer, local, viewport);
        // Hands the collected results to the caller's shell, with the mapper for the messages
        // among them.
        shell.merge(std::move(local), &mapper_);
    }
    mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                         const Rectangle& viewport,
                                         const Renderer& renderer) const override {
        return inner_.widget().mouse_interaction(tree, layout, cursor, viewport, renderer);
    }
    std::optional<overlay::Element> overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                            const Rectangle& viewport, Vector translation,
                                            Size area) override {
        auto o = inner_.widget().overlay(tree, layout, renderer, viewport, translation, area);
        if (!o) {
            return std::nullopt;
        }
        // An overlay handles events apart from update() above, so it needs the mapper as well.
        return std::move(*o).map(mapper_);
    }

  private:
    Element inner_;
    Mapper mapper_;
};

}  // namespace

Element::Element(std::unique_ptr<Widget> widget) : widget_(std::move(widget)) {
    // Checked once here, so that other code can dereference the widget without testing for null.
    if (widget_ == nullptr) {
        quorvane::stop_on_broken_invariant("an element owns a widget");
    }
}

// Consumes the element: its widget moves into the wrapper, and the result must be used in its
// place.
Element Element::map(Mapper mapper) && {
    return Element(std::make_unique<MapWidget>(std::move(*this), std::move(mapper)));
}

Mapper compose(Mapper inner, Mapper outer) {
    // Runs inner first and gives its result to outer, the same order as mapping an element with
    // inner and then with outer.
    return [i = std::move(inner), o = std::move(outer)](Message&& m) { return o(i(std::move(m))); };
}

}  // namespace ui
