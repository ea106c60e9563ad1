#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <polyline/stroke.hpp>
#include <ui/render/software.hpp>

#include "render/composite.hpp"
#include "render/coverage.hpp"
#include "render/mask_stroke.hpp"
#include "render/rounded_path.hpp"
#include "text/engine.hpp"

namespace ui::render {

void rounded_rectangle(cairo_t* cr, const Rectangle& r, const Radius& radius) {
    const double limit = static_cast<double>(std::min(r.width, r.height)) / 2.0;
    const double tl = std::clamp(static_cast<double>(radius.top_left), 0.0, limit);
    const double tr = std::clamp(static_cast<double>(radius.top_right), 0.0, limit);
    const double br = std::clamp(static_cast<double>(radius.bottom_right), 0.0, limit);
    const double bl = std::clamp(static_cast<double>(radius.bottom_left), 0.0, limit);
    const double x = static_cast<double>(r.x), y = static_cast<double>(r.y),
                 w = static_cast<double>(r.width), h = static_cast<double>(r.height);
    if (tl == 0.0 && tr == 0.0 && br == 0.0 && bl == 0.0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    constexpr double pi = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - tr, y + tr, tr, -pi / 2.0, 0.0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0.0, pi / 2.0);
    cairo_arc(cr, x + bl, y + h - bl, bl, pi / 2.0, pi);
    cairo_arc(cr, x + tl, y + tl, tl, pi, 1.5 * pi);
    cairo_close_path(cr);
}

void set_linear(cairo_t* cr, const Gradient& g, const Rectangle& bounds) {
    const auto [from, to] = g.line(bounds);
    cairo_pattern_t* p =
        cairo_pattern_create_linear(static_cast<double>(from.x), static_cast<double>(from.y),
                                    static_cast<double>(to.x), static_cast<double>(to.y));
    for (const auto& stop : g.stops) {
        if (stop) {
            cairo_pattern_add_color_stop_rgba(
                p, static_cast<double>(stop->offset), static_cast<double>(stop->color.r),
                static_cast<double>(stop->color.g), static_cast<double>(stop->color.b),
                static_cast<double>(stop->color.a));
        }
    }
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

namespace {

void set_color(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, static_cast<double>(c.r), static_cast<double>(c.g),
                          static_cast<double>(c.b), static_cast<double>(c.a));
}

// The one colour a gradient paints throughout, when all its stops are alike (a meter's bar
// below its shaded quarter): Cairo's solid source is far cheaper than its gradient walker.
std::optional<Color> uniform(const Gradient& g) {
    std::optional<Color> colour;
    for (const auto& stop : g.stops) {
        if (stop) {
            if (colour && !(*colour == stop->color)) {
                return std::nullopt;
            }
            colour = stop->color;
        }
    }
    return colour;
}

// A rounded rectangle's edges in device pixels, under a transform that only scales evenly and
// translates, when they all fall on whole pixels; and the square each corner's arc lies within,
// in whole device pixels (each radius capped as the path caps it).
struct OnPixels {
    cairo_matrix_t m;
    double x0, y0, x1, y1;
    int tl, tr, br, bl;
};
std::optional<OnPixels> on_pixels(cairo_t* cr, const Rectangle& r, const Radius& radius) {
    OnPixels p{};
    cairo_get_matrix(cr, &p.m);
    const cairo_matrix_t& m = p.m;
    if (m.xy != 0.0 || m.yx != 0.0 || m.xx != m.yy || !(m.xx > 0.0)) {
        return std::nullopt;
    }
    p.x0 = static_cast<double>(r.x) * m.xx + m.x0;
    p.y0 = static_cast<double>(r.y) * m.yy + m.y0;
    p.x1 = static_cast<double>(r.x + r.width) * m.xx + m.x0;
    p.y1 = static_cast<double>(r.y + r.height) * m.yy + m.y0;
    const auto whole = [](double v) { return std::fabs(v) < 1.0e6 && v == std::round(v); };
    if (!whole(p.x0) || !whole(p.y0) || !whole(p.x1) || !whole(p.y1)) {
        return std::nullopt;
    }
    const double limit = static_cast<double>(std::min(r.width, r.height)) / 2.0;
    const auto corner = [&](float v) {
        return static_cast<int>(std::ceil(std::clamp(static_cast<double>(v), 0.0, limit) * m.xx));
    };
    p.tl = corner(radius.top_left);
    p.tr = corner(radius.top_right);
    p.br = corner(radius.bottom_right);
    p.bl = corner(radius.bottom_left);
    return p;
}

// A left-to-right gradient over `r`, under a transform that only scales and translates, as an
// image of one device row repeated down the box: the colours change along x alone, and
// Cairo's gradient walker, which works out every pixel of the box, is far slower than copying
// its row. The row is the walker's own, painted in device space as the box would be; Cairo's
// own fill rounds a few pixels of some rows one unit apart from it. False when it does not
// apply.
bool set_gradient_row(cairo_t* cr, const Gradient& g, const Rectangle& r) {
    if (g.angle != 0.0f) {
        return false;
    }
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0.0 || m.yx != 0.0 || !(m.xx > 0.0) || !(m.yy > 0.0)) {
        return false;
    }
    double x0 = static_cast<double>(r.x);
    double x1 = static_cast<double>(r.x + r.width);
    double unused = 0.0;
    cairo_user_to_device(cr, &x0, &unused);
    cairo_user_to_device(cr, &x1, &unused);
    // The whole box's row, whatever the clip: a partial frame then paints the colours a whole
    // one does (where the row starts moves the walker's rounding).
    if (!(std::fabs(x0) < 1.0e5 && std::fabs(x1) < 1.0e5)) {
        return false;
    }
    const int left = static_cast<int>(std::floor(x0));
    const int right = static_cast<int>(std::ceil(x1));
    if (right <= left) {
        return false;
    }
    cairo_surface_t* row = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, 1);
    cairo_t* painter = cairo_create(row);
    cairo_matrix_t shifted = m;
    shifted.x0 -= left;
    shifted.y0 = 0.0;  // any device row: the colours do not change down the box
    cairo_set_matrix(painter, &shifted);
    set_linear(painter, g, r);
    cairo_set_operator(painter, CAIRO_OPERATOR_SOURCE);
    cairo_paint(painter);
    cairo_destroy(painter);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(row);
    cairo_surface_destroy(row);
    cairo_matrix_t to_row;
    cairo_matrix_init_translate(&to_row, -static_cast<double>(left), 0.0);
    cairo_matrix_multiply(&to_row, &m, &to_row);
    cairo_pattern_set_matrix(pattern, &to_row);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    return true;
}

