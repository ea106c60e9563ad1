// One vendor request to an opened unit, with its failure as a device error.
#pragma once

#include <cstdint>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/error.hpp>
#include <dsp_device/transport/transport.hpp>

namespace dsp_device::capability {

asio::awaitable<tl::expected<std::vector<std::uint8_t>, DeviceError>> request_in(
    const transport::Interface& interface, std::uint8_t request, std::uint16_t value,
    std::uint16_t length, transport::Timeout timeout = transport::default_timeout);

asio::awaitable<tl::expected<void, DeviceError>> request_out(
    const transport::Interface& interface, std::uint8_t request, std::uint16_t value,
    std::vector<std::uint8_t> payload = {},
    transport::Timeout timeout = transport::default_timeout);

}  // namespace dsp_device::capability
