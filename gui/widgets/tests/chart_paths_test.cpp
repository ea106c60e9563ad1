/*
 * Checks the steps between response data and drawn traces: the view window and its transforms,
 * trace paths, the combined total, cache invalidation, drawing order and meshes. Most tests take a
 * laid-out cell, put responses into its state, run a rebuild and compare the points in pixels.
 * Paths must be rebuilt after responses or options change, since trace_list and the meshes work
 * from the built paths. Products are compared with a reference table read from disk. No renderer
 * or event is involved.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quorvane/widget/chart/paths.hpp>

#include "log_capture.hpp"

namespace {

using namespace quorvane::widget::chart;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A state with a laid-out plot of W × H over the default window and standard range.
std::unique_ptr<ChartCell> laid_out(float width, float height) {
    auto cell = std::make_unique<ChartCell>();
    // This guard is released after the return value has been made. That is fine because returning
    // moves just the pointer, while the cell it borrows from stays at the same address.
    auto state = cell->state.borrow_mut();
    state->plot_size = {width, height};
    // Stands in for a layout pass: from plot_size and the window it derives the transforms and the
    // x position of each grid frequency.
    refresh_chart_transforms(*state);
    return cell;
}

Response flat_response(const FrequencyList& frequencies, float db, float phase,
                       ui::Color colour = total_colour) {
    // The level goes into both values and magnitude_db, but the phase into phase_deg alone: values
    // stay real, so a total multiplied from them has phase 0.
    Response r;
    const std::size_t n = frequencies->size();
    // Decibels to an amplitude factor: 6 dB gives about 1.995, and 0 dB gives exactly 1.
    const double gain = std::pow(10.0, static_cast<double>(db) / 20.0);
    r.values.assign(n, {gain, 0.0});
    r.magnitude_db.assign(n, db);
    r.phase_deg.assign(n, phase);
    // Shares the list object instead of copying it, so the response sits on the grid that
    // x_positions was computed for.
    r.frequencies = frequencies;
    r.colour = colour;
    return r;
}

TEST(ChartState, InitialStatesHaveFreshCacheIdsAndTheFullWindow) {
    std::set<std::uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
        const ChartState state = initial_chart_state();
        const auto& c = state.trace_caches;
        for (const auto* cache : {&c.underlay.geometry, &c.total.geometry, &c.extra.geometry,
                                  &c.highlight_geometry, &c.legend_geometry}) {
            ids.insert(cache->id);
        }
        EXPECT_EQ(state.view.fmin, 20.0F);
        EXPECT_EQ(state.view.fmax, 96000.0F);
        EXPECT_EQ(state.grid.size(), 1024U);
        EXPECT_EQ(state.grid.rate, dsp::SampleRate::Sr192);
        EXPECT_TRUE(state.responses.empty());
        EXPECT_EQ(state.drag_state, DragState::Idle);
    }
    // Two states with five caches each: any id shared within or between them would make the set
    // smaller.
    EXPECT_EQ(ids.size(), 10U);
}

TEST(ChartView, TransformsMapTheWindowOntoThePlot) {
    auto cell = laid_out(1000.0F, 200.0F);
    auto state = cell->state.borrow_mut();
    EXPECT_NEAR(state->to_screen_magnitude(20.0F, 0.0F).x, 0.0F, 1e-3F);
    EXPECT_NEAR(state->to_screen_magnitude(96000.0F, 0.0F).x, 1000.0F, 1e-2F);
    // The standard range runs from 12 dB at the top edge to -24 dB at the bottom, 36 dB over the
    // full height.
    EXPECT_FLOAT_EQ(state->to_screen_magnitude(20.0F, 12.0F).y, 0.0F);
    EXPECT_FLOAT_EQ(state->to_screen_magnitude(20.0F, -24.0F).y, 200.0F);
    // Halfway down this is -6 dB. Mapping the pair back must return the same pixel, which ties the
    // two directions of the transform together.
    const auto [f, v] = state->to_data_magnitude(500.0F, 100.0F);
    const ui::Point back = state->to_screen_magnitude(f, v);
    EXPECT_NEAR(back.x, 500.0F, 1e-2F);
    EXPECT_NEAR(back.y, 100.0F, 1e-3F);
    ASSERT_EQ(state->x_positions.size(), 1024U);
    EXPECT_NEAR(state->x_positions.front(), 0.0F, 1e-3F);
    EXPECT_NEAR(state->x_positions.back(), 1000.0F, 1e-2F);
}

TEST(ChartView, ClampKeepsLimitsAndSpan) {
    const ViewWindow current{100.0F, 1000.0F, 0};
    // Not finite: unchanged.
    const ViewWindow same = clamp_view_window(current, std::log(5.0), NAN, 48000.0F);
    // One bad end is enough to reject the request: the lower end, 5 Hz, was finite but is not
    // applied either.
    EXPECT_EQ(same.fmin, 100.0F);
    // Below 10 Hz: pinned at 10 Hz with the span kept.
    const ViewWindow low = clamp_view_window(current, std::log(2.0), std::log(20.0), 48000.0F);
    // The literal rounds to 10.0F, since floats near 10 are about 1e-6 apart, so the pinned end
    // must be exact. The requested 2 to 20 Hz keeps its ratio of 10 and becomes 10 to 100 Hz.
    EXPECT_EQ(low.fmin, 10.000000000000002F);
    EXPECT_NEAR(low.fmax, 100.0F, 1e-3F);
    // Beyond Nyquist: pinned at the top.
    const ViewWindow high =
        clamp_view_window(current, std::log(30000.0), std::log(60000.0), 48000.0F);
    // 30 to 60 kHz has a ratio of 2, so with the top held at 48 kHz the bottom lands on 24 kHz.
    EXPECT_FLOAT_EQ(high.fmax, 48000.0F);
    EXPECT_NEAR(high.fmin, 24000.0F, 0.1F);
    // Too wide: the largest span, 10 Hz to Nyquist.
    const ViewWindow wide = clamp_view_window(current, std::log(1.0), std::log(1e6), 48000.0F);
    EXPECT_NEAR(wide.fmin, 10.0F, 1e-4F);
    EXPECT_FLOAT_EQ(wide.fmax, 48000.0F);
}

TEST(ChartView, ZoomNeverGoesBelowOneTwentyFourthOfAnOctave) {
    ViewWindow w{20.0F, 96000.0F, 0};
    // Each step divides the logarithmic span by 1.25. From ln 4800 = 8.48 down to 0.0289 takes 26
    // steps, so the remaining ones run against the limit and must not move past it.
    for (int i = 0; i < 200; ++i) {
        w = zoom_view_window(w, 1000.0F, 1.25F, dsp::SampleRate::Sr192);
    }
    EXPECT_NEAR(std::log(static_cast<double>(w.fmax) / static_cast<double>(w.fmin)), min_view_span,
                1e-5);
    // 2^(1/24) = 1.0293022, so the smallest span is ln 2 / 24.
    EXPECT_NEAR(std::log(1.0293022F), static_cast<float>(min_view_span), 1e-6F);
    ViewWindow out{20.0F, 20000.0F, 0};
    // The first step already asks for 6.91 / 0.8 = 8.63, more than the widest span of 8.48; the
    // others check that the limit is stable.
    for (int i = 0; i < 50; ++i) {
        out = zoom_view_window(out, 1000.0F, 0.8F, dsp::SampleRate::Sr96);
    }
    EXPECT_NEAR(out.fmin, 10.0F, 1e-3F);
    EXPECT_FLOAT_EQ(out.fmax, 48000.0F);
    // An anchor that is not a number leaves the window as it is instead of spreading into both
    // ends.
    const ViewWindow unchanged = zoom_view_window(out, NAN, 2.0F, dsp::SampleRate::Sr96);
    EXPECT_EQ(unchanged.fmin, out.fmin);
    // An anchor outside the window zooms about the nearer edge.
    const ViewWindow edge =
        zoom_view_window({100.0F, 1000.0F, 0}, 5000.0F, 2.0F, dsp::SampleRate::Sr96);
    // The anchor of 5000 Hz acts as 1000 Hz, so that end stays put while the other moves up to
    // about 316 Hz.
    EXPECT_NEAR(edge.fmax, 1000.0F, 1e-2F);
}

TEST(TracePath, FlatZeroDbLiesAtOneThirdOfThePlot) {
    auto cell = laid_out(900.0F, 300.0F);
    auto state = cell->state.borrow_mut();
    const TracePath path = build_trace_path(*state, flat_response(state->grid.frequencies, 0, 0));
    // A straight line is reduced to its two end points, although the grid has 1024.
    ASSERT_EQ(path.points.size(), 2U);
    for (const auto& p : path.points) {
        // 0 dB lies 12 dB below the top of a 36 dB range: 12 / 36 × 300 = 100.
        EXPECT_FLOAT_EQ(p.y, 100.0F);
    }
    EXPECT_FALSE(path.peak_marker_x);
    EXPECT_TRUE(path.built);
    ASSERT_EQ(path.phase_runs.size(), 1U);
    // Phase 0° lies in the middle of the plot, at half of 300 px.
    EXPECT_FLOAT_EQ(path.phase_runs[0].front().y, 150.0F);
}

TEST(TracePath, AStretchAboveTheTopIsClampedWithAMarkerMidway) {
    auto cell = laid_out(900.0F, 300.0F);
    auto state = cell->state.borrow_mut();
    Response r = flat_response(state->grid.frequencies, 0, 0);
    for (std::size_t i = 400; i < 500; ++i) {
        r.magnitude_db[i] = 52.0F;  // 40 dB above the range
    }
    // 40 dB above the top is 333 px, more than the plot's height of 300, so the points are held at
    // y = -300.
    const TracePath path = build_trace_path(*state, r);
    const float first = state->x_positions[400];
    const float last = state->x_positions[499];
    EXPECT_THAT(path.points, testing::Contains(polyline::Point{first, -300.0F}));
    EXPECT_THAT(path.points, testing::Contains(polyline::Point{last, -300.0F}));
    ASSERT_TRUE(path.peak_marker_x);
    // The marker sits midway between the first and last point of the stretch in pixels, not at its
    // middle index.
    EXPECT_FLOAT_EQ(*path.peak_marker_x, (first + last) * 0.5F);
    // Far below: clamped to 2H.
    r.magnitude_db.assign(r.magnitude_db.size(), -500.0F);
    const TracePath low = build_trace_path(*state, r);
    // -500 dB would lie more than 4000 px down. Holding it at 600 keeps coordinates bounded, and
    // still leaves the line well outside the plot.
    EXPECT_FLOAT_EQ(low.points.front().y, 600.0F);
    EXPECT_FALSE(low.peak_marker_x);
}

TEST(TracePath, PhaseWrapAndCuts) {
    auto cell = laid_out(900.0F, 300.0F);
    auto state = cell->state.borrow_mut();
    // -180° and 180° are the same angle, and it is drawn at the top, y = 0. A little above -180°
    // the line is at the bottom instead: -179.9° gives y = 299.9.
    Response r = flat_response(state->grid.frequencies, 0, -180.0F);
    EXPECT_FLOAT_EQ(build_trace_path(*state, r).phase_runs[0].front().y, 0.0F);
    r.phase_deg.assign(r.phase_deg.size(), -179.9F);
    EXPECT_NEAR(build_trace_path(*state, r).phase_runs[0].front().y, 300.0F, 0.1F);
    // Below −150 dB the phase line is cut; a lone valid point between two cuts disappears.
    r.phase_deg.assign(r.phase_deg.size(), 0.0F);
    for (std::size_t i = 300; i < 600; ++i) {
        // Index 450 is the lone valid point, with cut stretches on both sides of it.
        r.magnitude_db[i] = i == 450 ? 0.0F : -160.0F;
    }
    const TracePath cut = build_trace_path(*state, r);
    // What remains is 0 to 299 and 600 to 1023. The single point would be a third run, but one
    // point makes no line.
    EXPECT_EQ(cut.phase_runs.size(), 2U);
    // The cut concerns the phase alone; the magnitude line runs on through the low stretch.
    EXPECT_FALSE(cut.points.empty());
}

TEST(TracePath, ANonFiniteMagnitudeDropsTheMagnitudeLineWithAWarning) {
    // Created before the path is built, so the warning falls within its lifetime.
    LogCapture log;
    auto cell = laid_out(900.0F, 300.0F);
    auto state = cell->state.borrow_mut();
    Response r = flat_response(state->grid.frequencies, 0, 0);
    r.magnitude_db[500] = nan;
    const TracePath path = build_trace_path(*state, r);
    // One bad value empties the whole magnitude line, while the phase line below is just split
    // around that index.
    EXPECT_TRUE(path.points.empty());
    EXPECT_EQ(path.phase_runs.size(), 2U);
    // ElementsAre demands exactly one message, so the warning is given once for the path.
    EXPECT_THAT(log.messages(), testing::ElementsAre("Chart path contained a non-finite value"));
    EXPECT_EQ(log.events()[0].target, "quorvane::widget::chart");
}

TEST(TracePath, VisibleRangeAndOffGridFrequencies) {
    auto cell = laid_out(900.0F, 300.0F);
    auto state = cell->state.borrow_mut();
    // Ends the window far below the grid's last frequency, so a good part of the points lies off
    // the plot to the right.
    state->view = {20.0F, 20000.0F, 0};
    refresh_chart_transforms(*state);
    const auto& f = *state->grid.frequencies;
    Response r = flat_response(state->grid.frequencies, 0, 0);
    const TracePath path = build_trace_path(*state, r);
    // Index of the first grid frequency above 20 kHz. The path includes this one point beyond the
    // edge, so that the line reaches the edge instead of stopping short of it.
    const auto above = std::upper_bound(f.begin(), f.end(), 20000.0F) - f.begin();
    EXPECT_EQ(path.points.front().x, state->x_positions[0]);
    EXPECT_EQ(path.points.back().x, state->x_positions[static_cast<std::size_t>(above)]);
    // Another list object with equal values maps to the same x positions.
    const auto copy = std::make_shared<const std::vector<float>>(f);
    const TracePath off = build_trace_path(*state, flat_response(copy, 0, 0));
    // Compared with a tolerance because these positions belong to a different list object than the
    // grid's and need not match to the last bit.
    EXPECT_NEAR(off.points.back().x, path.points.back().x, 1e-3F);
}

// The reference table written by chart_totals_reference.py.
struct Reference {
    // Inputs by name, as complex values; level and phase are derived from them when a Response is
    // made.
    std::map<std::string, std::vector<dsp::Complex>> responses;
    // An expected result, with level and phase taken from the table rather than computed here, so
    // they check the chart's own conversion.
    struct Product {
        std::vector<dsp::Complex> values;
        std::vector<double> db;
        std::vector<double> phase;
    };
    std::map<std::string, Product> products;
};

Reference read_reference() {
    const char* folder = std::getenv("QUORVANE_TEST_DATA");
    // Without the environment variable the path is relative to the working directory. A file that
    // cannot be opened yields empty maps, which the size check in the test catches before any
    // lookup.
    std::ifstream in(std::string(folder != nullptr ? folder : "tests/data") + "/chart_totals.txt");
    Reference ref;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream head(line);
        std::string kind;
        std::string name;
        std::size_t count = 0;
        // A block starts with its kind, name and number of rows, and the rows follow directly.
        head >> kind >> name >> count;
        // The count is tested before getline, so the header of the next block is not swallowed.
        for (std::size_t i = 0; i < count && std::getline(in, line); ++i) {
            std::istringstream row(line);
            double re = 0;
            double im = 0;
            row >> re >> im;
            if (kind == "response") {
                ref.responses[name].emplace_back(re, im);
            } else {
                double db = 0;
                double phase = 0;
                // Product rows go on after the complex value with the level and the phase, read
                // from the same stream.
                row >> db >> phase;
                auto& p = ref.products[name];
                p.values.emplace_back(re, im);
                p.db.push_back(db);
                p.phase.push_back(phase);
            }
        }
    }
    return ref;
}

Response reference_response(const Reference& ref, const std::string& name,
                            const FrequencyList& grid) {
    // at() throws for an unknown name, so a misspelt case fails instead of comparing empty data.
    const auto& values = ref.responses.at(name);
    Response r;
    r.values = values;
    const auto db_phase = dsp::response_db_phase(values);
    r.magnitude_db = db_phase.magnitude;
    r.phase_deg = db_phase.phase;
    // A response as long as the grid shares the grid's list. One of another length gets its own
    // list with the first frequencies of the grid, so values and frequencies stay equal in number.
    r.frequencies = values.size() == grid->size()
                        ? grid
                        : std::make_shared<const std::vector<float>>(
                              grid->begin(), grid->begin() + static_cast<long>(values.size()));
    // Red, so that a total in the total colour cannot have taken it from one of its inputs.
    r.colour = {1.0F, 0.0F, 0.0F, 1.0F};
    return r;
}

TEST(ChartTotal, ProductsEqualNumpy) {
    const Reference ref = read_reference();
    ASSERT_EQ(ref.responses.size(), 4U);
    // The product name tells which responses take part. "c" is a factor when it is traced and must
    // leave no mark on the result when it is not.
    const struct {
        std::vector<std::string> traced;
        std::vector<std::string> untraced;
        bool extra;
        const char* product;
    } cases[] = {
        {{"a", "b", "c"}, {}, true, "a_b_c_extra"},
        {{"a"}, {"c"}, true, "a_extra"},
        {{"a", "b"}, {"c"}, false, "a_b"},
    };
    for (const auto& c : cases) {
        auto cell = laid_out(900.0F, 300.0F);
        auto state = cell->state.borrow_mut();
        for (const auto& name : c.traced) {
            state->responses.push_back(reference_response(ref, name, state->grid.frequencies));
        }
        for (const auto& name : c.untraced) {
            state->responses.push_back(reference_response(ref, name, state->grid.frequencies));
            state->responses.back().traced = false;
        }
        if (c.extra) {
            state->extra_response = reference_response(ref, "extra", state->grid.frequencies);
        }
        rebuild_all_paths(*state);
        const auto& expected = ref.products.at(c.product);
        const auto& got = state->total_buffers;
        // ASSERT rather than EXPECT, because the loop below indexes both sides with one counter.
        ASSERT_EQ(got.values.size(), expected.values.size()) << c.product;
        ASSERT_EQ(got.magnitude_db.size(), expected.values.size());
        for (std::size_t i = 0; i < expected.values.size(); ++i) {
            // The bound is relative, 1e-12 of the expected size, plus a small fixed part that
            // keeps it above zero where the expected value itself is close to zero.
            EXPECT_NEAR(std::abs(got.values[i] - expected.values[i]), 0.0,
                        1e-12 * std::abs(expected.values[i]) + 1e-15)
                << c.product << " " << i;
            // Level and phase get far wider bounds than the complex values they are derived from.
            EXPECT_NEAR(got.magnitude_db[i], expected.db[i], 2e-4) << c.product << " " << i;
            EXPECT_NEAR(got.phase_deg[i], expected.phase[i], 2e-3) << c.product << " " << i;
        }
        EXPECT_EQ(state->total_path.colour, total_colour);
        EXPECT_TRUE(state->total_path.built);
        EXPECT_FALSE(state->total_path.points.empty());
    }
}

TEST(ChartTotal, FlatAndShortcuts) {
    auto cell = laid_out(900.0F, 300.0F);
    auto state = cell->state.borrow_mut();
    // Nothing traced, no extra response: the flat 0 dB line.
    rebuild_all_paths(*state);
    // The same two end points as for a flat response at 0 dB: an empty product is a gain of 1.
    ASSERT_EQ(state->total_path.points.size(), 2U);
    EXPECT_FLOAT_EQ(state->total_path.points[0].y, 100.0F);
    EXPECT_EQ(state->total_path.colour, total_colour);

    const ui::Color red{1.0F, 0.0F, 0.0F, 1.0F};
    // 6 dB lies 6 dB below the top of the range, at 6 / 36 × 300 = 50 px.
    Response bump = flat_response(state->grid.frequencies, 6.0F, 0.0F, red);
    // One traced response whose path is not built: built from it, in its colour.
    state->responses = {bump};
    rebuild_all_paths(*state);
    // With show_all_traces off a single filter gets no path of its own, so the total has to be
    // built from the response itself.
    EXPECT_FALSE(state->trace_paths[0].built);
    EXPECT_EQ(state->total_path.colour, red);
    EXPECT_FLOAT_EQ(state->total_path.points[0].y, 50.0F);

    // Shortcut A: one traced response with a built path: a copy of it.
    state->options.show_all_traces = true;
    // The option changes which paths exist, so it takes effect only with this rebuild.
    rebuild_all_paths(*state);
    ASSERT_TRUE(state->trace_paths[0].built);
    EXPECT_EQ(state->total_path.points, state->trace_paths[0].points);
    EXPECT_EQ(state->total_path.colour, red);

    // One traced response and an extra response: their product in the total colour.
    state->extra_response = flat_response(state->grid.frequencies, 6.0F, 0.0F, red);
    // The factors multiply, so their levels add: 6 dB + 6 dB = 12 dB, the top edge of the plot.
    rebuild_all_paths(*state);
    EXPECT_EQ(state->total_path.colour, total_colour);
    EXPECT_NEAR(state->total_path.points[0].y, 0.0F, 1e-3F);  // 12 dB

    // Shortcut B: nothing traced and an extra path: a copy of the extra path.
    state->responses[0].traced = false;
    rebuild_all_paths(*state);
    ASSERT_TRUE(state->extra_path);
    // Neither the one response, now untraced, nor the total colour shows in the result: points and
    // colour are both the extra path's.
    EXPECT_EQ(state->total_path.points, state->extra_path->points);
    EXPECT_EQ(state->total_path.colour, red);
}

TEST(ChartView, ResetToTheDefaultWindowOfARange) {
    // The full range ends at half the sample rate, while the low range is 10 to 200 Hz at either
    // rate.
    const struct {
        FrequencyRange range;
        dsp::SampleRate rate;
        float fmin;
        float fmax;
    } cases[] = {{FrequencyRange::Full, dsp::SampleRate::Sr192, 20.0F, 96000.0F},
                 {FrequencyRange::Full, dsp::SampleRate::Sr96, 20.0F, 48000.0F},
                 {FrequencyRange::Low, dsp::SampleRate::Sr192, 10.0F, 200.0F},
                 {FrequencyRange::Low, dsp::SampleRate::Sr96, 10.0F, 200.0F}};
    for (const auto& c : cases) {
        auto cell = laid_out(900.0F, 300.0F);
        {
            // The inner scope gives the borrow back before reset_chart_view, which takes the whole
            // cell and has to reach the state itself.
            auto state = cell->state.borrow_mut();
            state->grid.rate = c.rate;
            state->view = {100.0F, 1000.0F, 0};
        }
        reset_chart_view(*cell, c.range);
        const auto state = cell->state.borrow();
        EXPECT_EQ(state->view.fmin, c.fmin);
        EXPECT_EQ(state->view.fmax, c.fmax);
        // The reset marks the paths as out of date and leaves the rebuilding to a later step.
        EXPECT_TRUE(state->paths_dirty);
    }
    // Already at the target: nothing but the caches changes.
    auto cell = laid_out(900.0F, 300.0F);
    // Puts a value in place, so that its removal by the reset can be seen.
    cell->tick_set.borrow_mut()->emplace();
    reset_chart_view(*cell, FrequencyRange::Full);
    // The window has not moved, so the existing paths still fit and are not rebuilt for nothing.
    EXPECT_FALSE(cell->state.borrow()->paths_dirty);
    EXPECT_FALSE(cell->tick_set.borrow()->has_value());
}

void fill(GeometryCache& cache) {
    (void)cache.cache.draw({10.0F, 10.0F}, [](ui::widget::CanvasFrame&) {});
}

TEST(ChartCaches, ClearTraceCachesWithoutResponses) {
    TraceCaches caches;
    for (auto* cache : {&caches.underlay.geometry, &caches.total.geometry, &caches.extra.geometry,
                        &caches.highlight_geometry, &caches.legend_geometry}) {
        fill(*cache);
    }
    clear_trace_caches(caches);
    EXPECT_TRUE(caches.underlay.geometry.cache.is_empty());
    EXPECT_TRUE(caches.total.geometry.cache.is_empty());
    EXPECT_TRUE(caches.extra.geometry.cache.is_empty());
    EXPECT_TRUE(caches.highlight_geometry.cache.is_empty());
    // The legend is not tied to the view or the trace shapes, so it survives the clearing.
    EXPECT_FALSE(caches.legend_geometry.cache.is_empty());
    // Meshes are marked stale rather than dropped, which lets a rebuild keep the id and raise the
    // version.
    EXPECT_TRUE(caches.total.normal.stale && caches.total.highlighted.stale);
    EXPECT_TRUE(caches.underlay.normal.stale && caches.extra.highlighted.stale);
}

TEST(ChartCaches, HighlightChangesEmptyOnlyTheirCaches) {
    TraceCaches caches;
    resize_filter_traces(caches.filters, 6);
    // Fills the drawn geometry again before a step, so that each emptied cache can be traced to
    // the call that follows.
    const auto fill_all = [&] {
        for (auto& f : caches.filters) {
            fill(f.geometry);
        }
        fill(caches.total.geometry);
        fill(caches.extra.geometry);
        fill(caches.highlight_geometry);
    };
    fill_all();
    // A highlighted filter is drawn as an additional entry on top, so moving the highlight from 2
    // to 5 touches that overlay and leaves both ordinary traces alone.
    invalidate_highlight_caches(caches, ChartSelection::filter_at(2), ChartSelection::filter_at(5));
    EXPECT_TRUE(caches.highlight_geometry.cache.is_empty());
    EXPECT_FALSE(caches.filters[2].geometry.cache.is_empty());
    EXPECT_FALSE(caches.filters[5].geometry.cache.is_empty());
    EXPECT_FALSE(caches.filters[5].normal.stale);
    fill_all();
    // The total has no overlay entry of its own, so its trace cache is what must be redrawn. The
    // rule covers the old selection as well as the new one: here the highlight is leaving the
    // total.
    invalidate_highlight_caches(caches, ChartSelection::total(), ChartSelection::none());
    EXPECT_TRUE(caches.total.geometry.cache.is_empty());
    EXPECT_FALSE(caches.extra.geometry.cache.is_empty());
    invalidate_highlight_caches(caches, ChartSelection::none(), ChartSelection::extra());
    EXPECT_TRUE(caches.extra.geometry.cache.is_empty());
    // Resizing keeps the records and their ids; new ones get fresh ids.
    const auto id = caches.filters[1].geometry.id;
    resize_filter_traces(caches.filters, 8);
    // A kept id matters because it is what ties a cache to the same trace across a change in the
    // number of filters.
    EXPECT_EQ(caches.filters[1].geometry.id, id);
    EXPECT_NE(caches.filters[7].geometry.id, caches.filters[6].geometry.id);
    resize_filter_traces(caches.filters, 0);
    EXPECT_TRUE(caches.filters.empty());
}

TEST(ChartTraceList, OrderAndHighlight) {
    using Kind = TraceSlot::Kind;
    using Source = TraceSlot::Source;
    auto cell = laid_out(900.0F, 300.0F);
    auto state = cell->state.borrow_mut();
    for (int i = 0; i < 5; ++i) {
        state->responses.push_back(flat_response(state->grid.frequencies, 0, 0));
    }
    state->responses[1].traced = false;
    rebuild_all_paths(*state);
    // With show_all_traces off and nothing selected, the four traced filters appear solely through
    // the total.
    EXPECT_EQ(trace_list(*state), (std::vector<TraceSlot>{{Kind::Total, Source::Total, 0, false}}));
    for (const auto& p : state->trace_paths) {
        EXPECT_FALSE(p.built);
    }
    // Highlighting filter 3 builds only its path and lists it once, on top.
    state->selection = ChartSelection::filter_at(3);
    // No full rebuild is needed: this call finds that the selected filter now needs a path and
    // builds that one.
    rebuild_dirty_paths(*state);
    EXPECT_TRUE(state->trace_paths[3].built);
    EXPECT_FALSE(state->trace_paths[2].built);
    // The last field is the highlight flag; the entry comes last so that it is drawn over the
    // total.
    EXPECT_EQ(trace_list(*state),
              (std::vector<TraceSlot>{{Kind::Total, Source::Total, 0, false},
                                      {Kind::HighlightedFilter, Source::Filter, 3, true}}));
    // Everything shown: traced filters in order (never the untraced one), then total, then 3.
    state->options.show_all_traces = true;
    state->underlay_response = flat_response(state->grid.frequencies, -3, 0);
    state->underlay_response->label = "Chain";
    state->extra_response = flat_response(state->grid.frequencies, 1, 0);
    rebuild_all_paths(*state);
    // Filter 3 appears twice, once in its normal place and once as the highlighted copy on top.
    // Index 1 is skipped, and the others keep their index into the responses.
    EXPECT_EQ(trace_list(*state),
              (std::vector<TraceSlot>{{Kind::Underlay, Source::Underlay, 0, false},
                                      {Kind::Filter, Source::Filter, 0, false},
                                      {Kind::Filter, Source::Filter, 2, false},
                                      {Kind::Filter, Source::Filter, 3, false},
                                      {Kind::Filter, Source::Filter, 4, false},
                                      {Kind::Total, Source::Total, 0, false},
                                      {Kind::Extra, Source::Extra, 0, false},
                                      {Kind::HighlightedFilter, Source::Filter, 3, true}}));
    // The extra response and the single filters get no entry of their own. "Chain" comes from the
    // underlay's label, and its colour is the default that flat_response assigns.
    EXPECT_THAT(legend_entries(*state),
                testing::ElementsAre(LegendEntry{"All EQ filters", total_colour},
                                     LegendEntry{"Chain", total_colour}));
    // An untraced underlay has no path but keeps its legend entry.
    state->underlay_response->traced = false;
    state->options.show_all_traces = false;
    rebuild_all_paths(*state);
    EXPECT_FALSE(state->underlay_path);
    // Down from two entries to one, now that show_all_traces is off.
    EXPECT_EQ(legend_entries(*state).size(), 1U);
}

TEST(ChartMeshes, RebuiltOnlyWhenStaleWithIdsKeptAndVersionsRaised) {
    auto cell = laid_out(900.0F, 300.0F);
    auto state = cell->state.borrow_mut();
    state->responses.push_back(
        flat_response(state->grid.frequencies, 0, 0, ui::Color{1.0F, 1.0F, 1.0F, 0.5F}));
    // Without this the filter would get no path, and its mesh slot would have nothing to hold.
    state->options.show_all_traces = true;
    rebuild_all_paths(*state);
    const ui::Color background = ui::Color::rgb8(40, 40, 40);
    build_trace_meshes(*state, background);
    // A reference into the caches, so the later checks see what each rebuild did to this slot.
    const auto& slot = state->trace_caches.filters[0].normal;
    ASSERT_TRUE(slot.cache);
    const auto id = slot.cache->id;
    EXPECT_EQ(slot.cache->version, 0U);
    const auto first_meshes = slot.cache->meshes;
    // Alpha 0.5 over rgb(40, 40, 40): the opaque mix.
    const auto& vertex = (*slot.cache->meshes)[0].vertices[0];
    // 40/255 = 0.157, so the mix is 0.5 + 0.078 = 0.578. Mixing against the background beforehand
    // lets the mesh be drawn opaque.
    EXPECT_NEAR(vertex.r, 0.5F + 0.5F * 40.0F / 255.0F, 1e-6F);
    EXPECT_EQ(vertex.a, 1.0F);
    // Unchanged: nothing rebuilt.
    build_trace_meshes(*state, background);
    EXPECT_EQ(slot.cache->meshes, first_meshes);
    EXPECT_EQ(slot.cache->version, 0U);
    // Stale: rebuilt under the same id with the next version.
    clear_trace_caches(state->trace_caches);
    // clear_trace_caches alone builds nothing; the new mesh data appears with this call.
    build_trace_meshes(*state, background);
    EXPECT_EQ(slot.cache->id, id);
    EXPECT_EQ(slot.cache->version, 1U);
    EXPECT_NE(slot.cache->meshes, first_meshes);
    // Each trace's mesh has an id of its own, so a cache keyed by id cannot mix up the filter and
    // the total.
    EXPECT_NE(state->trace_caches.total.normal.cache->id, id);
    // One geometry for the filter and one for the total.
    EXPECT_EQ(collect_trace_geometry(*state).size(), 2U);
}

}  // namespace
