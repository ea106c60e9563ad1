// The chart's frequency window with its limits, and the mappings between data and plot pixels.
#pragma once

#include <cstdint>
#include <utility>

#include <dsp/types.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <ui/geometry.hpp>

namespace quorvane::widget::chart {

// Lowest and highest frequency in Hz; the flag byte is kept with them and always 0.
struct ViewWindow {
    float fmin = 20.0F;
    float fmax = 96000.0F;
    std::uint8_t flag = 0;
};
// Equal when the flag bytes are and both bounds compare equal (a NaN never does).
bool same_window(const ViewWindow& a, const ViewWindow& b);

// ln of the single-precision 2^(1/24): the narrowest window, 1/24 octave.
inline constexpr double min_view_span = 0.028881135218883105;

float nyquist_frequency(dsp::SampleRate rate);
// full: 20 Hz to the Nyquist frequency; low: 10 Hz to 200 Hz; flag 0.
ViewWindow default_view_window(FrequencyRange range, dsp::SampleRate rate);

// (f, v) → (x, y): x = ln f · scale + offset, y = (1 − (v − value_min) / value_span) · height.
struct DataToScreen {
    float offset = 0.0F;
    float scale = 0.0F;
    float value_min = 0.0F;
    float value_span = 0.0F;
    float height = 0.0F;

    ui::Point operator()(float frequency, float value) const;
};

// (x, y) → (f, v): f = exp((x − offset) / scale), v = value_min − (y − height) · value_per_px.
struct ScreenToData {
    float offset = 0.0F;
    float scale = 0.0F;
    float value_per_px = 0.0F;
    float height = 0.0F;
    float value_min = 0.0F;

    std::pair<float, float> operator()(float x, float y) const;
};

// The window of the natural-log bounds lo, hi kept within 10 Hz..nyquist and 1/24 octave..the
// largest span; `current` when lo or hi is not finite.
ViewWindow clamp_view_window(const ViewWindow& current, double lo, double hi, float nyquist);
// Zooms by `factor` (> 1 zooms in) about `anchor`, which keeps its relative position;
// `current` when anchor or factor is not finite.
ViewWindow zoom_view_window(const ViewWindow& current, float anchor, float factor,
                            dsp::SampleRate rate);

}  // namespace quorvane::widget::chart
