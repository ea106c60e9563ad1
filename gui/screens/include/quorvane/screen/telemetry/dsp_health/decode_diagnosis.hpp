// Why the ADSP telemetry frame of a unit's poll reply stops decoding, as one sentence.
#pragma once

#include <optional>
#include <string>

#include <dsp_device/session/telemetry.hpp>

namespace quorvane::screen::telemetry::dsp_health {

// The likely cause of the last frame-decode outcome, judged with the controller's UART receive
// counters (absent from builds that do not report them); nothing when there is no known cause.
[[nodiscard]] std::optional<std::string> telemetry_decode_diagnosis(
    const dsp_device::session::AdspStatus& status,
    const std::optional<dsp_device::session::UartRxStats>& rx_stats);

}  // namespace quorvane::screen::telemetry::dsp_health
