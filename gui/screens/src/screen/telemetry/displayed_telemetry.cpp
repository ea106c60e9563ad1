/*
 * Reduces a telemetry snapshot to the values the screen shows. Meters, the cycle warning and the
 * S/PDIF lock come from the DSP frame, which may be absent, while the profile comes from the
 * settings. Sample rate and word length follow the selected audio source.
 */
#include <cmath>

#include <quorvane/screen/telemetry/displayed_telemetry.hpp>

namespace quorvane::screen::telemetry {

namespace {

// A reported 0 counts as 16 bits; unlisted widths become Other.
StreamWordLength word_length_of(std::uint32_t bits) {
    switch (bits) {
        case 0:
        case 16:
            return StreamWordLength::Bits16;
        case 24:
            return StreamWordLength::Bits24;
        default:
            return StreamWordLength::Other;
    }
}

// Code 0 maps to enumerator value 3 and code 5 to 8, so this depends on the numbering of
// StreamRate.
StreamRate usb_stream_rate(std::uint8_t code) {
    // Codes 0..5 are the six rates from 44.1 kHz on; anything else names none.
    return code <= 5 ? static_cast<StreamRate>(code + 3) : StreamRate::NotIndicated;
}

// The range test comes before the cast, so values above NotIndicated collapse into it.
StreamRate channel_status_stream_rate(dsp_device::session::ChannelStatusRate rate) {
    const auto code = static_cast<std::uint8_t>(rate);
    return code <= static_cast<std::uint8_t>(StreamRate::NotIndicated)
               ? static_cast<StreamRate>(code)
               : StreamRate::NotIndicated;
}

}  // namespace

// The decibel value only decides the cut; the returned peak stays linear.
float displayed_peak(float peak) {
    // Computed in single precision; NaN, zero and negative peaks fail the comparison.
    return 20.0f * std::log10(peak) > meter_floor_db ? peak : 0.0f;
}

DisplayedTelemetry displayed_telemetry(const dsp_device::session::TelemetrySnapshot& snapshot) {
    DisplayedTelemetry shown;
    const auto& frame = snapshot.adsp;
    if (frame) {
        MeterBlock meters;
        for (std::size_t i = 0; i < meters.inputs.size(); ++i) {
            meters.inputs[i] = displayed_peak(frame->input_peaks[i]);
        }
        for (std::size_t i = 0; i < meters.outputs.size(); ++i) {
            meters.outputs[i] = {displayed_peak(frame->output_peaks[i]), frame->output_clipped[i]};
        }
        shown.meters = meters;
        // The cycle budget depends on the frame's 192k flag, and a total equal to the budget does
        // not count as exceeded.
        const std::uint32_t budget = frame->flags.rate_192k ? block_budget_192k : block_budget_96k;
        shown.cycles_exceeded = frame->total_cycles > budget;
        shown.spdif_locked = frame->flags.spdif_locked;
    }
    shown.active_profile = static_cast<std::uint8_t>(snapshot.settings.active_profile);
    if (snapshot.settings.audio_source == 0) {
        shown.sample_rate = usb_stream_rate(snapshot.usb_rate);
        // Channel status is used only when the receiver is locked, the data is valid and the
        // stream type is 0. Otherwise rate and word length keep their DisplayedTelemetry defaults.
        shown.word_length = word_length_of(snapshot.usb_resolution);
    } else if (frame && frame->flags.spdif_locked && frame->flags.spdif_valid &&
               frame->channel_status.stream_type == 0) {
        shown.sample_rate =
            channel_status_stream_rate(frame->channel_status.sampling_frequency.rate);
        shown.word_length = word_length_of(frame->channel_status.word_length);
    }
    return shown;
}

}  // namespace quorvane::screen::telemetry
