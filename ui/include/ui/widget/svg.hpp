/*
 * Describes an SVG picture as a widget: a handle plus box lengths, a fit mode and an optional tint
 * function. Each setter works on an expiring object and returns it, so the options chain in one
 * expression.
 */
#pragma once
// SVG documents fitted into their box, optionally tinted.

#include <functional>
#include <optional>

#include <ui/image.hpp>
#include <ui/widget.hpp>
#include <ui/widget/image.hpp>

namespace ui::widget {

enum class SvgStatus : std::uint8_t { Idle, Hovered };
using SvgStyleFn = std::function<std::optional<Color>(const Theme&, SvgStatus)>;

class Svg final : public Widget {
  public:
    explicit Svg(svg::Handle handle) : handle_(std::move(handle)) {}
    // Declaring the move constructor removes copying and leaves no assignment, so a configured
    // picture can only be moved into a new object.
    Svg(Svg&&) = default;
    Svg&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    Svg&& height(Length l) && {
        return set([&] { height_ = l; });
    }
    Svg&& content_fit(ContentFit f) && {
        return set([&] { fit_ = f; });
    }
    // A tint replaces every colour of the document (icons in the text colour).
    Svg&& style(SvgStyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    [[nodiscard]] Sizing size() const override { return {width_, height_}; }
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;

  private:
    // Runs f before returning, which is why the setters may capture their parameter by reference;
    // storing f for later would leave that reference dangling.
    template <class F>
    Svg&& set(F&& f) {
        f();
        return std::move(*this);
    }
    svg::Handle handle_;
    Length width_ = Length::fill();
    Length height_ = Length::shrink();
    ContentFit fit_ = ContentFit::Contain;
    SvgStyleFn style_;
};

}  // namespace ui::widget
