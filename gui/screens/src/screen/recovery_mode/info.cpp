/*
 * Turns the unit's raw recovery state into label and value rows for display. Settings come from
 * the live GlobalSettings when the state holds them, and otherwise from single bytes of the
 * settings page in the flash image, with the page's status deciding what may be shown. The name
 * functions map a raw byte to a fixed text and return none when it is out of range. Callers turn
 * that into "Invalid (n)", while a byte past the end of the image becomes "Unknown". Profile rows
 * are worded from the slot checks already stored in the state.
 */
#include <array>

#include <fmt/format.h>

#include <dsp_protocol/flash.hpp>
#include <quorvane/screen/recovery_mode/info.hpp>

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;

// Offsets of the settings page's fields within the flash image.
constexpr std::size_t page_master_volume = dp::settings_page_offset + 2;
constexpr std::size_t page_active_profile = dp::settings_page_offset + 3;
constexpr std::size_t page_audio_source = dp::settings_page_offset + 4;
constexpr std::size_t page_volume_mode = dp::settings_page_offset + 5;
constexpr std::size_t page_brightness = dp::settings_page_offset + 6;
constexpr std::size_t page_timeout = dp::settings_page_offset + 7;
constexpr std::size_t page_fs_voltage = dp::settings_page_offset + 8;
constexpr std::size_t page_encoder_version = dp::settings_page_offset + 9;
constexpr std::size_t page_dsp_feedback = dp::settings_page_offset + 10;
// hardware_rows needs a zero byte here before it shows the page's encoder and feedback bytes.
constexpr std::size_t page_finished = dp::settings_page_offset + dp::settings_page_finished_offset;

constexpr std::string_view unknown = "Unknown";

// A byte of the image; none past the end of a short one.
std::optional<std::uint8_t> byte_at(std::span<const std::uint8_t> flash, std::size_t offset) {
    // An empty image takes this path for any offset, so callers need no separate size check.
    if (offset >= flash.size()) {
        return std::nullopt;
    }
    return flash[offset];
}

// The number stays visible when there is no name: a raw 7 without one gives "Invalid (7)".
std::string named_or_invalid(std::optional<std::string_view> name, std::uint8_t raw) {
    return name ? std::string(*name) : invalid_text(raw);
}

// A page value with its range check; "Unknown" when the image ends before it.
std::string page_value(std::span<const std::uint8_t> flash, std::size_t offset,
                       std::optional<std::string_view> (*name)(std::uint8_t)) {
    // The two failures stay apart: a missing byte says nothing about the setting, while a byte
    // that is there but out of range is reported with its value.
    const auto raw = byte_at(flash, offset);
    if (!raw) {
        return std::string(unknown);
    }
    return named_or_invalid(name(*raw), *raw);
}

// The page counts profiles from 1, so raw 1 gives "Profile 1", and both 0 and 5 give none. The
// strings are static because the returned view points into them and must outlive the call.
std::optional<std::string_view> active_profile_name(std::uint8_t raw) {
    static const std::array<std::string, 4> names{"Profile 1", "Profile 2", "Profile 3",
                                                  "Profile 4"};
    if (raw < 1 || raw > 4) {
        return std::nullopt;
    }
    return names.at(raw - 1U);
}

// Labels and their order match rows_from_page, so the card keeps its layout whichever source fills
// it. A row added to one belongs in the other too.
std::vector<InfoRow> rows_from_settings(const dp::GlobalSettings& s) {
    const auto named = [](std::optional<std::string_view> name, std::uint8_t raw) {
        return named_or_invalid(name, raw);
    };
    return {
        {"Display brightness:", named(brightness_name(s.display_brightness), s.display_brightness)},
        {"Display timeout:", named(timeout_name(s.display_timeout), s.display_timeout)},
        {"Volume mode", named(volume_mode_name(s.volume_mode), s.volume_mode)},
        {"Target FS Voltage:", named(fs_voltage_name(s.target_fs_voltage), s.target_fs_voltage)},
        {"Master volume:", s.mute ? std::string("-0.0dB") : master_volume_text(s.master_volume)},
        {"Active profile:", profile_text(s.active_profile)},
        {"Audio source:", named(audio_source_name(s.audio_source), s.audio_source)},
    };
}

// Builds the rows byte by byte, so a short image loses just the rows whose bytes are cut off.
// Volume has no range check because master_volume_text accepts any byte; it can only be missing.
std::vector<InfoRow> rows_from_page(std::span<const std::uint8_t> flash) {
    const auto volume = byte_at(flash, page_master_volume);
    return {
        {"Display brightness:", page_value(flash, page_brightness, brightness_name)},
        {"Display timeout:", page_value(flash, page_timeout, timeout_name)},
        {"Volume mode", page_value(flash, page_volume_mode, volume_mode_name)},
        {"Target FS Voltage:", page_value(flash, page_fs_voltage, fs_voltage_name)},
        {"Master volume:", volume ? master_volume_text(*volume) : std::string(unknown)},
        {"Active profile:", page_value(flash, page_active_profile, active_profile_name)},
        {"Audio source:", page_value(flash, page_audio_source, audio_source_name)},
    };
}

