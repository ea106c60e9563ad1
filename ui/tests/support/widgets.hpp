/*
 * Supplies widgets with simple, predictable geometry and messages for driving layout, drawing and
 * event handling. A widget object holds only its settings; a paragraph, press count or focus flag
 * lives in the Tree node, created by state() and downcast to the same type in layout, draw and
 * update. Flex and WithPopup pass calls down by pairing tree.children[i] with l.child(i), which
 * needs diff and then layout to have run on that node first. Events travel through update, where a
 * widget that takes one publishes a message and marks the event captured on the Shell.
 */
#pragma once
// Small widgets for the toolkit's own tests: a box, a label, rows and columns, a click
// counter, a text field and a widget with a popup overlay.

#include <string>
#include <utility>
#include <vector>

#include <ui/element.hpp>
#include <ui/overlay.hpp>
#include <ui/widget.hpp>

namespace ui::test {

// Published by Counter after it has counted the press, so the first press carries 1 and not 0.
struct Clicked {
    int count = 0;
};
// Carries the field's whole new text, not the key that was typed, so a receiver can store it as it
// is.
struct Changed {
    std::string value;
};
// Has no data: its type alone tells a test that the press landed on the popup and not on what lies
// under it.
struct PopupPressed {};

// Keeps no state in the tree, so it overrides neither tag() nor state(), and its layout and update
// need nothing from earlier frames.
class Box final : public Widget {
  public:
    // `empty` changes only what is_empty() answers. Layout and drawing ignore it, so a box flagged
    // empty still takes its lengths and fills its bounds.
    Box(Length w, Length h, Color color, bool empty = false)
        : width_(w), height_(h), color_(color), empty_(empty) {}
    bool is_empty() const override { return empty_; }
    Sizing size() const override { return {width_, height_}; }
    // Uses the same two lengths that size() reports, so a parent that plans with size() and then
    // lays the box out sees one consistent answer.
    layout::Node layout(Tree&, const Renderer&, const Limits& limits) override {
        return layout::atomic(limits, width_, height_);
    }
    void draw(const Tree&, Renderer& r, const Theme&, const Style&, Layout l, Cursor,
              const Rectangle&) const override {
        r.fill_quad(Quad{l.bounds(), {}, {}, true}, color_);
    }
    // Answers Pointer over the box and None elsewhere. None matters to a parent: Flex goes on to
    // its next child only when it gets None.
    mouse::Interaction mouse_interaction(const Tree&, Layout l, Cursor c, const Rectangle&,
                                         const Renderer&) const override {
        return c.is_over(l.bounds()) ? mouse::Interaction::Pointer : mouse::Interaction::None;
    }

  private:
    Length width_, height_;
    Color color_;
    bool empty_;
};

// Layout shapes the text into the tree's state and draw only reads it back, so a node must be laid
// out before it is drawn.
class Label final : public Widget {
  public:
    explicit Label(std::string text, float size = 15.0f) : text_(std::move(text)), size_(size) {}
    struct State {
        text::Cached paragraph;
    };
    Sizing size() const override { return {Length::shrink(), Length::shrink()}; }
    // tag() and state() must name the same State type, because layout and draw downcast the node's
    // state to it without a check of their own.
    Tag tag() const override { return Tag::of<State>(); }
    ui::State state() const override { return ui::State::make(State{}); }
    // Shapes the text within the largest size the limits allow, then reports the paragraph's
    // min_bounds as the content size. With both lengths set to shrink, the label ends up as large
    // as its text, kept within the limits.
    layout::Node layout(Tree& tree, const Renderer&, const Limits& limits) override {
        auto& s = tree.state.downcast<State>();
        text::Text t;
        t.content = text_;
        t.size = size_;
        t.bounds = limits.max();
        // Must come before min_bounds() is read below, otherwise the node would get the size of
        // the text from the layout before.
        s.paragraph.update(t);
        return layout::Node(limits.resolve(Length::shrink(), Length::shrink(),
                                           s.paragraph.paragraph().min_bounds()));
    }
    void draw(const Tree& tree, Renderer& r, const Theme&, const Style& style, Layout l, Cursor,
              const Rectangle& viewport) const override {
        const auto& s = tree.state.downcast<State>();
        // Takes the colour from the inherited style and not from the theme, so a container that
        // changes the style's text_color recolours the label.
        r.fill_paragraph(s.paragraph.paragraph(), l.position(), style.text_color, viewport);
    }

