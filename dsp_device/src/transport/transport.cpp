/*
 * Opens the configurator interface of a USB device and runs control and bulk transfers on it as
 * asio coroutines. Transfers start with a callback that detail::async_transfer turns into
 * something to await, and a status other than Completed comes back as a TransportError value.
 * Control requests hand their timeout to submit_control, while bulk requests race their transfers
 * against a steady timer of their own. Delays and timeouts are first multiplied by the time scale
 * of the host or interface, so they shrink along with a faster clock.
 */
#include <algorithm>
#include <utility>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <async/blocking_pool.hpp>
#include <dsp_device/transport/transport.hpp>

#include "transport/async_transfer.hpp"

namespace dsp_device::transport {

using namespace asio::experimental::awaitable_operators;

namespace {

// A scale of 1.0 skips floating point and keeps the duration exact. Otherwise the scaled count is
// read back as nanoseconds, so Timeout has to count nanoseconds: 5 s at 0.001 becomes 5,000,000
// ns, or 5 ms.
std::chrono::steady_clock::duration scaled(Timeout duration, double scale) {
    if (scale == 1.0) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    }
    const auto ticks = static_cast<double>(duration.count()) * scale;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::nano>(ticks));
}

// Both arguments are taken by value because the body starts only when awaited, possibly after the
// caller's own objects are gone.
asio::awaitable<void> sleep_scaled(Timeout duration, double scale) {
    asio::steady_timer timer(co_await asio::this_coro::executor, scaled(duration, scale));
    co_await timer.async_wait(asio::use_awaitable);
}

std::chrono::milliseconds whole_milliseconds(Timeout timeout, double scale) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(scaled(timeout, scale));
    return std::max(ms, std::chrono::milliseconds(1));
}

// The transfer raced against a deadline; nothing when the deadline came first (the transfer has
// then been cancelled and its completion collected).
asio::awaitable<std::optional<TransferResult>> transfer_before(asio::steady_timer& deadline,
                                                               ClaimedInterface& interface,
                                                               std::uint8_t endpoint,
                                                               std::vector<std::uint8_t> buffer) {
    // The closure moves its buffer out, so it can submit only once. It holds the interface by
    // reference, which the calling coroutine keeps alive in its frame while it waits here.
    auto transfer = detail::async_transfer(
        [&interface, endpoint, buffer = std::move(buffer)](TransferCallback done) mutable {
            return interface.submit_bulk(endpoint, std::move(buffer), std::move(done));
        });
    // The deadline's wait ends as a value when it loses, so a transfer that wins throws nothing.
    auto outcome =
        co_await (std::move(transfer) ||
                  deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    // Index 0 is the transfer and index 1 the timer. When the timer wins, bytes the cancelled
    // transfer may have brought are dropped.
    if (auto* result = std::get_if<0>(&outcome)) {
        co_return std::move(*result);
    }
    co_return std::nullopt;
}

// A failed lookup passes on only its text, as an I/O error. The bulk check comes before any
// transfer is submitted.
tl::expected<EndpointInfo, TransportError> open_endpoint(ClaimedInterface& interface,
                                                         std::uint8_t address) {
    auto endpoint = interface.endpoint(address);
    if (!endpoint) {
        return tl::unexpected(TransportError::io(endpoint.error().text));
    }
    if (!endpoint->is_bulk) {
        return tl::unexpected(TransportError::io("incorrect endpoint type"));
    }
    return *endpoint;
}

}  // namespace

// Rounds bulk_transfer_bytes up to whole packets, since an IN buffer that ends inside a packet can
// overflow. Were the constant 1000, packets of 512 would give (1000 + 511) / 512 * 512 = 1024. A
// packet size of zero is caught first because it would divide by zero.
std::size_t bulk_transfer_size(std::uint16_t max_packet_size) {
    if (max_packet_size == 0) {
        return bulk_transfer_bytes;
    }
    const std::size_t packet = max_packet_size;
    if (packet >= bulk_transfer_bytes) {
        return packet;
    }
    return (bulk_transfer_bytes + packet - 1) / packet * packet;
}

