// Once warmed, the editor chart's and the overview's refreshes allocate nothing for responses:
// the pool's lists, the cache entries and the spare grid are reused. This executable counts
// heap allocations through a replaced operator new, and the sizes asked for.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/screen/overview/overview.hpp>

#include "chart_refresh_fixture.hpp"
#include "counted_allocations.hpp"

using counted_allocations::allocations;
using counted_allocations::largest;

namespace {

namespace profile = dsp_protocol::profile;
namespace eq = quorvane::screen::filter_editor::editor_type::eq_filters;
using namespace quorvane::widget::chart;
using quorvane::screen::editor::ProfileEditor;

using chart_refresh_fixture::bands;
using chart_refresh_fixture::demo;
using chart_refresh_fixture::fir_taps;

// The smallest list of a response on the editor's 2048-point grid and on the overview's
// 1024-point one (its magnitudes in dB): an allocation this large is a response or grid list
// made afresh.
constexpr std::size_t response_bytes = 2048 * sizeof(float);
constexpr std::size_t overview_response_bytes = 1024 * sizeof(float);

struct Counted {
    std::size_t count = 0;
    std::size_t largest = 0;
};

template <class F>
Counted counted(F&& step) {
    const std::size_t count = allocations.load();
    largest.store(0);
    step();
    return {allocations.load() - count, largest.load()};
}

TEST(ChartRefreshAllocation, AWarmedEditorChartDragStepAllocatesNoResponses) {
    ProfileEditor editor = quorvane::screen::editor::default_editor_state(
        dsp_protocol::ProfileId::One, dsp_protocol::DeviceModel::Ostrel);
    editor.outputs[0].source = quorvane::screen::editor::same(profile::ChannelSource::Both);
    editor.outputs[0].eq = bands(20000);
    editor.outputs[0].fir.applied_taps = fir_taps();
    eq::EqFiltersEditor other = bands(21000);
    ChartOptionsByType options = default_chart_options_by_type();
    options.show_chain = true;
    options.eq.show_all_traces = true;
    options.eq.show_phase = true;
    const EditorTarget target{demo, &editor, 0, EditorType::Eq, true};

    EditorChart chart = initial_editor_chart();
    refresh_editor_chart(chart, target, options);
    for (int warm = 0; warm < 3; ++warm) {
        std::swap(editor.outputs[0].eq, other);
        refresh_editor_chart(chart, target, options);
    }
    for (int step = 0; step < 6; ++step) {
        std::swap(editor.outputs[0].eq, other);
        const Counted c = counted([&] { refresh_editor_chart(chart, target, options); });
        EXPECT_LT(c.largest, response_bytes)
            << "step " << step << ": " << c.count << " allocations";
        const auto state = chart.cell->state.borrow();
        EXPECT_EQ(state->responses.size(), 24U);
        EXPECT_TRUE(state->underlay_response.has_value());
    }
    // An unchanged refresh neither.
    refresh_editor_chart(chart, target, options);
    const Counted unchanged = counted([&] { refresh_editor_chart(chart, target, options); });
    EXPECT_LT(unchanged.largest, response_bytes);
}

TEST(ChartRefreshAllocation, AWarmedOverviewRefreshAllocatesNoResponses) {
    ProfileEditor editor = chart_refresh_fixture::overview_slot();
    eq::EqFiltersEditor other = bands(50000);
    quorvane::screen::overview::Overview overview;
    const quorvane::screen::overview::OverviewSource source{demo, &editor};
    quorvane::screen::overview::refresh_overview(overview, source);
    for (int warm = 0; warm < 3; ++warm) {
        std::swap(editor.outputs[3].eq, other);
        quorvane::screen::overview::refresh_overview(overview, source);
    }
    for (int step = 0; step < 6; ++step) {
        std::swap(editor.outputs[3].eq, other);
        const std::uint64_t generation = overview.traces->generation;
        const Counted c =
            counted([&] { quorvane::screen::overview::refresh_overview(overview, source); });
        EXPECT_EQ(overview.traces->generation, generation + 1);
        EXPECT_LT(c.largest, overview_response_bytes)
            << "step " << step << ": " << c.count << " allocations";
    }
}

}  // namespace
