/*
 * Drives the signal generator through control requests that arm it, stop it, configure it and read
 * its state. The siggen_extended flag selects one of two wire layouts for configuring and reading.
 * The extended one carries frequency and amplitude as 32-bit numbers, while the narrow one has a
 * level byte for two amplitudes and no requested frequency. Parameters that fail the checks here
 * are refused before anything is sent.
 */
#include <fmt/format.h>

#include <dsp_device/capability/request.hpp>
#include <dsp_device/capability/siggen.hpp>

namespace dsp_device::capability {
namespace {

// Appends the least significant byte first: 0x12345678 is sent as 78 56 34 12.
void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Inverse of put_u32. There is no bounds check, so `at + 3` must lie inside `bytes`. The casts
// come before the shifts because a plain byte would be promoted to int, and a top byte of 0x80 or
// more would reach its sign bit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

std::string_view siggen_waveform_name(std::uint8_t code) {
    switch (code) {
        case 0:
            return "Sine";
        case 1:
            return "J-Test";
        case 2:
            return "J-Test (carrier only)";
        case 3:
            return "J-Test 24-bit";
        default:
            return "unrecognised";
    }
}

std::string_view siggen_frequency_mode_name(std::uint8_t code) {
    switch (code) {
        case 0:
            return "Exact 1 kHz";
        case 1:
            return "Bin-locked";
        case 2:
            return "Arbitrary";
        default:
            return "unrecognised";
    }
}

std::string_view siggen_fft_length_name(std::uint8_t code) {
    switch (code) {
        case 0:
            return "32K";
        case 1:
            return "64K";
        case 2:
            return "128K";
        case 3:
            return "256K";
        case 4:
            return "512K";
        default:
            return "unrecognised";
    }
}

std::string_view siggen_channels_name(std::uint8_t code) {
    switch (code) {
        case 0:
            return "Both";
        case 1:
            return "Left";
        case 2:
            return "Right";
        default:
            return "unrecognised";
    }
}

// The codes do not rise with the rate: 1 is 192 kHz and 2 is 44.1 kHz, so they cannot be compared
// as if they were rates.
std::string_view siggen_rate_name(std::uint8_t code) {
    switch (code) {
        case 0:
            return "96 kHz";
        case 1:
            return "192 kHz";
        case 2:
            return "44.1 kHz";
        case 3:
            return "48 kHz";
        default:
            return "unrecognised";
    }
}

asio::awaitable<tl::expected<void, DeviceError>> siggen_arm(const ConnectedUnit& unit,
                                                            std::uint32_t guard) {
    std::vector<std::uint8_t> payload;
    put_u32(payload, guard);
    return request_out(unit.interface, 176, 0, std::move(payload));
}

asio::awaitable<tl::expected<void, DeviceError>> siggen_stop(const ConnectedUnit& unit) {
    return request_out(unit.interface, 177, 0);
}

asio::awaitable<tl::expected<void, DeviceError>> siggen_configure(
    const ConnectedUnit& unit, const SignalGeneratorParameters& p) {
    // This holds for both layouts: a waveform other than code 0 is accepted at full scale only.
    if (p.waveform != 0 && p.amplitude != siggen_full_scale) {
        co_return tl::unexpected(
            DeviceError{DeviceError::RefusedParameters{jtest_full_scale_only}});
    }
    std::vector<std::uint8_t> payload;
    // The extended payload is six single bytes and two 32-bit values, 14 bytes in all. The narrow
    // one is 7 bytes and puts the level before the channels.
    if (unit.capabilities.siggen_extended) {
        payload = {1, p.rate, p.frequency_mode, p.fft_length, p.channels, p.waveform};
        put_u32(payload, p.frequency);
        put_u32(payload, p.amplitude);
    } else {
        const bool level_ok =
            p.amplitude == siggen_full_scale || p.amplitude == siggen_minus_60_dbfs;
        // Frequency mode 2 is the arbitrary one, and this layout has no field to say which
        // frequency is wanted.
        if (!level_ok || p.frequency_mode == 2) {
            co_return tl::unexpected(
                DeviceError{DeviceError::RefusedParameters{narrow_siggen_refusal}});
        }
        // The check above leaves two amplitudes, so whatever is not full scale here is -60 dBFS.
        const std::uint8_t level = p.amplitude == siggen_full_scale ? 0 : 1;
        payload = {1, p.rate, p.frequency_mode, p.fft_length, level, p.channels, p.waveform};
    }
    co_return co_await request_out(unit.interface, 178, 0, std::move(payload));
}

asio::awaitable<tl::expected<SignalGeneratorState, DeviceError>> siggen_read_state(
    const ConnectedUnit& unit) {
    const bool wide = unit.capabilities.siggen_extended;
    const std::uint16_t expected = wide ? 20 : 17;
    auto reply = co_await request_in(unit.interface, 179, 0, expected);
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    const auto& b = *reply;
    // The exact length is what makes the fixed indexes below valid: the extended layout reads up
    // to index 19, the narrow one up to index 16.
    if (b.size() != expected) {
        co_return tl::unexpected(DeviceError{DeviceError::UnexpectedLength{expected, b.size()}});
    }
    SignalGeneratorState s;
    s.armed = b[0] != 0;
    s.enabled = b[1] != 0;
    s.rate = b[2];
    s.frequency_mode = b[3];
    s.fft_length = b[4];
    if (wide) {
        s.channels = b[5];
        s.host_streaming = b[6] != 0;
        s.waveform = b[7];
        s.actual_rate = u32_at(b, 8);
        s.actual_frequency = u32_at(b, 12);
        s.amplitude = u32_at(b, 16);
    } else {
        if (b[5] > 1) {
            co_return tl::unexpected(DeviceError::decode(fmt::format(
                "signal generator reported level {}, which the narrow wire has no value for",
                b[5])));
        }
        // Reverses the level mapping of siggen_configure, so callers see an amplitude in the same
        // form from either layout.
        s.amplitude = b[5] == 0 ? siggen_full_scale : siggen_minus_60_dbfs;
        s.channels = b[6];
        s.host_streaming = b[7] != 0;
        s.actual_rate = u32_at(b, 8);
        s.actual_frequency = u32_at(b, 12);
        // The waveform comes last in the narrow reply, behind the two 32-bit values, whereas the
        // extended reply has it at index 7.
        s.waveform = b[16];
    }
    co_return s;
}

}  // namespace dsp_device::capability
