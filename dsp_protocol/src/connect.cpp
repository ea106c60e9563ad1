/*
 * Turns the raw connect summary bytes into a ConnectSummary, or into an error that names the first
 * field refused. Lengths and header bytes are checked first, then the settings block, the boot
 * metadata, the optional trailing fields and last the profile slots. Both the received size and
 * the length the device declares decide whether the trailing fields are read. The text functions
 * render slot states and errors for people to read.
 */
#include <fmt/format.h>

#include <dsp_protocol/connect.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_protocol {
namespace {

using Error = ConnectSummaryError;

// Fixed byte layout: header in 0 to 9, settings in 10 to 19, boot metadata in 20 to 27, carried
// word in 28 to 31, slot records from 32, then the overview byte and the flag word.
constexpr std::size_t settings_offset = 10;
constexpr std::size_t boot_offset = 20;
constexpr std::size_t carried_word_offset = 28;
constexpr std::size_t slot_record_size = 16;
// Within a slot record, byte 0 is the state and byte 1 the format version code, so the name starts
// at 2.
constexpr std::size_t slot_name_offset = 2;
constexpr std::size_t overview_offset = 96;
constexpr std::size_t flag_word_offset = 97;

// Reads little-endian: bytes 01 02 00 00 give 0x201, or 513. The casts come before the shifts
// because a byte would otherwise promote to signed int, and a high byte of 0x80 or more would
// reach the sign bit. There is no bounds check, so the caller must ensure four bytes from the
// offset.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The two leading bytes treat unknown values differently. An unknown bootstream number is reported
// as Unreadable and parsing goes on, while an unknown page state is an error that ends the whole
// parse.
tl::expected<BootMetadata, Error> parse_boot(std::span<const std::uint8_t, 8> b) {
    BootMetadata boot;
    boot.active_bootstream = b[0] == 0   ? ActiveBootstream::Bootstream1
                             : b[0] == 1 ? ActiveBootstream::Bootstream2
                                         : ActiveBootstream::Unreadable;
    switch (b[1]) {
        case 0:
            boot.page_state = BootPageState::Committed;
            break;
        case 1:
            boot.page_state = BootPageState::Legacy;
            break;
        case 0xFF:
            boot.page_state = BootPageState::Unreadable;
            break;
        default:
            return tl::unexpected(Error{Error::BootMetaState{b[1]}});
    }
    // A CRC byte counts as valid only when it is exactly 1. The version bytes are kept even when
    // the CRC is not valid.
    boot.bootstream1 = {.crc_valid = b[2] == 1, .version = {b[3], b[4]}};
    boot.bootstream2 = {.crc_valid = b[5] == 1, .version = {b[6], b[7]}};
    return boot;
}

// The state byte decides whether the rest of the record means anything. Empty, repairable and
// unreadable slots return before the version and name are looked at, so leftover bytes there
// cannot fail the parse.
tl::expected<SlotStatus, Error> parse_slot(ProfileId slot,
                                           std::span<const std::uint8_t, slot_record_size> r) {
    switch (r[0]) {
        case 1:
            return SlotStatus{SlotStatus::Empty{}};
        case 2:
            return SlotStatus{SlotStatus::Repairable{}};
        case 0xFF:
            return SlotStatus{SlotStatus::Unreadable{}};
        case 0:
            break;
        default:
            return tl::unexpected(Error{Error::SlotState{slot, r[0]}});
    }
    const auto version = profile::profile_version_from_code(r[1]);
    if (!version) {
        return tl::unexpected(Error{Error::SlotFormatVersion{slot, r[1]}});
    }
    // The subspan bounds are template arguments, so a name capacity that does not fit the 16-byte
    // record fails to compile.
    auto name = profile::ProfileName::from_bytes(
        r.subspan<slot_name_offset, profile::ProfileName::capacity>());
    if (!name) {
        return tl::unexpected(Error{Error::SlotNameByte{slot, name.error().byte}});
    }
    return SlotStatus{SlotStatus::Valid{*version, *name}};
}

}  // namespace

// The visitor has to handle each alternative of the variant, so adding a slot state without a text
// for it does not compile. Doubled braces print as single ones.
std::string debug_text(const SlotStatus& status) {
    return std::visit(quorvane::Overloaded{
                          [](const SlotStatus::Valid& valid) {
                              return fmt::format("Valid {{ format_version: {}, name: {} }}",
                                                 profile::debug_text(valid.format_version),
                                                 profile::debug_text(valid.name));
                          },
                          [](SlotStatus::Empty) { return std::string{"Empty"}; },
                          [](SlotStatus::Repairable) { return std::string{"Repairable"}; },
                          [](SlotStatus::Unreadable) { return std::string{"Unreadable"}; },
                      },
                      status.value);
}