  private:
    std::string text_;
    float size_;
};

// A container with no state of its own: its work is to keep three lists in step by index, the
// child elements, the tree's children and the layout's children.
class Flex final : public Widget {
  public:
    Flex(Axis axis, std::vector<Element> children, float spacing = 0.0f, Padding padding = {},
         Alignment align = Alignment::Start, Length width = Length::shrink(),
         Length height = Length::shrink())
        : children_(std::move(children)) {
        // Set by field name and not as one braced list, so the settings don't depend on the order
        // in which FlexSettings declares its members.
        settings_.axis = axis;
        settings_.spacing = spacing;
        settings_.padding = padding;
        settings_.align = align;
        settings_.width = width;
        settings_.height = height;
    }
    Sizing size() const override { return {settings_.width, settings_.height}; }
    // Lets the tree match its child nodes to children_. The methods below index tree.children[i]
    // for each child without a size check, so this has to run whenever the children change.
    void diff(Tree& tree) override { tree.diff_children(children_); }
    // The flex routine gets the elements and their tree nodes as parallel lists. The child nodes
    // it returns are what l.child(i) reads later, so their order must stay that of children_.
    layout::Node layout(Tree& tree, const Renderer& r, const Limits& limits) override {
        return layout::flex(r, limits, settings_, children_, tree.children);
    }
    void draw(const Tree& tree, Renderer& r, const Theme& theme, const Style& style, Layout l,
              Cursor c, const Rectangle& viewport) const override {
        // Draws in list order, so where children overlap, a later one covers an earlier one.
        for (std::size_t i = 0; i < children_.size(); ++i) {
            children_[i].widget().draw(tree.children[i], r, theme, style, l.child(i), c, viewport);
        }
    }
    void operate(Tree& tree, Layout l, const Renderer& r, operation::Operation& op) override {
        // Announces the container before its content, and without an id (nullptr), so an operation
        // that looks for a container by id can't pick this one.
        op.container(nullptr, l.bounds());
        // The children get `o`, the operation that traverse passes in, and not the outer `op`: an
        // operation may hand down a different one for the content of a container.
        op.traverse([&](operation::Operation& o) {
            for (std::size_t i = 0; i < children_.size(); ++i) {
                children_[i].widget().operate(tree.children[i], l.child(i), r, o);
            }
        });
    }
    void update(Tree& tree, const Event& e, Layout l, Cursor c, const Renderer& r, Shell& shell,
                const Rectangle& viewport) override {
        // Sends the event to the remaining children even after one has captured it. Field depends
        // on this to lose focus on a press that a sibling took, while Counter checks the captured
        // flag itself.
        for (std::size_t i = 0; i < children_.size(); ++i) {
            children_[i].widget().update(tree.children[i], e, l.child(i), c, r, shell, viewport);
        }
    }
    mouse::Interaction mouse_interaction(const Tree& tree, Layout l, Cursor c,
                                         const Rectangle& viewport,
                                         const Renderer& r) const override {
        // The first child with an answer other than None wins, so where two children overlap under
        // the cursor the earlier one decides.
        for (std::size_t i = 0; i < children_.size(); ++i) {
            auto m = children_[i].widget().mouse_interaction(tree.children[i], l.child(i), c,
                                                             viewport, r);
            if (m != mouse::Interaction::None) {
                return m;
            }
        }
        return mouse::Interaction::None;
    }
    std::optional<overlay::Element> overlay(Tree& tree, Layout l, const Renderer& r,
                                            const Rectangle& viewport, Vector translation,
                                            Size area) override {
        // Collects the overlay of each child, so that two open popups in one row both appear. One
        // overlay alone is wrapped in a group as well.
        std::vector<overlay::Element> found;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (auto o = children_[i].widget().overlay(tree.children[i], l.child(i), r, viewport,
                                                       translation, area)) {
                found.push_back(std::move(*o));
            }
        }
        // No overlay at all is reported as nullopt and not as an empty group, so a parent Flex
        // finds nothing to collect here.
        if (found.empty()) {
            return std::nullopt;
        }
        return overlay::group(std::move(found));
    }

