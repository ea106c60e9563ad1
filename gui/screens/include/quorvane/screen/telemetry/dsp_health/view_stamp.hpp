// The telemetry window's view version: it rises only when what the shown page reads changes,
// so a frame that changes nothing on that page costs no rebuild and no drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>

namespace quorvane::screen::telemetry::dsp_health {

// What the stamp last saw of the window's inputs.
struct SeenTelemetryInputs {
    bool unit = false;
    dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    dsp_protocol::SerialNumber serial;
    TelemetryPage page = TelemetryPage::Wire;
    bool snapshot = false;
    std::vector<std::uint8_t> raw;
    std::optional<dsp_device::session::PollHealth> health;
    std::optional<ProfileCosts> costs;
    std::optional<dsp_device::capability::SignalGeneratorState> siggen;
    std::optional<dsp_protocol::ConnectSummary> summary;
    std::optional<dsp_device::capability::CalibrationData> calibration;
    TelemetryBaseline baseline;
};

class TelemetryViewStamp {
  public:
    // Notes the view's inputs and returns the version: the same as before when the shown page
    // reads nothing new. The snapshot counts by its reply bytes, not by its handle.
    std::uint64_t version(const std::optional<TelemetrySource>& unit,
                          const TelemetryBaseline& baseline, TelemetryPage page);

  private:
    bool note(const TelemetrySource& unit, const TelemetryBaseline& baseline, TelemetryPage page);

    std::optional<SeenTelemetryInputs> seen_;
    std::uint64_t version_ = 0;
};

}  // namespace quorvane::screen::telemetry::dsp_health
