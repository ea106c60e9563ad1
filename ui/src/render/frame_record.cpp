#include "render/frame_record.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include <pango/pangocairo.h>

#include <ui/render/software.hpp>

#include "render/mask_stroke.hpp"
#include "text/engine.hpp"

namespace ui::render {

namespace {

// Anti-aliasing, pixel snapping and Cairo's rounding reach this far past a call's shape.
constexpr double fringe = 2.0;
// Clamped as the renderer clamps clips (an unbounded side reaches as far as it can).
constexpr double far = 4.0e6;

bool same_path(const canvas::Path& a, const canvas::Path& b) {
    const auto& x = a.segments();
    const auto& y = b.segments();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& s, const auto& t) {
        return s.kind == t.kind && s.a == t.a && s.b == t.b && s.c == t.c;
    });
}

bool same(const call::FillPath& x, const call::FillPath& y) {
    const call::PathFill& a = *x.shape;
    const call::PathFill& b = *y.shape;
    return a.fill.style == b.fill.style && a.fill.rule == b.fill.rule && same_path(a.path, b.path);
}
bool same(const call::StrokePath& x, const call::StrokePath& y) {
    const auto& s = x.shape->stroke;
    const auto& t = y.shape->stroke;
    return s.style == t.style && s.width == t.width && s.cap == t.cap && s.join == t.join &&
           s.dash.segments == t.dash.segments && s.dash.offset == t.dash.offset &&
           same_path(x.shape->path, y.shape->path);
}
bool same(const call::Image& a, const call::Image& b) {
    return a.image.id() == b.image.id() && a.bounds == b.bounds && a.opacity == b.opacity;
}
bool same(const call::Svg& a, const call::Svg& b) {
    return a.svg.id() == b.svg.id() && a.bounds == b.bounds && a.tint == b.tint;
}
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}

bool same_call(const Drawn& a, const Drawn& b) {
    if (a.call.index() != b.call.index() || a.offset_x != b.offset_x || a.offset_y != b.offset_y ||
        a.clip_x0 != b.clip_x0 || a.clip_y0 != b.clip_y0 || a.clip_x1 != b.clip_x1 ||
        a.clip_y1 != b.clip_y1) {
        return false;
    }
    return std::visit(
        [&b](const auto& x) { return same(x, std::get<std::decay_t<decltype(x)>>(b.call)); },
        a.call);
}

// Whether the renderer keeps the call's pixels as rasters of its own.
bool kept_as_raster(const Drawn& d) {
    if (const auto* g = std::get_if<call::Geometry>(&d.call)) {
        return g->cached;
    }
    return std::holds_alternative<call::Geometries>(d.call);
}

// Geometries the renderer keeps as rasters draw their first frames otherwise (directly, then
// from single rasters, then from a run of them): such a call counts as unchanged once it has
// been drawn the same this many frames.
bool settled(const Drawn& d) {
    return !kept_as_raster(d) || d.age >= 3;
}

void extend(std::optional<Rectangle>& box, float x0, float y0, float x1, float y1) {
    if (!box) {
        box = Rectangle{x0, y0, x1 - x0, y1 - y0};
        return;
    }
    const float l = std::min(box->x, x0);
    const float t = std::min(box->y, y0);
    const float r = std::max(box->x + box->width, x1);
    const float b = std::max(box->y + box->height, y1);
    box = Rectangle{l, t, r - l, b - t};
}

// The logical box a path's shape lies in (control points included), widened by `reach`.
std::optional<Rectangle> path_reach(const canvas::Path& path, float reach) {
    std::optional<Rectangle> box;
    for (const auto& s : path.segments()) {
        switch (s.kind) {
            case canvas::Path::Segment::Kind::CubicTo:
                extend(box, s.b.x - reach, s.b.y - reach, s.b.x + reach, s.b.y + reach);
                extend(box, s.c.x - reach, s.c.y - reach, s.c.x + reach, s.c.y + reach);
                [[fallthrough]];
            case canvas::Path::Segment::Kind::MoveTo:
            case canvas::Path::Segment::Kind::LineTo:
                extend(box, s.a.x - reach, s.a.y - reach, s.a.x + reach, s.a.y + reach);
                break;
            case canvas::Path::Segment::Kind::Close:
                break;
        }
    }
    return box ? box : Rectangle{};
}

