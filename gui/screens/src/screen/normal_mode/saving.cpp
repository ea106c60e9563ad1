// Saving a slot's profile and the one road of every device request.
#include <fmt/format.h>

#include <dsp_protocol/profile/channel/filter/iir/sections.hpp>
#include <dsp_protocol/profile/channel/filter/iir/stability.hpp>
#include <dsp_protocol/profile/derived_sections.hpp>
#include <gui_widget/clock.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/editor/profile/limit_lines.hpp>
#include <quorvane/stop.hpp>
#include <sharc_cycles/cost_model.hpp>

#include "internal.hpp"

namespace quorvane::screen::normal_mode {

using dsp_protocol::ChannelType;
using dsp_protocol::profile::LimitViolation;
using dsp_protocol::profile::Profile;
namespace iir = dsp_protocol::profile::channel::filter::iir;

namespace {

// A UnitDescription is the alternative that carries a firmware version, so a demo entry yields
// nullopt and each caller picks its own fallback: budget_excess substitutes a default version,
// while persist_profile hands the empty optional on to the conversion.
std::optional<dsp_protocol::FwVersion> firmware_of(const DeviceEntry& entry) {
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        return unit->firmware;
    }
    return std::nullopt;
}

// An empty result means the profile fits. A value carries the exceeded resource with its cycles
// and budget, which open_too_large copies into the modal.
std::optional<sharc_cycles::CycleBudgetExceeded> budget_excess(const DeviceEntry& entry,
                                                               const Profile& profile) {
    // With no firmware to read, as on a demo, the check still runs, using a value-initialised
    // version together with the cost model byte that cost_model_byte picks for demos.
    const auto firmware = firmware_of(entry).value_or(dsp_protocol::FwVersion{});
    return sharc_cycles::check_cycle_budget(profile, static_cast<std::uint8_t>(entry.model()),
                                            firmware.major, firmware.minor, cost_model_byte(entry));
}

void open_too_large(NormalMode& state, const sharc_cycles::CycleBudgetExceeded& excess) {
    detail::open_modal(state, DeviceModal::ProfileTooLarge{excess.resource, excess.cycles,
                                                           excess.budget, excess.rate_192k});
}

std::vector<iir::UnstableSection> sections_unstable(
    const std::vector<dsp_protocol::profile::Section>& sections, ChannelType type,
    std::size_t channel, const iir::FilterRef& filter) {
    return iir::unstable_sections(sections, type, channel, filter);
}

// Inputs and outputs are different channel types that both have an eq list, hence the template.
// Findings are appended to out, so one vector gathers the results of many channels in call order.
template <class Channel>
void check_eq(const Channel& channel, ChannelType type, std::size_t index,
              dsp_protocol::profile::SamplingRate rate, std::vector<iir::UnstableSection>& out) {
    for (std::size_t band = 0; band < channel.eq.size(); ++band) {
        const auto& filter = channel.eq[band];
        // A disabled band is left out of the check, so unstable values stored in it do not hold up
        // a save.
        if (!filter.enabled) {
            continue;
        }
        const auto sections = iir::design_eq_band_sections(filter, rate);
        // A missing design stops the program instead of reaching the user. The profile must
        // therefore have passed conversion first, where coefficients that are too large are
        // reported as an Unrepresentable violation.
        if (!sections) {
            stop_on_broken_invariant("a profile's filter designs fit in f32");
        }
        // The channel index and band are zero-based here, and the position records which EQ band
        // the sections came from.
        const auto found =
            sections_unstable(*sections, type, index, dsp_protocol::BandPosition::eq(band));
        out.insert(out.end(), found.begin(), found.end());
    }
}

// The unstable sections of the profile's enabled filters, inputs first, each output's EQ bands
// then its high-pass and low-pass sides.
std::vector<iir::UnstableSection> unstable_filters(const Profile& profile) {
    std::vector<iir::UnstableSection> found;
    const auto rate = profile.sampling_rate;
    for (std::size_t i = 0; i < profile.inputs.size(); ++i) {
        check_eq(profile.inputs[i], ChannelType::Input, i, rate, found);
    }
    for (std::size_t o = 0; o < profile.outputs.size(); ++o) {
        const auto& output = profile.outputs[o];
        check_eq(output, ChannelType::Output, o, rate, found);
        // Both crossover sides share this lambda. It captures the current output index and the
        // rate by reference and appends to found, so it must run inside this loop pass.
        const auto side = [&](const std::optional<dsp_protocol::profile::CrossoverFilter>& filter,
                              dsp_protocol::profile::CrossoverSide which, std::uint8_t band_type) {
            // A side that is absent or switched off adds nothing, matching how disabled EQ bands
            // are skipped.
            if (!filter || !filter->enabled) {
                return;
            }
            const auto sections =
                dsp_protocol::profile::design_crossover_sections(*filter, rate, which);
            if (!sections) {
                stop_on_broken_invariant("a profile's filter designs fit in f32");
            }
            const auto unstable =
                sections_unstable(*sections, ChannelType::Output, o,
                                  dsp_protocol::BandPosition::crossover(band_type));
            found.insert(found.end(), unstable.begin(), unstable.end());
        };
        // The side steers the filter design and the band type labels the finding, so the two
        // arguments must name the same side. Swapping one of them would report a fault against the
        // wrong filter.
        side(output.high_pass, dsp_protocol::profile::CrossoverSide::HighPass,
             dsp_protocol::high_pass_band_type);
        side(output.low_pass, dsp_protocol::profile::CrossoverSide::LowPass,
             dsp_protocol::low_pass_band_type);
    }
    return found;
}

// Each text is a fragment without a capital or full stop, because persist_error_text puts it after
// a prefix and may join several. The two violations worded here get their own sentence; the
// generic lambda hands the rest to the editor's limit wording.
std::string limit_text(const LimitViolation& violation) {
    return std::visit(
        Overloaded{
            [](const LimitViolation::UnsupportedDacFilterShape& v) {
                // The violation stores the shape as a raw value, so it is cast back to the enum
                // before its name can be looked up.
                const auto shape = static_cast<dsp_protocol::profile::DacFilterShape>(v.shape);
                return fmt::format("its DAC filter shape (\"{}\") isn't supported on this model",
                                   dsp_protocol::profile::to_string(shape));
            },
            [](const LimitViolation::Unrepresentable& v) {
                // Channel indices count from zero while users count from one, so index 0 on an
                // input reads "input channel 1".
                return fmt::format("a filter on {} channel {} has coefficients too large to store",
                                   v.channel_type == ChannelType::Input ? "input" : "output",
                                   v.channel_index + 1);
            },
            [&](const auto&) { return screen::editor::profile::exceeded_limit_line(violation); }},
        violation.value);
}

}  // namespace

