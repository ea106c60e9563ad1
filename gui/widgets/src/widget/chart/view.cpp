/*
 * Does the chart's view arithmetic in natural logarithms of Hz, so that equal frequency ratios
 * take equal widths. zoom_view_window works out new log limits around an anchor and hands them to
 * clamp_view_window, which fits them between 10 Hz and the Nyquist frequency. DataToScreen and
 * ScreenToData convert between chart values and pixels.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include <quorvane/member_count.hpp>
#include <quorvane/widget/chart/view.hpp>

namespace quorvane::widget::chart {
namespace {

const double ln_10 = std::log(10.0);

}  // namespace

static_assert(member_count<ViewWindow>() == 3, "same_window compares every member");

bool same_window(const ViewWindow& a, const ViewWindow& b) {
    return a.flag == b.flag && a.fmin == b.fmin && a.fmax == b.fmax;
}

float nyquist_frequency(dsp::SampleRate rate) {
    return rate == dsp::SampleRate::Sr192 ? 96000.0F : 48000.0F;
}

ViewWindow default_view_window(FrequencyRange range, dsp::SampleRate rate) {
    if (range == FrequencyRange::Low) {
        return {10.0F, 200.0F, 0};
    }
    return {20.0F, nyquist_frequency(rate), 0};
}

// value_min lands at y = height and value_min + value_span at y = 0. The frequency must be above
// zero for the logarithm.
ui::Point DataToScreen::operator()(float frequency, float value) const {
    return {std::log(frequency) * scale + offset,
            (1.0F - (value - value_min) / value_span) * height};
}

std::pair<float, float> ScreenToData::operator()(float x, float y) const {
    return {std::exp((x - offset) / scale), value_min - (y - height) * value_per_px};
}

// lo and hi are logarithms. A window past a limit is shifted with its span kept: at a 48000 Hz
// Nyquist, 100 to 96000 Hz becomes 50 to 48000 Hz, if min_view_span allows that ratio of 960.
ViewWindow clamp_view_window(const ViewWindow& current, double lo, double hi, float nyquist) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return current;
    }
    const double c = std::log(static_cast<double>(nyquist));
    const double max_span = c - ln_10;
    const double min_span = std::min(max_span, min_view_span);
    const double span = std::min(max_span, std::max(min_span, hi - lo));
    constexpr double huge = 8.988465674311579e307;
    // Halving first keeps the sum of two very large limits from overflowing.
    const double mid =
        (std::abs(lo) > huge || std::abs(hi) > huge) ? lo / 2 + hi / 2 : (lo + hi) / 2;
    double start = mid - span / 2;
    const double end = start + span;
    double top = end;
    if (end > c) {
        start = c - span;
        top = c;
    }
    if (start < ln_10) {
        return {10.000000000000002F, static_cast<float>(std::exp(span + ln_10)), current.flag};
    }
    return {static_cast<float>(std::exp(start)), static_cast<float>(std::exp(top)), current.flag};
}

ViewWindow zoom_view_window(const ViewWindow& current, float anchor, float factor,
                            dsp::SampleRate rate) {
    if (!std::isfinite(anchor) || !std::isfinite(factor)) {
        return current;
    }
    const double m = std::log(static_cast<double>(current.fmin));
    const double l = std::log(static_cast<double>(current.fmax));
    const float nyquist = nyquist_frequency(rate);
    const double max_span = std::log(static_cast<double>(nyquist)) - ln_10;
    const double min_span = std::min(max_span, min_view_span);
    // A zero or negative factor is replaced by a tiny positive one, which widens a non-empty
    // window to max_span.
    const double new_span =
        std::clamp((l - m) / std::max(static_cast<double>(factor), 2.2250738585072014e-308),
                   min_span, max_span);
    const double t = std::clamp(std::log(static_cast<double>(anchor)), m, l);
    // r is the anchor's relative place in the window, kept so that the anchor stays put while
    // zooming.
    const double r = l == m ? 0.5 : (t - m) / (l - m);
    const double lo = t - r * new_span;
    return clamp_view_window(current, lo, lo + new_span, nyquist);
}

}  // namespace quorvane::widget::chart
