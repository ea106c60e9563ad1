#pragma once
// A view re-used while a hash of its input stays the same.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <ui/element.hpp>
#include <ui/widget.hpp>

namespace ui::widget {

// Folds `value` into `seed`: keys of lazy views built from several inputs.
void mix_key(std::size_t& seed, std::size_t value);

// Lazy views can be switched off as a whole (every lazy view then rebuilds each time).
void set_lazy_enabled(bool enabled);
[[nodiscard]] bool lazy_enabled();

class Lazy final : public Widget {
  public:
    // `hash` stands for everything `view` reads.
    Lazy(std::size_t hash, std::function<Element()> view) : hash_(hash), view_(std::move(view)) {}
    Lazy(Lazy&&) = default;

    [[nodiscard]] Sizing size() const override;
    [[nodiscard]] bool is_empty() const override;
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    void diff(Tree& tree) override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void operate(Tree& tree, Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;
    std::optional<overlay::Element> overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                            const Rectangle& viewport, Vector translation,
                                            Size area) override;

  private:
    std::size_t hash_;
    std::function<Element()> view_;
    // The element in use: the state's, shared so that size() works before the diff.
    std::shared_ptr<Element> element_;
    Sizing size_;  // the element's
};

// Typed facade: the view reads only `input`, hashed with std::hash.
template <class T, class F>
[[nodiscard]] Lazy lazy(const T& input, F&& view) {
    return Lazy(std::hash<T>{}(input), [input, f = std::forward<F>(view)] { return f(input); });
}

}  // namespace ui::widget