// Half the width times Cairo's default mitre limit (10), and a pixel more.
float stroke_reach(const canvas::Stroke& stroke) {
    return stroke.width * 5.0f + 1.0f;
}

// What a geometry can touch, in its own coordinates; none when only its clip bounds it
// (text, nested transforms and clips).
std::optional<Rectangle> geometry_reach(const canvas::Geometry& geometry) {
    std::optional<Rectangle> box;
    for (const canvas::Command& c : *geometry) {
        std::optional<Rectangle> part;
        if (c.kind == canvas::Command::Kind::Fill) {
            part = path_reach(c.path, 1.0f);
        } else if (c.kind == canvas::Command::Kind::Stroke) {
            part = path_reach(c.path, stroke_reach(c.stroke));
        } else {
            return std::nullopt;
        }
        if (part && part->width > 0.0f) {
            extend(box, part->x, part->y, part->x + part->width, part->y + part->height);
        }
    }
    return box ? box : Rectangle{};
}

bool meets(const PixelBox& a, const PixelBox& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool contains(const PixelBox& outer, const PixelBox& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

PixelBox united(const PixelBox& a, const PixelBox& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

long long area(const PixelBox& b) {
    return b.empty() ? 0 : static_cast<long long>(b.width()) * b.height();
}

// Boxes that overlap, or whose union wastes little, become one; at most a few remain, so the
// clip and the uploads stay cheap. Past that, the pair whose union adds the fewest pixels is
// joined first, so that a few changes far apart do not become one box over all of them.
std::vector<PixelBox> merged(std::vector<PixelBox> boxes) {
    constexpr std::size_t most = 8;
    // A longer list is halved in order first: choosing the best pair costs the square.
    constexpr std::size_t chosen_below = 64;
    const auto join = [&boxes](std::size_t i, std::size_t j) {
        boxes[i] = united(boxes[i], boxes[j]);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
    };
    for (;;) {
        bool changed = true;
        while (changed) {
            changed = false;
            for (std::size_t i = 0; i < boxes.size() && !changed; ++i) {
                for (std::size_t j = i + 1; j < boxes.size() && !changed; ++j) {
                    const PixelBox u = united(boxes[i], boxes[j]);
                    if (meets(boxes[i], boxes[j]) ||
                        area(u) <= (area(boxes[i]) + area(boxes[j])) * 5 / 4) {
                        join(i, j);
                        changed = true;
                    }
                }
            }
        }
        if (boxes.size() <= most) {
            return boxes;
        }
        if (boxes.size() >= chosen_below) {
            for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
                join(i, i + 1);
            }
            continue;
        }
        std::size_t best_i = 0;
        std::size_t best_j = 1;
        long long best_waste = std::numeric_limits<long long>::max();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const long long waste =
                    area(united(boxes[i], boxes[j])) - area(boxes[i]) - area(boxes[j]);
                if (waste < best_waste) {
                    best_waste = waste;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        join(best_i, best_j);
    }
}

}  // namespace

Recorder::Recorder(const Renderer& metrics, FrameRecord& record)
    : metrics_(metrics), record_(record), scale_(static_cast<double>(record.scale)) {
    record_.steps.clear();  // keeps the capacity
    record_.live.clear();
    at_.clips.emplace_back(0.0, 0.0, static_cast<double>(record.width),
                           static_cast<double>(record.height));
}

Recorder::Recorder(const Renderer& metrics, FrameRecord& record, Placement at)
    : metrics_(metrics),
      record_(record),
      scale_(static_cast<double>(record.scale)),
      at_(std::move(at)),
      keeps_live_(false) {
    record_.steps.clear();
    record_.live.clear();
}

void Recorder::draw_live(const std::function<void(Renderer&)>& draw) {
    if (!keeps_live_ || live_depth_ > 0) {
        draw(*this);  // a part of the live part being drawn
        return;
    }
    LivePart part{draw, record_.steps.size(), 0, at_};
    ++live_depth_;
    draw(*this);
    --live_depth_;
    part.end = record_.steps.size();
    record_.live.push_back(std::move(part));
}

PixelBox Recorder::inside(const Rectangle& r) const {
    const double x0 = static_cast<double>(r.x) * scale_ + at_.offset_x;
    const double y0 = static_cast<double>(r.y) * scale_ + at_.offset_y;
    const double x1 = x0 + static_cast<double>(r.width) * scale_;
    const double y1 = y0 + static_cast<double>(r.height) * scale_;
    // Unbounded rectangles (a float's largest value as width) must not overflow the int cast.
    const auto pixel = [](double v) {
        constexpr double limit = 1 << 30;
        return static_cast<int>(std::clamp(v, -limit, limit));
    };
    const PixelBox box{pixel(std::ceil(x0 + fringe)), pixel(std::ceil(y0 + fringe)),
                       pixel(std::floor(x1 - fringe)), pixel(std::floor(y1 - fringe))};
    return box.empty() ? PixelBox{} : box;
}

PixelBox Recorder::inside_clip(const Rectangle& r) const {
    const DeviceClip& clip = at_.clips.back();
    const PixelBox box = inside(r);
    const PixelBox within{std::max(box.x0, static_cast<int>(std::ceil(clip.x0))),
                          std::max(box.y0, static_cast<int>(std::ceil(clip.y0))),
                          std::min(box.x1, static_cast<int>(std::floor(clip.x1))),
                          std::min(box.y1, static_cast<int>(std::floor(clip.y1)))};
    return within.empty() ? PixelBox{} : within;
}

Drawn& Recorder::add(Call&& call, std::optional<Rectangle> reach, bool uncut) {
    auto& d =
        std::get<Drawn>(record_.steps.emplace_back(std::in_place_type<Drawn>, std::move(call)));
    place(d, reach, uncut);
    return d;
}

void Recorder::place(Drawn& d, std::optional<Rectangle> reach, bool uncut) const {
    const DeviceClip& clip = at_.clips.back();
    double x0 = clip.pixels_x0;
    double y0 = clip.pixels_y0;
    double x1 = clip.pixels_x1;
    double y1 = clip.pixels_y1;
    if (reach && !(reach->width > 0.0f && reach->height > 0.0f)) {
        x1 = x0;  // draws nothing
    } else if (reach) {
        const double rx = static_cast<double>(reach->x) * scale_ + at_.offset_x;
        const double ry = static_cast<double>(reach->y) * scale_ + at_.offset_y;
        x0 = std::max(x0, std::floor(rx) - fringe);
        y0 = std::max(y0, std::floor(ry) - fringe);
        x1 = std::min(x1, std::ceil(rx + static_cast<double>(reach->width) * scale_) + fringe);
        y1 = std::min(y1, std::ceil(ry + static_cast<double>(reach->height) * scale_) + fringe);
    }
    PixelBox bounds;
    if (x1 > x0 && y1 > y0) {
        bounds = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                  static_cast<int>(y1)};
    }
    d.offset_x = at_.offset_x;
    d.offset_y = at_.offset_y;
    d.clip_x0 = clip.x0;
    d.clip_y0 = clip.y0;
    d.clip_x1 = clip.x1;
    d.clip_y1 = clip.y1;
    d.bounds = bounds;
    d.uncut = uncut;
}

void Recorder::fill_quad(const ui::Quad& quad, const Background& background) {
    Rectangle reach = quad.bounds;
    const Shadow& s = quad.shadow;
    if (s.color.a > 0.0f) {
        const Rectangle shadow = (quad.bounds + s.offset).expand(Padding::all(s.blur_radius));
        const float l = std::min(reach.x, shadow.x);
        const float t = std::min(reach.y, shadow.y);
        const float r = std::max(reach.x + reach.width, shadow.x + shadow.width);
        const float b = std::max(reach.y + reach.height, shadow.y + shadow.height);
        reach = {l, t, r - l, b - t};
    }
    const Border& border = quad.border;
    const bool stroked = border.width > 0.0f && border.color.a > 0.0f;
    Drawn& drawn = add_made<call::Quad>(reach, stroked, quad, background);
    const Radius& r = border.radius;
    const float corner = std::max({r.top_left, r.top_right, r.bottom_right, r.bottom_left, 0.0f});
    // The border and its rounded corners stay this far from the edges.
    const float band = border.width + corner + 1.0f;
    if (stroked) {
        drawn.hole = inside(quad.bounds.shrink(Padding::all(band)));
    }
    if (const auto* c = std::get_if<Color>(&background); c != nullptr && c->a >= 1.0f) {
        drawn.cover = inside_clip(quad.bounds.shrink(Padding::all(stroked ? band : corner)));
    }
}

void Recorder::fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                              const Rectangle& clip) {
    // The ink may stand out of the layout (italics, accents): both boxes, and some room.
    const auto& impl = paragraph.impl();
    const PangoRectangle& ink = impl.ink_pixels;
    const PangoRectangle& logical = impl.logical_pixels;
    const float x = position.x + impl.offset.x;
    const float y = position.y + impl.offset.y;
    const float room = 2.0f + paragraph.size() / 4.0f;
    const auto left = static_cast<float>(std::min(ink.x, logical.x));
    const auto top = static_cast<float>(std::min(ink.y, logical.y));
    const auto right = static_cast<float>(std::max(ink.x + ink.width, logical.x + logical.width));
    const auto bottom =
        static_cast<float>(std::max(ink.y + ink.height, logical.y + logical.height));
    Rectangle reach{x + left - room, y + top - room, right - left + 2.0f * room,
                    bottom - top + 2.0f * room};
    if (std::isfinite(clip.x) && std::isfinite(clip.y) && std::isfinite(clip.width) &&
        std::isfinite(clip.height)) {
        reach = reach.intersection(clip).value_or(Rectangle{});
    }
    add_made<call::Text>(reach, false, paragraph, position, color, clip);
}

