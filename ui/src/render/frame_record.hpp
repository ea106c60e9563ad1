#pragma once
// A frame's drawing kept as the list of its renderer calls, each with the transform and clip it
// was made under and the device pixels it can touch. Comparing a frame's list with the last
// one's tells which pixels may differ (the damage); replaying the list clipped to the damage
// into the last frame's pixels gives what drawing the whole frame again gives, without any
// widget having to report what it changed.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <ui/renderer.hpp>

#include "render/coverage.hpp"

namespace ui::render {

class SoftwareRenderer;

// Calls are recorded by the hundred at every frame and compared with the last frame's, so
// they stay small: what holds a whole gradient (a gradient quad, a path's style) is kept out of
// line.
namespace call {
struct Quad {
    ui::Quad quad;
    Color color;                               // the background, without a gradient
    std::shared_ptr<const Gradient> gradient;  // the background, when set

    Quad(const ui::Quad& q, const Background& background) : quad(q) {
        if (const auto* c = std::get_if<Color>(&background)) {
            color = *c;
        } else {
            gradient = std::make_shared<const Gradient>(std::get<Gradient>(background));
        }
    }
    [[nodiscard]] Background background() const {
        return gradient ? Background{*gradient} : Background{color};
    }
    friend bool operator==(const Quad& a, const Quad& b) {
        return a.quad.bounds == b.quad.bounds && a.quad.border == b.quad.border &&
               a.quad.shadow == b.quad.shadow && a.quad.snap == b.quad.snap && a.color == b.color &&
               (a.gradient == b.gradient ||
                (a.gradient && b.gradient && *a.gradient == *b.gradient));
    }
};
struct Text {
    Text(const Paragraph& p, Point at, Color c, const Rectangle& within)
        : paragraph(p), position(at), color(c), clip(within) {}

    Paragraph paragraph;  // kept, so that its identity is not reused while compared
    Point position;
    Color color;
    Rectangle clip;
    friend bool operator==(const Text&, const Text&) = default;
};
struct PathFill {
    canvas::Path path;
    canvas::Fill fill;
};
struct PathStroke {
    canvas::Path path;
    canvas::Stroke stroke;
};
struct FillPath {
    std::shared_ptr<const PathFill> shape;
};
struct StrokePath {
    std::shared_ptr<const PathStroke> shape;
};
struct Geometry {
    canvas::Geometry geometry;
    bool cached = false;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};
struct Geometries {
    std::vector<canvas::Geometry> geometries;
    friend bool operator==(const Geometries&, const Geometries&) = default;
};
struct Image {
    image::Handle image;
    Rectangle bounds;
    float opacity = 1.0f;
};
struct Svg {
    svg::Handle svg;
    Rectangle bounds;
    std::optional<Color> tint;
};
}  // namespace call

using Call = std::variant<call::Quad, call::Text, call::FillPath, call::StrokePath, call::Geometry,
                          call::Geometries, call::Image, call::Svg>;

// A drawing call, the device transform (scale and offset) and device clip it was made under,
// and the device pixels it may change.
struct Drawn {
    explicit Drawn(Call&& c) : call(std::move(c)) {}
    // Made in its place: a call is recorded by the hundred at every frame.
    template <class Kind, class... Args>
    explicit Drawn(std::in_place_type_t<Kind> kind, Args&&... args)
        : call(kind, std::forward<Args>(args)...) {}

    Call call;
    double offset_x = 0.0;
    double offset_y = 0.0;
    double clip_x0 = 0.0;
    double clip_y0 = 0.0;
    double clip_x1 = 0.0;
    double clip_y1 = 0.0;
    PixelBox bounds;
    // Cairo's stroker gives other pixels when the clip cuts its shape: such a call is drawn
    // with all its pixels inside the damage, or not at all. Its stroke leaves `hole` alone.
    bool uncut = false;
    PixelBox hole;
    // Device pixels it paints in one opaque colour whatever was there: what earlier calls drew
    // there does not show.
    PixelBox cover;
    // Frames in a row this call has been drawn the same; the renderer's kept rasters change
    // a cached geometry's pixels in its first frames.
    int age = 0;
};
struct LayerStart {
    Rectangle clip;
};
struct LayerEnd {};
struct TranslationStart {
    Vector by;
};
struct TranslationEnd {};

using Step = std::variant<Drawn, LayerStart, LayerEnd, TranslationStart, TranslationEnd>;

// A device clip and the whole pixels that hold it, worked out once for its calls.
struct DeviceClip {
    DeviceClip(double left, double top, double right, double bottom)
        : x0(left),
          y0(top),
          x1(right),
          y1(bottom),
          pixels_x0(std::floor(left)),
          pixels_y0(std::floor(top)),
          pixels_x1(std::ceil(right)),
          pixels_y1(std::ceil(bottom)) {}
    double x0, y0, x1, y1;
    double pixels_x0, pixels_y0, pixels_x1, pixels_y1;
};

// Where a recorder stands: its device transform, those it goes back to, and its clips.
struct Placement {
    double offset_x = 0.0;
    double offset_y = 0.0;
    std::vector<std::pair<double, double>> offsets;
    std::vector<DeviceClip> clips;
};

// What a widget following a reading at frames drew (`Renderer::draw_live`): its steps
// [first, end), and how to draw them again from where the recorder stood.
struct LivePart {
    std::function<void(Renderer&)> draw;
    std::size_t first = 0;
    std::size_t end = 0;
    Placement placement;
};

struct FrameRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
    Color background;
    std::vector<Step> steps;
    std::vector<LivePart> live;  // in the order of their steps, none inside another
};

