/*
 * Reads a unit's connect summary with one request for 97 bytes. A failed transfer keeps its own
 * error, while a reply the parser rejects becomes a decode error, so callers handle a single error
 * type.
 */
#include <dsp_device/capability/connect_summary.hpp>
#include <dsp_device/capability/request.hpp>

namespace dsp_device::capability {

asio::awaitable<tl::expected<dsp_protocol::ConnectSummary, DeviceError>> read_connect_summary(
    const ConnectedUnit& unit) {
    auto reply = co_await request_in(unit.interface, 28, 0, 97);
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    auto summary = dsp_protocol::parse_connect_summary(*reply);
    if (!summary) {
        co_return tl::unexpected(DeviceError::decode(dsp_protocol::to_string(summary.error())));
    }
    co_return *summary;
}

}  // namespace dsp_device::capability
