#pragma once
// Canvas geometry: paths filled and stroked, recorded into frames that a cache keeps until
// it is cleared or the size changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <ui/color.hpp>
#include <ui/geometry.hpp>
#include <ui/text.hpp>

namespace ui::canvas {

class Path {
  public:
    struct Segment {
        enum class Kind : std::uint8_t { MoveTo, LineTo, CubicTo, Close };
        Kind kind;
        Point a;  // end point (MoveTo, LineTo) or first control point
        Point b;
        Point c;  // end point of a cubic
    };

    class Builder {
      public:
        Builder& move_to(Point p);
        Builder& line_to(Point p);
        Builder& bezier_curve_to(Point control_a, Point control_b, Point to);
        Builder& quadratic_curve_to(Point control, Point to);
        // Arc around `center` from angle `start` to `end` (radians, clockwise on screen).
        Builder& arc(Point center, float radius, float start, float end);
        Builder& circle(Point center, float radius);
        Builder& rectangle(const Rectangle& r);
        Builder& rounded_rectangle(const Rectangle& r, const Radius& radius);
        Builder& close();
        [[nodiscard]] Path build();  // moves the segments out

      private:
        std::vector<Segment> segments_;
        std::optional<Point> current_;
    };

    static Path line(Point from, Point to);
    static Path rectangle(const Rectangle& r);
    static Path circle(Point center, float radius);

    [[nodiscard]] const std::vector<Segment>& segments() const { return segments_; }
    [[nodiscard]] bool empty() const { return segments_.empty(); }

  private:
    friend class Builder;
    std::vector<Segment> segments_;
};

enum class LineCap : std::uint8_t { Butt, Square, Round };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
enum class FillRule : std::uint8_t { NonZero, EvenOdd };

struct LineDash {
    std::vector<float> segments;  // on, off, on, ... in logical pixels; empty: solid
    float offset = 0.0f;
};

struct Stroke {
    Background style = Color::black;
    float width = 1.0f;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    LineDash dash;
};

struct Fill {
    Background style = Color::black;
    FillRule rule = FillRule::NonZero;
};

// One recorded drawing command of a frame.
struct Command {
    enum class Kind : std::uint8_t {
        Fill,
        Stroke,
        Text,
        PushTranslation,
        PopTranslation,
        PushClip,
        PopClip
    };
    Kind kind;
    Path path;
    Fill fill;
    Stroke stroke;
    std::optional<Paragraph> paragraph;
    Point position;  // text position or translation
    Color color;     // text colour
    Rectangle clip;
    float rotation = 0.0f;  // text: clockwise radians about `position`
};

// Drawing commands recorded once and drawn many times.
using Geometry = std::shared_ptr<const std::vector<Command>>;

class Frame {
  public:
    explicit Frame(Size size) : size_(size) {}

    [[nodiscard]] Size size() const { return size_; }
    [[nodiscard]] Point center() const { return {size_.width / 2.0f, size_.height / 2.0f}; }

    void fill(const Path& path, const Fill& fill);
    void fill_rectangle(const Rectangle& r, const Background& style);
    void stroke(const Path& path, const Stroke& stroke);
    // `rotation`: clockwise radians about `position`.
    void fill_text(const Paragraph& paragraph, Point position, Color color, float rotation = 0.0f);
    void with_translation(Vector by, const std::function<void(Frame&)>& draw);
    void with_clip(const Rectangle& clip, const std::function<void(Frame&)>& draw);

    [[nodiscard]] Geometry into_geometry() &&;

  private:
    Size size_;
    std::vector<Command> commands_;
};

// Keeps the geometry of its last frame until cleared or asked for another size.
class Cache {
  public:
    [[nodiscard]] Geometry draw(Size size, const std::function<void(Frame&)>& build);
    void clear() { geometry_.reset(); }

  private:
    Geometry geometry_;
    Size size_;
};

}  // namespace ui::canvas
