// EQ bands designed into double-precision biquad sections. Parameters arrive in the profile's
// fixed units: frequencies in tenths of a hertz, gains in tenths of a dB, Q in thousandths.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <dsp/types.hpp>

namespace dsp::filter_design {

// The twelve EQ filter kinds, numbered as the filter editor lists them.
enum class FilterType : std::uint8_t {
    Peak = 0,
    Notch = 1,
    HighShelf = 2,
    LowShelf = 3,
    AllPass = 4,
    AllPassQ = 5,
    Custom = 6,
    HighShelfRbj = 7,
    LowShelfRbj = 8,
    LinkwitzTransform = 9,
    HighShelfQ = 10,
    LowShelfQ = 11,
};

inline constexpr std::uint8_t kFilterTypeCount = 12;

// "Peak", "Notch", ... as the editor shows them.
std::string_view label(FilterType type);

// One custom section as entered: b0, b1, b2, a1, a2 with a0 = 1.
struct CustomCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    friend constexpr bool operator==(const CustomCoefficients&,
                                     const CustomCoefficients&) = default;
};

// The parameters of one EQ filter as the filter editor holds them; each kind reads its own.
struct EqFilterParameters {
    std::int64_t frequency = 10000;  // tenths of a hertz
    std::int64_t gain = 0;           // tenths of a dB
    std::int64_t q = 707;            // thousandths
    std::int64_t f_zero = 500;       // Linkwitz transform, tenths of a hertz
    std::int64_t q_zero = 707;       // thousandths
    std::int64_t f_pole = 200;
    std::int64_t q_pole = 500;
    std::uint8_t slope = 1;           // slope shelves: 0..7 for 6..48 dB/octave
    std::uint8_t all_pass_order = 0;  // 0 first order, anything else second order
    double all_pass1_a1 = 1.0;        // first-order all-pass coefficient
    double all_pass2_a1 = 1.0;        // second-order all-pass coefficients
    double all_pass2_b1 = 1.0;
    std::vector<CustomCoefficients> custom{};

    friend bool operator==(const EqFilterParameters&, const EqFilterParameters&) = default;
};

// Never fails: a degenerate input (zero Q, zero frequency) yields non-finite coefficients.
// A filter type outside 0..11 or a slope index above 7 stops the process.
std::vector<Biquad> design_eq_filter(FilterType type, const EqFilterParameters& parameters,
                                     SampleRate rate);

// The per-kind designs both entry points share (raw units as above).
std::vector<Biquad> design_peak(std::int64_t frequency, std::int64_t gain, std::int64_t q,
                                SampleRate rate);
std::vector<Biquad> design_notch(std::int64_t frequency, std::int64_t q, SampleRate rate);
// Butterworth-type shelf of order slope + 1 in ceil((slope + 1) / 2) sections.
std::vector<Biquad> design_slope_shelf(std::int64_t frequency, std::int64_t gain,
                                       std::uint8_t slope, bool low_shelf, SampleRate rate);
std::vector<Biquad> design_shelf_rbj(std::int64_t frequency, std::int64_t gain, SampleRate rate,
                                     bool low_shelf);
std::vector<Biquad> design_shelf_q(std::int64_t frequency, std::int64_t gain, std::int64_t q,
                                   SampleRate rate, bool low_shelf);
std::vector<Biquad> design_all_pass_first_order(std::int64_t frequency, double a1, SampleRate rate);
std::vector<Biquad> design_all_pass_second_order(std::int64_t frequency, double a1, double b1,
                                                 SampleRate rate);
std::vector<Biquad> design_all_pass_q(std::int64_t frequency, std::int64_t q, SampleRate rate);
std::vector<Biquad> design_linkwitz_transform(std::int64_t f_zero, std::int64_t q_zero,
                                              std::int64_t f_pole, std::int64_t q_pole,
                                              SampleRate rate);

// Sections of a slope shelf by slope index 0..7.
std::size_t slope_shelf_section_count(std::uint8_t slope);

}  // namespace dsp::filter_design
