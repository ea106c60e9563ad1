/*
 * Implements the operations that visit a widget tree to change or query its widgets by id. Each
 * factory at the end returns one visitor object; as the tree is walked, its hooks receive a
 * widget's id, bounds and state and act when the id matches. Visitors with a result to give hand
 * it over in finish(), as a message or as a further operation for another walk. OnScreen stands
 * apart: it keeps a stack of scroll offsets to turn layout bounds into screen bounds.
 */
#include <atomic>
#include <utility>
#include <vector>

#include <ui/operation.hpp>

namespace ui {

namespace widget {
Id Id::unique() {
    static std::atomic<std::uint64_t> next{1};
    return Id(next.fetch_add(1));
}
}  // namespace widget

namespace operation {

void OnScreen::traverse(const std::function<void(Operation&)>& children) {
    // Nested scrolling adds up: under an offset of (0, 10), a pending translation of (0, 30) gives
    // the children (0, 40). The exchange clears pending_, so a container further down or a later
    // sibling does not apply it again. back() is read before anything is pushed, so offsets_ must
    // already hold an entry.
    offsets_.push_back(offsets_.back() + std::exchange(pending_, Vector{}));
    children(*this);
    offsets_.pop_back();
}

void OnScreen::scrollable(const Id*, const Rectangle&, const Rectangle&, Vector translation,
                          Scrollable&) {
    // Only held here until the next traverse(), so a scrollable has to be reported before its
    // children are walked. Its own bounds still use the offset of its parent.
    pending_ = translation;
}

Rectangle OnScreen::on_screen(Rectangle bounds) const {
    // Scrolling moves content the opposite way: bounds at y 100 under an offset of 40 appear at y
    // 60.
    return bounds - offsets_.back();
}

namespace {

bool same(const Id* a, const Id& b) {
    // A widget without an id matches no target.
    return a != nullptr && *a == b;
}

class Focus final : public Operation {
  public:
    explicit Focus(std::optional<Id> target) : target_(std::move(target)) {}
    void focusable(const Id* id, const Rectangle&, Focusable& state) override {
        // Without a target this test fails for each widget, which is how unfocus() clears the
        // focus with the same class.
        if (target_ && same(id, *target_)) {
            state.focus();
        } else {
            state.unfocus();
        }
    }

  private:
    std::optional<Id> target_;
};

// Counts focusables and finds the focused one, then a second pass moves the focus.
class FocusStep final : public Operation {
  public:
    explicit FocusStep(bool forward) : forward_(forward) {}
    void focusable(const Id*, const Rectangle&, Focusable& state) override {
        if (state.is_focused()) {
            // Taken before the increment, so the index is zero-based. If several widgets report
            // focus, the last one counts.
            focused_ = count_;
        }
        ++count_;
    }
    Outcome finish() override;

  private:
    bool forward_;
    std::size_t count_ = 0;
    std::optional<std::size_t> focused_;
};

class FocusIndex final : public Operation {
  public:
    explicit FocusIndex(std::size_t target) : target_(target) {}
    void focusable(const Id*, const Rectangle&, Focusable& state) override {
        // The counter advances at each focusable, matching or not, so it numbers them just as
        // FocusStep did.
        if (current_++ == target_) {
            state.focus();
        } else {
            state.unfocus();
        }
    }

  private:
    std::size_t target_;
    std::size_t current_ = 0;
};

Outcome FocusStep::finish() {
    if (count_ == 0) {
        return Outcome::none();
    }
    std::size_t target = 0;
    if (focused_) {
        // Wraps at both ends: with 3 focusables, forward from 2 gives 3 % 3 = 0, and backward from
        // 0 gives (0 + 3 - 1) % 3 = 2. Adding count_ before subtracting keeps the unsigned value
        // from going below zero.
        target = forward_ ? (*focused_ + 1) % count_ : (*focused_ + count_ - 1) % count_;
    } else {
        target = forward_ ? 0 : count_ - 1;
    }
    // The target depends on the full count, known only after the walk, so a second walk sets it.
    // Both walks must meet the focusables in the same order for the index to fit.
    return Outcome::chain(std::make_unique<FocusIndex>(target));
}

class OnTextInput final : public Operation {
  public:
    OnTextInput(Id target, void (*apply)(TextInput&)) : target_(std::move(target)), apply_(apply) {}
    void text_input(const Id* id, const Rectangle&, TextInput& state) override {
        if (same(id, target_)) {
            apply_(state);
        }
    }

