#pragma once
// The edit the chart-refresh tests and benchmarks measure: an output with 24 bands (one of them
// moved by the edit) and a 4,096-tap FIR, on a demo unit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <dsp_device/session/session.hpp>
#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_editor.hpp>

namespace chart_refresh_fixture {

inline const dsp_device::session::DeviceId demo{
    dsp_device::session::DeviceId::Demo{dsp_protocol::DeviceModel::Ostrel}};

// 24 bands; band 5 at `moved` tenths of a hertz.
inline quorvane::screen::filter_editor::editor_type::eq_filters::EqFiltersEditor bands(
    std::uint32_t moved) {
    namespace profile = dsp_protocol::profile;
    std::vector<profile::EqFilter> filters;
    for (std::uint32_t i = 0; i < 24; ++i) {
        const std::uint32_t tenths = i == 5 ? moved : 300 + i * 3700;
        filters.push_back(profile::EqFilter{true, profile::Peq{tenths, -30, 300}});
    }
    return quorvane::screen::filter_editor::editor_type::eq_filters::eq_filters_editor_from_filters(
        std::move(filters));
}

// The overview's slot: every output with 24 bands of its own, fed from the left and the right
// in turn.
inline quorvane::screen::editor::ProfileEditor overview_slot() {
    namespace editor = quorvane::screen::editor;
    namespace profile = dsp_protocol::profile;
    editor::ProfileEditor slot = editor::default_editor_state(dsp_protocol::ProfileId::One,
                                                              dsp_protocol::DeviceModel::Ostrel);
    for (std::size_t k = 0; k < slot.outputs.size(); ++k) {
        slot.outputs[k].source =
            editor::same(k % 2 == 0 ? profile::ChannelSource::Left : profile::ChannelSource::Right);
        slot.outputs[k].eq = bands(static_cast<std::uint32_t>(2000 + 1000 * k));
    }
    return slot;
}

inline std::shared_ptr<const std::vector<double>> fir_taps() {
    std::vector<double> taps(4096);
    for (std::size_t n = 0; n < taps.size(); ++n) {
        const double x = static_cast<double>(n) - 2047.5;
        taps[n] = std::exp(-x * x / 2.0e5) * std::cos(0.01 * x) / 500.0;
    }
    return std::make_shared<const std::vector<double>>(std::move(taps));
}

}  // namespace chart_refresh_fixture
