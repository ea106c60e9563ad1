/*
 * Checks which drawing calls a chart makes for a GPU renderer and for a software one, and when it
 * rebuilds its meshes. The fixture fills a shared cell with a scene, and the harness builds the
 * chart over that cell, lays it out and feeds it events. Each draw() replaces what the recording
 * renderer holds, so a test copies the first frame's meshes and compares ids, versions and mesh
 * data with later frames.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quorvane/widget/chart/chart.hpp>
#include <quorvane/widget/chart/testing/scene.hpp>
#include <ui/testing/harness.hpp>

#include "chart_test_support.hpp"

namespace {

using namespace quorvane::widget::chart;

// A renderer of either kind that keeps the meshes it receives and counts geometries.
class RecordingRenderer final : public ui::Renderer {
  public:
    explicit RecordingRenderer(ui::RendererKind kind) : kind_(kind) {}

    void fill_quad(const ui::Quad&, const ui::Background&) override {}
    void fill_paragraph(const ui::Paragraph&, ui::Point, ui::Color, const ui::Rectangle&) override {
    }
    void start_layer(const ui::Rectangle&) override {}
    void end_layer() override {}
    void start_translation(ui::Vector) override {}
    void end_translation() override {}
    void fill_path(const ui::canvas::Path&, const ui::canvas::Fill&) override {}
    void stroke_path(const ui::canvas::Path&, const ui::canvas::Stroke&) override {}
    void draw_geometry(const ui::canvas::Geometry&) override { ++geometries; }
    // Stores a copy of the cache record, so the id and version seen in one frame stay comparable
    // after the chart has raised its own.
    void draw_mesh(const ui::MeshCache& cache) override { meshes.push_back(cache); }
    void draw_image(const ui::image::Handle&, const ui::Rectangle&, float) override {}
    void draw_svg(const ui::svg::Handle&, const ui::Rectangle&,
                  const std::optional<ui::Color>&) override {}
    [[nodiscard]] ui::Size svg_size(const ui::svg::Handle&) const override { return {}; }
    [[nodiscard]] ui::RendererKind kind() const override { return kind_; }
    [[nodiscard]] float scale_factor() const override { return 1.0F; }

    std::vector<ui::MeshCache> meshes;
    int geometries = 0;

  private:
    ui::RendererKind kind_;
};

struct Msg {};

class ChartGpu : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            // The inner braces end this mutable borrow before the harness is created, whose
            // callback builds a chart on the same cell.
            auto state = cell->state.borrow_mut();
            quorvane::widget::chart::testing::fill_scene(*state, 512, 6);
            // Half-transparent white gives the third response a colour that must be mixed with the
            // background, which the mesh test checks at index 2.
            state->responses[2].colour = {1.0F, 1.0F, 1.0F, 0.5F};
        }
        harness.emplace(ui::Size{1000.0F, 600.0F}, [this] {
            return Chart<Msg>::create(cell, chart_test::Toolbar(ResetView{}),
                                      [](ChartOptions) { return Msg{}; });
        });
    }
    // Clears the record first, so counts and indices after a call describe exactly one frame.
    void draw(RecordingRenderer& r) {
        r.meshes.clear();
        r.geometries = 0;
        harness->ui().draw(r, ui::Theme::dark(), ui::Style{ui::Color::white}, harness->cursor());
    }

    std::shared_ptr<ChartCell> cell = std::make_shared<ChartCell>();
    std::optional<ui::testing::Harness> harness;
};

TEST_F(ChartGpu, MeshesAreRebuiltOnlyWhenStale) {
    RecordingRenderer gpu(ui::RendererKind::Gpu);
    draw(gpu);
    // Eight filters and the total, in drawing order.
    ASSERT_EQ(gpu.meshes.size(), 9U);
    // A copy, because the next draw() clears the renderer's own vector.
    const std::vector<ui::MeshCache> first = gpu.meshes;
    for (const auto& m : first) {
        EXPECT_EQ(m.version, 0U);
        ASSERT_EQ(m.meshes->size(), 1U);
        const auto& mesh = (*m.meshes)[0];
        // Indices come in threes, one triple for each triangle.
        EXPECT_EQ(mesh.indices.size() % 3, 0U);
        EXPECT_EQ(mesh.clip.width, cell->state.borrow()->plot_size.width);
    }
    // The translucent trace is flattened over rgb(40, 40, 40).
    const auto& v = (*first[2].meshes)[0].vertices[0];
    // White at alpha 0.5 over 40/255 = 0.1569 gives 0.5 + 0.0784 = 0.5784. The mesh carries this
    // opaque mix, so its alpha below is 1.
    EXPECT_NEAR(v.r, 0.5F + 0.5F * 40.0F / 255.0F, 1e-6F);
    EXPECT_EQ(v.a, 1.0F);
    // The total in its own colour whatever shortcut made its path.
    const auto& total = (*first[8].meshes)[0].vertices[0];
    EXPECT_NEAR(total.r, 66.0F / 255.0F, 1e-6F);

    // An unchanged chart reuses every mesh.
    draw(gpu);
    ASSERT_EQ(gpu.meshes.size(), 9U);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // The id names the trace's mesh slot and the version its content. An equal id and version
        // tell a renderer that what it already holds for that slot is still current.
        EXPECT_EQ(gpu.meshes[i].id, first[i].id);
        EXPECT_EQ(gpu.meshes[i].version, 0U);
        EXPECT_EQ(gpu.meshes[i].meshes, first[i].meshes);
    }

    // A zoom marks them stale: same ids, next versions, new triangles.
    harness->move_cursor({500.0F, 300.0F});
    (void)harness->send(
        ui::Event{ui::mouse::Event{ui::mouse::WheelScrolled{ui::mouse::ScrollDelta::lines(0, 1)}}});
    // The wheel event has only marked the meshes stale; the new triangles are built during this
    // draw.
    draw(gpu);
    ASSERT_EQ(gpu.meshes.size(), 9U);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(gpu.meshes[i].id, first[i].id);
        // Exactly one step up, although the unchanged frame in between was drawn too: versions
        // count rebuilds, not frames.
        EXPECT_EQ(gpu.meshes[i].version, 1U);
        EXPECT_NE(gpu.meshes[i].meshes, first[i].meshes);
    }
}

TEST_F(ChartGpu, TheSoftwareRendererNeverReceivesMeshes) {
    RecordingRenderer software(ui::RendererKind::Software);
    draw(software);
    EXPECT_TRUE(software.meshes.empty());
    // Labels, the title and nine traces and the legend, as geometry.
    EXPECT_GE(software.geometries, 12);
    // The mesh cache has no value at all, so the software path did not build meshes and then hold
    // them back.
    EXPECT_FALSE(cell->state.borrow()->trace_caches.filters[0].normal.cache.has_value());
}

}  // namespace