// `bounds_hold_all`: nothing is drawn outside `bounds` (a quad's fill), so a left-to-right
// gradient may be one row repeated down them.
void set_background(cairo_t* cr, const Background& background, const Rectangle& bounds,
                    bool bounds_hold_all = false) {
    if (const auto* c = std::get_if<Color>(&background)) {
        set_color(cr, *c);
        return;
    }
    const auto& g = std::get<Gradient>(background);
    if (const auto c = uniform(g)) {
        set_color(cr, *c);
        return;
    }
    if (!bounds_hold_all || !set_gradient_row(cr, g, bounds)) {
        set_linear(cr, g, bounds);
    }
}

// A rounded rectangle on whole device pixels, under a transform that only scales evenly and
// translates, filled with the source set: the rows between the corners are one box, which
// Cairo fills at once, and only the corners' rows go through its scan converter. Every pixel
// comes out as one fill of the whole shape makes it (the box rows are wholly inside it, and a
// gradient is locked to the user space it was set in). False when it does not apply.
bool fill_rounded_on_pixels(cairo_t* cr, const Rectangle& r, const Radius& radius) {
    const auto on = on_pixels(cr, r, radius);
    if (!on) {
        return false;
    }
    const auto& [m, x0, y0, x1, y1, tl, tr, br, bl] = *on;
    const double top = std::max(tl, tr);
    const double bottom = std::max(bl, br);
    if (top == 0.0 && bottom == 0.0) {
        return false;  // a plain rectangle is one box already
    }
    if (y0 + top >= y1 - bottom) {
        return false;
    }
    // Each band on its own: Cairo scan converts a shape over its clip's extents, which for
    // both bands at once is the whole shape.
    for (const auto& [from, rows] : {std::pair{y0, top}, std::pair{y1 - bottom, bottom}}) {
        if (rows == 0.0) {
            continue;
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, x0, from, x1 - x0, rows);
        cairo_clip(cr);
        cairo_set_matrix(cr, &m);
        rounded_rectangle(cr, r, radius);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0 + top, x1 - x0, (y1 - bottom) - (y0 + top));
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

// In a partial frame, a rounded rectangle on whole device pixels of which the damage shows no
// corner: every pixel drawn is wholly inside it, so its box is filled instead, without the scan
// converter (a window's background would otherwise be scan converted for each changed label).
// False when it does not apply.
bool fill_rounded_inside_damage(cairo_t* cr, const Rectangle& r, const Radius& radius,
                                std::span<const PixelBox> damage) {
    const auto on = on_pixels(cr, r, radius);
    if (!on) {
        return false;
    }
    const auto& [m, x0, y0, x1, y1, tl, tr, br, bl] = *on;
    const PixelBox shape{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                         static_cast<int>(y1)};
    for (const PixelBox& b : damage) {
        const int ix0 = std::max(b.x0, shape.x0);
        const int iy0 = std::max(b.y0, shape.y0);
        const int ix1 = std::min(b.x1, shape.x1);
        const int iy1 = std::min(b.y1, shape.y1);
        if (ix0 >= ix1 || iy0 >= iy1) {
            continue;
        }
        const bool meets_corner = (ix0 < shape.x0 + tl && iy0 < shape.y0 + tl) ||
                                  (ix1 > shape.x1 - tr && iy0 < shape.y0 + tr) ||
                                  (ix1 > shape.x1 - br && iy1 > shape.y1 - br) ||
                                  (ix0 < shape.x0 + bl && iy1 > shape.y1 - bl);
        if (meets_corner) {
            return false;
        }
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

void append_path(cairo_t* cr, const canvas::Path& path) {
    cairo_new_path(cr);
    for (const auto& s : path.segments()) {
        switch (s.kind) {
            case canvas::Path::Segment::Kind::MoveTo:
                cairo_move_to(cr, static_cast<double>(s.a.x), static_cast<double>(s.a.y));
                break;
            case canvas::Path::Segment::Kind::LineTo:
                cairo_line_to(cr, static_cast<double>(s.a.x), static_cast<double>(s.a.y));
                break;
            case canvas::Path::Segment::Kind::CubicTo:
                cairo_curve_to(cr, static_cast<double>(s.a.x), static_cast<double>(s.a.y),
                               static_cast<double>(s.b.x), static_cast<double>(s.b.y),
                               static_cast<double>(s.c.x), static_cast<double>(s.c.y));
                break;
            case canvas::Path::Segment::Kind::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

Rectangle path_extents(cairo_t* cr) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
            static_cast<float>(y1 - y0)};
}

std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
    return a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
}

image::Pixels surface_to_rgba(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image::Pixels out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    out.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    const bool has_alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
    for (int y = 0; y < h; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x];
            const auto a = has_alpha ? static_cast<std::uint8_t>(px >> 24) : std::uint8_t{255};
            const auto r = static_cast<std::uint8_t>(px >> 16);
            const auto g = static_cast<std::uint8_t>(px >> 8);
            const auto b = static_cast<std::uint8_t>(px);
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(x)) *
                                  4;
            out.rgba[i] = unpremultiply(r, a);
            out.rgba[i + 1] = unpremultiply(g, a);
            out.rgba[i + 2] = unpremultiply(b, a);
            out.rgba[i + 3] = a;
        }
    }
    return out;
}