void Recorder::start_layer(const Rectangle& clip) {
    const auto bound = [](double v, double unbounded) {
        return std::isnan(v) ? unbounded : std::clamp(v, -far, far);
    };
    const double x = static_cast<double>(clip.x);
    const double y = static_cast<double>(clip.y);
    const double left = bound(x, -far) * scale_ + at_.offset_x;
    const double top = bound(y, -far) * scale_ + at_.offset_y;
    const double right = bound(x + static_cast<double>(clip.width), far) * scale_ + at_.offset_x;
    const double bottom = bound(y + static_cast<double>(clip.height), far) * scale_ + at_.offset_y;
    const DeviceClip& outer = at_.clips.back();
    at_.clips.emplace_back(std::max(outer.x0, left), std::max(outer.y0, top),
                           std::min(outer.x1, std::max(left, right)),
                           std::min(outer.y1, std::max(top, bottom)));
    record_.steps.emplace_back(LayerStart{clip});
}

void Recorder::end_layer() {
    if (at_.clips.size() > 1) {
        at_.clips.pop_back();
    }
    record_.steps.emplace_back(LayerEnd{});
}

void Recorder::start_translation(Vector by) {
    at_.offsets.emplace_back(at_.offset_x, at_.offset_y);
    // As Cairo composes it, so that equal offsets here are equal transforms there.
    at_.offset_x += static_cast<double>(by.x) * scale_;
    at_.offset_y += static_cast<double>(by.y) * scale_;
    record_.steps.emplace_back(TranslationStart{by});
}

