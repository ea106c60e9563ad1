/*
 * Reads a unit's calibration data and sends the calibration writes, each as one control request
 * over the unit's interface. A read turns the little-endian reply into CalibrationData and notes
 * the reply's length in the unit's caches, where calibration_format finds it. The writes return
 * only success or an error; reload_calibration_data follows one with a fresh read. Whether a unit
 * takes the legacy block is worked out once and then kept in the same caches.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include <dsp_device/capability/calibration.hpp>
#include <dsp_device/capability/full_dump.hpp>
#include <dsp_device/capability/request.hpp>
#include <dsp_protocol/flash.hpp>

namespace dsp_device::capability {
namespace {

// Little-endian: bytes 01 02 00 00 give 513. There is no bounds check, so the caller must make
// sure that `at + 4` bytes exist. Each byte is widened before its shift because a plain int could
// overflow at 24 bits.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Lowest byte first, whatever the host's byte order: 1.0 is 0x3F800000 and goes out as 00 00 80
// 3F.
std::vector<std::uint8_t> float_bytes(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

std::vector<std::uint8_t> block_bytes(const CalibrationBlock& block) {
    return {block.begin(), block.end()};
}

}  // namespace

// A length seen in a real reply wins over the one in the capabilities, so the answer can change
// after the first read.
std::size_t calibration_format(const ConnectedUnit& unit) {
    if (auto learnt = unit.caches->calibration_len()) {
        return *learnt;
    }
    return unit.capabilities.calibration_len;
}

asio::awaitable<tl::expected<CalibrationData, DeviceError>> read_calibration_data(
    const ConnectedUnit& unit) {
    // Asks for 100 bytes, the longer form; a unit with the short form answers with 68.
    auto reply = co_await request_in(unit.interface, 19, 0, 100);
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    const auto& b = *reply;
    // Noted before the length check, so a reply that fails to decode also sets what
    // calibration_format returns.
    unit.caches->set_calibration_len(b.size());
    if (b.size() != 68 && b.size() != 100) {
        co_return tl::unexpected(DeviceError::decode(fmt::format(
            "CalibrationData expects 68 or 100 bytes of data to parse, got {}", b.size())));
    }
    CalibrationData data;
    data.word0 = u32_at(b, 0);
    std::copy_n(b.begin() + 4, 64, data.block0.begin());
    // The short form is 4 + 64 = 68 bytes. The long form adds 4 + 16 + 8 + 4 = 32, at offsets 68,
    // 72, 88 and 96.
    if (b.size() == 100) {
        CalibrationData::Extended ext;
        ext.word68 = u32_at(b, 68);
        std::copy_n(b.begin() + 72, 16, ext.block72.begin());
        // The low half comes first, at 88, and the high half at 92.
        ext.value88 = static_cast<std::uint64_t>(u32_at(b, 88)) |
                      (static_cast<std::uint64_t>(u32_at(b, 92)) << 32);
        ext.word96 = u32_at(b, 96);
        data.extended = ext;
    }
    co_return data;
}

// Takes the outcome of the write just made: an error is passed on and nothing is read.
asio::awaitable<tl::expected<CalibrationData, DeviceError>> reload_calibration_data(
    const ConnectedUnit& unit, tl::expected<void, DeviceError> write_result) {
    if (!write_result) {
        co_return tl::unexpected(std::move(write_result.error()));
    }
    co_return co_await read_calibration_data(unit);
}

asio::awaitable<tl::expected<void, DeviceError>> send_calibration_word(const ConnectedUnit& unit,
                                                                       float value) {
    return request_out(unit.interface, 7, 0, float_bytes(value));
}

asio::awaitable<tl::expected<void, DeviceError>> send_calibration_indexed_word(
    const ConnectedUnit& unit, std::uint8_t index, float value) {
    // The request's value is one-based: index 0 is sent as 1, and 255 as 256 without wrapping,
    // since the sum is an int.
    return request_out(unit.interface, 30, static_cast<std::uint16_t>(index + 1),
                       float_bytes(value));
}

asio::awaitable<tl::expected<void, DeviceError>> send_calibration_block(
    const ConnectedUnit& unit, const CalibrationBlock& block) {
    // The block is copied into a new vector during the call, so the caller's block need not live
    // until the awaitable ends.
    return request_out(unit.interface, 8, 0, block_bytes(block));
}

asio::awaitable<tl::expected<void, DeviceError>> send_calibration_action(
    const ConnectedUnit& unit) {
    return request_out(unit.interface, 9, 0);
}

asio::awaitable<tl::expected<void, DeviceError>> send_calibration_block_alt(
    const ConnectedUnit& unit, const CalibrationBlock& block) {
    return request_out(unit.interface, 16, 0, block_bytes(block));
}

asio::awaitable<tl::expected<void, DeviceError>> send_legacy_calibration_block(
    const ConnectedUnit& unit, const CalibrationBlock& block) {
    return request_out(unit.interface, 31, 0, block_bytes(block));
}

asio::awaitable<tl::expected<void, DeviceError>> override_analogue_output_mode(
    const ConnectedUnit& unit, bool flag) {
    // The flag travels in the request's value field; there is no payload.
    return request_out(unit.interface, 10, flag ? 1 : 0);
}

// Goes from cheap to costly: the capability flag, then model and firmware, then the cached answer,
// and only then a full dump. Only an Ostrel with firmware 1.6 gets as far as the cache.
asio::awaitable<bool> supports_legacy_calibration_block(const ConnectedUnit& unit) {
    if (unit.capabilities.legacy_calibration_block) {
        co_return true;
    }
    if (unit.model != dsp_protocol::DeviceModel::Ostrel ||
        unit.firmware != dsp_protocol::FwVersion{1, 6}) {
        co_return false;
    }
    if (auto cached = unit.caches->legacy_calibration_block()) {
        co_return *cached;
    }
    bool answer = false;
    if (unit.capabilities.full_dump) {
        auto dump = co_await read_full_dump(unit);
        if (dump) {
            const std::size_t page = dsp_protocol::settings_page_offset;
            const auto& d = *dump;
            // The settings page must have a zero finished byte and begin with 01 06, the same
            // numbers as the firmware version tested above.
            answer = d[page + dsp_protocol::settings_page_finished_offset] == 0 &&
                     d[page] == 0x01 && d[page + 1] == 0x06;
        }
    }
    // A false answer is kept as well, including when the unit has no full dump or reading it
    // failed, so later calls do not repeat the dump.
    unit.caches->set_legacy_calibration_block(answer);
    co_return answer;
}

}  // namespace dsp_device::capability