cairo_surface_t* rgba_to_surface(const image::Pixels& p) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(p.width),
                                                    static_cast<int>(p.height));
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 4;
            const std::uint32_t a = p.rgba[i + 3];
            const std::uint32_t r = (p.rgba[i] * a + 127) / 255;
            const std::uint32_t g = (p.rgba[i + 1] * a + 127) / 255;
            const std::uint32_t b = (p.rgba[i + 2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

struct PngReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

cairo_status_t read_chunk(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->bytes.size() - r->at < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

tl::expected<image::Pixels, std::string> decode(cairo_surface_t* s) {
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::string reason = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return tl::unexpected("cannot read the PNG image: " + reason);
    }
    image::Pixels p = surface_to_rgba(s);
    cairo_surface_destroy(s);
    return p;
}

// Cairo's fixed-point coordinates turn an unbounded rectangle into an empty clip, so widgets that
// pass an infinite viewport would lose everything; clamp to far beyond any window instead.
void clip_to(cairo_t* cr, const Rectangle& clip) {
    static constexpr double far = 4.0e6;
    // An unbounded side (infinite origin plus infinite size) sums to NaN: it reaches as far as it
    // can.
    const auto bound = [](double v, double unbounded) {
        return std::isnan(v) ? unbounded : std::clamp(v, -far, far);
    };
    const double x = static_cast<double>(clip.x);
    const double y = static_cast<double>(clip.y);
    const double left = bound(x, -far);
    const double top = bound(y, -far);
    const double right = bound(x + static_cast<double>(clip.width), far);
    const double bottom = bound(y + static_cast<double>(clip.height), far);
    cairo_rectangle(cr, left, top, std::max(0.0, right - left), std::max(0.0, bottom - top));
    cairo_clip(cr);
}

// The device-pixel area a geometry's raster covers: the clip, narrowed to what it can touch.
struct RasterArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The ARGB32 image data behind `cr` and, in `boxes`, the device-pixel boxes of its clip inside
// `area`, when that clip is made of whole pixels (Cairo then lists it as rectangles): the
// renderer may composite there itself. False otherwise (a fractional or rotated clip, another
// kind of target), when Cairo must.
bool whole_pixel_clip(cairo_t* cr, PixelBox area, std::vector<PixelBox>& boxes,
                      PixelTarget& target) {
    boxes.clear();
    cairo_surface_t* surface = cairo_get_target(cr);
    double offset_x = 0.0;
    double offset_y = 0.0;
    cairo_surface_get_device_offset(surface, &offset_x, &offset_y);
    if (area.empty() || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || offset_x != 0.0 ||
        offset_y != 0.0) {
        return false;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, area.x0, area.y0, area.width(), area.height());
    cairo_clip(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    const bool whole = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        const PixelBox box{static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                           static_cast<int>(std::lround(r.x + r.width)),
                           static_cast<int>(std::lround(r.y + r.height))};
        if (!box.empty()) {
            boxes.push_back(box);
        }
    }
    cairo_rectangle_list_destroy(list);
    if (!whole) {
        return false;
    }
    cairo_surface_flush(surface);
    target = {cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
              cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    return target.data != nullptr;
}

}  // namespace

struct SoftwareRenderer::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
    Font default_font{std::string(default_family)};
    float default_size = default_text_size;
    std::unordered_map<std::uint64_t, cairo_surface_t*> images;
    std::unordered_map<std::uint64_t, RsvgHandle*> svgs;
    std::unordered_set<std::uint64_t> used_images;
    // The clip's boxes where the renderer composites itself; reused.
    std::vector<PixelBox> clip_boxes;
    // The device pixels the layers' clips leave, as Cairo's clip extents give them, but
    // without a partial frame's damage: kept rasters and traces are made the same whatever
    // part of the frame is drawn.
    std::vector<PixelBox> layer_extents;
    bool partial = false;
    std::vector<PixelBox> damage;      // a partial frame's boxes, in device pixels
    std::vector<PixelBox> all_damage;  // them all, while `damage` is the one drawn inside

    // A drawn geometry kept as pixels: the device-pixel area it covers, and the transform it
    // was drawn with.
    struct Raster {
        std::weak_ptr<const std::vector<canvas::Command>> geometry;
        cairo_surface_t* surface = nullptr;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        cairo_matrix_t matrix{};
        bool used = false;
        std::uint64_t serial = 0;  // never reused, so a run names its members by it
        InkSpans ink;              // the surface's pixels that are not transparent
    };
    std::vector<Raster> rasters;
    // Consecutive kept rasters composed into one, named by their serials in order.
    struct Run {
        std::vector<std::uint64_t> members;
        cairo_surface_t* surface = nullptr;
        int x = 0;
        int y = 0;
        bool used = false;
        InkSpans ink;
    };
    std::vector<Run> runs;
    std::uint64_t run_builds = 0;
    // Reused by every run lookup, so an unchanged frame allocates nothing.
    std::vector<std::optional<RasterArea>> run_areas;
    std::vector<Raster*> run_members;
    std::vector<std::uint64_t> run_serials;
    // Geometries drawn directly once: a raster is made only when one is drawn again, so a
    // geometry that lives for one frame costs no more than drawing it.
    std::vector<Raster> seen;
    std::uint64_t raster_builds = 0;

    // Long polylines are stroked into a coverage mask: storage kept between strokes.
    struct PolylineStroke {
        std::vector<polyline::Point> points;
        std::vector<float> dash;
        polyline::StrokeScratch scratch;
        std::vector<polyline::Point> vertices;
        std::vector<std::uint32_t> indices;
        CoverageRasterizer rasterizer;
        CoverageMask mask;
    } polyline_stroke;

    ~Impl() {
        for (auto& r : rasters) {
            cairo_surface_destroy(r.surface);
        }
        for (auto& r : runs) {
            cairo_surface_destroy(r.surface);
        }
        if (cr != nullptr) {
            cairo_destroy(cr);
        }
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
        for (auto& [id, s] : images) {
            cairo_surface_destroy(s);
        }
        for (auto& [id, h] : svgs) {
            g_object_unref(h);
        }
    }

    // Paints a kept surface at device pixel (x, y): its ink composited here where the clip is
    // made of whole pixels, the whole surface by Cairo otherwise.
    void paint_kept(cairo_surface_t* kept, int x, int y, const InkSpans& ink) {
        const int w = cairo_image_surface_get_width(kept);
        const int h = cairo_image_surface_get_height(kept);
        PixelTarget target;
        if (!whole_pixel_clip(cr, {x, y, x + w, y + h}, clip_boxes, target)) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, kept, x, y);
            cairo_paint(cr);
            cairo_restore(cr);
            return;
        }
        for (const PixelBox& clip : clip_boxes) {
            composite_ink(target, clip, ink, x, y);
        }
        cairo_surface_mark_dirty_rectangle(cairo_get_target(cr), x, y, w, h);
    }

    // The device pixels Cairo's clip extents give once `clip` (user space) is added to the
    // layers' clips.
    [[nodiscard]] PixelBox layer_extent(const Rectangle& clip) const {
        static constexpr double far = 4.0e6;
        const auto bound = [](double v, double unbounded) {
            return std::isnan(v) ? unbounded : std::clamp(v, -far, far);
        };
        double x0 = bound(static_cast<double>(clip.x), -far);
        double y0 = bound(static_cast<double>(clip.y), -far);
        double x1 = bound(static_cast<double>(clip.x) + static_cast<double>(clip.width), far);
        double y1 = bound(static_cast<double>(clip.y) + static_cast<double>(clip.height), far);
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        const PixelBox& outer = layer_extents.back();
        const auto floor_of = [](double v) { return static_cast<int>(std::floor(v)); };
        const auto ceil_of = [](double v) { return static_cast<int>(std::ceil(v)); };
        PixelBox box{std::max(outer.x0, floor_of(std::min(x0, x1))),
                     std::max(outer.y0, floor_of(std::min(y0, y1))),
                     std::min(outer.x1, ceil_of(std::max(x0, x1))),
                     std::min(outer.y1, ceil_of(std::max(y0, y1)))};
        if (box.empty()) {
            box = {outer.x0, outer.y0, outer.x0, outer.y0};
        }
        return box;
    }

    // Snaps a rectangle to device pixels (in logical units).
    [[nodiscard]] Rectangle snap(const Rectangle& r) const {
        return (r * scale).snap() * (1.0f / scale);
    }

    RsvgHandle* svg(const svg::Handle& handle) {
        auto it = svgs.find(handle.id());
        if (it != svgs.end()) {
            return it->second;
        }
        GError* error = nullptr;
        RsvgHandle* h =
            rsvg_handle_new_from_data(handle.bytes().data(), handle.bytes().size(), &error);
        if (error != nullptr) {
            g_error_free(error);
        }
        svgs.emplace(handle.id(), h);
        return h;
    }
};

