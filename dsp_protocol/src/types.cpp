/*
 * Gives the protocol's basic types their text forms, and parses, formats and hashes serial
 * numbers. The to_string overloads produce wording for display, while debug_text shows type or
 * enumerator names; for DeviceModel and ChannelType the two are the same. Longer texts are
 * assembled from shorter ones, as a section position is from its channel type and band.
 */
#include <fmt/format.h>

#include <dsp_protocol/types.hpp>
#include <unicode_text/escape.hpp>

namespace dsp_protocol {
namespace {

// Accepts both letter cases and returns 0 to 15, so 'B' and 'b' both give 11. Other characters
// give nullopt, which lets the caller tell them from a valid 0.
std::optional<std::uint8_t> hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::string to_string(FwVersion version) {
    return fmt::format("v{}.{}", version.major, version.minor);
}

std::string debug_text(FwVersion version) {
    // Doubled braces are fmt's escape for literal ones: version 1.10 prints as `FwVersion { major:
    // 1, minor: 10 }`.
    return fmt::format("FwVersion {{ major: {}, minor: {} }}", version.major, version.minor);
}

std::string_view to_string(DeviceModel model) {
    // Whatever is not Ostrel reads as Pellow, so a new model needs its own branch here.
    return model == DeviceModel::Ostrel ? "Ostrel" : "Pellow";
}

std::string_view debug_text(DeviceModel model) {
    return to_string(model);
}

std::string_view to_string(SerialNumberError error) {
    switch (error) {
        case SerialNumberError::WrongLength:
            return "serial number string must be 16 characters long";
        case SerialNumberError::NotHexadecimal:
            return "serial number string must consist only of hexademical digits";
    }
    // Reached only by a value outside the enumerators above. Without a default label, compilers
    // can warn when a new one is not handled.
    return "";
}

tl::expected<SerialNumber, SerialNumberError> parse_serial_number(std::string_view text) {
    SerialNumber serial;
    // This check must come first: it keeps the indexes 2 * i and 2 * i + 1 below inside the text.
    // It also rules out the dashed form that format_serial_number writes, which is longer.
    if (text.size() != 2 * serial.bytes.size()) {
        return tl::unexpected(SerialNumberError::WrongLength);
    }
    for (std::size_t i = 0; i < serial.bytes.size(); ++i) {
        const auto high = hex_value(text[2 * i]);
        const auto low = hex_value(text[2 * i + 1]);
        if (!high || !low) {
            return tl::unexpected(SerialNumberError::NotHexadecimal);
        }
        // The first digit of each pair is the high half: "1F" gives 1 << 4 | 15, which is 31.
        serial.bytes[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return serial;
}

std::string format_serial_number(const SerialNumber& serial) {
    std::string text;
    // Room for 16 digits and 3 dashes.
    text.reserve(19);
    for (std::size_t i = 0; i < serial.bytes.size(); ++i) {
        // Puts a dash before bytes 2, 4 and 6, never at the start or end, as in
        // `0123-4567-89AB-CDEF`.
        if (i > 0 && i % 2 == 0) {
            text.push_back('-');
        }
        fmt::format_to(std::back_inserter(text), "{:02X}", serial.bytes[i]);
    }
    return text;
}

std::string to_string(const SerialNumber& serial) {
    return format_serial_number(serial);
}

std::string to_string(ProfileId id) {
    return fmt::format("Profile {}", slot_number(id));
}

std::string profile_id_text(ProfileId id) {
    return to_string(id);
}

std::string_view debug_text(ProfileId id) {
    switch (id) {
        case ProfileId::One:
            return "One";
        case ProfileId::Two:
            return "Two";
        case ProfileId::Three:
            return "Three";
        case ProfileId::Four:
            return "Four";
    }
    return "";
}

std::string_view debug_text(FirmwareImageKind kind) {
    return kind == FirmwareImageKind::Upgrade ? "Upgrade" : "Rebase";
}

std::string debug_text(const FlashRegion& region) {
    if (const auto* id = std::get_if<ProfileId>(&region.value)) {
        return fmt::format("Profile({})", debug_text(*id));
    }
    return "Settings";
}

std::string_view to_string(ChannelType type) {
    return type == ChannelType::Input ? "Input" : "Output";
}

std::string_view debug_text(ChannelType type) {
    return to_string(type);
}

std::string to_string(const BandPosition& position) {
    if (const auto* eq = std::get_if<BandPosition::Eq>(&position.value)) {
        // Stored indexes start at 0 and shown numbers at 1, so index 2 reads "filter 3".
        return fmt::format("filter {}", eq->index + 1);
    }
    const auto& crossover = std::get<BandPosition::Crossover>(position.value);
    return crossover.band_type == low_pass_band_type ? "low-pass crossover" : "high-pass crossover";
}

std::string to_string(const SectionPosition& position) {
    // Input channel index 0, Eq index 2 and section index 1 give "Input 1 filter 3, section 2".
    return fmt::format("{} {} {}, section {}", to_string(position.channel_type),
                       position.channel_index + 1, to_string(position.band),
                       position.section_index + 1);
}

std::optional<std::string_view> upgrade_state_debug_name(std::uint8_t code) {
    // The code is the index, so the order of the names is part of the protocol mapping: code 2 is
    // "ReadyForData", and 7 or more gives nullopt.
    static constexpr std::array<std::string_view, 7> names{
        "Idle", "Preparing", "ReadyForData", "Receiving", "Committing", "Committed", "Failed"};
    if (code >= names.size()) {
        return std::nullopt;
    }
    return names[code];
}

std::optional<std::string_view> reject_reason_debug_name(std::uint8_t code) {
    static constexpr std::array<std::string_view, 5> names{"Superseded", "Backlogged", "Detached",
                                                           "Unsupported", "NotAccepted"};
    if (code >= names.size()) {
        return std::nullopt;
    }
    return names[code];
}

std::string debug_quoted(std::string_view text) {
    return unicode_text::quoted(text, unicode_text::EscapeRules{});
}

std::string debug_optional_text(const std::optional<std::string_view>& text) {
    // An absent text gives None, while one that is present but empty still gets Some(...), so the
    // two stay distinct.
    if (!text) {
        return "None";
    }
    return fmt::format("Some({})", debug_quoted(*text));
}

}  // namespace dsp_protocol

std::size_t std::hash<dsp_protocol::SerialNumber>::operator()(
    const dsp_protocol::SerialNumber& serial) const noexcept {
    // Packs the bytes with the first one highest. Up to eight bytes fit without loss; with more,
    // the earliest would be shifted out of the value.
    std::uint64_t value = 0;
    for (const auto byte : serial.bytes) {
        value = value << 8 | byte;
    }
    return std::hash<std::uint64_t>{}(value);
}
