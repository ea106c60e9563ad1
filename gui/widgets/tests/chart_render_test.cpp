/*
 * Renders a filled chart scene at 1000 by 600 and checks both the picture and the state the render
 * leaves behind. One shared cell links the two: the test fills it, the harness builds its view
 * from it, and after the render the test reads trace paths and hover labels back out of it.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quorvane/widget/chart/chart.hpp>
#include <quorvane/widget/chart/testing/scene.hpp>
#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>

#include "chart_test_support.hpp"

namespace {

using namespace quorvane::widget::chart;

struct Msg {};

ui::Element scene_view(const std::shared_ptr<ChartCell>& cell) {
    return Chart<Msg>::create(cell, chart_test::Toolbar(ResetView{}),
                              [](ChartOptions) { return Msg{}; });
}

std::filesystem::path out_dir() {
    return std::filesystem::temp_directory_path();
}

TEST(ChartRender, EightTracesWithPhaseLegendAndReadout) {
    auto cell = std::make_shared<ChartCell>();
    quorvane::widget::chart::testing::fill_scene(*cell->state.borrow_mut(), 1024, 12);
    ui::testing::Harness h({1000.0F, 600.0F}, [&] { return scene_view(cell); });
    // Must come before the render, because the hover labels checked below need a cursor over the
    // plot.
    h.move_cursor({500.0F, 200.0F});
    const auto pixels = h.render(ui::Theme::dark());
    ASSERT_TRUE(ui::render::write_png(pixels, (out_dir() / "chart_render.png").string()));
    const ChartState& s = *cell->state.borrow();
    EXPECT_FALSE(s.paths_dirty);
    for (const auto& path : s.trace_paths) {
        EXPECT_TRUE(path.built);
        EXPECT_FALSE(path.phase_runs.empty());
    }
    EXPECT_TRUE(cell->hover_labels.borrow()->has_value());
    EXPECT_EQ((*cell->hover_labels.borrow())->size(), 3U);
    // Every output colour shows somewhere in the plot.
    const auto near = [](std::uint8_t a, float b) { return std::abs(a - b * 255.0F) < 3.0F; };
    for (const auto& colour : quorvane::widget::chart::testing::output_colours) {
        bool seen = false;
        // Steps one four-byte pixel at a time and stops at the first match. A channel may be off
        // by less than 3 levels, so 0.5 (127.5) accepts 125 to 130.
        for (std::size_t i = 0; i + 3 < pixels.rgba.size() && !seen; i += 4) {
            seen = near(pixels.rgba[i], colour.r) && near(pixels.rgba[i + 1], colour.g) &&
                   near(pixels.rgba[i + 2], colour.b);
        }
        EXPECT_TRUE(seen) << colour.r << " " << colour.g << " " << colour.b;
    }
}

}  // namespace
