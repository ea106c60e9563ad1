// The text of a stored ASCII name (profile or output name).
#pragma once

#include <cstddef>
#include <string>

#include <dsp_protocol/profile/names.hpp>

namespace quorvane {

// The name's bytes before its first NUL, as an owned string.
template <std::size_t N>
std::string ascii_name_text(const dsp_protocol::profile::AsciiName<N>& name) {
    return std::string(name.text());
}

}  // namespace quorvane
