// Fixed-size ASCII names: the 14-byte profile name and the 12-byte output name.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

namespace dsp_protocol::profile {

// A name byte of 0x80 or above.
struct NonAsciiChar {
    std::uint8_t byte = 0;
    friend constexpr bool operator==(const NonAsciiChar&, const NonAsciiChar&) = default;
};

std::string to_string(NonAsciiChar error);   // NonAsciiChar(200)
std::string debug_text(NonAsciiChar error);  // NonAsciiChar(200)

// A text with more bytes than the name holds.
struct NameTooLong {
    std::size_t max = 0;
    std::size_t found = 0;
    friend constexpr bool operator==(const NameTooLong&, const NameTooLong&) = default;
};

using NameTextError = std::variant<NonAsciiChar, NameTooLong>;

std::string to_string(const NameTextError& error);

// N bytes, each below 0x80, NUL padded: the name is the bytes before the first NUL (all N when
// there is none) and every byte after the first NUL is zero. No other value can be built.
template <std::size_t N>
class AsciiName {
  public:
    static constexpr std::size_t capacity = N;

    // The empty name: all NUL.
    constexpr AsciiName() = default;

    // Takes the bytes before the first NUL and clears the rest.
    static constexpr tl::expected<AsciiName, NonAsciiChar> from_bytes(
        std::span<const std::uint8_t, N> bytes) {
        AsciiName name;
        for (std::size_t i = 0; i < N && bytes[i] != 0; ++i) {
            if (bytes[i] >= 0x80) {
                return tl::unexpected(NonAsciiChar{bytes[i]});
            }
            name.bytes_[i] = bytes[i];
        }
        return name;
    }

    // A text of at most N bytes; a NUL in it ends the name as in the stored form.
    static constexpr tl::expected<AsciiName, NameTextError> from_text(std::string_view text) {
        if (text.size() > N) {
            return tl::unexpected(NameTextError{NameTooLong{N, text.size()}});
        }
        std::array<std::uint8_t, N> raw{};
        std::transform(text.begin(), text.end(), raw.begin(),
                       [](char c) { return static_cast<std::uint8_t>(c); });
        return from_bytes(raw).map_error([](NonAsciiChar e) { return NameTextError{e}; });
    }

    constexpr const std::array<std::uint8_t, N>& bytes() const { return bytes_; }

    // The name's length: bytes before the first NUL.
    constexpr std::size_t size() const {
        return static_cast<std::size_t>(std::find(bytes_.begin(), bytes_.end(), 0) -
                                        bytes_.begin());
    }

    constexpr bool empty() const { return bytes_[0] == 0; }

    std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), size()}; }

    friend constexpr bool operator==(const AsciiName&, const AsciiName&) = default;

  private:
    std::array<std::uint8_t, N> bytes_{};
};

using ProfileName = AsciiName<14>;
using ChannelName = AsciiName<12>;

// ProfileName([77, 97, ...]) with all 14 bytes; ChannelName(...) likewise.
std::string debug_text(const ProfileName& name);
std::string debug_text(const ChannelName& name);

}  // namespace dsp_protocol::profile
