// The telemetry window's content: the unit header, the column of page tabs and the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <dsp_device/capability/types.hpp>
#include <dsp_device/session/telemetry.hpp>
#include <dsp_protocol/connect.hpp>
#include <quorvane/screen/telemetry/baseline.hpp>
#include <quorvane/screens/profile_costs.hpp>
#include <ui/element.hpp>

namespace quorvane {
struct DeviceEntry;
}

namespace quorvane::screen::telemetry::dsp_health {

enum class TelemetryPage : std::uint8_t {
    Wire = 0,
    DspHealth = 1,
    AudioIo = 2,
    ProfileCost = 3,
    SignalGenerator = 4,
    Board = 5,
};

inline constexpr std::array<std::string_view, 6> telemetry_page_labels{
    "Wire", "DSP health", "Audio I/O", "Profile cost", "Signal generator", "Board"};

// The stored tab byte is kept unchecked; one above 5 shows the first page.
[[nodiscard]] TelemetryPage telemetry_page(std::uint8_t stored);

// What the window reads of a physical unit in normal mode; every pointer may be null.
struct TelemetrySource {
    dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    dsp_protocol::SerialNumber serial;
    const dsp_device::session::TelemetrySnapshot* snapshot = nullptr;
    const dsp_device::session::PollHealth* health = nullptr;
    const ProfileCosts* profile_cost = nullptr;
    const dsp_device::capability::SignalGeneratorState* siggen_state = nullptr;
    // False on a build without the arm guard word, whose Signal Generator dialog cannot request
    // the state either.
    bool siggen_drivable = true;
    // The connect summary and the calibration read beside it; no summary, no board data.
    const dsp_protocol::ConnectSummary* connect_summary = nullptr;
    const dsp_device::capability::CalibrationData* calibration = nullptr;
};

// What the window publishes: the page tab pressed, by its page byte.
struct PageTabPressed {
    std::uint8_t tab = 0;
};

// The unit's telemetry inputs as its entry holds them.
[[nodiscard]] TelemetrySource telemetry_source(const DeviceEntry& entry);

// The whole window; no source: only the centred "no device" sentence. Publishes
// `PageTabPressed`.
[[nodiscard]] ui::Element dsp_health_view(const std::optional<TelemetrySource>& unit,
                                          const TelemetryBaseline& baseline, TelemetryPage page);
// The application view's form: `entry` only for a physical unit in normal mode.
[[nodiscard]] ui::Element dsp_health_view(const DeviceEntry* entry,
                                          const TelemetryBaseline& baseline, TelemetryPage page);

// The six pages.
[[nodiscard]] ui::Element wire_page(const TelemetrySource& unit);
[[nodiscard]] ui::Element dsp_health_page(const TelemetrySource& unit,
                                          const TelemetryBaseline& baseline);
[[nodiscard]] ui::Element audio_io_page(const TelemetrySource& unit);
[[nodiscard]] ui::Element profile_cost_page(const TelemetrySource& unit);
[[nodiscard]] ui::Element signal_generator_page(const TelemetrySource& unit);
[[nodiscard]] ui::Element board_page(const TelemetrySource& unit);

inline constexpr std::string_view no_unit_text = "No device with telemetry support is selected";

}  // namespace quorvane::screen::telemetry::dsp_health
