// The dispatch of a unit's normal-mode messages, its settings, telemetry and menu row.
#include <algorithm>
#include <utility>

#include <gui_widget/clock.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/telemetry/displayed_telemetry.hpp>
#include <quorvane/screen/telemetry/dsp_health/decode_diagnosis.hpp>

#include "internal.hpp"

namespace quorvane::screen::normal_mode {

using dsp_device::session::DeviceId;
using dsp_device::session::Setting;

bool is_demo(const DeviceEntry& entry) {
    return std::holds_alternative<DemoUnit>(entry.unit);
}

// A physical unit is identified by model and serial number, so two units of one model stay apart
// in the log. A demo has just its model.
std::string device_field(const DeviceEntry& entry) {
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        return dsp_device::session::debug_text(
            DeviceId{DeviceId::Physical{unit->model, unit->serial_number}});
    }
    return dsp_device::session::debug_text(DeviceId{DeviceId::Demo{entry.model()}});
}

// The byte is 1 for units with the profile_v2 capability and 0 for the others. Demos count as 1,
// so their profiles are costed like those of a profile_v2 unit.
std::uint8_t cost_model_byte(const DeviceEntry& entry) {
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        return unit->capabilities.profile_v2 ? 1 : 0;
    }
    return 1;
}

// The overview mode and whether to show it are separate arguments because GlobalSettings does not
// supply them. detail::settings_read copies the same eight settings field by field, so a setting
// added here is needed there too.
SettingsMirror mirror_from(const GlobalSettings& settings, std::uint8_t overview_mode,
                           bool show_overview_mode) {
    return SettingsMirror{.muted = settings.mute,
                          .master_volume = settings.master_volume,
                          .volume_mode = settings.volume_mode,
                          .audio_source = settings.audio_source,
                          .active_profile = settings.active_profile,
                          .display_timeout = settings.display_timeout,
                          .target_fs_voltage = settings.target_fs_voltage,
                          .display_brightness = settings.display_brightness,
                          .overview_mode = overview_mode,
                          .show_overview_mode = show_overview_mode};
}

