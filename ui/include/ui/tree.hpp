#pragma once
// The widget tree: one node per widget place, holding the widget's own state across rebuilds.
// A node keeps its state while the widget at its place reports the same tag; otherwise the
// state is made afresh.

#include <memory>
#include <span>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include <ui/geometry.hpp>
#include <ui/message.hpp>

namespace ui {

class Widget;
class Element;

// The identity of a widget's state type; stateless widgets share one tag.
class Tag {
  public:
    static Tag stateless() { return Tag(typeid(void)); }
    template <class T>
    static Tag of() {
        return Tag(typeid(T));
    }
    friend bool operator==(const Tag& a, const Tag& b) { return a.type_ == b.type_; }
    [[nodiscard]] const char* name() const { return type_.name(); }

  private:
    explicit Tag(const std::type_info& t) : type_(t) {}
    std::type_index type_;
};

// An owned, type-erased, move-only widget state.
class State {
  public:
    State() = default;
    template <class T>
    static State make(T value) {
        State s;
        s.value_ = std::make_unique<Model<T>>(std::move(value));
        return s;
    }
    State(State&&) noexcept = default;
    State& operator=(State&&) noexcept = default;

    [[nodiscard]] bool empty() const { return value_ == nullptr; }
    [[nodiscard]] Tag tag() const { return value_ ? value_->tag() : Tag::stateless(); }
    // The state as a T; a missing or foreign state stops the process.
    template <class T>
    [[nodiscard]] T& downcast() {
        if (!holds<T>()) [[unlikely]] {
            check(Tag::of<T>());
        }
        return static_cast<Model<T>*>(value_.get())->value;
    }
    template <class T>
    [[nodiscard]] const T& downcast() const {
        if (!holds<T>()) [[unlikely]] {
            check(Tag::of<T>());
        }
        return static_cast<const Model<T>*>(value_.get())->value;
    }
    template <class T>
    [[nodiscard]] T* get_if() {
        return (value_ && value_->tag() == Tag::of<T>())
                   ? &static_cast<Model<T>*>(value_.get())->value
                   : nullptr;
    }

  private:
    template <class T>
    [[nodiscard]] bool holds() const {
        return value_ && value_->tag() == Tag::of<T>();
    }
    struct Concept {
        virtual ~Concept() = default;
        [[nodiscard]] virtual Tag tag() const = 0;
    };
    template <class T>
    struct Model final : Concept {
        explicit Model(T v) : value(std::move(v)) {}
        [[nodiscard]] Tag tag() const override { return Tag::of<T>(); }
        T value;
    };
    void check(const Tag& wanted) const;
    std::unique_ptr<Concept> value_;
};

struct Tree {
    Tag tag = Tag::stateless();
    State state;
    std::vector<Tree> children;
    // Free for the widget: the bounds it last laid out, relative to its parent.
    Rectangle bounds;

    Tree() = default;
    Tree(Tree&&) noexcept = default;
    Tree& operator=(Tree&&) noexcept = default;

    // A fresh node for a widget: its tag, a new state, then its `diff` builds the children.
    static Tree make(Widget& widget);
    static Tree make(Element& element);

    // Reconciles this node with the widget now at its place: same tag keeps the state and
    // lets the widget reconcile the children, another tag replaces the whole node.
    void diff(Widget& widget);
    void diff(Element& element);
    // Children matched by position: extra nodes dropped, missing ones made.
    void diff_children(std::span<Element> elements);
    void diff_children(std::span<Element* const> elements);
};

}  // namespace ui
