/*
 * Drives a unit's calibration mode through four numbered requests: 192 enters, 193 leaves, 194
 * configures and 195 reads the state back. The three commands build their payload at the call and
 * hand back the awaitable of request_out, so its result reaches the caller unaltered. Refresh and
 * state both perform the same fresh read; nothing is cached between calls.
 */
#include <dsp_device/capability/calibration_mode.hpp>
#include <dsp_device/capability/request.hpp>
#include <quorvane/build_settings.hpp>

namespace dsp_device::capability {

asio::awaitable<tl::expected<void, DeviceError>> calibration_mode_enter(const ConnectedUnit& unit) {
    const std::uint32_t guard = quorvane::build_settings::calibration_mode_enter_guard;
    // The guard travels lowest byte first, so a value of 0x01020304 would go out as 04 03 02 01.
    std::vector<std::uint8_t> payload{
        static_cast<std::uint8_t>(guard), static_cast<std::uint8_t>(guard >> 8),
        static_cast<std::uint8_t>(guard >> 16), static_cast<std::uint8_t>(guard >> 24)};
    return request_out(unit.interface, 192, 0, std::move(payload));
}

asio::awaitable<tl::expected<void, DeviceError>> calibration_mode_leave(const ConnectedUnit& unit) {
    return request_out(unit.interface, 193, 0);
}

asio::awaitable<tl::expected<void, DeviceError>> calibration_mode_configure(
    const ConnectedUnit& unit, const std::array<std::uint8_t, 6>& p) {
    // The unit's order: p0, p4, p1, p3, bit 0 of p2, p5.
    std::vector<std::uint8_t> payload{p[0], p[4], p[1], p[3], static_cast<std::uint8_t>(p[2] & 1),
                                      p[5]};
    return request_out(unit.interface, 194, 0, std::move(payload));
}

asio::awaitable<tl::expected<CalibrationModeState, DeviceError>> read_calibration_mode_state(
    const ConnectedUnit& unit) {
    auto reply = co_await request_in(unit.interface, 195, 0, 12);
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    const auto& b = *reply;
    // The exact length must hold before the fixed indexes below, which reach b[11].
    if (b.size() != 12) {
        co_return tl::unexpected(DeviceError{DeviceError::UnexpectedLength{12, b.size()}});
    }
    CalibrationModeState s;
    s.flag0 = b[0] != 0;
    s.flag1 = b[1] != 0;
    s.value2 = b[2];
    s.flag3 = b[3] != 0;
    s.value4 = b[4];
    s.value5 = b[5];
    s.value6 = b[6];
    s.flag8 = b[8] != 0;
    // The word's low byte sits apart from the rest, with flag8 between them: b[7]=0x11, b[9]=0x22,
    // b[10]=0x33 and b[11]=0x44 give 0x44332211.
    s.word = static_cast<std::uint32_t>(b[7]) | (static_cast<std::uint32_t>(b[9]) << 8) |
             (static_cast<std::uint32_t>(b[10]) << 16) | (static_cast<std::uint32_t>(b[11]) << 24);
    co_return s;
}

asio::awaitable<tl::expected<CalibrationModeState, DeviceError>> calibration_mode_refresh(
    const ConnectedUnit& unit) {
    return read_calibration_mode_state(unit);
}

asio::awaitable<tl::expected<CalibrationModeState, DeviceError>> calibration_mode_state(
    const ConnectedUnit& unit) {
    return read_calibration_mode_state(unit);
}

}  // namespace dsp_device::capability
