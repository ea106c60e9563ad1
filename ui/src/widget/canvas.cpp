/*
 * Lets a program draw shapes and text under a movable, rotatable coordinate system and shows the
 * result as a widget. CanvasFrame applies its matrix to the points before passing them on, so
 * translate and rotate affect only what is drawn after them. CanvasCache keeps finished geometry
 * for as long as the size stays the same. Canvas passes drawing, events and pointer shape to its
 * program, along with the state from its tree node.
 */
#include <cmath>

#include <ui/widget/canvas.hpp>

namespace ui::widget {

// The offset goes through the current rotation first. After a quarter turn from an unrotated frame
// the matrix starts 0, 1, -1, 0, so a translate by (10, 0) adds (0, 10) to the last two entries.
void CanvasFrame::translate(Vector by) {
    matrix_[4] += matrix_[0] * by.x + matrix_[2] * by.y;
    matrix_[5] += matrix_[1] * by.x + matrix_[3] * by.y;
}

void CanvasFrame::rotate(float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // The copy is needed because the last two assignments read entries that the first two
    // overwrite. The offsets in 4 and 5 stay as they are, so the turn is about the current origin.
    const Matrix m = matrix_;
    matrix_[0] = m[0] * c + m[2] * s;
    matrix_[1] = m[1] * c + m[3] * s;
    matrix_[2] = -m[0] * s + m[2] * c;
    matrix_[3] = -m[1] * s + m[3] * c;
}

void CanvasFrame::restore() {
    // A restore with no matching save leaves the matrix alone.
    if (!stack_.empty()) {
        matrix_ = stack_.back();
        stack_.pop_back();
    }
}

void CanvasFrame::with_save(const std::function<void(CanvasFrame&)>& draw) {
    save();
    draw(*this);
    restore();
}

Point CanvasFrame::transform(Point p) const {
    return {matrix_[0] * p.x + matrix_[2] * p.y + matrix_[4],
            matrix_[1] * p.x + matrix_[3] * p.y + matrix_[5]};
}

// Mapping the control points of a cubic gives the mapped curve exactly, so curves need not be
// split into lines.
canvas::Path CanvasFrame::transformed(const canvas::Path& path) const {
    canvas::Path::Builder b;
    for (const auto& s : path.segments()) {
        switch (s.kind) {
            case canvas::Path::Segment::Kind::MoveTo:
                b.move_to(transform(s.a));
                break;
            case canvas::Path::Segment::Kind::LineTo:
                b.line_to(transform(s.a));
                break;
            case canvas::Path::Segment::Kind::CubicTo:
                b.bezier_curve_to(transform(s.a), transform(s.b), transform(s.c));
                break;
            case canvas::Path::Segment::Kind::Close:
                b.close();
                break;
        }
    }
    return b.build();
}

void CanvasFrame::fill(const canvas::Path& path, const canvas::Fill& fill) {
    frame_.fill(transformed(path), fill);
}

void CanvasFrame::fill_rectangle(const Rectangle& r, const Background& style) {
    // Goes through a path because a rotated rectangle no longer lies along the axes.
    fill(canvas::Path::rectangle(r), canvas::Fill{style, canvas::FillRule::NonZero});
}

void CanvasFrame::stroke(const canvas::Path& path, const canvas::Stroke& stroke) {
    frame_.stroke(transformed(path), stroke);
}

// After rotate(r) on an unrotated frame the first two entries are cos r and sin r, so atan2 gives
// the angle back.
void CanvasFrame::fill_text(const Paragraph& paragraph, Point position, Color color) {
    // Text follows the frame's rotation (its scale stays 1).
    frame_.fill_text(paragraph, transform(position), color, std::atan2(matrix_[1], matrix_[0]));
}

void CanvasFrame::with_clip(const Rectangle& clip, const std::function<void(CanvasFrame&)>& draw) {
    // A turn can swap the two corners: after a half turn the lower right one has the smaller
    // coordinates. Minimum and absolute difference keep the width and height from going negative.
    const Point a = transform(clip.position());
    const Point b = transform({clip.right(), clip.bottom()});
    const Rectangle c{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x),
                      std::abs(b.y - a.y)};
    frame_.with_clip(c, [&](canvas::Frame&) { draw(*this); });
}

canvas::Geometry CanvasCache::draw(Size size, const std::function<void(CanvasFrame&)>& build) {
    // While geometry of the same size is held, build is not called, so a change in what it would
    // draw does not show by itself.
    if (!geometry_ || !(size_ == size)) {
        CanvasFrame frame(size);
        build(frame);
        geometry_ = std::move(frame).into_geometry();
        size_ = size;
    }
    return geometry_;
}

layout::Node Canvas::layout(Tree&, const Renderer&, const Limits& limits) {
    return layout::atomic(limits, width_, height_);
}

void Canvas::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&,
                  Layout layout, Cursor cursor, const Rectangle& viewport) const {
    const Rectangle b = layout.bounds();
    const auto visible = b.intersection(viewport);
    // With nothing visible the program is not asked to draw.
    if (!visible) {
        return;
    }
    // The program's caches live in its state: drawing may fill them.
    auto& state = const_cast<Tree&>(tree).state;  // NOLINT: caches are the state's own
    const auto geometries = program_->draw_erased(state, renderer, theme, b, cursor);
    // The visible part is in the outer coordinates, so the clip is set before the translation that
    // puts the program's origin at the canvas corner.
    renderer.with_layer(*visible, [&] {
        renderer.with_translation({b.x, b.y}, [&] {
            if (kept_layers_) {
                renderer.draw_geometries_cached(geometries);
                return;
            }
            for (const auto& g : geometries) {
                renderer.draw_geometry(g);
            }
        });
    });
}

void Canvas::update(Tree& tree, const Event& event, Layout layout, Cursor cursor, const Renderer&,
                    Shell& shell, const Rectangle&) {
    if (shell.is_event_captured()) {
        return;
    }
    CanvasAction a = program_->update_erased(tree.state, event, layout.bounds(), cursor);
    if (a.message) {
        shell.publish(std::move(*a.message));
    }
    // Without a capture the event stays free for other widgets, even if the program sent a message
    // for it.
    if (a.capture) {
        shell.capture_event();
    }
    if (a.redraw) {
        shell.request_redraw();
    }
}

mouse::Interaction Canvas::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                             const Rectangle&, const Renderer&) const {
    return program_->interaction_erased(tree.state, layout.bounds(), cursor);
}

}  // namespace ui::widget