// Two violations with texts A and B give "Failed to persist profile: A; B". An empty span leaves
// just the prefix.
std::string persist_error_text(std::span<const LimitViolation> exceeded) {
    std::string joined;
    for (const auto& violation : exceeded) {
        if (!joined.empty()) {
            joined += "; ";
        }
        joined += limit_text(violation);
    }
    return "Failed to persist profile: " + joined;
}

// The checks run in a fixed order: conversion limits, then the cycle budget, then filter
// stability. The first one that fails ends the save with a toast or a modal, before any pending
// operation or progress bar is set. A demo has no device to write to, so its save becomes an
// export of the slot.
NormalModeUpdate persist_profile(DeviceEntry& entry, ProfileId slot) {
    if (is_demo(entry)) {
        return detail::act(NormalModeAction::ExportProfile{slot});
    }
    // Every loaded slot is reclamped, not just the one being saved. This has to precede the
    // conversion below, which would otherwise read values from before the clamp.
    for (auto& s : entry.slots) {
        if (auto* loaded = std::get_if<screen::editor::SlotState::Loaded>(&s.value)) {
            screen::editor::reclamp_profile_editor(loaded->editor);
        }
    }
    // A slot with no editor has nothing to convert, so the request ends without a message.
    const auto* editor = detail::editor_of(entry, slot);
    if (editor == nullptr) {
        return {};
    }
    // The result is either a profile or the list of violated limits. That list is used twice
    // below, once for the log and once for the toast.
    auto profile = screen::editor::profile_from_editor(*editor, entry.model(), firmware_of(entry));
    if (!profile) {
        // The log line already says that persisting failed, so it gets the joined fragments
        // without the prefix that persist_error_text adds for the toast.
        std::vector<std::string> lines;
        for (const auto& v : profile.error()) {
            lines.push_back(limit_text(v));
        }
        log::warn(log_target, "Failed to persist profile due to a validation error",
                  {{"device", device_field(entry)},
                   {"error", fmt::format("{}", fmt::join(lines, "; "))}});
        return detail::toast(persist_error_text(profile.error()));
    }
    // This comes before the stability check, so a profile that fails both shows the too-large
    // modal and its unstable sections are not listed.
    if (const auto excess = budget_excess(entry, *profile)) {
        open_too_large(entry.normal, *excess);
        return {};
    }
    // The modal takes the findings along with the slot they concern. send_profile_write does not
    // repeat this check, so calling it directly writes a profile with unstable filters.
    auto unstable = unstable_filters(*profile);
    if (!unstable.empty()) {
        detail::open_modal(entry.normal, DeviceModal::UnstableFilters{std::move(unstable), slot});
        return {};
    }
    return send_profile_write(entry, slot, std::move(*profile));
}

