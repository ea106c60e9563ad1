// Settings changes of one unit: at most one pending change per kind, every write verified by
// reading back, retried a bounded number of times, and parked while the unit cannot take it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/session/internal.hpp>

namespace dsp_device::session {

struct PendingChange {
    Responder responder;
    RequestId request;
    std::uint32_t attempts = 0;
    Setting setting;
    bool parked = false;
};

using PendingSettings = std::map<SettingKind, PendingChange>;

// Writes of one change before it is given up.
inline constexpr std::uint32_t max_setting_writes = 5;

bool supports(const dsp_protocol::FirmwareCapabilities& capabilities, SettingKind kind);

// The vendor request and value that write the setting.
struct SettingWrite {
    std::uint8_t request = 0;
    std::uint16_t value = 0;
};
SettingWrite setting_write(const dsp_protocol::FirmwareCapabilities& capabilities,
                           const Setting& setting);

// Whether the read-back shows the setting as written.
bool setting_took(const Setting& setting, const capability::SettingsReadout& readout);

// Queues one Set; returns the rejection it causes (its own Unsupported, or the replaced
// entry's Superseded), if any.
std::optional<Delivery> queue_setting(const dsp_protocol::FirmwareCapabilities& capabilities,
                                      PendingSettings& table, RequestId request,
                                      Responder responder, Setting setting);

asio::awaitable<std::vector<Delivery>> apply_setting_change(const ConnectedUnit& unit,
                                                            PendingSettings& table);
asio::awaitable<std::vector<Delivery>> apply_settings(const ConnectedUnit& unit,
                                                      PendingSettings& table);
bool has_parked_changes(const PendingSettings& table);

}  // namespace dsp_device::session
