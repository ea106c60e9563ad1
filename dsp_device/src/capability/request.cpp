/*
 * Wraps control transfers for the capability code: each call builds one record, awaits it once
 * without a retry and turns a transport error into a DeviceError, leaving the reply's length and
 * meaning to the caller.
 */
#include <dsp_device/capability/request.hpp>

namespace dsp_device::capability {

asio::awaitable<tl::expected<std::vector<std::uint8_t>, DeviceError>> request_in(
    const transport::Interface& interface, std::uint8_t request, std::uint16_t value,
    std::uint16_t length, transport::Timeout timeout) {
    // Records are named, never temporaries inside co_await: g++ 12 destroys those twice.
    transport::ControlIn in{timeout, interface, value, length, request};
    auto reply = co_await transport::control_in(std::move(in));
    if (!reply) {
        co_return tl::unexpected(DeviceError::transport(std::move(reply.error())));
    }
    co_return std::move(*reply);
}

// `payload` is taken by value so that the bytes live in the coroutine frame. Callers that return
// this awaitable without awaiting it can therefore hand over a local vector.
asio::awaitable<tl::expected<void, DeviceError>> request_out(const transport::Interface& interface,
                                                             std::uint8_t request,
                                                             std::uint16_t value,
                                                             std::vector<std::uint8_t> payload,
                                                             transport::Timeout timeout) {
    transport::ControlOut out{timeout, interface, std::move(payload), value, request};
    auto sent = co_await transport::control_out(std::move(out));
    if (!sent) {
        co_return tl::unexpected(DeviceError::transport(std::move(sent.error())));
    }
    co_return tl::expected<void, DeviceError>{};
}

}  // namespace dsp_device::capability