void Recorder::end_translation() {
    if (!at_.offsets.empty()) {
        std::tie(at_.offset_x, at_.offset_y) = at_.offsets.back();
        at_.offsets.pop_back();
    }
    record_.steps.emplace_back(TranslationEnd{});
}

void Recorder::fill_path(const canvas::Path& path, const canvas::Fill& fill) {
    auto reach = path_reach(path, 1.0f);
    add(call::FillPath{std::make_shared<const call::PathFill>(call::PathFill{path, fill})}, reach);
}

void Recorder::stroke_path(const canvas::Path& path, const canvas::Stroke& stroke) {
    auto reach = path_reach(path, stroke_reach(stroke));
    add(call::StrokePath{std::make_shared<const call::PathStroke>(call::PathStroke{path, stroke})},
        reach, !strokes_by_mask(path, stroke));
}

void Recorder::draw_geometry(const canvas::Geometry& geometry) {
    if (geometry) {
        const bool cairo_strokes =
            std::any_of(geometry->begin(), geometry->end(), [](const canvas::Command& c) {
                return c.kind == canvas::Command::Kind::Stroke &&
                       !strokes_by_mask(c.path, c.stroke);
            });
        add(call::Geometry{geometry, false}, geometry_reach(geometry), cairo_strokes);
    }
}

void Recorder::draw_geometry_cached(const canvas::Geometry& geometry) {
    if (geometry) {
        add(call::Geometry{geometry, true}, geometry_reach(geometry));
    }
}

