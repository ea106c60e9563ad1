// Log-spaced frequency grids with their phasors, and resonance markers that densify them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <dsp/types.hpp>

namespace dsp {

// Per grid point z^-1 = e^(-jw) and z^-2 = e^(-j2w), w = 2*pi*f/fs, padded to a multiple of 8
// with the values of the last grid frequency.
struct Phasors {
    std::vector<double> z1_re;  // cos w
    std::vector<double> z1_im;  // -sin w
    std::vector<double> z2_re;  // cos 2w
    std::vector<double> z2_im;  // -sin 2w
};

// Copies share both lists; the identity of `frequencies` tells caches whether a grid changed.
struct LogGrid {
    std::shared_ptr<const std::vector<float>> frequencies =
        std::make_shared<const std::vector<float>>();
    std::shared_ptr<const Phasors> phasors = std::make_shared<Phasors>();  // refills write it
    double step = 1.0;
    SampleRate rate = SampleRate::Sr96;

    std::size_t size() const { return frequencies->size(); }
};

// An extra grid frequency: tag 2 a zero resonance, 1 a pole resonance, 0 a neighbour point.
struct GridMarker {
    double frequency = 0.0;
    std::uint8_t tag = 0;

    friend constexpr bool operator==(const GridMarker&, const GridMarker&) = default;
};

// A frequency with its priority while a grid is filled: 0 base point, tag + 1 for a marker,
// 4 for the two end points.
struct GridPoint {
    double frequency = 0.0;
    std::uint8_t priority = 0;
};

// Work lists of log_grid, owned by the caller and reused from fill to fill.
struct GridScratch {
    std::vector<GridPoint> points;
    std::vector<GridPoint> markers;
    std::vector<GridPoint> merged;
    std::vector<double> frequencies64;
};

// A grid of n log-spaced points from lo to hi (both exact) at `rate`, without markers.
LogGrid new_log_grid(float lo, float hi, std::size_t n, SampleRate rate);

// Refills `grid` in place: n log-spaced base points from lo to hi merged with the markers that
// lie inside the range, points closer than one part per million folded. The frequency list is
// always replaced; the phasor block is reused when no copy of the grid holds it.
// Stops the process unless 0 < lo < hi, or when n is 0.
void log_grid(LogGrid& grid, GridScratch& scratch, float lo, float hi, std::size_t n,
              std::span<const GridMarker> markers, SampleRate rate);

// Markers at the resonances of every complex zero pair (tag 2) and pole pair (tag 1) of the
// sections, each with neighbours (tag 0) half a bandwidth or one grid step `r_step` away.
std::vector<GridMarker> resonance_markers(std::span<const Biquad> sections, SampleRate rate,
                                          double r_step);

}  // namespace dsp