SoftwareRenderer::SoftwareRenderer() : impl_(std::make_unique<Impl>()) {
    // Surface so that drawing before the first frame is harmless.
    begin_frame(1, 1, 1.0f, Color::transparent);
}

SoftwareRenderer::~SoftwareRenderer() = default;

void SoftwareRenderer::begin_partial_frame(std::span<const Rectangle> damage,
                                           std::span<const Rectangle> cleared, Color background) {
    Impl& m = *impl_;
    cairo_t* cr = m.cr;
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    m.damage.clear();
    for (const Rectangle& box : damage) {
        cairo_rectangle(cr, static_cast<double>(box.x), static_cast<double>(box.y),
                        static_cast<double>(box.width), static_cast<double>(box.height));
        m.damage.push_back(PixelBox{static_cast<int>(std::floor(box.x)),
                                    static_cast<int>(std::floor(box.y)),
                                    static_cast<int>(std::ceil(box.x + box.width)),
                                    static_cast<int>(std::ceil(box.y + box.height))});
    }
    cairo_clip(cr);
    if (!cleared.empty()) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        set_color(cr, background);
        if (cleared.size() == damage.size()) {
            cairo_paint(cr);
        } else {
            for (const Rectangle& box : cleared) {
                cairo_rectangle(cr, static_cast<double>(box.x), static_cast<double>(box.y),
                                static_cast<double>(box.width), static_cast<double>(box.height));
            }
            cairo_fill(cr);
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_scale(cr, static_cast<double>(m.scale), static_cast<double>(m.scale));
    m.layer_extents.assign(1,
                           PixelBox{0, 0, static_cast<int>(m.width), static_cast<int>(m.height)});
    m.partial = true;
}

void SoftwareRenderer::begin_damage_box(int x0, int y0, int x1, int y1) {
    Impl& m = *impl_;
    cairo_t* cr = m.cr;
    cairo_save(cr);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_set_matrix(cr, &matrix);
    m.all_damage.swap(m.damage);
    m.damage.assign(1, PixelBox{x0, y0, x1, y1});
}

void SoftwareRenderer::end_damage_box() {
    Impl& m = *impl_;
    cairo_restore(m.cr);
    m.damage.swap(m.all_damage);
}

void SoftwareRenderer::begin_frame(std::uint32_t width, std::uint32_t height, float scale,
                                   Color background) {
    Impl& m = *impl_;
    width = std::max<std::uint32_t>(1, width);
    height = std::max<std::uint32_t>(1, height);
    if (m.surface == nullptr || m.width != width || m.height != height) {
        if (m.cr != nullptr) {
            cairo_destroy(m.cr);
        }
        if (m.surface != nullptr) {
            cairo_surface_destroy(m.surface);
        }
        m.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                               static_cast<int>(height));
        m.cr = cairo_create(m.surface);
        m.width = width;
        m.height = height;
    }
    cairo_t* cr = m.cr;
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set_color(cr, background);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    m.scale = scale;
    cairo_scale(cr, static_cast<double>(scale), static_cast<double>(scale));
    m.used_images.clear();
    m.layer_extents.assign(1, PixelBox{0, 0, static_cast<int>(width), static_cast<int>(height)});
    m.partial = false;
}

void SoftwareRenderer::end_frame() {
    Impl& m = *impl_;
    cairo_surface_flush(m.surface);
    std::erase_if(m.rasters, [](Impl::Raster& r) {
        if (!r.used || r.geometry.expired()) {
            cairo_surface_destroy(r.surface);
            return true;
        }
        r.used = false;
        return false;
    });
    std::erase_if(m.runs, [&m](Impl::Run& run) {
        // A run lives while it is painted and every member raster is kept.
        const bool whole = std::all_of(run.members.begin(), run.members.end(), [&m](auto serial) {
            return std::any_of(m.rasters.begin(), m.rasters.end(),
                               [serial](const Impl::Raster& r) { return r.serial == serial; });
        });
        if (!run.used || !whole) {
            cairo_surface_destroy(run.surface);
            return true;
        }
        run.used = false;
        return false;
    });
    std::erase_if(m.seen, [](Impl::Raster& r) {
        if (!r.used || r.geometry.expired()) {
            return true;
        }
        r.used = false;
        return false;
    });
    // Images not drawn this frame are dropped from the cache (a partial frame leaves out
    // those outside its damage).
    for (auto it = m.images.begin(); !m.partial && it != m.images.end();) {
        if (!m.used_images.contains(it->first)) {
            cairo_surface_destroy(it->second);
            it = m.images.erase(it);
        } else {
            ++it;
        }
    }
}

std::uint32_t SoftwareRenderer::width() const {
    return impl_->width;
}
std::uint32_t SoftwareRenderer::height() const {
    return impl_->height;
}
std::size_t SoftwareRenderer::stride() const {
    return static_cast<std::size_t>(cairo_image_surface_get_stride(impl_->surface));
}
std::span<const std::uint8_t> SoftwareRenderer::pixels() const {
    cairo_surface_flush(impl_->surface);
    return {cairo_image_surface_get_data(impl_->surface), stride() * impl_->height};
}
image::Pixels SoftwareRenderer::to_rgba() const {
    return surface_to_rgba(impl_->surface);
}

