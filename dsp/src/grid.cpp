/*
 * Builds log-spaced frequency grids together with their phasors, and proposes extra points around
 * the resonances of biquad sections. `log_grid` works in a fixed order: base points, sorted
 * markers, merge, folding of near-equal points, then phasors and the float list. Its working lists
 * live in the caller's `GridScratch`. Tags set by `resonance_markers` become the priorities that
 * decide which point survives the fold.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include <dsp/grid.hpp>
#include <quorvane/stop.hpp>

#include "simd/kernels.hpp"

namespace dsp {

namespace {

// Key for the IEEE 754 total order of doubles.
std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    // Read as integers, the bits of negative doubles rise as the value falls, so the 63 low bits
    // are flipped: -0.0 becomes -1 and sorts just before +0.0, which is 0.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

bool frequency_before(const GridPoint& a, const GridPoint& b) {
    return total_order_key(a.frequency) < total_order_key(b.frequency);
}

// A stable sort by frequency that merges runs back and forth between the list and the kept
// `buffer`, so a refill with markers allocates no sort buffer of its own.
void stable_sort_by_frequency(std::vector<GridPoint>& list, std::vector<GridPoint>& buffer) {
    const std::size_t n = list.size();
    buffer.resize(n);
    std::vector<GridPoint>* from = &list;
    std::vector<GridPoint>* to = &buffer;
    // Each pass merges neighbouring runs of `width` points into the other vector. `std::merge`
    // prefers the first run on ties, which makes the sort stable; the clamps to n allow a short
    // last run.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t start = 0; start < n; start += 2 * width) {
            const auto first = from->begin() + static_cast<std::ptrdiff_t>(start);
            const auto middle =
                from->begin() + static_cast<std::ptrdiff_t>(std::min(start + width, n));
            const auto last =
                from->begin() + static_cast<std::ptrdiff_t>(std::min(start + 2 * width, n));
            std::merge(first, middle, middle, last,
                       to->begin() + static_cast<std::ptrdiff_t>(start), frequency_before);
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result sits in `buffer`: 2 points take one pass, 3 points
    // take two.
    if (from != &list) {
        std::copy(buffer.begin(), buffer.end(), list.begin());
    }
}

// -2*pi/fs
double phase_per_hz(SampleRate rate) {
    return rate == SampleRate::Sr96 ? -6.544984694978735e-05 : -3.2724923474893676e-05;
}

}  // namespace

LogGrid new_log_grid(float lo, float hi, std::size_t n, SampleRate rate) {
    LogGrid grid;
    grid.rate = rate;
    GridScratch scratch;
    log_grid(grid, scratch, lo, hi, n, {}, rate);
    return grid;
}

void log_grid(LogGrid& grid, GridScratch& scratch, float lo, float hi, std::size_t n,
              std::span<const GridMarker> markers, SampleRate rate) {
    // Written as a negation so that a NaN limit fails too.
    if (!(lo > 0.0F && hi > lo)) {
        quorvane::stop_on_broken_invariant(fmt::format(
            "a log-spaced grid needs a positive, non-empty range, got {}..={}", lo, hi));
    }
    if (n == 0) {
        quorvane::stop_on_broken_invariant("a log-spaced grid needs at least one base point");
    }
    const double lo64 = static_cast<double>(lo);
    const double hi64 = static_cast<double>(hi);

    // Base points, both limits exact.
    auto& points = scratch.points;
    points.clear();
    const double low_log = std::log(lo64);
    const double high_log = std::log(hi64);
    const double last = static_cast<double>(n - 1);
    // Even steps in log frequency: 20 to 20000 with n = 4 gives 20, 200, 2000, 20000. With n = 1
    // the point is 0/0, a NaN that the limits written below replace.
    for (std::size_t i = 0; i < n; ++i) {
        points.push_back(
            {std::exp((static_cast<double>(i) / last) * (high_log - low_log) + low_log), 0});
    }
    // exp(log(x)) can miss x by a rounding error, so the limits are stored directly. Priority 4
    // beats the markers from `resonance_markers`, which reach at most 3.
    points.front() = {lo64, 4};
    points[n - 1] = {hi64, 4};

    // Markers inside the range, sorted by frequency.
    auto& kept = scratch.markers;
    kept.clear();
    for (const GridMarker& m : markers) {
        if (std::isfinite(m.frequency) && lo64 <= m.frequency && m.frequency <= hi64) {
            // Adding one lets a marker with tag 0 outrank a base point of priority 0.
            kept.push_back({m.frequency, static_cast<std::uint8_t>(m.tag + 1)});
        }
    }
    if (kept.size() >= 2) {
        stable_sort_by_frequency(kept, scratch.merged);  // `merged` is refilled below
    }

    // Merge: a marker equal to a base point follows it.
    std::vector<GridPoint>* working = &points;
    if (!kept.empty()) {
        auto& merged = scratch.merged;
        merged.clear();
        std::size_t next = 0;
        for (const GridPoint& p : points) {
            while (next < kept.size() && kept[next].frequency < p.frequency) {
                merged.push_back(kept[next++]);
            }
            merged.push_back(p);
        }
        while (next < kept.size()) {
            merged.push_back(kept[next++]);
        }
        working = &merged;
    }

    // Fold points less than one part per million apart; the higher priority wins.
    auto& list = *working;
    // Compacts in place; `kept_count` does not pass i, so no unread point is overwritten. After
    // 1000 the limit is 1000.001, so 1000.0005 is folded. On equal priority the earlier point
    // stays.
    std::size_t kept_count = 1;
    for (std::size_t i = 1; i < list.size(); ++i) {
        GridPoint& last_kept = list[kept_count - 1];
        const GridPoint e = list[i];
        if (e.frequency <= 1.000001 * last_kept.frequency) {
            if (e.priority > last_kept.priority) {
                last_kept = e;
            }
        } else {
            list[kept_count++] = e;
        }
    }
    list.resize(kept_count);

    auto& f64 = scratch.frequencies64;
    f64.clear();
    for (const GridPoint& p : list) {
        f64.push_back(p.frequency);
    }
    const std::size_t count = f64.size();
    // Rounds up to a multiple of 8, such as 13 to 16. The last frequency is repeated, so the extra
    // phasors are valid numbers for kernels that load whole vectors.
    const std::size_t padded = (count + 7) / 8 * 8;
    f64.resize(padded, f64.back());

    // Reuse the phasor block only when no copy of the grid still reads it.
    if (grid.phasors == nullptr || grid.phasors.use_count() != 1) {
        grid.phasors = std::make_shared<Phasors>();
    }
    if (grid.phasors.use_count() != 1) {
        quorvane::stop_on_broken_invariant("a phasor block nobody else holds");
    }
    // Sole holder of a block created non-const: writing it is safe.
    auto& phasors = const_cast<Phasors&>(*grid.phasors);
    for (auto* v : {&phasors.z1_re, &phasors.z1_im, &phasors.z2_re, &phasors.z2_im}) {
        v->resize(padded);
    }
    simd::kernels(simd::simd_level())
        .fill_phasors(f64.data(), padded, phase_per_hz(rate), phasors.z1_re.data(),
                      phasors.z1_im.data(), phasors.z2_re.data(), phasors.z2_im.data());

    // A new list for each fill, so copies of the grid keep their old one. It is not padded, unlike
    // the phasors.
    auto frequencies = std::make_shared<std::vector<float>>(count);
    for (std::size_t i = 0; i < count; ++i) {
        (*frequencies)[i] = static_cast<float>(f64[i]);
    }
    grid.frequencies = std::move(frequencies);
    // Ratio between neighbouring base points; markers do not change it.
    grid.step = std::pow(hi64 / lo64, 1.0 / last);
    grid.rate = rate;
}

// Each complex root pair strictly between 0 and Nyquist gives a marker and up to two flanks, in
// section order rather than by frequency.
std::vector<GridMarker> resonance_markers(std::span<const Biquad> sections, SampleRate rate,
                                          double r_step) {
    const bool fast = rate == SampleRate::Sr96;
    const double nyquist = fast ? 48000.0 : 96000.0;
    // fs / (2*pi), which turns radians per sample into Hz.
    const double k = fast ? 15278.874536821953 : 30557.749073643907;

    struct Candidate {
        double theta;
        double radius;
        std::uint8_t tag;
    };
    // For c0 + c1/z + c2/z^2 the root radius is sqrt(c2/c0) and the cosine of the angle is
    // -c1/(2*c0*radius). Coefficients 1, -1.8, 0.9 give radius 0.949 and angle 0.322, or 4916 Hz
    // at 96 kHz.
    const auto pair_of = [](double c0, double c1, double c2,
                            std::uint8_t tag) -> std::optional<Candidate> {
        if (c0 == 0.0) {
            return std::nullopt;
        }
        const double discriminant = (c0 * -4.0) * c2 + c1 * c1;
        if (discriminant >= 0.0) {  // real roots; NaN counts as complex
            return std::nullopt;
        }
        const double ratio = c2 / c0;
        const double r = std::sqrt(ratio);
        if (!std::isfinite(r) || ratio == 0.0) {
            return std::nullopt;
        }
        double x = -c1 / ((c0 + c0) * r);
        // Rounding can push the cosine just past 1, where acos returns NaN.
        if (x < -1.0) {
            x = -1.0;
        } else if (x > 1.0) {
            x = 1.0;
        }
        return Candidate{std::acos(x), r, tag};
    };

    std::vector<GridMarker> markers;
    for (const Biquad& s : sections) {
        // Tag 2 marks numerator roots and tag 1 denominator roots, so a numerator root wins when
        // the two fold together.
        for (const auto& candidate : {pair_of(s.b0, s.b1, s.b2, 2), pair_of(s.a0, s.a1, s.a2, 1)}) {
            if (!candidate) {
                continue;
            }
            const double fm = candidate->theta * k;
            if (!(0.0 < fm && fm < nyquist)) {
                continue;
            }
            markers.push_back({fm, candidate->tag});
            const double bandwidth = std::fabs(1.0 - candidate->radius) * k;
            const double grid_step = (r_step - 1.0) * fm;
            // The flanks use the wider of two distances. In the 4916 Hz example the radius gives
            // 784 Hz and an `r_step` of 1.1 gives 492 Hz, so they land at 4132 and 5700 Hz.
            double w = 0.0;
            if (std::isnan(grid_step)) {
                w = bandwidth;
            } else if (std::isnan(bandwidth)) {
                w = grid_step;
            } else {
                w = std::max(bandwidth, grid_step);
            }
            if (fm - w > 0.0) {
                markers.push_back({fm - w, 0});
            }
            if (fm + w < nyquist) {
                markers.push_back({fm + w, 0});
            }
        }
    }
    return markers;
}

}  // namespace dsp