  private:
    std::vector<Element> children_;
    layout::FlexSettings settings_;
};

// Builds the child list by emplacing each argument in the order given. Temporaries are moved in,
// where a braced initializer list would copy them. For example, elements(a, b, c) reserves three
// places and fills them in one allocation.
template <class... E>
std::vector<Element> elements(E&&... e) {
    std::vector<Element> v;
    v.reserve(sizeof...(e));
    (v.emplace_back(std::forward<E>(e)), ...);
    return v;
}

// Padding, alignment and both lengths keep Flex's defaults: no padding, aligned to the start, and
// shrunk to the content. A test that needs others constructs Flex itself.
inline Element row(std::vector<Element> c, float spacing = 0.0f) {
    return Flex(Axis::Horizontal, std::move(c), spacing);
}
// The vertical twin of row(), with the same defaults; here `spacing` lies between children from
// top to bottom.
inline Element column(std::vector<Element> c, float spacing = 0.0f) {
    return Flex(Axis::Vertical, std::move(c), spacing);
}

// Counts presses in its state and publishes the running count.
class Counter final : public Widget {
  public:
    // The count sits in the tree and not in the widget object, so it is tied to the node and not
    // to one Counter instance.
    struct State {
        int presses = 0;
    };
    explicit Counter(Size size) : size_(size) {}
    Sizing size() const override {
        return {Length::fixed(size_.width), Length::fixed(size_.height)};
    }
    Tag tag() const override { return Tag::of<State>(); }
    ui::State state() const override { return ui::State::make(State{}); }
    layout::Node layout(Tree&, const Renderer&, const Limits& limits) override {
        return layout::atomic(limits, Length::fixed(size_.width), Length::fixed(size_.height));
    }
    void draw(const Tree&, Renderer& r, const Theme& theme, const Style&, Layout l, Cursor,
              const Rectangle&) const override {
        r.fill_quad(Quad{l.bounds(), {}, {}, true}, theme.palette().primary);
    }
    // Acts only on a left press over its bounds that nobody has captured yet. Two counters stacked
    // on the same spot therefore count one press once: the first captures it and the second sees
    // the flag.
    void update(Tree& tree, const Event& e, Layout l, Cursor c, const Renderer&, Shell& shell,
                const Rectangle&) override {
        if (is_left_press(e) && c.is_over(l.bounds()) && !shell.is_event_captured()) {
            auto& s = tree.state.downcast<State>();
            // Incremented before publishing, so the message holds the new total: a node with 2
            // presses publishes Clicked{3}.
            ++s.presses;
            shell.publish(Message::make(Clicked{s.presses}));
            shell.capture_event();
            shell.request_redraw();
        }
    }
    mouse::Interaction mouse_interaction(const Tree&, Layout l, Cursor c, const Rectangle&,
                                         const Renderer&) const override {
        return c.is_over(l.bounds()) ? mouse::Interaction::Pointer : mouse::Interaction::None;
    }

  private:
    Size size_;
};

