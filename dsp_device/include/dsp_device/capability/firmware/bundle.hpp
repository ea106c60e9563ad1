// Firmware and recovery images carried by the application (none unless the build carries them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_device::capability::firmware {

inline constexpr std::uint32_t rebase_image_tag = 0x0CA7FA11;

// A carried recovery image: stored with the two nibbles of every byte exchanged.
struct CarriedRebaseImage {
    dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    std::uint32_t first_user_sector = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> stored;
};

// The build's carried recovery images.
std::span<const CarriedRebaseImage> carried_rebase_images();

// Checks a stored image's loader and header; gives its loader CRC word.
tl::expected<std::uint32_t, RebaseImageError> check_rebase_image(
    std::span<const std::uint8_t> stored);

// The carried image for the unit's model and first user sector, or nothing. A carried image that
// fails its check stops the process.
std::optional<RebaseImage> bundled_rebase_image(dsp_protocol::DeviceModel model,
                                                std::uint32_t first_user_sector);
std::optional<RebaseImage> bundled_rebase_image_from(std::span<const CarriedRebaseImage> carried,
                                                     dsp_protocol::DeviceModel model,
                                                     std::uint32_t first_user_sector);

// A carried firmware image: the controller image, and the DSP image of a combined one.
struct CarriedFirmware {
    dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    dsp_protocol::FwVersion version;
    std::shared_ptr<const FirmwareImages> images;
};

// The build's carried firmware images, in the order single image (1.1), combined (1.10).
std::span<const CarriedFirmware> carried_firmware();

// The carried image offered as the upgrade of a unit on `current`, or nothing.
std::optional<CarriedFirmware> offered_upgrade_image(dsp_protocol::DeviceModel model,
                                                     dsp_protocol::FwVersion current);
// The same lookup under the name the application shell uses.
inline std::optional<CarriedFirmware> offered_firmware(dsp_protocol::DeviceModel model,
                                                       dsp_protocol::FwVersion current) {
    return offered_upgrade_image(model, current);
}
std::optional<CarriedFirmware> offered_upgrade_image_from(std::span<const CarriedFirmware> carried,
                                                          dsp_protocol::DeviceModel model,
                                                          dsp_protocol::FwVersion current);

}  // namespace dsp_device::capability::firmware
