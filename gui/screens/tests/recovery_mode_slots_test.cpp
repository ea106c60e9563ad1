/*
 * Checks how each profile slot in a flash dump is classified, and when two equaliser filters count
 * as equal. The fixture starts from a dump full of 0xFF; a test writes slots, markers and the
 * backup into it, then compares the check's result as debug text. A slot is complete when its
 * marker is 0 and its start is not all zeros. Otherwise the backup decides whether it can be
 * repaired. A profile already held in memory takes the place of the dump.
 */
#include <algorithm>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/flash.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <quorvane/screen/filter_editor/eq_filter_equals.hpp>
#include <quorvane/screen/recovery_mode/slot_check.hpp>

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;
using dp::DeviceModel;
using dp::ProfileId;
using S = FlashSlotStatus;

// The dump starts as 0xFF throughout, which is how erased flash reads, so a slot that a test does
// not touch looks unwritten.
class SlotCheck : public ::testing::Test {
  protected:
    std::vector<std::uint8_t> dump = std::vector<std::uint8_t>(dp::flash_dump_size, 0xFF);

    // Copies an image to any slot offset, the backup's included. The marker is set after the copy
    // so that the image cannot overwrite it: 0 means the write finished, and the tests use other
    // values for a torn write.
    void put_image(std::size_t slot_offset, const std::vector<std::uint8_t>& image,
                   std::uint8_t marker = 0) {
        std::copy(image.begin(), image.end(),
                  dump.begin() + static_cast<std::ptrdiff_t>(slot_offset));
        dump[slot_offset + dp::flash_slot_marker_offset] = marker;
    }
    // Writes the profile as a version 2 image into a numbered slot, complete unless another marker
    // is given.
    void put_slot(std::uint8_t slot, const profile::Profile& p, std::uint8_t marker = 0) {
        put_image(dp::flash_slot_offset(slot),
                  profile::write_profile_image(p, profile::ProfileVersion::V2), marker);
    }
    // Clears the slot's whole stride, marker included. The marker then reads as finished, and only
    // the zeros at the start show that nothing was written.
    void zero_slot(std::uint8_t slot) {
        const auto begin = dump.begin() + static_cast<std::ptrdiff_t>(dp::flash_slot_offset(slot));
        std::fill(begin, begin + static_cast<std::ptrdiff_t>(dp::flash_slot_stride), 0);
    }
    // Returns the result as text, so that the state, the error and the value inside it are
    // compared in one go. Without a held profile the answer comes from the dump.
    std::string check(ProfileId slot, DeviceModel model = DeviceModel::Ostrel,
                      const std::optional<profile::Profile>& held = std::nullopt) const {
        return debug_text(check_profile_slots(dump, model, slot, held));
    }
};

// Factory default means equal to the blank profile of the model being checked. Changing just the
// name is enough to lose it, and so is checking against the other model.
TEST_F(SlotCheck, CompleteSlots) {
    put_slot(1, profile::blank_profile(DeviceModel::Ostrel));
    EXPECT_EQ(check(ProfileId::One), "Valid { factory_default: true }");
    profile::Profile named = profile::blank_profile(DeviceModel::Ostrel);
    named.name = *profile::ProfileName::from_text("Other");
    put_slot(2, named);
    EXPECT_EQ(check(ProfileId::Two), "Valid { factory_default: false }");
    // A complete slot that does not parse.
    dump[dp::flash_slot_offset(2) + 1] = 0x02;
    // The error carries the offending byte: byte 1 of the slot was set to 2 and comes back as raw
    // 2.
    EXPECT_EQ(check(ProfileId::Two), "Unreadable(ParseProfileMeta(ParseAudioOutput { raw: 2 }))");
    // The blank profile of the other model is not this model's factory default.
    put_slot(3, profile::blank_profile(DeviceModel::Pellow));
    EXPECT_EQ(check(ProfileId::Three, DeviceModel::Ostrel), "Valid { factory_default: false }");
    EXPECT_EQ(check(ProfileId::Three, DeviceModel::Pellow), "Valid { factory_default: true }");
}

