/*
 * Gives crossover shapes and parse errors a debug text, builds the two Chebyshev shapes from raw
 * numbers, and counts the sections a crossover filter takes. The two builders are the range check:
 * a Chebyshev value comes out of them only when its raw number lies within its limits. The count
 * depends on the slope and on whether the shape is Linkwitz-Riley, not on frequency or rate.
 */
#include <fmt/format.h>

#include <dsp_protocol/profile/crossover.hpp>
#include <dsp_protocol/profile/eq_filter.hpp>

namespace dsp_protocol::profile {

std::string_view debug_text(CrossoverShapeKind kind) {
    switch (kind) {
        case CrossoverShapeKind::Bessel:
            return "Bessel";
        case CrossoverShapeKind::Butterworth:
            return "Butterworth";
        case CrossoverShapeKind::LinkwitzRiley:
            return "LinkwitzRiley";
        case CrossoverShapeKind::Chebyshev1:
            return "Chebyshev1";
        case CrossoverShapeKind::Chebyshev2:
            return "Chebyshev2";
    }
    return "";
}

std::string debug_text(ParseChebyRippleError error) {
    return fmt::format("ParseChebyRippleError({})", error.raw);
}

std::string debug_text(ParseChebyAttenuationError error) {
    return fmt::format("ParseChebyAttenuationError({})", error.raw);
}

// Both limits are inclusive, and a refused ripple travels back in the error so that the message
// can show it.
tl::expected<Chebyshev1, ParseChebyRippleError> chebyshev1(std::uint32_t ripple) {
    if (ripple < min_chebyshev_ripple || ripple > max_chebyshev_ripple) {
        return tl::unexpected(ParseChebyRippleError{ripple});
    }
    return Chebyshev1{ripple};
}

tl::expected<Chebyshev2, ParseChebyAttenuationError> chebyshev2(std::uint32_t attenuation) {
    if (attenuation < min_chebyshev_attenuation || attenuation > max_chebyshev_attenuation) {
        return tl::unexpected(ParseChebyAttenuationError{attenuation});
    }
    return Chebyshev2{attenuation};
}

std::size_t section_count(const CrossoverFilter& filter) {
    // If the slope's order needs 2 sections, this shape takes 4 and the others take 2.
    if (std::holds_alternative<LinkwitzRiley>(filter.shape)) {
        // Two cascaded Butterworth filters of the slope's order.
        return 2 * sections_for_order(filter.slope);
    }
    return sections_for_order(filter.slope);
}

}  // namespace dsp_protocol::profile
