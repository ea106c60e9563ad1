#pragma once

// The device dialogs the modal layer draws itself: the three save prompts, the firmware choice
// and its confirmation, Copy Profile and the notes editor. Each is a pure view of its payload
// whose controls publish `DeviceModalMessage`.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <quorvane/screen/normal_mode/device_modal.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::normal_mode::modal {

[[nodiscard]] ui::Element unapplied_changes_view();
[[nodiscard]] ui::Element unstable_filters_view(const DeviceModal::UnstableFilters& dialog);
[[nodiscard]] ui::Element profile_too_large_view(const DeviceModal::ProfileTooLarge& dialog);

// "This profile needs 150% of the processing the DSP has at 96 kHz. ..." (halves away from zero).
[[nodiscard]] std::string profile_too_large_sentence(const DeviceModal::ProfileTooLarge& dialog);
// The advice for the resource that ran out ("fira", "iira", else the core).
[[nodiscard]] std::string_view profile_too_large_advice(std::string_view region);

// What the firmware dialog offers a unit.
struct FirmwareOffer {
    dsp_protocol::FwVersion current;
    std::optional<dsp_protocol::FwVersion> offered;
    std::vector<dsp_protocol::FwVersion> others;  // carried order
    friend bool operator==(const FirmwareOffer&, const FirmwareOffer&) = default;
};

// A physical unit's offer from the carried images; a demo unit (`model` none) gets none.
[[nodiscard]] FirmwareOffer firmware_offer(
    std::optional<dsp_protocol::DeviceModel> model, dsp_protocol::FwVersion current,
    std::span<const dsp_device::capability::firmware::CarriedFirmware> carried);

[[nodiscard]] ui::Element firmware_choice_view(const FirmwareOffer& offer);
[[nodiscard]] ui::Element upgrade_firmware_view(const DeviceModal::UpgradeFirmware& dialog);

// The pick lists' options: "From:" every loaded slot, "To:" every loaded slot but the source.
[[nodiscard]] std::vector<std::uint8_t> copy_sources(const DeviceModal::CopyProfile& dialog);
[[nodiscard]] std::vector<std::uint8_t> copy_targets(const DeviceModal::CopyProfile& dialog);
[[nodiscard]] ui::Element copy_profile_view(const DeviceModal::CopyProfile& dialog);

[[nodiscard]] ui::Element notes_view(const DeviceModal::ProfileNotes& dialog);

}  // namespace quorvane::screen::normal_mode::modal
