// The connect summary: the unit's state at connect in one control transfer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/profile/names.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol {

// Gives the decoded form of the reply a unit sends at connect, and the reasons such a reply can be
// refused. parse_connect_summary turns raw bytes into either a complete ConnectSummary or a single
// ConnectSummaryError, so a caller has no half-filled record to deal with. The summary gathers
// settings, boot state and four slot states as plain values that compare member by member. The
// reply comes in growing lengths, and what only the longer ones carry is held in optionals.
inline constexpr std::size_t connect_summary_min_size = 96;
inline constexpr std::size_t connect_summary_overview_size = 97;
// The overview byte is byte 96, which makes 97 bytes; the tail adds bytes 97 to 112, 16 more,
// which makes 113.
inline constexpr std::size_t connect_summary_max_size = 113;

// A valid slot: its image format version and its name.
struct ValidSlot {
    profile::ProfileVersion format_version = profile::ProfileVersion::V2;
    profile::ProfileName name;
    friend constexpr bool operator==(const ValidSlot&, const ValidSlot&) = default;
};

// State of one profile slot as the summary reports it.
struct SlotStatus {
    using Valid = ValidSlot;
    // The states without data still need their own equality, because comparing two variants
    // requires it of each alternative; two Empty slots are then equal, while Empty and Unreadable
    // differ by alternative.
    struct Empty {
        friend constexpr bool operator==(Empty, Empty) = default;
    };
    struct Repairable {
        friend constexpr bool operator==(Repairable, Repairable) = default;
    };
    struct Unreadable {
        friend constexpr bool operator==(Unreadable, Unreadable) = default;
    };
    // Valid comes first, so a default-constructed status reads as a valid V2 slot and not as
    // Empty. Code that fills a summary by hand must set each slot.
    std::variant<Valid, Empty, Repairable, Unreadable> value;

    friend constexpr bool operator==(const SlotStatus&, const SlotStatus&) = default;
};

// Empty, or Valid { format_version: V2, name: ProfileName([77, 97, ...]) }.
std::string debug_text(const SlotStatus& status);

enum class ActiveBootstream : std::uint8_t { Bootstream1, Bootstream2, Unreadable };
enum class BootPageState : std::uint8_t { Committed, Legacy, Unreadable };

// Equality covers the version even when crc_valid is false, so two failed bootstreams with
// different versions are unequal.
struct BootstreamInfo {
    bool crc_valid = false;
    FwVersion version;
    friend constexpr bool operator==(const BootstreamInfo&, const BootstreamInfo&) = default;
};

// Summary bytes 20 to 27.
struct BootMetadata {
    // Both states start as Unreadable, so metadata that was not filled in does not pass for a
    // committed page or a known bootstream.
    ActiveBootstream active_bootstream = ActiveBootstream::Unreadable;
    BootPageState page_state = BootPageState::Unreadable;
    BootstreamInfo bootstream1;
    BootstreamInfo bootstream2;
    friend constexpr bool operator==(const BootMetadata&, const BootMetadata&) = default;
};

// Byte 9: whether the unit reports its optional hardware; NotAvailable when its own settings
// page is not valid.
enum class PresenceReport : std::uint8_t { Absent, Present, NotAvailable };

struct FactoryFingerprint {
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t first_user_sector = 0;
    friend constexpr bool operator==(const FactoryFingerprint&,
                                     const FactoryFingerprint&) = default;
};

// Bytes 97 to 112 of a full-length summary.
struct SummaryTail {
    bool upgrade_status = false;    // flag word bit 0
    bool combined_upgrade = false;  // bit 1
    bool rebase = false;            // bit 2
    // Still part of equality, so two tails that differ only in this bit are unequal.
    bool bit3 = false;              // kept, not interpreted
    FactoryFingerprint factory;
    friend constexpr bool operator==(const SummaryTail&, const SummaryTail&) = default;
};

