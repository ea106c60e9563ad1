/*
 * Computes what the chart's axes show as plain values: frequency, magnitude and phase ticks, label
 * texts, and the tags that follow the pointer. Frequency ticks take one of two routes, a linear
 * step when narrow_window_step finds one for the window and a scaled tick list otherwise.
 * build_tick_set turns the values into plot coordinates through the state's transforms, so those
 * must match the view before it is called. hover_readout_tags works out the label positions again
 * to learn which labels a tag covers.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <quorvane/widget/chart/axis.hpp>
#include <quorvane/widget/chart/ticks.hpp>

namespace quorvane::widget::chart {
namespace {

constexpr float min_label_spacing = 35.0F;
constexpr float min_grid_spacing = 14.0F;
constexpr float min_tick_label_spacing = 18.0F;
constexpr float tag_height = 19.5F;
constexpr float label_box_height = 18.2F;

// Zero, a negative width and NaN all fail the comparison and become 900, so the tick selection
// still has a usable width when the plot has none.
float effective_width(float width) {
    return width > 0.0F ? width : 900.0F;
}

// Each tolerance is one hundred-thousandth of its frequency, so a limit that picked up a little
// float rounding still counts as the edge.
bool ends_at_nyquist(float fmax) {
    return std::fabs(fmax - 48000.0F) <= 0.48F || std::fabs(fmax - 96000.0F) <= 0.96F;
}

// Picks the power of ten that spreads a narrow window over at least 10 units, up to a factor of
// 1000. A span of 0.5 gets 100 and becomes 50.
float label_scale(const ViewWindow& view) {
    const float span = view.fmax - view.fmin;
    if (span >= 10.0F) {
        return 1.0F;
    }
    if (span >= 1.0F) {
        return 10.0F;
    }
    if (span >= 0.1F) {
        return 100.0F;
    }
    return 1000.0F;
}

// Ticks are read as whole numbers, so the window is scaled up first and each tick divided back
// afterwards. That lets a tick fall on a fraction: with a scale of 10, tick 1234 becomes 123.4.
std::vector<float> scaled_ticks(const ViewWindow& view, float width, float spacing, bool labels) {
    const float s = label_scale(view);
    auto ticks = chart_frequency_ticks(view.fmin * s, view.fmax * s, width, spacing,
                                       labels ? std::optional<float>(s) : std::nullopt);
    std::sort(ticks.begin(), ticks.end());
    std::vector<float> out;
    out.reserve(ticks.size());
    for (const std::uint32_t t : ticks) {
        out.push_back(static_cast<float>(t) / s);
    }
    return out;
}

// The estimated width of a tag text at size 15 with its margin.
float tag_width(const std::string& text, float margin) {
    return label_width(text) / 14.0F * 15.0F + margin;
}

std::string whole(float value) {
    // Adding positive zero turns -0.0 into 0.0, so a zero tick prints without a minus sign.
    return fmt::format("{:.0f}", value + 0.0F);
}

}  // namespace

FrequencyLabels frequency_label_values(const ViewWindow& view, float plot_width) {
    const float width = effective_width(plot_width);
    FrequencyLabels out;
    if (const auto step = narrow_window_step(view.fmin, view.fmax, width)) {
        out.values = linear_tick_values(step->multiplier, step->exponent, view.fmin, view.fmax);
        out.decimals = label_decimals(step->value());
        if (ends_at_nyquist(view.fmax)) {
            const float top = view.fmax;
            // The top edge gets its own label unless the last tick already lies on it within one
            // hundred-thousandth; an empty tick list gets the edge alone.
            if (out.values.empty() || std::fabs(out.values.back() - top) > 1e-5F * top) {
                if (!out.values.empty()) {
                    const float last = out.values.back();
                    const auto text = [&](float v) {
                        return frequency_label_text(v, out.decimals.decimals,
                                                    out.decimals.kilo_decimals);
                    };
                    // Pixels between the two labels on the logarithmic axis. In a window from
                    // 24000 to 48000 on 900 pixels, a last tick at 46000 lies about 55 pixels from
                    // the edge.
                    const float distance =
                        std::fabs(std::log(top / last)) / std::log(view.fmax / view.fmin) * width;
                    // The edge label wins: when the two would crowd each other, the last regular
                    // label makes way.
                    if (distance < label_spacing(text(last), text(top))) {
                        out.values.pop_back();
                    }
                }
                out.values.push_back(top);
            }
        }
        return out;
    }
    out.values = scaled_ticks(view, width, min_label_spacing, true);
    // Labels below 1000 share one decimal count and those from 1000 up share another, measured in
    // thousands. Each count is the largest need in its group, so no label of the group loses
    // digits.
    for (const float v : out.values) {
        if (v < 1000.0F) {
            out.decimals.decimals =
                std::max(out.decimals.decimals, decimals_needed(static_cast<double>(v)));
        } else {
            out.decimals.kilo_decimals = std::max(out.decimals.kilo_decimals,
                                                  decimals_needed(static_cast<double>(v) / 1000.0));
        }
    }
    return out;
}

// Gives one text per value in the same order; callers index the texts and the values together.
std::vector<std::string> format_frequency_labels(const FrequencyLabels& labels) {
    std::vector<std::string> out;
    out.reserve(labels.values.size());
    for (const float v : labels.values) {
        out.push_back(
            frequency_label_text(v, labels.decimals.decimals, labels.decimals.kilo_decimals));
    }
    return out;
}

std::string format_readout_frequency(float value, std::size_t decimals, std::size_t kilo_decimals) {
    return format_frequency_value(value, decimals, kilo_decimals);
}

MagnitudeTable magnitude_table(MagnitudeRange range) {
    switch (range) {
        case MagnitudeRange::Fine:
            return {-12.0F, 6.0F, 2.0F};
        case MagnitudeRange::Wide:
            return {-50.0F, 20.0F, 10.0F};
        case MagnitudeRange::Standard:
            break;
    }
    // Standard leaves the switch to land here, so a value outside the listed ones gets the
    // standard table too.
    return {-24.0F, 12.0F, 3.0F};
}

std::vector<float> magnitude_ticks(MagnitudeRange range) {
    const MagnitudeTable t = magnitude_table(range);
    // Counting whole steps and multiplying avoids the rounding error of repeated addition and
    // includes both ends: -24 to 12 by 3 is 12 steps and 13 ticks.
    const auto n = static_cast<int>(std::lround((t.max - t.min) / t.step));
    std::vector<float> out;
    for (int i = 0; i <= n; ++i) {
        out.push_back(t.min + static_cast<float>(i) * t.step);
    }
    return out;
}

// Looks for a phase step that makes as many steps as the magnitude axis has cover whole turns.
// Standard has 12 steps, and 12 times 30 is one turn, so it gets 30. Fine has 9 and Wide 7, where
// no candidate fits, so both get the fallback of 45.
float phase_step(MagnitudeRange range) {
    const MagnitudeTable t = magnitude_table(range);
    const double n = static_cast<double>((t.max - t.min) / t.step);
    for (const double step : {30.0, 45.0, 60.0, 90.0}) {
        const double turns = n * step / 360.0;
        if (std::fabs(turns - std::round(turns)) <= 0.001) {
            return static_cast<float>(step);
        }
    }
    return 45.0F;
}

std::vector<float> phase_ticks(float step) {
    const auto n = static_cast<int>(std::lround(360.0F / step));
    std::vector<float> out;
    for (int i = 0; i <= n; ++i) {
        out.push_back(-180.0F + static_cast<float>(i) * step);
    }
    return out;
}

// Thins the labels of a short axis until they are at least 18 pixels apart. On a 120 pixel axis
// with step 3 and span 36 a step takes 10 pixels, so k is 2 and only multiples of 6 keep their
// label.
std::vector<float> label_ticks(const std::vector<float>& values, float axis_length, float step,
                               float span) {
    const float spacing = axis_length * step / span;
    if (spacing >= min_tick_label_spacing) {
        return values;
    }
    const auto k = static_cast<long>(std::ceil(min_tick_label_spacing / spacing));
    std::vector<float> out;
    for (const float v : values) {
        // The index counts steps from zero, not from the first tick, so the value 0 keeps its
        // label however strongly the axis is thinned.
        const long index = std::lround(v / step);
        if (k > 0 && ((index % k) + k) % k == 0) {
            out.push_back(v);
        }
    }
    return out;
}

TickSet build_tick_set(const ChartState& state, float plot_width) {
    const float width = effective_width(plot_width);
    const ViewWindow& view = state.view;
    TickSet set;
    std::vector<float> grid;
    if (const auto step = narrow_window_step(view.fmin, view.fmax, width)) {
        TickStep chosen = *step;
        std::vector<TickStep> candidates;
        // The grid may be finer than the labels. A multiplier of 1 tries 2 and then 5 one exponent
        // lower, finest first; other multipliers try 1 at the same exponent. The first candidate
        // with enough room wins, and without one the grid uses the label step.
        if (step->multiplier != 1) {
            candidates.push_back({1, step->exponent});
        } else {
            candidates.push_back({2, step->exponent - 1});
            candidates.push_back({5, step->exponent - 1});
        }
        for (const TickStep c : candidates) {
            if (c.exponent < -3) {
                continue;
            }
            // The gap is measured at the top of the window, where a logarithmic axis packs equal
            // steps closest, so a step that fits there fits along the whole axis.
            const auto below = static_cast<float>(static_cast<double>(view.fmax) - c.value());
            // A step that reaches down to zero or below leaves no logarithm to take; the negated
            // test turns away NaN as well.
            if (!(below > 0.0F)) {
                continue;
            }
            const float pixels =
                std::fabs(std::log(view.fmax / below)) / std::log(view.fmax / view.fmin) * width;
            if (pixels >= min_grid_spacing) {
                chosen = c;
                break;
            }
        }
        grid = linear_tick_values(chosen.multiplier, chosen.exponent, view.fmin, view.fmax);
    } else {
        grid = scaled_ticks(view, width, min_grid_spacing, false);
    }
    const float bottom = state.magnitude.min;
    for (const float f : grid) {
        set.grid_x.push_back(state.to_screen_magnitude(f, bottom).x);
    }
    for (const float f : frequency_label_values(view, width).values) {
        set.frequency_x.push_back(state.to_screen_magnitude(f, bottom).x);
    }
    for (const float v : magnitude_ticks(state.options.magnitude)) {
        // The tick on the bottom value is marked as having no grid line, because the horizontal
        // axis is drawn there.
        set.magnitude.push_back({state.to_screen_magnitude(view.fmin, v).y, v != bottom});
    }
    for (const float v : phase_ticks(phase_step(state.options.magnitude))) {
        set.phase_y.push_back(state.to_screen_phase(view.fmin, v).y);
    }
    return set;
}

// Builds the tags in plot coordinates: frequency, magnitude, then phase when it is shown. The list
// is empty while the pointer is off the plot. Each tag carries the label boxes it covers, so the
// drawing can blank them first.
std::vector<ReadoutTag> hover_readout_tags(const ChartState& state, const ui::Rectangle& plot) {
    std::vector<ReadoutTag> tags;
    const auto& hover = state.hover;
    if (!hover.over_plot || !hover.magnitude_readout) {
        return tags;
    }
    const float x = hover.over_plot->x;
    const float y = hover.over_plot->y;
    const float w_plot = plot.width;
    const float h_plot = plot.height;
    const ViewWindow& view = state.view;

    // Frequency tag, with enough decimals to tell neighbouring pixels apart.
    const FrequencyLabels labels = frequency_label_values(view, w_plot);
    const float f = hover.magnitude_readout->first;
    // The frequency change across one pixel, which grows with f. From 20 to 20000 on 1000 pixels,
    // one pixel at 1000 is about 6.9, so hertz need no decimals and kilohertz, at 0.0069, need 3.
    const float per_px = std::log(view.fmax / view.fmin) * f / w_plot;
    const auto digits = [](float p) -> std::size_t {
        if (!(p > 0.0F) || !std::isfinite(p)) {
            return 0;
        }
        return static_cast<std::size_t>(
            std::clamp(std::ceil(-std::log10(static_cast<double>(p))), 0.0, 6.0));
    };
    // The tag shows at least one decimal more than the axis labels, even where neighbouring pixels
    // would need fewer.
    const std::size_t hz = std::max(labels.decimals.decimals + 1, digits(per_px));
    const std::size_t khz = std::max(labels.decimals.kilo_decimals + 1, digits(per_px / 1000.0F));
    {
        ReadoutTag tag;
        tag.text = format_readout_frequency(f, hz, khz);
        const float w = tag_width(tag.text, 8.0F);
        tag.box = {x - w / 2.0F, h_plot + 5.0F, w, tag_height};
        tag.anchor = {x, h_plot + 5.0F};
        tag.align = TextAlign::Centre;
        tag.baseline = TextBaseline::Top;
        std::vector<ui::Rectangle> boxes;
        const auto texts = format_frequency_labels(labels);
        for (std::size_t i = 0; i < labels.values.size(); ++i) {
            const float lx = state.to_screen_magnitude(labels.values[i], state.magnitude.min).x;
            const float lw = label_width(texts[i]);
            boxes.push_back({lx - lw / 2.0F, h_plot + 5.0F, lw, label_box_height});
        }
        tag.masks = covered_label_boxes(tag.box, boxes);
        tags.push_back(std::move(tag));
    }
    // Magnitude tag.
    const MagnitudeTable table = magnitude_table(state.options.magnitude);
    {
        ReadoutTag tag;
        tag.text = fmt::format("{:.1f}", hover.magnitude_readout->second);
        const float w = tag_width(tag.text, 10.0F);
        // The box ends 5 pixels left of the plot and the text 5 further in, on the same right edge
        // as the axis labels.
        tag.box = {-5.0F - w, y - tag_height / 2.0F, w, tag_height};
        tag.anchor = {-10.0F, y};
        tag.align = TextAlign::Right;
        tag.baseline = TextBaseline::Centre;
        std::vector<ui::Rectangle> boxes;
        for (const float v : label_ticks(magnitude_ticks(state.options.magnitude), h_plot,
                                         table.step, table.max - table.min)) {
            const float ty = state.to_screen_magnitude(view.fmin, v).y;
            const float lw = label_width(whole(v));
            // Repeats the placement of paint_axis_labels, including the lift of the lowest label,
            // and 9.1 is half the box height. If that placement changes, this must follow, or the
            // masks miss the labels.
            boxes.push_back(
                {-10.0F - lw, std::min(ty, h_plot - 6.0F) - 9.1F, lw, label_box_height});
        }
        tag.masks = covered_label_boxes(tag.box, boxes);
        tags.push_back(std::move(tag));
    }
    // Phase tag.
    if (state.options.show_phase && hover.phase_readout) {
        ReadoutTag tag;
        const float phase =
            std::clamp(std::round(hover.phase_readout->second), -32768.0F, 32767.0F);
        tag.text = whole(phase);
        const float w = tag_width(tag.text, 10.0F);
        tag.box = {w_plot + 5.0F, y - tag_height / 2.0F, w, tag_height};
        tag.anchor = {w_plot + 10.0F, y};
        tag.align = TextAlign::Left;
        tag.baseline = TextBaseline::Centre;
        std::vector<ui::Rectangle> boxes;
        const float step = phase_step(state.options.magnitude);
        for (const float v :
             label_ticks(phase_ticks(step), h_plot, step, state.phase.max - state.phase.min)) {
            const float ty = state.to_screen_phase(view.fmin, v).y;
            boxes.push_back({w_plot + 10.0F, std::min(ty, h_plot - 6.0F) - 9.1F,
                             label_width(whole(v)), label_box_height});
        }
        tag.masks = covered_label_boxes(tag.box, boxes);
        tags.push_back(std::move(tag));
    }
    return tags;
}

}  // namespace quorvane::widget::chart
