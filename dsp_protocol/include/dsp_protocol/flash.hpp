// Layout of a unit's raw flash dump and the checks of its settings page.
//
// A dump holds the four profile slots, a backup slot and two settings pages at fixed offsets.
// Every accessor here takes whatever bytes it is given: a region that lies beyond the end of a
// short buffer is treated as absent (an incomplete slot, an unfinished page), never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dsp_protocol {

inline constexpr std::size_t flash_dump_size = 0x180000;
inline constexpr std::size_t flash_slot_stride = 0x40000;
inline constexpr std::size_t flash_slot_image_size = 0x37C00;
// Offsets within a slot (profile slot or backup slot).
inline constexpr std::size_t flash_slot_marker_offset = 0x3EF00;
inline constexpr std::size_t flash_backup_slot_offset = 0x140000;
inline constexpr std::size_t flash_backup_slot_number_offset = 0x17EF01;
inline constexpr std::size_t settings_page_size = 256;
inline constexpr std::size_t settings_page_offset = 0x3FF00;
inline constexpr std::size_t backup_settings_page_offset = 0x17FF00;

// Offsets within a settings page.
inline constexpr std::size_t settings_page_marker_offset = 250;
inline constexpr std::size_t settings_page_crc_offset = 251;
inline constexpr std::size_t settings_page_finished_offset = 255;
inline constexpr std::uint8_t settings_page_marker = 0xC3;

// CRC-32 of IEEE 802.3, the one zlib and PNG compute.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

enum class SettingsPageStatus : std::uint8_t {
    Valid = 0,
    Legacy = 1,
    RestoredFromBackup = 2,
    Unfinished = 3,
    Unreadable = 4,
};

std::string_view debug_text(SettingsPageStatus status);

// Whether the settings the main page holds can be shown (Valid, Legacy, Unfinished).
bool settings_page_shows_settings(SettingsPageStatus status);

// Whether one 256-byte page passes the page check: the CRC when it carries the marker, the field
// ranges of older firmware otherwise.
bool settings_page_valid(std::span<const std::uint8_t, settings_page_size> page);

// The status of the main and backup settings pages of a dump.
SettingsPageStatus settings_page_status(std::span<const std::uint8_t> dump);

// Offset of profile slot 1..4 in a dump.
constexpr std::size_t flash_slot_offset(std::uint8_t slot_number) {
    return std::size_t{slot_number} * flash_slot_stride;
}

// The image bytes of the slot starting at `slot_offset`: 0x37C00 bytes, or fewer when the dump
// is cut short (the image reader then refuses them by size).
std::span<const std::uint8_t> flash_slot_image(std::span<const std::uint8_t> dump,
                                               std::size_t slot_offset);

// A slot is complete when its write finished (marker 0), its version byte is 0 or 1 and its first
// 256 bytes are not all zero.
bool flash_slot_complete(std::span<const std::uint8_t> dump, std::size_t slot_offset);

// The slot number the backup slot copies, when the backup slot is complete.
std::optional<std::uint8_t> flash_backup_slot_number(std::span<const std::uint8_t> dump);

}  // namespace dsp_protocol