void Recorder::draw_geometries_cached(std::span<const canvas::Geometry> geometries) {
    std::optional<Rectangle> box;
    bool bounded = true;
    for (const auto& g : geometries) {
        const auto part = g ? geometry_reach(g) : Rectangle{};
        if (!part) {
            bounded = false;
            break;
        }
        if (part->width > 0.0f) {
            extend(box, part->x, part->y, part->x + part->width, part->y + part->height);
        }
    }
    add(call::Geometries{{geometries.begin(), geometries.end()}},
        bounded ? (box ? box : Rectangle{}) : std::nullopt);
}

void Recorder::draw_image(const image::Handle& image, const Rectangle& bounds, float opacity) {
    add(call::Image{image, bounds, opacity}, bounds);
}

void Recorder::draw_svg(const svg::Handle& svg, const Rectangle& bounds,
                        const std::optional<Color>& tint) {
    add(call::Svg{svg, bounds, tint}, bounds);
}

Size Recorder::svg_size(const svg::Handle& svg) const {
    return metrics_.svg_size(svg);
}
RendererKind Recorder::kind() const {
    return metrics_.kind();
}
float Recorder::scale_factor() const {
    return record_.scale;
}
Font Recorder::default_font() const {
    return metrics_.default_font();
}
float Recorder::default_size() const {
    return metrics_.default_size();
}
LineHeight Recorder::default_line_height() const {
    return metrics_.default_line_height();
}

namespace {

void add_box(std::vector<PixelBox>& boxes, const PixelBox& b) {
    if (!b.empty()) {
        boxes.push_back(b);
    }
}

// Pairs the calls of two frames (or of one part of each), setting the new ones' ages, and adds
// the boxes that may differ. The common tail pairs first (a call added or removed in the middle
// leaves the rest paired), then the rest in order, falling in step again past a few added or
// removed calls. Pixels no unpaired or changed call of either can touch are drawn by the same
// calls in the same order in both.
void pair_calls(std::span<const Drawn* const> old_calls, std::span<Drawn* const> new_calls,
                std::vector<PixelBox>& boxes) {
    std::size_t tail = 0;
    while (tail < old_calls.size() && tail < new_calls.size() &&
           same_call(*old_calls[old_calls.size() - 1 - tail],
                     *new_calls[new_calls.size() - 1 - tail])) {
        ++tail;
    }
    const auto pair = [&](const Drawn& was, Drawn& now, bool equal) {
        now.age = equal ? was.age + 1 : 0;
        if (!equal || !settled(now)) {
            add_box(boxes, was.bounds);
            add_box(boxes, now.bounds);
        }
    };
    for (std::size_t i = 0; i < tail; ++i) {
        pair(*old_calls[old_calls.size() - 1 - i], *new_calls[new_calls.size() - 1 - i], true);
    }
    const std::size_t old_rest = old_calls.size() - tail;
    const std::size_t new_rest = new_calls.size() - tail;
    const auto removed = [&](std::size_t i) { add_box(boxes, old_calls[i]->bounds); };
    const auto added = [&](std::size_t j) {
        new_calls[j]->age = 0;
        add_box(boxes, new_calls[j]->bounds);
    };
    // The rest in order. A call added or removed in the middle (a caret, a selection) while the
    // end changed too (a hint over the window shown or gone) leaves the two frames out of step:
    // they fall in step again a few calls on, and the calls after it pair as the same calls
    // instead of every one of them counting as changed.
    constexpr std::size_t look_ahead = 4;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < old_rest && j < new_rest) {
        if (same_call(*old_calls[i], *new_calls[j])) {
            pair(*old_calls[i++], *new_calls[j++], true);
            continue;
        }
        std::size_t skip_old = 0;
        std::size_t skip_new = 0;
        for (std::size_t d = 1; d <= look_ahead && skip_old + skip_new == 0; ++d) {
            if (i + d < old_rest && same_call(*old_calls[i + d], *new_calls[j])) {
                skip_old = d;
            } else if (j + d < new_rest && same_call(*old_calls[i], *new_calls[j + d])) {
                skip_new = d;
            }
        }
        if (skip_old + skip_new == 0) {
            pair(*old_calls[i++], *new_calls[j++], false);
            continue;
        }
        for (; skip_old > 0; --skip_old) {
            removed(i++);
        }
        for (; skip_new > 0; --skip_new) {
            added(j++);
        }
    }
    for (; i < old_rest; ++i) {
        removed(i);
    }
    for (; j < new_rest; ++j) {
        added(j);
    }
}

