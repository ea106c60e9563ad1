/*
 * Turns requested setting changes into device writes and confirms each one by reading the settings
 * back. The table holds at most one change per kind; a newer request takes the place of an older
 * one, whose requester is told it was superseded. A change that does not take while the unit is in
 * standby or needs a restart is parked in the table, and apply_settings later releases it for
 * another try. Outcomes are returned as Delivery values that own the responder, so the caller must
 * deliver them.
 */
#include <dsp_device/capability/request.hpp>
#include <dsp_device/capability/settings.hpp>
#include <dsp_device/session/settings.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/stop.hpp>

namespace dsp_device::session {

namespace {

bool settings_abc(const dsp_protocol::FirmwareCapabilities& c) {
    return c.settings_a && c.settings_b && c.settings_c;
}

}  // namespace

// Mute depends on its own flag alone, while overview mode needs the three basic settings flags as
// well as its own. queue_setting refuses a kind this rejects, and apply_setting_change treats
// meeting one later as a broken invariant.
bool supports(const dsp_protocol::FirmwareCapabilities& capabilities, SettingKind kind) {
    switch (kind) {
        case SettingKind::Mute:
            return capabilities.mute_control;
        case SettingKind::OverviewMode:
            return settings_abc(capabilities) && capabilities.overview_mode;
        default:
            return settings_abc(capabilities);
    }
}

// Pairs the request number with its 16-bit value. It does not check support itself, so callers ask
// supports() first.
SettingWrite setting_write(const dsp_protocol::FirmwareCapabilities& capabilities,
                           const Setting& setting) {
    using S = Setting;
    return std::visit(quorvane::Overloaded{
                          [](const S::DisplayBrightness& s) {
                              return SettingWrite{12, s.value};
                          },
                          [](const S::DisplayTimeout& s) {
                              return SettingWrite{11, s.value};
                          },
                          [](const S::TargetFsVoltage& s) {
                              return SettingWrite{22, s.value};
                          },
                          [](const S::VolumeMode& s) {
                              return SettingWrite{23, s.value};
                          },
                          [&](const S::MasterVolume& s) {
                              // With the capability, the volume goes in the high byte and mute in
                              // bit 0: volume 40 muted is 40 * 256 + 1 = 10241. Without it the
                              // value is the volume alone, here 40.
                              const auto value = capabilities.volume_with_mute
                                                     ? static_cast<std::uint16_t>(s.volume * 256 +
                                                                                  (s.muted ? 1 : 0))
                                                     : std::uint16_t{s.volume};
                              return SettingWrite{13, value};
                          },
                          [](const S::ActiveProfile& s) {
                              return SettingWrite{14, s.slot};
                          },
                          [](const S::AudioSource& s) {
                              return SettingWrite{15, s.value};
                          },
                          [](const S::Mute& s) {
                              return SettingWrite{24, static_cast<std::uint16_t>(s.muted)};
                          },
                          [](const S::OverviewMode& s) {
                              return SettingWrite{33, static_cast<std::uint16_t>(s.enabled)};
                          },
                      },
                      setting.value);
}

// Compares only the fields that belong to the changed setting, so a difference elsewhere in the
// readout does not count as a failure.
bool setting_took(const Setting& setting, const capability::SettingsReadout& readout) {
    using S = Setting;
    const auto& g = readout.settings;
    return std::visit(
        quorvane::Overloaded{
            [&](const S::DisplayBrightness& s) { return g.display_brightness == s.value; },
            [&](const S::DisplayTimeout& s) { return g.display_timeout == s.value; },
            [&](const S::TargetFsVoltage& s) { return g.target_fs_voltage == s.value; },
            [&](const S::VolumeMode& s) { return g.volume_mode == s.value; },
            [&](const S::MasterVolume& s) {
                // Volume and mute form one setting here, so both have to match.
                return g.master_volume == s.volume && g.mute == s.muted;
            },
            [&](const S::ActiveProfile& s) {
                return static_cast<std::uint8_t>(g.active_profile) == s.slot;
            },
            [&](const S::AudioSource& s) { return g.audio_source == s.value; },
            [&](const S::Mute& s) { return g.mute == s.muted; },
            [&](const S::OverviewMode& s) {
                // A readout without an overview mode counts as not taken, even when the request
                // was to switch it off.
                return readout.overview_mode.has_value() && *readout.overview_mode == s.enabled;
            },
        },
        setting.value);
}

// Returns a rejection the caller has to deliver: for this request if the unit lacks the setting,
// or for the older request it displaced. An empty result means the change was queued and nobody
// needs an answer yet.
std::optional<Delivery> queue_setting(const dsp_protocol::FirmwareCapabilities& capabilities,
                                      PendingSettings& table, RequestId request,
                                      Responder responder, Setting setting) {
    const SettingKind kind = setting.kind();
    if (!supports(capabilities, kind)) {
        return Delivery{
            Delivery::Rejection{std::move(responder), request, RejectReason::Unsupported}};
    }
    PendingChange change{std::move(responder), request, 0, setting, false};
    std::optional<Delivery> superseded;
    if (auto old = table.find(kind); old != table.end()) {
        // A replacement for a parked change stays parked, so it too waits for apply_settings. Its
        // attempt count starts again from zero.
        change.parked = old->second.parked;
        // The old responder and request id are taken out before the entry is overwritten two lines
        // down.
        superseded = Delivery{Delivery::Rejection{std::move(old->second.responder),
                                                  old->second.request, RejectReason::Superseded}};
        old->second = std::move(change);
    } else {
        table.emplace(kind, std::move(change));
    }
    return superseded;
}

// Writes each change that is not parked and returns an answer for each one that was settled. The
// unit and the table are held by reference across the awaits, so both must outlive the coroutine.
asio::awaitable<std::vector<Delivery>> apply_setting_change(const ConnectedUnit& unit,
                                                            PendingSettings& table) {
    // The kinds are copied first because the loop below removes entries from the table and may put
    // them back, which would upset a direct iteration.
    std::vector<SettingKind> kinds;
    for (const auto& [kind, change] : table) {
        if (!change.parked) {
            kinds.push_back(kind);
        }
    }
    std::vector<Delivery> out;
    for (const auto kind : kinds) {
        // The change leaves the table while it is being written; a kind that has gone in the
        // meantime is skipped.
        auto node = table.extract(kind);
        if (node.empty()) {
            continue;
        }
        PendingChange change = std::move(node.mapped());
        if (!supports(unit.capabilities, kind)) {
            quorvane::stop_on_broken_invariant("checked by supports()");
        }
        for (;;) {
            // Counts writes, not failures. If max_setting_writes were 3, the third readback that
            // still differs would end in NotAccepted.
            ++change.attempts;
            const auto write = setting_write(unit.capabilities, change.setting);
            auto written =
                co_await capability::request_out(unit.interface, write.request, write.value);
            // A failed transfer ends the change at once with its error; only a write that went
            // through but did not take is repeated.
            if (!written) {
                out.push_back({Delivery::Reply{std::move(change.responder), change.request,
                                               tl::unexpected(std::move(written.error()))}});
                break;
            }
            // A write that succeeds does not prove that the unit adopted the value, so the
            // readback decides.
            auto readout = co_await capability::read_settings(unit);
            if (!readout) {
                out.push_back({Delivery::Reply{std::move(change.responder), change.request,
                                               tl::unexpected(std::move(readout.error()))}});
                break;
            }
            if (setting_took(change.setting, *readout)) {
                out.push_back({Delivery::Reply{std::move(change.responder), change.request,
                                               CommandOutput{CommandOutput::Settings{*readout}}}});
                break;
            }
            // Tested before the write limit, so a unit in standby or awaiting a restart parks the
            // change instead of rejecting it. The responder stays in the table and is answered
            // only when the change is settled later.
            if (readout->settings.in_standby || readout->settings.restart_required) {
                change.parked = true;
                table.insert_or_assign(kind, std::move(change));
                break;
            }
            if (change.attempts >= max_setting_writes) {
                out.push_back({Delivery::Rejection{std::move(change.responder), change.request,
                                                   RejectReason::NotAccepted}});
                break;
            }
        }
    }
    co_return out;
}

// Does nothing unless some change is parked; changes that merely wait are then left alone too.
// Otherwise it releases every parked change and runs the whole table, and a change that still does
// not take may be parked again.
asio::awaitable<std::vector<Delivery>> apply_settings(const ConnectedUnit& unit,
                                                      PendingSettings& table) {
    if (!has_parked_changes(table)) {
        co_return std::vector<Delivery>{};
    }
    for (auto& [kind, change] : table) {
        change.parked = false;
    }
    co_return co_await apply_setting_change(unit, table);
}

bool has_parked_changes(const PendingSettings& table) {
    return std::any_of(table.begin(), table.end(),
                       [](const auto& entry) { return entry.second.parked; });
}

}  // namespace dsp_device::session
