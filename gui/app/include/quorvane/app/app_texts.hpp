#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/types.hpp>

// The fixed texts the application logs and shows for its own values.
namespace quorvane {

// The form the device notices log: PhysicalDevice { model: "Ostrel", serial_number:
// "0123-4567-89AB-CDEF" } or DemoDevice { model: "Pellow" }; `alternate` puts each field on its
// own indented line.
std::string device_notice_text(const dsp_device::session::DeviceId& device, bool alternate = false);

// Controller, Flash, Hold, or Unknown(7) for a reason this build does not know.
std::string self_reset_reason_text(const dsp_device::SelfResetReason& reason);

// None, Some(Ostrel).
std::string debug_text(const std::optional<dsp_protocol::DeviceModel>& model);

// "could not start USB hotplug watcher: " and the failure.
std::string hotplug_failure_text(const dsp_device::session::WatchError& error);

// The paragraph shown after an import whose profile the unit cannot run: the header, one
// sentence per violation in list order, then "  Saving disabled until resolved.".
std::string limit_violation_message(const std::filesystem::path& path, dsp_protocol::ProfileId slot,
                                    std::span<const dsp_protocol::profile::LimitViolation> list);

// "Profile 3".
std::string export_slot_label(dsp_protocol::ProfileId slot);

}  // namespace quorvane