TEST_F(SlotCheck, TornSlotsWithAndWithoutBackup) {
    zero_slot(2);  // marker 0 but the first 256 bytes all zero: not complete; zeros parse
    EXPECT_EQ(check(ProfileId::Two), "Empty");
    // Slot 1 was never written, so its version byte reads 255. An incomplete slot is reported as
    // empty when its contents parse and as unreadable when they do not.
    EXPECT_EQ(check(ProfileId::One),
              "Unreadable(ParseProfileMeta(ParseProfileVersion { raw: 255 }))");

    put_slot(3, profile::blank_profile(DeviceModel::Ostrel), 0xFF);  // write never finished
    EXPECT_EQ(check(ProfileId::Three), "Empty");
    // A usable backup needs both a complete image, here with the default marker 0, and the number
    // of the slot it belongs to.
    put_image(dp::flash_backup_slot_offset,
              profile::write_profile_image(profile::blank_profile(DeviceModel::Ostrel),
                                           profile::ProfileVersion::V2));
    dump[dp::flash_backup_slot_number_offset] = 3;
    EXPECT_EQ(check(ProfileId::Three), "Repairable");
    // The backup names slot 3 only.
    EXPECT_EQ(check(ProfileId::Two), "Empty");
    EXPECT_EQ(check(ProfileId::Four),
              "Unreadable(ParseProfileMeta(ParseProfileVersion { raw: 255 }))");
    // A torn backup repairs nothing.
    dump[dp::flash_backup_slot_offset + dp::flash_slot_marker_offset] = 1;
    // The backup still names slot 3, but its own marker says it was not finished, so the slot
    // falls back to empty.
    EXPECT_EQ(check(ProfileId::Three), "Empty");
}

TEST_F(SlotCheck, HeldProfileIsTakenWithoutReadingTheDump) {
    // Slot 4 of the dump is still all 0xFF and would be unreadable, so this answer can only come
    // from the held profile. The factory default test applies to it as well: one changed gain
    // turns it off.
    EXPECT_EQ(
        check(ProfileId::Four, DeviceModel::Pellow, profile::blank_profile(DeviceModel::Pellow)),
        "Valid { factory_default: true }");
    profile::Profile changed = profile::blank_profile(DeviceModel::Pellow);
    changed.inputs[0].gain = 10;
    EXPECT_EQ(check(ProfileId::Four, DeviceModel::Pellow, changed),
              "Valid { factory_default: false }");
}

TEST_F(SlotCheck, ShortDumpIsAnAnswer) {
    put_slot(4, profile::blank_profile(DeviceModel::Ostrel));
    // The dump ends 100 bytes into slot 4. The check reports the size it needs and the size it
    // found, and does not read past the end.
    dump.resize(dp::flash_slot_offset(4) + 100);
    EXPECT_EQ(check(ProfileId::Four),
              "Unreadable(IncorrectBufferSize { expected: 228352, found: 100 })");
}

TEST(EqFilterEquals, ByKindAndParametersByValueNotByTheEnabledFlag) {
    using profile::EqFilter;
    // Parameters are compared as floats: a filter holding NaN does not equal even an identical
    // copy, while 0.0 and -0.0 are equal. The kind counts too, so an all-pass and a notch with the
    // same numbers differ.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto equal = filter_editor::eq_filter_equals;
    EXPECT_TRUE(equal(EqFilter{true, profile::Peq{1000, 10, 707}},
                      EqFilter{true, profile::Peq{1000, 10, 707}}));
    EXPECT_TRUE(equal(EqFilter{true, profile::Peq{1000, 10, 707}},
                      EqFilter{false, profile::Peq{1000, 10, 707}}));
    EXPECT_FALSE(equal(EqFilter{true, profile::Peq{1000, 10, 707}},
                       EqFilter{true, profile::Peq{1000, 11, 707}}));
    EXPECT_FALSE(equal(EqFilter{true, profile::AllPassQ{1000, 707}},
                       EqFilter{true, profile::Notch{1000, 707}}));
    EXPECT_FALSE(equal(EqFilter{true, profile::AllPass1{1000, nan}},
                       EqFilter{true, profile::AllPass1{1000, nan}}));
    EXPECT_TRUE(equal(EqFilter{true, profile::AllPass1{1000, 0.0F}},
                      EqFilter{true, profile::AllPass1{1000, -0.0F}}));
    // Custom filters are compared section by section. One NaN coefficient makes them unequal, and
    // so does a different number of sections even when the first one matches.
    const profile::Section s{1, 2, 3, 4, 5};
    profile::Section with_nan = s;
    with_nan.a2 = nan;
    EXPECT_TRUE(equal(EqFilter{true, profile::Custom{{s}}}, EqFilter{true, profile::Custom{{s}}}));
    EXPECT_FALSE(equal(EqFilter{true, profile::Custom{{with_nan}}},
                       EqFilter{true, profile::Custom{{with_nan}}}));
    EXPECT_FALSE(
        equal(EqFilter{true, profile::Custom{{s}}}, EqFilter{true, profile::Custom{{s, s}}}));
}

}  // namespace
}  // namespace quorvane::screen::recovery_mode