// Records what is drawn through it into `record` (started afresh with the frame's size, scale
// and background); asks `metrics` for scale, fonts and SVG sizes.
class Recorder final : public Renderer {
  public:
    Recorder(const Renderer& metrics, FrameRecord& record);
    // Records a live part again, standing where it began; parts inside it are not kept apart.
    Recorder(const Renderer& metrics, FrameRecord& record, Placement at);

    void fill_quad(const ui::Quad& quad, const Background& background) override;
    void fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                        const Rectangle& clip) override;
    void start_layer(const Rectangle& clip) override;
    void end_layer() override;
    void start_translation(Vector by) override;
    void end_translation() override;
    void fill_path(const canvas::Path& path, const canvas::Fill& fill) override;
    void stroke_path(const canvas::Path& path, const canvas::Stroke& stroke) override;
    void draw_geometry(const canvas::Geometry& geometry) override;
    void draw_geometry_cached(const canvas::Geometry& geometry) override;
    void draw_geometries_cached(std::span<const canvas::Geometry> geometries) override;
    void draw_image(const image::Handle& image, const Rectangle& bounds, float opacity) override;
    void draw_svg(const svg::Handle& svg, const Rectangle& bounds,
                  const std::optional<Color>& tint) override;
    void draw_live(const std::function<void(Renderer&)>& draw) override;
    [[nodiscard]] Size svg_size(const svg::Handle& svg) const override;
    [[nodiscard]] RendererKind kind() const override;
    [[nodiscard]] float scale_factor() const override;
    [[nodiscard]] Font default_font() const override;
    [[nodiscard]] float default_size() const override;
    [[nodiscard]] LineHeight default_line_height() const override;

  private:
    // Adds a drawing call that may touch the logical box `reach` (under the current
    // translation; none: anything its clip leaves).
    Drawn& add(Call&& call, std::optional<Rectangle> reach, bool uncut = false);
    // The same, the call made in its place from `args`.
    template <class Kind, class... Args>
    Drawn& add_made(std::optional<Rectangle> reach, bool uncut, Args&&... args) {
        auto& d = std::get<Drawn>(record_.steps.emplace_back(
            std::in_place_type<Drawn>, std::in_place_type<Kind>, std::forward<Args>(args)...));
        place(d, reach, uncut);
        return d;
    }
    // Notes the transform and clip `d` is made under and the device pixels it may touch.
    void place(Drawn& d, std::optional<Rectangle> reach, bool uncut) const;
    // The device pixels wholly inside the logical box.
    [[nodiscard]] PixelBox inside(const Rectangle& r) const;
    // The same, and inside the clip.
    [[nodiscard]] PixelBox inside_clip(const Rectangle& r) const;

    const Renderer& metrics_;
    FrameRecord& record_;
    double scale_;
    Placement at_;
    bool keeps_live_ = true;
    int live_depth_ = 0;
};

// Device-pixel boxes that may differ between `before` and `after` (whose ages it sets),
// merged into a few. Empty when nothing differs.
std::vector<PixelBox> damage(const FrameRecord& before, FrameRecord& after);

// Draws the record into `renderer`: the whole frame, or into the last frame's pixels only
// inside `damage` (calls that cannot touch it are left out, but for cached geometries, which
// are always passed on so that the renderer keeps its rasters as a whole frame would).
void replay(const FrameRecord& record, SoftwareRenderer& renderer,
            std::optional<std::span<const PixelBox>> damage);

// What a frame changed in the canvas: the whole frame (none), or these boxes (perhaps none).
using FrameDamage = std::optional<std::vector<PixelBox>>;

// Draws `record` into `canvas`, which holds the pixels of `last`: whole when `whole` asks it or
// when the frame's size, scale or background is not the last frame's (or the canvas's), else
// only inside the damage. `last` becomes `record`.
FrameDamage draw_recorded(FrameRecord& last, FrameRecord record, SoftwareRenderer& canvas,
                          bool whole);

// What a frame is drawn at: device size, scale and background.
struct FrameShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
    Color background;
};

// Draws the last frame again into `canvas`, which holds its pixels, with only its live parts
// drawn anew: what the whole frame gives when nothing but those widgets changed since it was
// recorded. None when it cannot be (no live part; `whole`, or a new size, scale or background):
// the frame is then drawn in full. `last` becomes the new frame.
std::optional<FrameDamage> draw_live_parts(FrameRecord& last, SoftwareRenderer& canvas,
                                           const FrameShape& shape, bool whole);

// A window's frame drawn as the runtime draws it: `draw` draws the widgets into the renderer it
// is given. With `unrecorded` (whole frames forced) the frame is drawn whole straight into the
// canvas and nothing is kept. With `live_only` (only widgets following readings took part in
// the frame) their parts alone are drawn again where `draw_live_parts` can. Else the frame is
// recorded and drawn by `draw_recorded`.
FrameDamage draw_frame(FrameRecord& last, SoftwareRenderer& canvas, const FrameShape& shape,
                       bool unrecorded, bool whole, const std::function<void(Renderer&)>& draw,
                       bool live_only = false);

// The device pixels a frame drew again.
[[nodiscard]] std::uint64_t drawn_pixels(const FrameDamage& damage, const FrameShape& shape);

// `UI_WHOLE_FRAMES=1` asks for every frame drawn, uploaded and presented whole, without
// recording (to compare with).
[[nodiscard]] bool whole_frames_forced();

}  // namespace ui::render
