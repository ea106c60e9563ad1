#pragma once
// Widget operations: visitors that walk the widget tree to find, focus, scroll or report.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <ui/geometry.hpp>
#include <ui/message.hpp>

namespace ui {

namespace widget {
// A widget identifier: a name ("profile-notes-editor") or a unique number.
class Id {
  public:
    explicit Id(std::string name) : value_(std::move(name)) {}
    explicit Id(const char* name) : value_(std::string(name)) {}
    static Id unique();
    [[nodiscard]] const std::string* name() const { return std::get_if<std::string>(&value_); }
    friend bool operator==(const Id&, const Id&) = default;

  private:
    explicit Id(std::uint64_t n) : value_(n) {}
    std::variant<std::string, std::uint64_t> value_;
};
}  // namespace widget

namespace operation {

using widget::Id;

class Focusable {
  public:
    virtual ~Focusable() = default;
    [[nodiscard]] virtual bool is_focused() const = 0;
    virtual void focus() = 0;
    virtual void unfocus() = 0;
};

class TextInput {
  public:
    virtual ~TextInput() = default;
    virtual void move_cursor_to_front() = 0;
    virtual void move_cursor_to_end() = 0;
    virtual void move_cursor_to(std::size_t byte_offset) = 0;
    virtual void select_all() = 0;
};

struct RelativeOffset {
    float x = 0.0f;  // 0..1
    float y = 0.0f;
};
struct AbsoluteOffset {
    float x = 0.0f;
    float y = 0.0f;
};

class Scrollable {
  public:
    virtual ~Scrollable() = default;
    virtual void snap_to(RelativeOffset offset) = 0;
    virtual void scroll_to(AbsoluteOffset offset) = 0;
    virtual void scroll_by(AbsoluteOffset offset, const Rectangle& bounds,
                           const Rectangle& content_bounds) = 0;
};

class Operation;

// What an operation leaves when it has visited the tree.
struct Outcome {
    enum class Kind : std::uint8_t { None, Some, Chain };
    Kind kind = Kind::None;
    Message message;                  // Some
    std::unique_ptr<Operation> next;  // Chain: run this one next
    // Defined below Operation: building an Outcome destroys a unique_ptr<Operation>, which
    // clang wants a complete Operation for.
    static Outcome none();
    static Outcome some(Message m);
    static Outcome chain(std::unique_ptr<Operation> op);
};

// Each hook has an empty default so an operation overrides only what it looks for. Bounds are
// those of the widget's layout: inside a scrolled area they lie in its content, not where the
// window shows them (see `OnScreen`).
class Operation {
  public:
    virtual ~Operation() = default;
    // Containers call this with a function that visits their children; the default visits.
    virtual void traverse(const std::function<void(Operation&)>& children) { children(*this); }
    virtual void container(const Id* id, const Rectangle& bounds) { (void)id, (void)bounds; }
    virtual void focusable(const Id* id, const Rectangle& bounds, Focusable& state) {
        (void)id, (void)bounds, (void)state;
    }
    virtual void text_input(const Id* id, const Rectangle& bounds, TextInput& state) {
        (void)id, (void)bounds, (void)state;
    }
    virtual void scrollable(const Id* id, const Rectangle& bounds, const Rectangle& content_bounds,
                            Vector translation, Scrollable& state) {
        (void)id, (void)bounds, (void)content_bounds, (void)translation, (void)state;
    }
    virtual void text(const Id* id, const Rectangle& bounds, std::string_view text) {
        (void)id, (void)bounds, (void)text;
    }
    // Anything else a widget wants to expose: `state` points at its own type.
    virtual void custom(const Id* id, const Rectangle& bounds, void* state, const char* kind) {
        (void)id, (void)bounds, (void)state, (void)kind;
    }
    virtual Outcome finish() { return Outcome::none(); }
};

// An operation that wants bounds as the window shows them. A scrollable reports its translation
// just before it traverses its content, so each traversal carries the sum of the translations
// of the areas around it; `on_screen` takes that sum off. A subclass that overrides `traverse`
// or `scrollable` calls these too.
class OnScreen : public Operation {
  public:
    void traverse(const std::function<void(Operation&)>& children) override;
    void scrollable(const Id* id, const Rectangle& bounds, const Rectangle& content_bounds,
                    Vector translation, Scrollable& state) override;

  protected:
    [[nodiscard]] Rectangle on_screen(Rectangle bounds) const;

  private:
    std::vector<Vector> offsets_{Vector{}};
    Vector pending_;
};

inline Outcome Outcome::none() {
    return {};
}
inline Outcome Outcome::some(Message m) {
    return {Kind::Some, std::move(m), nullptr};
}
inline Outcome Outcome::chain(std::unique_ptr<Operation> op) {
    return {Kind::Chain, {}, std::move(op)};
}

// Ready-made operations.
[[nodiscard]] std::unique_ptr<Operation> focus(Id target);
[[nodiscard]] std::unique_ptr<Operation> unfocus();
[[nodiscard]] std::unique_ptr<Operation> focus_next();
[[nodiscard]] std::unique_ptr<Operation> focus_previous();
[[nodiscard]] std::unique_ptr<Operation> move_cursor_to_end(Id target);
[[nodiscard]] std::unique_ptr<Operation> move_cursor_to_front(Id target);
[[nodiscard]] std::unique_ptr<Operation> select_all(Id target);
[[nodiscard]] std::unique_ptr<Operation> snap_to(Id target, RelativeOffset offset);
[[nodiscard]] std::unique_ptr<Operation> scroll_to(Id target, AbsoluteOffset offset);
// Reports the bounds of the container with this id (or nothing) through `reply`.
[[nodiscard]] std::unique_ptr<Operation> find_container(
    Id target, std::function<Message(std::optional<Rectangle>)> reply);
// Reports whether the widget with this id is focused.
[[nodiscard]] std::unique_ptr<Operation> is_focused(Id target, std::function<Message(bool)> reply);

}  // namespace operation
}  // namespace ui
