/*
 * Checks the exact strings and orderings behind the unit header and the device selector by calling
 * their free functions directly, without building a view. The header tests first turn an audio
 * output and the unit's mode byte into a VolumeMode, then feed that mode to the text functions, so
 * a wrong mode also shows up in the texts that follow. The selector tests chain order_device_ids
 * into device_selector_labels, because the numbers in the labels follow the order of the ids. The
 * tests share no state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quorvane/app/device_selector.hpp>
#include <quorvane/app/unit_header.hpp>

namespace {

using dsp_protocol::DeviceModel;
using dsp_protocol::SerialNumber;
using dsp_protocol::profile::AudioOutput;
using namespace quorvane::unit_header;
using quorvane::device_selector::device_selector_labels;
using quorvane::device_selector::DeviceId;
using quorvane::device_selector::order_device_ids;

TEST(UnitHeader, VolumeTexts) {
    const auto adjustable = volume_mode(AudioOutput::Analogue, 0);
    EXPECT_EQ(adjustable, VolumeMode::Adjustable);
    // Attenuation counts half decibels, so 25 reads -12.5dB and the largest byte, 255, reads
    // -127.5dB. Zero keeps its minus sign.
    EXPECT_EQ(volume_value_text(adjustable, false, 0), "-0.0dB");
    EXPECT_EQ(volume_value_text(adjustable, false, 25), "-12.5dB");
    EXPECT_EQ(volume_value_text(adjustable, false, 255), "-127.5dB");
    EXPECT_EQ(volume_value_text(adjustable, true, 25), "Muted");
    // The slider runs on the negated attenuation, which puts the loudest setting at the top.
    // Muted, it drops to the bottom, -255, whatever the attenuation is (3 here).
    EXPECT_EQ(volume_slider_value(false, 0), 0);
    EXPECT_EQ(volume_slider_value(false, 255), -255);
    EXPECT_EQ(volume_slider_value(true, 3), -255);
    EXPECT_EQ(volume_mode_text(adjustable), "");

    const auto fixed = volume_mode(AudioOutput::Analogue, 1);
    EXPECT_EQ(fixed, VolumeMode::Fixed);
    // A fixed volume ignores the attenuation: 40 would read -20.0dB in the adjustable mode. Its
    // muted text is "Mute", not the "Muted" of the adjustable mode.
    EXPECT_EQ(volume_value_text(fixed, false, 40), "-0.0dB");
    EXPECT_EQ(volume_value_text(fixed, true, 40), "Mute");
    EXPECT_EQ(volume_mode_text(fixed), "(Fixed)");

    // Digital output wins over the volume mode.
    for (const std::uint8_t unit_mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        const auto digital = volume_mode(AudioOutput::Digital, unit_mode);
        EXPECT_EQ(digital, VolumeMode::Digital);
        EXPECT_EQ(volume_mode_text(digital), "(Dig. Out)");
    }
    // Without an output there is no profile to read, so the dash replaces the figure even when the
    // mute flag and an attenuation are given.
    const auto none = volume_mode(std::nullopt, 0);
    EXPECT_EQ(none, VolumeMode::NoProfile);
    EXPECT_EQ(volume_value_text(none, true, 9), "-");
    // The tip names what a press will do, so it is the opposite of the current state.
    EXPECT_EQ(mute_tip(true), "Unmute");
    EXPECT_EQ(mute_tip(false), "Mute");
}

TEST(UnitHeader, InputTexts) {
    EXPECT_EQ(input_rate_text(6), "48kHz");
    EXPECT_EQ(input_rate_text(0), "22.05kHz");
    // A code outside the known rates keeps the unit and shows dashes for the number; the bit depth
    // below does the same from code 2 on.
    EXPECT_EQ(input_rate_text(9), "--kHz");
    EXPECT_EQ(input_rate_text(200), "--kHz");
    EXPECT_EQ(input_bit_depth_text(1), "24-bit");
    EXPECT_EQ(input_bit_depth_text(2), "--bit");
    EXPECT_EQ(input_bit_depth_text(7), "--bit");
    std::vector<std::string_view> sources;
    for (const auto code : input_source_options) {
        sources.push_back(input_source_text(code));
    }
    // ElementsAre also pins the count and the order in which input_source_options lists the
    // sources.
    EXPECT_THAT(sources, testing::ElementsAre("S/PDIF Coaxial", "S/PDIF Optical", "USB Audio"));
    // Unlike rate and depth, an unknown source gives an empty text, with no placeholder.
    EXPECT_EQ(input_source_text(3), "");
}

// Only the first serial byte varies, so it alone decides the order of two units made here.
DeviceId physical(DeviceModel model, std::uint8_t first) {
    SerialNumber serial;
    serial.bytes = {first, 0, 0, 0, 0, 0, 0, 1};
    return {DeviceId::Physical{model, serial}};
}

TEST(DeviceSelector, OrderAndLabels) {
    // No unit: nothing to name.
    auto labels = device_selector_labels({}, std::nullopt, false);
    EXPECT_TRUE(labels.entries.empty());
    EXPECT_EQ(labels.current, "Select Device...");
    EXPECT_TRUE(labels.alternatives.empty());

    // Two Ostrel units and a Pellow, given out of order, and the demo Ostrel.
    const auto ids =
        order_device_ids({physical(DeviceModel::Pellow, 5), physical(DeviceModel::Ostrel, 9),
                          physical(DeviceModel::Ostrel, 2)},
                         true, false);
    // Three physical units plus one demo: the first flag adds the demo Ostrel, and the second,
    // false here, leaves out the demo Pellow.
    ASSERT_EQ(ids.size(), 4u);
    // The serial outranks the model: 2, 5, 9 puts the Pellow between the two Ostrels.
    EXPECT_EQ(ids[0], physical(DeviceModel::Ostrel, 2));
    EXPECT_EQ(ids[1], physical(DeviceModel::Pellow, 5));
    EXPECT_EQ(ids[3], DeviceId{DeviceId::Demo{DeviceModel::Ostrel}});

    labels = device_selector_labels(ids, ids[2], false);
    // A number counts units of one model in list order, so ids[2], serial 9, is "Ostrel (2)". The
    // lone Pellow gets no number, and the demo unit is not counted with the physical ones.
    EXPECT_THAT(labels.entries,
                testing::ElementsAre("Ostrel (1)", "Pellow", "Ostrel (2)", "Demo Ostrel"));
    EXPECT_EQ(labels.current, "Ostrel (2) Connected");
    EXPECT_THAT(labels.alternatives,
                testing::ElementsAre("Ostrel (2) Connected", "Ostrel (2) Not responding"));

    // Not responding: the alternatives, which set the width, stay the same.
    const auto silent = device_selector_labels(ids, ids[2], true);
    EXPECT_EQ(silent.current, "Ostrel (2) Not responding");
    EXPECT_EQ(silent.alternatives, labels.alternatives);

    // A demo unit has no status; a unit that disappeared leaves the prompt.
    EXPECT_EQ(device_selector_labels(ids, ids[3], true).current, "Demo Ostrel");
    EXPECT_EQ(device_selector_labels(ids, physical(DeviceModel::Pellow, 7), false).current,
              "Select Device...");

    // Same serial: Ostrel before Pellow; both demo units last, in model order.
    const auto tied = order_device_ids(
        {physical(DeviceModel::Pellow, 1), physical(DeviceModel::Ostrel, 1)}, true, true);
    ASSERT_EQ(tied.size(), 4u);
    // The model decides only because both serials are 1.
    EXPECT_EQ(tied[0], physical(DeviceModel::Ostrel, 1));
    EXPECT_EQ(tied[3], DeviceId{DeviceId::Demo{DeviceModel::Pellow}});
    EXPECT_THAT(device_selector_labels(tied, std::nullopt, false).entries,
                testing::ElementsAre("Ostrel", "Pellow", "Demo Ostrel", "Demo Pellow"));
}

TEST(DeviceSelector, MenuKeyFollowsEitherDemoFlag) {
    using quorvane::device_selector::menu_key;
    // The keys must tell the flags apart, not just count them: one demo Ostrel and one demo Pellow
    // need different keys, which the third check covers.
    EXPECT_NE(menu_key(false, false), menu_key(true, false));
    EXPECT_NE(menu_key(false, false), menu_key(false, true));
    EXPECT_NE(menu_key(true, false), menu_key(false, true));
    EXPECT_NE(menu_key(true, true), menu_key(true, false));
}

}  // namespace
