/*
 * Decides what the user is told when units connect, fail to open or need attention, and keeps the
 * selection valid meanwhile. Changes to another unit go through select_unit, which also keeps the
 * filter channel within that unit's outputs. The telemetry baseline is shared state:
 * telemetry_restart_check compares it with the latest status, so that the fault totals survive a
 * restart of the DSP. Failures to open a unit become records and texts, and a connection problem
 * takes over the dialog.
 */
#include <algorithm>

#include <fmt/format.h>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <quorvane/app/app_texts.hpp>
#include <quorvane/app/device_notices.hpp>
#include <quorvane/app/device_selector_view.hpp>
#include <quorvane/app/toasts.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/overloaded.hpp>

namespace quorvane {

namespace {

constexpr std::string_view target = "quorvane::quorvane";

// Physical and demo ids both carry a model, so one generic visitor serves both.
DeviceModel model_of(const DeviceId& id) {
    return std::visit([](const auto& v) { return v.model; }, id.value);
}

// Closes the open UpdateInProgress or AwaitingReconnect dialog of this unit.
void close_update_dialogs(AppState& state, const SerialNumber& serial) {
    if (!state.modal) {
        return;
    }
    // The serial number must match, so a returning unit can't close the dialog of another one that
    // is still updating. The generic last case leaves other kinds of dialog open.
    const bool waits_on_unit = std::visit(
        Overloaded{[&](const AppModal::UpdateInProgress& u) { return u.serial == serial; },
                   [&](const AppModal::AwaitingReconnect& a) { return a.serial == serial; },
                   [](const auto&) { return false; }},
        state.modal->value);
    if (waits_on_unit) {
        state.modal.reset();
    }
}

// A physical unit is present while it is attached, whatever mode it is in and even before it has
// loaded. A demo unit is judged by its entry alone.
bool is_present(const AppState& state, const DeviceId& device) {
    if (const auto* physical = std::get_if<DeviceId::Physical>(&device.value)) {
        return state.devices.attached_units.contains(physical->serial_number);
    }
    return state.devices.normal_units.contains(device);
}

}  // namespace

// The index counts from 0, so eight outputs end at 7 and four at 3.
std::uint8_t last_output_index(DeviceModel model) {
    return model == DeviceModel::Ostrel ? 7 : 3;
}

// A channel beyond the new unit's outputs becomes its last one: 6 turns into 3 on a four-output
// unit, while 2 stays 2.
void select_unit(AppState& state, const DeviceId& device) {
    state.devices.filter_channel =
        std::min<std::uint64_t>(state.devices.filter_channel, last_output_index(model_of(device)));
    state.selected_device = device;
}

// A selection that is still present is kept. Otherwise the first unit in selector order takes
// over, and when none is left the selection is emptied and the filter editor window is closed.
// Without a selection on entry no unit is picked, and only the window is dealt with.
ui::Task reselect_unit(AppState& state) {
    if (state.selected_device) {
        if (is_present(state, *state.selected_device)) {
            return {};
        }
        // The baseline belongs to the unit that left, so it is dropped before another one is
        // chosen.
        state.telemetry_baseline = {};
        const auto units = device_ids(state);
        if (!units.empty()) {
            select_unit(state, units.front());
            return {};
        }
        state.selected_device.reset();
    }
    if (state.filter_editor_window) {
        return ui::window::close(*state.filter_editor_window);
    }
    return {};
}

void connected_toasts(AppState& state, const DeviceId& device) {
    const DeviceModel model = model_of(device);
    state.toasts.push_back(device_notice(fmt::format("{} connected", to_string(model))));
    const auto entry = state.devices.normal_units.find(device);
    const bool has_entry = entry != state.devices.normal_units.end();
    // Without a connect state there is no model or firmware version to compare, so no upgrade is
    // offered.
    if (has_entry && entry->second.connect_state) {
        const auto& connect = *entry->second.connect_state;
        if (const auto offered = dsp_device::capability::firmware::offered_upgrade_image_from(
                screen::normal_mode::firmware_images(entry->second.normal), connect.model,
                connect.firmware)) {
            state.toasts.push_back(device_notice(fmt::format(
                "Firmware {}.{} is available for your {} - open \"Device > Firmware\u2026\" to "
                "install it",
                offered->version.major, offered->version.minor, to_string(connect.model))));
        }
    }
    // A unit whose profiles are not awaited takes the selection even from another unit; any other
    // takes it only when nothing is selected. The telemetry check follows at once because a new
    // selection needs a new baseline.
    if (has_entry && entry->second.profiles_not_awaited) {
        select_unit(state, device);
        telemetry_restart_check(state);
    } else if (!state.selected_device) {
        select_unit(state, device);
    }
    // A demo unit has no serial number, so no update dialog can be waiting for it.
    if (const auto* physical = std::get_if<DeviceId::Physical>(&device.value)) {
        close_update_dialogs(state, physical->serial_number);
    }
}

bool slots_complete(const std::map<DeviceId, DeviceEntry, DeviceIdLess>& units,
                    const DeviceId& device) {
    const auto it = units.find(device);
    // An unknown unit has no reads to wait for and counts as complete.
    if (it == units.end() || it->second.profiles_not_awaited) {
        return true;
    }
    // A slot the unit reported empty or damaged is never read, and a failed read is over: only
    // slots still being read hold the notices back, or a unit with such a slot would never be
    // announced nor selected.
    return std::none_of(it->second.slots.begin(), it->second.slots.end(), [](const auto& slot) {
        return std::holds_alternative<screen::editor::SlotState::Reading>(slot.value);
    });
}

// A restart shows only as a difference between two samples, so this has to run for each new status
// while the telemetry window is open. The baseline holds the counters from the start, the last_
// fields the sample seen before this one.
void telemetry_restart_check(AppState& state) {
    if (!state.selected_device || !state.telemetry_window) {
        return;
    }
    const DeviceId& selected = *state.selected_device;
    // Stays null until the selected unit has an entry, a connect state and DSP telemetry.
    const dsp_device::session::AdspData* status = nullptr;
    if (const auto it = state.devices.normal_units.find(selected);
        it != state.devices.normal_units.end() && it->second.connect_state &&
        it->second.telemetry && it->second.telemetry->adsp) {
        status = &*it->second.telemetry->adsp;
    }
    auto& b = state.telemetry_baseline;
    // A missing lock-loss count is stored as flag 0 and value 0, which keeps it apart from a real
    // count of zero.
    const auto take_last = [&](const dsp_device::session::AdspData& s) {
        b.last_counters = s.fault_counters;
        b.last_lockloss_present = s.spdif_lock_losses ? 1 : 0;
        b.last_lockloss = s.spdif_lock_losses.value_or(0);
        b.last_block_number = s.block_number;
    };
    // Without a baseline, or with one taken from another unit, there is nothing to compare. If no
    // status has arrived yet the baseline is left empty, and a later call can fill it.
    if (!b.exists() || !(b.unit == selected)) {
        b = {};
        if (status != nullptr) {
            b.counters = status->fault_counters;
            b.restarts = 0;
            b.unit = selected;
            b.lockloss_present = status->spdif_lock_losses ? 1 : 0;
            b.lockloss_baseline = status->spdif_lock_losses.value_or(0);
            take_last(*status);
        }
        return;
    }
    if (status == nullptr) {
        return;
    }
    // A counter went backwards when it dropped by 1 to 191; a larger drop is a wrap past 255.
    // Counter 2 is a bitmask and counter 6 may fall legitimately: neither is tested.
    const auto went_back = [](std::uint8_t now, std::uint8_t last) {
        // From 200 to 10 is a drop of 190 and a byte difference of 66, so the counter went back.
        // From 250 to 5 is a drop of 245 and a difference of 11, so it wrapped.
        return now < last && static_cast<std::uint8_t>(now - last) >= 65;
    };
    bool counter_back = false;
    for (std::size_t i = 0; i < 8 && !counter_back; ++i) {
        if (i != 2 && i != 6) {
            counter_back = went_back(status->fault_counters[i], b.last_counters[i]);
        }
    }
    const std::uint8_t flag = status->spdif_lock_losses ? 1 : 0;
    const std::uint8_t extra = status->spdif_lock_losses.value_or(0);
    // The same limit as above, since over 64 and at least 65 are equal for a byte. It is tested
    // only when both samples carry the count.
    const bool extra_back =
        b.last_lockloss_present == 1 && flag == 1 &&
        extra<b.last_lockloss&& static_cast<std::uint8_t>(extra - b.last_lockloss)> 64;
    // Both signs are required: neither a lower block number nor a fallen counter is taken for a
    // restart by itself.
    const bool restarted =
        status->block_number < b.last_block_number && (counter_back || extra_back);
    if (restarted) {
        for (std::size_t i = 0; i < 8; ++i) {
            // Carries the total over in byte arithmetic. With baseline 10 and last value 25, 15
            // faults were counted; the baseline becomes 241, and a new counter of 2 minus 241
            // gives 17, which is 15 + 2.
            b.counters[i] = static_cast<std::uint8_t>(b.counters[i] - b.last_counters[i]);
        }
        if (b.last_lockloss_present == 1) {
            b.lockloss_baseline = static_cast<std::uint8_t>(b.lockloss_baseline - b.last_lockloss);
        }
        ++b.restarts;
    }
    // Must follow the re-baselining, which still needs the previous sample.
    take_last(*status);
    if (restarted) {
        log::info(target,
                  "The DSP restarted under the open telemetry window; its fault counters were "
                  "re-baselined",
                  {{"device_id", device_notice_text(selected)}, {"restarts", b.restarts}});
    }
}

std::string open_failure_text(std::optional<DeviceModel> model,
                              const dsp_device::OpenError& error) {
    const std::string name =
        model ? fmt::format("A {}", dsp_protocol::to_string(*model)) : std::string("A device");
    using E = dsp_device::OpenError;
    // Errors without a text of their own end in the generic last case, which points to the logs.
    return std::visit(
        Overloaded{
            [&](const E::InterfaceClaimed&) {
                return name +
                       " was detected but a connection couldn't be made. Is it already connected "
                       "to another instance of Quorvane?";
            },
            [&](const E::FirmwareTooNew& f) {
                return fmt::format(
                    "{} with firmware {} has been detected, which requires a more recent version "
                    "of Quorvane to operate. You are running Quorvane {}, which supports firmware "
                    "up to {}.\n\nPlease go to the Vellquist website to download the latest "
                    "version of Quorvane to continue using your DSP.",
                    name, dsp_protocol::to_string(f.firmware), build_settings::version_text,
                    dsp_protocol::to_string(f.max));
            },
            [&](const E::UnsupportedModel&) {
                return name +
                       " has been detected, which this version of Quorvane does not support.\n\n"
                       "Please contact Vellquist if you believe this is in error.";
            },
            [&](const E::ModeDecode&) {
                return name +
                       " has been detected, but its data could not be loaded. Try reconnecting "
                       "the device, or booting it in Recovery Mode.";
            },
            [&](const auto&) {
                return name +
                       " has been detected but a connection couldn't be made.\n\nTry again, or "
                       "consult the logs for more details.";
            }},
        error.value);
}

// An empty serial number equals another empty one, so passing none removes the failures that were
// recorded without a serial number.
void remove_open_failures(std::vector<OpenFailure>& failures,
                          const std::optional<SerialNumber>& serial_number) {
    std::erase_if(failures, [&](const OpenFailure& f) { return f.serial_number == serial_number; });
}

OpenFailure new_open_failure(const std::optional<SerialNumber>& serial_number,
                             std::optional<DeviceModel> model, const dsp_device::OpenError& error,
                             std::string message) {
    OpenFailure failure;
    failure.error = dsp_device::to_string(error);
    failure.message = std::move(message);
    failure.serial_number = serial_number;
    failure.model = model;
    // Only this error carries the two versions, so firmware and max are meaningful only when
    // firmware_too_new is set.
    if (const auto* too_new = std::get_if<dsp_device::OpenError::FirmwareTooNew>(&error.value)) {
        failure.firmware_too_new = true;
        failure.firmware = too_new->firmware;
        failure.max = too_new->max;
    }
    return failure;
}

// Appends without looking for an earlier failure of the same unit; remove_open_failures is what
// clears those.
void push_open_failure(std::vector<OpenFailure>& failures, OpenFailure failure) {
    failures.push_back(std::move(failure));
}

// The new dialog replaces whichever one is open, so a staged update that depended on the dialog is
// given up first.
void show_connection_problem(AppState& state, std::string text) {
    if (state.update_handover.staged) {
        state.update_handover.staged.reset();
        log::warn(target, "Abandoning the staged Quorvane update; a device error took the dialog");
    }
    state.modal = AppModal{AppModal::ConnectionProblem{std::move(text)}};
}

}  // namespace quorvane
