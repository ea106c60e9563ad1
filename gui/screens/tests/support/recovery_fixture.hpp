// A unit in recovery mode for the screen's tests: its connect description and a crafted flash
// image (settings page, profile slots, backup slot).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/capability.hpp>
#include <dsp_protocol/flash.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/screen/recovery_mode/message.hpp>
#include <quorvane/screen/recovery_mode/state.hpp>

namespace quorvane::screen::recovery_mode::testing {

namespace dp = dsp_protocol;

// The capability row is looked up from the same model and firmware that the description then
// carries, so the three agree. Choose another unit through the arguments: setting the model or
// firmware on the result leaves the old row in place.
inline dsp_device::session::UnitDescription recovery_unit(
    dp::DeviceModel model = dp::DeviceModel::Ostrel, dp::FwVersion firmware = {1, 10}) {
    dsp_device::session::UnitDescription unit;
    unit.capabilities = dp::capability_row(model, firmware.major, firmware.minor);
    unit.model = model;
    unit.firmware = firmware;
    unit.serial_number = dp::SerialNumber{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    unit.mode = 1;
    return unit;
}

// Starts as a full-size dump of 0xFF, the value erased flash reads as, so whatever a test does not
// write looks blank. The builder methods return the object itself and can be chained; where two
// calls touch the same bytes, the later one wins.
struct Flash {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(dp::flash_dump_size, 0xFF);

    // The settings page: wire bytes 0..7 of a settings record at page bytes 1..8, encoder code
    // and DSP feedback, the marker, the CRC and the finished mark.
    Flash& settings_page(std::uint8_t flag, std::uint8_t volume, std::uint8_t active,
                         std::uint8_t source, std::uint8_t mode, std::uint8_t brightness,
                         std::uint8_t timeout, std::uint8_t voltage, std::uint8_t encoder = 1,
                         std::uint8_t feedback = 1, bool checksum = true) {
        const std::size_t at = dp::settings_page_offset;
        // The page is cleared to 0 first, so its unset bytes differ from the 0xFF of the blank
        // dump around it.
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), dp::settings_page_size, 0);
        const std::uint8_t fields[] = {flag,       volume,  active,  source,  mode,
                                       brightness, timeout, voltage, encoder, feedback};
        // The ten fields land at page bytes 1 to 10; page byte 0 keeps the 0 of the fill.
        std::copy(std::begin(fields), std::end(fields),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 1));
        if (checksum) {
            // The marker goes in before the CRC is taken, because the checksum covers page byte 0
            // up to and including the marker. Any field changed after this point no longer matches
            // the stored CRC.
            bytes[at + dp::settings_page_marker_offset] = dp::settings_page_marker;
            const std::uint32_t crc = dp::crc32(std::span<const std::uint8_t>(
                bytes.data() + at, dp::settings_page_marker_offset + 1));
            // Stored low byte first: a CRC of 0x11223344 becomes the bytes 44 33 22 11.
            for (int i = 0; i < 4; ++i) {
                bytes[at + dp::settings_page_crc_offset + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(crc >> (8 * i));
            }
        }
        // Written with or without the checksum, so a page built with checksum = false lacks only
        // the marker and the CRC.
        bytes[at + dp::settings_page_finished_offset] = 0;
        return *this;
    }
    // Changes one byte and leaves any CRC over it as it was. An offset beyond the dump throws
    // std::out_of_range.
    Flash& byte(std::size_t offset, std::uint8_t value) {
        bytes.at(offset) = value;
        return *this;
    }
    // The image must fit between the offset and the end of the dump, since the copy does not
    // check. The marker is written after the copy and therefore replaces whatever the image holds
    // at that place.
    Flash& image_at(std::size_t offset, const std::vector<std::uint8_t>& image,
                    std::uint8_t marker = 0) {
        std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        bytes[offset + dp::flash_slot_marker_offset] = marker;
        return *this;
    }
    Flash& slot(std::uint8_t n, const dp::profile::Profile& profile, std::uint8_t marker = 0) {
        return image_at(dp::flash_slot_offset(n),
                        dp::profile::write_profile_image(profile, dp::profile::ProfileVersion::V2),
                        marker);
    }
    Flash& backup_of(std::uint8_t n, const dp::profile::Profile& profile) {
        image_at(dp::flash_backup_slot_offset,
                 dp::profile::write_profile_image(profile, dp::profile::ProfileVersion::V2));
        // Set after the image is copied, so the copy cannot overwrite the slot number.
        bytes[dp::flash_backup_slot_number_offset] = n;
        return *this;
    }
    // Hands out a copy of the bytes: building on with this object does not change a dump already
    // shared.
    [[nodiscard]] SharedBytes shared() const {
        return std::make_shared<const std::vector<std::uint8_t>>(bytes);
    }
};

// The active bootstream is the second, and its pair {2, 4} differs from the first one's {2, 3}, so
// the numbers in a shown text tell which bootstream they came from.
inline dp::BootMetadata boot_metadata() {
    dp::BootMetadata boot;
    boot.active_bootstream = dp::ActiveBootstream::Bootstream2;
    boot.page_state = dp::BootPageState::Committed;
    boot.bootstream1 = {false, {2, 3}};
    boot.bootstream2 = {true, {2, 4}};
    return boot;
}

// No recovery image is carried, unless a test gives one.
inline RebaseImageSource no_rebase_images() {
    return [](dp::DeviceModel, std::uint32_t) { return std::optional<RebaseImage>{}; };
}

// What a control of the dialog `Dialog` publishes: the dialog named by its type, and the
// control's action byte.
template <class Dialog>
RecoveryMessage dialog_control(std::uint8_t action) {
    return RecoveryMessage{RecoveryMessage::Modal{DialogKind::of<Dialog>(), action}};
}

}  // namespace quorvane::screen::recovery_mode::testing
