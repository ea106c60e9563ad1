#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/widget/profile_layout/plan.hpp>
#include <quorvane/widget/profile_layout/profile_layout.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/space.hpp>

namespace {

using namespace quorvane::widget::profile_layout;

// An output column of a fixed height that counts its layouts.
struct Column {
    float height;
    std::vector<float> widths;
    std::function<float(float)> measure() {
        return [this](float w) {
            widths.push_back(w);
            return height;
        };
    }
};

TEST(ProfileLayoutPlan, WideWindowWidensAndCentresWithoutRoomForTheChart) {
    Column column{600.0f, {}};
    const auto p = plan({1400.0f, 800.0f}, 4, 3, 600.0f, column.measure());
    EXPECT_FLOAT_EQ(p.decision.column_width, 227.49998f);
    EXPECT_FLOAT_EQ(p.decision.x0, 41.0f);
    EXPECT_FALSE(p.decision.chart);
    EXPECT_EQ(p.report, (ProfileLayoutReport{1140.0f, 632.0f, 1400.0f, 800.0f, false}));
    EXPECT_EQ(p.decision.content, (ui::Size{1400.0f, 800.0f}));
    // A right cached height: one layout of the output column, at the decided width.
    ASSERT_EQ(column.widths.size(), 1u);
    EXPECT_FLOAT_EQ(column.widths[0], 227.49998f * 4 + 30);
}

TEST(ProfileLayoutPlan, ChartGoesBesideWhenItsAreaIsLarger) {
    Column column{600.0f, {}};
    const auto p = plan({2000.0f, 900.0f}, 4, 3, 600.0f, column.measure());
    ASSERT_TRUE(p.decision.chart);
    EXPECT_EQ(*p.decision.chart, (ui::Rectangle{1140.0f, 16.0f, 844.0f, 868.0f}));
    EXPECT_EQ(p.decision.column_width, 175.0f);
    EXPECT_EQ(p.decision.x0, 16.0f);
    EXPECT_TRUE(p.report.chart_shown);
    EXPECT_FLOAT_EQ(column.widths.at(0), 730.0f);
}

TEST(ProfileLayoutPlan, Boundaries) {
    // Spare width exactly 0: nothing widens, the block starts at the margin.
    auto d = decide({1140.0f, 2000.0f}, 4, 3, 600.0f);
    EXPECT_EQ(d.column_width, 175.0f);
    EXPECT_EQ(d.x0, 16.0f);
    // One pixel less: no widening decision at all, and no chart.
    d = decide({1139.0f, 2000.0f}, 4, 3, 600.0f);
    EXPECT_EQ(d.column_width, 175.0f);
    EXPECT_EQ(d.x0, 16.0f);
    EXPECT_FALSE(d.chart);
    EXPECT_EQ(d.content, (ui::Size{1140.0f, 2000.0f}));

    // Exactly 200 below the columns: the chart goes below; 199.5 is too little.
    d = decide({1400.0f, 832.0f}, 4, 3, 600.0f);
    ASSERT_TRUE(d.chart);
    EXPECT_FLOAT_EQ(d.chart->x, 41.0f);
    EXPECT_FLOAT_EQ(d.chart->y, 632.0f);
    EXPECT_FLOAT_EQ(d.chart->width, 1318.0f);
    EXPECT_FLOAT_EQ(d.chart->height, 184.0f);
    EXPECT_FALSE(decide({1400.0f, 831.5f}, 4, 3, 600.0f).chart);

    // Exactly 701 spare: beside; 700 is too little.
    d = decide({1841.0f, 800.0f}, 4, 3, 600.0f);
    ASSERT_TRUE(d.chart);
    EXPECT_EQ(*d.chart, (ui::Rectangle{1140.0f, 16.0f, 685.0f, 768.0f}));
    EXPECT_FALSE(decide({1840.0f, 800.0f}, 4, 3, 600.0f).chart);

    // Two children: widened and centred, never a chart.
    d = decide({2000.0f, 900.0f}, 4, 2, 600.0f);
    EXPECT_FALSE(d.chart);
    EXPECT_FLOAT_EQ(d.column_width, 227.49998f);
}

TEST(ProfileLayoutPlan, TallContentKeepsRoomForTheVerticalScrollbar) {
    const auto d = decide({1200.0f, 800.0f}, 4, 3, 900.0f);
    EXPECT_FLOAT_EQ(d.column_width, 187.5f);  // (1190 - 1140) / 4 + 175
    EXPECT_FLOAT_EQ(d.x0, 16.0f);
    EXPECT_FALSE(d.chart);  // taller than the viewport
    EXPECT_EQ(d.content, (ui::Size{1200.0f, 932.0f}));
}

TEST(ProfileLayoutPlan, NoOutputsDividesBySingleColumn) {
    const auto d = decide({1000.0f, 800.0f}, 0, 2, 100.0f);
    EXPECT_FLOAT_EQ(d.column_width, 227.49998f);
    EXPECT_FLOAT_EQ(d.x0, 311.0f);
    EXPECT_EQ(output_column_width(0, 175.0f), 0.0f);
}

TEST(ProfileLayoutPlan, MeasuresAtMostThreeTimes) {
    // No cached height: measured at the natural width, then at the decided one.
    Column column{600.0f, {}};
    auto p = plan({1400.0f, 800.0f}, 4, 3, std::nullopt, column.measure());
    EXPECT_EQ(column.widths.size(), 2u);
    EXPECT_EQ(p.column_height, 600.0f);

    // A narrow window measured at the natural width needs no second layout.
    Column narrow{600.0f, {}};
    p = plan({800.0f, 800.0f}, 4, 3, std::nullopt, narrow.measure());
    EXPECT_EQ(narrow.widths.size(), 1u);

    // A stale cached height that changes the decision: a third layout at the corrected width,
    // while the report keeps the height of the first decided width.
    Column grown{900.0f, {}};
    p = plan({1200.0f, 800.0f}, 4, 3, 600.0f, grown.measure());
    ASSERT_EQ(grown.widths.size(), 2u);
    EXPECT_FLOAT_EQ(grown.widths[0], 4 * 190.0f + 30);  // decided with 600: no scrollbar
    EXPECT_FLOAT_EQ(grown.widths[1], 4 * 187.5f + 30);  // corrected: the scrollbar's room
    EXPECT_FLOAT_EQ(p.decision.column_width, 187.5f);
    EXPECT_EQ(p.report.natural_height, 932.0f);
    EXPECT_EQ(p.column_height, 900.0f);
}

}  // namespace