tl::expected<void, std::string> SoftwareRenderer::write_png(const std::string& path) const {
    const cairo_status_t s = cairo_surface_write_to_png(impl_->surface, path.c_str());
    if (s != CAIRO_STATUS_SUCCESS) {
        return tl::unexpected("cannot write " + path + ": " + cairo_status_to_string(s));
    }
    return {};
}

float SoftwareRenderer::scale_factor() const {
    return impl_->scale;
}
Font SoftwareRenderer::default_font() const {
    return impl_->default_font;
}
float SoftwareRenderer::default_size() const {
    return impl_->default_size;
}
void SoftwareRenderer::set_defaults(Font font, float size) {
    impl_->default_font = std::move(font);
    impl_->default_size = size;
}

void SoftwareRenderer::fill_quad(const Quad& quad, const Background& background) {
    Impl& m = *impl_;
    cairo_t* cr = m.cr;
    const Rectangle r = quad.snap ? m.snap(quad.bounds) : quad.bounds;
    if (r.width <= 0.0f || r.height <= 0.0f) {
        return;
    }
    const Shadow& shadow = quad.shadow;
    if (shadow.color.a > 0.0f) {
        // Soft shadow as a few widening translucent copies of the shape.
        const int steps = std::clamp(static_cast<int>(std::ceil(shadow.blur_radius / 2.0f)), 1, 6);
        const float alpha = shadow.color.a / static_cast<float>(steps);
        for (int i = steps; i >= 1; --i) {
            const float grow =
                shadow.blur_radius * static_cast<float>(i) / static_cast<float>(steps) / 2.0f;
            const Rectangle s = (r + shadow.offset).expand(Padding::all(grow));
            Radius rad = quad.border.radius;
            rad.top_left += grow;
            rad.top_right += grow;
            rad.bottom_right += grow;
            rad.bottom_left += grow;
            rounded_rectangle(cr, s, rad);
            set_color(cr, shadow.color.with_alpha(alpha));
            cairo_fill(cr);
        }
    }
    set_background(cr, background, r, true);
    // The source is locked to the user space it was set in: filling a box in device space
    // paints the same colours or gradient.
    const bool filled =
        (m.partial && fill_rounded_inside_damage(cr, r, quad.border.radius, m.damage)) ||
        fill_rounded_on_pixels(cr, r, quad.border.radius);
    if (!filled) {
        rounded_rectangle(cr, r, quad.border.radius);
        cairo_fill(cr);
    }
    const Border& b = quad.border;
    if (b.width > 0.0f && b.color.a > 0.0f) {
        const float w = std::min(b.width, std::min(r.width, r.height) / 2.0f);
        const float half = w / 2.0f;
        Radius inner{std::max(0.0f, b.radius.top_left - half),
                     std::max(0.0f, b.radius.top_right - half),
                     std::max(0.0f, b.radius.bottom_right - half),
                     std::max(0.0f, b.radius.bottom_left - half)};
        rounded_rectangle(cr, r.shrink(Padding::all(half)), inner);
        set_color(cr, b.color);
        cairo_set_line_width(cr, static_cast<double>(w));
        cairo_stroke(cr);
    }
}

void SoftwareRenderer::fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                                      const Rectangle& clip) {
    cairo_t* cr = impl_->cr;
    const auto& impl = paragraph.impl();
    cairo_save(cr);
    clip_to(cr, clip);
    set_color(cr, color);
    cairo_move_to(cr, static_cast<double>(position.x + impl.offset.x),
                  static_cast<double>(position.y + impl.offset.y));
    pango_cairo_show_layout(cr, impl.layout);
    cairo_restore(cr);
}

void SoftwareRenderer::start_layer(const Rectangle& clip) {
    Impl& m = *impl_;
    cairo_t* cr = m.cr;
    cairo_save(cr);
    m.layer_extents.push_back(m.layer_extent(clip));
    clip_to(cr, clip);
}

void SoftwareRenderer::end_layer() {
    Impl& m = *impl_;
    if (m.layer_extents.size() > 1) {
        m.layer_extents.pop_back();
    }
    cairo_restore(m.cr);
}

void SoftwareRenderer::start_translation(Vector by) {
    cairo_save(impl_->cr);
    cairo_translate(impl_->cr, static_cast<double>(by.x), static_cast<double>(by.y));
}

void SoftwareRenderer::end_translation() {
    cairo_restore(impl_->cr);
}

void SoftwareRenderer::fill_path(const canvas::Path& path, const canvas::Fill& fill) {
    cairo_t* cr = impl_->cr;
    append_path(cr, path);
    cairo_set_fill_rule(cr, fill.rule == canvas::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                   : CAIRO_FILL_RULE_WINDING);
    set_background(cr, fill.style, path_extents(cr));
    cairo_fill(cr);
}

namespace {

// Polylines at least this long take the mask path; shorter ones (boxes, ticks, icons) keep
// Cairo's stroker, whose look the reference images hold.
constexpr std::size_t mask_stroke_segments = 32;

}  // namespace

bool strokes_by_mask(const canvas::Path& path, const canvas::Stroke& stroke) {
    if (!std::holds_alternative<Color>(stroke.style) || stroke.cap != canvas::LineCap::Butt ||
        stroke.join != canvas::LineJoin::Miter || stroke.dash.offset != 0.0f) {
        return false;
    }
    std::size_t lines = 0;
    for (const auto& segment : path.segments()) {
        if (segment.kind == canvas::Path::Segment::Kind::LineTo) {
            ++lines;
        } else if (segment.kind != canvas::Path::Segment::Kind::MoveTo) {
            return false;
        }
    }
    return lines >= mask_stroke_segments;
}

