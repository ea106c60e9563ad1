// Helpers shared by the filter design tests: reference table records and response evaluation.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <dsp/filter_design/crossover.hpp>
#include <dsp/filter_design/eq_filter.hpp>
#include <dsp/filter_design/prototype.hpp>
#include <dsp/types.hpp>

namespace filter_design_support {

using dsp::Biquad;
using dsp::SampleRate;
using dsp::filter_design::CrossoverShape;
using dsp::filter_design::EqFilterParameters;
using dsp::filter_design::FilterType;
using dsp::filter_design::Normalisation;

// The normalisation is folded into the Bessel kinds, so a record needs no separate field for it.
// Failure traces print the numeric value, which follows the order written here.
enum class PrototypeKind { Butterworth, BesselMagnitude, BesselPhase, Chebyshev1, Chebyshev2 };

struct Root {
    double re;
    double im;
};

// The root lists are compared position by position, so they must be in the order in which the
// prototype functions return them.
struct PrototypeCase {
    PrototypeKind kind;
    // The order minus one: 0 stands for order 1 and 7 for order 8.
    std::uint8_t order_index;
    double parameter;  // ripple or attenuation in dB
    std::vector<Root> zeros;
    std::vector<Root> poles;
    double gain;
};

using Row = std::array<double, 6>;  // b0, b1, b2, a0, a1, a2

struct CrossoverCase {
    CrossoverShape shape;
    std::uint8_t order_index;
    Normalisation normalisation;
    std::uint32_t frequency;
    std::uint32_t ripple;
    std::uint32_t attenuation;
    std::uint8_t side;
    SampleRate rate;
    // One row per section, with a0 stored explicitly, not assumed to be 1.
    std::vector<Row> sections;
};

// The scalar parameters of EqFilterParameters (a table of records holding vectors trips
// g++ 12's uninitialised-use analysis).
struct EqScalars {
    // The default values let a record name only the settings it changes while the type stays an
    // aggregate.
    std::int64_t frequency = 10000;
    std::int64_t gain = 0;
    std::int64_t q = 707;
    std::int64_t f_zero = 500;
    std::int64_t q_zero = 707;
    std::int64_t f_pole = 200;
    std::int64_t q_pole = 500;
    std::uint8_t slope = 1;
    std::uint8_t all_pass_order = 0;
    double all_pass1_a1 = 1.0;
    double all_pass2_a1 = 1.0;
    double all_pass2_b1 = 1.0;

    // Designated initialisers must follow the declaration order of EqFilterParameters, so
    // reordering its members breaks the build here. A member not named here falls back to its own
    // default.
    EqFilterParameters parameters() const {
        return {.frequency = frequency,
                .gain = gain,
                .q = q,
                .f_zero = f_zero,
                .q_zero = q_zero,
                .f_pole = f_pole,
                .q_pole = q_pole,
                .slope = slope,
                .all_pass_order = all_pass_order,
                .all_pass1_a1 = all_pass1_a1,
                .all_pass2_a1 = all_pass2_a1,
                .all_pass2_b1 = all_pass2_b1};
    }
};

struct EqCase {
    FilterType type;
    // Holds the scalar record; calling parameters() on it gives the struct the design code takes.
    EqScalars parameters;
    SampleRate rate;
    std::vector<Row> sections;
};

// The order must stay that of Row, since sections_match pairs coefficients by index. Nothing is
// divided by a0, so a section scaled by 2 counts as different although it describes the same
// filter.
inline Row row_of(const Biquad& s) {
    return {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
}

// |a - b| within `relative` of the larger magnitude, with `floor` as the smallest scale, so
// values that are zero up to rounding compare against the scale of their section.
inline bool close(double actual, double expected, double relative, double floor) {
    // Equal infinities pass here; their difference below would be NaN, which fails the comparison.
    // A NaN on either side is never close.
    if (actual == expected) {
        return true;
    }
    // With relative 1e-9 and floor 1e-3, an actual value of 1e-13 against 0 may differ by 1e-12
    // and passes. Without the floor the limit would be 1e-22 and it would fail.
    const double scale = std::max({std::abs(actual), std::abs(expected), floor});
    return std::abs(actual - expected) <= relative * scale;
}

inline ::testing::AssertionResult sections_match(std::span<const Biquad> actual,
                                                 std::span<const Row> expected, double relative,
                                                 double floor_fraction) {
    // Unequal lengths must return before the loop, which indexes expected by the size of actual.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " sections, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const Row got = row_of(actual[i]);
        // The floor comes from the expected row alone, so a wrong result cannot raise it. A
        // largest coefficient of 2 with a floor_fraction of 1e-3 gives a floor of 0.002 for that
        // section.
        double largest = 0.0;
        for (const double c : expected[i]) {
            largest = std::max(largest, std::abs(c));
        }
        for (std::size_t c = 0; c < 6; ++c) {
            if (!close(got[c], expected[i][c], relative, largest * floor_fraction)) {
                return ::testing::AssertionFailure()
                       << "section " << i << " coefficient " << c << ": " << got[c] << " expected "
                       << expected[i][c];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::complex<double> response(std::span<const Biquad> sections, double frequency_hz,
                                     double rate_hz) {
    // Angle per sample in radians. At half the sampling rate it is pi, so z1 = -1, z2 = 1 and a
    // section gives (b0 - b1 + b2) / (a0 - a1 + a2).
    const double w = 2.0 * std::numbers::pi * frequency_hz / rate_hz;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
    std::complex<double> h{1.0, 0.0};
    for (const Biquad& s : sections) {
        // Sections are in cascade, so their responses multiply, and an empty list gives 1. The
        // feedback coefficients are added in the denominator: a1 and a2 carry the signs of the
        // polynomial, not those of the difference equation.
        h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (s.a0 + s.a1 * z1 + s.a2 * z2);
    }
    return h;
}

// Amplitude decibels: a magnitude of 0.5 gives about -6.02 dB, an empty list 0 dB, and an exact
// null minus infinity.
inline double response_db(std::span<const Biquad> sections, double frequency_hz, double rate_hz) {
    return 20.0 * std::log10(std::abs(response(sections, frequency_hz, rate_hz)));
}

}  // namespace filter_design_support
