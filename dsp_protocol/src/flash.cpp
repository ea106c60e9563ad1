/*
 * Judges settings pages and profile slots found in a flash dump that may be cut short. A settings
 * page counts as written once its finished byte is 0; a marker byte then tells a CRC-protected
 * page from a legacy one, which can be tested only by its field ranges. The status function weighs
 * the main page against its backup, and the slot functions apply a similar completeness test to
 * slot images. Returned spans point into the caller's dump, which must outlive them.
 */
#include <algorithm>
#include <array>

#include <dsp_protocol/flash.hpp>

namespace dsp_protocol {
namespace {

// Builds the byte table for the reflected CRC-32 polynomial. Entry 128 shifts down to 1 in seven
// steps, and the eighth step turns it into 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

using Page = std::span<const std::uint8_t, settings_page_size>;

// The page at `offset`, absent when the dump ends before it.
std::optional<Page> page_at(std::span<const std::uint8_t> dump, std::size_t offset) {
    // The first test protects the second: with an offset beyond the dump, the unsigned subtraction
    // would wrap to a huge size and pass.
    if (dump.size() < offset || dump.size() - offset < settings_page_size) {
        return std::nullopt;
    }
    return Page{dump.subspan(offset, settings_page_size)};
}

bool finished(const std::optional<Page>& page) {
    return page && (*page)[settings_page_finished_offset] == 0;
}

bool has_marker(Page page) {
    return page[settings_page_marker_offset] == settings_page_marker;
}

// The checksum covers the bytes before the stored value, which is little-endian.
bool crc_matches(Page page) {
    const auto stored = static_cast<std::uint32_t>(page[settings_page_crc_offset]) |
                        static_cast<std::uint32_t>(page[settings_page_crc_offset + 1]) << 8 |
                        static_cast<std::uint32_t>(page[settings_page_crc_offset + 2]) << 16 |
                        static_cast<std::uint32_t>(page[settings_page_crc_offset + 3]) << 24;
    return crc32(page.first(settings_page_crc_offset)) == stored;
}

// Applies the ranges that parse_global_settings uses for bytes 2 to 7, shifted up by one. An
// erased page of 0xFF bytes fails at page[3] <= 4, and a zeroed page fails at page[3] >= 1.
bool legacy_fields_in_range(Page page) {
    const auto brightness = page[6];
    return page[3] >= 1 && page[3] <= 4 && page[4] <= 2 && page[5] <= 1 && brightness % 3 == 0 &&
           brightness <= 15 && page[7] <= 3 && page[8] <= 10;
}

}  // namespace

// Standard CRC-32: the ASCII digits 123456789 give 0xCBF43926, and empty input gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFU;
    for (const std::uint8_t byte : bytes) {
        c = crc_table[(c ^ byte) & 0xFFU] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFU;
}

std::string_view debug_text(SettingsPageStatus status) {
    switch (status) {
        case SettingsPageStatus::Valid:
            return "Valid";
        case SettingsPageStatus::Legacy:
            return "Legacy";
        case SettingsPageStatus::RestoredFromBackup:
            return "RestoredFromBackup";
        case SettingsPageStatus::Unfinished:
            return "Unfinished";
        case SettingsPageStatus::Unreadable:
            return "Unreadable";
    }
    return "Unreadable";
}

// Accepts the statuses in which the main page itself supplies the settings. RestoredFromBackup is
// excluded because the main page was not usable.
bool settings_page_shows_settings(SettingsPageStatus status) {
    return status == SettingsPageStatus::Valid || status == SettingsPageStatus::Legacy ||
           status == SettingsPageStatus::Unfinished;
}

bool settings_page_valid(Page page) {
    return has_marker(page) ? crc_matches(page) : legacy_fields_in_range(page);
}

SettingsPageStatus settings_page_status(std::span<const std::uint8_t> dump) {
    const auto main = page_at(dump, settings_page_offset);
    const auto backup = page_at(dump, backup_settings_page_offset);
    if (finished(main)) {
        if (!has_marker(*main)) {
            return SettingsPageStatus::Legacy;
        }
        if (crc_matches(*main)) {
            return SettingsPageStatus::Valid;
        }
        // After a CRC failure only a backup that proves itself by its own CRC is trusted.
        return finished(backup) && has_marker(*backup) && crc_matches(*backup)
                   ? SettingsPageStatus::RestoredFromBackup
                   : SettingsPageStatus::Unreadable;
    }
    // Reached when the main page is absent or unfinished. A legacy backup is good enough here,
    // unlike after a CRC failure.
    if (finished(backup) && settings_page_valid(*backup)) {
        return SettingsPageStatus::RestoredFromBackup;
    }
    // Without a usable backup, an unfinished main page still counts if its contents pass.
    return main && settings_page_valid(*main) ? SettingsPageStatus::Unfinished
                                              : SettingsPageStatus::Unreadable;
}

std::span<const std::uint8_t> flash_slot_image(std::span<const std::uint8_t> dump,
                                               std::size_t slot_offset) {
    if (dump.size() <= slot_offset) {
        return {};
    }
    // A dump that ends inside the slot yields a shorter image, so callers must check the size.
    return dump.subspan(slot_offset, std::min(flash_slot_image_size, dump.size() - slot_offset));
}

bool flash_slot_complete(std::span<const std::uint8_t> dump, std::size_t slot_offset) {
    const std::size_t marker = slot_offset + flash_slot_marker_offset;
    // This bounds the marker byte; the head read below also relies on the marker lying no earlier
    // than the last byte of the first page.
    if (dump.size() <= marker) {
        return false;
    }
    const auto head = dump.subspan(slot_offset, settings_page_size);
    // Erased flash reads 0xFF and fails the first two tests. A zeroed slot passes both, so at
    // least one nonzero byte is also required.
    return dump[marker] == 0 && head[0] <= 1 &&
           std::any_of(head.begin(), head.end(), [](std::uint8_t b) { return b != 0; });
}

std::optional<std::uint8_t> flash_backup_slot_number(std::span<const std::uint8_t> dump) {
    if (dump.size() <= flash_backup_slot_number_offset ||
        !flash_slot_complete(dump, flash_backup_slot_offset)) {
        return std::nullopt;
    }
    return dump[flash_backup_slot_number_offset];
}

}  // namespace dsp_protocol