// The boxes merged; then a call Cairo must not draw cut that the damage meets takes all its
// pixels into it (and may so meet more).
std::vector<PixelBox> settle_boxes(std::vector<PixelBox> boxes, std::span<Drawn* const> new_calls) {
    boxes = merged(std::move(boxes));
    const auto cut = [&boxes](const Drawn& d) {
        if (!d.uncut || d.bounds.empty()) {
            return false;
        }
        bool met = false;
        for (const PixelBox& b : boxes) {
            if (contains(b, d.bounds)) {
                return false;
            }
            met = met || (meets(b, d.bounds) && (d.hole.empty() || !contains(d.hole, b)));
        }
        return met;
    };
    for (bool grown = true; grown;) {
        grown = false;
        for (const Drawn* d : new_calls) {
            if (cut(*d)) {
                boxes.push_back(d->bounds);
                boxes = merged(std::move(boxes));
                grown = true;
            }
        }
    }
    return boxes;
}

template <class D, class Steps>
std::vector<D*> calls_of(Steps& steps) {
    std::vector<D*> calls;
    calls.reserve(steps.size());
    for (auto& s : steps) {
        if (auto* d = std::get_if<Drawn>(&s)) {
            calls.push_back(d);
        }
    }
    return calls;
}

}  // namespace

std::vector<PixelBox> damage(const FrameRecord& before, FrameRecord& after) {
    const auto old_calls = calls_of<const Drawn>(before.steps);
    const auto new_calls = calls_of<Drawn>(after.steps);
    std::vector<PixelBox> boxes;
    pair_calls(old_calls, new_calls, boxes);
    return settle_boxes(std::move(boxes), new_calls);
}

namespace {

// For each damage box, the step from which its replay starts: the last call that paints all of
// it in one opaque colour (what came before does not show there), else the first.
std::vector<std::size_t> first_shown(const FrameRecord& record, std::span<const PixelBox> damage) {
    std::vector<std::size_t> starts(damage.size(), 0);
    std::size_t open = damage.size();
    for (std::size_t i = record.steps.size(); i-- > 0 && open > 0;) {
        const auto* d = std::get_if<Drawn>(&record.steps[i]);
        if (d == nullptr || d->cover.empty()) {
            continue;
        }
        for (std::size_t b = 0; b < damage.size(); ++b) {
            if (starts[b] == 0 && contains(d->cover, damage[b])) {
                starts[b] = i;
                --open;
            }
        }
    }
    return starts;
}

// Each kind of call goes to the renderer's method of that kind; a kind without one fails to
// compile.
void draw_call(SoftwareRenderer& renderer, const call::Quad& c) {
    renderer.fill_quad(c.quad, c.background());
}
void draw_call(SoftwareRenderer& renderer, const call::Text& c) {
    renderer.fill_paragraph(c.paragraph, c.position, c.color, c.clip);
}
void draw_call(SoftwareRenderer& renderer, const call::FillPath& c) {
    renderer.fill_path(c.shape->path, c.shape->fill);
}
void draw_call(SoftwareRenderer& renderer, const call::StrokePath& c) {
    renderer.stroke_path(c.shape->path, c.shape->stroke);
}
void draw_call(SoftwareRenderer& renderer, const call::Geometry& c) {
    if (c.cached) {
        renderer.draw_geometry_cached(c.geometry);
    } else {
        renderer.draw_geometry(c.geometry);
    }
}
void draw_call(SoftwareRenderer& renderer, const call::Geometries& c) {
    renderer.draw_geometries_cached(c.geometries);
}
void draw_call(SoftwareRenderer& renderer, const call::Image& c) {
    renderer.draw_image(c.image, c.bounds, c.opacity);
}
void draw_call(SoftwareRenderer& renderer, const call::Svg& c) {
    renderer.draw_svg(c.svg, c.bounds, c.tint);
}

void draw(SoftwareRenderer& renderer, const Drawn& d) {
    std::visit([&renderer](const auto& c) { draw_call(renderer, c); }, d.call);
}

// One replay of a record's steps: into the damage boxes, or whole when there are none.
struct ReplayPass {
    SoftwareRenderer& renderer;
    std::optional<std::span<const PixelBox>> damage;
    std::span<const std::size_t> starts;
    // Cairo scan converts and masks a shape over all of its clip's extents, which for damage
    // boxes far apart span the window: a call is drawn in each box it meets, clipped to that
    // one alone. The boxes are disjoint, so each pixel is drawn once. A call Cairo must not
    // draw cut is drawn so only in a box that holds it whole or lies in its hole.
    bool apart = false;
    std::vector<const PixelBox*> met;  // the boxes the call at hand meets, kept for its capacity
};

void replay_step(ReplayPass& pass, std::size_t i, const Drawn& d) {
    // Whole frames draw everything; the renderer's rasters live while they are drawn.
    if (!pass.damage || kept_as_raster(d)) {
        draw(pass.renderer, d);
        return;
    }
    const std::span<const PixelBox> damage = *pass.damage;
    pass.met.clear();
    for (std::size_t b = 0; b < damage.size(); ++b) {
        if (i >= pass.starts[b] && meets(damage[b], d.bounds)) {
            pass.met.push_back(&damage[b]);
        }
    }
    if (pass.met.empty()) {
        return;
    }
    const auto uncut_inside = [&d](const PixelBox* b) {
        return contains(*b, d.bounds) || (!d.hole.empty() && contains(d.hole, *b));
    };
    if (!pass.apart || (d.uncut && !std::all_of(pass.met.begin(), pass.met.end(), uncut_inside))) {
        draw(pass.renderer, d);
        return;
    }
    for (const PixelBox* b : pass.met) {
        pass.renderer.begin_damage_box(b->x0, b->y0, b->x1, b->y1);
        draw(pass.renderer, d);
        pass.renderer.end_damage_box();
    }
}
void replay_step(ReplayPass& pass, std::size_t, const LayerStart& l) {
    pass.renderer.start_layer(l.clip);
}
void replay_step(ReplayPass& pass, std::size_t, const LayerEnd&) {
    pass.renderer.end_layer();
}
void replay_step(ReplayPass& pass, std::size_t, const TranslationStart& t) {
    pass.renderer.start_translation(t.by);
}
void replay_step(ReplayPass& pass, std::size_t, const TranslationEnd&) {
    pass.renderer.end_translation();
}

void replay_from(const FrameRecord& record, SoftwareRenderer& renderer,
                 std::optional<std::span<const PixelBox>> damage,
                 std::span<const std::size_t> starts) {
    ReplayPass pass{renderer, damage, starts, damage && damage->size() > 1, {}};
    for (std::size_t i = 0; i < record.steps.size(); ++i) {
        std::visit([&pass, i](const auto& step) { replay_step(pass, i, step); }, record.steps[i]);
    }
}

}  // namespace