// Block errors are passed on to the to_string of the settings parser, which keeps that wording in
// one place.
std::string to_string(const ConnectSummaryError& error) {
    return std::visit(
        quorvane::Overloaded{
            [](const Error::Length& e) {
                return fmt::format("connect summary length {}, expected {} or {}", e.found,
                                   connect_summary_min_size, e.max);
            },
            [](const Error::Version& e) {
                return fmt::format("connect summary version {}, expected {}", e.found, e.expected);
            },
            [](const Error::DeclaredLength& e) {
                return fmt::format(
                    "connect summary declares {} bytes, fewer than the {} this host reads",
                    e.declared, e.min);
            },
            [](const Error::OperatingMode& e) {
                return fmt::format("operating mode byte {} is outside 0..=2", e.raw);
            },
            [](const Error::ActiveProfileInvalid& e) {
                return fmt::format("active-profile-invalid byte {} is neither 0 nor 1", e.raw);
            },
            [](const Error::SettingsBlock& e) {
                return fmt::format("global settings block: {}", to_string(e.error));
            },
            [](const Error::BootMetaState& e) {
                return fmt::format(
                    "ADSP boot meta page state 0x{:02X} is not committed, legacy or unreadable",
                    e.raw);
            },
            [](const Error::SlotState& e) {
                return fmt::format(
                    "{} reports state 0x{:02X}, which is no slot state this firmware defines",
                    to_string(e.slot), e.raw);
            },
            [](const Error::SlotFormatVersion& e) {
                return fmt::format("{} reports profile format version {}, which is neither 0 nor 1",
                                   to_string(e.slot), e.raw);
            },
            [](const Error::SlotNameByte& e) {
                return fmt::format("{} has non-ASCII byte 0x{:02X} in its name", to_string(e.slot),
                                   e.raw);
            },
            [](const Error::OverviewMode& e) {
                return fmt::format("overview mode byte {} is neither 0 nor 1", e.raw);
            },
        },
        error.value);
}

tl::expected<ConnectSummary, ConnectSummaryError> parse_connect_summary(
    std::span<const std::uint8_t> bytes) {
    // This has to come first: the reads at fixed offsets below have no bounds checks of their own.
    if (bytes.size() < connect_summary_min_size || bytes.size() > connect_summary_max_size) {
        return tl::unexpected(Error{Error::Length{bytes.size()}});
    }
    if (bytes[0] != 1) {
        return tl::unexpected(Error{Error::Version{bytes[0]}});
    }
    const std::uint8_t declared = bytes[1];
    // A device may declare more bytes than the host knows about, but not fewer than the minimum it
    // needs.
    if (declared < connect_summary_min_size) {
        return tl::unexpected(Error{Error::DeclaredLength{declared}});
    }
    if (bytes[6] > 2) {
        return tl::unexpected(Error{Error::OperatingMode{bytes[6]}});
    }
    if (bytes[7] > 1) {
        return tl::unexpected(Error{Error::ActiveProfileInvalid{bytes[7]}});
    }

    ConnectSummary summary;
    summary.operating_mode = bytes[6];
    summary.active_profile_invalid = bytes[7] == 1;
    // 0xFF means no encoder version was reported, and the field keeps its initial value.
    if (bytes[8] != 0xFF) {
        summary.encoder_version = bytes[8];
    }
    // Unknown presence values fall back to NotAvailable and do not fail the parse.
    summary.presence = bytes[9] == 0   ? PresenceReport::Absent
                       : bytes[9] == 1 ? PresenceReport::Present
                                       : PresenceReport::NotAvailable;

    auto settings = parse_global_settings(bytes.subspan(settings_offset, global_settings_size));
    if (!settings) {
        return tl::unexpected(Error{Error::SettingsBlock{settings.error()}});
    }
    summary.settings = *settings;

    // The fixed-size subspan supplies the extent of 8 that parse_boot demands in its parameter
    // type.
    auto boot = parse_boot(bytes.subspan<boot_offset, 8>());
    if (!boot) {
        return tl::unexpected(boot.error());
    }
    summary.boot = *boot;
    // These bytes are copied as received, starting after the version and length bytes. Some of
    // them may also have been decoded above.
    std::copy_n(bytes.begin() + 2, summary.carried_bytes.size(), summary.carried_bytes.begin());
    summary.carried_word = read_u32(bytes, carried_word_offset);

    // The received buffer can be longer than what the device declared. A device that declares just
    // the minimum size has no overview byte, so whatever sits at that offset is ignored and
    // overview_mode keeps its initial value.
    if (bytes.size() >= connect_summary_overview_size && declared != connect_summary_min_size) {
        const std::uint8_t overview = bytes[overview_offset];
        if (overview > 1) {
            return tl::unexpected(Error{Error::OverviewMode{overview}});
        }
        summary.overview_mode = overview == 1;
    }

    // The tail needs the full size both declared and received. Otherwise it stays unset, and
    // complete_upgrade_flags then goes by the capability table alone.
    if (declared >= connect_summary_max_size && bytes.size() >= connect_summary_max_size) {
        const std::uint32_t flags = read_u32(bytes, flag_word_offset);
        // Flag word 5 has bits 0 and 2 set, giving upgrade_status and rebase without
        // combined_upgrade. The three factory words follow at 101, 105 and 109, so the last byte
        // read is 112 and the maximum size must cover it.
        summary.tail = SummaryTail{
            .upgrade_status = (flags & 1U) != 0,
            .combined_upgrade = (flags & 2U) != 0,
            .rebase = (flags & 4U) != 0,
            .bit3 = (flags & 8U) != 0,
            .factory = {.size = read_u32(bytes, flag_word_offset + 4),
                        .crc = read_u32(bytes, flag_word_offset + 8),
                        .first_user_sector = read_u32(bytes, flag_word_offset + 12)},
        };
    }

    std::vector<SlotStatus> slots;
    for (const auto slot : all_profile_ids) {
        // Slot numbers start at 1, so adding one record size lands slot 1 at 16 + 16 = 32, right
        // after the carried word. Slot 4 starts at 80 and ends at 95, just before the overview
        // byte.
        const std::size_t offset = slot_record_size + slot_record_size * slot_number(slot);
        auto status = parse_slot(slot, bytes.subspan(offset).first<slot_record_size>());
        // One bad slot record rejects the whole summary, and the error carries the slot it came
        // from.
        if (!status) {
            return tl::unexpected(status.error());
        }
        slots.push_back(*status);
    }
    summary.slots = collect_per_slot(std::move(slots));
    return summary;
}

}  // namespace dsp_protocol
