/*
 * Decodes the raw calibration record of a DSP device into numeric figures and renders them as one
 * text row per channel. calibration_figures does the byte-level unpacking once; board_info_rows
 * then maps a channel number to a table entry through calibration_entry and formats that entry
 * with board_channel_text. Channels count from 1, while the figure arrays are indexed from 0 in an
 * order that depends on the device model.
 */
#include <algorithm>
#include <bit>
#include <span>

#include <fmt/format.h>

#include <quorvane/screen/telemetry/board.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <quorvane/stop.hpp>

namespace quorvane::screen::telemetry::board {
namespace {

using dsp_health::fixed;

// Little-endian read: bytes 0x34, 0x12 give 0x1234. There is no bounds check, so the caller must
// keep at + 1 inside the span.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

float f32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Each byte is widened before shifting, because a byte of 0x80 or more shifted left by 24
    // would not fit a signed int.
    const std::uint32_t word = static_cast<std::uint32_t>(bytes[at]) |
                               (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                               (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                               (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    return std::bit_cast<float>(word);
}

template <class T>
std::array<T, 8> eight_at(std::span<const std::uint8_t> block, std::size_t at) {
    std::array<T, 8> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Casting the 16-bit word to T decides the sign: 0xFFFE becomes -2 for int16_t but 65534
        // for uint16_t.
        values[i] = static_cast<T>(u16_at(block, at + 2 * i));
    }
    return values;
}

std::string full_scale_text(const CalibrationFigures& figures, std::size_t entry) {
    if (!figures.fs_voltage) {
        return "not reported by this firmware";
    }
    const float volts = (*figures.fs_voltage)[entry];
    // Zero marks an entry without a measurement, which is distinct from the whole table being
    // absent above.
    if (volts == 0.0f) {
        return "never measured";
    }
    return fmt::format("{} V", fixed(static_cast<double>(volts), 3));
}

}  // namespace

CalibrationFigures calibration_figures(const dsp_device::capability::CalibrationData& data) {
    CalibrationFigures figures;
    figures.fs_voltage_domain0 = std::bit_cast<float>(data.word0);
    const std::span<const std::uint8_t> block(data.block0);
    // Four tables of eight 16-bit values lie back to back, 16 bytes each, filling bytes 0 to 63.
    figures.h2 = eight_at<std::int16_t>(block, 0);
    figures.h3 = eight_at<std::int16_t>(block, 16);
    figures.thd_n = eight_at<std::int16_t>(block, 32);
    figures.dnr = eight_at<std::uint16_t>(block, 48);
    if (data.extended) {
        const auto& x = *data.extended;
        std::array<float, 8> volts{};
        volts[0] = std::bit_cast<float>(x.word68);
        for (std::size_t i = 0; i < 4; ++i) {
            volts[1 + i] = f32_at(x.block72, 4 * i);
        }
        // One 64-bit field carries two floats: the low half is entry 5, the high half entry 6.
        volts[5] = std::bit_cast<float>(static_cast<std::uint32_t>(x.value88 & 0xFFFF'FFFFU));
        volts[6] = std::bit_cast<float>(static_cast<std::uint32_t>(x.value88 >> 32));
        volts[7] = std::bit_cast<float>(x.word96);
        figures.fs_voltage = volts;
    }
    return figures;
}

std::size_t calibration_entry(dsp_protocol::DeviceModel model, std::size_t channel) {
    if (model == dsp_protocol::DeviceModel::Pellow) {
        if (channel < 1 || channel > 4) {
            stop_on_broken_invariant("calibration channel index out of range");
        }
        return channel - 1;
    }
    // Inverse lookup: the result is the position holding channel - 1, so if PCB_STAGGER[2] were 0,
    // channel 1 would give entry 2. Channel 0 wraps to a huge unsigned value here and is rejected
    // by the range test below.
    const auto* found =
        std::find(PCB_STAGGER.begin(), PCB_STAGGER.end(), static_cast<std::size_t>(channel - 1));
    if (channel < 1 || channel > 8 || found == PCB_STAGGER.end()) {
        stop_on_broken_invariant(
            "PCB_STAGGER is a permutation of 0..8, so every value appears once");
    }
    return static_cast<std::size_t>(found - PCB_STAGGER.begin());
}

std::string board_channel_text(const CalibrationFigures& figures, std::size_t entry) {
    // THD+N and DNR are stored in tenths of a dB, so -1005 prints as -100.5.
    return fmt::format("H2 {}   H3 {}   THD+N {} dB   DNR {} dB   FS {}", figures.h2[entry],
                       figures.h3[entry], fixed(figures.thd_n[entry] / 10.0, 1),
                       fixed(figures.dnr[entry] / 10.0, 1), full_scale_text(figures, entry));
}

void board_info_rows(std::vector<ui::Element>& rows, dsp_protocol::DeviceModel model,
                     const CalibrationFigures& figures, std::size_t channel) {
    const std::size_t entry = calibration_entry(model, channel);
    rows.push_back(
        dsp_health::labelled_row(fmt::format("Channel {}", channel),
                                 dsp_health::StyledText{board_channel_text(figures, entry)}));
}

}  // namespace quorvane::screen::telemetry::board
