#pragma once

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>
#include <dsp_protocol/connect.hpp>

namespace dsp_device::capability {

// Request 28 asking for 97 bytes; an undecodable reply is Decode with the parse error's text.
asio::awaitable<tl::expected<dsp_protocol::ConnectSummary, DeviceError>> read_connect_summary(
    const ConnectedUnit& unit);

}  // namespace dsp_device::capability
