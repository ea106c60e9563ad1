// A simulated Ostrel for the telemetry window's session tests: four blank profiles, calibration
// data, and a telemetry reply the test rewrites as the unit's frames change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <dsp_device/session/telemetry.hpp>
#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>

namespace simulated_telemetry {

namespace testing = dsp_device::testing;

// A 106-byte reply at 96 kHz / 24 bits with the given block number, which the overrun counter
// (byte 85) follows; with `magic_ok` false the magic word reads 12 34.
inline std::vector<std::uint8_t> reply_with_block(const std::array<std::uint8_t, 10>& settings,
                                                  std::uint32_t block, bool magic_ok) {
    std::vector<std::uint8_t> reply(106, 0);
    std::copy(settings.begin(), settings.end(), reply.begin());
    const std::uint32_t rate = 96000;
    for (std::size_t i = 0; i < 4; ++i) {
        reply[10 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
        reply[20 + i] = static_cast<std::uint8_t>(block >> (8 * i));
    }
    reply[14] = 24;
    const std::uint16_t magic = dsp_device::session::telemetry_magic();
    reply[18] = magic_ok ? static_cast<std::uint8_t>(magic & 0xFF) : 0x12;
    reply[19] = magic_ok ? static_cast<std::uint8_t>(magic >> 8) : 0x34;
    reply[85] = static_cast<std::uint8_t>(block);
    return reply;
}

inline std::shared_ptr<testing::SimulatedUnit> plugged_ostrel(std::uint32_t block = 1) {
    auto unit = std::make_shared<testing::SimulatedUnit>(testing::UnitConfig{});
    unit->with([&](testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
        s.telemetry = reply_with_block(s.settings, block, true);
    });
    const auto image = dsp_protocol::profile::write_profile_image(
        dsp_protocol::profile::blank_profile(dsp_protocol::DeviceModel::Ostrel),
        dsp_protocol::profile::ProfileVersion::V2);
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        unit->set_slot_image(slot, image);
    }
    return unit;
}

}  // namespace simulated_telemetry
