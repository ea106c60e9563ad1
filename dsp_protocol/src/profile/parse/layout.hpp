// Offsets and sizes of the binary profile image, shared by the reader and the writer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include <dsp_protocol/profile/parse.hpp>

namespace dsp_protocol::profile::image {

// The regions lie end to end, so moving or resizing one shifts those behind it. For example, the
// input FIR region starts at 0x100 and spans 0x10000 bytes, which gives the output FIR offset
// 0x10100.
inline constexpr std::size_t version_offset = 0x0;
inline constexpr std::size_t flags_offset = 0x1;
inline constexpr std::size_t name_offset = 0x6;
// The 44 bytes from here to the output headers hold two headers of 22 bytes. The 192 bytes from
// 0x40 to 0x100 hold eight of 24.
inline constexpr std::size_t input_headers_offset = 0x14;
inline constexpr std::size_t input_header_size = 22;
inline constexpr std::size_t output_headers_offset = 0x40;
inline constexpr std::size_t output_header_size = 24;
inline constexpr std::size_t input_fir_offset = 0x100;
inline constexpr std::size_t input_fir_size = 0x10000;
inline constexpr std::size_t output_fir_offset = 0x10100;
inline constexpr std::size_t output_fir_size = 0x24000;
inline constexpr std::size_t band_table_offset = 0x34100;
inline constexpr std::size_t band_table_size = 0x1600;
inline constexpr std::size_t band_record_size = 16;
inline constexpr std::size_t input_coefficients_offset = 0x35700;
inline constexpr std::size_t input_coefficients_size = 0x500;
inline constexpr std::size_t output_coefficients_offset = 0x35C00;
inline constexpr std::size_t output_coefficients_size = 0x2000;
// An input section is five 4-byte floats. An output section takes seven words, of which the reader
// uses the first five.
inline constexpr std::size_t input_section_size = 20;
inline constexpr std::size_t output_section_size = 28;

// These checks tie the layout to the public limits at compile time. The last division rounds down:
// 8192 / 28 gives 292 sections and leaves 16 bytes over.
static_assert(output_coefficients_offset + output_coefficients_size == profile_image_size);
static_assert(input_fir_size / 4 == max_input_fir_taps);
static_assert(output_fir_size / 4 == max_output_fir_taps);
static_assert(band_table_size / band_record_size == 352);
static_assert(input_coefficients_size / input_section_size == input_section_capacity);
static_assert(output_coefficients_size / output_section_size == output_section_capacity);

// Raw band type codes of byte 0, bits 0-3.
inline constexpr std::uint8_t type_peq = 0;
inline constexpr std::uint8_t type_notch = 1;
// In each shelf pair the low code is the high code plus one.
inline constexpr std::uint8_t type_shelf_high = 2;
inline constexpr std::uint8_t type_shelf_low = 3;
inline constexpr std::uint8_t type_all_pass = 4;
// The two crossover sides share the band table with the EQ types; the reader accepts them on
// outputs and refuses them on inputs.
inline constexpr std::uint8_t type_low_pass = 5;
inline constexpr std::uint8_t type_high_pass = 6;
inline constexpr std::uint8_t type_custom = 7;
inline constexpr std::uint8_t type_shelf_rbj_high = 8;
inline constexpr std::uint8_t type_shelf_rbj_low = 9;
inline constexpr std::uint8_t type_all_pass_q = 10;
inline constexpr std::uint8_t type_linkwitz_transform = 11;
inline constexpr std::uint8_t type_shelf_q_high = 12;
inline constexpr std::uint8_t type_shelf_q_low = 13;
// Four bits can hold up to 15, so codes 14 and 15 are refused against this bound.
inline constexpr std::uint8_t max_type_code = 13;

// Crossover shape codes of the image (the model orders them differently).
inline constexpr std::uint8_t image_shape_bessel = 0;
inline constexpr std::uint8_t image_shape_butterworth = 1;
inline constexpr std::uint8_t image_shape_chebyshev1 = 2;
inline constexpr std::uint8_t image_shape_chebyshev2 = 3;
// Has to stay the highest shape code, because the reader uses it as the upper bound.
inline constexpr std::uint8_t image_shape_linkwitz_riley = 4;

// Little-endian reads of a span whose size the caller has checked.
inline std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// Reinterprets the 16 bits as two's complement: bytes 38 FF read as 0xFF38 and become -200.
inline std::int16_t read_i16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int16_t>(read_u16(bytes, at));
}
inline std::uint32_t read_u24(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16;
}
// The top byte is widened before the shift; as a plain int, a byte of 0x80 or more would overflow
// into the sign bit.
inline std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return read_u24(bytes, at) | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
// Copies the bit pattern, so NaN and infinity come through and callers must test for them.
inline float read_f32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::bit_cast<float>(read_u32(bytes, at));
}

}  // namespace dsp_protocol::profile::image
