#pragma once
// Raster images fitted into their box, and how content fits a box.

#include <functional>
#include <optional>

#include <ui/image.hpp>
#include <ui/widget.hpp>

namespace ui::widget {

enum class ContentFit : std::uint8_t { Contain, Cover, Fill, None, ScaleDown };

// Where content of natural size `natural` goes inside `bounds`, centred.
[[nodiscard]] Rectangle fit(ContentFit fit, Size natural, const Rectangle& bounds);
// The box of content of natural size `natural` under the limits, keeping its aspect ratio
// along a shrink length.
[[nodiscard]] Size fitted_size(const Limits& limits, Length width, Length height, Size natural);

class Image final : public Widget {
  public:
    explicit Image(image::Handle handle) : handle_(std::move(handle)) {}
    Image(Image&&) = default;
    Image&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    Image&& height(Length l) && {
        return set([&] { height_ = l; });
    }
    Image&& content_fit(ContentFit f) && {
        return set([&] { fit_ = f; });
    }
    Image&& opacity(float o) && {
        return set([&] { opacity_ = o; });
    }

    [[nodiscard]] Sizing size() const override { return {width_, height_}; }
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;

  private:
    template <class F>
    Image&& set(F&& f) {
        f();
        return std::move(*this);
    }
    image::Handle handle_;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();
    ContentFit fit_ = ContentFit::Contain;
    float opacity_ = 1.0f;
};

}  // namespace ui::widget
