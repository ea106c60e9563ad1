#pragma once
// The software renderer: Cairo into a frame buffer of premultiplied ARGB32 pixels.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include <ui/image.hpp>
#include <ui/renderer.hpp>

namespace ui::render {

class SoftwareRenderer final : public Renderer {
  public:
    SoftwareRenderer();
    ~SoftwareRenderer() override;

    // Starts a frame of `physical` pixels at `scale` device pixels per logical pixel,
    // cleared to `background`. Re-uses the buffer while the size stays.
    void begin_frame(std::uint32_t width, std::uint32_t height, float scale, Color background);
    // Starts a frame drawn into the last one's pixels only inside `damage` (device pixels, whole
    // numbers): cleared to `background` there and clipped to it. The size and scale stay the
    // last frame's; what is drawn then must be the whole frame's calls, so that the pixels come
    // out as drawing it whole gives.
    void begin_partial_frame(std::span<const Rectangle> damage, Color background) {
        begin_partial_frame(damage, damage, background);
    }
    // The same, cleared only in `cleared` (boxes of the damage): the frame's calls paint over
    // the rest whole.
    void begin_partial_frame(std::span<const Rectangle> damage, std::span<const Rectangle> cleared,
                             Color background);
    // In a partial frame, what is drawn up to `end_damage_box` is clipped to one of its damage
    // boxes (device pixels) alone, as if it were the frame's only one.
    void begin_damage_box(int x0, int y0, int x1, int y1);
    void end_damage_box();
    void end_frame();

    [[nodiscard]] std::uint32_t width() const;
    [[nodiscard]] std::uint32_t height() const;
    [[nodiscard]] std::size_t stride() const;
    // Premultiplied ARGB32 in native byte order (BGRA bytes on little-endian).
    [[nodiscard]] std::span<const std::uint8_t> pixels() const;
    // Straight-alpha RGBA copy of the frame.
    [[nodiscard]] image::Pixels to_rgba() const;
    tl::expected<void, std::string> write_png(const std::string& path) const;

    void fill_quad(const Quad& quad, const Background& background) override;
    void fill_paragraph(const Paragraph& paragraph, Point position, Color color,
                        const Rectangle& clip) override;
    void start_layer(const Rectangle& clip) override;
    void end_layer() override;
    void start_translation(Vector by) override;
    void end_translation() override;
    void fill_path(const canvas::Path& path, const canvas::Fill& fill) override;
    void stroke_path(const canvas::Path& path, const canvas::Stroke& stroke) override;
    void draw_geometry(const canvas::Geometry& geometry) override;
    // Draws a geometry object directly the first time; seen again in the next frame, keeps a
    // raster of its drawn area and paints that from then on. Rasters not painted in a frame are
    // dropped at its end.
    void draw_geometry_cached(const canvas::Geometry& geometry) override;
    // Consecutive geometries that each have a kept raster are painted as one run raster, made
    // from theirs the first time that run is met and kept while it is painted every frame; the
    // others are drawn as `draw_geometry_cached` draws them.
    void draw_geometries_cached(std::span<const canvas::Geometry> geometries) override;
    // How many rasters were drawn anew, and how many are kept.
    [[nodiscard]] std::uint64_t raster_builds() const;
    [[nodiscard]] std::size_t raster_count() const;
    // How many run rasters were composed anew, and how many are kept.
    [[nodiscard]] std::uint64_t run_builds() const;
    [[nodiscard]] std::size_t run_count() const;
    void draw_image(const image::Handle& image, const Rectangle& bounds, float opacity) override;
    void draw_svg(const svg::Handle& svg, const Rectangle& bounds,
                  const std::optional<Color>& tint) override;
    [[nodiscard]] Size svg_size(const svg::Handle& svg) const override;
    [[nodiscard]] RendererKind kind() const override { return RendererKind::Software; }
    [[nodiscard]] float scale_factor() const override;
    [[nodiscard]] Font default_font() const override;
    [[nodiscard]] float default_size() const override;
    void set_defaults(Font font, float size);

  private:
    bool stroke_polyline_masked(const canvas::Path& path, const canvas::Stroke& stroke);
    // `draw_geometry_cached` with the device area its raster covers already found.
    void draw_geometry_cached_in(const canvas::Geometry& geometry, int x, int y, int width,
                                 int height);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads a PNG file into straight RGBA (tests compare screenshots with it).
tl::expected<image::Pixels, std::string> read_png(const std::string& path);
tl::expected<void, std::string> write_png(const image::Pixels& pixels, const std::string& path);

}  // namespace ui::render
