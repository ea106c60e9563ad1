// Band-limited interpolation of FIR spectra onto grids, and the notches of a spectrum.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <optional>
#include <span>

#include <dsp/fir_spectrum.hpp>
#include <dsp/grid.hpp>
#include <dsp/simd/level.hpp>

namespace dsp {

// Kaiser window (beta 8.6) over the kernel's half-width of 8 bins, 64 entries per bin.
using KaiserTable = std::array<double, 513>;
const KaiserTable& kaiser_table();

// Signed window phases of the interpolator: row r is the fraction r/64 of a bin.
struct KernelRowTables {
    std::array<std::array<double, 8>, 66> before;  // taps at offsets -7..0
    std::array<std::array<double, 8>, 66> after;   // taps at offsets 1..8
};
const KernelRowTables& kernel_row_tables();

// The spectrum at `frequency` hertz by a 16-tap Kaiser-windowed sinc; wraps around the FFT
// length and mirrors conjugates beyond the Nyquist bin.
std::complex<double> sample_spectrum_at(const FirSpectrum& spectrum, float frequency);

// The spectrum at each grid frequency, for min(grid size, out size) points. Stops the process
// when the spectrum was made for another sampling rate than the grid's.
void resample_spectrum_simd(simd::SimdLevel level, const FirSpectrum& spectrum, const LogGrid& grid,
                            std::span<std::complex<double>> out);

struct BinLevel {
    std::size_t bin = 0;
    double level = 0.0;  // dB
};

struct Notch {
    float frequency = 0.0F;  // Hz
    float level = 0.0F;      // dB

    friend constexpr bool operator==(const Notch&, const Notch&) = default;
};

// Walks the candidates in order and yields those at least 12 dB below the lower of the peaks
// on either side, with the higher peak above `floor`; positions refined by a parabola.
class SpectrumNotches {
  public:
    SpectrumNotches(std::span<const BinLevel> candidates, std::span<const BinLevel> peaks,
                    std::span<const double> levels, double floor, double hz_per_bin);

    std::optional<Notch> next();

  private:
    std::span<const BinLevel> candidates_;
    std::span<const BinLevel> peaks_;
    std::span<const double> levels_;
    double floor_;
    double hz_per_bin_;
    std::size_t position_ = 0;
};

inline SpectrumNotches spectrum_notches(std::span<const BinLevel> candidates,
                                        std::span<const BinLevel> peaks,
                                        std::span<const double> levels, double floor,
                                        double hz_per_bin) {
    return {candidates, peaks, levels, floor, hz_per_bin};
}

}  // namespace dsp
