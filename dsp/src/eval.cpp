/*
 * Evaluates a biquad cascade on a log grid and turns complex responses into levels in dB and
 * phases in degrees. eval_cascade feeds the grid's padded phasors to the vector kernel of the
 * requested level and drops the padding when it fills the output. to_db_phase narrows values to
 * single precision for a fast kernel, then recomputes the points that kernel flags. Both work in a
 * caller-owned EvalScratch; cascade_response and response_db_phase wrap them with a fresh one and
 * the detected level.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <dsp/eval.hpp>
#include <quorvane/stop.hpp>

#include "simd/kernels.hpp"

namespace dsp {

void eval_cascade(simd::SimdLevel level, std::span<const Biquad> sections, const LogGrid& grid,
                  EvalScratch& scratch, std::vector<Complex>& out) {
    const Phasors& ph = *grid.phasors;
    const std::size_t n = ph.z1_re.size();
    scratch.re.resize(n);
    scratch.im.resize(n);
    const simd::KernelTable& k = simd::kernels(level);
    const std::size_t lanes = k.double_lanes;
    // The coefficient block lives in the scratch so repeated evaluations allocate nothing.
    scratch.coefficients.resize(sections.size() * 6 * lanes);
    // Has to run before the cascade kernel, which reads this block. Six coefficients per section
    // and lane: 3 sections at 4 lanes take 72 doubles.
    k.broadcast(sections.data(), sections.size(), scratch.coefficients.data());

    // The lists go to the kernel as bare pointers with one length, so a shorter list would be read
    // past its end.
    if (n % lanes != 0 || ph.z1_im.size() != n || ph.z2_re.size() != n || ph.z2_im.size() != n) {
        quorvane::stop_on_broken_invariant(fmt::format(
            "the cascade's slices must be one length, a whole number of {}-lane vectors", lanes));
    }
    if (n != 0) {
        // An empty cascade is an empty product: gain 1, phase 0 at every point.
        if (sections.empty()) {
            std::fill(scratch.re.begin(), scratch.re.end(), 1.0);
            std::fill(scratch.im.begin(), scratch.im.end(), 0.0);
        } else {
            k.cascade(scratch.coefficients.data(), sections.size(), ph.z1_re.data(),
                      ph.z1_im.data(), ph.z2_re.data(), ph.z2_im.data(), n, scratch.re.data(),
                      scratch.im.data());
        }
    }
    // The phasors run on past the last frequency: 100 frequencies have 104 phasor values, and the
    // last 4 results are dropped here.
    const std::size_t count = std::min(grid.frequencies->size(), n);
    out.clear();
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.emplace_back(scratch.re[i], scratch.im[i]);
    }
}

std::vector<Complex> cascade_response(std::span<const Biquad> sections, const LogGrid& grid) {
    EvalScratch scratch;
    std::vector<Complex> out;
    eval_cascade(simd::simd_level(), sections, grid, scratch, out);
    return out;
}

void to_db_phase(simd::SimdLevel level, std::span<const Complex> values, EvalScratch& scratch,
                 std::vector<float>& magnitude, std::vector<float>& phase) {
    const std::size_t count = values.size();
    // Rounds up to whole blocks of 16: 17 values give 32, none give 0. The padding pairs stay zero
    // and their results are cut off after the kernel.
    const std::size_t padded = (count + 15) / 16 * 16;
    auto& pairs = scratch.pairs;
    pairs.assign(2 * padded, 0.0F);
    for (std::size_t i = 0; i < count; ++i) {
        pairs[2 * i] = static_cast<float>(values[i].real());
        pairs[2 * i + 1] = static_cast<float>(values[i].imag());
    }
    magnitude.resize(padded);
    phase.resize(padded);
    // Sized to the worst case once; the kernel reports how many points it flagged.
    scratch.fix.resize(padded);
    const std::size_t flagged = simd::kernels(level).db_phase(
        pairs.data(), padded, magnitude.data(), phase.data(), scratch.fix.data());
    scratch.fix.resize(flagged);
    magnitude.resize(count);
    phase.resize(count);

    // Exact recomputation of the points whose fast level left the single-precision range.
    for (const std::size_t k : scratch.fix) {
        // Padding points can be flagged too. Stopping at the first one relies on the flagged
        // indices being in ascending order.
        if (k >= count) {
            break;
        }
        const double re = values[k].real();
        const double im = values[k].imag();
        const float r = pairs[2 * k];
        const float i = pairs[2 * k + 1];
        // A finite double beyond the single-precision range became infinite when narrowed. The
        // level is pinned at 10000 dB, while the phase still comes from the doubles.
        if (!std::isfinite(r) || !std::isfinite(i)) {
            magnitude[k] = 10000.0F;
            phase[k] = !std::isfinite(re) || !std::isfinite(im)
                           ? 0.0F
                           : static_cast<float>(std::atan2(im, re) * 57.29577951308232);
            continue;
        }
        float m = magnitude[k];
        if (!std::isfinite(m)) {
            // 8.68589 is 20 / ln 10, so this is 20 log10 of the modulus. A zero value gives minus
            // infinity, which the floor below turns into -10000.
            m = std::log(std::hypot(r, i)) * 8.68589F;
        }
        if (std::fmax(std::fabs(re), std::fabs(im)) > 1e38) {
            phase[k] = std::atan2(i, r) * 57.29578F;
        }
        m = std::max(m, -10000.0F);
        // std::max returns a NaN first argument unchanged, so the floor above does not catch it.
        if (std::isnan(m)) {
            m = -10000.0F;
        } else if (std::isinf(m)) {
            // Both parts fit single precision but their modulus does not (the single-precision
            // hypot overflows): report it like any value beyond single precision.
            m = 10000.0F;
        }
        magnitude[k] = m;
    }
}

MagnitudePhase response_db_phase(std::span<const Complex> values) {
    EvalScratch scratch;
    MagnitudePhase result;
    to_db_phase(simd::simd_level(), values, scratch, result.magnitude, result.phase);
    return result;
}

}  // namespace dsp
