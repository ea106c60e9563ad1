#pragma once
// A busy chart for tests and benchmarks: eight output-like responses of peaking sections on the
// state's grid, in the eight output colours.

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include <dsp/eval.hpp>
#include <quorvane/widget/chart/state.hpp>

namespace quorvane::widget::chart::testing {

inline constexpr std::array<ui::Color, 8> output_colours{{
    {1.0F, 0.302F, 0.302F, 1.0F},
    {1.0F, 0.5412F, 0.0F, 1.0F},
    {0.949F, 0.8157F, 0.1412F, 1.0F},
    {0.3608F, 0.8118F, 0.3608F, 1.0F},
    {0.1804F, 0.7686F, 0.7137F, 1.0F},
    {0.302F, 0.6235F, 1.0F, 1.0F},
    {0.6549F, 0.4824F, 1.0F, 1.0F},
    {1.0F, 0.4353F, 0.8118F, 1.0F},
}};

// A peaking section at f0 with `gain_db` and quality q (sampling at fs).
inline dsp::Biquad peaking(double f0, double gain_db, double q, double fs) {
    const double a = std::pow(10.0, gain_db / 40.0);
    const double w = 2.0 * std::numbers::pi * f0 / fs;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    return {1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a};
}

// `sections` peaking sections for output `channel`, spread over the band.
inline std::vector<dsp::Biquad> channel_sections(std::size_t channel, std::size_t sections,
                                                 double fs) {
    std::vector<dsp::Biquad> out;
    for (std::size_t k = 0; k < sections; ++k) {
        const double f0 = 30.0 * std::pow(1.3, static_cast<double>(k)) *
                          (1.0 + 0.11 * static_cast<double>(channel));
        const double gain =
            (k % 2 == 0 ? 1.0 : -1.0) * (1.0 + static_cast<double>((channel + k) % 5)) * 0.8;
        out.push_back(peaking(std::min(f0, fs * 0.45), gain, 1.4, fs));
    }
    return out;
}

inline Response channel_response(const dsp::LogGrid& grid, std::size_t channel,
                                 std::size_t sections, dsp::EvalScratch& scratch) {
    const double fs = grid.rate == dsp::SampleRate::Sr192 ? 192000.0 : 96000.0;
    Response r;
    dsp::eval_cascade(dsp::simd::simd_level(), channel_sections(channel, sections, fs), grid,
                      scratch, r.values);
    dsp::to_db_phase(dsp::simd::simd_level(), r.values, scratch, r.magnitude_db, r.phase_deg);
    r.frequencies = grid.frequencies;
    r.colour = output_colours[channel % output_colours.size()];
    return r;
}

// Eight traced responses on a grid of `points`, every trace and its phase shown.
inline void fill_scene(ChartState& state, std::size_t points, std::size_t sections) {
    state.grid = dsp::new_log_grid(20.0F, 96000.0F, points, dsp::SampleRate::Sr192);
    state.responses.clear();
    dsp::EvalScratch scratch;
    for (std::size_t c = 0; c < 8; ++c) {
        state.responses.push_back(channel_response(state.grid, c, sections, scratch));
    }
    state.options.show_all_traces = true;
    state.options.show_phase = true;
    state.options.show_chain = true;
    state.paths_dirty = true;
}

}  // namespace quorvane::widget::chart::testing