// Cancelled counts as a time-out. Callers handle Completed before coming here; if it did arrive,
// it would turn into an I/O error like Busy and Error.
TransportError map_control_outcome(UsbStatus status, const std::string& text) {
    switch (status) {
        case UsbStatus::TimedOut:
        case UsbStatus::Cancelled:
            return TransportError::timed_out();
        case UsbStatus::Stalled:
            return TransportError::stalled();
        case UsbStatus::Disconnected:
            return TransportError::disconnected();
        case UsbStatus::Completed:
        case UsbStatus::Busy:
        case UsbStatus::Error:
            break;
    }
    return TransportError::io(text);
}

// An expired bulk deadline does not pass through here: transfer_before reports it as an empty
// optional.
TransportError map_bulk_outcome(UsbStatus status, const std::string& text) {
    return map_control_outcome(status, text);
}

// Not a coroutine itself: the scale is read during the call, so the interface need not outlive it.
asio::awaitable<void> sleep(const ClaimedInterface& interface, Timeout duration) {
    return sleep_scaled(duration, interface.time_scale());
}

asio::awaitable<void> sleep(const UsbHost& host, Timeout duration) {
    return sleep_scaled(duration, host.time_scale());
}

asio::awaitable<tl::expected<Interface, OpenError>> open_configurator_interface(
    const DeviceInfo& device) {
    const auto host = device.host;
    if (!host) {
        co_return tl::unexpected(
            OpenError{OpenError::Transport{TransportError::io("no USB host for the device")}});
    }
    // The device reference is read again after this wait, so the caller must keep it alive until
    // then.
    co_await sleep(*host, settle_delay);

    // Busy, whether from opening or from claiming, is kept apart so the caller can tell an
    // interface in use from other failures.
    auto to_open_error = [](const UsbFailure& failure) {
        if (failure.status == UsbStatus::Busy) {
            return OpenError{OpenError::InterfaceClaimed{}};
        }
        return OpenError{OpenError::Transport{TransportError::io(failure.text)}};
    };

    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    auto open_and_claim = [host, device]() -> tl::expected<Interface, UsbFailure> {
        auto opened = host->open(device);
        if (!opened) {
            return tl::unexpected(opened.error());
        }
        // The device handle goes once the claim is done; the interface keeps the device open.
        return (*opened)->claim_interface(configurator_interface);
    };
    auto claimed = co_await async::run_blocking(std::move(open_and_claim));
    if (!claimed) {
        co_return tl::unexpected(to_open_error(claimed.error()));
    }
    co_return std::move(*claimed);
}

asio::awaitable<tl::expected<std::vector<std::uint8_t>, TransportError>> control_in(
    ControlIn request) {
    const SetupPacket setup{control_in_request_type, request.request, request.value,
                            static_cast<std::uint16_t>(configurator_interface), request.length};
    // This copy of the handle stays in the coroutine frame, as does the setup packet, so the
    // lambda below can capture by reference across the wait.
    auto interface = request.interface;
    const auto timeout = whole_milliseconds(request.timeout, interface->time_scale());
    auto result = co_await detail::async_transfer([&](TransferCallback done) {
        return interface->submit_control(setup, {}, timeout, std::move(done));
    });
    if (result.status != UsbStatus::Completed) {
        co_return tl::unexpected(map_control_outcome(result.status, result.error_text));
    }
    // A longer reply is cut to the length asked for. A shorter one still succeeds, so callers must
    // check the size themselves.
    if (result.data.size() > request.length) {
        result.data.resize(request.length);
    }
    co_return std::move(result.data);
}

asio::awaitable<tl::expected<void, TransportError>> control_out(ControlOut request) {
    // The length is read here, before the payload is moved away below. The field has 16 bits, so a
    // payload must not exceed 65535 bytes.
    const SetupPacket setup{control_out_request_type, request.request, request.value,
                            static_cast<std::uint16_t>(configurator_interface),
                            static_cast<std::uint16_t>(request.payload.size())};
    auto interface = request.interface;
    const auto timeout = whole_milliseconds(request.timeout, interface->time_scale());
    auto result = co_await detail::async_transfer([&](TransferCallback done) {
        return interface->submit_control(setup, std::move(request.payload), timeout,
                                         std::move(done));
    });
    if (result.status != UsbStatus::Completed) {
        co_return tl::unexpected(map_control_outcome(result.status, result.error_text));
    }
    co_return tl::expected<void, TransportError>{};
}

