#pragma once
// Scrolling: a reusable core (state, bar geometry, event handling, bar drawing) that custom
// widgets embed, and the Scrollable widget built on it.

#include <functional>
#include <optional>

#include <ui/widget.hpp>
#include <ui/widget/container.hpp>

namespace ui::widget {

namespace scrolling {

enum class Direction : std::uint8_t { Vertical, Horizontal, Both };
// Where the offset is measured from: the start keeps the top (left) still when the content
// grows, the end keeps the bottom (right) still.
enum class Anchor : std::uint8_t { Start, End };

struct Scrollbar {
    float width = 10.0f;           // the rail
    float margin = 0.0f;           // around the rail
    float scroller_width = 10.0f;  // the handle
    Anchor anchor = Anchor::Start;
    // Room between content and bar; none lays the bar over the content's edge.
    std::optional<float> spacing;
};

struct Properties {
    Direction direction = Direction::Vertical;
    Scrollbar vertical;
    Scrollbar horizontal;
    // The content is laid out in the area's own size, as it would be without scrolling, while
    // the area holds the content's minimum; below that minimum the content keeps it and scrolls.
    // The minimum is `minimum` or, without one, the content's size laid out unbounded along the
    // scrolled axes.
    bool viewport_sized = false;
    std::optional<Size> minimum = std::nullopt;
    [[nodiscard]] bool scrolls_x() const { return direction != Direction::Vertical; }
    [[nodiscard]] bool scrolls_y() const { return direction != Direction::Horizontal; }
    // Width (height) the embedded vertical (horizontal) bar takes from the content.
    [[nodiscard]] Size reserved() const;
};

// One axis' offset: absolute pixels from the anchor, or a fraction of the scrollable range.
struct Offset {
    bool relative = false;
    float value = 0.0f;
    // Pixels from the start for a viewport of `viewport` over content of `content`.
    [[nodiscard]] float absolute(float viewport, float content, Anchor anchor) const;
};

struct ScrollerStyle {
    Color color;
    Border border;
};
struct RailStyle {
    std::optional<Background> background;
    Border border;
    ScrollerStyle scroller;
};
struct Style {
    ContainerStyle container;
    RailStyle vertical_rail;
    RailStyle horizontal_rail;
    std::optional<Background> gap;  // the corner between two bars
};

struct Status {
    enum class Kind : std::uint8_t { Active, Hovered, Dragged };
    Kind kind = Kind::Active;
    bool horizontal = false;  // the horizontal bar is the one hovered or dragged
    bool vertical = false;
    friend bool operator==(const Status&, const Status&) = default;
};
using StyleFn = std::function<Style(const Theme&, Status)>;
Style default_style(const Theme& theme, Status status);

// What the application hears when the view moves.
struct Viewport {
    Vector offset;  // absolute, from the top left
    operation::RelativeOffset relative;
    Rectangle bounds;
    Size content;
};

class State final : public operation::Scrollable {
  public:
    State() = default;
    State(State&&) = default;
    State& operator=(State&&) = default;

    void snap_to(operation::RelativeOffset offset) override;
    void scroll_to(operation::AbsoluteOffset offset) override;
    void scroll_by(operation::AbsoluteOffset offset, const Rectangle& bounds,
                   const Rectangle& content_bounds) override;

    // The content's shift (positive: content moved up/left) for these sizes.
    [[nodiscard]] Vector translation(const Properties& p, const Rectangle& bounds,
                                     Size content) const;
    // Scrolls by a delta in pixels (positive moves the content's view down/right).
    void scroll(Vector delta, const Properties& p, const Rectangle& bounds, Size content);