// A one-line text field: shows `value`, takes focus on a press, publishes the edited text.
class Field final : public Widget {
  public:
    // Implements Focusable so that operate() can hand this very object to an operation, which can
    // then read or move the focus without any mouse press.
    struct State final : operation::Focusable {
        bool focused = false;
        text::Cached paragraph;
        bool is_focused() const override { return focused; }
        void focus() override { focused = true; }
        void unfocus() override { focused = false; }
    };
    // `value` belongs to the application: the field doesn't change it, but publishes Changed and
    // shows the new text once it is built again with it.
    Field(widget::Id id, std::string value, float width)
        : id_(std::move(id)), value_(std::move(value)), width_(width) {}
    Sizing size() const override { return {Length::fixed(width_), Length::shrink()}; }
    Tag tag() const override { return Tag::of<State>(); }
    ui::State state() const override { return ui::State::make(State{}); }
    layout::Node layout(Tree& tree, const Renderer&, const Limits& limits) override {
        auto& s = tree.state.downcast<State>();
        text::Text t;
        t.content = value_;
        // Leaves 4 units free on the left and right, matching the offset in draw(): a field 100
        // wide gives its text 92.
        t.bounds = {width_ - 8.0f, infinity};
        s.paragraph.update(t);
        // The height is one line plus 4 above and 4 below, whatever the text: a line height of 20
        // gives a field 28 high.
        return layout::Node(limits.resolve(Length::fixed(width_), Length::shrink(),
                                           {width_, s.paragraph.paragraph().line_height() + 8.0f}));
    }
    void draw(const Tree& tree, Renderer& r, const Theme& theme, const Style&, Layout l, Cursor,
              const Rectangle&) const override {
        const auto& s = tree.state.downcast<State>();
        const auto& p = theme.extended_palette();
        r.fill_quad(Quad{l.bounds(),
                         Border{s.focused ? p.primary.strong.color : p.background.strong.color,
                                1.0f, Radius::all(2.0f)},
                         {},
                         true},
                    p.background.base.color);
        r.fill_paragraph(s.paragraph.paragraph(), l.position() + Vector{4.0f, 4.0f},
                         p.background.base.text, l.bounds());
    }
    void operate(Tree& tree, Layout l, const Renderer&, operation::Operation& op) override {
        // Passes the state by reference, so focus() or unfocus() called by the operation changes
        // the same flag that update() and draw() read.
        op.focusable(&id_, l.bounds(), tree.state.downcast<State>());
    }
    void update(Tree& tree, const Event& e, Layout l, Cursor c, const Renderer&, Shell& shell,
                const Rectangle&) override {
        auto& s = tree.state.downcast<State>();
        if (is_left_press(e)) {
            const bool inside = c.is_over(l.bounds());
            // Compares before assigning, so that only a real change of focus asks for a redraw. A
            // press outside drops the focus but isn't captured, which leaves it free for the
            // widget it did land on.
            if (inside != s.focused) {
                s.focused = inside;
                shell.request_redraw();
            }
            if (inside) {
                shell.capture_event();
            }
            return;
        }
        // Without the focus, keys and commits pass by uncaptured for some other widget to take.
        if (!s.focused) {
            return;
        }
        if (const auto* k = event_as<keyboard::KeyPressed>(e)) {
            if (k->key.is(keyboard::Named::Backspace) && !value_.empty()) {
                shell.publish(Message::make(Changed{value_.substr(0, value_.size() - 1)}));
                shell.capture_event();
            } else if (k->text && !k->modifiers.control) {
                // Text is added at the end, since the field has no caret. With value "ab", typing
                // c publishes "abc" while value_ stays "ab". Keys held with control are left
                // alone, so that shortcuts don't end up in the text.
                shell.publish(Message::make(Changed{value_ + *k->text}));
                shell.capture_event();
            }
        } else if (const auto* commit = event_as<input_method::Commit>(e)) {
            // Text finished in an input method arrives as a commit and not as a key press, and is
            // appended in the same way.
            shell.publish(Message::make(Changed{value_ + commit->text}));
            shell.capture_event();
        }
        if (s.focused) {
            // Asked again on each event other than a left press while focused, with the current
            // bounds, so the request follows the field when it moves.
            shell.request_input_method(InputMethod{true, l.bounds(), InputMethod::Purpose::Normal});
        }
    }
    mouse::Interaction mouse_interaction(const Tree&, Layout l, Cursor c, const Rectangle&,
                                         const Renderer&) const override {
        return c.is_over(l.bounds()) ? mouse::Interaction::Text : mouse::Interaction::None;
    }

