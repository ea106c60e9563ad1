#pragma once

#include <optional>

#include <quorvane/app/app_state.hpp>
#include <quorvane/base/app_action.hpp>
#include <quorvane/screen/normal_mode/message.hpp>

// Device bookkeeping: keeps the application's unit maps in step with the session's events and
// routes every reply and rejection to the screen that owns its unit.
namespace quorvane {

struct Bookkeeping {
    Bookkeeping() = default;
    Bookkeeping(std::optional<AppAction> a, ui::Task t, std::optional<DeviceId> gone = {})
        : action(std::move(a)), task(std::move(t)), left(std::move(gone)) {}

    std::optional<AppAction> action;
    // Yields exactly one `Message::Device`, or nothing.
    ui::Task task;
    // The normal-mode entry this event took out of the map (a detach or a re-attach).
    std::optional<DeviceId> left;
};

Bookkeeping device_bookkeeping(Devices& devices, const SerialNumber& serial,
                               dsp_device::session::DeviceEvent event);

// The message for the attached unit's normal-mode screen; dropped with a warning when the unit
// is not attached.
ui::Task device_event_routed(Devices& devices, const SerialNumber& serial,
                             screen::normal_mode::NormalModeMessage message);

// As `device_event_routed`, but the unit must also be in normal mode; dropped (debug) otherwise.
ui::Task profile_read_landed(Devices& devices, const SerialNumber& serial, ProfileId slot,
                             screen::normal_mode::NormalModeMessage message);

// Removes the request's record and gives its kind; none (logged) when there is no record.
std::optional<dsp_device::session::CommandKind> reply_routed(
    Devices& devices, const SerialNumber& serial, dsp_device::session::RequestId request);

// What a reply means to the screens; an upgrade's or recovery-image update's failure splits
// into its four outcomes, each with the error's sentence.
screen::normal_mode::CommandResult command_outcome(dsp_device::session::CommandResult result);

// The normal-mode entry of a unit that has just loaded.
DeviceEntry build_device_entry(const SerialNumber& serial,
                               const dsp_device::session::UnitDescription& unit,
                               const dsp_device::session::LoadedState& loaded,
                               bool continue_upgrade);

// A unit's DeviceId in the bookkeeping: physical, with the model it attached with.
DeviceId physical_id(const dsp_device::session::UnitDescription& unit, const SerialNumber& serial);

// Whether the unit's screen marked that an upgrade was written to it.
bool upgrade_written(const DeviceEntry& entry);

// The first character upper-cased (ASCII directly, other letters by their Unicode mapping).
std::string capitalised(std::string_view text);

}  // namespace quorvane
