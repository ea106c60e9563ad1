/*
 * Lets only finite floats through, turning NaN and infinity into an error.
 */
#include <dsp_protocol/profile/section.hpp>

namespace dsp_protocol::profile {

std::string debug_text(ParseFiniteFloatError /*error*/) {
    return "ParseFiniteFloatError";
}

tl::expected<float, ParseFiniteFloatError> finite_f32(double value) {
    // Checking after the narrowing also catches doubles beyond float's range: 1e39 is finite as a
    // double but becomes infinity here.
    const auto narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed)) {
        return tl::unexpected(ParseFiniteFloatError{});
    }
    return narrowed;
}

tl::expected<float, ParseFiniteFloatError> finite_f32(float value) {
    if (!std::isfinite(value)) {
        return tl::unexpected(ParseFiniteFloatError{});
    }
    return value;
}

}  // namespace dsp_protocol::profile
