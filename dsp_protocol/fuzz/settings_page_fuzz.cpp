// Fuzzes the settings-page checks and the slot accessors of a flash dump: any bytes, of any
// length, give an answer without a crash or a read out of bounds.
//
// The input is also laid into a full-size dump: its first 256 bytes as the main settings page,
// the next 256 as the backup page, and the rest over the head of profile slot 1 and the backup
// slot's markers, so that short inputs reach every branch.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <dsp_protocol/flash.hpp>

namespace {

using namespace dsp_protocol;

void exercise(std::span<const std::uint8_t> dump) {
    const SettingsPageStatus status = settings_page_status(dump);
    if (static_cast<unsigned>(status) > 4) {
        std::abort();
    }
    (void)settings_page_shows_settings(status);
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        const std::size_t offset = flash_slot_offset(slot);
        if (flash_slot_image(dump, offset).size() > flash_slot_image_size) {
            std::abort();
        }
        (void)flash_slot_complete(dump, offset);
    }
    (void)flash_backup_slot_number(dump);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    exercise(input);
    if (size >= settings_page_size) {
        (void)settings_page_valid(input.first<settings_page_size>());
    }

    static std::vector<std::uint8_t> dump(flash_dump_size);
    std::fill(dump.begin() + settings_page_offset,
              dump.begin() + settings_page_offset + settings_page_size, 0xFF);
    std::fill(dump.begin() + backup_settings_page_offset, dump.end(), 0xFF);
    const auto place = [&](std::size_t at, std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), dump.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const std::size_t main_size = std::min(size, settings_page_size);
    place(settings_page_offset, input.first(main_size));
    const std::size_t backup_size = std::min(size - main_size, settings_page_size);
    place(backup_settings_page_offset, input.subspan(main_size, backup_size));
    auto rest = input.subspan(main_size + backup_size);
    const std::size_t head = std::min(rest.size(), settings_page_size);
    std::fill(dump.begin() + flash_slot_offset(1),
              dump.begin() + flash_slot_offset(1) + settings_page_size, 0);
    place(flash_slot_offset(1), rest.first(head));
    rest = rest.subspan(head);
    dump[flash_backup_slot_offset] = rest.size() > 0 ? rest[0] : 0;
    dump[flash_backup_slot_offset + flash_slot_marker_offset] = rest.size() > 1 ? rest[1] : 0xFF;
    dump[flash_backup_slot_number_offset] = rest.size() > 2 ? rest[2] : 0;
    exercise(dump);
    return 0;
}
