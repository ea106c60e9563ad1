/*
 * Turns each event of the device session into changes of the Devices record and a Bookkeeping
 * answer: an action for the application, a task with a message for a screen, and the id of a unit
 * that left. device_bookkeeping is the entry point and picks one handler per event. A unit is
 * first recorded in attached_units; a later Loaded event puts it into normal_units or
 * recovery_units. Detaching and reattaching clear both and drop its pending requests. Loads, load
 * failures and profile reads for a unit that is not attached are logged and dropped.
 */
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <quorvane/app/devices.hpp>
#include <quorvane/app/quit_guard.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/normal_mode/operations.hpp>

namespace quorvane {

namespace {

constexpr std::string_view target = "quorvane::devices";
namespace nm = screen::normal_mode;
namespace session = dsp_device::session;
namespace recovery = screen::recovery_mode;
using session::DeviceEvent;

log::Field serial_field(const SerialNumber& serial) {
    return log::Field::display("serial_number", dsp_protocol::to_string(serial));
}

// The message goes back to the caller in a task instead of being handled here, so no screen is
// called while the maps are being changed.
ui::Task deliver_normal(const DeviceId& device, nm::NormalModeMessage message) {
    return ui::Task::done(
        wrap({Message::Device{{DeviceMessage::Normal{device, std::move(message)}}}}));
}

// The normal-mode id of an attached unit that is loaded in normal mode.
std::optional<DeviceId> normal_mode_id(const Devices& devices, const SerialNumber& serial) {
    // The attached record supplies the model, without which the id can't be formed; then the id
    // must also have an entry. A unit that is still loading or is in recovery mode therefore gives
    // nothing.
    const auto attached = devices.attached_units.find(serial);
    if (attached == devices.attached_units.end()) {
        return std::nullopt;
    }
    DeviceId id = physical_id(attached->second, serial);
    if (!devices.normal_units.contains(id)) {
        return std::nullopt;
    }
    return id;
}

// Runs when a unit detaches or reattaches, so a late reply from the earlier connection finds no
// record and is not delivered.
void remove_pending_requests(Devices& devices, const SerialNumber& serial) {
    std::erase_if(devices.pending_requests,
                  [&](const auto& record) { return record.second.serial_number == serial; });
}

// Removes the unit's normal-mode entry, first keeping its edited notes in the store.
std::optional<DeviceEntry> remove_entry(Devices& devices, const DeviceId& id) {
    const auto it = devices.normal_units.find(id);
    if (it == devices.normal_units.end()) {
        return std::nullopt;
    }
    // Moved out before the erase destroys the element. The notes are then saved from the moved
    // entry, and the caller can still read it, as detached does to see whether an upgrade was
    // written.
    DeviceEntry entry = std::move(it->second);
    devices.normal_units.erase(it);
    commit_open_notes(devices.notes, id, entry);
    return entry;
}

// No status means no upgrade. Otherwise each state except 0, 5 and 6 counts as in progress, so 3
// gives true and 5 gives false.
bool upgrade_in_progress(const session::UnitDescription& unit) {
    if (!unit.upgrade_status) {
        return false;
    }
    const auto state = static_cast<std::uint8_t>(unit.upgrade_status->state);
    return state != 0 && state != 5 && state != 6;
}

// The reset details are passed on only when a reason is recorded; the abandoned value and the
// firmware version go along in either case.
AppAction connected(const session::UnitDescription& unit, const DeviceId& id) {
    std::optional<AppAction::SelfReset> self_reset;
    if (unit.self_reset.reason) {
        self_reset = AppAction::SelfReset{unit.self_reset.uptime_ms, unit.self_reset.count,
                                          *unit.self_reset.reason};
    }
    return {AppAction::DeviceConnected{unit.self_reset.abandoned, self_reset, unit.firmware, id}};
}

// Stored notes become the loaded slots' notes, sized to the model's outputs.
void seed_notes(const notes_store::NotesStore& store, const SerialNumber& serial,
                DeviceEntry& entry) {
    const std::size_t outputs = entry.model() == DeviceModel::Ostrel ? 8 : 4;
    for (const ProfileId slot : dsp_protocol::all_profile_ids) {
        auto& notes = entry.notes[dsp_protocol::slot_index(slot)];
        const auto stored = store.entries.find(notes_store::notes_key(serial, slot));
        if (stored != store.entries.end()) {
            // Notes saved with another number of outputs are fitted to the 8 or 4 of this model.
            auto annotations = dsp_protocol::profile::document::resize_output_notes(
                {stored->second.notes, stored->second.output_notes}, outputs);
            if (!(notes.current == annotations)) {
                notes.current = std::move(annotations);
            }
            // The stored notes are the current ones now, so a staged change to the old ones is
            // dropped.
            notes.staged.reset();
        }
        // Applies to slots without stored notes too: after a load no slot counts as edited.
        notes.edited = false;
    }
}

Bookkeeping loaded(Devices& devices, const SerialNumber& serial, DeviceEvent::Loaded& event) {
    const auto attached = devices.attached_units.find(serial);
    if (attached == devices.attached_units.end()) {
        log::warn(target, "Device loaded before (or without) an Attached event; ignoring",
                  {serial_field(serial)});
        return {};
    }
    // A copy, so the handlers below don't depend on the map element.
    const session::UnitDescription unit = attached->second;
    // erase returns the number of elements removed, so this reads the mark left by detached and
    // clears it in one step. One load uses the mark up, whether the unit comes back in normal or
    // in recovery mode, but only the normal branch passes it on.
    const bool continue_upgrade = devices.upgrade_continuation.erase(serial) != 0;
    return std::visit(
        Overloaded{
            [&](const std::shared_ptr<const session::LoadedState>& state) -> Bookkeeping {
                const DeviceId id = physical_id(unit, serial);
                DeviceEntry entry = build_device_entry(serial, unit, *state, continue_upgrade);
                // Shares ownership of the loaded state, so it lives at least as long as the entry
                // refers to it.
                entry.connect_info = state;
                // These two values are kept once for all units, so each new entry has to be given
                // them.
                entry.normal.firmware_images = devices.firmware_images;
                entry.normal.siggen_drivable = devices.siggen_drivable;
                seed_notes(devices.notes, serial, entry);
                // Read before the entry is moved into the map on the next line.
                const bool follow_up = entry.normal.held_rebase.has_value();
                devices.normal_units.insert_or_assign(id, std::move(entry));
                Bookkeeping out{connected(unit, id), {}};
                if (follow_up) {
                    // The message is addressed by id, so the entry has to be in the map before the
                    // held rebase is retried.
                    out.task = deliver_normal(id, {nm::NormalModeMessage::RetryRebase{}});
                }
                return out;
            },
            [&](const std::shared_ptr<const session::RecoveryState>& state) -> Bookkeeping {
                RecoveryMode recovery =
                    RecoveryMode::create(serial, unit, state->dump, state->boot);
                // Recovery mode gets the stored notes as they are, without the fitting to the
                // model's outputs that seed_notes does.
                for (const ProfileId slot : dsp_protocol::all_profile_ids) {
                    const auto stored =
                        devices.notes.entries.find(notes_store::notes_key(serial, slot));
                    if (stored != devices.notes.entries.end()) {
                        recovery.slot_notes[dsp_protocol::slot_index(slot)] = {
                            stored->second.notes, stored->second.output_notes};
                    }
                }
                // Built before the next line moves the recovery object away.
                const DeviceId id{DeviceId::Physical{recovery.model, recovery.serial_number}};
                devices.recovery_units.insert_or_assign(serial, std::move(recovery));
                return {connected(unit, id), {}};
            }},
        event.result.value);
}

// Removes what is held for the serial number, then picks the notice. A unit that had loaded gives
// RestartingIntoUpgrade when firmware was written and DeviceDisconnected when not. One that never
// loaded gives a status change, or nothing while an upgrade is to be continued.
Bookkeeping detached(Devices& devices, const SerialNumber& serial) {
    std::optional<DeviceModel> model;
    // The model is saved before the erase, because the normal-mode id below needs it.
    if (const auto it = devices.attached_units.find(serial); it != devices.attached_units.end()) {
        model = it->second.model;
        devices.attached_units.erase(it);
    }
    remove_pending_requests(devices, serial);
    std::optional<DeviceEntry> entry;
    if (model) {
        entry = remove_entry(devices, DeviceId{DeviceId::Physical{*model, serial}});
    }
    std::optional<RecoveryMode> recovery;
    if (const auto it = devices.recovery_units.find(serial); it != devices.recovery_units.end()) {
        recovery = std::move(it->second);
        devices.recovery_units.erase(it);
    }
    // Either mode may have written firmware and each has its own flag for it. The mark set below
    // is what makes the next load continue the upgrade.
    const bool written =
        (entry && upgrade_written(*entry)) || (recovery && recovery->reflash_finished);
    if (written) {
        log::info(target,
                  "Detached after a firmware upgrade was written; its next connect continues the "
                  "upgrade",
                  {serial_field(serial)});
        devices.upgrade_continuation.insert(serial);
    }
    std::optional<DeviceModel> shown;
    if (entry) {
        shown = entry->model();
    } else if (recovery) {
        shown = recovery->model;
    }
    if (shown) {
        if (written) {
            return {AppAction{AppAction::RestartingIntoUpgrade{*shown, serial}}, {}};
        }
        return {AppAction{AppAction::DeviceDisconnected{*shown}}, {}};
    }
    // The unit left again before it loaded, with its upgrade still to be continued. The mark stays
    // for the next load, and no action is raised.
    if (devices.upgrade_continuation.contains(serial)) {
        return {};
    }
    return {AppAction{AppAction::DeviceStatusChanged{serial}}, {}};
}

ui::Task deliver_recovery(const SerialNumber& serial, recovery::RecoveryMessage message) {
    return ui::Task::done(
        wrap({Message::Device{{DeviceMessage::Recovery{serial, std::move(message)}}}}));
}

// The screen that owns the unit: normal mode when it is loaded there, else recovery mode (the
// application's update drops it when there is no recovery state either).
ui::Task to_owning_screen(Devices& devices, const SerialNumber& serial,
                          nm::NormalModeMessage normal, recovery::RecoveryMessage fallback) {
    // The caller has to build both messages, because the owner is only found out here; the other
    // message is discarded.
    if (const auto id = normal_mode_id(devices, serial)) {
        return deliver_normal(*id, std::move(normal));
    }
    return deliver_recovery(serial, std::move(fallback));
}

}  // namespace

DeviceId physical_id(const session::UnitDescription& unit, const SerialNumber& serial) {
    return DeviceId{DeviceId::Physical{unit.model, serial}};
}

bool upgrade_written(const DeviceEntry& entry) {
    return entry.normal.upgrade_written;
}

// Raises the first character and leaves the rest as it is. Empty text, and text that starts with
// malformed UTF-8, comes back unchanged.
std::string capitalised(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t next = 0;
    UChar32 first = 0;
    // Moves next past the character, so it then holds the character's length in bytes, 2 for ß. A
    // negative result marks a malformed sequence.
    U8_NEXT(bytes, next, length, first);
    if (first < 0) {
        return std::string(text);
    }
    // ASCII needs no library call: "usb" becomes "Usb", while a leading digit or capital stays.
    if (first < 0x80) {
        std::string out(text);
        if (out[0] >= 'a' && out[0] <= 'z') {
            out[0] = static_cast<char>(out[0] - 'a' + 'A');
        }
        return out;
    }
    // The full mapping may give more than one character (ß → SS).
    std::array<UChar, 2> source{};
    std::int32_t source_length = 0;
    // The macro does not check bounds. A character above U+FFFF takes two UTF-16 units, so the
    // array must have room for two.
    U16_APPEND_UNSAFE(source.data(), source_length, first);
    std::array<UChar, 8> upper{};
    UErrorCode status = U_ZERO_ERROR;
    // ICU functions do nothing when the status they are given already holds a failure, so both
    // calls can share one status and a single check after the second.
    const std::int32_t upper_length =
        u_strToUpper(upper.data(), upper.size(), source.data(), source_length, "", &status);
    std::array<char, 32> utf8{};
    std::int32_t utf8_length = 0;
    u_strToUTF8(utf8.data(), utf8.size(), &utf8_length, upper.data(), upper_length, &status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    // The tail starts at next, behind all bytes of the old character, so the length of the
    // replacement may differ from the original.
    return std::string(utf8.data(), static_cast<std::size_t>(utf8_length)) +
           std::string(text.substr(static_cast<std::size_t>(next)));
}

DeviceEntry build_device_entry(const SerialNumber& serial, const session::UnitDescription& unit,
                               const session::LoadedState& loaded, bool continue_upgrade) {
    (void)serial;  // the unit record carries it
    DeviceEntry entry =
        screen::normal_mode::finish_firmware_upgrade(unit, loaded, continue_upgrade);
    // Taken from the attached record. connected_toasts needs it to find out whether newer firmware
    // can be offered.
    entry.connect_state = ConnectState{unit.firmware, unit.model};
    return entry;
}

// Needs only the attached record and does not ask for an entry, so the message may be addressed to
// a unit that hasn't loaded yet.
ui::Task device_event_routed(Devices& devices, const SerialNumber& serial,
                             nm::NormalModeMessage message) {
    const auto attached = devices.attached_units.find(serial);
    if (attached == devices.attached_units.end()) {
        log::warn(target, "Device event for a device with no matching Attached event; ignoring",
                  {serial_field(serial)});
        return {};
    }
    return deliver_normal(physical_id(attached->second, serial), std::move(message));
}

// Needs a loaded normal-mode entry, unlike device_event_routed. A read can finish after its unit
// has gone, which is ordinary and logged at debug level only.
ui::Task profile_read_landed(Devices& devices, const SerialNumber& serial, ProfileId slot,
                             nm::NormalModeMessage message) {
    const auto id = normal_mode_id(devices, serial);
    if (!id) {
        log::debug(target, "Profile read landed for a device which is no longer attached; ignoring",
                   {serial_field(serial), log::Field::display("profile_id", debug_text(slot))});
        return {};
    }
    return deliver_normal(*id, std::move(message));
}

// Returns the command's kind once per request: the record is erased when found, so a second answer
// with the same id gets nothing.
std::optional<session::CommandKind> reply_routed(Devices& devices, const SerialNumber& serial,
                                                 session::RequestId request) {
    const auto record = devices.pending_requests.find(request.value);
    if (record != devices.pending_requests.end()) {
        const auto kind = record->second.kind;
        devices.pending_requests.erase(record);
        return kind;
    }
    const log::Fields fields{serial_field(serial),
                             log::Field::display("request", session::debug_text(request))};
    // Records are cleared when a unit leaves, so a stray reply is expected then and logged
    // quietly. While the unit is attached it is unexpected enough for a warning.
    if (devices.attached_units.contains(serial)) {
        log::warn(target,
                  "Reply to a request with no record of being sent, for a device still attached; "
                  "not delivered",
                  fields);
    } else {
        log::debug(target, "Reply to a request with no record of being sent; not delivered",
                   fields);
    }
    return std::nullopt;
}

// Takes the result by value so that texts and images can be moved out of it.
nm::CommandResult command_outcome(session::CommandResult result) {
    using R = nm::CommandResult;
    if (!result) {
        const auto& error = result.error();
        std::string text = dsp_device::to_string(error);
        if (std::holds_alternative<dsp_device::DeviceError::UpgradeUnfinished>(error.value)) {
            return {R::InterruptedUpgrade{std::move(text)}};
        }
        // The reason decides as well as the kind of error. UpgradeFailed with reason 11 becomes
        // RebasePending and RebaseFailed with reason 9 becomes UpgradeSlotInvalid; the same errors
        // with any other reason, 4 for instance, end as Failed with their text.
        if (const auto* f = std::get_if<dsp_device::DeviceError::UpgradeFailed>(&error.value);
            f != nullptr && f->reason == 11) {
            return {R::RebasePending{std::move(text)}};
        }
        if (const auto* f = std::get_if<dsp_device::DeviceError::RebaseFailed>(&error.value);
            f != nullptr && f->reason == 9) {
            return {R::UpgradeSlotInvalid{std::move(text)}};
        }
        return {R::Failed{std::move(text)}};
    }
    using O = session::CommandOutput;
    // There is no generic case, so a new kind of output does not compile until it is mapped here.
    // The references are mutable because the image bytes are moved.
    return std::visit(
        Overloaded{[](O::Done&) { return R{R::Done{}}; },
                   [](O::ProfileImage& p) { return R{R::ProfileImage{std::move(p.bytes)}}; },
                   [](O::FlashImage& f) { return R{R::FlashImage{std::move(f.bytes)}}; },
                   [](O::Upgraded& u) { return R{R::UpgradeWritten{u.outcome}}; },
                   [](O::Rebased&) { return R{R::RebaseCommitted{}}; },
                   [](O::Settings& s) { return R{R::Settings{s.readout.settings}}; },
                   [](O::SignalGenerator& g) { return R{R::SignalGeneratorState{g.state}}; },
                   [](O::CalibrationMode& c) { return R{R::CalibrationMode{c.state}}; },
                   [](O::Calibration& c) { return R{R::Calibration{c.data}}; }},
        result->value);
}

namespace {

Bookkeeping attach_recorded(Devices& devices, const SerialNumber& serial,
                            DeviceEvent::Attached& a) {
    // Only an upgrade that is already running is reported at this point. For any other unit the
    // first action comes with a later event, such as Loaded.
    const bool updating = upgrade_in_progress(a.unit);
    devices.attached_units.insert_or_assign(serial, a.unit);
    if (updating) {
        return {AppAction{AppAction::UpdateInProgressAtAttach{serial}}, {}};
    }
    return {};
}

Bookkeeping reattach_recorded(Devices& devices, const SerialNumber& serial,
                              DeviceEvent::Reattached& r) {
    // Looked up first, because it depends on the attached record and the entry, and both are
    // removed or replaced below.
    Bookkeeping out{{}, {}, normal_mode_id(devices, serial)};
    if (const auto it = devices.attached_units.find(serial); it != devices.attached_units.end()) {
        // Called for its effects: it saves the unit's notes and drops the entry. It needs the old
        // record's model, so it must run before the new description is stored.
        remove_entry(devices, physical_id(it->second, serial));
    }
    devices.recovery_units.erase(serial);
    remove_pending_requests(devices, serial);
    devices.attached_units.insert_or_assign(serial, r.unit);
    return out;
}

Bookkeeping detach_recorded(Devices& devices, const SerialNumber& serial) {
    // Must be asked before detached removes the records it relies on. It stays empty for a unit
    // that had no normal-mode entry.
    std::optional<DeviceId> left = normal_mode_id(devices, serial);
    Bookkeeping out = detached(devices, serial);
    out.left = left;
    return out;
}

Bookkeeping profile_read_delivered(Devices& devices, const SerialNumber& serial,
                                   DeviceEvent::ProfileRead& r) {
    return {
        std::nullopt,
        profile_read_landed(devices, serial, r.slot,
                            {nm::NormalModeMessage::ProfileLoaded{std::move(r.profile), r.slot}})};
}

Bookkeeping profile_read_failure_delivered(Devices& devices, const SerialNumber& serial,
                                           const DeviceEvent::ProfileReadFailed& f) {
    // A read refused for reduced speed raises an action for the application besides the message to
    // the screen, even if the unit is no longer loaded in normal mode. Other failures go to the
    // screen alone.
    std::optional<std::string> refused;
    if (std::holds_alternative<dsp_device::DeviceError::ReducedSpeed>(f.error.value)) {
        refused = capitalised(dsp_device::to_string(f.error));
    }
    Bookkeeping out;
    out.task = profile_read_landed(
        devices, serial, f.slot,
        {nm::NormalModeMessage::ProfileReadFailed{dsp_device::to_string(f.error), f.slot}});
    if (refused) {
        out.action = AppAction{AppAction::ProfileReadsRefused{std::move(*refused)}};
    }
    return out;
}

Bookkeeping load_failure_reported(Devices& devices, const SerialNumber& serial,
                                  DeviceEvent::LoadFailed& f) {
    // The event carries no model, so the notice takes it from the attached record, which stays in
    // place after the failure.
    const auto it = devices.attached_units.find(serial);
    if (it == devices.attached_units.end()) {
        log::warn(target, "Load failed for a device with no matching Attached event; ignoring",
                  {serial_field(serial)});
        return {};
    }
    return {AppAction{AppAction::InitialLoadFailed{std::move(f.error), serial, it->second.model}},
            {}};
}

// An event the unit's normal-mode screen draws and nothing else keeps.
Bookkeeping routed_to_screen(Devices& devices, const SerialNumber& serial,
                             nm::NormalModeMessage message) {
    return {std::nullopt, device_event_routed(devices, serial, std::move(message))};
}

Bookkeeping poll_health_recorded(Devices& devices, const SerialNumber& serial,
                                 DeviceEvent::PollHealth& p) {
    // The telemetry window shows the whole report.
    if (const auto id = normal_mode_id(devices, serial)) {
        // at() can't throw here, because normal_mode_id returns only ids that have an entry. The
        // copy must be made before last_status is moved out of the report below.
        devices.normal_units.at(*id).poll_health = p.health;
    }
    nm::AdspTelemetryStatus status;
    status.frame_status = std::move(p.health.last_status);
    status.uart_rx = p.health.last_rx_stats;
    status.response_len = p.health.last_response_len;
    // Asked of the new owner, as the report gave up its status above.
    status.invalid = !status.frame_status.is_ok();
    return routed_to_screen(devices, serial,
                            {nm::NormalModeMessage::AdspStatus{std::move(status)}});
}

Bookkeeping status_recorded(Devices& devices, const SerialNumber& serial,
                            const DeviceEvent::StatusChanged& s) {
    // Only the stored fields depend on the record; the action is raised for an unknown unit too.
    if (const auto it = devices.attached_units.find(serial); it != devices.attached_units.end()) {
        it->second.upgrade_status = s.status;
        it->second.restart_required = s.restart_required;
    }
    return {AppAction{AppAction::DeviceStatusChanged{serial}}, {}};
}

Bookkeeping upgrade_phase_delivered(Devices& devices, const SerialNumber& serial,
                                    const DeviceEvent::UpgradePhase& u) {
    // A unit in recovery mode is not sent the phase; it only leaves a debug line.
    if (const auto id = normal_mode_id(devices, serial)) {
        return {std::nullopt, deliver_normal(*id, {nm::NormalModeMessage::UpgradePhase{u.phase}})};
    }
    log::debug(
        target, "Upgrade phase for a device not in normal mode; not drawn",
        {serial_field(serial),
         log::Field::display("phase", dsp_device::capability::firmware::debug_text(u.phase))});
    return {};
}

Bookkeeping reply_delivered(Devices& devices, const SerialNumber& serial, DeviceEvent::Reply& r) {
    // An answer without a pending record stops here, before its result is unpacked.
    const auto kind = reply_routed(devices, serial, r.request);
    if (!kind) {
        return {};
    }
    auto outcome = command_outcome(std::move(r.result));
    // Each of the two candidate messages takes its outcome by move, so the second needs its own
    // copy, made before the first is moved away.
    auto for_recovery = outcome;
    return {std::nullopt,
            to_owning_screen(devices, serial,
                             {nm::NormalModeMessage::CommandReply{std::move(outcome), *kind}},
                             {recovery::RecoveryMessage::Reply{std::move(for_recovery), *kind}})};
}

Bookkeeping rejection_delivered(Devices& devices, const SerialNumber& serial,
                                const DeviceEvent::Rejected& r) {
    // A rejection uses up the pending record just as a reply does, so a request is answered once,
    // by one or the other.
    const auto kind = reply_routed(devices, serial, r.request);
    if (!kind) {
        return {};
    }
    return {
        std::nullopt,
        to_owning_screen(devices, serial, {nm::NormalModeMessage::CommandRejected{r.reason, *kind}},
                         {recovery::RecoveryMessage::Rejected{r.reason, *kind}})};
}

}  // namespace

// The event is taken by value and visited as mutable, so handlers can move profiles, snapshots and
// error texts out of it. There is no generic case, so a new kind of event does not compile until
// it has a handler.
Bookkeeping device_bookkeeping(Devices& devices, const SerialNumber& serial, DeviceEvent event) {
    using E = DeviceEvent;
    using NM = nm::NormalModeMessage;
    return std::visit(
        Overloaded{
            [&](E::Attached& a) { return attach_recorded(devices, serial, a); },
            [&](E::Reattached& r) { return reattach_recorded(devices, serial, r); },
            [&](E::Detached&) { return detach_recorded(devices, serial); },
            [&](E::Loaded& l) { return loaded(devices, serial, l); },
            [&](E::ProfileRead& r) { return profile_read_delivered(devices, serial, r); },
            [&](E::ProfileReadFailed& f) {
                return profile_read_failure_delivered(devices, serial, f);
            },
            [&](E::LoadFailed& f) { return load_failure_reported(devices, serial, f); },
            [&](E::Telemetry& t) {
                return routed_to_screen(devices, serial, {NM::Telemetry{std::move(t.snapshot)}});
            },
            [&](E::PollHealth& p) { return poll_health_recorded(devices, serial, p); },
            [&](E::SettingsSeen& s) {
                return routed_to_screen(devices, serial, {NM::SettingsRead{s.settings}});
            },
            [&](E::HardwarePresence& h) {
                return routed_to_screen(devices, serial, {NM::TelemetryPresence{h.presence}});
            },
            [&](E::StatusChanged& s) { return status_recorded(devices, serial, s); },
            [&](E::UpgradePhase& u) { return upgrade_phase_delivered(devices, serial, u); },
            [&](E::Reply& r) { return reply_delivered(devices, serial, r); },
            [&](E::Rejected& r) { return rejection_delivered(devices, serial, r); }},
        event.value);
}

}  // namespace quorvane
