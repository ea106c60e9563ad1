/*
 * Pins down how chart axis values are chosen and turned into text. The label tests cover number
 * formatting, estimated text widths and the spacing those widths demand. The tick tests then cover
 * wide logarithmic windows, where candidates compete for room, and narrow windows, where one
 * linear step is picked, its multiples are listed and its decimals decide the label text. Most
 * expectations are exact, so a change to a width, a spacing or the order of candidates can shift
 * whole tables.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quorvane/widget/chart/labels.hpp>
#include <quorvane/widget/chart/ticks.hpp>

namespace {

using namespace quorvane::widget::chart;

// The formatted text keeps its decimals and the label drops trailing zeros after the point, so
// 20.00 becomes 20 while 100 stays whole. The kilo form is chosen after rounding: 999.96 at one
// decimal rounds to 1000.0 and so reads 1.00k. Negative values stay plain, as -1500 shows.
TEST(ChartLabels, FormatsPlainAndKiloForms) {
    const struct {
        float value;
        std::size_t decimals;
        std::size_t kilo;
        const char* formatted;
        const char* label;
    } cases[] = {
        {1500.0F, 0, 1, "1.5k", "1.5k"},  {2000.0F, 0, 0, "2k", "2k"},
        {999.96F, 1, 2, "1.00k", "1k"},   {-1500.0F, 0, 0, "-1500", "-1500"},
        {0.5F, 1, 0, "0.5", "0.5"},       {2000.0F, 1, 1, "2.0k", "2k"},
        {1500.0F, 0, 2, "1.50k", "1.5k"}, {20.0F, 2, 0, "20.00", "20"},
        {100.0F, 0, 0, "100", "100"},     {0.25F, 3, 0, "0.250", "0.25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_frequency_value(c.value, c.decimals, c.kilo), c.formatted) << c.value;
        EXPECT_EQ(frequency_label_text(c.value, c.decimals, c.kilo), c.label) << c.value;
    }
}

TEST(ChartLabels, DecimalsNeeded) {
    EXPECT_EQ(decimals_needed(0.0), 0U);
    EXPECT_EQ(decimals_needed(20.0), 0U);
    EXPECT_EQ(decimals_needed(0.25), 2U);
    EXPECT_EQ(decimals_needed(0.004), 3U);
    // A fraction that never ends stops at six decimals.
    EXPECT_EQ(decimals_needed(1.0 / 3.0), 6U);
    EXPECT_EQ(label_decimals(1500.0), (Decimals{0, 1}));
    // The second number counts decimals in kilo form: 0.25 is 0.00025k, hence five.
    EXPECT_EQ(label_decimals(0.25), (Decimals{2, 5}));
    EXPECT_EQ(value_decimals(1500.0F), (Decimals{0, 1}));
    EXPECT_EQ(value_decimals(2.5F), (Decimals{1, 0}));
}

TEST(ChartLabels, EstimatedWidthsAndSpacing) {
    const struct {
        const char* text;
        float width;
    } widths[] = {{"", 0.0F},       {"2", 8.008F},     {"20", 16.016F},
                  {"48k", 23.366F}, {"1.5k", 27.048F}, {"12.35k", 43.064F}};
    for (const auto& w : widths) {
        EXPECT_NEAR(label_width(w.text), w.width, 1e-4F) << w.text;
    }
    // Spacing is the mean of the two widths plus 10, but at least 35. Here 16.016 + 10 stays under
    // that floor; for 12.35k and 12.4k, (43.064 + 35.056) / 2 + 10 gives 49.06.
    EXPECT_FLOAT_EQ(label_spacing("20", "50"), 35.0F);
    EXPECT_FLOAT_EQ(label_spacing("10k", "20k"), 35.0F);
    EXPECT_NEAR(label_spacing("12.35k", "12.4k"), 49.06F, 1e-3F);
    // A character outside the table counts 0.6 whatever its encoded length.
    EXPECT_NEAR(label_width("\xC2\xB0"), 8.4F, 1e-4F);
}

// Only the first box overlaps the cover, and it comes back grown by 1 on each side. The other two
// merely touch the cover's edges at x = 0 and x = 15, which does not count as overlap.
TEST(ChartLabels, CoveredBoxesOverlapAndGrow) {
    const ui::Rectangle cover{0.0F, 95.0F, 15.0F, 30.0F};
    const std::vector<ui::Rectangle> boxes{
        {10.0F, 100.0F, 20.0F, 18.2F}, {-20.0F, 100.0F, 20.0F, 18.2F}, {15.0F, 100.0F, 5.0F, 5.0F}};
    const auto covered = covered_label_boxes(cover, boxes);
    ASSERT_EQ(covered.size(), 1U);
    EXPECT_FLOAT_EQ(covered[0].x, 9.0F);
    EXPECT_FLOAT_EQ(covered[0].y, 99.0F);
    EXPECT_FLOAT_EQ(covered[0].width, 22.0F);
    EXPECT_FLOAT_EQ(covered[0].height, 20.2F);
}

// Ticks arrive in acceptance order, so they are sorted here for the ascending tables and for
// binary_search, which needs sorted input.
std::vector<std::uint32_t> sorted_ticks(float fmin, float fmax, float width, float spacing,
                                        std::optional<float> scale) {
    auto ticks = chart_frequency_ticks(fmin, fmax, width, spacing, scale);
    std::sort(ticks.begin(), ticks.end());
    return ticks;
}

using Ticks = std::vector<std::uint32_t>;

// A candidate is kept only if it has enough room beside those already accepted. From 20 to 96000
// over 900 px a decade takes about 244 px, so 70000 would sit 33.5 px from 96000, under the 35
// asked for, and is left out.
TEST(ChartFrequencyTicks, LabelTables) {
    const struct {
        float fmin;
        float fmax;
        float width;
        Ticks labels;
    } cases[] = {
        {20,
         96000,
         900,
         {20, 30, 50, 70, 100, 200, 300, 500, 700, 1000, 2000, 3000, 5000, 7000, 10000, 20000,
          30000, 50000, 96000}},
        {20,
         48000,
         900,
         {20, 30, 50, 70, 100, 200, 300, 500, 700, 1000, 2000, 3000, 5000, 7000, 10000, 20000,
          30000, 48000}},
        {20,
         20000,
         900,
         {20, 30, 50, 70, 100, 200, 300, 500, 700, 1000, 2000, 3000, 5000, 7000, 10000, 14000,
          20000}},
        {10, 200, 900, {10, 20, 30, 40, 50, 60, 70, 80, 100, 120, 140, 160, 200}},
        {20, 96000, 400, {20, 100, 300, 1000, 3000, 10000, 30000, 96000}},
        {20, 96000, 1600, {20,   30,    40,    50,    70,    100,   200,   300,
                           400,  500,   700,   1000,  2000,  3000,  4000,  5000,
                           7000, 10000, 20000, 30000, 40000, 50000, 70000, 96000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted_ticks(c.fmin, c.fmax, c.width, 35.0F, 1.0F), c.labels)
            << c.fmin << ".." << c.fmax << " at " << c.width;
    }
    // A width of 0 or less is 900 px.
    EXPECT_EQ(sorted_ticks(20, 96000, 0, 35.0F, 1.0F), sorted_ticks(20, 96000, 900, 35.0F, 1.0F));
    EXPECT_EQ(sorted_ticks(20, 96000, -5, 35.0F, 1.0F), sorted_ticks(20, 96000, 900, 35.0F, 1.0F));
    // Acceptance order: tier by tier.
    const auto unsorted = chart_frequency_ticks(20, 96000, 900, 35.0F, 1.0F);
    // The upper end of the window goes first, ahead of the powers of ten, so it wins its place
    // over close neighbours such as 70000.
    EXPECT_THAT(std::vector<std::uint32_t>(unsorted.begin(), unsorted.begin() + 5),
                testing::ElementsAre(96000, 100, 1000, 10000, 20));
}

// Each label must have a grid line under it. The tighter 14 px spacing lets in 80 (about 24 px
// from 100) but still refuses 90 (about 11 px).
TEST(ChartFrequencyTicks, GridLines) {
    const auto lines = sorted_ticks(20, 96000, 900, 14.0F, std::nullopt);
    const auto labels = sorted_ticks(20, 96000, 900, 35.0F, 1.0F);
    for (const std::uint32_t v : labels) {
        EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), v)) << v;
    }
    for (const std::uint32_t v :
         {40U, 60U, 80U, 400U, 600U, 800U, 4000U, 6000U, 8000U, 40000U, 60000U, 80000U, 70000U}) {
        EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), v)) << v;
    }
    for (const std::uint32_t v : {90U, 900U, 9000U, 90000U}) {
        EXPECT_FALSE(std::binary_search(lines.begin(), lines.end(), v)) << v;
    }
}

TEST(ChartFrequencyTicks, EdgesAndEmptyWindows) {
    EXPECT_TRUE(chart_frequency_ticks(0, 100, 900, 35, 1.0F).empty());
    EXPECT_TRUE(chart_frequency_ticks(-1, 100, 900, 35, 1.0F).empty());
    EXPECT_TRUE(chart_frequency_ticks(100, 100, 900, 35, 1.0F).empty());
    // NaN makes every ordered comparison false, so a plain fmax <= fmin test would not catch it.
    EXPECT_TRUE(chart_frequency_ticks(NAN, NAN, 900, 35, 1.0F).empty());
    // Near the Nyquist frequency but not on it: its rounded value lies above fmax and is dropped.
    for (const float fmax : {96000.5F, 95999.5F}) {
        const auto ticks = chart_frequency_ticks(20, fmax, 900, 35, 1.0F);
        EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 96000U), 0) << fmax;
    }
    // 5000000000 does not fit in 32 bits and must be dropped rather than wrap around.
    EXPECT_EQ(decade_multiples(1000000000U, {2, 5}), Ticks{2000000000U});
}

// A step is multiplier times ten to the exponent, so {5, 1} is 50 and gives 150, 200 and so on to
// 400. The last value can fall short of the window's end: 48000 is no multiple of 5000, so that
// case ends at 45000.
TEST(NarrowWindowStep, StepsAndLabels) {
    const struct {
        float fmin;
        float fmax;
        TickStep step;
        std::size_t count;
        float first;
        float last;
    } cases[] = {
        {150, 400, {5, 1}, 6, 150, 400},         {1000, 1200, {2, 1}, 11, 1000, 1200},
        {10, 12, {2, -1}, 11, 10, 12},           {10, 10.3F, {5, -2}, 7, 10, 10.3F},
        {40000, 48000, {1, 3}, 9, 40000, 48000}, {20000, 48000, {5, 3}, 6, 20000, 45000},
    };
    for (const auto& c : cases) {
        const auto step = narrow_window_step(c.fmin, c.fmax, 900.0F);
        ASSERT_TRUE(step) << c.fmin;
        EXPECT_EQ(*step, c.step) << c.fmin << ".." << c.fmax;
        const auto values = linear_tick_values(step->multiplier, step->exponent, c.fmin, c.fmax);
        // Has to stop the test on a mismatch, since front() and back() are undefined on an empty
        // vector.
        ASSERT_EQ(values.size(), c.count) << c.fmin;
        EXPECT_EQ(values.front(), c.first);
        EXPECT_EQ(values.back(), c.last);
    }
    const auto texts = [](float fmin, float fmax) {
        const auto step = narrow_window_step(fmin, fmax, 900.0F);
        // Decimals come from the step, not from each value: a step of 20 is 0.02k, so two kilo
        // decimals keep 1.02k and 1.04k apart.
        const Decimals d = label_decimals(step->value());
        std::vector<std::string> out;
        for (const float v : linear_tick_values(step->multiplier, step->exponent, fmin, fmax)) {
            out.push_back(frequency_label_text(v, d.decimals, d.kilo_decimals));
        }
        return out;
    };
    EXPECT_THAT(texts(1000, 1200),
                testing::ElementsAre("1k", "1.02k", "1.04k", "1.06k", "1.08k", "1.1k", "1.12k",
                                     "1.14k", "1.16k", "1.18k", "1.2k"));
    EXPECT_THAT(texts(40000, 48000), testing::Contains("47k"));
    // At 300 px one 1000 Hz step is about 34.6 px at the top: too narrow for two labels.
    EXPECT_EQ(narrow_window_step(40000, 48000, 300.0F), (TickStep{2, 3}));
    EXPECT_THAT(linear_tick_values(2, 3, 40000, 48000),
                testing::ElementsAre(40000, 42000, 44000, 46000, 48000));
    // Half a decade or more has no narrow step.
    EXPECT_FALSE(narrow_window_step(20, 96000, 900));
    EXPECT_FALSE(narrow_window_step(100, 1000, 900));
    // The ratio here is the square root of ten, exactly half a decade, so the limit itself is
    // already too wide.
    EXPECT_FALSE(narrow_window_step(100, 316.22777F, 900));
    // The finest step, although the span holds only four.
    EXPECT_EQ(narrow_window_step(1000, 1000.004F, 900), (TickStep{1, -3}));
}

TEST(NarrowWindowStep, LinearValuesAreRoundedProducts) {
    const auto values = linear_tick_values(5, -2, 10.0F, 10.3F);
    ASSERT_EQ(values.size(), 7U);
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Each value is a whole-number product divided once, from 200 * 5 / 100 = 10 to 206 * 5 /
        // 100 = 10.3. Adding 0.05 repeatedly would gather rounding error and break these exact
        // comparisons.
        EXPECT_EQ(values[k], static_cast<float>(static_cast<double>((200 + k) * 5) / 100.0));
    }
    EXPECT_EQ(values.back(), 10.3F);
    // No whole number lies between 10.2 and 10.8, so the list is empty.
    EXPECT_TRUE(linear_tick_values(1, 0, 10.2F, 10.8F).empty());
}

}  // namespace
