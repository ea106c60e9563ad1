// UTF-16 text as UTF-8, for bodies that a server sends in UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace unicode_text {

enum class ByteOrder : std::uint8_t { LittleEndian, BigEndian };

// The UTF-16 bytes as well-formed UTF-8: each unpaired surrogate becomes one U+FFFD, and so does
// an odd last byte (together with a lead surrogate that the end cuts short, as one piece).
std::string utf16_to_utf8(std::string_view bytes, ByteOrder order);

}  // namespace unicode_text
