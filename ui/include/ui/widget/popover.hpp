#pragma once
// The anchored popover: an element shown above everything (layer 2.0) next to a widget found
// by id inside some content, dismissed by a press elsewhere or by Escape.

#include <optional>

#include <ui/overlay.hpp>
#include <ui/widget.hpp>
#include <ui/widget/common.hpp>

namespace ui::widget {

namespace popover {

enum class Placement : std::uint8_t { Auto, Top, Bottom, Left, Right };

// Where a popup of `popup` size goes beside `anchor` inside `visible`.
[[nodiscard]] Point place(Placement placement, const Rectangle& anchor, Size popup, float gap,
                          const Rectangle& visible, bool snap_within_viewport);

// The overlay itself, for widgets that find their anchor their own way.
struct Popup {
    Element& element;
    Tree& tree;
    const layout::Node& node;  // the popup laid out at its size
    Rectangle bounds;          // where the popup goes, window space
    Rectangle anchor;          // presses here do not dismiss
    Rectangle visible;         // the popup is clipped to it
    MessageFactory on_dismiss;
    bool captures_scroll = false;
};
[[nodiscard]] overlay::Element make_overlay(Popup popup);

// Finds a container's bounds by id, undoing the scrolling of the scrollables around it.
class AnchorSearch final : public operation::OnScreen {
  public:
    explicit AnchorSearch(Id target) : target_(std::move(target)) {}
    void container(const Id* id, const Rectangle& bounds) override;
    [[nodiscard]] const std::optional<Rectangle>& found() const { return found_; }

  private:
    Id target_;
    std::optional<Rectangle> found_;
};

}  // namespace popover

class Popover final : public Widget {
  public:
    Popover(Id anchor, Element content)
        : anchor_(std::move(anchor)), content_(std::move(content)) {}
    Popover(Popover&&) = default;

    Popover&& popup(Element e) && {
        popup_.emplace(std::move(e));
        return std::move(*this);
    }
    Popover&& open(bool o) && {
        open_ = o;
        return std::move(*this);
    }
    template <class T>
    Popover&& on_dismiss(T m) && {
        on_dismiss_ = factory_of(std::move(m));
        return std::move(*this);
    }
    Popover&& gap(float g) && {
        gap_ = g;
        return std::move(*this);
    }
    Popover&& placement(popover::Placement p) && {
        placement_ = p;
        return std::move(*this);
    }
    Popover&& snap_within_viewport(bool s) && {
        snap_ = s;
        return std::move(*this);
    }
    Popover&& captures_scroll(bool c) && {
        captures_scroll_ = c;
        return std::move(*this);
    }

    [[nodiscard]] Sizing size() const override { return content_.widget().size(); }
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
    Id anchor_;
    Element content_;
    std::optional<Element> popup_;
    bool open_ = false;
    MessageFactory on_dismiss_;
    float gap_ = 4.0f;
    popover::Placement placement_ = popover::Placement::Auto;
    bool snap_ = true;
    bool captures_scroll_ = false;
};

}  // namespace ui::widget
