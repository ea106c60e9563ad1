// The board page's per-channel calibration rows and the calibration record's figures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <dsp_device/capability/types.hpp>
#include <dsp_protocol/types.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::telemetry::board {

// The calibration record's figures, in board channel order.
struct CalibrationFigures {
    float fs_voltage_domain0 = 0.0f;
    std::array<std::int16_t, 8> h2{};
    std::array<std::int16_t, 8> h3{};
    std::array<std::int16_t, 8> thd_n{};             // tenths of a dB
    std::array<std::uint16_t, 8> dnr{};              // tenths of a dB
    std::optional<std::array<float, 8>> fs_voltage;  // absent from the short record
    friend bool operator==(const CalibrationFigures&, const CalibrationFigures&) = default;
};

// Decodes request 19's record as read (little-endian).
[[nodiscard]] CalibrationFigures calibration_figures(
    const dsp_device::capability::CalibrationData& data);

// Board position shown as screen channel k + 1 on the eight-output model.
inline constexpr std::array<std::uint8_t, 8> PCB_STAGGER{0, 7, 1, 6, 2, 5, 3, 4};

// The record entry shown as channel n (1-based) on this model.
[[nodiscard]] std::size_t calibration_entry(dsp_protocol::DeviceModel model, std::size_t channel);

// "H2 1   H3 2   THD+N -105.3 dB   DNR 112.0 dB   FS 2.000 V".
[[nodiscard]] std::string board_channel_text(const CalibrationFigures& figures, std::size_t entry);

// Appends the row of channel n.
void board_info_rows(std::vector<ui::Element>& rows, dsp_protocol::DeviceModel model,
                     const CalibrationFigures& figures, std::size_t channel);

}  // namespace quorvane::screen::telemetry::board
