// Complex responses of biquad cascades on a grid, and their conversion to dB and degrees.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include <dsp/grid.hpp>
#include <dsp/simd/level.hpp>
#include <dsp/types.hpp>

namespace dsp {

using Complex = std::complex<double>;

// Work buffers reused from call to call; they only grow. `coefficients` holds the sections'
// coefficients broadcast into lane vectors, so no evaluation allocates once it has grown.
struct EvalScratch {
    std::vector<double> re;
    std::vector<double> im;
    std::vector<float> pairs;
    std::vector<std::size_t> fix;
    std::vector<double> coefficients;
};

// The product of the sections' responses at every grid point, into `out` (cleared, storage
// reused). Coefficients are used as stored: a0 is not divided out.
void eval_cascade(simd::SimdLevel level, std::span<const Biquad> sections, const LogGrid& grid,
                  EvalScratch& scratch, std::vector<Complex>& out);

// One-off form of eval_cascade at the process's level.
std::vector<Complex> cascade_response(std::span<const Biquad> sections, const LogGrid& grid);

// 20*log10|v| in dB and arg v in degrees, single precision, one entry per value. Values too
// large for single precision or not finite give 10000 dB; zero gives -10000 dB.
void to_db_phase(simd::SimdLevel level, std::span<const Complex> values, EvalScratch& scratch,
                 std::vector<float>& magnitude, std::vector<float>& phase);

struct MagnitudePhase {
    std::vector<float> magnitude;
    std::vector<float> phase;
};

// One-off form of to_db_phase at the process's level.
MagnitudePhase response_db_phase(std::span<const Complex> values);

}  // namespace dsp