struct ConnectSummary {
    std::uint8_t operating_mode = 0;  // 0..=2
    // settings.active_profile has no value for "none", so check this flag before relying on the
    // profile named there.
    bool active_profile_invalid = false;
    // Version 0 is a present value; test has_value() rather than comparing with 0.
    std::optional<std::uint8_t> encoder_version;  // absent when never programmed (0xFF)
    PresenceReport presence = PresenceReport::NotAvailable;
    GlobalSettings settings;
    BootMetadata boot;
    std::array<std::uint8_t, 4> carried_bytes{};  // bytes 2 to 5, not interpreted
    std::uint32_t carried_word = 0;               // bytes 28 to 31, not interpreted
    // The index is one less than the slot number: slots[0] is slot 1 and slots[3] is slot 4.
    std::array<SlotStatus, 4> slots;              // slots 1 to 4
    // Absent and false are different answers: testing the optional itself tells whether a mode was
    // reported, not whether it is on.
    std::optional<bool> overview_mode;
    std::optional<SummaryTail> tail;

    friend constexpr bool operator==(const ConnectSummary&, const ConnectSummary&) = default;
};

struct ConnectSummaryError {
    // Concerns the number of bytes received, unlike DeclaredLength, which carries a one-byte
    // length stated by the reply and the minimum it is held against.
    struct Length {
        std::size_t found = 0;
        std::size_t max = connect_summary_max_size;
        friend constexpr bool operator==(const Length&, const Length&) = default;
    };
    struct Version {
        std::uint8_t found = 0;
        std::uint8_t expected = 1;
        friend constexpr bool operator==(const Version&, const Version&) = default;
    };
    struct DeclaredLength {
        std::uint8_t declared = 0;
        std::size_t min = connect_summary_min_size;
        friend constexpr bool operator==(const DeclaredLength&, const DeclaredLength&) = default;
    };
    struct OperatingMode {
        std::uint8_t raw = 0;
        friend constexpr bool operator==(const OperatingMode&, const OperatingMode&) = default;
    };
    // Keeps the whole refused byte, since the summary's bool could not show a value such as 2.
    struct ActiveProfileInvalid {
        std::uint8_t raw = 0;
        friend constexpr bool operator==(const ActiveProfileInvalid&,
                                         const ActiveProfileInvalid&) = default;
    };
    // Wraps the settings parser's own error, so its kind and found value still tell which field
    // was refused.
    struct SettingsBlock {
        GlobalSettingsError error;
        friend constexpr bool operator==(const SettingsBlock&, const SettingsBlock&) = default;
    };
    struct BootMetaState {
        std::uint8_t raw = 0;
        friend constexpr bool operator==(const BootMetaState&, const BootMetaState&) = default;
    };
    struct SlotState {
        ProfileId slot = ProfileId::One;
        std::uint8_t raw = 0;
        friend constexpr bool operator==(const SlotState&, const SlotState&) = default;
    };
    struct SlotFormatVersion {
        ProfileId slot = ProfileId::One;
        std::uint8_t raw = 0;
        friend constexpr bool operator==(const SlotFormatVersion&,
                                         const SlotFormatVersion&) = default;
    };
    struct SlotNameByte {
        ProfileId slot = ProfileId::One;
        std::uint8_t raw = 0;
        friend constexpr bool operator==(const SlotNameByte&, const SlotNameByte&) = default;
    };
    struct OverviewMode {
        std::uint8_t raw = 0;
        friend constexpr bool operator==(const OverviewMode&, const OverviewMode&) = default;
    };

    // Holds exactly one reason. A new alternative also needs its sentence in to_string and
    // handling wherever the variant is visited.
    std::variant<Length, Version, DeclaredLength, OperatingMode, ActiveProfileInvalid,
                 SettingsBlock, BootMetaState, SlotState, SlotFormatVersion, SlotNameByte,
                 OverviewMode>
        value;

    friend constexpr bool operator==(const ConnectSummaryError&,
                                     const ConnectSummaryError&) = default;
};

// The error's sentence, e.g. "connect summary length 95, expected 96 or 113".
std::string to_string(const ConnectSummaryError& error);

// Parses a reply of 96 to 113 bytes; the first failed check is the error.
tl::expected<ConnectSummary, ConnectSummaryError> parse_connect_summary(
    std::span<const std::uint8_t> bytes);

}  // namespace dsp_protocol
