/*
 * Decides whether the main window should be fitted to its content on first launch, and gathers the
 * figures for that fit. The decision waits until the selected unit's layout has been measured,
 * then uses up its one chance whether or not a fit follows. The task takes the same measurement
 * and asks the window for its size, scale factor, monitor size and maximized state in turn. One
 * query record is passed from answer to answer, and the last answer turns it into the fit message.
 */
#include <cmath>

#include <quorvane/app/first_launch_fit.hpp>
#include <quorvane/base/logger.hpp>

namespace quorvane {

namespace {

constexpr std::string_view target = "quorvane::quorvane";

// The selected unit's screen measurement, when the unit, its selected slot's editor and the
// measurement are all there.
const widget::profile_layout::ProfileLayoutReport* ready_measurement(const AppState& state) {
    if (!state.selected_device) {
        return nullptr;
    }
    const auto it = state.devices.normal_units.find(*state.selected_device);
    if (it == state.devices.normal_units.end()) {
        return nullptr;
    }
    const DeviceEntry& entry = it->second;
    // The selected slot's editor must be loaded as well; a layout report without it does not count
    // as ready.
    if (screen::editor::loaded_editor(entry.slots, entry.selected_slot) == nullptr ||
        !entry.normal.layout_report) {
        return nullptr;
    }
    return &*entry.normal.layout_report;
}

// The fit's answers so far, passed along the chain of window queries.
struct FitQuery {
    ui::window::Id window;
    float overflow_width = 0;
    float overflow_height = 0;
    float zoom = 1;
    ui::Size size;
    float scale = 1;
    std::optional<ui::Size> monitor;
};

ui::Message fit_message(const FitQuery& q, bool maximized) {
    Message::FitWindowToContent m;
    // Without a monitor size the limit fields are not filled in here, so a reader has to check
    // this flag first.
    m.limit_present = q.monitor ? 1u : 0u;
    if (q.monitor) {
        m.limit_width = q.monitor->width;
        m.limit_height = q.monitor->height;
    }
    m.content_width = q.size.width;
    m.content_height = q.size.height;
    m.margin_width = q.overflow_width;
    m.margin_height = q.overflow_height;
    // The window's scale factor and the app's own zoom multiply: 1.5 and 1.2 give 1.8.
    m.scale = q.scale * q.zoom;
    m.maximized = maximized ? 1 : 0;
    return wrap({m});
}

}  // namespace

FitDecision first_launch_fit_decision(AppState& state) {
    auto& w = state.config.window;
    // Returning here leaves the flag unset, so a later call can still decide once the measurement
    // exists.
    if (w.fitted_once || ready_measurement(state) == nullptr) {
        return FitDecision::NotNow;
    }
    // Set before the size check, so a window that was already sized is not considered again
    // either.
    w.fitted_once = true;
    // A NaN compares as no difference.
    const auto differs = [](float value, float expected) {
        // One unit of slack is allowed: against 1883, a width of 1884 counts as unchanged and
        // 1884.5 as resized.
        return std::abs(value - expected) > 1.0f;
    };
    if (differs(w.size.width, 1883.0f) || differs(w.size.height, 849.0f)) {
        log::info(target,
                  "First launch, but the main window has been sized already; not fitting it");
        return FitDecision::SizedAlready;
    }
    log::info(target, "First launch; fitting the main window to its content once");
    return FitDecision::Fit;
}

ui::Task fit_to_content_task(const AppState& state) {
    const auto* measured = ready_measurement(state);
    if (measured == nullptr) {
        return {};
    }
    // The figures are copied now because the answers arrive later, when the state may have
    // changed. A natural width of 1500 in a 1200 viewport gives 300; a viewport larger than the
    // content gives a negative figure.
    const FitQuery first{state.main_window,
                         measured->natural_width - measured->viewport_width,
                         measured->natural_height - measured->viewport_height,
                         state.config.window.scale_factor,
                         {},
                         1,
                         std::nullopt};
    // Each query is asked once the previous answer has arrived; a window that is gone answers
    // nothing and the chain ends.
    return ui::window::get_size(first.window,
                                [first](ui::Size size) {
                                    auto q = first;
                                    q.size = size;
                                    return ui::Message::make(q);
                                })
        .then([](ui::Message&& m) -> ui::Task {
            // The dereference relies on the previous step having answered with a FitQuery, so each
            // step but the last must wrap its record the same way.
            auto q = *m.get_if<FitQuery>();
            return ui::window::get_scale_factor(q.window, [q](float scale) mutable {
                q.scale = scale;
                return ui::Message::make(q);
            });
        })
        .then([](ui::Message&& m) -> ui::Task {
            auto q = *m.get_if<FitQuery>();
            return ui::window::get_monitor_size(q.window,
                                                [q](std::optional<ui::Size> monitor) mutable {
                                                    q.monitor = monitor;
                                                    return ui::Message::make(q);
                                                });
        })
        .then([](ui::Message&& m) -> ui::Task {
            auto q = *m.get_if<FitQuery>();
            return ui::window::is_maximized(
                q.window, [q](bool maximized) { return fit_message(q, maximized); });
        });
}

}  // namespace quorvane
