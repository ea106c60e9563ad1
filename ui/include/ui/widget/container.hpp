#pragma once
// A box around one child: sizes, padding, alignment, clipping and a style with background,
// text colour, border and shadow.

#include <functional>
#include <optional>
#include <utility>

#include <ui/element.hpp>
#include <ui/widget.hpp>
#include <ui/widget/wrapper.hpp>

namespace ui::widget {

struct ContainerStyle {
    std::optional<Color> text_color;
    std::optional<Background> background;
    Border border;
    Shadow shadow;
    // Whether anything is painted at all.
    [[nodiscard]] bool paints() const {
        return background.has_value() || border.width > 0.0f || shadow.color.a > 0.0f;
    }
};
using ContainerStyleFn = std::function<ContainerStyle(const Theme&)>;

namespace container_style {
ContainerStyle transparent(const Theme& theme);
ContainerStyle rounded_box(const Theme& theme);   // weak background, radius 2
ContainerStyle bordered_box(const Theme& theme);  // weakest background, strong border
ContainerStyle dark(const Theme& theme);
}  // namespace container_style

// Draws a style's quad over `bounds`.
void draw_background(Renderer& renderer, const ContainerStyle& style, const Rectangle& bounds);

// What a box around one child is given: identifier, lengths, padding, alignment, clipping and a
// style. A widget that stands in such a box derives from `WithContainer<Self>` for the setters,
// so every one of them is given these the same way.
struct ContainerProperties {
    std::optional<Id> id;
    std::optional<Length> width;  // none: the widget's own default
    std::optional<Length> height;
    Padding padding;
    Alignment align_x = Alignment::Start;
    Alignment align_y = Alignment::Start;
    bool clip = false;
    ContainerStyleFn style;  // none: nothing painted
};

template <class Self>
class WithContainer {
  public:
    Self&& id(Id id) && {
        return set([&] { box_.id = std::move(id); });
    }
    Self&& width(Length l) && {
        return set([&] { box_.width = l; });
    }
    Self&& height(Length l) && {
        return set([&] { box_.height = l; });
    }
    Self&& padding(Padding p) && {
        return set([&] { box_.padding = p; });
    }
    Self&& padding(float p) && {
        return set([&] { box_.padding = Padding::all(p); });
    }
    Self&& align_x(Alignment a) && {
        return set([&] { box_.align_x = a; });
    }
    Self&& align_y(Alignment a) && {
        return set([&] { box_.align_y = a; });
    }
    Self&& center_x(Length width) && {
        return set([&] {
            box_.width = width;
            box_.align_x = Alignment::Center;
        });
    }
    Self&& center_y(Length height) && {
        return set([&] {
            box_.height = height;
            box_.align_y = Alignment::Center;
        });
    }
    Self&& center(Length both) && {
        return set([&] {
            box_.width = both;
            box_.height = both;
            box_.align_x = Alignment::Center;
            box_.align_y = Alignment::Center;
        });
    }
    Self&& clip(bool c) && {
        return set([&] { box_.clip = c; });
    }
    Self&& style(ContainerStyleFn f) && {
        return set([&] { box_.style = std::move(f); });
    }
    // All of them at once.
    Self&& container_properties(ContainerProperties p) && {
        return set([&] { box_ = std::move(p); });
    }

  protected:
    WithContainer() = default;
    ContainerProperties box_;

    template <class F>
    Self&& set(F&& f) {
        f();
        return static_cast<Self&&>(static_cast<Self&>(*this));
    }
};

class Container final : public Wrapper, public WithContainer<Container> {
  public:
    explicit Container(Element content) : Wrapper(std::move(content)) {}
    Container(Container&&) = default;

    Container&& max_width(float w) && {
        return set([&] { max_width_ = w; });
    }
    Container&& max_height(float h) && {
        return set([&] { max_height_ = h; });
    }

    [[nodiscard]] Sizing size() const override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void operate(Tree& tree, Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;

  private:
    float max_width_ = infinity;
    float max_height_ = infinity;
};

[[nodiscard]] inline Container container(Element content) {
    return Container(std::move(content));
}

}  // namespace ui::widget