    Offset x;
    Offset y;
    std::optional<float> x_grabbed_at;  // where the scroller was grabbed, 0..1 of its length
    std::optional<float> y_grabbed_at;
    std::optional<Point> last_touch;
    keyboard::Modifiers modifiers;
    std::optional<Status> last_status;
    std::optional<Vector> last_notified;
};

// The bars as laid out over a scrolling area.
struct Bar {
    Rectangle rail;
    Rectangle scroller;
};
struct Bars {
    std::optional<Bar> vertical;
    std::optional<Bar> horizontal;
    [[nodiscard]] bool is_over(Point p) const;
};
[[nodiscard]] Bars bars(const Properties& p, const State& s, const Rectangle& bounds, Size content);

// Bar dragging and presses; runs before the content sees the event. True when consumed.
bool update_bars(State& s, const Properties& p, const Event& event, Cursor cursor,
                 const Rectangle& bounds, Size content);
// Wheel and touch scrolling; runs after the content when it did not capture the event.
// True when consumed.
bool update_scrolling(State& s, const Properties& p, const Event& event, Cursor cursor,
                      const Rectangle& bounds, Size content);
[[nodiscard]] Status status(const State& s, const Properties& p, Cursor cursor,
                            const Rectangle& bounds, Size content);
void draw_bars(Renderer& renderer, const Style& style, const Bars& bars);
// What the content sees of the pointer: shifted into content space while over the area and
// not over a bar, levitating otherwise.
[[nodiscard]] Cursor content_cursor(Cursor cursor, const Rectangle& bounds, const Bars& bars,
                                    Vector translation);

// The whole behaviour of a scrollable around content that a custom widget lays out, draws and
// updates itself (through the callbacks). The widget's node holds the content node as its
// only child; the callbacks get the pointer and viewport in content space.
using DrawContent =
    std::function<void(const ui::Style& style, Cursor cursor, const Rectangle& viewport)>;
// The event handed on has touch positions moved into content space.
using UpdateContent =
    std::function<void(const Event& event, Cursor cursor, const Rectangle& viewport)>;
using InteractionOfContent =
    std::function<mouse::Interaction(Cursor cursor, const Rectangle& viewport)>;

[[nodiscard]] layout::Node layout(const Properties& p, const Limits& limits, Length width,
                                  Length height,
                                  const std::function<layout::Node(const Limits&)>& content);
void draw(const State& s, const Properties& p, const StyleFn& style, Renderer& renderer,
          const Theme& theme, const ui::Style& inherited, Layout layout, Cursor cursor,
          const Rectangle& viewport, const DrawContent& content);
// Bars first, then the content, then wheel and touch; publishes `on_scroll` when the offset
// moved, keeps the status for redraws.
void update(State& s, const Properties& p, const Event& event, Layout layout, Cursor cursor,
            Shell& shell, const Rectangle& viewport, const UpdateContent& content,
            const std::function<Message(Viewport)>& on_scroll = nullptr);
[[nodiscard]] mouse::Interaction mouse_interaction(const State& s, const Properties& p,
                                                   Layout layout, Cursor cursor,
                                                   const Rectangle& viewport,
                                                   const InteractionOfContent& content);
// Reports the scrollable (id, bounds, content bounds, offset), then visits the content.
void operate(State& s, const Properties& p, const Id* id, Layout layout,
             operation::Operation& operation,
             const std::function<void(operation::Operation&)>& content);
// The viewport and translation to hand the content's overlays.
[[nodiscard]] std::pair<Rectangle, Vector> overlay_frame(const State& s, const Properties& p,
                                                         Layout layout, const Rectangle& viewport,
                                                         Vector translation);

}  // namespace scrolling

class Scrollable final : public Widget {
  public:
    explicit Scrollable(Element content) : content_(std::move(content)) {}
    Scrollable(Scrollable&&) = default;

    Scrollable&& id(Id id) && {
        return set([&] { id_ = std::move(id); });
    }
    Scrollable&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    Scrollable&& height(Length l) && {
        return set([&] { height_ = l; });
    }
    Scrollable&& direction(scrolling::Direction d) && {
        return set([&] { properties_.direction = d; });
    }
    Scrollable&& vertical_bar(scrolling::Scrollbar b) && {
        return set([&] { properties_.vertical = b; });
    }
    Scrollable&& horizontal_bar(scrolling::Scrollbar b) && {
        return set([&] { properties_.horizontal = b; });
    }
    // Scrolls only while the area is smaller than the content's minimum (its unbounded size);
    // at or above it the content fills the area as if it did not scroll.
    Scrollable&& viewport_sized() && {
        return set([&] { properties_.viewport_sized = true; });
    }
    // The same, with the content's minimum given.
    Scrollable&& viewport_sized(Size minimum) && {
        return set([&] {
            properties_.viewport_sized = true;
            properties_.minimum = minimum;
        });
    }
    Scrollable&& on_scroll(std::function<Message(scrolling::Viewport)> f) && {
        return set([&] { on_scroll_ = std::move(f); });
    }
    Scrollable&& style(scrolling::StyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    [[nodiscard]] Sizing size() const override;
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    void diff(Tree& tree) override { tree.diff_children(std::span<Element>(&content_, 1)); }
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const ui::Style& style,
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
    Scrollable&& set(F&& f) {
        f();
        return std::move(*this);
    }
    Element content_;
    std::optional<Id> id_;
    std::optional<Length> width_;
    std::optional<Length> height_;
    scrolling::Properties properties_;
    std::function<Message(scrolling::Viewport)> on_scroll_;
    scrolling::StyleFn style_;
};

[[nodiscard]] inline Scrollable scrollable(Element content) {
    return Scrollable(std::move(content));
}

}  // namespace ui::widget