namespace detail {
namespace {

// Going through request_command means a demo's setting is answered locally and a physical unit's
// is sent, with no check needed in the setters below.
NormalModeUpdate send_setting(DeviceEntry& entry, Setting setting) {
    return request_command(entry, Command{Command::Set{setting}});
}

// Parts of a frame may be missing. The derived display data is replaced on every frame, while
// meters and ADSP details keep their last values when the frame lacks them.
NormalModeUpdate telemetry_frame(DeviceEntry& entry, const TelemetrySnapshot& frame) {
    NormalMode& state = entry.normal;
    const telemetry::DisplayedTelemetry shown = telemetry::displayed_telemetry(frame);
    // There is no memory of earlier warnings, so each frame over the limit logs one. The logged
    // maximum follows the frame's own rate flag, since the 192k and 96k budgets differ.
    if (frame.adsp && shown.cycles_exceeded) {
        log::warn(log_target, "DSP cycle count exceeded the expected maximum",
                  {{"device", device_field(entry)},
                   {"total_cycles", frame.adsp->total_cycles},
                   {"max_cycles", frame.adsp->flags.rate_192k ? telemetry::block_budget_192k
                                                              : telemetry::block_budget_96k}});
    }
    // The on-screen meters change only while they are shown, whereas live_meters below takes new
    // values whether or not they are.
    if (state.meters_shown && shown.meters) {
        state.meters = *shown.meters;
    }
    state.displayed = shown;
    if (shown.meters) {
        state.live_meters.set(*shown.meters);
    }
    if (frame.adsp) {
        // A new shared object is made for each frame and never modified afterwards, so a holder of
        // the previous pointer keeps a consistent older reading.
        state.adsp_details = std::make_shared<const dsp_device::session::AdspData>(*frame.adsp);
    }
    return {};
}

// Status reports may repeat, so this logs changes and not every report. The new status is stored
// at the end in either case.
NormalModeUpdate adsp_status(DeviceEntry& entry, AdspTelemetryStatus status) {
    NormalMode& state = entry.normal;
    // This is a reference to the stored status, not a copy, so the comparison has to happen before
    // the assignment at the end overwrites it.
    const AdspTelemetryStatus& old = state.adsp_status;
    // Going from valid to invalid or back acts, and so does a different frame status while still
    // invalid. Invalid twice with the same frame status stays silent, and so does a changed frame
    // status while both reports are valid.
    const bool acts = status.invalid != old.invalid ||
                      (status.invalid && !(status.frame_status == old.frame_status));
    if (acts) {
        const std::string status_text = dsp_device::session::debug_text(status.frame_status);
        if (!status.invalid) {
            // A valid status gets this far only when the previous one was invalid, so it marks a
            // recovery.
            log::info(log_target, "ADSP telemetry recovered", {{"device", device_field(entry)}});
        } else if (state.presence != HardwarePresence::Absent) {
            // The diagnosis is optional, and the fallback sentence keeps the warning complete when
            // no cause can be named. Hardware known to be absent takes the debug branch instead,
            // because missing telemetry is normal there.
            const std::string diagnosis = screen::telemetry::dsp_health::telemetry_decode_diagnosis(
                                              status.frame_status, status.uart_rx)
                                              .value_or("There is no one likely cause for this.");
            log::warn(log_target,
                      "ADSP telemetry frame is invalid, so peak meters and other live telemetry "
                      "are stale. " +
                          diagnosis,
                      {{"device", device_field(entry)},
                       log::Field::display("adsp_status", status_text),
                       {"response_len", status.response_len},
                       log::Field::display("hardware_presence",
                                           dsp_device::session::debug_text(state.presence))});
        } else {
            log::debug(
                log_target, "No ADSP telemetry, as expected for a board without the UART link",
                {{"device", device_field(entry)}, log::Field::display("adsp_status", status_text)});
        }
    }
    // The status is moved from here, so the log fields above must be built first.
    state.adsp_status = std::move(status);
    return {};
}

// A demo has no unit description and therefore counts as having no telemetry.
bool has_telemetry_capability(const DeviceEntry& entry) {
    const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit);
    return unit != nullptr && unit->capabilities.telemetry_poll;
}

NormalModeUpdate telemetry_presence(DeviceEntry& entry, HardwarePresence presence) {
    NormalMode& state = entry.normal;
    log::info(log_target, "Check if telemetry is present",
              {{"device", device_field(entry)},
               log::Field::display("presence", dsp_device::session::debug_text(presence))});
    state.presence = presence;
    // The capability and the reported presence must both allow meters. A unit that cannot be
    // polled hides them whatever the presence says.
    const bool hidden = !has_telemetry_capability(entry) ||
                        presence == HardwarePresence::UnavailableNoFullDumpCapability ||
                        presence == HardwarePresence::UnavailableSettingsPageNotValid ||
                        presence == HardwarePresence::Absent;
    if (hidden) {
        // Hiding leaves the old meter values in place; they are cleared on the way back to
        // visible.
        state.meters_shown = false;
    } else if (!state.meters_shown) {
        // Meters that reappear start from an empty block, so readings from before they were hidden
        // do not show. If they were already visible nothing is reset, and a repeated presence
        // report does not blank them.
        state.meters_shown = true;
        state.meters = telemetry::MeterBlock{};
    }
    return {};
}

// Unapplied filter changes in any loaded slot stop the send, even when the selected slot has none.
// The modal still receives the selected slot, since that is the one being sent.
NormalModeUpdate send_to_device(DeviceEntry& entry) {
    const ProfileId slot = entry.selected_slot;
    const bool unapplied = std::ranges::any_of(entry.slots, [](const auto& s) {
        const auto* loaded = std::get_if<screen::editor::SlotState::Loaded>(&s.value);
        return loaded != nullptr && has_unapplied_filter_changes(loaded->editor);
    });
    if (unapplied) {
        open_modal(entry.normal, DeviceModal::UnappliedChanges{slot});
        return {};
    }
    return persist_profile(entry, slot);
}

// The command is built from the mirror, so callers change the mirror first. Used alone, as for
// ResendVolume, it repeats the current mute and volume.
NormalModeUpdate send_volume(DeviceEntry& entry) {
    const SettingsMirror& s = entry.normal.settings;
    return send_setting(entry, Setting{Setting::MasterVolume{s.muted, s.master_volume}});
}

// Choosing a volume also unmutes. The mirror is changed before the device answers, while
// confirmed_settings keeps the old values until a settings read arrives.
NormalModeUpdate set_volume(DeviceEntry& entry, std::uint8_t volume) {
    NormalMode& state = entry.normal;
    state.settings.muted = false;
    state.settings.master_volume = volume;
    state.mute_toggled = false;
    return send_setting(entry, Setting{Setting::MasterVolume{false, volume}});
}

// The volume is kept while muted: with volume 30 and mute off, this sends mute on with volume 30,
// and a second toggle brings 30 back.
NormalModeUpdate toggle_mute(DeviceEntry& entry) {
    NormalMode& state = entry.normal;
    state.settings.muted = !state.settings.muted;
    state.mute_toggled = true;
    return send_volume(entry);
}

NormalModeUpdate set_active_profile(DeviceEntry& entry, ProfileId slot) {
    entry.normal.settings.active_profile = slot;
    return send_setting(entry, Setting{Setting::ActiveProfile{dsp_protocol::slot_number(slot)}});
}

NormalModeUpdate set_audio_source(DeviceEntry& entry, std::uint8_t source) {
    entry.normal.settings.audio_source = source;
    return send_setting(entry, Setting{Setting::AudioSource{source}});
}

// A message without a snapshot changes nothing, so the last readings stay on display.
NormalModeUpdate telemetry(DeviceEntry& entry, const NormalModeMessage::Telemetry& m) {
    return m.snapshot ? telemetry_frame(entry, *m.snapshot) : NormalModeUpdate{};
}

}  // namespace

