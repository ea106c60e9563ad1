// The four transfers to a unit's configurator interface, each with a time-out, and the open that
// claims the interface. Operations are awaited one at a time; dropping one cancels its transfer
// in flight and leaves the interface usable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/open_error.hpp>
#include <dsp_device/transport/error.hpp>
#include <dsp_device/transport/usb.hpp>

namespace dsp_device::transport {

using Timeout = std::chrono::nanoseconds;
using Interface = std::shared_ptr<ClaimedInterface>;

inline constexpr int configurator_interface = 2;
inline constexpr std::uint8_t control_in_request_type = 0xC1;
inline constexpr std::uint8_t control_out_request_type = 0x41;
inline constexpr std::uint8_t bulk_out_endpoint = 0x02;
inline constexpr std::uint8_t bulk_in_endpoint = 0x82;
inline constexpr std::size_t bulk_transfer_bytes = 512;
inline constexpr Timeout default_timeout = std::chrono::seconds(5);
inline constexpr Timeout settle_delay = std::chrono::milliseconds(500);
inline constexpr Timeout drain_timeout = std::chrono::milliseconds(100);

struct ControlIn {
    Timeout timeout = default_timeout;
    Interface interface;
    std::uint16_t value = 0;
    std::uint16_t length = 0;  // reply length asked for
    std::uint8_t request = 0;
};

struct ControlOut {
    Timeout timeout = default_timeout;
    Interface interface;
    std::vector<std::uint8_t> payload;  // at most 65,535 bytes
    std::uint16_t value = 0;
    std::uint8_t request = 0;
};

struct BulkIn {
    Timeout timeout = default_timeout;
    Interface interface;
    std::size_t length = 0;
};

struct BulkOut {
    Timeout timeout = default_timeout;
    Interface interface;
    std::span<const std::uint8_t> bytes;  // the caller keeps them unchanged until the write ends
};

// Size of one bulk transfer for an endpoint's maximum packet size: 512 rounded up to a whole
// number of packets, at least one packet.
std::size_t bulk_transfer_size(std::uint16_t max_packet_size);

// The transport's reading of a host-library outcome.
TransportError map_control_outcome(UsbStatus status, const std::string& text);
TransportError map_bulk_outcome(UsbStatus status, const std::string& text);

// Sleeps 500 ms, then opens the device and claims interface 2 on the blocking pool.
asio::awaitable<tl::expected<Interface, OpenError>> open_configurator_interface(
    const DeviceInfo& device);

// The reply bytes (at most `length`, possibly fewer).
asio::awaitable<tl::expected<std::vector<std::uint8_t>, TransportError>> control_in(
    ControlIn request);

asio::awaitable<tl::expected<void, TransportError>> control_out(ControlOut request);

// Exactly `length` bytes from endpoint 0x82 within one deadline for the whole read.
asio::awaitable<tl::expected<std::vector<std::uint8_t>, TransportError>> bulk_read(BulkIn request);

// Every byte to endpoint 0x02 in 512-byte pieces, each flushed before the next, one deadline.
asio::awaitable<tl::expected<void, TransportError>> bulk_write(BulkOut request);

// Sleeps on the device's clock (real time for real units).
asio::awaitable<void> sleep(const ClaimedInterface& interface, Timeout duration);
asio::awaitable<void> sleep(const UsbHost& host, Timeout duration);

}  // namespace dsp_device::transport
