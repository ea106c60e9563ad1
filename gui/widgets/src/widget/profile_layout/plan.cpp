/*
 * Works out the width of the output columns and the place of an optional chart from the available
 * space and a measured column height. decide does the geometry for one assumed height; plan calls
 * it again when the measured height turns out different. The last call to measure is for the
 * column width in the result, which the layout code relies on.
 */
#include <algorithm>

#include <quorvane/widget/profile_layout/plan.hpp>

namespace quorvane::widget::profile_layout {

namespace {
// The test keeps outputs - 1 from wrapping round when there are no outputs.
float gaps(std::size_t outputs) {
    return outputs > 0 ? output_gap * static_cast<float>(outputs - 1) : 0.0f;
}
float natural_block(std::size_t outputs) {
    return output_natural_width * static_cast<float>(outputs) + output_advance + gaps(outputs);
}
}  // namespace

float output_column_width(std::size_t outputs, float column_width) {
    return column_width * static_cast<float>(outputs) + gaps(outputs);
}

Decision decide(ui::Size available, std::size_t outputs, std::size_t children,
                float column_height) {
    const float q = available.width;
    const float p = available.height;
    const float n = static_cast<float>(outputs);
    const float u = natural_block(outputs);
    const float v = u + margins;
    const float a = column_height + margins;
    const float avail = q - (p < a ? output_gap : 0.0f);
    const float extra = avail - v;

    Decision d;
    d.content = {std::max(v, q), std::max(a, p)};
    if (extra < 0.0f) {
        return d;
    }
    // Spare width is shared equally among the outputs up to output_widest, and the max avoids a
    // division by zero.
    d.column_width = std::min(extra / std::max(n, 1.0f) + output_natural_width, output_widest);
    const float block = d.column_width * n + output_advance + gaps(outputs);
    d.x0 = (avail - block) * 0.5f;
    if (children < 3 || a > p) {
        return d;
    }
    const bool below = p - a >= chart_below_min_height;
    const bool beside = extra >= chart_beside_min_extra;
    const ui::Rectangle below_rect{d.x0, column_height + margins, block, p - a - margin};
    const ui::Rectangle beside_rect{u + margins, margin, q - u - 48.0f, p - margins};
    // When the chart fits in both places the larger area wins, and a tie goes below.
    const bool choose_beside = beside && (!below || beside_rect.width * beside_rect.height >
                                                        below_rect.width * below_rect.height);
    if (choose_beside) {
        d.chart = beside_rect;
        // The chart beside the columns takes the spare width, so they return to their natural
        // width.
        d.column_width = output_natural_width;
        d.x0 = margin;
    } else if (below) {
        d.chart = below_rect;
    }
    return d;
}

Plan plan(ui::Size available, std::size_t outputs, std::size_t children,
          std::optional<float> cached_height, const std::function<float(float width)>& measure) {
    std::optional<float> measured_at;
    float estimate = 0.0f;
    if (cached_height) {
        estimate = *cached_height;
    } else {
        measured_at = output_column_width(outputs, output_natural_width);
        estimate = measure(*measured_at);
    }
    Decision d = decide(available, outputs, children, estimate);
    float height = estimate;
    const float width = output_column_width(outputs, d.column_width);
    // An empty measured_at differs from any width, so a cached height is still checked by a real
    // measurement.
    if (measured_at != width) {
        height = measure(width);
    }
    // The report keeps the height of this first decided width.
    const float reported = height;
    if (height != estimate) {
        const Decision again = decide(available, outputs, children, height);
        // With the same column width the height just measured still holds.
        if (again.column_width != d.column_width) {
            height = measure(output_column_width(outputs, again.column_width));
        }
        d = again;
    }
    Plan result;
    result.decision = d;
    result.column_height = height;
    result.report = {natural_block(outputs) + margins, reported + margins, available.width,
                     available.height, d.chart.has_value()};
    return result;
}

}  // namespace quorvane::widget::profile_layout
