// One biquad section as the unit runs it, and the check that a value fits single precision.
#pragma once

#include <cmath>
#include <string>

#include <tl/expected.hpp>

namespace dsp_protocol::profile {

// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); every coefficient finite.
struct Section {
    float b0 = 1.0F;
    float b1 = 0.0F;
    float b2 = 0.0F;
    float a1 = 0.0F;
    float a2 = 0.0F;

    friend constexpr bool operator==(const Section&, const Section&) = default;
};

inline bool is_finite(const Section& s) {
    return std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2) &&
           std::isfinite(s.a1) && std::isfinite(s.a2);
}

// A number that is not finite as a 32-bit float.
struct ParseFiniteFloatError {
    friend constexpr bool operator==(ParseFiniteFloatError, ParseFiniteFloatError) = default;
};

std::string debug_text(ParseFiniteFloatError error);  // ParseFiniteFloatError

// The value as a finite 32-bit float (rounded to nearest), or the error when the rounded value
// is NaN or infinite.
tl::expected<float, ParseFiniteFloatError> finite_f32(double value);
tl::expected<float, ParseFiniteFloatError> finite_f32(float value);

}  // namespace dsp_protocol::profile
