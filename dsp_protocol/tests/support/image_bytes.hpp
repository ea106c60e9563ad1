// Byte-level helpers for building and patching profile images in tests.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <dsp_protocol/profile/parse.hpp>

namespace dsp_protocol::profile::testing {

// Two input headers of 22 bytes starting at 0x14 end at 0x40, exactly where the output headers
// begin.
inline constexpr std::size_t input_header(std::size_t i) {
    return 0x14 + 22 * i;
}
// Eight output headers of 24 bytes fill 0x40 up to 0x100, the start of the input taps.
inline constexpr std::size_t output_header(std::size_t i) {
    return 0x40 + 24 * i;
}
// The offsets follow from the tap capacity: two inputs of 8192 four-byte taps take 0x10000 bytes,
// and eight outputs of 4608 take 0x24000, which leads to 0x34100.
inline constexpr std::size_t input_fir = 0x100;
inline constexpr std::size_t output_fir = 0x10100;
inline constexpr std::size_t band_table = 0x34100;
inline constexpr std::size_t band(std::size_t i) {
    return band_table + 16 * i;
}
inline constexpr std::size_t input_coefficients = 0x35700;
inline constexpr std::size_t output_coefficients = 0x35C00;

using Image = std::vector<std::uint8_t>;

// Writes go through at(), so a wrong offset throws instead of corrupting memory.
inline void put_u8(Image& image, std::size_t at, std::uint8_t value) {
    image.at(at) = value;
}

// Low byte first: 0x1234 is stored as 0x34, 0x12.
inline void put_u16(Image& image, std::size_t at, std::uint16_t value) {
    image.at(at) = static_cast<std::uint8_t>(value);
    image.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// The cast keeps the two's complement bits, so -20 becomes 0xFFEC and is stored as 0xEC, 0xFF.
inline void put_i16(Image& image, std::size_t at, std::int16_t value) {
    put_u16(image, at, static_cast<std::uint16_t>(value));
}

// The top eight bits of the value are dropped, so it must be below 0x1000000 to survive.
inline void put_u24(Image& image, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 3; ++i) {
        image.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void put_u32(Image& image, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        image.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void put_f32(Image& image, std::size_t at, float value) {
    put_u32(image, at, std::bit_cast<std::uint32_t>(value));
}

inline void put_bytes(Image& image, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        image.at(at++) = b;
    }
}

// Rebuilds the bits in the order put_f32 wrote them.
inline float get_f32(const Image& image, std::size_t at) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(image.at(at + i)) << (8 * i);
    }
    return std::bit_cast<float>(bits);
}

// The range is not checked here: at + count must not exceed the image size.
inline Image bytes_at(const Image& image, std::size_t at, std::size_t count) {
    return {image.begin() + static_cast<std::ptrdiff_t>(at),
            image.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

inline Image blank_image(DeviceModel model, ProfileVersion version = ProfileVersion::V2) {
    return write_profile_image(blank_profile(model), version);
}

// "ok", or the error's debug text.
inline std::string parse_outcome(const Image& image, DeviceModel model) {
    const auto parsed = parse_profile_image(image, model);
    return parsed ? std::string{"ok"} : debug_text(parsed.error());
}

}  // namespace dsp_protocol::profile::testing
