/*
 * Starts a dump with a one-byte control request, then collects it in a single bulk read and hands
 * the bytes back unparsed.
 */
#include <fmt/format.h>

#include <dsp_device/capability/full_dump.hpp>
#include <dsp_device/capability/request.hpp>

namespace dsp_device::capability {

asio::awaitable<tl::expected<std::vector<std::uint8_t>, DeviceError>> read_full_dump(
    const ConnectedUnit& unit) {
    auto started = co_await request_in(unit.interface, 255, 0, 1);
    if (!started) {
        co_return tl::unexpected(std::move(started.error()));
    }
    transport::BulkIn read{std::chrono::seconds(15), unit.interface, full_dump_bytes};
    auto dump = co_await transport::bulk_read(std::move(read));
    if (!dump) {
        co_return tl::unexpected(DeviceError::transport(std::move(dump.error())));
    }
    // The size is compared even after a transfer that succeeded, so a caller never receives a
    // partial dump.
    if (dump->size() != full_dump_bytes) {
        co_return tl::unexpected(DeviceError::decode(
            fmt::format("dump length {}, expected {}", dump->size(), full_dump_bytes)));
    }
    co_return std::move(*dump);
}

}  // namespace dsp_device::capability
