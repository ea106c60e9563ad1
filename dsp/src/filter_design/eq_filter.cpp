/*
 * Designs the equaliser's biquad sections from integer settings in tenths of a hertz, tenths of a
 * dB and thousandths of Q. design_eq_filter picks the design function by filter type; each
 * converts its settings to physical units, computes coefficients in closed form and returns a list
 * of sections scaled so that a0 is 1. The two slope shelves can yield up to four sections and
 * Custom one per row, while the other types yield a single section. Nothing is kept between calls.
 */
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include <dsp/filter_design/eq_filter.hpp>
#include <quorvane/stop.hpp>

namespace dsp::filter_design {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Indexed by slope, where the filter order is slope + 1 and a section covers up to two orders:
// order 3 needs one first-order and one second-order section, order 8 needs four second-order
// ones.
constexpr std::array<std::uint8_t, 8> kSlopeShelfSections{1, 1, 2, 2, 3, 3, 4, 4};

// 10005 becomes 1000.5 Hz.
double hertz(std::int64_t tenths) {
    return static_cast<double>(tenths) / 10.0;
}
double decibels(std::int64_t tenths) {
    return static_cast<double>(tenths) / 10.0;
}
// 707 becomes a Q of 0.707.
double quality(std::int64_t thousandths) {
    return static_cast<double>(thousandths) / 1000.0;
}

// w0 = (f / fs)·2π
double angular(double frequency, double fs) {
    // In radians per sample: 24000 Hz at 96 kHz is a quarter of the rate, so pi / 2.
    return (frequency / fs) * kTwoPi;
}

// A = 10^(G/40)
double amplitude(double gain_db) {
    // This is the square root of the linear gain, because the formulas using it reach A * A at
    // full gain: 40 dB gives A = 10 and a gain of 100.
    return std::pow(10.0, gain_db / 40.0);
}

std::vector<Biquad> one(Biquad section) {
    return std::vector<Biquad>{section};
}

Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    // Divides a0 by itself as well, so a finite, nonzero a0 comes out as 1; a0 must not be zero.
    return Biquad{b0 / a0, b1 / a0, b2 / a0, a0 / a0, a1 / a0, a2 / a0};
}

// The cookbook shelf with the slope term α given.
Biquad cookbook_shelf(double w0, double gain_db, double alpha, bool low_shelf) {
    const double a = amplitude(gain_db);
    const double c = std::cos(w0);
    // The part that depends on the slope or Q. It enters the outer coefficients with opposite
    // signs and cancels at 0 Hz and at half the sampling rate, so it shapes the transition without
    // moving the end gains.
    const double r = 2.0 * std::sqrt(a) * alpha;
    if (low_shelf) {
        // This is a0 before scaling; dividing by it lets a0 be written as 1. At 0 Hz the
        // coefficient sums reduce to a gain of A * A, and at half the sampling rate to 1.
        const double d = (a + 1.0) + (a - 1.0) * c + r;
        return Biquad{
            a * ((a + 1.0) - (a - 1.0) * c + r) / d, 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / d,
            a * ((a + 1.0) - (a - 1.0) * c - r) / d, 1.0,
            -2.0 * ((a - 1.0) + (a + 1.0) * c) / d,  ((a + 1.0) + (a - 1.0) * c - r) / d};
    }
    // The low shelf mirrored in frequency: the cosine changes sign, and so do b1 and a1. Full gain
    // therefore lies at half the sampling rate and gain 1 at 0 Hz.
    const double d = (a + 1.0) - (a - 1.0) * c + r;
    return Biquad{
        a * ((a + 1.0) + (a - 1.0) * c + r) / d, -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / d,
        a * ((a + 1.0) + (a - 1.0) * c - r) / d, 1.0,
        2.0 * ((a - 1.0) - (a + 1.0) * c) / d,   ((a + 1.0) - (a - 1.0) * c - r) / d};
}

}  // namespace

std::string_view label(FilterType type) {
    switch (type) {
        case FilterType::Peak:
            return "Peak";
        case FilterType::Notch:
            return "Notch";
        case FilterType::HighShelf:
            return "High Shelf";
        case FilterType::LowShelf:
            return "Low Shelf";
        case FilterType::AllPass:
            return "All Pass";
        case FilterType::AllPassQ:
            return "All Pass Q";
        case FilterType::Custom:
            return "Custom";
        case FilterType::HighShelfRbj:
            return "High Shelf RBJ";
        case FilterType::LowShelfRbj:
            return "Low Shelf RBJ";
        case FilterType::LinkwitzTransform:
            return "Linkwitz Transform";
        case FilterType::HighShelfQ:
            return "High Shelf Q";
        case FilterType::LowShelfQ:
            return "Low Shelf Q";
    }
    quorvane::stop_on_broken_invariant("an EQ filter type is 0 to 11");
}

