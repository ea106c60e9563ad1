/*
 * Connects the ui runtime to the program's state: the runtime calls the Application methods, and
 * nearly all of them read or change the one state_ object. Messages, single or batched, end in
 * app_update_step, whose tasks go back to the runtime, while view, theme, title and subscription
 * are answered from the state. The constructor must finish before boot, because boot opens the
 * main window from the stored configuration and records its id.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include <gui_widget/toast.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/app/screen_routing.hpp>
#include <quorvane/app/telemetry_window.hpp>
#include <quorvane/app/update_handover.hpp>
#include <quorvane/app/window.hpp>
#include <quorvane/base/logger.hpp>
#include <ui/widget/space.hpp>

namespace quorvane {

namespace {

float at_least(float value, float floor) {
    // NaN needs its own test: comparisons with it are false, so std::max(value, floor) would
    // return the NaN itself.
    return std::isnan(value) ? floor : std::max(value, floor);
}

// The zoom of the whole interface; a bad stored value counts as 1.
float zoom_of(const config::Config& config) {
    const float z = config.window.scale_factor;
    // Callers divide by this result, so zero, negative, infinite and NaN values must not get
    // through.
    return std::isfinite(z) && z > 0 ? z : 1.0f;
}

}  // namespace

ui::runtime::Settings application_fonts() {
    ui::runtime::Settings settings = ui::runtime::default_settings();
    settings.load_embedded_fonts = true;
    settings.default_font = ui::Font{std::string(ui::default_family)};
    settings.default_text_size = 15.0f;
    return settings;
}

// Stored positions and sizes are in window pixels, and dividing by the zoom turns them into
// interface units. The floor applies before the division: at zoom 1.5 a stored width of 300 is
// first raised to 600 and then becomes 400.
ui::window::Settings main_window_settings(const config::Config& config) {
    const float zoom = zoom_of(config);
    const auto& w = config.window;
    ui::window::Settings s;
    s.position = ui::window::Position::specific(
        {at_least(w.position.x, 0) / zoom, at_least(w.position.y, 0) / zoom});
    s.size = {at_least(w.size.width, 600) / zoom, at_least(w.size.height, 600) / zoom};
    // 600 of the window's pixels, as the stored size is at least: a minimum in the interface's
    // pixels would outgrow a small screen at a large zoom (900 at 1.5 on an 800 high screen).
    s.min_size = ui::Size{600 / zoom, 600 / zoom};
    s.exit_on_close_request = false;
    const auto& icons = window::main_window_icons();
    s.icon = icons.small;
    s.taskbar_icon = icons.large;
    return s;
}

Application::Application(StartupInputs inputs, std::shared_ptr<dsp_device::transport::UsbHost> host,
                         std::shared_ptr<file_ops::FileDialogs> dialogs)
    : state_(initial_state(std::move(inputs), ui::window::Id::unique())),
      dialogs_(std::move(dialogs)) {
    (void)window::main_window_icons();  // decoded before the loop; a broken image stops here
    state_.usb_host = std::move(host);
    state_.file_dialogs = dialogs_;
    install_file_dialogs(dialogs_);
    // The member is tested because the host parameter was moved from above and is empty by now.
    // Without a USB host the session configuration is dropped.
    if (!state_.usb_host) {
        state_.session_config.reset();
    }
}

ui::Task Application::boot() {
    auto [id, open] = ui::window::open(main_window_settings(state_.config), display_metrics_query);
    // Replaces the id generated in the constructor with that of the window really being opened.
    // redraw_version compares against it, so it is set before any task is returned.
    state_.main_window = id;
    std::vector<ui::Task> first;
    first.push_back(std::move(open));
    first.push_back(ui::system::information([](ui::SystemInformation info) {
        return wrap({Message::GraphicsBackendSelected{std::move(info)}});
    }));
    first.push_back(startup_update_check(state_));
    return ui::Task::batch(std::move(first));
}

ui::Task Application::update(ui::Message message) {
    // Wraps the message as a batch of one, so both entry points share the same update path.
    // push_back moves it in, where an initializer list would copy.
    std::vector<ui::Message> one;
    one.push_back(std::move(message));
    return ui::Task::batch(update_batch(std::move(one)));
}

std::vector<ui::Task> Application::update_batch(std::vector<ui::Message> messages) {
    return app_update_step(state_, std::move(messages));
}

ui::Element Application::view(ui::window::Id window) {
    return state_.view(window);
}

ui::Theme Application::theme(ui::window::Id window) {
    return state_.theme(window);
}

std::optional<std::uint64_t> Application::view_version(ui::window::Id window) {
    // The telemetry window has its own version, worked out from telemetry_stamp_ and the state;
    // other windows share the general counter.
    if (window == state_.telemetry_window) {
        return telemetry_window_version(telemetry_stamp_, state_);
    }
    return state_.view_version;
}

std::optional<std::uint64_t> Application::redraw_version(ui::window::Id window) {
    if (window == state_.main_window) {
        return state_.redraw_version;
    }
    return std::nullopt;
}

std::string Application::title(ui::window::Id window) {
    return state_.title(window);
}

float Application::scale_factor(ui::window::Id window) {
    (void)window;
    // One zoom serves all windows. It comes from the same helper as the division in
    // main_window_settings, so the two cancel out and the stored pixel size is kept.
    return zoom_of(state_.config);
}

ui::Subscription Application::subscription() {
    return state_.subscription();
}

tl::expected<void, ui::runtime::Error> run_application(
    StartupInputs inputs, std::shared_ptr<dsp_device::transport::UsbHost> host,
    std::shared_ptr<file_ops::FileDialogs> dialogs, const ui::runtime::Settings& settings) {
    // The application is a local that outlives the run call, and a failure of the loop is handed
    // to the caller as the returned error.
    Application application(std::move(inputs), std::move(host), std::move(dialogs));
    return ui::runtime::run(application, settings);
}

}  // namespace quorvane