std::string bootstream_text(const dp::BootstreamInfo& info) {
    return fmt::format("v{}.{}   ({})", info.version.major, info.version.minor,
                       info.crc_valid ? "CRC valid" : "CRC not valid");
}

}  // namespace

// Brightness is stored in steps of three from 0 to 15. Raw 0 is "One", 6 is index 2 and so
// "Three", and 15 is "Six", while 7 and 18 give none. settings_snapshot repeats this range test.
std::optional<std::string_view> brightness_name(std::uint8_t raw) {
    static constexpr std::array<std::string_view, 6> names{"One",  "Two",  "Three",
                                                           "Four", "Five", "Six"};
    if (raw % 3 != 0 || raw > 15) {
        return std::nullopt;
    }
    return names.at(raw / 3U);
}

// The raw byte is the index itself, so 3 gives "120s" and 4 gives none. The bound follows the
// table's size, but settings_snapshot has its own limit of 3 that must change with it.
std::optional<std::string_view> timeout_name(std::uint8_t raw) {
    static constexpr std::array<std::string_view, 4> names{"Never", "30s", "60s", "120s"};
    if (raw >= names.size()) {
        return std::nullopt;
    }
    return names.at(raw);
}

// Each step adds 0.05 to the first figure and 0.1 to the second: raw 0 is "2.00/4.0V", 3 is
// "2.15/4.3V" and 10, the last, is "2.50/5.0V".
std::optional<std::string_view> fs_voltage_name(std::uint8_t raw) {
    static constexpr std::array<std::string_view, 11> names{
        "2.00/4.0V", "2.05/4.1V", "2.10/4.2V", "2.15/4.3V", "2.20/4.4V", "2.25/4.5V",
        "2.30/4.6V", "2.35/4.7V", "2.40/4.8V", "2.45/4.9V", "2.50/5.0V"};
    if (raw >= names.size()) {
        return std::nullopt;
    }
    return names.at(raw);
}

std::optional<std::string_view> audio_source_name(std::uint8_t raw) {
    static constexpr std::array<std::string_view, 3> names{"USB Audio", "S/PDIF Coaxial",
                                                           "S/PDIF Optical"};
    if (raw >= names.size()) {
        return std::nullopt;
    }
    return names.at(raw);
}

std::optional<std::string_view> volume_mode_name(std::uint8_t raw) {
    static constexpr std::array<std::string_view, 2> names{"Dynamic", "Fixed"};
    if (raw >= names.size()) {
        return std::nullopt;
    }
    return names.at(raw);
}

// The byte counts half decibels of attenuation: 0 gives "-0.0dB", 25 gives "-12.5dB" and 255 gives
// "-127.5dB".
std::string master_volume_text(std::uint8_t raw) {
    return fmt::format("-{:.1f}dB", raw * 0.5);
}

std::string invalid_text(std::uint8_t raw) {
    return fmt::format("Invalid ({})", raw);
}

// Goes through slot_number, which counts from 1, so the text agrees with the overload that takes a
// plain number.
std::string profile_text(ProfileId slot) {
    return profile_text(dp::slot_number(slot));
}

std::string profile_text(std::uint8_t slot) {
    return fmt::format("Profile {}", slot);
}

std::string firmware_version_text(dp::FwVersion version) {
    return fmt::format("v{}.{}", version.major, version.minor);
}

// Looks at the flash image alone. A profile held in slot_profiles does not count here, so callers
// that care about held profiles test for them first.
bool slot_present(std::span<const std::uint8_t> flash, ProfileId slot) {
    return dp::flash_slot_complete(flash, dp::flash_slot_offset(dp::slot_number(slot)));
}

std::vector<InfoRow> hardware_rows(const RecoveryMode& state) {
    const auto flash = state.flash();
    std::string encoder(unknown);
    std::string feedback(unknown);
    // Comparing the optional with zero is false when the byte is missing, so a short image leaves
    // both texts at "Unknown", just as a page without the finished mark does.
    if (byte_at(flash, page_finished) == std::uint8_t{0}) {
        if (const auto code = byte_at(flash, page_encoder_version)) {
            encoder = *code == 0 ? "v1" : *code == 1 ? "v2" : invalid_text(*code);
        }
        // An unexpected flag falls back to "Unknown", unlike the encoder code above, which shows
        // its number as invalid.
        if (const auto flag = byte_at(flash, page_dsp_feedback)) {
            feedback = *flag == 0 ? "No" : *flag == 1 ? "Yes" : std::string(unknown);
        }
    }
    return {
        {"Model:", std::string(dp::to_string(state.model))},
        {"Serial number:", dp::format_serial_number(state.serial_number)},
        {"Encoder version:", std::move(encoder)},
        {"DSP feedback:", std::move(feedback)},
    };
}