std::size_t slope_shelf_section_count(std::uint8_t slope) {
    // Checked before the table is indexed. design_slope_shelf calls this first, so the check
    // guards its order as well.
    if (slope >= kSlopeShelfSections.size()) {
        quorvane::stop_on_broken_invariant("a shelf slope index is 0 to 7");
    }
    return kSlopeShelfSections[slope];
}

std::vector<Biquad> design_peak(std::int64_t frequency, std::int64_t gain, std::int64_t q,
                                SampleRate rate) {
    const double w0 = angular(hertz(frequency), sample_rate_hz(rate));
    const double a = amplitude(decibels(gain));
    // Half the sine over Q: a higher Q gives a smaller alpha and a narrower peak. Q divides here,
    // so it must not be zero.
    const double alpha = std::sin(w0) / (2.0 * quality(q));
    const double d = 1.0 + alpha / a;
    const double b1 = -2.0 * std::cos(w0) / d;
    // b1 equals a1, and the outer terms differ only by A against 1 / A. At the centre the gain is
    // A * A; at 0 dB numerator and denominator coincide, and a cut is the exact inverse of the
    // boost of the same size.
    return one(
        Biquad{(1.0 + alpha * a) / d, b1, (1.0 - alpha * a) / d, 1.0, b1, (1.0 - alpha / a) / d});
}

std::vector<Biquad> design_notch(std::int64_t frequency, std::int64_t q, SampleRate rate) {
    const double w0 = angular(hertz(frequency), sample_rate_hz(rate));
    const double alpha = std::sin(w0) / (2.0 * quality(q));
    const double d = 1.0 + alpha;
    const double b1 = -2.0 * std::cos(w0) / d;
    // The numerator is 1 - 2 cos(w0) z^-1 + z^-2 over d, with its zeros on the unit circle at the
    // notch frequency. Gain at 0 Hz and at half the sampling rate stays 1.
    return one(Biquad{1.0 / d, b1, 1.0 / d, 1.0, b1, (1.0 - alpha) / d});
}

std::vector<Biquad> design_all_pass_q(std::int64_t frequency, std::int64_t q, SampleRate rate) {
    const double w0 = angular(hertz(frequency), sample_rate_hz(rate));
    const double alpha = std::sin(w0) / (2.0 * quality(q));
    const double d = 1.0 + alpha;
    const double b0 = (1.0 - alpha) / d;
    const double b1 = -2.0 * std::cos(w0) / d;
    // The numerator is the denominator in reverse order, which keeps the magnitude at 1 for every
    // frequency and leaves only phase. Changing one side alone would break that. At w0 the phase
    // shift is 180 degrees.
    return one(Biquad{b0, b1, 1.0, 1.0, b1, b0});
}

std::vector<Biquad> design_shelf_rbj(std::int64_t frequency, std::int64_t gain, SampleRate rate,
                                     bool low_shelf) {
    // A 0 dB shelf is exactly the default pass-through section, so the caller still gets one
    // section.
    if (gain == 0) {
        return one(Biquad{});
    }
    const double w0 = angular(hertz(frequency), sample_rate_hz(rate));
    // At slope 1 the gain drops out of the cookbook's alpha. The result equals design_shelf_q at Q
    // = 1 / sqrt(2), about 0.707.
    const double alpha = std::sin(w0) / 1.4142135623730951;  // shelf slope 1
    return one(cookbook_shelf(w0, decibels(gain), alpha, low_shelf));
}

std::vector<Biquad> design_shelf_q(std::int64_t frequency, std::int64_t gain, std::int64_t q,
                                   SampleRate rate, bool low_shelf) {
    if (gain == 0) {
        return one(Biquad{});
    }
    const double w0 = angular(hertz(frequency), sample_rate_hz(rate));
    const double alpha = std::sin(w0) / (2.0 * quality(q));
    return one(cookbook_shelf(w0, decibels(gain), alpha, low_shelf));
}

