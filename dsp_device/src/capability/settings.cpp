/*
 * Reads the unit's global settings and restores them to fixed defaults. A reply is brought to the
 * layout the parser takes, parsed, and completed with the overview mode when it is long enough to
 * hold one. A restore sends the defaults, reads the settings back and compares both sides in
 * payload form.
 */
#include <algorithm>

#include <fmt/format.h>

#include <dsp_device/capability/request.hpp>
#include <dsp_device/capability/settings.hpp>

namespace dsp_device::capability {

dsp_protocol::GlobalSettings default_settings() {
    dsp_protocol::GlobalSettings settings;
    settings.mute = false;
    settings.master_volume = 0x3C;
    settings.volume_mode = 0;
    settings.restart_required = false;
    settings.in_standby = false;
    settings.audio_source = 0;
    settings.active_profile = dsp_protocol::ProfileId::One;
    settings.display_timeout = 3;
    settings.target_fs_voltage = 10;
    settings.display_brightness = 12;
    return settings;
}

// The byte order here is the order on the wire. Mute, restart_required and in_standby are not part
// of it, so they are neither sent by a restore nor compared after it.
std::array<std::uint8_t, 7> settings_apply_payload(const dsp_protocol::GlobalSettings& settings) {
    return {settings.master_volume,      dsp_protocol::slot_number(settings.active_profile),
            settings.audio_source,       settings.volume_mode,
            settings.display_brightness, settings.display_timeout,
            settings.target_fs_voltage};
}

asio::awaitable<tl::expected<SettingsReadout, DeviceError>> read_global_settings(
    const ConnectedUnit& unit) {
    const std::uint8_t asked = unit.capabilities.settings_len;
    auto reply = co_await request_in(unit.interface, 17, 0, asked);
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    std::vector<std::uint8_t> bytes = std::move(*reply);
    if (asked == 7) {
        // Older firmware leaves out mute, restart-required and standby.
        bytes.insert(bytes.begin(), std::uint8_t{0});
        // With the zero in front, a reply b0 to b6 becomes 0, b0 to b6, 0, 0. That is ten bytes,
        // one too few for the overview mode check below.
        bytes.push_back(0);
        bytes.push_back(0);
    }
    // The minimum keeps first() inside the vector, since asking a span for more than it holds is
    // undefined. A short reply goes to the parser at its own length.
    const std::size_t record = std::min(bytes.size(), dsp_protocol::global_settings_size);
    auto settings =
        dsp_protocol::parse_global_settings(std::span<const std::uint8_t>(bytes).first(record));
    if (!settings) {
        co_return tl::unexpected(
            DeviceError::decode(std::string(dsp_protocol::to_string(settings.error()))));
    }
    SettingsReadout readout{*settings, std::nullopt};
    // Index 10 exists from 11 bytes on. With fewer, overview_mode stays empty, which keeps "not
    // reported" apart from false.
    if (bytes.size() >= 11) {
        if (bytes[10] > 1) {
            co_return tl::unexpected(DeviceError::decode(
                fmt::format("overview mode byte {} is neither 0 nor 1", bytes[10])));
        }
        readout.overview_mode = bytes[10] == 1;
    }
    co_return readout;
}

asio::awaitable<tl::expected<SettingsReadout, DeviceError>> read_settings(
    const ConnectedUnit& unit) {
    return read_global_settings(unit);
}

asio::awaitable<tl::expected<SettingsReadout, DeviceError>> restore_default_settings(
    const ConnectedUnit& unit) {
    const auto defaults = settings_apply_payload(default_settings());
    std::vector<std::uint8_t> payload(defaults.begin(), defaults.end());
    auto applied = co_await request_out(unit.interface, 25, 0, std::move(payload));
    if (!applied) {
        co_return tl::unexpected(std::move(applied.error()));
    }
    auto readout = co_await read_global_settings(unit);
    if (!readout) {
        co_return tl::unexpected(std::move(readout.error()));
    }
    // The unit may accept the request and not apply it.
    if (settings_apply_payload(readout->settings) != defaults) {
        co_return tl::unexpected(DeviceError{DeviceError::SettingsRestoreDeclined{}});
    }
    co_return *readout;
}

}  // namespace dsp_device::capability