  private:
    widget::Id id_;
    std::string value_;
    float width_;
};

// A box that, while `open`, shows a popup overlay of `popup` bounds (absolute) that captures
// presses on it and publishes PopupPressed.
class WithPopup final : public Widget {
  public:
    WithPopup(Element content, bool open, Rectangle popup, float index = 1.0f)
        : content_(std::move(content)), open_(open), popup_(popup), index_(index) {}
    Sizing size() const override { return content_.widget().size(); }
    void diff(Tree& tree) override {
        // content_ is a single member and not a list, so it is wrapped as a list of one pointer.
        // The tree then has exactly the one child that the other methods reach as
        // tree.children[0].
        std::vector<Element*> c{&content_};
        tree.diff_children(c);
    }
    layout::Node layout(Tree& tree, const Renderer& r, const Limits& limits) override {
        auto node = content_.widget().layout(tree.children[0], r, limits);
        // The size must be read before the node is moved into the child list on the next line. The
        // outer node takes the same size, so the wrapper adds no space of its own.
        const Size s = node.size();
        return layout::Node(s, {std::move(node)});
    }
    void draw(const Tree& tree, Renderer& r, const Theme& t, const Style& st, Layout l, Cursor c,
              const Rectangle& v) const override {
        content_.widget().draw(tree.children[0], r, t, st, l.child(0), c, v);
    }
    void update(Tree& tree, const Event& e, Layout l, Cursor c, const Renderer& r, Shell& shell,
                const Rectangle& v) override {
        content_.widget().update(tree.children[0], e, l.child(0), c, r, shell, v);
    }
    mouse::Interaction mouse_interaction(const Tree& tree, Layout l, Cursor c, const Rectangle& v,
                                         const Renderer& r) const override {
        return content_.widget().mouse_interaction(tree.children[0], l.child(0), c, v, r);
    }
    // Ignores the content's own overlay, and offers the popup only while open_. The absolute
    // bounds are shifted by the translation: a popup at (10, 20) under a translation of (0, -5)
    // opens at (10, 15).
    std::optional<overlay::Element> overlay(Tree&, Layout, const Renderer&, const Rectangle&,
                                            Vector translation, Size) override {
        if (!open_) {
            return std::nullopt;
        }
        return overlay::Element(Popup(popup_ + translation, index_));
    }

    class Popup final : public overlay::Overlay {
      public:
        Popup(Rectangle bounds, float index) : bounds_(bounds), index_(index) {}
        // Returns the fixed bounds and ignores the available size, so the popup isn't moved or
        // shrunk to fit the window.
        layout::Node layout(const Renderer&, Size) override {
            return layout::Node(bounds_.size()).moved_to(bounds_.position());
        }
        void draw(Renderer& r, const Theme&, const Style&, Layout l, Cursor) const override {
            // A fixed green that doesn't depend on the theme, so a test can look for the popup's
            // pixels under any palette.
            r.fill_quad(Quad{l.bounds(), {}, {}, true}, Color::rgb(0.0f, 0.6f, 0.0f));
        }
        void update(const Event& e, Layout l, Cursor c, const Renderer&, Shell& shell) override {
            // Handles the press as Counter does, except that it asks for no redraw, because
            // nothing it draws depends on having been pressed.
            if (is_left_press(e) && c.is_over(l.bounds()) && !shell.is_event_captured()) {
                shell.publish(Message::make(PopupPressed{}));
                shell.capture_event();
            }
        }
        mouse::Interaction mouse_interaction(Layout, Cursor, const Renderer&) const override {
            // Ignores the cursor, so a Grab answer tells a test that the popup was asked, not a
            // Box, which answers Pointer.
            return mouse::Interaction::Grab;
        }
        float index() const override { return index_; }

      private:
        Rectangle bounds_;
        float index_;
    };

  private:
    Element content_;
    bool open_;
    Rectangle popup_;
    float index_;
};

}  // namespace ui::test