std::vector<Biquad> design_slope_shelf(std::int64_t frequency, std::int64_t gain,
                                       std::uint8_t slope, bool low_shelf, SampleRate rate) {
    // Stops on a slope above 7 before anything is computed from it.
    const std::size_t section_count = slope_shelf_section_count(slope);
    const int order = slope + 1;
    const double order_d = static_cast<double>(order);
    const double fs = sample_rate_hz(rate);
    const double f = hertz(frequency);
    const double gain_db = decibels(gain);

    // The high shelf is the low shelf at the mirrored frequency, with z -> -z afterwards.
    const double w = low_shelf ? angular(f, fs) : (fs / 2.0 - f) * (kTwoPi / fs);
    const double s = std::sin(w);
    const double c = std::cos(w);
    const double half_sin = std::sin(w / 2.0);
    const double half_cos = std::cos(w / 2.0);
    // sigma is 1 - cos w and gamma is 1 + cos w. The half-angle form avoids subtracting nearly
    // equal numbers when w is small.
    const double sigma = (half_sin + half_sin) * half_sin;
    const double gamma = (half_cos + half_cos) * half_cos;

    const double a = amplitude(gain_db);
    const double g = a * a;
    const bool boost = gain_db > 0.0;
    // The Nth root of the linear gain, taken so that v is at least 1 for boosts and cuts alike.
    // For +12 dB at order 2, g is about 3.98 and v about 1.995; -12 dB gives the same v.
    const double v = boost ? std::pow(1.0 / g, -1.0 / order_d) : std::pow(g, -1.0 / order_d);

    std::vector<Biquad> sections;
    sections.reserve(section_count);
    if (order % 2 == 1) {
        const double shelf = v * sigma;
        // The first-order section of an odd order has gain v at 0 Hz and 1 at half the sampling
        // rate. A cut swaps numerator and denominator, giving 1 / v. Slope 0 produces just this
        // section.
        sections.push_back(boost ? Biquad{s + shelf, shelf - s, 0.0, s + sigma, sigma - s, 0.0}
                                 : Biquad{s + sigma, sigma - s, 0.0, s + shelf, shelf - s, 0.0});
    }
    // Each pass adds a second-order section with gain v * v at 0 Hz, or its inverse for a cut.
    // Together with the odd section they multiply to v^N, the full shelf gain.
    for (int m = 1; m <= order / 2; ++m) {
        const int k = 2 * m - 1;
        // The damping of one Butterworth pole pair: order 2 gives cos(45 degrees) = 0.707, order 4
        // gives 0.383 and then 0.924.
        const double cm = std::cos((1.0 - static_cast<double>(k) / order_d) * kPi / 2.0);
        const double cm2 = cm + cm;
        const double v2_sigma = (v * v) * sigma;
        const double cross = (v * cm2) * s;
        const double p_plus = (gamma + cross) + v2_sigma;
        const double p_minus = (gamma + v2_sigma) - cross;
        // The d terms are the p terms at v = 1, since gamma + sigma is 2, and -4c is likewise e at
        // v = 1. At 0 dB both sides are therefore equal and the section passes the signal
        // unchanged.
        const double d_plus = 2.0 + cm2 * s;
        const double d_minus = 2.0 - cm2 * s;
        const double e = 2.0 * (v2_sigma - gamma);
        sections.push_back(boost ? Biquad{p_plus, e, p_minus, d_plus, -4.0 * c, d_minus}
                                 : Biquad{d_plus, -4.0 * c, d_minus, p_plus, e, p_minus});
    }
    for (Biquad& section : sections) {
        if (!low_shelf) {
            // Replacing z by -z flips the sign of the odd power z^-1 and leaves z^-2 alone, which
            // moves the shelf from the low end to the high end.
            section.b1 = -section.b1;
            section.a1 = -section.a1;
        }
        section =
            normalised(section.b0, section.b1, section.b2, section.a0, section.a1, section.a2);
    }
    return sections;
}

std::vector<Biquad> design_all_pass_first_order(std::int64_t frequency, double a1,
                                                SampleRate rate) {
    const double fs = sample_rate_hz(rate);
    const double t = std::tan((hertz(frequency) * kPi) / fs);
    // The corner prewarped for the bilinear transform, so the digital filter matches the analogue
    // one at this frequency. It divides below, so the frequency must not be 0.
    const double omega = 2.0 * fs * t;
    // Reduces to a1 / t. A quarter of the sampling rate with a1 = 1 gives t = 1 and k = 1, hence
    // b0 = 0 and b1 = 1: a plain one-sample delay once the common factor cancels.
    const double k = 2.0 * fs * a1 / omega;
    const double b0 = (1.0 - k) / (1.0 + k);
    const double b1 = 2.0 / (1.0 + k);
    // Numerator and denominator both carry (1 + z^-1): a pole and a zero at -1 that cancel.
    return one(Biquad{b0, b1, (1.0 + k) / (1.0 + k), 1.0, b1, b0});
}

