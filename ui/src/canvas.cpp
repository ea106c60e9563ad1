/*
 * Records vector drawing as plain data: path builders append segments, and a frame appends
 * commands for fills, strokes, texts, translations and clips in call order. The builder's current_
 * point decides whether a shape continues the present subpath or starts a new one, and close()
 * clears it. Quadratics and arcs are turned into cubics, so a path holds just move, line, cubic
 * and close segments. A finished frame gives up its command list as shared read-only geometry,
 * which the cache keeps until the size changes.
 */
#include <cmath>
#include <numbers>

#include <ui/canvas.hpp>

namespace ui::canvas {

using Builder = Path::Builder;

Builder& Builder::move_to(Point p) {
    segments_.push_back({Path::Segment::Kind::MoveTo, p, {}, {}});
    current_ = p;
    return *this;
}

Builder& Builder::line_to(Point p) {
    // With no current point there is nothing to draw from, so this call just places the pen. A
    // line_to() after close() therefore opens a new subpath at p.
    if (!current_) {
        return move_to(p);
    }
    segments_.push_back({Path::Segment::Kind::LineTo, p, {}, {}});
    current_ = p;
    return *this;
}

Builder& Builder::bezier_curve_to(Point control_a, Point control_b, Point to) {
    if (!current_) {
        // A cubic needs a start, so without a current point the curve begins at its own first
        // control point.
        move_to(control_a);
    }
    segments_.push_back({Path::Segment::Kind::CubicTo, control_a, control_b, to});
    current_ = to;
    return *this;
}

Builder& Builder::quadratic_curve_to(Point control, Point to) {
    const Point from = current_.value_or(control);
    if (!current_) {
        move_to(from);
    }
    // Raises the quadratic to an equal cubic by placing each control two thirds of the way from
    // its end point to the quadratic's control. From (0,0) with control (3,3) to (6,0), the
    // controls become (2,2) and (4,2).
    const Point a{from.x + 2.0f / 3.0f * (control.x - from.x),
                  from.y + 2.0f / 3.0f * (control.y - from.y)};
    const Point b{to.x + 2.0f / 3.0f * (control.x - to.x), to.y + 2.0f / 3.0f * (control.y - to.y)};
    return bezier_curve_to(a, b, to);
}

Builder& Builder::arc(Point center, float radius, float start, float end) {
    // Cubic pieces of at most a quarter turn each.
    const float sweep = end - start;
    // The floor of one piece keeps the division below valid when start equals end. A sweep of 3
    // radians gives ceil(1.91) = 2 pieces of 1.5 each.
    const int pieces = std::max(
        1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi_v<float> / 2.0f))));
    const float step = sweep / static_cast<float>(pieces);
    // Length of the control arms as a fraction of the radius, about 0.5523 for a quarter turn. A
    // negative sweep makes step and k negative, so the same formulas draw the arc backwards.
    const float k = 4.0f / 3.0f * std::tan(step / 4.0f);
    auto at = [&](float angle) {
        return Point{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
    };
    const Point first = at(start);
    if (current_) {
        line_to(first);
    } else {
        move_to(first);
    }
    for (int i = 0; i < pieces; ++i) {
        const float a0 = start + step * static_cast<float>(i);
        const float a1 = a0 + step;
        const Point p0 = at(a0);
        const Point p1 = at(a1);
        const Point c0{p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)};
        const Point c1{p1.x + k * radius * std::sin(a1), p1.y - k * radius * std::cos(a1)};
        bezier_curve_to(c0, c1, p1);
    }
    return *this;
}

Builder& Builder::circle(Point center, float radius) {
    // Without this reset arc() would join the circle to the previous point with a straight line.
    current_.reset();
    arc(center, radius, 0.0f, 2.0f * std::numbers::pi_v<float>);
    return close();
}

Builder& Builder::rectangle(const Rectangle& r) {
    move_to(r.position());
    line_to({r.right(), r.y});
    line_to({r.right(), r.bottom()});
    line_to({r.x, r.bottom()});
    return close();
}