void replay(const FrameRecord& record, SoftwareRenderer& renderer,
            std::optional<std::span<const PixelBox>> damage) {
    const auto starts = damage ? first_shown(record, *damage) : std::vector<std::size_t>{};
    replay_from(record, renderer, damage, starts);
}

namespace {

// Whether the canvas holds `last`'s pixels as a frame of `shape` would draw them.
bool keeps_pixels_of(const FrameRecord& last, const FrameShape& shape,
                     const SoftwareRenderer& canvas) {
    return last.width == shape.width && last.height == shape.height && last.scale == shape.scale &&
           last.background == shape.background && canvas.width() == shape.width &&
           canvas.height() == shape.height;
}

// Draws the record into the canvas's last pixels inside the damage, if any; the boxes a call
// paints over whole are not cleared first.
void replay_damaged(const FrameRecord& record, SoftwareRenderer& canvas,
                    std::span<const PixelBox> damage) {
    if (damage.empty()) {
        return;
    }
    const auto starts = first_shown(record, damage);
    std::vector<Rectangle> boxes;
    std::vector<Rectangle> cleared;
    boxes.reserve(damage.size());
    for (std::size_t i = 0; i < damage.size(); ++i) {
        const PixelBox& b = damage[i];
        boxes.push_back({static_cast<float>(b.x0), static_cast<float>(b.y0),
                         static_cast<float>(b.width()), static_cast<float>(b.height())});
        if (starts[i] == 0) {
            cleared.push_back(boxes.back());
        }
    }
    canvas.begin_partial_frame(boxes, cleared, record.background);
    replay_from(record, canvas, damage, starts);
    canvas.end_frame();
}

}  // namespace

