// Why a transfer failed, as every caller sees it.
#pragma once

#include <cstdint>
#include <string>

namespace dsp_device::transport {

struct TransportError {
    enum class Kind : std::uint8_t { Disconnected = 0, TimedOut = 1, Stalled = 2, Io = 3 };

    Kind kind = Kind::Io;
    std::string io_text;  // the I/O error's own text; only for Io

    static TransportError disconnected() { return {Kind::Disconnected, {}}; }
    static TransportError timed_out() { return {Kind::TimedOut, {}}; }
    static TransportError stalled() { return {Kind::Stalled, {}}; }
    static TransportError io(std::string text) { return {Kind::Io, std::move(text)}; }

    bool is_stall() const { return kind == Kind::Stalled; }
    friend bool operator==(const TransportError&, const TransportError&) = default;
};

// "device disconnected", "transfer timed out", "device stalled the request",
// "usb i/o error: {}".
std::string to_string(const TransportError& error);

}  // namespace dsp_device::transport