Builder& Builder::rounded_rectangle(const Rectangle& r, const Radius& radius) {
    // Half the shorter side is the largest radius at which two corners on one side cannot overlap.
    // A 100 by 20 box asked for radius 50 gets 10.
    const float limit = std::min(r.width, r.height) / 2.0f;
    const float tl = std::clamp(radius.top_left, 0.0f, limit);
    const float tr = std::clamp(radius.top_right, 0.0f, limit);
    const float br = std::clamp(radius.bottom_right, 0.0f, limit);
    const float bl = std::clamp(radius.bottom_left, 0.0f, limit);
    constexpr float pi = std::numbers::pi_v<float>;
    current_.reset();
    move_to({r.x + tl, r.y});
    line_to({r.right() - tr, r.y});
    // At radius zero the edge above already ends on the corner itself, so no arc is needed. Angles
    // grow clockwise on screen because y grows downwards: -pi/2 is the top of the corner circle
    // and 0 its right.
    if (tr > 0.0f) {
        arc({r.right() - tr, r.y + tr}, tr, -pi / 2.0f, 0.0f);
    }
    line_to({r.right(), r.bottom() - br});
    if (br > 0.0f) {
        arc({r.right() - br, r.bottom() - br}, br, 0.0f, pi / 2.0f);
    }
    line_to({r.x + bl, r.bottom()});
    if (bl > 0.0f) {
        arc({r.x + bl, r.bottom() - bl}, bl, pi / 2.0f, pi);
    }
    line_to({r.x, r.y + tl});
    if (tl > 0.0f) {
        arc({r.x + tl, r.y + tl}, tl, pi, 1.5f * pi);
    }
    return close();
}

Builder& Builder::close() {
    // Closing an empty builder adds no segment, but the current point is cleared either way.
    if (!segments_.empty()) {
        segments_.push_back({Path::Segment::Kind::Close, {}, {}, {}});
    }
    current_.reset();
    return *this;
}

Path Builder::build() {
    Path p;
    p.segments_ = std::move(segments_);
    return p;
}

Path Path::line(Point from, Point to) {
    return Builder().move_to(from).line_to(to).build();
}
Path Path::rectangle(const Rectangle& r) {
    return Builder().rectangle(r).build();
}
Path Path::circle(Point center, float radius) {
    return Builder().circle(center, radius).build();
}

void Frame::fill(const Path& path, const Fill& f) {
    Command c{Command::Kind::Fill, path, f, {}, std::nullopt, {}, {}, {}};
    commands_.push_back(std::move(c));
}

void Frame::fill_rectangle(const Rectangle& r, const Background& style) {
    fill(Path::rectangle(r), Fill{style, FillRule::NonZero});
}

void Frame::stroke(const Path& path, const Stroke& s) {
    Command c{Command::Kind::Stroke, path, {}, s, std::nullopt, {}, {}, {}};
    commands_.push_back(std::move(c));
}

void Frame::fill_text(const Paragraph& paragraph, Point position, Color color, float rotation) {
    Command c{Command::Kind::Text, {}, {}, {}, paragraph, position, color, {}, rotation};
    commands_.push_back(std::move(c));
}

void Frame::with_translation(Vector by, const std::function<void(Frame&)>& draw) {
    // The push and pop commands bracket whatever draw records, so nested calls stay balanced. The
    // offset travels in the command's position field.
    commands_.push_back(
        {Command::Kind::PushTranslation, {}, {}, {}, std::nullopt, {by.x, by.y}, {}, {}});
    draw(*this);
    commands_.push_back({Command::Kind::PopTranslation, {}, {}, {}, std::nullopt, {}, {}, {}});
}

void Frame::with_clip(const Rectangle& clip, const std::function<void(Frame&)>& draw) {
    commands_.push_back({Command::Kind::PushClip, {}, {}, {}, std::nullopt, {}, {}, clip});
    draw(*this);
    commands_.push_back({Command::Kind::PopClip, {}, {}, {}, std::nullopt, {}, {}, {}});
}

// Callable only on an expiring frame, because it moves the commands out instead of copying them.
Geometry Frame::into_geometry() && {
    return std::make_shared<const std::vector<Command>>(std::move(commands_));
}

Geometry Cache::draw(Size size, const std::function<void(Frame&)>& build) {
    // Only the size is compared: with the same size, build is not called and the earlier geometry
    // is returned, even if build would now draw something else.
    if (!geometry_ || !(size_ == size)) {
        Frame frame(size);
        build(frame);
        // Stored after build has returned, so an exception from build leaves the earlier geometry
        // and size in place.
        geometry_ = std::move(frame).into_geometry();
        size_ = size;
    }
    return geometry_;
}

}  // namespace ui::canvas
