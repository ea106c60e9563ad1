/*
 * Finds biquad sections whose poles make a filter unstable. Poles are the roots of z² + a1·z + a2,
 * and a section is reported when its largest pole lies on or outside the unit circle. Sections
 * whose largest pole is cancelled by a nearby zero are passed over first. Coefficients are widened
 * to double before the roots are computed.
 */
#include <cmath>
#include <complex>

#include <dsp_protocol/profile/channel/filter/iir/stability.hpp>

namespace dsp_protocol::profile::channel::filter::iir {
namespace {

// An absolute distance in the z-plane, not scaled by the size of the pole.
constexpr double kCancellationDistance = 1e-4;

using Root = std::complex<double>;

struct Poles {
    Root p1;
    Root p2;
};

// Roots of z² + a1·z + a2, in the order the radius and cancellation tests use them.
Poles poles_of(double a1, double a2) {
    // The sign of the discriminant separates complex from real roots. With a1 = -1 and a2 = 0.5 it
    // is -2 + 1 = -1, which gives the pair 0.5 ± 0.5i.
    const double d = (a2 * -4.0) + a1 * a1;
    if (d < 0.0) {
        const double imag = std::sqrt(-d) * 0.5;
        return {Root{-a1 * 0.5, imag}, Root{-a1 * 0.5, -imag}};
    }
    return {Root{(std::sqrt(d) - a1) * 0.5, 0.0}, Root{(-a1 - std::sqrt(d)) * 0.5, 0.0}};
}

double magnitude(Root r) {
    return std::hypot(r.real(), r.imag());
}

}  // namespace

// Keeps where the section is and drops the radius, so findings can be compared or looked up by
// place.
SectionPosition section_position(const UnstableSection& finding) {
    return SectionPosition{.band = finding.filter,
                           .channel_index = finding.channel_index,
                           .section_index = finding.section_index,
                           .channel_type = finding.channel_type};
}

double pole_radius(const Section& section) {
    const auto a1 = static_cast<double>(section.a1);
    const auto a2 = static_cast<double>(section.a2);
    const double d = (a2 * -4.0) + a1 * a1;
    if (d < 0.0) {
        // The product of a conjugate pair is a2, which is also the squared radius: a2 = 0.5 gives
        // about 0.707. A negative discriminant implies a2 > 0, so the root is defined.
        return std::sqrt(a2);  // a complex-conjugate pair
    }
    // With a1 = -2.5 and a2 = 1 the discriminant is 2.25, the roots are 2 and 0.5, and the radius
    // is 2.
    const double r1 = std::abs((std::sqrt(d) - a1) * 0.5);
    const double r2 = std::abs((-a1 - std::sqrt(d)) * 0.5);
    // std::max gives an order-dependent answer when one argument is NaN, so the usable radius is
    // picked by hand.
    if (std::isnan(r2)) {
        return r1;
    }
    if (std::isnan(r1)) {
        return r2;
    }
    return std::max(r1, r2);
}

bool pole_cancelled_by_zero(const Section& section) {
    const Poles poles = poles_of(static_cast<double>(section.a1), static_cast<double>(section.a2));
    const double m1 = magnitude(poles.p1);
    const double m2 = magnitude(poles.p2);
    // With either magnitude not a number the comparison fails and p2 is taken.
    const Root largest = m1 >= m2 ? poles.p1 : poles.p2;

    const auto b0 = static_cast<double>(section.b0);
    const auto b1 = static_cast<double>(section.b1);
    const auto b2 = static_cast<double>(section.b2);
    Root zeros[2];
    std::size_t zero_count = 0;
    // Dividing by b0 gives the zeros the same monic form as the poles. For b = 1, -1, 0 and a1 =
    // -1, a2 = 0, both the largest pole and one zero are 1, so the pole is cancelled.
    if (b0 != 0.0) {
        const double t = b1 / b0;
        const double u = b2 / b0;
        const double dz = t * t - 4.0 * u;
        if (dz < 0.0) {
            zeros[0] = Root{-t * 0.5, std::sqrt(-dz) * 0.5};
            zeros[1] = Root{-t * 0.5, -std::sqrt(-dz) * 0.5};
        } else {
            zeros[0] = Root{(std::sqrt(dz) - t) * 0.5, 0.0};
            zeros[1] = Root{(-t - std::sqrt(dz)) * 0.5, 0.0};
        }
        // With b0 zero the numerator is linear and has one root, -b2/b1. If b1 is zero too, there
        // is no zero to compare and the result is false.
        zero_count = 2;
    } else if (b1 != 0.0) {
        zeros[0] = Root{-b2 / b1, 0.0};
        zero_count = 1;
    }
    for (std::size_t i = 0; i < zero_count; ++i) {
        const double distance =
            std::hypot(largest.real() - zeros[i].real(), largest.imag() - zeros[i].imag());
        if (distance < kCancellationDistance) {
            return true;
        }
    }
    return false;
}

std::vector<UnstableSection> unstable_sections(std::span<const Section> sections,
                                               ChannelType channel_type, std::size_t channel_index,
                                               const FilterRef& filter) {
    std::vector<UnstableSection> findings;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (pole_cancelled_by_zero(sections[i])) {
            continue;  // a pole that a zero cancels does not make the filter unstable
        }
        const double radius = pole_radius(sections[i]);
        // A radius of exactly 1 is reported. The negated form also skips a radius that is not a
        // number.
        if (!(radius >= 1.0)) {
            continue;
        }
        // Reserves on the first finding, so a stable filter causes no allocation.
        if (findings.empty()) {
            findings.reserve(4);
        }
        findings.push_back(UnstableSection{.filter = filter,
                                           .channel_index = channel_index,
                                           .section_index = i,
                                           .channel_type = channel_type,
                                           .radius = radius});
    }
    return findings;
}

}  // namespace dsp_protocol::profile::channel::filter::iir
