/*
 * Computes the spectrum of a FIR filter, estimates its delay and removes the linear phase of its
 * centre tap. FftPlans supplies a planner that caches transforms by length and a set of work
 * buffers for each sampling rate. fir_spectrum loads the taps, transforms them, derives the delay
 * from phase steps between bins, and only then rotates the bins, since the rotation would change
 * those steps. The overload taking FftPlans clears the input first, which the other one expects of
 * its caller.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>

#include <kissfft.hh>

#include <dsp/fir_spectrum.hpp>
#include <quorvane/stop.hpp>

namespace dsp {

// KISS FFT computes a real transform of length N with a complex plan of length N/2.
struct FftPlanner::Impl {
    std::map<std::size_t, kissfft<double>> plans;
};

FftPlanner::FftPlanner() : impl_(std::make_unique<Impl>()) {}
// The special members are defined here because Impl must be a complete type where it is destroyed.
// A planner that has been moved from holds no plans object and must be assigned again before use.
FftPlanner::~FftPlanner() = default;
FftPlanner::FftPlanner(FftPlanner&&) noexcept = default;
FftPlanner& FftPlanner::operator=(FftPlanner&&) noexcept = default;

// Returns false, leaving out untouched, unless the length is even and non-zero and out has n / 2 +
// 1 values. The plan for a length is created on first use and then reused.
bool FftPlanner::forward_real(std::span<const double> in, std::span<std::complex<double>> out) {
    const std::size_t n = in.size();
    if (n == 0 || n % 2 != 0 || out.size() != n / 2 + 1) {
        return false;
    }
    const std::size_t half = n / 2;
    auto it = impl_->plans.find(half);
    if (it == impl_->plans.end()) {
        it = impl_->plans.emplace(half, kissfft<double>(half, false)).first;
    }
    it->second.transform_real(in.data(), out.data());
    // DC and Nyquist come packed into the first value.
    const double dc = out[0].real();
    const double nyquist = out[0].imag();
    out[0] = {dc, 0.0};
    out[half] = {nyquist, 0.0};
    return true;
}

std::size_t FftPlanner::plan_count() const {
    return impl_->plans.size();
}

FftBuffers FftBuffers::for_length(std::size_t n) {
    FftBuffers buffers;
    buffers.input.assign(n, 0.0);
    buffers.output.assign(n / 2 + 1, {});
    // fir_spectrum looks at every eighth pair of the n / 2 + 1 bins, at most about n / 16 steps,
    // so these lists never need to grow while it runs.
    buffers.steps_all.reserve(n / 16 + 1);
    buffers.steps_strong.reserve(n / 16 + 1);
    return buffers;
}

// Sizes the buffers on first use and returns a reference into this object. Contents from an
// earlier run are left in place, so the caller has to clear the input.
FftBuffers& FftPlans::buffers(SampleRate rate) {
    FftBuffers& b = rate == SampleRate::Sr96 ? sr96 : sr192;
    const std::size_t n = fir_fft_length(rate);
    if (b.input.size() != n || b.output.size() != n / 2 + 1) {
        b = FftBuffers::for_length(n);
    }
    return b;
}

// One point per hertz of sampling rate, so neighbouring bins are 1 Hz apart.
std::size_t fir_fft_length(SampleRate rate) {
    return rate == SampleRate::Sr96 ? 96000 : 192000;
}

namespace {

double power(std::complex<double> v) {
    return v.real() * v.real() + v.imag() * v.imag();
}

// Maps a double to an integer whose order matches the numeric one, with a fixed place for NaN too.
// Negative doubles have bit patterns that grow with magnitude, so flipping their lower 63 bits is
// what puts -2 before -1.
std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

// Reorders the caller's values in place. For an even count it returns the upper of the two middle
// values, the third smallest of four, without averaging.
std::optional<double> spectrum_median(std::span<double> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // A plain < is not a valid ordering when NaN is present, and nth_element would then be
    // undefined; the integer keys avoid that.
    std::nth_element(values.begin(), middle, values.end(),
                     [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    return *middle;
}

// Requires buffers.input to be all zeros on entry: a short filter overwrites only its own length,
// and a long one is added to what is there. The buffers must have been sized for the same rate, or
// the process stops.
FirSpectrum fir_spectrum(FftPlanner& planner, std::span<const double> coefficients, SampleRate rate,
                         FftBuffers& buffers) {
    const std::size_t n = fir_fft_length(rate);
    auto& input = buffers.input;
    auto& out = buffers.output;

    // Load, folding taps beyond the FFT length onto its start.
    if (coefficients.size() <= input.size()) {
        std::copy(coefficients.begin(), coefficients.end(), input.begin());
    } else {
        if (input.empty()) {
            quorvane::stop_on_broken_invariant("chunk size must be non-zero");
        }
        for (std::size_t start = 0; start < coefficients.size(); start += input.size()) {
            const std::size_t len = std::min(input.size(), coefficients.size() - start);
            for (std::size_t j = 0; j < len; ++j) {
                // Folding leaves the bins exact, because each bin's complex exponential repeats
                // after n samples. With 96001 taps and n = 96000, the last tap is added to
                // input[0].
                input[j] += coefficients[start + j];
            }
        }
    }
    if (input.size() != n || !planner.forward_real(input, out)) {
        quorvane::stop_on_broken_invariant("coeffs and spectrum are the correct lengths");
    }

    double peak = 0.0;
    for (const auto& v : out) {
        const double p = power(v);
        if (p > peak) {  // NaN never compares greater
            peak = p;
        }
    }

    // Phase steps between neighbouring bins, every eighth pair.
    const double floor = peak * 1e-9 * 1e-9;
    const double strong = peak * 0.001 * 0.001;
    auto& all = buffers.steps_all;
    auto& strong_steps = buffers.steps_strong;
    all.clear();
    strong_steps.clear();
    for (std::size_t k = 0; k + 1 < out.size(); k += 8) {
        const double p0 = power(out[k]);
        const double p1 = power(out[k + 1]);
        // Written as a negation so that a NaN power is skipped as well. A filter of zeros has a
        // floor of 0 that no bin exceeds, which leaves the lists empty and the delay at 0.
        if (!(p0 > floor && p1 > floor)) {
            continue;
        }
        const auto a = out[k];
        const auto b = out[k + 1];
        // The angle of b times the conjugate of a, that is the phase advance from one bin to the
        // next. It falls within ±π directly, so no unwrapping is needed.
        const double step = std::atan2(a.real() * b.imag() - a.imag() * b.real(),
                                       a.real() * b.real() + a.imag() * b.imag());
        all.push_back(step);
        if (p0 >= strong && p1 >= strong) {
            strong_steps.push_back(step);
        }
    }

    const double length = static_cast<double>(n);
    double delay = 0.0;
    if (const auto median_all = spectrum_median(all)) {
        // A delay of D samples turns the phase by -2π · D / n per bin, so a median step of
        // -0.006545 at n = 96000 means 100 samples. The median keeps odd steps near notches from
        // pulling the estimate.
        const double delay_all = *median_all * length / -kTwoPi;
        delay = delay_all;
        if (const auto median_strong = spectrum_median(strong_steps)) {
            const double delay_strong = *median_strong * length / -kTwoPi;
            // The two estimates may differ by 5% of the larger one, but by at least one sample.
            // For 100 and 103 the limit is 5.15 and they agree; for 100 and 110 it is 5.5 and they
            // do not.
            const double tolerance =
                std::max(0.05 * std::max(std::fabs(delay_all), std::fabs(delay_strong)), 1.0);
            if (!(std::fabs(delay_all - delay_strong) <= tolerance)) {
                // The medians disagree: trust the first significant tap instead.
                double largest = 0.0;
                for (double c : coefficients) {
                    largest = std::max(largest, std::fabs(c));
                }
                std::size_t first = 0;
                for (std::size_t j = 0; j < coefficients.size(); ++j) {
                    if (std::fabs(coefficients[j]) > largest * 1e-6) {
                        first = j;
                        break;
                    }
                }
                // A tap is significant above one millionth of the largest. The smaller value is
                // used, so the fallback can only lower the estimate.
                delay = std::min(delay_all, static_cast<double>(first));
            }
        }
    }

    // Remove the linear phase of the centre tap.
    const std::size_t centre = coefficients.size() / 2;
    if (centre > 0) {
        // Multiplying bin k by the angle k · theta advances the filter by centre samples, so a
        // symmetric filter with an odd number of taps ends up with a real spectrum. The delay
        // found above still counts from the first tap.
        const double theta = static_cast<double>(centre) * kTwoPi / length;
        const std::complex<double> step_rotation(std::cos(theta), std::sin(theta));
        std::complex<double> rotation(1.0, 0.0);
        for (std::size_t k = 0; k < out.size(); ++k) {
            // Between these points the rotation is advanced by one complex multiplication, which
            // is cheaper than a sine and cosine per bin. Recomputing it every 1024 bins keeps
            // rounding errors from building up.
            if (k % 1024 == 0) {
                const double angle = static_cast<double>(k) * theta;
                rotation = {std::cos(angle), std::sin(angle)};
            } else {
                rotation = {
                    rotation.real() * step_rotation.real() - rotation.imag() * step_rotation.imag(),
                    rotation.real() * step_rotation.imag() +
                        rotation.imag() * step_rotation.real()};
            }
            const auto v = out[k];
            out[k] = {v.real() * rotation.real() - v.imag() * rotation.imag(),
                      v.real() * rotation.imag() + v.imag() * rotation.real()};
        }
    }

    FirSpectrum spectrum;
    spectrum.bins.assign(out.begin(), out.end());
    spectrum.fft_length = n;
    spectrum.taps = coefficients.size();
    spectrum.centre = centre;
    spectrum.delay = delay;
    spectrum.rate_192k = rate;
    return spectrum;
}

FirSpectrum fir_spectrum(FftPlans& plans, std::span<const double> coefficients, SampleRate rate) {
    FftBuffers& buffers = plans.buffers(rate);
    // Taps left over from the previous filter would otherwise remain behind a shorter one, or be
    // summed into a folded one.
    std::fill(buffers.input.begin(), buffers.input.end(), 0.0);
    return fir_spectrum(plans.planner, coefficients, rate, buffers);
}

}  // namespace dsp
