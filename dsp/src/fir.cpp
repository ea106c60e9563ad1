/*
 * Reads a FIR spectrum at arbitrary frequencies by interpolating between its bins with a 16-point
 * sinc under a Kaiser window, and picks out notches between spectral peaks. sample_spectrum_at is
 * the scalar reference; resample_spectrum_simd prepares a view for a vector kernel and passes the
 * scalar path along as its edge callback. Both draw on one window table, which is built on first
 * use and then shared, the vector path through rows derived from it. SpectrumNotches works
 * separately on levels supplied by its caller.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include <dsp/fir.hpp>
#include <quorvane/stop.hpp>

#include "simd/kernels.hpp"

namespace dsp {

namespace {

constexpr double kBeta = 8.6;
constexpr double kEpsilon = 2.220446049250313e-16;

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
    double term = 1.0;
    double sum = 1.0;
    // Each step multiplies the previous term by (x / i)²: for x = 2 the terms are 1, 1, 0.25 and
    // so on, towards about 2.28. The loop ends once a term is too small to change the sum.
    for (int i = 2; i <= 62; i += 2) {
        const double q = x / static_cast<double>(i);
        term = term * (q * q);
        sum = sum + term;
        if (term < sum * 1e-17) {
            break;
        }
    }
    return sum;
}

// Holds one half of the symmetric window, with 64 steps per bin over 8 bins. Entry 0 is the centre
// with value 1, and entry 512 is the edge, where the Bessel argument is 0 and its value 1.
KaiserTable build_kaiser_table() {
    KaiserTable w{};
    const double scale = bessel_i0(kBeta);
    for (std::size_t j = 0; j < 512; ++j) {
        const double x = static_cast<double>(j) * 0x1p-9;
        w[j] = bessel_i0(kBeta * std::sqrt(std::max(1.0 - x * x, 0.0))) / scale;
    }
    w[512] = 1.0 / scale;
    return w;
}

// Rearranges the window so that one row holds the weights of eight neighbouring taps. With frac
// the position between two bins, before is laid out for row 64 · frac and after for row 64 · (1 -
// frac). For r = 0 and k = 7, before reads w[0], the centre, which belongs to the bin at the
// position itself.
KernelRowTables build_row_tables() {
    const KaiserTable& w = kaiser_table();
    // Row 65 gives row 64 a successor to interpolate towards; its outermost index is 448 + 65 =
    // 513, beyond the window, and reads as 0.
    const auto at = [&w](std::size_t index) { return index > 512 ? 0.0 : w[index]; };
    KernelRowTables t{};
    for (std::size_t r = 0; r < 66; ++r) {
        for (std::size_t k = 0; k < 8; ++k) {
            // (-1)^(k+1): the sinc numerator's sign for the tap, folded into the table.
            const double sign = k % 2 == 0 ? -1.0 : 1.0;
            t.before[r][k] = sign * at(448 + r - 64 * k);
            t.after[r][k] = sign * at(64 * k + r);
        }
    }
    return t;
}

// Converting a NaN or out-of-range double to an integer is undefined, so those cases are settled
// first. The upper literal rounds to 2^63 as a double, hence the comparison with >=.
std::int64_t floor_saturated(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    const double f = std::floor(x);
    if (f >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (f <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(f);
}

double sampling_rate(const FirSpectrum& spectrum) {
    return spectrum.rate_192k == SampleRate::Sr96 ? 96000.0 : 192000.0;
}

// Adapts the scalar path to a plain function pointer. The context must point to a live
// FirSpectrum, and out needs room for the real and the imaginary part.
void edge_sample(const void* context, float frequency, double* out) {
    const auto v = sample_spectrum_at(*static_cast<const FirSpectrum*>(context), frequency);
    out[0] = v.real();
    out[1] = v.imag();
}

}  // namespace

const KaiserTable& kaiser_table() {
    static const KaiserTable table = build_kaiser_table();
    return table;
}

const KernelRowTables& kernel_row_tables() {
    static const KernelRowTables tables = build_row_tables();
    return tables;
}

std::complex<double> sample_spectrum_at(const FirSpectrum& spectrum, float frequency) {
    const KaiserTable& w = kaiser_table();
    const auto n = static_cast<std::int64_t>(spectrum.fft_length);
    const double x = static_cast<double>(frequency) *
                     (static_cast<double>(spectrum.fft_length) / sampling_rate(spectrum));
    const std::int64_t i0 = floor_saturated(x);
    const double frac = x - static_cast<double>(i0);
    // sin(π · (frac - j)) differs from this value only in sign, negative for odd j, so one sine
    // serves all 16 taps. With one bin per hertz, 1000.25 Hz gives i0 = 1000 and frac = 0.25.
    const double s = std::sin(std::numbers::pi * frac);
    const std::int64_t base = n == 0 ? 0 : i0 % n;

    double acc_re = 0.0;
    double acc_im = 0.0;
    double wsum = 0.0;
    for (std::int64_t j = -7; j <= 8; ++j) {
        const double d = frac - static_cast<double>(j);
        double weight = 0.0;
        // Without this branch a NaN frequency would fail the range test, get weight 0 and return a
        // plausible zero instead of NaN.
        if (std::isnan(d)) {
            weight = d;
        } else if (std::fabs(d) < 8.0) {
            const double numerator = j % 2 != 0 ? -s : s;
            const double sinc = std::fabs(d) < kEpsilon ? 1.0 : numerator / (std::numbers::pi * d);
            const double p = std::fabs(d) * 64.0;
            const double q = std::floor(p);
            // A distance below 8 keeps qi at 511 or less, so w[qi + 1] stays inside the 513
            // entries.
            const auto qi = static_cast<std::size_t>(q);
            const double window = w[qi] + (p - q) * (w[qi + 1] - w[qi]);
            weight = window * sinc;
        }
        if (n == 0) {
            continue;
        }
        // The spectrum is periodic, and only bins 0 to n / 2 are stored; the rest are conjugates
        // of their mirror images. With n = 96000, base 3 and j = -7 give -4, wrapped to 95996,
        // which is read as the conjugate of bin 4.
        std::int64_t b = (base + j) % n;
        if (b < 0) {
            b += n;
        }
        std::complex<double> value;
        if (b <= n / 2) {
            value = spectrum.bins[static_cast<std::size_t>(b)];
        } else {
            value = std::conj(spectrum.bins[static_cast<std::size_t>(n - b)]);
        }
        acc_re += weight * value.real();
        acc_im += weight * value.imag();
        wsum += weight;
    }
    // Dividing by the weight sum makes a flat spectrum come out flat, despite the truncated sinc.
    // A sum near zero is not divided by.
    if (std::fabs(wsum) > kEpsilon) {
        return {acc_re / wsum, acc_im / wsum};
    }
    return {acc_re, acc_im};
}

void resample_spectrum_simd(simd::SimdLevel level, const FirSpectrum& spectrum, const LogGrid& grid,
                            std::span<std::complex<double>> out) {
    if (spectrum.rate_192k != grid.rate) {
        quorvane::stop_on_broken_invariant(fmt::format(
            "a spectrum can only be sampled onto a grid at its own sampling rate ({} != {})",
            static_cast<unsigned>(spectrum.rate_192k), static_cast<unsigned>(grid.rate)));
    }
    const auto& frequencies = *grid.frequencies;
    const std::size_t count = std::min(frequencies.size(), out.size());
    const KernelRowTables& rows = kernel_row_tables();
    simd::SpectrumView view;
    // std::complex<double> is guaranteed to be laid out as two adjacent doubles, so the bins and
    // the output can be passed as interleaved real and imaginary parts.
    view.bins = reinterpret_cast<const double*>(spectrum.bins.data());
    view.half = static_cast<std::size_t>(spectrum.fft_length / 2);
    if (spectrum.bins.size() < view.half + 1) {
        view.half = 0;  // every point takes the reference path, which checks nothing more
    }
    view.bins_per_hz = static_cast<double>(spectrum.fft_length) / sampling_rate(spectrum);
    view.before_rows = rows.before[0].data();
    view.after_rows = rows.after[0].data();
    view.edge = edge_sample;
    view.context = &spectrum;
    simd::kernels(level).resample(view, frequencies.data(), count,
                                  reinterpret_cast<double*>(out.data()));
}

// Stores only spans, so the caller's arrays must outlive this object. Peaks have to be sorted by
// ascending bin for the binary search in next().
SpectrumNotches::SpectrumNotches(std::span<const BinLevel> candidates,
                                 std::span<const BinLevel> peaks, std::span<const double> levels,
                                 double floor, double hz_per_bin)
    : candidates_(candidates),
      peaks_(peaks),
      levels_(levels),
      floor_(floor),
      hz_per_bin_(hz_per_bin) {}

// Returns one notch per call and resumes after the last candidate examined; once the candidates
// run out it keeps returning nullopt. A candidate must lie between two peaks, at least 12 below
// the lower one, and the higher peak must exceed the floor. Peaks at -3 and -10 with a candidate
// at -25 pass the depth test, since -10 + 25 = 15.
std::optional<Notch> SpectrumNotches::next() {
    while (position_ < candidates_.size()) {
        const BinLevel candidate = candidates_[position_++];
        const std::size_t i = candidate.bin;
        const double d = candidate.level;
        const auto split =
            std::lower_bound(peaks_.begin(), peaks_.end(), i,
                             [](const BinLevel& peak, std::size_t bin) { return peak.bin < bin; });
        const auto b = static_cast<std::size_t>(split - peaks_.begin());
        if (b == 0 || b >= peaks_.size()) {
            continue;
        }
        const double left = peaks_[b - 1].level;
        const double right = peaks_[b].level;
        const double lower = std::min(left, right);
        const double higher = std::max(left, right);
        if (lower - d < 12.0 || higher <= floor_) {
            continue;
        }
        if (i == 0 || i + 1 >= levels_.size()) {
            quorvane::stop_on_broken_invariant("a notch candidate needs a bin on each side");
        }
        const double before = levels_[i - 1];
        const double after = levels_[i + 1];
        const double curvature = before - 2.0 * d + after;
        double offset = 0.0;
        if (std::fabs(curvature) > kEpsilon) {
            // Fits a parabola through the three levels to refine the bin position. Levels -20, -30
            // and -24 give a curvature of 16 and an offset of 4 · 0.5 / 16 = 0.125, towards the
            // lower neighbour. The reported level stays that of the bin itself.
            offset = std::clamp((before - after) * 0.5 / curvature, -0.5, 0.5);
        }
        return Notch{static_cast<float>((static_cast<double>(i) + offset) * hz_per_bin_),
                     static_cast<float>(d)};
    }
    return std::nullopt;
}

}  // namespace dsp
