/*
 * Gives a telemetry page a version number that goes up when an input that page reads has changed,
 * so a caller can compare versions to learn whether to redraw. The stamp keeps copies of the
 * inputs last seen; version() compares the current ones through note(), which updates the copies
 * as it goes, and adds one at most per call.
 */
#include <algorithm>

#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

template <class T>
void note_value(T& seen, const T& now, bool& changed) {
    if (!(seen == now)) {
        seen = now;
        changed = true;
    }
}

// Compares contents, not addresses, and keeps its own copy, so a new object with equal contents is
// no change. Null clears the copy and counts as a change only if there was one.
template <class T>
void note_pointer(std::optional<T>& seen, const T* now, bool& changed) {
    if (now == nullptr) {
        if (seen) {
            seen.reset();
            changed = true;
        }
        return;
    }
    if (!seen || !(*seen == *now)) {
        seen = *now;
        changed = true;
    }
}

}  // namespace

bool TelemetryViewStamp::note(const TelemetrySource& unit, const TelemetryBaseline& baseline,
                              TelemetryPage page) {
    bool changed = false;
    if (!seen_) {
        seen_.emplace();
        changed = true;
    }
    SeenTelemetryInputs& s = *seen_;
    // After a spell without a unit this flag is false, so the unit's return counts as a change
    // even if its other fields match the blank record.
    note_value(s.unit, true, changed);
    note_value(s.model, unit.model, changed);
    note_value(s.serial, unit.serial, changed);
    if (s.page != page) {
        s.page = page;
        // Another page reads other inputs: take them all afresh.
        const bool unit_seen = s.unit;
        // The reset also wipes the fields noted above, so they are put back; otherwise the next
        // call would report them as changed again.
        s = SeenTelemetryInputs{};
        s.unit = unit_seen;
        s.model = unit.model;
        s.serial = unit.serial;
        s.page = page;
        changed = true;
    }
    // These two pages do not depend on the polled frame, so new poll data leaves their version
    // alone.
    const bool reads_frame = page != TelemetryPage::SignalGenerator && page != TelemetryPage::Board;
    if (reads_frame) {
        note_value(s.snapshot, unit.snapshot != nullptr, changed);
        if (unit.snapshot != nullptr && !std::ranges::equal(s.raw, unit.snapshot->raw)) {
            s.raw.assign(unit.snapshot->raw.begin(), unit.snapshot->raw.end());
            changed = true;
        }
    }
    switch (page) {
        case TelemetryPage::Wire:
            note_pointer(s.health, unit.health, changed);
            break;
        case TelemetryPage::DspHealth:
            note_value(s.baseline, baseline, changed);
            break;
        case TelemetryPage::AudioIo:
            break;
        case TelemetryPage::ProfileCost:
            note_pointer(s.costs, unit.profile_cost, changed);
            break;
        case TelemetryPage::SignalGenerator:
            note_pointer(s.siggen, unit.siggen_state, changed);
            break;
        case TelemetryPage::Board:
            note_pointer(s.summary, unit.connect_summary, changed);
            note_pointer(s.calibration, unit.calibration, changed);
            break;
    }
    return changed;
}

std::uint64_t TelemetryViewStamp::version(const std::optional<TelemetrySource>& unit,
                                          const TelemetryBaseline& baseline, TelemetryPage page) {
    page = telemetry_page(static_cast<std::uint8_t>(page));
    bool changed = false;
    if (unit) {
        changed = note(*unit, baseline, page);
    } else if (!seen_ || seen_->unit) {
        seen_.emplace();
        changed = true;
    }
    if (changed) {
        ++version_;
    }
    return version_;
}

}  // namespace quorvane::screen::telemetry::dsp_health