asio::awaitable<tl::expected<std::vector<std::uint8_t>, TransportError>> bulk_read(BulkIn request) {
    auto interface = request.interface;
    auto endpoint = open_endpoint(*interface, bulk_in_endpoint);
    if (!endpoint) {
        co_return tl::unexpected(endpoint.error());
    }
    const std::size_t chunk = bulk_transfer_size(endpoint->max_packet_size);
    // One deadline covers the whole read. Losing a race cancels only the wait, not the expiry
    // time, so later transfers get just the time that is left.
    asio::steady_timer deadline(co_await asio::this_coro::executor,
                                scaled(request.timeout, interface->time_scale()));

    std::vector<std::uint8_t> out;
    out.reserve(request.length);
    // A length of zero returns an empty vector without a transfer. Any failure inside the loop
    // discards the bytes gathered so far.
    while (out.size() < request.length) {
        // Asks for a full chunk even when fewer bytes remain, which keeps the buffer at whole
        // packets.
        std::vector<std::uint8_t> buffer(chunk);
        auto result =
            co_await transfer_before(deadline, *interface, bulk_in_endpoint, std::move(buffer));
        if (!result) {
            co_return tl::unexpected(TransportError::timed_out());
        }
        if (result->status != UsbStatus::Completed) {
            co_return tl::unexpected(map_bulk_outcome(result->status, result->error_text));
        }
        // A completed transfer without data adds nothing to the output, so it ends the read
        // instead of looping until the deadline.
        if (result->data.empty()) {
            co_return tl::unexpected(TransportError::io("early eof"));
        }
        // Surplus bytes of the last transfer go with it.
        const std::size_t take = std::min(result->data.size(), request.length - out.size());
        out.insert(out.end(), result->data.begin(),
                   result->data.begin() + static_cast<std::ptrdiff_t>(take));
    }
    co_return out;
}

asio::awaitable<tl::expected<void, TransportError>> bulk_write(BulkOut request) {
    auto interface = request.interface;
    auto endpoint = open_endpoint(*interface, bulk_out_endpoint);
    if (!endpoint) {
        co_return tl::unexpected(endpoint.error());
    }
    const std::size_t chunk = bulk_transfer_size(endpoint->max_packet_size);
    asio::steady_timer deadline(co_await asio::this_coro::executor,
                                scaled(request.timeout, interface->time_scale()));

    std::size_t offset = 0;
    while (offset < request.bytes.size()) {
        // With a chunk of 512, 1200 bytes go out as 512, 512 and 176. Empty input sends nothing
        // and succeeds.
        const std::size_t piece = std::min(chunk, request.bytes.size() - offset);
        const auto first = request.bytes.begin() + static_cast<std::ptrdiff_t>(offset);
        std::vector<std::uint8_t> buffer(first, first + static_cast<std::ptrdiff_t>(piece));
        auto result =
            co_await transfer_before(deadline, *interface, bulk_out_endpoint, std::move(buffer));
        if (!result) {
            co_return tl::unexpected(TransportError::timed_out());
        }
        if (result->status != UsbStatus::Completed) {
            co_return tl::unexpected(map_bulk_outcome(result->status, result->error_text));
        }
        // Moves on only after Completed. If a later piece fails, the earlier ones have already
        // gone out, and the error does not say how many.
        offset += piece;
    }
    co_return tl::expected<void, TransportError>{};
}

std::string_view to_string(LinkSpeed speed) {
    switch (speed) {
        case LinkSpeed::Low:
            return "Low";
        case LinkSpeed::Full:
            return "Full";
        case LinkSpeed::High:
            return "High";
        case LinkSpeed::Super:
            return "Super";
        case LinkSpeed::SuperPlus:
            return "SuperPlus";
    }
    // Reached only by a value outside the enumerators.
    return "Low";
}

// An unknown speed gives false, so only a link reported as Low or Full counts as slow.
bool below_high_speed(std::optional<LinkSpeed> speed) {
    return speed && (*speed == LinkSpeed::Low || *speed == LinkSpeed::Full);
}

}  // namespace dsp_device::transport