std::vector<Biquad> design_all_pass_second_order(std::int64_t frequency, double a1, double b1,
                                                 SampleRate rate) {
    const double fs = sample_rate_hz(rate);
    // Has to agree with sample_rate_hz, because fs also goes into omega and the two cancel in
    // beta.
    const double fs_squared = rate == SampleRate::Sr96 ? 96000.0 * 96000.0 : 192000.0 * 192000.0;
    const double t = std::tan((hertz(frequency) * kPi) / fs);
    const double omega = 2.0 * fs * t;
    const double k = 2.0 * fs * a1 / omega;
    // Reduces to b1 / t^2, the squared term of the analogue section, as k is its linear term.
    const double beta = fs_squared * 4.0 * b1 / (omega * omega);
    const double d = (k + 1.0) + beta;
    const double c0 = ((1.0 - k) + beta) / d;
    const double c1 = (2.0 - 2.0 * beta) / d;
    // Reversed coefficients again keep the magnitude at 1. At a quarter of the sampling rate with
    // a1 = 1.4 and b1 = 1, k is 1.4, beta 1 and d 3.4, so c0 is about 0.176 and c1 is 0.
    return one(Biquad{c0, c1, (beta + (1.0 + k)) / d, 1.0, c1, c0});
}

std::vector<Biquad> design_linkwitz_transform(std::int64_t f_zero, std::int64_t q_zero,
                                              std::int64_t f_pole, std::int64_t q_pole,
                                              SampleRate rate) {
    const double fs = sample_rate_hz(rate);
    const double f0 = hertz(f_zero);
    const double fp = hertz(f_pole);
    const double q0 = quality(q_zero);
    const double qp = quality(q_pole);
    constexpr double kHalfMax = std::numeric_limits<double>::max() / 2.0;
    // Prewarped at the mean of the two frequencies.
    const double fm = (f0 > kHalfMax || fp > kHalfMax) ? f0 / 2.0 + fp / 2.0 : (f0 + fp) / 2.0;
    // The bilinear constant that makes the digital and analogue responses agree at fm; away from
    // it the frequency axis is slightly warped.
    const double k = kTwoPi * fm / std::tan(kPi * fm / fs);
    const double k2 = k * k;
    const double w0 = kTwoPi * f0;
    const double wp = kTwoPi * fp;
    const double w0_2 = w0 * w0;
    const double wp_2 = wp * wp;
    const double d = (wp_2 + k * wp / qp) + k2;
    // The numerator carries the zero pair f0, q0 and the denominator the pole pair fp, qp. Gain at
    // 0 Hz is (f0 / fp)^2 and 1 at half the sampling rate: moving 50 Hz to 25 Hz gives 4, about
    // +12 dB.
    return one(Biquad{(k2 + (k * w0 / q0 + w0_2)) / d, 2.0 * (w0_2 - k2) / d,
                      ((w0_2 - k * w0 / q0) + k2) / d, 1.0, 2.0 * (wp_2 - k2) / d,
                      ((wp_2 - k * wp / qp) + k2) / d});
}

std::vector<Biquad> design_eq_filter(FilterType type, const EqFilterParameters& p,
                                     SampleRate rate) {
    switch (type) {
        case FilterType::Peak:
            return design_peak(p.frequency, p.gain, p.q, rate);
        case FilterType::Notch:
            return design_notch(p.frequency, p.q, rate);
        case FilterType::HighShelf:
            // The shelf flag comes before the rate here but last in the other shelf designs.
            return design_slope_shelf(p.frequency, p.gain, p.slope, false, rate);
        case FilterType::LowShelf:
            return design_slope_shelf(p.frequency, p.gain, p.slope, true, rate);
        case FilterType::AllPass:
            // Order 0 selects the first-order design; any other value selects the second-order one
            // with its own a1 and b1.
            return p.all_pass_order == 0
                       ? design_all_pass_first_order(p.frequency, p.all_pass1_a1, rate)
                       : design_all_pass_second_order(p.frequency, p.all_pass2_a1, p.all_pass2_b1,
                                                      rate);
        case FilterType::AllPassQ:
            return design_all_pass_q(p.frequency, p.q, rate);
        case FilterType::Custom: {
            std::vector<Biquad> sections;
            sections.reserve(p.custom.size());
            for (const CustomCoefficients& row : p.custom) {
                // Rows carry no a0, so their values must already be scaled to a0 = 1. No rows give
                // an empty list, which eval_cascade evaluates as gain 1.
                sections.push_back(Biquad{row.b0, row.b1, row.b2, 1.0, row.a1, row.a2});
            }
            return sections;
        }
        case FilterType::HighShelfRbj:
            return design_shelf_rbj(p.frequency, p.gain, rate, false);
        case FilterType::LowShelfRbj:
            return design_shelf_rbj(p.frequency, p.gain, rate, true);
        case FilterType::LinkwitzTransform:
            return design_linkwitz_transform(p.f_zero, p.q_zero, p.f_pole, p.q_pole, rate);
        case FilterType::HighShelfQ:
            return design_shelf_q(p.frequency, p.gain, p.q, rate, false);
        case FilterType::LowShelfQ:
            return design_shelf_q(p.frequency, p.gain, p.q, rate, true);
    }
    quorvane::stop_on_broken_invariant("an EQ filter type is 0 to 11");
}

}  // namespace dsp::filter_design
