#pragma once

// The device modal layer: the open device dialog of a unit in normal mode, drawn from the dialog
// and the unit's entry, and the dimmed layer its screens stack it in.

#include <optional>

#include <quorvane/screen/normal_mode/device_modal.hpp>
#include <quorvane/screen/normal_mode/modal/progress_banners.hpp>
#include <ui/element.hpp>

namespace quorvane {
struct DeviceEntry;
}

namespace quorvane::screen::normal_mode::modal {

// The open dialog's card; every control publishes `DeviceModalMessage`. `now` times the bars.
[[nodiscard]] ui::Element modal_layer_view(const DeviceModal& modal, const DeviceEntry& entry,
                                           ui::Instant now);

// The screen with the dialog over it: a black 40 % backdrop that takes every pointer event and
// sends nothing, the dialog centred on it (scrolling as a whole when taller than the screen).
[[nodiscard]] ui::Element with_device_modal(ui::Element screen, ui::Element dialog);

// The unit's reported upgrade phase as the upgrade dialog reads it.
[[nodiscard]] PhaseProgress phase_progress(
    const std::optional<dsp_device::capability::firmware::FirmwarePhase>& phase, float fraction,
    bool finishing, bool previous);

}  // namespace quorvane::screen::normal_mode::modal
