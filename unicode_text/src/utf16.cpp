/*
 * Assembles byte pairs into UTF-16 units in the given order, then lets ICU convert them, putting
 * U+FFFD for unpaired surrogates.
 */
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <quorvane/stop.hpp>
#include <unicode_text/utf16.hpp>

namespace unicode_text {

std::string utf16_to_utf8(std::string_view bytes, ByteOrder order) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Going through unsigned char stops a byte of 0x80 or more from sign-extending into the
        // other half.
        const auto first = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
        const auto second = static_cast<char16_t>(static_cast<unsigned char>(bytes[i + 1]));
        units.push_back(order == ByteOrder::BigEndian
                            ? static_cast<char16_t>(first << 8U | second)
                            : static_cast<char16_t>(second << 8U | first));
    }
    // A lead left at the end is itself replaced by U+FFFD, so big-endian D8 3D DE gives one
    // replacement, not two.
    const bool cut_lead = !units.empty() && U16_IS_LEAD(units.back());
    if (bytes.size() % 2 != 0 && !cut_lead) {
        units.push_back(u'\uFFFD');
    }
    // Each unit is at most three bytes of UTF-8, a pair four for two units.
    std::string out(units.size() * 3, '\0');
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length, units.data(),
                       static_cast<std::int32_t>(units.size()), 0xFFFD, nullptr, &status);
    // A result that fills the buffer exactly, such as a lone U+20AC in three bytes, only raises
    // ICU's not-terminated warning, which is no failure.
    if (U_FAILURE(status)) {
        quorvane::stop_on_broken_invariant("UTF-16 converts to UTF-8 within three bytes a unit");
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace unicode_text