// A long solid-colour polyline with butt caps and mitre joins, under a transform that only
// scales evenly and translates: stroked as triangles and filled from their coverage, an order
// of magnitude faster than Cairo's stroker for chart traces. False when it does not apply.
bool SoftwareRenderer::stroke_polyline_masked(const canvas::Path& path,
                                              const canvas::Stroke& stroke) {
    Impl& m = *impl_;
    cairo_t* cr = m.cr;
    if (!strokes_by_mask(path, stroke)) {
        return false;
    }
    const auto* colour = std::get_if<Color>(&stroke.style);
    const auto& segments = path.segments();
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    if (matrix.xy != 0.0 || matrix.yx != 0.0 || matrix.xx != matrix.yy || !(matrix.xx > 0.0)) {
        return false;
    }
    const auto scale = static_cast<float>(matrix.xx);
    const auto dx = static_cast<float>(matrix.x0);
    const auto dy = static_cast<float>(matrix.y0);

    Impl::PolylineStroke& work = m.polyline_stroke;
    work.points.clear();
    for (const auto& segment : segments) {
        if (segment.kind == canvas::Path::Segment::Kind::MoveTo && !work.points.empty()) {
            // A new sub-path: a non-finite point ends the run, and its dash starts afresh.
            work.points.push_back({std::numeric_limits<float>::quiet_NaN(), 0.0f});
        }
        work.points.push_back({segment.a.x * scale + dx, segment.a.y * scale + dy});
    }
    work.dash.clear();
    for (const float d : stroke.dash.segments) {
        work.dash.push_back(d * scale);
    }
    work.vertices.clear();
    work.indices.clear();
    const polyline::StrokeOptions options{
        .dash = work.dash,
        .width = stroke.width * scale,
        .miter_limit = static_cast<float>(cairo_get_miter_limit(cr))};
    if (!polyline::polyline_stroke(work.scratch, work.points, options, work.vertices,
                                   work.indices)) {
        return true;  // an invalid width draws nothing, as Cairo's stroke would not
    }

    // The layers' clip, not a partial frame's damage: the coverage comes out the same
    // whatever part of the frame is drawn, and the damage clips where it is composited.
    const PixelBox clip = m.layer_extents.back();
    if (clip.empty() || !work.rasterizer.rasterize(work.vertices, work.indices, clip, work.mask)) {
        return true;
    }
    CoverageMask& mask = work.mask;
    if (cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask.box.width()) != mask.stride) {
        return false;
    }
    PixelTarget pixels;
    if (whole_pixel_clip(cr, mask.box, m.clip_boxes, pixels)) {
        // Only the strips' inked rows are composited; the rest of the mask is zero.
        const std::uint32_t pixel =
            solid_pixel(static_cast<double>(colour->r), static_cast<double>(colour->g),
                        static_cast<double>(colour->b), static_cast<double>(colour->a));
        const PixelSource source{mask.alpha.data(), mask.stride,      mask.box.x0,
                                 mask.box.y0,       mask.box.width(), mask.box.height()};
        if (m.clip_boxes.size() == 1) {
            // Chunk by chunk, each set back to zero behind: the mask is clean for the next.
            composite_solid_chunks(pixels, m.clip_boxes.front(), pixel, mask.alpha.data(),
                                   mask.stride, mask.box.x0, mask.box.y0, mask.chunks);
            mask.forget_ink();
        }
        for (const PixelBox& box : m.clip_boxes) {
            composite_solid_strips(pixels, box, pixel, source, CoverageMask::strip_width,
                                   mask.strip_top, mask.strip_bottom);
        }
        cairo_surface_mark_dirty_rectangle(cairo_get_target(cr), mask.box.x0, mask.box.y0,
                                           mask.box.width(), mask.box.height());
        return true;
    }
    cairo_surface_t* coverage = cairo_image_surface_create_for_data(
        mask.alpha.data(), CAIRO_FORMAT_A8, mask.box.width(), mask.box.height(), mask.stride);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // Only the strips' inked rows are composited; the rest of the mask is zero.
    for (std::size_t strip = 0; strip < mask.strip_top.size(); ++strip) {
        const int top = mask.strip_top[strip];
        const int bottom = mask.strip_bottom[strip];
        if (top < bottom) {
            const int left = static_cast<int>(strip) * CoverageMask::strip_width;
            const int width = std::min(CoverageMask::strip_width, mask.box.width() - left);
            cairo_rectangle(cr, mask.box.x0 + left, mask.box.y0 + top, width, bottom - top);
        }
    }
    cairo_clip(cr);
    set_color(cr, *colour);
    cairo_mask_surface(cr, coverage, mask.box.x0, mask.box.y0);
    cairo_restore(cr);
    cairo_surface_destroy(coverage);
    return true;
}

