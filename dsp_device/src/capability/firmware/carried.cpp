/*
 * Turns the embedded files into the lists of carried rebase images and firmware that the selection
 * code searches. Each list is built on first use and kept in a function-local static, so the
 * returned spans stay valid until program exit. A file of size 0 yields a null pointer and its
 * entry is left out, so a build without images simply has empty lists.
 */
#include <vector>

#include <dsp_device/capability/firmware/bundle.hpp>

#include "capability/firmware/carried_images.hpp"

namespace dsp_device::capability::firmware {
namespace {

std::shared_ptr<const std::vector<std::uint8_t>> bytes_of(carried::EmbeddedFile file) {
    if (file.size == 0) {
        return nullptr;
    }
    return std::make_shared<const std::vector<std::uint8_t>>(file.data, file.data + file.size);
}

}  // namespace

std::span<const CarriedRebaseImage> carried_rebase_images() {
    static const std::vector<CarriedRebaseImage> images = [] {
        std::vector<CarriedRebaseImage> list;
        if (auto stored = bytes_of(carried::ostrel_rebase_33000())) {
            list.push_back({dsp_protocol::DeviceModel::Ostrel, 0x33000, std::move(stored)});
        }
        return list;
    }();
    return images;
}

std::span<const CarriedFirmware> carried_firmware() {
    static const std::vector<CarriedFirmware> firmware = [] {
        std::vector<CarriedFirmware> list;
        if (auto xu = bytes_of(carried::ostrel_v1_1_xu316())) {
            // The empty second member means no Adsp image, which later selects a single-image
            // upgrade.
            list.push_back({dsp_protocol::DeviceModel::Ostrel,
                            {1, 1},
                            std::make_shared<const FirmwareImages>(FirmwareImages{*xu, {}})});
        }
        auto xu = bytes_of(carried::ostrel_v1_10_xu316());
        auto adsp = bytes_of(carried::ostrel_v1_10_adsp());
        // Version 1.10 is listed only when both halves are present; one half alone is dropped.
        if (xu && adsp) {
            list.push_back({dsp_protocol::DeviceModel::Ostrel,
                            {1, 10},
                            std::make_shared<const FirmwareImages>(FirmwareImages{*xu, *adsp})});
        }
        return list;
    }();
    return firmware;
}

}  // namespace dsp_device::capability::firmware
