/*
 * Chooses the frequencies that get ticks so that neither ticks nor labels crowd each other.
 * chart_frequency_ticks gathers candidates in tiers of falling importance and accepts one only if
 * it keeps its distance from those accepted before it. narrow_window_step serves windows of less
 * than half a decade and searches for a round step, trying the values that linear_tick_values
 * gives for it. Distances are measured along a logarithmic axis scaled to the plot width.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <quorvane/widget/chart/labels.hpp>
#include <quorvane/widget/chart/ticks.hpp>

namespace quorvane::widget::chart {
namespace {

// Held in 64 bits so that products can be compared with it before they are narrowed.
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
constexpr float half_decade = 3.1622777F;
// The single-precision constant above widened exactly, so both tests for half a decade use the
// same ratio.
constexpr double half_decade_wide = 3.1622776985168457;

std::uint32_t rounded_u32(float v) {
    const double r = std::round(static_cast<double>(v));
    // Catches NaN as well as zero and negative values; too large a value becomes the 32-bit
    // maximum instead of an undefined conversion.
    if (!(r > 0.0)) {
        return 0;
    }
    return r >= static_cast<double>(u32_max) ? std::numeric_limits<std::uint32_t>::max()
                                             : static_cast<std::uint32_t>(r);
}

bool ends_at_nyquist(float fmax) {
    return std::fabs(fmax - 48000.0F) <= 0.48F || std::fabs(fmax - 96000.0F) <= 0.96F;
}

// ⌈lo / d⌉·d with the quotient and ceiling in single precision, negative taken as 0.
std::uint64_t first_multiple(float lo, std::uint64_t d) {
    // For lo = 230 and d = 50 the quotient 4.6 is raised to 5, giving 250.
    const float q = std::ceil(lo / static_cast<float>(d));
    if (!(q > 0.0F)) {
        return 0;
    }
    return static_cast<std::uint64_t>(q) * d;
}

std::uint64_t multiple_count(std::uint64_t first, std::uint64_t hmax, std::uint64_t d) {
    // The comparison comes first because the unsigned subtraction would wrap. Multiples of 50 from
    // 250 to 400 give 150 / 50 + 1 = 4.
    return first > hmax ? 0 : (hmax - first) / d + 1;
}

// The fine step of a decade seen less than half, or none.
std::optional<std::uint64_t> fine_step(std::uint32_t decade, float lo, std::uint64_t hmax,
                                       std::uint64_t max_count) {
    std::optional<std::uint64_t> remembered;
    // Tries ever finer steps and takes the first with at least six multiples in view, or else the
    // last one with any. For decade 1000 seen from 1200 to 1500, the steps 500, 200 and 100 give
    // 1, 2 and 4 multiples, and 50 gives 7 and is chosen if max_count allows it. Integer division
    // takes base to 0 after 1, which ends the loop.
    for (std::uint64_t base = decade / 10; base >= 1; base /= 10) {
        for (const std::uint64_t m : {5U, 2U, 1U}) {
            const std::uint64_t d = base * m;
            if (d > u32_max) {
                continue;
            }
            const std::uint64_t count = multiple_count(first_multiple(lo, d), hmax, d);
            if (count > max_count) {
                return remembered;
            }
            if (count >= 6) {
                return d;
            }
            if (count >= 1) {
                remembered = d;
            }
        }
    }
    return remembered;
}

struct Accepted {
    float log;
    float width;
};

}  // namespace

std::vector<std::uint32_t> decade_multiples(std::uint32_t decade,
                                            const std::vector<std::uint32_t>& multipliers) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t t : multipliers) {
        // Multiplied in 64 bits, and values that do not fit are left out: for decade 1000000000
        // the multiplier 4 is kept and 5 is dropped.
        const std::uint64_t product = std::uint64_t{decade} * t;
        if (product <= u32_max) {
            out.push_back(static_cast<std::uint32_t>(product));
        }
    }
    return out;
}

// Returns the ticks in order of acceptance, tier by tier, not in ascending order. An empty,
// reversed or non-positive window gives no ticks. min_spacing should be above 0, as that also
// rejects a value repeated in a later tier.
std::vector<std::uint32_t> chart_frequency_ticks(float fmin, float fmax, float plot_width,
                                                 float min_spacing,
                                                 std::optional<float> label_scale) {
    const float span = std::log(fmax / fmin);
    if (!(fmin > 0.0F) || !(span > 0.0F) || !std::isfinite(span)) {
        return {};
    }
    // A plot without a usable width is treated as 900 wide.
    const float width = plot_width > 0.0F ? plot_width : 900.0F;
    const auto max_count =
        std::max<std::uint64_t>(2 * static_cast<std::uint64_t>(std::ceil(width / min_spacing)), 4);

    // Tier 0 holds an upper edge at 48000 or 96000, tier 1 the decades, and tiers 2 to 4 their
    // multiples. Earlier tiers claim their space first, so rounder values win over others nearby.
    std::vector<std::vector<std::uint32_t>> tiers(5);
    if (ends_at_nyquist(fmax)) {
        tiers[0].push_back(rounded_u32(fmax));
    }
    for (std::uint64_t q = 1; static_cast<float>(q) <= fmax;) {
        const auto decade = static_cast<std::uint32_t>(q);
        const std::uint64_t q10 = q * 10;
        const bool overflow = q10 > u32_max;
        // Skips decades that end at or below fmin. Candidates of a kept decade may still lie
        // outside the window and are removed further down.
        if (overflow || static_cast<float>(q10) > fmin) {
            tiers[1].push_back(decade);
            for (const auto& [tier, multipliers] :
                 {std::pair{2, std::vector<std::uint32_t>{2, 5}},
                  std::pair{3, std::vector<std::uint32_t>{3, 7}},
                  std::pair{4, std::vector<std::uint32_t>{4, 6, 8, 9}}}) {
                const auto values = decade_multiples(decade, multipliers);
                tiers[static_cast<std::size_t>(tier)].insert(
                    tiers[static_cast<std::size_t>(tier)].end(), values.begin(), values.end());
            }
            const float lo = std::fmax(static_cast<float>(q), fmin);
            const float hi = overflow ? fmax : std::fmin(static_cast<float>(q10), fmax);
            // Seen over less than half a decade, the fixed multiples leave too few ticks. In a
            // window of 800 to 5000, the decade from 100 shows only 800 to 1000 and gets finer
            // steps.
            if (q >= 10 && lo * half_decade > hi) {
                const auto hmax = static_cast<std::uint64_t>(hi);
                if (const auto d = fine_step(decade, lo, hmax, max_count)) {
                    // A second decade may come here too; the resize then changes nothing and its
                    // values join the same three tiers.
                    tiers.resize(8);
                    std::size_t tier = 5;
                    for (const std::uint64_t m : {5U, 2U, 1U}) {
                        // Multiples of five, two and one fine steps go into tiers of falling rank:
                        // a step of 50 gives 250, 100 and 50.
                        const std::uint64_t s = m * *d;
                        for (std::uint64_t v = first_multiple(lo, s); v <= hmax; v += s) {
                            if (v <= u32_max) {
                                tiers[tier].push_back(static_cast<std::uint32_t>(v));
                            }
                        }
                        ++tier;
                    }
                }
            }
        }
        if (overflow) {
            break;
        }
        q = q10;
    }

    std::vector<std::uint32_t> result;
    std::vector<Accepted> accepted;
    for (auto& tier : tiers) {
        std::erase_if(tier, [&](std::uint32_t v) {
            const auto f = static_cast<float>(v);
            return !(fmin <= f && f <= fmax);
        });
        std::sort(tier.begin(), tier.end());
        // Two neighbouring decades can both supply their shared edge, such as 1000, to one fine
        // tier.
        tier.erase(std::unique(tier.begin(), tier.end()), tier.end());
        for (const std::uint32_t v : tier) {
            const float x = std::log(static_cast<float>(v));
            float label = 0.0F;
            if (label_scale) {
                const float r = static_cast<float>(v) / *label_scale;
                const Decimals d = value_decimals(r);
                label = label_width(frequency_label_text(r, d.decimals, d.kilo_decimals));
            }
            const bool fits = std::all_of(accepted.begin(), accepted.end(), [&](const Accepted& a) {
                // Turns the gap between logarithms into pixels: on a 900 wide plot of 20 to 20000,
                // ticks at 100 and 200 lie about 90 apart. Labels need half of each width plus 10,
                // so widths of 30 and 40 call for 45.
                const float distance = std::fabs(x - a.log) / span * width;
                const float needed = label_scale
                                         ? std::max(min_spacing, 0.5F * (a.width + label) + 10.0F)
                                         : min_spacing;
                return distance >= needed;
            });
            if (fits) {
                accepted.push_back({x, label});
                result.push_back(v);
            }
        }
    }
    return result;
}

double TickStep::value() const {
    return static_cast<double>(multiplier) * std::pow(10.0, static_cast<double>(exponent));
}

std::vector<float> linear_tick_values(std::uint32_t multiplier, std::int32_t exponent, float fmin,
                                      float fmax) {
    const double step = TickStep{multiplier, exponent}.value();
    // Converting a double outside the 64-bit range is undefined, so the ends are handled first.
    // The upper limit rounds up to 2^63 as a double, which no longer fits, hence >= rather than >.
    const auto saturate = [](double v) -> std::int64_t {
        if (std::isnan(v)) {
            return 0;
        }
        constexpr auto lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
        constexpr auto hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
        if (v <= lo) {
            return std::numeric_limits<std::int64_t>::min();
        }
        if (v >= hi) {
            return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(v);
    };
    const std::int64_t kmin = saturate(std::ceil(static_cast<double>(fmin) / step));
    const std::int64_t kmax = saturate(std::floor(static_cast<double>(fmax) / step));
    std::vector<float> out;
    const double scale = std::pow(10.0, static_cast<double>(exponent < 0 ? -exponent : exponent));
    // The cap on the count keeps a tiny step over a wide window from running almost without end.
    for (std::int64_t k = kmin; k <= kmax && k - kmin < 1'000'000; ++k) {
        const auto product = static_cast<double>(k * static_cast<std::int64_t>(multiplier));
        // For a negative exponent it divides by a whole power of ten, as 0.1 has no exact binary
        // form: 615 / 10 gives exactly 61.5.
        const auto value = static_cast<float>(exponent >= 0 ? product * scale : product / scale);
        // Tested again because rounding to single precision can push a value just past an edge.
        if (fmin <= value && value <= fmax) {
            out.push_back(value);
        }
    }
    return out;
}

// Gives nothing for windows of half a decade or more. Otherwise it refines the step until about
// five fit, then coarsens it until the labels have room. For 1000 to 1600 it goes from 500 through
// 200 to 100; at a width of 900 the top gap is about 124 pixels, so 100 stays if the labels fit.
std::optional<TickStep> narrow_window_step(float fmin, float fmax, float plot_width) {
    const auto lo = static_cast<double>(fmin);
    const auto hi = static_cast<double>(fmax);
    if (!(lo > 0.0 && hi > lo && lo * half_decade_wide > hi)) {
        return std::nullopt;
    }
    const double span = hi - lo;
    const auto pick = [&](std::int32_t e) -> std::uint32_t {
        for (const std::uint32_t m : {5U, 2U, 1U}) {
            if (TickStep{m, e}.value() <= span) {
                return m;
            }
        }
        return 0;
    };
    auto e = static_cast<std::int32_t>(
        std::clamp(std::floor(std::log10(span)), -2147483648.0, 2147483647.0));
    std::uint32_t m = pick(e);
    // Rounding in the logarithm can leave the exponent one too high, in which case no multiplier
    // fits the span.
    while (m == 0) {
        --e;
        m = pick(e);
    }
    TickStep step{m, e};
    // The largest step of the sequence 5, 2, 1 × 10^e, ... with at least five steps in the span.
    const auto finer = [](TickStep s) -> TickStep {
        if (s.multiplier == 5) {
            return {2, s.exponent};
        }
        if (s.multiplier == 2) {
            return {1, s.exponent};
        }
        return {5, s.exponent - 1};
    };
    // 0.001 is the finest step allowed, and the search below stops there even with fewer than five
    // steps in the span.
    if (step.exponent < -3) {
        step = {1, -3};
    }
    while (span / step.value() < 5.0) {
        if (step == TickStep{1, -3}) {
            break;
        }
        step = finer(step);
    }
    const float log_span = std::log(fmax / fmin);
    const auto coarser = [](TickStep s) -> TickStep {
        if (s.multiplier == 1) {
            return {2, s.exponent};
        }
        if (s.multiplier == 2) {
            return {5, s.exponent};
        }
        return {1, s.exponent + 1};
    };
    while (true) {
        const auto values = linear_tick_values(step.multiplier, step.exponent, fmin, fmax);
        if (values.empty()) {
            return step;
        }
        const Decimals d = label_decimals(step.value());
        float widest = -1.0F;
        for (const float v : values) {
            const float w = label_width(frequency_label_text(v, d.decimals, d.kilo_decimals));
            if (w >= widest) {
                widest = w;
            }
        }
        // The gap is measured at the upper end, where equal steps lie closest together on a
        // logarithmic axis. If it holds the widest label there, it does everywhere.
        const auto below = static_cast<float>(hi - step.value());
        if (below > 0.0F) {
            const float pixels = std::fabs(std::log(fmax / below)) / log_span * plot_width;
            if (pixels >= std::max(widest + 10.0F, 35.0F)) {
                return step;
            }
        }
        const TickStep next = coarser(step);
        // Accepts crowded labels rather than going down to fewer than two ticks. As the step grows
        // each time round, this also ends the loop.
        if (linear_tick_values(next.multiplier, next.exponent, fmin, fmax).size() < 2) {
            return step;
        }
        step = next;
    }
}

}  // namespace quorvane::widget::chart
