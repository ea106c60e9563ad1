// The small value types that name a unit and its parts: firmware version, model, serial number,
// profile slot, firmware image kind, flash region, and the positions that filter warnings name.
//
// `to_string` gives a type's display text (what users see), `debug_text` its debug form (what the
// logs show).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <quorvane/stop.hpp>

namespace dsp_protocol {

// ---------------------------------------------------------------------------------------------
// Firmware version

struct FwVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;

    friend constexpr auto operator<=>(const FwVersion&, const FwVersion&) = default;
};

std::string to_string(FwVersion version);   // v1.10
std::string debug_text(FwVersion version);  // FwVersion { major: 1, minor: 10 }

// ---------------------------------------------------------------------------------------------
// Device model

enum class DeviceModel : std::uint8_t { Ostrel = 0, Pellow = 1 };

inline constexpr std::size_t input_channel_count = 2;

constexpr std::size_t output_count(DeviceModel model) {
    return model == DeviceModel::Ostrel ? 8 : 4;
}

constexpr std::optional<DeviceModel> device_model_from_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return DeviceModel::Ostrel;
        case 1:
            return DeviceModel::Pellow;
        default:
            return std::nullopt;
    }
}

std::string_view to_string(DeviceModel model);
std::string_view debug_text(DeviceModel model);

// ---------------------------------------------------------------------------------------------
// Serial number

// Eight bytes in the order of the hexadecimal text they were read from.
struct SerialNumber {
    std::array<std::uint8_t, 8> bytes{};

    friend constexpr auto operator<=>(const SerialNumber&, const SerialNumber&) = default;
};

enum class SerialNumberError : std::uint8_t { WrongLength, NotHexadecimal };

std::string_view to_string(SerialNumberError error);

// Reads the unit's 16-digit serial-number string (either case).
tl::expected<SerialNumber, SerialNumberError> parse_serial_number(std::string_view text);

// 0123-4567-89AB-CDEF: always 19 characters.
std::string format_serial_number(const SerialNumber& serial);
std::string to_string(const SerialNumber& serial);

// ---------------------------------------------------------------------------------------------
// Profile slot

enum class ProfileId : std::uint8_t { One = 1, Two = 2, Three = 3, Four = 4 };

inline constexpr std::array<ProfileId, 4> all_profile_ids{ProfileId::One, ProfileId::Two,
                                                          ProfileId::Three, ProfileId::Four};

// The slot number 1..4 (on the wire and in the flash dump).
constexpr std::uint8_t slot_number(ProfileId id) {
    return static_cast<std::uint8_t>(id);
}

// Zero-based position 0..3, for per-slot arrays.
constexpr std::size_t slot_index(ProfileId id) {
    return std::size_t{slot_number(id)} - 1;
}

constexpr std::optional<ProfileId> profile_id_from_code(std::uint8_t code) {
    if (code < 1 || code > 4) {
        return std::nullopt;
    }
    return static_cast<ProfileId>(code);
}

std::string to_string(ProfileId id);  // Profile 3
std::string profile_id_text(ProfileId id);
std::string_view debug_text(ProfileId id);  // Three

// Turns a list built by walking `all_profile_ids` into the per-slot array.
template <typename T>
std::array<T, 4> collect_per_slot(std::vector<T> values) {
    if (values.size() != all_profile_ids.size()) {
        quorvane::stop_on_broken_invariant("ProfileId::iter yields exactly four slots");
    }
    return {std::move(values[0]), std::move(values[1]), std::move(values[2]), std::move(values[3])};
}

// ---------------------------------------------------------------------------------------------
// Firmware image kind, as the upgrade status reports it

enum class FirmwareImageKind : std::uint8_t { Upgrade = 0, Rebase = 1 };

constexpr std::optional<FirmwareImageKind> firmware_image_kind_from_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return FirmwareImageKind::Upgrade;
        case 1:
            return FirmwareImageKind::Rebase;
        default:
            return std::nullopt;
    }
}

std::string_view debug_text(FirmwareImageKind kind);

// ---------------------------------------------------------------------------------------------
// Flash region the recovery screen can save from a dump

struct FlashRegion {
    struct Settings {
        friend constexpr bool operator==(Settings, Settings) = default;
    };
    std::variant<Settings, ProfileId> value;

    static constexpr FlashRegion settings() { return {Settings{}}; }
    static constexpr FlashRegion profile(ProfileId id) { return {id}; }

    // 0 is the settings page, 1..4 a profile slot.
    static constexpr std::optional<FlashRegion> from_code(std::uint8_t code) {
        if (code == 0) {
            return settings();
        }
        if (const auto id = profile_id_from_code(code)) {
            return profile(*id);
        }
        return std::nullopt;
    }

    constexpr std::uint8_t code() const {
        const auto* id = std::get_if<ProfileId>(&value);
        return id == nullptr ? 0 : slot_number(*id);
    }

    friend constexpr bool operator==(const FlashRegion&, const FlashRegion&) = default;
};

std::string debug_text(const FlashRegion& region);  // Settings, Profile(Two)

// ---------------------------------------------------------------------------------------------
// Where a filter band or section sits, as warnings and errors name it

enum class ChannelType : std::uint8_t { Input = 0, Output = 1 };

std::string_view to_string(ChannelType type);  // Input, Output
std::string_view debug_text(ChannelType type);

// Band type codes of crossover sides in the profile image.
inline constexpr std::uint8_t low_pass_band_type = 5;
inline constexpr std::uint8_t high_pass_band_type = 6;

struct BandPosition {
    struct Eq {
        std::size_t index = 0;  // zero-based within the channel's EQ list
        friend constexpr bool operator==(const Eq&, const Eq&) = default;
    };
    struct Crossover {
        std::uint8_t band_type = high_pass_band_type;  // 5 low-pass, anything else high-pass
        friend constexpr bool operator==(const Crossover&, const Crossover&) = default;
    };
    std::variant<Eq, Crossover> value;

    static constexpr BandPosition eq(std::size_t index) { return {Eq{index}}; }
    static constexpr BandPosition crossover(std::uint8_t band_type) {
        return {Crossover{band_type}};
    }

    friend constexpr bool operator==(const BandPosition&, const BandPosition&) = default;
};

std::string to_string(const BandPosition& position);  // filter 2, low-pass crossover

struct SectionPosition {
    BandPosition band;
    std::size_t channel_index = 0;  // zero-based
    std::size_t section_index = 0;  // zero-based within the band
    ChannelType channel_type = ChannelType::Input;

    friend constexpr bool operator==(const SectionPosition&, const SectionPosition&) = default;
};

std::string to_string(const SectionPosition& position);  // Output 3 filter 2, section 1

// ---------------------------------------------------------------------------------------------
// Debug names of codes whose types live with the device code; absent for unknown codes.

// State byte of the firmware upgrade status: Idle, Preparing, ReadyForData, Receiving,
// Committing, Committed, Failed.
std::optional<std::string_view> upgrade_state_debug_name(std::uint8_t code);

// Reason of a rejected request: Superseded, Backlogged, Detached, Unsupported, NotAccepted.
std::optional<std::string_view> reject_reason_debug_name(std::uint8_t code);

// A text as a log field shows it: quoted, with quotes, backslashes and control characters
// escaped.
std::string debug_quoted(std::string_view text);

// None, or Some("...") with the text quoted as above.
std::string debug_optional_text(const std::optional<std::string_view>& text);

}  // namespace dsp_protocol

template <>
struct std::hash<dsp_protocol::SerialNumber> {
    std::size_t operator()(const dsp_protocol::SerialNumber& serial) const noexcept;
};