void SoftwareRenderer::stroke_path(const canvas::Path& path, const canvas::Stroke& stroke) {
    cairo_t* cr = impl_->cr;
    if (stroke_polyline_masked(path, stroke)) {
        cairo_new_path(cr);
        return;
    }
    append_path(cr, path);
    cairo_set_line_width(cr, static_cast<double>(stroke.width));
    switch (stroke.cap) {
        case canvas::LineCap::Butt:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            break;
        case canvas::LineCap::Square:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
            break;
        case canvas::LineCap::Round:
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            break;
    }
    switch (stroke.join) {
        case canvas::LineJoin::Miter:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            break;
        case canvas::LineJoin::Round:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            break;
        case canvas::LineJoin::Bevel:
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
            break;
    }
    // Short patterns (all in practice) are widened on the stack: a frame of dashed lines
    // allocates nothing.
    const auto& segments = stroke.dash.segments;
    std::array<double, 16> few{};
    std::vector<double> many;
    double* dashes = few.data();
    if (segments.size() > few.size()) {
        many.assign(segments.begin(), segments.end());
        dashes = many.data();
    } else {
        std::copy(segments.begin(), segments.end(), few.begin());
    }
    cairo_set_dash(cr, dashes, static_cast<int>(segments.size()),
                   static_cast<double>(stroke.dash.offset));
    set_background(cr, stroke.style, path_extents(cr));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

void SoftwareRenderer::draw_geometry(const canvas::Geometry& geometry) {
    if (!geometry) {
        return;
    }
    cairo_t* cr = impl_->cr;
    for (const canvas::Command& c : *geometry) {
        switch (c.kind) {
            case canvas::Command::Kind::Fill:
                fill_path(c.path, c.fill);
                break;
            case canvas::Command::Kind::Stroke:
                stroke_path(c.path, c.stroke);
                break;
            case canvas::Command::Kind::Text:
                if (c.paragraph) {
                    const Size b = c.paragraph->min_bounds();
                    const bool rotated = c.rotation != 0.0f;
                    const Point at = rotated ? Point{} : c.position;
                    if (rotated) {
                        cairo_save(cr);
                        cairo_translate(cr, static_cast<double>(c.position.x),
                                        static_cast<double>(c.position.y));
                        cairo_rotate(cr, static_cast<double>(c.rotation));
                    }
                    fill_paragraph(
                        *c.paragraph, at, c.color,
                        Rectangle{at.x - 1.0f, at.y - 1.0f,
                                  std::max(b.width, c.paragraph->bounds().width) + 2.0f,
                                  std::max(b.height, c.paragraph->bounds().height) + 2.0f});
                    if (rotated) {
                        cairo_restore(cr);
                    }
                }
                break;
            case canvas::Command::Kind::PushTranslation:
                start_translation(Vector{c.position.x, c.position.y});
                break;
            case canvas::Command::Kind::PopTranslation:
                end_translation();
                break;
            case canvas::Command::Kind::PopClip:
                end_layer();
                break;
            case canvas::Command::Kind::PushClip:
                start_layer(c.clip);
                break;
        }
    }
}

namespace {

bool same_object(const std::weak_ptr<const std::vector<canvas::Command>>& kept,
                 const canvas::Geometry& geometry) {
    return !kept.expired() && !kept.owner_before(geometry) && !geometry.owner_before(kept);
}

bool same_matrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 &&
           a.y0 == b.y0;
}

// The user-space box the geometry's fills and strokes can touch (mitre spikes included), or
// none when it holds commands whose extent is not told by its paths.
std::optional<Rectangle> geometry_extent(const canvas::Geometry& geometry) {
    float x0 = std::numeric_limits<float>::infinity();
    float y0 = x0;
    float x1 = -x0;
    float y1 = -x0;
    for (const canvas::Command& c : *geometry) {
        float reach = 1.0f;
        if (c.kind == canvas::Command::Kind::Stroke) {
            reach = c.stroke.width * 5.0f + 2.0f;  // half the width times cairo's mitre limit
        } else if (c.kind != canvas::Command::Kind::Fill) {
            return std::nullopt;
        }
        for (const auto& segment : c.path.segments()) {
            for (const Point& p : {segment.a, segment.b, segment.c}) {
                if (segment.kind == canvas::Path::Segment::Kind::Close) {
                    continue;
                }
                x0 = std::min(x0, p.x - reach);
                y0 = std::min(y0, p.y - reach);
                x1 = std::max(x1, p.x + reach);
                y1 = std::max(y1, p.y + reach);
                if (segment.kind != canvas::Path::Segment::Kind::CubicTo) {
                    break;  // only the end point counts
                }
            }
        }
    }
    if (!(x1 > x0 && y1 > y0)) {
        return Rectangle{};
    }
    return Rectangle{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

namespace {

// `clip`: the layers' clip extents (device pixels), a partial frame's damage left out.
std::optional<RasterArea> raster_area(cairo_t* cr, const canvas::Geometry& geometry,
                                      const PixelBox& clip) {
    double cx0 = clip.x0;
    double cy0 = clip.y0;
    double cx1 = clip.x1;
    double cy1 = clip.y1;
    if (const auto extent = geometry_extent(geometry)) {
        double ex0 = static_cast<double>(extent->x);
        double ey0 = static_cast<double>(extent->y);
        double ex1 = static_cast<double>(extent->x + extent->width);
        double ey1 = static_cast<double>(extent->y + extent->height);
        cairo_user_to_device(cr, &ex0, &ey0);
        cairo_user_to_device(cr, &ex1, &ey1);
        cx0 = std::max(cx0, std::min(ex0, ex1));
        cy0 = std::max(cy0, std::min(ey0, ey1));
        cx1 = std::min(cx1, std::max(ex0, ex1));
        cy1 = std::min(cy1, std::max(ey0, ey1));
    }
    if (!(cx1 > cx0 && cy1 > cy0)) {
        return std::nullopt;
    }
    const int x = static_cast<int>(std::floor(cx0));
    const int y = static_cast<int>(std::floor(cy0));
    const int right = static_cast<int>(std::ceil(cx1));
    const int bottom = static_cast<int>(std::ceil(cy1));
    if (right <= x || bottom <= y) {
        return std::nullopt;
    }
    return RasterArea{x, y, right - x, bottom - y};
}

bool same_key(const auto& raster, const canvas::Geometry& geometry, const cairo_matrix_t& matrix,
              const RasterArea& area) {
    return same_object(raster.geometry, geometry) && same_matrix(raster.matrix, matrix) &&
           raster.x == area.x && raster.y == area.y && raster.width == area.width &&
           raster.height == area.height;
}

}  // namespace

void SoftwareRenderer::draw_geometry_cached(const canvas::Geometry& geometry) {
    if (!geometry) {
        return;
    }
    const auto area = raster_area(impl_->cr, geometry, impl_->layer_extents.back());
    if (area) {
        draw_geometry_cached_in(geometry, area->x, area->y, area->width, area->height);
    }
}

void SoftwareRenderer::draw_geometry_cached_in(const canvas::Geometry& geometry, int x, int y,
                                               int width, int height) {
    Impl& m = *impl_;
    cairo_t* cr = m.cr;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const RasterArea area{x, y, width, height};
    const auto matches = [&](const Impl::Raster& r) { return same_key(r, geometry, matrix, area); };
    auto found = std::find_if(m.rasters.begin(), m.rasters.end(), matches);
    if (found == m.rasters.end()) {
        const auto earlier = std::find_if(m.seen.begin(), m.seen.end(), matches);
        Impl::Raster raster;
        raster.geometry = geometry;
        raster.x = x;
        raster.y = y;
        raster.width = width;
        raster.height = height;
        raster.matrix = matrix;
        if (earlier == m.seen.end()) {
            raster.used = true;
            m.seen.push_back(raster);
            draw_geometry(geometry);
            return;
        }
        m.seen.erase(earlier);
        raster.surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, raster.width, raster.height);
        cairo_t* off = cairo_create(raster.surface);
        cairo_matrix_t shifted = matrix;
        shifted.x0 -= raster.x;
        shifted.y0 -= raster.y;
        cairo_set_matrix(off, &shifted);
        m.cr = off;
        m.layer_extents.push_back(PixelBox{0, 0, raster.width, raster.height});
        draw_geometry(geometry);
        m.layer_extents.pop_back();
        m.cr = cr;
        cairo_destroy(off);
        cairo_surface_flush(raster.surface);
        gather_ink(cairo_image_surface_get_data(raster.surface),
                   cairo_image_surface_get_stride(raster.surface), raster.width, raster.height,
                   raster.ink);
        raster.serial = ++m.raster_builds;
        m.rasters.push_back(raster);
        found = std::prev(m.rasters.end());
    }
    found->used = true;
    m.paint_kept(found->surface, found->x, found->y, found->ink);
}

void SoftwareRenderer::draw_geometries_cached(std::span<const canvas::Geometry> geometries) {
    Impl& m = *impl_;
    cairo_t* cr = m.cr;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // Areas first: finding one walks the geometry's paths.
    auto& areas = m.run_areas;
    areas.clear();
    for (const auto& geometry : geometries) {
        areas.push_back(geometry ? raster_area(cr, geometry, m.layer_extents.back())
                                 : std::nullopt);
    }
    const auto kept = [&](std::size_t i) -> Impl::Raster* {
        if (!areas[i]) {
            return nullptr;
        }
        const auto found = std::find_if(m.rasters.begin(), m.rasters.end(), [&](const auto& r) {
            return same_key(r, geometries[i], matrix, *areas[i]);
        });
        return found == m.rasters.end() ? nullptr : &*found;
    };
    auto& members = m.run_members;
    auto& serials = m.run_serials;
    for (std::size_t i = 0; i < geometries.size();) {
        members.clear();
        for (std::size_t j = i; j < geometries.size(); ++j) {
            Impl::Raster* raster = kept(j);
            if (raster == nullptr) {
                break;
            }
            members.push_back(raster);
        }
        if (members.size() < 2) {
            // May add a raster, so `members` is found afresh for the next.
            if (areas[i]) {
                draw_geometry_cached_in(geometries[i], areas[i]->x, areas[i]->y, areas[i]->width,
                                        areas[i]->height);
            }
            ++i;
            continue;
        }
        i += members.size();
        serials.clear();
        for (Impl::Raster* r : members) {
            serials.push_back(r->serial);
            r->used = true;
        }
        auto run = std::find_if(m.runs.begin(), m.runs.end(),
                                [&](const Impl::Run& r) { return r.members == serials; });
        if (run == m.runs.end()) {
            int x0 = members.front()->x;
            int y0 = members.front()->y;
            int x1 = x0;
            int y1 = y0;
            for (const Impl::Raster* r : members) {
                x0 = std::min(x0, r->x);
                y0 = std::min(y0, r->y);
                x1 = std::max(x1, r->x + r->width);
                y1 = std::max(y1, r->y + r->height);
            }
            Impl::Run made;
            made.members = serials;
            made.x = x0;
            made.y = y0;
            made.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
            cairo_t* off = cairo_create(made.surface);
            for (const Impl::Raster* r : members) {
                cairo_set_source_surface(off, r->surface, r->x - x0, r->y - y0);
                cairo_paint(off);
            }
            cairo_destroy(off);
            cairo_surface_flush(made.surface);
            gather_ink(cairo_image_surface_get_data(made.surface),
                       cairo_image_surface_get_stride(made.surface), x1 - x0, y1 - y0, made.ink);
            ++m.run_builds;
            m.runs.push_back(std::move(made));
            run = std::prev(m.runs.end());
        }
        run->used = true;
        m.paint_kept(run->surface, run->x, run->y, run->ink);
    }
}

std::uint64_t SoftwareRenderer::run_builds() const {
    return impl_->run_builds;
}

std::size_t SoftwareRenderer::run_count() const {
    return impl_->runs.size();
}

std::uint64_t SoftwareRenderer::raster_builds() const {
    return impl_->raster_builds;
}

std::size_t SoftwareRenderer::raster_count() const {
    return impl_->rasters.size();
}

void SoftwareRenderer::draw_image(const image::Handle& image, const Rectangle& bounds,
                                  float opacity) {
    Impl& m = *impl_;
    const auto& p = image.pixels();
    if (p.width == 0 || p.height == 0 || bounds.width <= 0.0f || bounds.height <= 0.0f) {
        return;
    }
    auto it = m.images.find(image.id());
    if (it == m.images.end()) {
        it = m.images.emplace(image.id(), rgba_to_surface(p)).first;
    }
    m.used_images.insert(image.id());
    cairo_t* cr = m.cr;
    cairo_save(cr);
    cairo_translate(cr, static_cast<double>(bounds.x), static_cast<double>(bounds.y));
    cairo_scale(cr, static_cast<double>(bounds.width) / static_cast<double>(p.width),
                static_cast<double>(bounds.height) / static_cast<double>(p.height));
    cairo_set_source_surface(cr, it->second, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, static_cast<double>(opacity));
    cairo_restore(cr);
}

void SoftwareRenderer::draw_svg(const svg::Handle& svg, const Rectangle& bounds,
                                const std::optional<Color>& tint) {
    RsvgHandle* h = impl_->svg(svg);
    if (h == nullptr) {
        return;
    }
    cairo_t* cr = impl_->cr;
    const RsvgRectangle viewport{static_cast<double>(bounds.x), static_cast<double>(bounds.y),
                                 static_cast<double>(bounds.width),
                                 static_cast<double>(bounds.height)};
    if (tint) {
        cairo_push_group(cr);
    }
    GError* error = nullptr;
    rsvg_handle_render_document(h, cr, &viewport, &error);
    if (error != nullptr) {
        g_error_free(error);
    }
    if (tint) {
        cairo_pattern_t* mask = cairo_pop_group(cr);
        set_color(cr, *tint);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
    }
}

Size SoftwareRenderer::svg_size(const svg::Handle& svg) const {
    RsvgHandle* h = impl_->svg(svg);
    double w = 0.0, hgt = 0.0;
    if (h == nullptr || rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt) == FALSE) {
        return {};
    }
    return {static_cast<float>(w), static_cast<float>(hgt)};
}

tl::expected<image::Pixels, std::string> read_png(const std::string& path) {
    return decode(cairo_image_surface_create_from_png(path.c_str()));
}

tl::expected<void, std::string> write_png(const image::Pixels& pixels, const std::string& path) {
    cairo_surface_t* s = rgba_to_surface(pixels);
    const cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        return tl::unexpected("cannot write " + path + ": " + cairo_status_to_string(st));
    }
    return {};
}

}  // namespace ui::render

namespace ui::image {
tl::expected<Handle, std::string> Handle::from_png(std::span<const std::uint8_t> bytes) {
    render::PngReader reader{bytes, 0};
    auto pixels =
        render::decode(cairo_image_surface_create_from_png_stream(render::read_chunk, &reader));
    if (!pixels) {
        return tl::unexpected(pixels.error());
    }
    return from_rgba(pixels->width, pixels->height, std::move(pixels->rgba));
}
}  // namespace ui::image