  private:
    Id target_;
    // A plain function pointer is enough, as the lambdas passed in capture nothing; OnScrollable
    // needs std::function to carry an offset.
    void (*apply_)(TextInput&);
};

class OnScrollable final : public Operation {
  public:
    OnScrollable(Id target, std::function<void(Scrollable&)> apply)
        : target_(std::move(target)), apply_(std::move(apply)) {}
    void scrollable(const Id* id, const Rectangle&, const Rectangle&, Vector,
                    Scrollable& state) override {
        if (same(id, target_)) {
            apply_(state);
        }
    }

  private:
    Id target_;
    std::function<void(Scrollable&)> apply_;
};

class FindContainer final : public Operation {
  public:
    FindContainer(Id target, std::function<Message(std::optional<Rectangle>)> reply)
        : target_(std::move(target)), reply_(std::move(reply)) {}
    void container(const Id* id, const Rectangle& bounds) override {
        // The first container with the id wins; later duplicates are ignored.
        if (!found_ && same(id, target_)) {
            found_ = bounds;
        }
    }
    // The reply is sent even when no container matched, with an empty optional.
    Outcome finish() override { return Outcome::some(reply_(found_)); }

  private:
    Id target_;
    std::function<Message(std::optional<Rectangle>)> reply_;
    std::optional<Rectangle> found_;
};

class IsFocused final : public Operation {
  public:
    IsFocused(Id target, std::function<Message(bool)> reply)
        : target_(std::move(target)), reply_(std::move(reply)) {}
    void focusable(const Id* id, const Rectangle&, Focusable& state) override {
        if (same(id, target_)) {
            focused_ = state.is_focused();
        }
    }
    // A target that was never met answers false, the same as one that is not focused.
    Outcome finish() override { return Outcome::some(reply_(focused_)); }

  private:
    Id target_;
    std::function<Message(bool)> reply_;
    bool focused_ = false;
};

}  // namespace

std::unique_ptr<Operation> focus(Id target) {
    return std::make_unique<Focus>(std::move(target));
}
std::unique_ptr<Operation> unfocus() {
    return std::make_unique<Focus>(std::nullopt);
}
std::unique_ptr<Operation> focus_next() {
    return std::make_unique<FocusStep>(true);
}
std::unique_ptr<Operation> focus_previous() {
    return std::make_unique<FocusStep>(false);
}
std::unique_ptr<Operation> move_cursor_to_end(Id target) {
    return std::make_unique<OnTextInput>(std::move(target),
                                         [](TextInput& t) { t.move_cursor_to_end(); });
}
std::unique_ptr<Operation> move_cursor_to_front(Id target) {
    return std::make_unique<OnTextInput>(std::move(target),
                                         [](TextInput& t) { t.move_cursor_to_front(); });
}
std::unique_ptr<Operation> select_all(Id target) {
    return std::make_unique<OnTextInput>(std::move(target), [](TextInput& t) { t.select_all(); });
}
std::unique_ptr<Operation> snap_to(Id target, RelativeOffset offset) {
    return std::make_unique<OnScrollable>(std::move(target),
                                          [offset](Scrollable& s) { s.snap_to(offset); });
}
std::unique_ptr<Operation> scroll_to(Id target, AbsoluteOffset offset) {
    return std::make_unique<OnScrollable>(std::move(target),
                                          [offset](Scrollable& s) { s.scroll_to(offset); });
}
std::unique_ptr<Operation> find_container(Id target,
                                          std::function<Message(std::optional<Rectangle>)> reply) {
    return std::make_unique<FindContainer>(std::move(target), std::move(reply));
}
std::unique_ptr<Operation> is_focused(Id target, std::function<Message(bool)> reply) {
    return std::make_unique<IsFocused>(std::move(target), std::move(reply));
}

}  // namespace operation
}  // namespace ui