FrameDamage draw_recorded(FrameRecord& last, FrameRecord record, SoftwareRenderer& canvas,
                          bool whole) {
    whole = whole || last.steps.empty() ||
            !keeps_pixels_of(last, {record.width, record.height, record.scale, record.background},
                             canvas);
    FrameDamage changed;
    if (whole) {
        (void)damage(last, record);  // ages only
        canvas.begin_frame(record.width, record.height, record.scale, record.background);
        replay(record, canvas, std::nullopt);
        canvas.end_frame();
    } else {
        changed = damage(last, record);
        replay_damaged(record, canvas, *changed);
    }
    last = std::move(record);
    return changed;
}

std::optional<FrameDamage> draw_live_parts(FrameRecord& last, SoftwareRenderer& canvas,
                                           const FrameShape& shape, bool whole) {
    if (whole || last.live.empty() || !keeps_pixels_of(last, shape, canvas)) {
        return std::nullopt;
    }
    std::vector<PixelBox> boxes;
    FrameRecord drawn{shape.width, shape.height, shape.scale, shape.background, {}, {}};
    std::vector<Step> was;
    std::ptrdiff_t shift = 0;
    for (LivePart& part : last.live) {
        const auto first = static_cast<std::ptrdiff_t>(part.first) + shift;
        const auto end = static_cast<std::ptrdiff_t>(part.end) + shift;
        {
            Recorder recorder(canvas, drawn, part.placement);
            part.draw(recorder);
        }
        const auto at = last.steps.begin();
        was.assign(at + first, at + end);
        pair_calls(calls_of<const Drawn>(was), calls_of<Drawn>(drawn.steps), boxes);
        const auto now = static_cast<std::ptrdiff_t>(drawn.steps.size());
        if (now == end - first) {
            std::move(drawn.steps.begin(), drawn.steps.end(), at + first);
        } else {
            last.steps.erase(at + first, at + end);
            last.steps.insert(last.steps.begin() + first,
                              std::make_move_iterator(drawn.steps.begin()),
                              std::make_move_iterator(drawn.steps.end()));
        }
        part.first = static_cast<std::size_t>(first);
        part.end = static_cast<std::size_t>(first + now);
        shift += now - (end - first);
    }
    // The calls around the parts are the same calls as at the last frame, a frame older.
    std::size_t p = 0;
    for (std::size_t i = 0; i < last.steps.size();) {
        while (p < last.live.size() && last.live[p].end <= i) {
            ++p;
        }
        if (p < last.live.size() && last.live[p].first <= i) {
            i = last.live[p].end;
            continue;
        }
        if (auto* d = std::get_if<Drawn>(&last.steps[i])) {
            ++d->age;
            if (!settled(*d)) {
                add_box(boxes, d->bounds);
            }
        }
        ++i;
    }
    boxes = settle_boxes(std::move(boxes), calls_of<Drawn>(last.steps));
    replay_damaged(last, canvas, boxes);
    return FrameDamage{std::move(boxes)};
}

FrameDamage draw_frame(FrameRecord& last, SoftwareRenderer& canvas, const FrameShape& shape,
                       bool unrecorded, bool whole, const std::function<void(Renderer&)>& draw,
                       bool live_only) {
    if (live_only && !unrecorded) {
        if (auto damage = draw_live_parts(last, canvas, shape, whole)) {
            return std::move(*damage);
        }
    }
    if (unrecorded) {
        last.steps.clear();
        last.live.clear();
        canvas.begin_frame(shape.width, shape.height, shape.scale, shape.background);
        draw(canvas);
        canvas.end_frame();
        return std::nullopt;
    }
    FrameRecord record{shape.width, shape.height, shape.scale, shape.background, {}, {}};
    // About as many calls as the last frame: no growing and moving the steps while recording.
    record.steps.reserve(last.steps.size() + last.steps.size() / 8 + 16);
    {
        Recorder recorder(canvas, record);
        draw(recorder);
    }
    return draw_recorded(last, std::move(record), canvas, whole);
}

std::uint64_t drawn_pixels(const FrameDamage& damage, const FrameShape& shape) {
    if (!damage) {
        return std::uint64_t{shape.width} * shape.height;
    }
    std::uint64_t n = 0;
    for (const PixelBox& b : *damage) {
        n += static_cast<std::uint64_t>(b.width()) * static_cast<std::uint64_t>(b.height());
    }
    return n;
}

bool whole_frames_forced() {
    const char* v = std::getenv("UI_WHOLE_FRAMES");
    return v != nullptr && std::string_view(v) == "1";
}

}  // namespace ui::render
