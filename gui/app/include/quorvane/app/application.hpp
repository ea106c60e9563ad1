#pragma once

#include <memory>

#include <dsp_device/transport/usb.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>
#include <ui/runtime/application.hpp>

// The application as the toolkit runs it. The USB host and the file dialogs are its one
// injection point: `main` passes the real ones, tests a simulated host.
namespace quorvane {

// The toolkit settings with the embedded fonts and "Open Sans" at 15 as the default text.
ui::runtime::Settings application_fonts();

// The main window's settings from the configuration (logical: stored ÷ zoom).
ui::window::Settings main_window_settings(const config::Config& config);

class Application final : public ui::runtime::Program {
  public:
    // `host` none: USB is off or unavailable, demo units only.
    Application(StartupInputs inputs, std::shared_ptr<dsp_device::transport::UsbHost> host,
                std::shared_ptr<file_ops::FileDialogs> dialogs);

    ui::Task boot() override;
    ui::Task update(ui::Message message) override;
    std::vector<ui::Task> update_batch(std::vector<ui::Message> messages) override;
    ui::Element view(ui::window::Id window) override;
    std::optional<std::uint64_t> view_version(ui::window::Id window) override;
    std::optional<std::uint64_t> redraw_version(ui::window::Id window) override;
    std::string title(ui::window::Id window) override;
    ui::Theme theme(ui::window::Id window) override;
    float scale_factor(ui::window::Id window) override;
    ui::Subscription subscription() override;

    AppState& state() { return state_; }
    const std::shared_ptr<file_ops::FileDialogs>& dialogs() const { return dialogs_; }

  private:
    AppState state_;
    std::shared_ptr<file_ops::FileDialogs> dialogs_;
    screen::telemetry::dsp_health::TelemetryViewStamp telemetry_stamp_;
};

// Runs the GUI until the main window has closed and the saves have finished.
tl::expected<void, ui::runtime::Error> run_application(
    StartupInputs inputs, std::shared_ptr<dsp_device::transport::UsbHost> host,
    std::shared_ptr<file_ops::FileDialogs> dialogs, const ui::runtime::Settings& settings);

}  // namespace quorvane
