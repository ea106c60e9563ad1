#include <vector>

#include <gtest/gtest.h>

#include <quorvane/widget/profile_layout/plan.hpp>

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
