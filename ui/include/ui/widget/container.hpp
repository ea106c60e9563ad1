#pragma once
// A box around one child: sizes, padding, alignment, clipping and a style with background,
// text colour, border and shadow.

#include <functional>
#include <optional>

#include <ui/element.hpp>
#include <ui/widget.hpp>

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

class Container final : public Widget {
  public:
    explicit Container(Element content) : content_(std::move(content)) {}
    Container(Container&&) = default;

    Container&& id(Id id) && {
        return set([&] { id_ = std::move(id); });
    }
    Container&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    Container&& height(Length l) && {
        return set([&] { height_ = l; });
    }
    Container&& max_width(float w) && {
        return set([&] { max_width_ = w; });
    }
    Container&& max_height(float h) && {
        return set([&] { max_height_ = h; });
    }
    Container&& padding(Padding p) && {
        return set([&] { padding_ = p; });
    }
    Container&& padding(float p) && {
        return set([&] { padding_ = Padding::all(p); });
    }
    Container&& align_x(Alignment a) && {
        return set([&] { align_x_ = a; });
    }
    Container&& align_y(Alignment a) && {
        return set([&] { align_y_ = a; });
    }
    Container&& center_x(Length width) && {
        return set([&] {
            width_ = width;
            align_x_ = Alignment::Center;
        });
    }
    Container&& center_y(Length height) && {
        return set([&] {
            height_ = height;
            align_y_ = Alignment::Center;
        });
    }
    Container&& center(Length both) && {
        return set([&] {
            width_ = both;
            height_ = both;
            align_x_ = Alignment::Center;
            align_y_ = Alignment::Center;
        });
    }
    Container&& clip(bool c) && {
        return set([&] { clip_ = c; });
    }
    Container&& style(ContainerStyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    [[nodiscard]] Sizing size() const override;
    void diff(Tree& tree) override { tree.diff_children(std::span<Element>(&content_, 1)); }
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
    template <class F>
    Container&& set(F&& f) {
        f();
        return std::move(*this);
    }
    Element content_;
    std::optional<Id> id_;
    std::optional<Length> width_;
    std::optional<Length> height_;
    float max_width_ = infinity;
    float max_height_ = infinity;
    Padding padding_;
    Alignment align_x_ = Alignment::Start;
    Alignment align_y_ = Alignment::Start;
    bool clip_ = false;
    ContainerStyleFn style_;
};

[[nodiscard]] inline Container container(Element content) {
    return Container(std::move(content));
}

}  // namespace ui::widget