std::vector<InfoRow> adsp_boot_rows(const dp::BootMetadata& boot) {
    using Active = dp::ActiveBootstream;
    using Page = dp::BootPageState;
    std::string active = boot.active_bootstream == Active::Bootstream1   ? "1"
                         : boot.active_bootstream == Active::Bootstream2 ? "2"
                                                                         : "unreadable";
    // Starts without a danger mark; the switch fills in the value and sets the mark for the
    // unreadable state alone.
    InfoRow page{"Boot metadata:", "", false};
    switch (boot.page_state) {
        case Page::Committed:
            page.value = "committed";
            break;
        case Page::Legacy:
            page.value = "legacy (migrated on the next ADSP boot)";
            break;
        case Page::Unreadable:
            page.value = "unreadable (the page's two verification reads disagreed)";
            page.danger = true;
            break;
    }
    return {
        {"Active bootstream:", std::move(active)},
        std::move(page),
        {"Bootstream 1:", bootstream_text(boot.bootstream1)},
        {"Bootstream 2:", bootstream_text(boot.bootstream2)},
    };
}

// Live settings win outright. The flash page is consulted only without them, and a notice is given
// only for page states that need explaining.
SettingsCard settings_card(const RecoveryMode& state) {
    if (state.settings) {
        return {std::nullopt, rows_from_settings(*state.settings)};
    }
    const auto flash = state.flash();
    using Status = dp::SettingsPageStatus;
    switch (dp::settings_page_status(flash)) {
        case Status::Valid:
        case Status::Legacy:
            return {std::nullopt, rows_from_page(flash)};
        case Status::Unfinished:
            // An unfinished page still gets its rows, next to a notice saying why. The two states
            // further down return no rows, because their bytes cannot be relied on.
            return {
                "These settings were never marked as finished, which is normal on an older "
                "unit. Your device will tidy that up by itself the next time it starts.",
                rows_from_page(flash)};
        case Status::RestoredFromBackup:
            return {
                "These settings could not be read back reliably, so they are not shown.\n\n"
                "A verified backup of them is stored on your device, and it will restore them "
                "by itself the next time it starts.",
                {}};
        // Leaves the switch for the return below it, which therefore also serves as the function's
        // final return value.
        case Status::Unreadable:
            break;
    }
    return {
        "These settings could not be read, and there is no backup of them on your device.\n\n"
        "It is running on its built-in defaults for now, and will refuse to change any "
        "setting until it has been restarted.",
        {}};
}

std::vector<InfoRow> profile_rows(const RecoveryMode& state) {
    static constexpr std::array<std::string_view, 4> labels{
        "Profile 1:", "Profile 2:", "Profile 3:", "Profile 4:"};
    std::vector<InfoRow> rows;
    for (const ProfileId slot : dp::all_profile_ids) {
        // Slot numbers start at 1, while slot_checks and labels are indexed from 0, so slot 1 uses
        // entry 0.
        const std::size_t index = dp::slot_number(slot) - 1U;
        const SlotCheck& check = state.slot_checks.at(index);
        const std::uint8_t code = slot_check_code(check);
        std::string value;
        if (const auto* valid = std::get_if<SlotCheck::Valid>(&check.value)) {
            value = valid->factory_default ? "Valid (Factory default)" : "Valid (Customised)";
        } else if (code == 9) {
            // Code 9 is what slot_check_code returns for a repairable slot; the literals 9 and 255
            // here must stay equal to its constants.
            value = "Damaged - your device will repair it from its backup (about 45 seconds)";
        } else if (code != 255 && slot_present(state.flash(), slot)) {
            // With valid, repairable and empty (255) ruled out, the check is an unreadable one. If
            // the slot is complete in flash, its content is whole but does not parse; a torn slot
            // falls through to the last text instead.
            value =
                "Not readable by this version of Quorvane - it may be damaged, or saved by a "
                "newer version";
        } else {
            value = "Empty or damaged - your device has no backup of it";
        }
        rows.push_back({labels.at(index), std::move(value)});
    }
    return rows;
}

// Gives an empty string for no items, "a" for one, "a and b" for two and "a, b and c" for three.
std::string join_with_and(std::span<const std::string> items) {
    if (items.empty()) {
        return {};
    }
    std::string joined = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) {
        // The last item, where i + 1 equals the size, gets " and "; earlier ones get a comma. With
        // three items, i = 1 adds ", " and i = 2 adds " and ".
        joined += i + 1 == items.size() ? " and " : ", ";
        joined += items[i];
    }
    return joined;
}

}  // namespace quorvane::screen::recovery_mode
