/*
 * Formats profile and channel names, and the errors met when making them, as text. Names are
 * printed as their list of bytes instead of as characters, so padding or unprintable content stays
 * visible in debug output.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <dsp_protocol/profile/names.hpp>

namespace dsp_protocol::profile {

std::string to_string(NonAsciiChar error) {
    return debug_text(error);
}

std::string debug_text(NonAsciiChar error) {
    return fmt::format("NonAsciiChar({})", error.byte);
}

std::string to_string(const NameTextError& error) {
    if (const auto* too_long = std::get_if<NameTooLong>(&error)) {
        return fmt::format("name is {} bytes long, at most {} fit", too_long->found, too_long->max);
    }
    // Relies on NameTextError holding one of two alternatives; std::get would throw
    // std::bad_variant_access for a third.
    return to_string(std::get<NonAsciiChar>(error));
}

std::string debug_text(const ProfileName& name) {
    return fmt::format("ProfileName([{}])", fmt::join(name.bytes(), ", "));
}

std::string debug_text(const ChannelName& name) {
    return fmt::format("ChannelName([{}])", fmt::join(name.bytes(), ", "));
}

}  // namespace dsp_protocol::profile
