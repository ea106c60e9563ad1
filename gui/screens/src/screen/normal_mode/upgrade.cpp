// Firmware upgrades from the normal-mode screen, the entry a unit gets at connect, and the
// bookkeeping of the running progress bar.
#include <fmt/format.h>

#include <gui_widget/clock.hpp>
#include <quorvane/base/ascii_name.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/modal/reset_required.hpp>

#include "internal.hpp"

namespace quorvane::screen::normal_mode {

using screen::editor::SlotState;
using screen::recovery_mode::PhaseKind;
using screen::recovery_mode::ProgressOutcome;
namespace firmware = dsp_device::capability::firmware;

namespace {

std::string version_text(dsp_protocol::FwVersion v) {
    return fmt::format("{}.{}", v.major, v.minor);
}

// Returns null for a demo, so callers must check before using capabilities or firmware.
const dsp_device::session::UnitDescription* unit_of(const DeviceEntry& entry) {
    return std::get_if<dsp_device::session::UnitDescription>(&entry.unit);
}

// The recognised factory image cannot take over from firmware that runs the combined
// controller-and-DSP layout, which the recognised (older) factory releases predate.
bool factory_image_viable(const dsp_device::session::UnitDescription& unit) {
    // With no recognised release the image counts as viable. It fails only when a release is
    // recognised and the unit also has the combined_upgrade capability.
    return unit.factory_release == nullptr || !unit.capabilities.combined_upgrade;
}

// The summary gives a valid slot's name but not its profile, so such a slot starts as Reading and
// can show its name until the contents arrive. The other three states need no read and map
// straight to their final form.
SlotState slot_from_summary(const dsp_protocol::SlotStatus& status) {
    return std::visit(Overloaded{[](const dsp_protocol::SlotStatus::Valid& v) {
                                     return SlotState{SlotState::Reading{ascii_name_text(v.name)}};
                                 },
                                 [](const dsp_protocol::SlotStatus::Empty&) {
                                     return SlotState{SlotState::Empty{}};
                                 },
                                 [](const dsp_protocol::SlotStatus::Repairable&) {
                                     return SlotState{SlotState::Damaged{}};
                                 },
                                 [](const dsp_protocol::SlotStatus::Unreadable&) {
                                     return SlotState{SlotState::ReadFailed{}};
                                 }},
                      status.value);
}

}  // namespace

// Images held in the state take precedence over the ones carried by the program. The span does not
// own them, so it must not outlive their storage.
std::span<const firmware::CarriedFirmware> firmware_images(const NormalMode& state) {
    if (state.firmware_images) {
        return *state.firmware_images;
    }
    return firmware::carried_firmware();
}

// Feeds the time a finished bar took back into phase_durations, from which start_timed_progress
// sets up the next bar of that kind. It reads the running bar, so it must be called before the
// progress is cleared.
void record_phase_duration(NormalMode& state) {
    if (!state.progress) {
        return;
    }
    const auto* bar = std::get_if<TimedBar>(&state.progress->bar);
    if (bar == nullptr) {
        return;  // phase-driven bars learn nothing
    }
    // The duration runs up to the moment of this call, so a late call would teach too long a time.
    const auto measured = screen::recovery_mode::measured_duration(*bar, gui_widget::now());
    switch (state.progress->kind) {
        case DeviceProgress::Kind::SavingProfile:
            screen::recovery_mode::learn_phase_duration(state.phase_durations,
                                                        PhaseKind::ProfileWrite, measured);
            break;
        case DeviceProgress::Kind::RepairingProfile:
            screen::recovery_mode::learn_phase_duration(state.phase_durations,
                                                        PhaseKind::SlotRepair, measured);
            break;
        case DeviceProgress::Kind::FirmwareUpgrade:
            screen::recovery_mode::learn_phase_duration(state.phase_durations,
                                                        PhaseKind::FirmwareUpgrade, measured);
            break;
        // A rebase has no learned duration; finish_firmware_upgrade gives it a phase bar, which
        // has already returned above.
        case DeviceProgress::Kind::FactoryRebase:
            break;
    }
}

// Setting retry_offered also makes start_firmware_upgrade hold back new upgrades while the rebase
// is outstanding.
void offer_upgrade_retry(NormalMode& state) {
    state.retry_offered = true;
    // An image from either lookup is enough: slot 0 is filled when the factory image needs
    // rewriting, slot 1 by the lookup for the reset notice. The modal is told whether one exists.
    const bool image_known =
        state.rebase_images[0].has_value() || state.rebase_images[1].has_value();
    detail::open_modal(state, DeviceModal::FirmwareProgress{ResetRequired{
                                  ResetRequired::Kind::RebaseInterrupted, image_known}});
}

// The outcome is recorded on the bar and the bar stays in place, so the animation can still finish
// it. Without a bar the outcome is dropped.
void store_progress_outcome(NormalMode& state, OperationOutcome outcome) {
    if (!state.progress) {
        return;
    }
    std::visit(Overloaded{[&](TimedBar& bar) {
                              screen::recovery_mode::advance_progress(bar, gui_widget::now(),
                                                                      std::move(outcome));
                          },
                          [&](PhaseBar& bar) {
                              // The first outcome wins, so a later failure cannot replace a
                              // success already recorded, nor the reverse.
                              if (!bar.outcome) {
                                  bar.outcome = std::move(outcome);
                              }
                          }},
               state.progress->bar);
}

void fail_progress(NormalMode& state, std::string error) {
    store_progress_outcome(state, ProgressOutcome{ProgressOutcome::Failed{std::move(error)}});
}

// A pending rebase and a missing image both end the attempt before progress or upgrade target
// change. Once past them, the bar, target and modal are set first and the command is returned
// last.
NormalModeUpdate start_firmware_upgrade(DeviceEntry& entry, dsp_protocol::FwVersion version,
                                        std::span<const firmware::CarriedFirmware> carried) {
    NormalMode& state = entry.normal;
    const std::string device = device_field(entry);
    if (state.retry_offered) {
        log::warn(
            log_target,
            "Not starting a firmware upgrade: a factory rebase is pending, and an upgrade "
            "would erase the only bootable image; offering the rebase again, then the "
            "upgrade",
            {{"device", device}, log::Field::display("target_version", version_text(version))});
        // The requested version is remembered so that the upgrade can follow once the rebase is
        // done.
        state.held_upgrade = version;
        offer_upgrade_retry(state);
        return {};
    }
    // Model, version and the presence of images must all match. A carried entry that names the
    // right version but has no images counts as not found, which makes the dereference of images
    // below valid.
    const auto found = std::ranges::find_if(carried, [&](const firmware::CarriedFirmware& c) {
        return c.model == entry.model() && c.version == version && c.images;
    });
    if (found == carried.end()) {
        log::error(
            log_target, "No bundled firmware image for the requested upgrade target",
            {{"device", device}, log::Field::display("target_version", version_text(version))});
        // The choice modal comes back together with the toast, so the user can pick another
        // version.
        detail::open_modal(state, DeviceModal::FirmwareChoice{});
        return detail::toast("Error: no firmware image available for that upgrade");
    }
    // The carried images are read-only and shared, so a copy is made that can be moved into the
    // command at the end.
    firmware::FirmwareImages images = *found->images;
    const auto* unit = unit_of(entry);
    const std::string from = unit != nullptr ? version_text(unit->firmware) : std::string("demo");
    // The ADSP image is optional. Its length can be read only when it exists, hence two log calls
    // that differ in that one field.
    if (images.adsp) {
        log::info(log_target, "Starting firmware upgrade",
                  {{"device", device},
                   log::Field::display("model", dsp_protocol::to_string(entry.model())),
                   log::Field::display("from_version", from),
                   log::Field::display("to_version", version_text(version)),
                   {"xu316_len", images.xu316.size()},
                   {"adsp_len", images.adsp->size()}});
    } else {
        log::info(log_target, "Starting firmware upgrade",
                  {{"device", device},
                   log::Field::display("model", dsp_protocol::to_string(entry.model())),
                   log::Field::display("from_version", from),
                   log::Field::display("to_version", version_text(version)),
                   {"xu316_len", images.xu316.size()}});
    }
    // Only the combined upgrade reports phases; then the bar follows them.
    if (unit != nullptr && unit->capabilities.combined_upgrade) {
        // With no ADSP image there is a single part to transfer, so the bar is set up as one span.
        state.progress = DeviceProgress{DeviceProgress::Kind::FirmwareUpgrade,
                                        PhaseBar{.outcome = std::nullopt,
                                                 .last_phase = std::nullopt,
                                                 .fraction = 0.0F,
                                                 .single_span = !images.adsp.has_value(),
                                                 .split = true}};
    } else {
        // Without phase reports, and for a demo, the bar estimates its position from the duration
        // learned from earlier upgrades.
        state.progress = DeviceProgress{DeviceProgress::Kind::FirmwareUpgrade,
                                        screen::recovery_mode::start_timed_progress(
                                            state.phase_durations, PhaseKind::FirmwareUpgrade)};
    }
    // The outcome of an earlier upgrade is cleared so that it cannot be taken for the result of
    // this one.
    state.last_upgrade_outcome.reset();
    state.upgrade_target = version;
    detail::open_modal(state, DeviceModal::FirmwareUpgrade{});
    // The images are moved away here, after the bar has looked at images.adsp. On a demo,
    // request_command answers with a rejection, because an upgrade is not a setting.
    return request_command(entry, Command{Command::UpgradeFirmware{std::move(images)}});
}

// Builds a fresh entry from what was read at connect, then chooses at most one modal. It sends
// nothing itself: a rebase that should run is left in held_rebase with its bar already prepared.
DeviceEntry finish_firmware_upgrade(const dsp_device::session::UnitDescription& unit,
                                    const dsp_device::session::LoadedState& loaded,
                                    bool after_upgrade, const RebaseImageLookup& rebase_lookup) {
    DeviceEntry entry;
    entry.unit = unit;
    NormalMode& state = entry.normal;
    const std::size_t outputs = dsp_protocol::output_count(unit.model);
    // Without a summary the slots keep their default state. The annotations are created either
    // way, sized to the model's output count.
    for (std::size_t i = 0; i < 4; ++i) {
        if (loaded.summary) {
            entry.slots.at(i) = slot_from_summary(loaded.summary->slots.at(i));
        }
        entry.notes.at(i).current = dsp_protocol::profile::document::new_annotations(outputs);
    }
    // The mode is 1 only when a summary exists and reports it as on; a missing summary or a
    // missing value gives 0.
    const std::uint8_t overview =
        loaded.summary && loaded.summary->overview_mode.value_or(false) ? 1 : 0;
    state.settings = mirror_from(loaded.settings, overview, unit.capabilities.overview_mode);
    // The mirror and the confirmed settings start from the same values, so nothing looks
    // unconfirmed right after connecting.
    state.confirmed_settings = loaded.settings;
    state.confirmed_overview_mode = overview;
    // A rebase left pending by an earlier session blocks new upgrades from the start, through the
    // check at the top of start_firmware_upgrade.
    state.retry_offered = unit.upgrade_status && unit.upgrade_status->rebase_pending;
    state.rebase_split = !after_upgrade;
    if (loaded.presence) {
        state.presence = *loaded.presence;
    }
    const std::string device = device_field(entry);
    const auto model_field = log::Field::display("model", dsp_protocol::to_string(unit.model));
    const std::string release =
        unit.factory_release != nullptr ? std::string(unit.factory_release->release) : "none";

    std::optional<RebaseImage> rebase_image;
    // Rewriting the factory image needs three things in turn: firmware that can rebase, a
    // fingerprint of the current image, and a matching image from the lookup. The first one
    // missing is logged and leaves rebase_image empty.
    if (!factory_image_viable(unit)) {
        if (!unit.capabilities.rebase) {
            log::info(log_target,
                      "Factory image is not a viable fallback for current firmware, but this "
                      "firmware has no rebase opcode; it is rewritten once the unit is upgraded",
                      {model_field, {"factory_release", release}});
        } else if (!unit.factory_fingerprint) {
            log::warn(log_target,
                      "Factory image recognised with no fingerprint to rebase against; leaving it "
                      "as it is",
                      {model_field, {"factory_release", release}});
        } else if (auto image =
                       rebase_lookup(unit.model, unit.factory_fingerprint->first_user_sector)) {
            log::info(log_target,
                      "Factory image is not a viable fallback for current firmware; rewriting it "
                      "to finish the update",
                      {model_field, {"factory_release", release}});
            rebase_image = std::move(image);
            // The state keeps a copy, because the local image is moved into held_rebase further
            // down or dropped when another modal comes first.
            state.rebase_images[0] = rebase_image;
        } else {
            log::info(log_target,
                      "Factory image is not a viable fallback for current firmware, but this build "
                      "carries no rebase image for it; leaving it as it is",
                      {model_field,
                       {"factory_release", release},
                       log::Field::display(
                           "first_user_sector",
                           fmt::format("{:#x}", unit.factory_fingerprint->first_user_sector))});
        }
    }

    std::optional<RebaseImage> notice_image;
    // This lookup does not depend on whether the factory image is viable, so the notice can have
    // an image even when no rebase was chosen above.
    if (unit.factory_fingerprint) {
        notice_image = rebase_lookup(unit.model, unit.factory_fingerprint->first_user_sector);
        state.rebase_images[1] = notice_image;
    }
    // The order is the priority: a reset notice, then a pending restart, then standby, then the
    // rebase. With a notice and a rebase both due, the notice is shown and held_rebase stays
    // empty.
    if (const auto notice = screen::modal::reset_required_notice(unit, notice_image)) {
        detail::open_modal(state, DeviceModal::FirmwareProgress{*notice});
    } else if (unit.restart_required) {
        detail::open_modal(state, DeviceModal::FirmwareProgress{
                                      ResetRequired{ResetRequired::Kind::RestartPending, false}});
    } else if (loaded.settings.in_standby) {
        detail::open_modal(state, DeviceModal::Standby{});
        // The rebase is put off while the unit is in standby. It is logged because the standby
        // modal says nothing about an unfinished update.
        if (rebase_image) {
            log::info(log_target,
                      "The unit's update needs finishing, but it is in standby; leaving the "
                      "factory rebase for the next connect",
                      {{"serial_number", dsp_protocol::format_serial_number(unit.serial_number)}});
        }
    } else if (rebase_image) {
        detail::open_modal(state, DeviceModal::FirmwareUpgrade{});
        log::info(log_target, "Finishing the firmware upgrade: rewriting the factory image",
                  {{"device", device},
                   log::Field::display("firmware_version", version_text(unit.firmware)),
                   {"after_upgrade", after_upgrade},
                   log::Field::display("first_user_sector",
                                       fmt::format("{:#x}", rebase_image->first_user_sector)),
                   {"len", rebase_image->len}});
        // A rebase writes one image, so its bar is a single span. The split follows rebase_split,
        // which is false directly after an upgrade and true on an ordinary connect.
        state.progress = DeviceProgress{DeviceProgress::Kind::FactoryRebase,
                                        PhaseBar{.outcome = std::nullopt,
                                                 .last_phase = std::nullopt,
                                                 .fraction = 0.0F,
                                                 .single_span = true,
                                                 .split = state.rebase_split}};
        // The image is moved last, since the log entry above still reads its sector and length.
        state.held_rebase = std::move(rebase_image);
    }
    return entry;
}

}  // namespace quorvane::screen::normal_mode
