// Telemetry window fixtures: a decoded frame, its reply bytes, poll health, costs and board data.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>
#include <ui/operation.hpp>
#include <ui/testing/harness.hpp>

namespace telemetry_fixtures {

namespace session = dsp_device::session;
using quorvane::screen::telemetry::dsp_health::TelemetrySource;

// All eight bytes differ, so a text that drops, repeats or reorders one of them does not match.
inline dsp_protocol::SerialNumber serial() {
    return dsp_protocol::SerialNumber{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
}

// A 106-byte reply with the frame's magic and counting payload bytes.
inline std::vector<std::uint8_t> reply_bytes(std::size_t length = 106) {
    // Each byte holds its own index, so a misplaced byte is visible in a dump. The count wraps
    // after 255: byte 256 is 0 again.
    std::vector<std::uint8_t> reply(length);
    for (std::size_t i = 0; i < length; ++i) {
        reply[i] = static_cast<std::uint8_t>(i);
    }
    // The magic takes bytes 18 and 19, low byte first, so 0x1234 would be stored as 34 12. A reply
    // shorter than 20 bytes has no room for it and keeps plain counting bytes.
    if (length >= 20) {
        const std::uint16_t magic = session::telemetry_magic();
        reply[18] = static_cast<std::uint8_t>(magic & 0xFF);
        reply[19] = static_cast<std::uint8_t>(magic >> 8);
    }
    return reply;
}

// The raw bytes and the decoded fields are set separately and are not derived from each other: a
// test that changes one must change the other itself if it needs them to agree.
inline session::TelemetrySnapshot snapshot() {
    session::TelemetrySnapshot s;
    s.raw = reply_bytes();
    s.settings.active_profile = dsp_protocol::ProfileId::Three;
    s.adsp_status = {session::AdspStatus::Ok{}};
    session::AdspData a;
    a.block_number = 123456;
    a.total_cycles = 4'000'000;
    a.fir_accelerator_cycles = 1'234'567;
    a.iir_accelerator_cycles = 2'345'678;
    // Output index 2 is the clipped one, and its peak of 1.5 below is the only peak above 1.0.
    // Keep the two in step when changing either.
    a.output_clipped[2] = true;
    a.output_peaks = {0.5f, 0.25f, 1.5f, 0.0f, 0.0005f, 0.01f, 0.1f, 0.9f};
    a.input_peaks = {0.5f, 0.0f};
    a.flags.spdif_requested = true;
    a.flags.spdif_locked = true;
    a.flags.spdif_valid = true;
    a.channel_status.sampling_frequency = session::sampling_frequency_from_code(3);
    a.channel_status.word_length = 24;
    a.channel_status.channel_number = 1;
    a.chip_temperature = 5504;
    a.fault_counters = {3, 0, 10, 0, 0, 0, 0, 0};
    a.spdif_lock_losses = 2;
    a.asrc_ratio = 4096;
    s.adsp = a;
    return s;
}

inline session::PollHealth health() {
    session::PollHealth h;
    h.last_status = {session::AdspStatus::Ok{}};
    h.last_rx_stats = session::UartRxStats{1000, 0, {0, 0}};
    // Equals the default length of reply_bytes(), which snapshot() uses for its raw reply.
    h.last_response_len = 106;
    h.successful_polls = 42;
    return h;
}

inline dsp_protocol::ConnectSummary summary() {
    dsp_protocol::ConnectSummary s;
    s.encoder_version = 1;
    s.boot.active_bootstream = dsp_protocol::ActiveBootstream::Bootstream2;
    s.boot.page_state = dsp_protocol::BootPageState::Legacy;
    // The pairs {1, 6} and {1, 10} order differently as numbers and as text: 10 is above 6, but
    // the text "1.10" sorts before "1.6".
    s.boot.bootstream1 = {true, {1, 6}};
    s.boot.bootstream2 = {false, {1, 10}};
    return s;
}

inline dsp_device::capability::SignalGeneratorState siggen() {
    dsp_device::capability::SignalGeneratorState s;
    s.armed = true;
    s.rate = 3;
    s.waveform = 4;
    s.amplitude = 1U << 29;
    s.actual_rate = 48000;
    s.actual_frequency = 1'000'000;
    return s;
}

// Everything a unit can report, owned together so the source's pointers stay valid.
struct Unit {
    // The initializers need the namespace prefix: inside the struct, the plain name snapshot means
    // this member and not the function that fills it. The same holds for health, siggen and
    // summary.
    session::TelemetrySnapshot snapshot = telemetry_fixtures::snapshot();
    session::PollHealth health = telemetry_fixtures::health();
    quorvane::ProfileCosts costs{quorvane::CostUnavailable::DraftExceedsLimit,
                                 quorvane::CostUnavailable::StillReading, 3};
    dsp_device::capability::SignalGeneratorState siggen = telemetry_fixtures::siggen();
    dsp_protocol::ConnectSummary summary = telemetry_fixtures::summary();
    dsp_device::capability::CalibrationData calibration;

    // The result points into this Unit, so the Unit must outlive it and must not be a temporary.
    // Copying or moving the Unit does not redirect a source made earlier, while a member changed
    // later is seen through it.
    [[nodiscard]] TelemetrySource source() const {
        TelemetrySource s;
        s.serial = serial();
        s.snapshot = &snapshot;
        s.health = &health;
        s.profile_cost = &costs;
        s.siggen_state = &siggen;
        s.connect_summary = &summary;
        s.calibration = &calibration;
        return s;
    }
};

// Every text the tree shows, in tree order, with its left edge.
struct ShownText {
    std::string text;
    float x = 0;
    float y = 0;
};

// Overrides only the text callback; what the walk reports about other widgets is left to the base
// class. Each text is copied, so the list stays valid after the view is gone.
class TextCollector final : public ui::operation::Operation {
  public:
    std::vector<ShownText> texts;
    void text(const ui::widget::Id*, const ui::Rectangle& bounds, std::string_view t) override {
        texts.push_back({std::string(t), bounds.x, bounds.y});
    }
};

// The harness walks the widget tree once and calls the collector for each text, which gives the
// tree order. The list describes that moment: after the view changes, call this again.
inline std::vector<ShownText> shown_texts(ui::testing::Harness& harness) {
    TextCollector collector;
    harness.operate(collector);
    return collector.texts;
}

// Drops the positions and keeps the order, for comparing against a plain list of expected strings.
inline std::vector<std::string> texts_only(const std::vector<ShownText>& shown) {
    std::vector<std::string> out;
    for (const auto& t : shown) {
        out.push_back(t.text);
    }
    return out;
}

// Compares whole texts: "42" is not found in a view that shows only "42 polls".
inline bool shows(const std::vector<std::string>& texts, std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace telemetry_fixtures