// Values read from the device replace both the confirmed settings and the mirror, including
// changes made in the mirror but not yet confirmed. The overview mode is not part of the read and
// stays as it is.
NormalModeUpdate settings_read(DeviceEntry& entry, const GlobalSettings& g) {
    NormalMode& state = entry.normal;
    state.confirmed_settings = g;
    SettingsMirror& s = state.settings;
    s.muted = g.mute;
    s.master_volume = g.master_volume;
    s.volume_mode = g.volume_mode;
    s.audio_source = g.audio_source;
    s.active_profile = g.active_profile;
    s.display_timeout = g.display_timeout;
    s.target_fs_voltage = g.target_fs_voltage;
    s.display_brightness = g.display_brightness;
    // Leaving standby closes the modal only if it is the standby one. Entering standby opens it
    // only when no other modal is up, so a running save or upgrade dialog is not replaced.
    if (open_as<DeviceModal::Standby>(state) != nullptr && !g.in_standby) {
        state.modal.reset();
    } else if (!state.modal && g.in_standby) {
        open_modal(state, DeviceModal::Standby{});
    }
    return {};
}

}  // namespace detail

// Work is done on entry.normal, because handlers also need the unit, slots and animation held by
// the entry. The message is taken by value so that handlers can move results and text out of it.
// The result is kept until the animation is brought in line with whatever the handler did to the
// progress.
NormalModeUpdate NormalMode::update(DeviceEntry& entry, NormalModeMessage message,
                                    bool& file_dialog_open) {
    using M = NormalModeMessage;
    NormalMode& state = entry.normal;
    NormalModeUpdate result = std::visit(
        Overloaded{
            [&](M::Screen& m) {
                return detail::screen_message(entry, m.message, file_dialog_open);
            },
            [&](M::SetVolume& m) { return detail::set_volume(entry, m.volume); },
            [&](M::ToggleMute&) { return detail::toggle_mute(entry); },
            [&](M::ResendVolume&) { return detail::send_volume(entry); },
            [&](M::SetActiveProfile& m) { return detail::set_active_profile(entry, m.slot); },
            [&](M::SetAudioSource& m) { return detail::set_audio_source(entry, m.source); },
            [&](M::Telemetry& m) { return detail::telemetry(entry, m); },
            [&](M::SettingsRead& m) { return detail::settings_read(entry, m.settings); },
            [&](M::ProfileLoaded& m) { return detail::profile_loaded(entry, m); },
            [&](M::ProfileReadFailed& m) { return detail::profile_read_failed(entry, m); },
            [&](M::AdspStatus& m) { return detail::adsp_status(entry, std::move(m.status)); },
            [&](M::TelemetryPresence& m) { return detail::telemetry_presence(entry, m.presence); },
            [&](M::CommandReply& m) {
                return detail::command_reply(entry, std::move(m.result), m.kind);
            },
            [&](M::CommandRejected& m) {
                return detail::command_rejected(entry, m.reason, m.kind);
            },
            [&](M::UpgradePhase& m) { return detail::upgrade_phase(entry, m.phase); },
            [&](M::RetryRebase&) { return detail::retry_rebase(entry); },
            [&](M::Modal& m) { return detail::modal_message(entry, std::move(m.message)); },
            [&](M::Tick&) { return detail::tick(entry); },
            [&](M::ProfileTab& m) {
                return detail::profile_tab(entry, std::move(m.message), file_dialog_open);
            },
            [&](M::ImportFinished& m) {
                return detail::import_finished(entry, std::move(m), file_dialog_open);
            },
            [&](M::SendToDevice&) { return detail::send_to_device(entry); }},
        message.value);
    // A running bar moves on the animation timer's frames, which also finish it.
    if (!state.progress) {
        entry.animation.reset();
    } else if (!entry.animation) {
        // The start time is set only when there is none, so messages that arrive while a bar is
        // running do not restart its animation.
        entry.animation = gui_widget::now();
    }
    return result;
}

}  // namespace quorvane::screen::normal_mode
