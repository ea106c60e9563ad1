/*
 * Chooses, from the images built into the program, the rebase image or firmware upgrade that suits
 * a unit, or nothing. The public lookups feed the carried lists to their _from counterparts, which
 * take the list as an argument and hold the selection rules. A rebase image has to pass
 * check_rebase_image before it is returned, and the CRC found there goes out with it.
 */
#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_protocol/capability.hpp>
#include <quorvane/stop.hpp>

#include "capability/firmware/carried_images.hpp"

namespace dsp_device::capability::firmware {
namespace {

// Reads four bytes, lowest first, with no bounds check: callers must already know that at + 4 does
// not pass the end.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

// Unswapped, the data holds a word count, that many 32-bit words, a CRC, then the image beginning
// with its tag. A count of 2 means 8 loader bytes, the CRC at offset 12 and the base at 16, so at
// least 272 bytes are required. The CRC is returned as read; it is not computed or compared here.
tl::expected<std::uint32_t, RebaseImageError> check_rebase_image(
    std::span<const std::uint8_t> stored) {
    const std::uint64_t len = stored.size();
    if (len < 4) {
        return tl::unexpected(RebaseImageError{RebaseImageError::LoaderTooShort{len}});
    }
    // The check works on a copy with the nibbles of every byte exchanged back.
    std::vector<std::uint8_t> plain(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>((stored[i] << 4) | (stored[i] >> 4));
    }
    const std::uint32_t words = u32_at(plain, 0);
    // Widened before multiplying: in 32 bits a count of 0x40000000 would wrap to 0 and slip
    // through the range check below.
    const std::uint64_t loader_bytes = std::uint64_t{words} * 4;
    if (8 + loader_bytes > len) {
        return tl::unexpected(
            RebaseImageError{RebaseImageError::LoaderCrcOutOfRange{words, loader_bytes, len}});
    }
    const std::uint32_t crc = u32_at(plain, static_cast<std::size_t>(4 + loader_bytes));
    const std::uint64_t base = 8 + loader_bytes;
    if (base + 256 > len) {
        return tl::unexpected(RebaseImageError{RebaseImageError::NoRoomForHeader{base}});
    }
    const std::uint32_t tag = u32_at(plain, static_cast<std::size_t>(base));
    if (tag != rebase_image_tag) {
        return tl::unexpected(RebaseImageError{RebaseImageError::NoImageTag{base, tag}});
    }
    return crc;
}

std::optional<RebaseImage> bundled_rebase_image_from(std::span<const CarriedRebaseImage> carried,
                                                     dsp_protocol::DeviceModel model,
                                                     std::uint32_t first_user_sector) {
    // One loader is carried: the Ostrel's at sector 0x33000.
    if (model != dsp_protocol::DeviceModel::Ostrel || first_user_sector != 0x33000) {
        return std::nullopt;
    }
    for (const auto& image : carried) {
        if (image.model != model || image.first_user_sector != first_user_sector || !image.stored) {
            continue;
        }
        auto crc = check_rebase_image(*image.stored);
        // The stop must not return, because *crc is read right after it.
        if (!crc) {
            quorvane::stop_on_broken_invariant(
                "bundled rebase images parse - validated at test time: " + debug_text(crc.error()));
        }
        // The result refers to the bytes as stored; the unswapped copy served only the check.
        return RebaseImage{image.stored, image.stored->size(), first_user_sector, *crc};
    }
    return std::nullopt;
}

std::optional<RebaseImage> bundled_rebase_image(dsp_protocol::DeviceModel model,
                                                std::uint32_t first_user_sector) {
    return bundled_rebase_image_from(carried_rebase_images(), model, first_user_sector);
}

std::optional<CarriedFirmware> offered_upgrade_image_from(std::span<const CarriedFirmware> carried,
                                                          dsp_protocol::DeviceModel model,
                                                          dsp_protocol::FwVersion current) {
    if (model != dsp_protocol::DeviceModel::Ostrel) {
        return std::nullopt;
    }
    // Firmware that takes two images (every row from 1.1 on) can go straight to the combined
    // image; the upgrade flags completed at open play no part, they are never in the table.
    const auto row = dsp_protocol::capability_row(model, current);
    // Firmware without two-part support is offered 1.1 first, and 1.10 once it runs a version
    // whose row has that support. If the wanted version is not carried, there is no fallback to
    // the other one.
    const dsp_protocol::FwVersion wanted =
        row.two_part_upgrade ? dsp_protocol::FwVersion{1, 10} : dsp_protocol::FwVersion{1, 1};
    // A unit already at or beyond the wanted version gets no offer, so a downgrade is never
    // proposed.
    if (!(current < wanted)) {
        return std::nullopt;
    }
    for (const auto& firmware : carried) {
        if (firmware.model == model && firmware.version == wanted) {
            return firmware;
        }
    }
    return std::nullopt;
}

std::optional<CarriedFirmware> offered_upgrade_image(dsp_protocol::DeviceModel model,
                                                     dsp_protocol::FwVersion current) {
    return offered_upgrade_image_from(carried_firmware(), model, current);
}

}  // namespace dsp_device::capability::firmware
