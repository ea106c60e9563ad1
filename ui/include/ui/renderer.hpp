#pragma once
// What widgets draw with. One software implementation (Cairo) exists; a GPU renderer may
// follow behind the same interface.

#include <cstdint>
#include <functional>
#include <span>

#include <ui/canvas.hpp>
#include <ui/color.hpp>
#include <ui/geometry.hpp>
#include <ui/image.hpp>
#include <ui/mesh.hpp>
#include <ui/text.hpp>

namespace ui {

struct Quad {
    Rectangle bounds;
    Border border;
    Shadow shadow;
    bool snap = true;  // align edges to device pixels
};

enum class RendererKind : std::uint8_t { Software, Gpu };

class Renderer {
  public:
    virtual ~Renderer() = default;
    Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    virtual void fill_quad(const Quad& quad, const Background& background) = 0;
    // Draws a paragraph with its top left at `position`, clipped to `clip`.
    virtual void fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                                const Rectangle& clip) = 0;

    // Layers clip what is drawn inside them; they nest.
    virtual void start_layer(const Rectangle& clip) = 0;
    virtual void end_layer() = 0;
    // Translations add up; they nest.
    virtual void start_translation(Vector by) = 0;
    virtual void end_translation() = 0;

    virtual void fill_path(const canvas::Path& path, const canvas::Fill& fill) = 0;
    virtual void stroke_path(const canvas::Path& path, const canvas::Stroke& stroke) = 0;
    virtual void draw_geometry(const canvas::Geometry& geometry) = 0;
    // The same pixels, but a renderer may keep them as a raster for as long as this geometry
    // object lives and the transform and clip stay, and paint that instead of drawing again.
    virtual void draw_geometry_cached(const canvas::Geometry& geometry) { draw_geometry(geometry); }
    // `draw_geometry_cached` of each in turn; a renderer may also keep a run of unchanged ones
    // as one raster, so a frame where one of many changed paints the rest in a few steps.
    virtual void draw_geometries_cached(std::span<const canvas::Geometry> geometries) {
        for (const auto& geometry : geometries) {
            draw_geometry_cached(geometry);
        }
    }
    // Draws what a widget following a reading at frames draws (see `LiveUpdate`). A renderer
    // that keeps the frame may keep `draw` to draw that part alone at later frames, until the
    // window is drawn whole again: it must stay valid as long as the widget's tree and layout.
    virtual void draw_live(const std::function<void(Renderer&)>& draw) { draw(*this); }
    // GPU renderers only; the software renderer never receives meshes (ask kind() first).
    virtual void draw_mesh(const MeshCache& /*cache*/) {}

    virtual void draw_image(const image::Handle& image, const Rectangle& bounds, float opacity) = 0;
    virtual void draw_svg(const svg::Handle& svg, const Rectangle& bounds,
                          const std::optional<Color>& tint) = 0;
    // Natural size of an SVG document in pixels (0 × 0 when it does not parse).
    [[nodiscard]] virtual Size svg_size(const svg::Handle& svg) const = 0;

    [[nodiscard]] virtual RendererKind kind() const = 0;
    [[nodiscard]] virtual float scale_factor() const = 0;

    [[nodiscard]] virtual Font default_font() const { return Font{std::string(default_family)}; }
    [[nodiscard]] virtual float default_size() const { return default_text_size; }
    [[nodiscard]] virtual LineHeight default_line_height() const { return LineHeight{}; }
    // The text-hinting scale widgets put in `text::Text::hint_factor`.
    [[nodiscard]] virtual float hint_factor() const { return scale_factor(); }

    // Helpers that pair the start and end calls.
    void with_layer(const Rectangle& clip, const std::function<void()>& draw) {
        start_layer(clip);
        draw();
        end_layer();
    }
    void with_translation(Vector by, const std::function<void()>& draw) {
        start_translation(by);
        draw();
        end_translation();
    }
};

}  // namespace ui
