/*
 * Turns crossover parameters into biquad sections. The shape selects a prototype, and the shared
 * design step hands it to design_iir_sections with the corner in hertz, the sampling rate and the
 * side. Linkwitz-Riley alone works on the result afterwards, doubling the list.
 */
#include <algorithm>

#include <dsp/filter_design/crossover.hpp>
#include <quorvane/stop.hpp>

namespace dsp::filter_design {

std::vector<Biquad> design_crossover_biquads(const CrossoverParameters& parameters) {
    // Stored in tenths of a hertz: 10005 is 1000.5 Hz.
    const double frequency_hz = static_cast<double>(parameters.frequency) / 10.0;
    const double rate_hz = sample_rate_hz(parameters.rate);
    const auto design = [&](Zpk prototype) {
        return design_iir_sections(frequency_hz, rate_hz, parameters.side, std::move(prototype));
    };
    // Out-of-range values reach here only from unchecked callers; a 0 dB ripple or attenuation
    // would give non-finite poles and stop the design.
    const std::uint32_t ripple = std::clamp(parameters.ripple, kMinRipple, kMaxRipple);
    const std::uint32_t attenuation =
        std::clamp(parameters.attenuation, kMinAttenuation, kMaxAttenuation);
    switch (parameters.shape) {
        case CrossoverShape::Bessel:
            return design(bessel_prototype(parameters.order_index, parameters.normalisation));
        case CrossoverShape::Butterworth:
            return design(butterworth_prototype(parameters.order_index));
        case CrossoverShape::Chebyshev1:
            // Ripple counts hundredths of a dB, while the attenuation below counts tenths: 50 is
            // 0.5 dB here, 400 is 40 dB there.
            return design(
                cheby1_prototype(parameters.order_index, static_cast<double>(ripple) / 100.0));
        case CrossoverShape::Chebyshev2:
            return design(
                cheby2_prototype(parameters.order_index, static_cast<double>(attenuation) / 10.0));
        case CrossoverShape::LinkwitzRiley: {
            // Two identical Butterworth filters in cascade.
            std::vector<Biquad> sections = design(butterworth_prototype(parameters.order_index));
            // Taken before the loop because the list grows inside it. Sections A, B become A, B,
            // A, B, which squares the response: the Butterworth -3 dB at the corner becomes -6 dB.
            const std::size_t half = sections.size();
            sections.reserve(2 * half);
            for (std::size_t i = 0; i < half; ++i) {
                sections.push_back(sections[i]);
            }
            return sections;
        }
    }
    quorvane::stop_on_broken_invariant("a crossover shape is one of the five shapes");
}

}  // namespace dsp::filter_design