// Callers can arrive here without going through persist_profile, so the budget is checked again
// before any state changes. After that the pending operation, the progress bar and the modal are
// all in place before the request is returned.
NormalModeUpdate send_profile_write(DeviceEntry& entry, ProfileId slot, Profile profile) {
    NormalMode& state = entry.normal;
    if (const auto excess = budget_excess(entry, profile)) {
        open_too_large(state, *excess);
        return {};
    }
    // The pending operation keeps its own copy of the profile. It must be made before the last
    // line moves the profile into the command.
    state.pending = PendingOperation{PendingOperation::Writing{profile, slot, false}};
    // The bar runs on the duration learned for profile writes, which record_phase_duration updates
    // from measured saves.
    state.progress =
        DeviceProgress{DeviceProgress::Kind::SavingProfile,
                       screen::recovery_mode::start_timed_progress(
                           state.phase_durations, screen::recovery_mode::PhaseKind::ProfileWrite)};
    detail::open_modal(state, DeviceModal::SavingProfile{});
    return request_command(entry, Command{Command::WriteProfile{std::move(profile), slot}});
}

// For a physical unit the command leaves as a Request action and the reply comes later. A demo is
// answered on the spot with the same kinds of message a device would cause, so the handlers need
// no demo case of their own.
NormalModeUpdate request_command(DeviceEntry& entry, Command command) {
    if (!is_demo(entry)) {
        return detail::act(NormalModeAction::Request{std::move(command)});
    }
    // The kind goes into both demo answers, so the handler of the reply can tell which command it
    // belongs to.
    const CommandKind kind = dsp_device::session::kind_of(command);
    // A demo accepts settings and nothing else; other commands, such as a profile write or a
    // firmware upgrade, come back rejected as Unsupported.
    auto* set = std::get_if<Command::Set>(&command.value);
    if (set == nullptr) {
        return {std::nullopt, detail::answer(NormalModeMessage{NormalModeMessage::CommandRejected{
                                  RejectReason::Unsupported, kind}})};
    }
    // The demo's settings take the value; the answer confirms them.
    NormalMode& state = entry.normal;
    // The change is made on a copy of the last confirmed settings, which travels back in the
    // reply. With a confirmed volume of 40 and mute off, a Mute setting of true answers with
    // volume 40 and mute on, all other fields unchanged.
    GlobalSettings settings = state.confirmed_settings;
    std::visit(
        Overloaded{[&](const dsp_device::session::Setting::DisplayBrightness& s) {
                       settings.display_brightness = s.value;
                   },
                   [&](const dsp_device::session::Setting::DisplayTimeout& s) {
                       settings.display_timeout = s.value;
                   },
                   [&](const dsp_device::session::Setting::TargetFsVoltage& s) {
                       settings.target_fs_voltage = s.value;
                   },
                   [&](const dsp_device::session::Setting::VolumeMode& s) {
                       settings.volume_mode = s.value;
                   },
                   [&](const dsp_device::session::Setting::MasterVolume& s) {
                       // This setting carries mute and volume together, so both are replaced even
                       // when the user changed one of them.
                       settings.mute = s.muted;
                       settings.master_volume = s.volume;
                   },
                   [&](const dsp_device::session::Setting::ActiveProfile& s) {
                       // The command holds a slot number, which is turned back into a ProfileId
                       // here; set_active_profile made the opposite conversion.
                       settings.active_profile = detail::slot_from_number(s.slot);
                   },
                   [&](const dsp_device::session::Setting::AudioSource& s) {
                       settings.audio_source = s.value;
                   },
                   [&](const dsp_device::session::Setting::Mute& s) { settings.mute = s.muted; },
                   [&](const dsp_device::session::Setting::OverviewMode& s) {
                       // The reply's settings have no place for the overview mode, so it is
                       // written straight into the mirror as 1 or 0.
                       state.settings.overview_mode = s.enabled ? 1 : 0;
                   }},
        set->setting.value);
    return {std::nullopt, detail::answer(NormalModeMessage{NormalModeMessage::CommandReply{
                              CommandResult{CommandResult::Settings{settings}}, kind}})};
}

}  // namespace quorvane::screen::normal_mode
