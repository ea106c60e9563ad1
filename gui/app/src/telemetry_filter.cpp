/*
 * Decides which session events go on to the interface, by comparing what each would show with what
 * was last let through for the same serial number. forward sorts events by type: telemetry and
 * poll health are reduced by project to the parts that matter and compared in pass, while events
 * that restart a unit clear its memory. The memory is last_, one record per serial number, and
 * repeated_ describes only the latest call to forward. While the telemetry window is open, repeats
 * pass as well.
 */
#include <variant>

#include <quorvane/app/telemetry_filter.hpp>
#include <quorvane/base/logger.hpp>

namespace quorvane::telemetry_filter {

namespace {
constexpr std::string_view target = "quorvane::telemetry_filter";
using dsp_device::session::DeviceEvent;
using dsp_device::session::SessionEvent;
}  // namespace

TelemetryProjection project(const dsp_device::session::TelemetrySnapshot& snapshot) {
    TelemetryProjection p{screen::telemetry::displayed_telemetry(snapshot), std::nullopt};
    // The counters stay empty when the snapshot has no adsp part, rather than being filled with
    // zeros.
    if (snapshot.adsp) {
        p.counters = TelemetryProjection::FrameCounters{snapshot.adsp->spdif_lock_losses,
                                                        snapshot.adsp->fault_counters};
    }
    return p;
}

PollHealthProjection project(const dsp_device::session::PollHealth& health) {
    return {health.last_status, health.last_response_len, health.consecutive_failures,
            health.not_answering, health.bad_frame_warned};
}

// The member pointer picks which remembered projection to compare, so one body serves both
// telemetry and poll health. An empty slot equals no projection, so the first event after a reset
// passes.
template <class Projection>
bool TelemetryFilter::pass(const dsp_device::session::SerialNumber& serial,
                           std::optional<Projection> Shown::*slot, Projection projection,
                           bool telemetry_window_open) {
    auto& last = last_[serial].*slot;
    if (!telemetry_window_open && last == projection) {
        count_drop(serial);
        return false;
    }
    // Stored also when the open window forced the event through, so that after it closes the
    // comparison is with the latest values passed.
    last = std::move(projection);
    return true;
}

void TelemetryFilter::count_drop(const dsp_device::session::SerialNumber& serial) {
    // The count covers all units together, so the serial number in the log line is merely that of
    // the unit whose drop reached the interval.
    ++dropped_;
    if (dropped_ % drop_log_interval == 0) {
        log::debug(target, "Dropping telemetry events that change nothing on screen",
                   {{"serial", dsp_protocol::format_serial_number(serial)}, {"dropped", dropped_}});
    }
}

bool TelemetryFilter::forward(const SessionEvent& event, bool telemetry_window_open) {
    // Cleared up front so that no return path leaves the answer of an earlier event behind.
    repeated_ = false;
    const auto* device = std::get_if<SessionEvent::Device>(&event.value);
    if (device == nullptr) {
        return true;
    }
    return std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, DeviceEvent::Attached> ||
                          std::is_same_v<E, DeviceEvent::Reattached> ||
                          std::is_same_v<E, DeviceEvent::Detached> ||
                          std::is_same_v<E, DeviceEvent::Loaded> ||
                          std::is_same_v<E, DeviceEvent::HardwarePresence>) {
                // The unit starts over: its next telemetry is always shown.
                last_.erase(device->serial);
                return true;
            } else if constexpr (std::is_same_v<E, DeviceEvent::Telemetry>) {
                if (!e.snapshot) {
                    return true;
                }
                // This reference stays valid through the call to pass: the record exists by then,
                // so the lookup there inserts nothing.
                auto& frame = last_[device->serial].frame;
                // Compared before frame is overwritten below. A dropped event leaves frame alone,
                // so it holds the last whole snapshot that was let through.
                const bool repeated = frame && *frame == *e.snapshot;
                if (!pass(device->serial, &Shown::telemetry, project(*e.snapshot),
                          telemetry_window_open)) {
                    return false;
                }
                repeated_ = repeated;
                frame = e.snapshot;
                return true;
            } else if constexpr (std::is_same_v<E, DeviceEvent::PollHealth>) {
                return pass(device->serial, &Shown::health, project(e.health),
                            telemetry_window_open);
            } else {
                return true;
            }
        },
        device->event.value);
}

}  // namespace quorvane::telemetry_filter