// ---- The widget ------------------------------------------------------------------------------

namespace {

struct ChartPressed {};

struct LayoutHarness {
    std::optional<std::uint64_t> key = 1;
    int rebuilds = 0;
    ui::testing::Harness harness;

    explicit LayoutHarness(ui::Size viewport)
        : harness(viewport, [this] {
              ++rebuilds;
              std::vector<ui::Element> children;
              children.emplace_back(ui::widget::Space(ui::Length::fill(), ui::Length::fill()));
              children.emplace_back(
                  ui::widget::Space(ui::Length::fill(), ui::Length::fixed(600.0f)));
              children.emplace_back(
                  ui::widget::Button(ui::widget::Space(ui::Length::fill(), ui::Length::fill()))
                      .width(ui::Length::fill())
                      .height(ui::Length::fill())
                      .on_press(ChartPressed{}));
              return ui::Element(
                  ProfileLayout(key, std::move(children), 4).on_report([](ProfileLayoutReport r) {
                      return ui::Message::make(r);
                  }));
          }) {}

    std::vector<ProfileLayoutReport> reports() {
        std::vector<ProfileLayoutReport> out;
        for (auto& m : harness.take_messages()) {
            if (auto* r = m.get_if<ProfileLayoutReport>()) {
                out.push_back(*r);
            }
        }
        return out;
    }
    int chart_presses() {
        int n = 0;
        for (auto& m : harness.take_messages()) {
            n += m.get_if<ChartPressed>() != nullptr ? 1 : 0;
        }
        return n;
    }
};

TEST(ProfileLayoutWidget, PublishesItsReportOncePerChangedLayout) {
    LayoutHarness h({2000.0f, 900.0f});
    (void)h.harness.redraw(ui::Clock::now());
    EXPECT_EQ(h.reports(),
              (std::vector{ProfileLayoutReport{1140.0f, 632.0f, 2000.0f, 900.0f, true}}));
    // Unchanged: nothing more.
    h.harness.rebuild();
    (void)h.harness.redraw(ui::Clock::now());
    EXPECT_TRUE(h.reports().empty());
    // A new key with the same outcome is told again.
    h.key = 2;
    h.harness.rebuild();
    (void)h.harness.redraw(ui::Clock::now());
    EXPECT_EQ(h.reports().size(), 1u);
    // A narrower window changes the outcome: no chart.
    h.harness.resize({1400.0f, 800.0f});
    (void)h.harness.redraw(ui::Clock::now());
    EXPECT_EQ(h.reports(),
              (std::vector{ProfileLayoutReport{1140.0f, 632.0f, 1400.0f, 800.0f, false}}));
}

TEST(ProfileLayoutWidget, ChartWithoutAPlaceGetsNoEvents) {
    LayoutHarness h({2000.0f, 900.0f});
    (void)h.harness.redraw(ui::Clock::now());
    (void)h.reports();
    h.harness.click({1500.0f, 400.0f});  // inside the chart beside the columns
    EXPECT_EQ(h.chart_presses(), 1);

    h.harness.resize({1400.0f, 800.0f});
    // Where the empty chart node sits, and where the chart was: nothing reaches it.
    h.harness.click({0.5f, 0.5f});
    h.harness.click({1300.0f, 700.0f});
    EXPECT_EQ(h.chart_presses(), 0);
}

TEST(ProfileLayoutWidget, NarrowWindowScrollsTheContent) {
    LayoutHarness h({800.0f, 500.0f});
    (void)h.harness.redraw(ui::Clock::now());
    const auto reports = h.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].chart_shown);
    // The content (1140 x 632) exceeds the viewport both ways: the pointer over the
    // vertical bar grabs it.
    h.harness.move_cursor({795.0f, 20.0f});
    EXPECT_NE(h.harness.mouse_interaction(), ui::mouse::Interaction::None);
    const auto pixels = h.harness.render(ui::Theme::dark());
    EXPECT_EQ(pixels.width, 800u);
}

}  // namespace
