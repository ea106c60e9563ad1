#pragma once
// An element owns one widget of the tree a view builds.

#include <memory>
#include <type_traits>
#include <utility>

#include <ui/message.hpp>
#include <ui/widget.hpp>

namespace ui {

class Element {
  public:
    // Constrained to widgets, so it never competes with the move constructor.
    template <class W>
    // NOLINTNEXTLINE(bugprone-forwarding-reference-overload)
    requires std::is_base_of_v<Widget, std::decay_t<W>> Element(
        W&& widget)  // NOLINT: implicit by design, views hand widgets over directly
        : widget_(std::make_unique<std::decay_t<W>>(std::forward<W>(widget))) {}
    explicit Element(std::unique_ptr<Widget> widget);

    Element(Element&&) noexcept = default;
    Element& operator=(Element&&) noexcept = default;

    [[nodiscard]] Widget& widget() { return *widget_; }
    [[nodiscard]] const Widget& widget() const { return *widget_; }

    // Everything the subtree publishes passes through `mapper` first.
    [[nodiscard]] Element map(Mapper mapper) &&;
    // Typed facade: f takes the child's message type `From`.
    template <class From, class F>
    [[nodiscard]] Element map(F&& f) && {
        return std::move(*this).map(make_mapper<From>(std::forward<F>(f)));
    }

  private:
    std::unique_ptr<Widget> widget_;
};

}  // namespace ui
