/*
 * Checks how the state of a device is read from a flash dump: the CRC, the validity of one
 * settings page, the verdict on main and backup page together, and the completeness of image
 * slots. A page with the marker is judged by its CRC, and one without it by the ranges of a few
 * fields. settings_page_status then weighs the main page, its finished flag and the backup. The
 * tests build good pages and spoil single bytes. A dump may also be cut short, and what lies
 * beyond its end counts as absent.
 */
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include <dsp_protocol/flash.hpp>

namespace dsp_protocol {
namespace {

using Page = std::array<std::uint8_t, settings_page_size>;

// The inner call with Z_NULL returns zlib's starting value. The leading :: is needed because a
// plain crc32 would find the function of dsp_protocol, which is the one under test.
std::uint32_t zlib_crc(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(FlashCrc, MatchesZlibOnRandomPages) {
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        // Lengths go 0, 7, 14 up to 1099 in round 157 and then wrap, so round 158 has 1106 - 1100
        // = 6 bytes. This covers empty input and many lengths that are no multiple of 4 or 8.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(round) * 7 % 1100);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(byte(rng));
        }
        EXPECT_EQ(crc32(data), zlib_crc(data)) << "length " << data.size();
    }
}

TEST(FlashCrc, KnownCheckValue) {
    const std::string_view text = "123456789";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The well-known check value of CRC-32 for these nine digits, which holds without help from
    // zlib. For empty input the starting value and the final inversion cancel out to 0.
    EXPECT_EQ(crc32(bytes), 0xCBF43926U);
    EXPECT_EQ(crc32({}), 0U);
}

// A page as current firmware writes it: fields in range, the marker, its CRC, finished.
Page marked_page() {
    // All bytes start at zero, which leaves the finished flag at 0, the value of a finished page.
    Page page{};
    page[3] = 2;
    page[4] = 1;
    page[6] = 9;
    page[8] = 10;
    page[settings_page_marker_offset] = settings_page_marker;
    // The CRC covers the bytes before its own offset, so the contents have to be in place before
    // it is taken.
    const auto crc = crc32(std::span<const std::uint8_t>(page).first(settings_page_crc_offset));
    for (std::size_t i = 0; i < 4; ++i) {
        // Stored low byte first: a CRC of 0xCBF43926 would be written as 26 39 F4 CB.
        page[settings_page_crc_offset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    return page;
}

// A page of older firmware: fields in range, no marker and no CRC.
Page legacy_page() {
    Page page{};
    // Bytes 3 to 8 get high values at the edge of their ranges: one more in byte 3, 4, 5, 7 or 8
    // is refused, as the table in LegacyPageFieldRanges shows.
    page[3] = 4;
    page[4] = 2;
    page[5] = 1;
    page[6] = 15;
    page[7] = 3;
    page[8] = 10;
    return page;
}

TEST(SettingsPageValid, MarkedPageNeedsMatchingCrc) {
    Page page = marked_page();
    EXPECT_TRUE(settings_page_valid(page));
    // Byte 100 is none of the fields in the range table below, so the CRC has to catch this single
    // flipped bit.
    page[100] ^= 0x01;
    EXPECT_FALSE(settings_page_valid(page));
    page = marked_page();
    page[settings_page_crc_offset + 3] ^= 0x80;
    EXPECT_FALSE(settings_page_valid(page));
    // The finished flag lies outside the CRC.
    page = marked_page();
    page[settings_page_finished_offset] = 0xFF;
    EXPECT_TRUE(settings_page_valid(page));
}

TEST(SettingsPageValid, LegacyPageFieldRanges) {
    EXPECT_TRUE(settings_page_valid(legacy_page()));
    struct Case {
        std::size_t offset;
        std::uint8_t value;
        bool valid;
    };
    // Each case changes one byte of a valid page. Byte 3 starts at 1 and not at 0, and byte 6 goes
    // in steps of 3, so 3 and 12 pass while 4 is refused.
    const Case cases[] = {
        {3, 0, false}, {3, 1, true},   {3, 5, false}, {4, 3, false}, {5, 2, false},
        {6, 0, true},  {6, 3, true},   {6, 4, false}, {6, 12, true}, {6, 18, false},
        {7, 4, false}, {8, 11, false}, {8, 0, true},
    };
    for (const Case& c : cases) {
        Page page = legacy_page();
        page[c.offset] = c.value;
        EXPECT_EQ(settings_page_valid(page), c.valid)
            << "byte " << c.offset << " = " << int{c.value};
    }
}

class SettingsPageStatusTest : public ::testing::Test {
  protected:
    // 0xFF is what erased flash reads as, so a page that a test does not set is not usable.
    std::vector<std::uint8_t> dump = std::vector<std::uint8_t>(flash_dump_size, 0xFF);

    void set_main(const Page& page) {
        std::copy(page.begin(), page.end(), at(settings_page_offset));
    }
    void set_backup(const Page& page) {
        std::copy(page.begin(), page.end(), at(backup_settings_page_offset));
    }
    std::vector<std::uint8_t>::iterator at(std::size_t offset) {
        return dump.begin() + static_cast<std::ptrdiff_t>(offset);
    }
    SettingsPageStatus status() const { return settings_page_status(dump); }
};

Page with(Page page, std::size_t offset, std::uint8_t value) {
    page[offset] = value;
    return page;
}

TEST_F(SettingsPageStatusTest, MainPageWithMarker) {
    set_main(marked_page());
    EXPECT_EQ(status(), SettingsPageStatus::Valid);

    // The byte is changed after the CRC was computed, so the stored CRC no longer matches.
    set_main(with(marked_page(), 40, 1));
    EXPECT_EQ(status(), SettingsPageStatus::Unreadable);  // the backup is erased flash
    set_backup(marked_page());
    EXPECT_EQ(status(), SettingsPageStatus::RestoredFromBackup);
    // After a CRC failure a legacy-valid backup is not enough.
    set_backup(legacy_page());
    EXPECT_EQ(status(), SettingsPageStatus::Unreadable);
    // The CRC of this backup still matches, as the flag lies outside it, but the flag is 1 and not
    // 0. A backup has to be finished to stand in for the main page.
    set_backup(with(marked_page(), settings_page_finished_offset, 1));
    EXPECT_EQ(status(), SettingsPageStatus::Unreadable);
}

TEST_F(SettingsPageStatusTest, FinishedMainPageWithoutMarkerIsLegacy) {
    set_main(legacy_page());
    EXPECT_EQ(status(), SettingsPageStatus::Legacy);
    // Its contents are not verified.
    set_main(with(legacy_page(), 3, 9));
    EXPECT_EQ(status(), SettingsPageStatus::Legacy);
}

// An unfinished main page gives way to a good backup, and here a legacy one is enough. With a bad
// backup (byte 6 = 4 is no multiple of 3) the main page is still shown as Unfinished. Once its own
// byte 7 is out of range as well, neither page is left to use.
TEST_F(SettingsPageStatusTest, UnfinishedMainPage) {
    set_main(with(marked_page(), settings_page_finished_offset, 0xFF));
    EXPECT_EQ(status(), SettingsPageStatus::Unfinished);
    set_backup(legacy_page());
    EXPECT_EQ(status(), SettingsPageStatus::RestoredFromBackup);
    set_backup(with(legacy_page(), 6, 4));
    EXPECT_EQ(status(), SettingsPageStatus::Unfinished);
    set_main(with(with(legacy_page(), 7, 9), settings_page_finished_offset, 0xFF));
    EXPECT_EQ(status(), SettingsPageStatus::Unreadable);
}

TEST_F(SettingsPageStatusTest, ErasedFlashIsUnreadable) {
    EXPECT_EQ(status(), SettingsPageStatus::Unreadable);
}

TEST(SettingsPageStatusShortDump, PagesBeyondTheEndCountAsAbsent) {
    // The dump ends with the main page, so there is no backup to fall back on once byte 17 breaks
    // the CRC.
    std::vector<std::uint8_t> dump(settings_page_offset + settings_page_size, 0);
    const Page page = marked_page();
    std::copy(page.begin(), page.end(), dump.begin() + settings_page_offset);
    EXPECT_EQ(settings_page_status(dump), SettingsPageStatus::Valid);
    dump[settings_page_offset + 17] = 1;
    EXPECT_EQ(settings_page_status(dump), SettingsPageStatus::Unreadable);
    dump.resize(settings_page_offset + 10);
    EXPECT_EQ(settings_page_status(dump), SettingsPageStatus::Unreadable);
    EXPECT_EQ(settings_page_status({}), SettingsPageStatus::Unreadable);
}

TEST(SettingsPageStatus, ShowsSettingsOnlyForMainPageStates) {
    EXPECT_TRUE(settings_page_shows_settings(SettingsPageStatus::Valid));
    EXPECT_TRUE(settings_page_shows_settings(SettingsPageStatus::Legacy));
    EXPECT_TRUE(settings_page_shows_settings(SettingsPageStatus::Unfinished));
    EXPECT_FALSE(settings_page_shows_settings(SettingsPageStatus::RestoredFromBackup));
    EXPECT_FALSE(settings_page_shows_settings(SettingsPageStatus::Unreadable));
}

TEST(FlashSlot, Completeness) {
    std::vector<std::uint8_t> dump(flash_dump_size, 0);
    const std::size_t slot = flash_slot_offset(2);
    EXPECT_EQ(slot, 0x80000U);
    // Marker 0 but the first 256 bytes all zero: an erased or zeroed slot is not complete.
    EXPECT_FALSE(flash_slot_complete(dump, slot));
    // Offset 255 is the last of the 256 bytes looked at, so one non-zero value there is enough.
    // The first byte has a limit of its own: 0 passes here and 2 is refused.
    dump[slot + 255] = 7;
    EXPECT_TRUE(flash_slot_complete(dump, slot));
    dump[slot] = 2;
    EXPECT_FALSE(flash_slot_complete(dump, slot));
    // Puts the first byte back to an accepted value, so that the marker alone causes the next
    // refusal.
    dump[slot] = 1;
    dump[slot + flash_slot_marker_offset] = 0xFF;
    EXPECT_FALSE(flash_slot_complete(dump, slot));
}

TEST(FlashSlot, BackupSlotNumberOnlyWhenComplete) {
    std::vector<std::uint8_t> dump(flash_dump_size, 0);
    dump[flash_backup_slot_number_offset] = 3;
    EXPECT_EQ(flash_backup_slot_number(dump), std::nullopt);
    dump[flash_backup_slot_offset] = 1;
    EXPECT_EQ(flash_backup_slot_number(dump), std::optional<std::uint8_t>{3});
    // Cuts the dump right before the number, so the byte to be read is the first one past the end.
    dump.resize(flash_backup_slot_number_offset);
    EXPECT_EQ(flash_backup_slot_number(dump), std::nullopt);
}

TEST(FlashSlot, ImageOfShortDumpIsCut) {
    std::vector<std::uint8_t> dump(flash_dump_size);
    EXPECT_EQ(flash_slot_image(dump, flash_slot_offset(4)).size(), flash_slot_image_size);
    // Ten bytes of slot 4 remain, and the image is those ten. A slot that starts past the end
    // gives an empty image.
    dump.resize(flash_slot_offset(4) + 10);
    EXPECT_EQ(flash_slot_image(dump, flash_slot_offset(4)).size(), 10U);
    EXPECT_FALSE(flash_slot_complete(dump, flash_slot_offset(4)));
    dump.resize(100);
    EXPECT_TRUE(flash_slot_image(dump, flash_slot_offset(1)).empty());
}

}  // namespace
}  // namespace dsp_protocol
