// Once warmed, an unchanged chart draws without allocating, and path, total and tick rebuilds
// reuse their storage: this executable counts heap allocations through a replaced operator new.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include <quorvane/widget/chart/axis.hpp>
#include <quorvane/widget/chart/chart.hpp>
#include <quorvane/widget/chart/testing/scene.hpp>
#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>

#include "chart_test_support.hpp"
#include "counted_allocations.hpp"

using counted_allocations::allocations;

namespace {

using namespace quorvane::widget::chart;

// Message type the chart is instantiated with. It carries nothing, because these tests draw and
// rebuild but never dispatch an event.
struct Msg {};

// A GPU-kind renderer that keeps nothing.
class NullGpu final : public ui::Renderer {
  public:
    void fill_quad(const ui::Quad&, const ui::Background&) override {}
    void fill_paragraph(const ui::Paragraph&, ui::Point, ui::Color, const ui::Rectangle&) override {
    }
    void start_layer(const ui::Rectangle&) override {}
    void end_layer() override {}
    void start_translation(ui::Vector) override {}
    void end_translation() override {}
    void fill_path(const ui::canvas::Path&, const ui::canvas::Fill&) override {}
    void stroke_path(const ui::canvas::Path&, const ui::canvas::Stroke&) override {}
    void draw_geometry(const ui::canvas::Geometry&) override {}
    // Counts the calls so that the test can tell a frame that reused its meshes from one that drew
    // nothing at all.
    void draw_mesh(const ui::MeshCache&) override { ++meshes; }
    void draw_image(const ui::image::Handle&, const ui::Rectangle&, float) override {}
    void draw_svg(const ui::svg::Handle&, const ui::Rectangle&,
                  const std::optional<ui::Color>&) override {}
    [[nodiscard]] ui::Size svg_size(const ui::svg::Handle&) const override { return {}; }
    // The reported kind decides what the chart sends: a GPU renderer gets its traces as meshes, a
    // software one as geometry.
    [[nodiscard]] ui::RendererKind kind() const override { return ui::RendererKind::Gpu; }
    [[nodiscard]] float scale_factor() const override { return 1.0F; }
    int meshes = 0;
};

// Everything needed to draw one chart directly, without an event loop. Members are initialised in
// declaration order, so cell must stay above element, whose initialiser hands the cell to the
// chart.
struct Drawn {
    std::shared_ptr<ChartCell> cell = std::make_shared<ChartCell>();
    ui::Element element = Chart<Msg>::create(cell, chart_test::Toolbar(ResetView{}),
                                             [](ChartOptions) { return Msg{}; });
    ui::Tree tree;
    ui::layout::Node node;
    ui::render::SoftwareRenderer software;
    ui::Theme theme = ui::Theme::dark();

    Drawn() {
        // The mutable borrow is a temporary that ends with this statement, so the state is free
        // again when diff, layout and draw run.
        quorvane::widget::chart::testing::fill_scene(*cell->state.borrow_mut(), 2048, 12);
        // The order matters: the tree is made from the element, diff brings it up to date, and
        // layout uses it to produce the node that draw() reads.
        tree = ui::Tree::make(element);
        element.widget().diff(tree);
        node = element.widget().layout(tree, software, ui::Limits({0, 0}, {1600, 1000}));
        software.begin_frame(1600, 1000, 1.0F, ui::Color::black);
    }
    // Passes the same tree, node, theme and bounds on each call, so a second frame differs from
    // the first in nothing but what the chart has cached.
    void draw(ui::Renderer& renderer) {
        element.widget().draw(tree, renderer, theme, ui::Style{ui::Color::white}, ui::Layout(node),
                              ui::Cursor::unavailable(), {0.0F, 0.0F, 1600.0F, 1000.0F});
    }
};

TEST(ChartAllocation, AnUnchangedFrameAllocatesNothing) {
    Drawn chart;
    NullGpu gpu;
    // Two uncounted frames let the caches and buffers fill; the counter is read after them.
    chart.draw(gpu);
    chart.draw(gpu);
    const std::size_t before = allocations.load();
    for (int i = 0; i < 10; ++i) {
        chart.draw(gpu);
    }
    EXPECT_EQ(allocations.load() - before, 0U);
    // Without this check the zero above would also hold for a chart that sent no mesh.
    EXPECT_GT(gpu.meshes, 0);
    // The software renderer's frame too, once its caches are filled: a trace is drawn directly
    // once, kept as a raster when drawn again, and the kept rasters joined into one run on the
    // third frame.
    for (int i = 0; i < 3; ++i) {
        chart.draw(chart.software);
    }
    // A fresh baseline, since the three warm-up frames are allowed to allocate.
    const std::size_t software_before = allocations.load();
    for (int i = 0; i < 10; ++i) {
        chart.draw(chart.software);
    }
    EXPECT_EQ(allocations.load() - software_before, 0U);
}

TEST(ChartAllocation, PathTotalAndTickRebuildsReuseTheirStorage) {
    Drawn chart;
    // The borrow is held for the whole test; the rebuild functions take the state itself and not
    // the cell.
    auto state = chart.cell->state.borrow_mut();
    // Two uncounted rebuilds let the point buffers reach their full size before the baseline is
    // taken.
    rebuild_all_paths(*state);
    rebuild_all_paths(*state);
    std::size_t before = allocations.load();
    for (int i = 0; i < 5; ++i) {
        rebuild_all_paths(*state);
    }
    EXPECT_EQ(allocations.load() - before, 0U) << "path rebuilds";
    // A lone product total (no shortcut): two traced responses.
    state->options.show_all_traces = false;
    // The changed option alters which paths exist, so paths and total are each brought up to date
    // once before counting starts.
    rebuild_all_paths(*state);
    evaluate_chart_responses(*state);
    before = allocations.load();
    for (int i = 0; i < 5; ++i) {
        evaluate_chart_responses(*state);
    }
    EXPECT_EQ(allocations.load() - before, 0U) << "total";
    // The transforms get no warm-up call here, so their very first refresh in this loop must
    // already fit the storage left by earlier work.
    before = allocations.load();
    for (int i = 0; i < 5; ++i) {
        refresh_chart_transforms(*state);
    }
    EXPECT_EQ(allocations.load() - before, 0U) << "transforms";
}

}  // namespace
