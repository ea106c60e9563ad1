// The process entry: start-up in a fixed order, the GUI run, and the exit status.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef QUORVANE_WITH_MIMALLOC
#include <mimalloc.h>
#endif

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/transport/libusb_host.hpp>
#include <quorvane/app/application.hpp>
#include <quorvane/app/switches.hpp>
#include <quorvane/base/failure.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/base/smoke.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <quorvane/graphics_fallback/probe.hpp>
#include <quorvane/graphics_fallback/toolkit.hpp>
#include <ui/runtime/display.hpp>
#include <ui/widget/lazy.hpp>
#include <ui/widget/responsive.hpp>

namespace {

constexpr std::string_view target = "quorvane";

// Freed memory goes back to the system after 10 ms instead of the allocator's own 25 ms, unless
// the allocator's environment settings chose another value.
void tune_allocator() {
#ifdef QUORVANE_WITH_MIMALLOC
    if (mi_option_get(mi_option_decommit_delay) == 25) {
        mi_option_set(mi_option_decommit_delay, 10);
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = quorvane::graphics_fallback::run_graphics_probe_child()) {
        return *status;
    }
    // --help, --version and a command line the program does not take end it before anything
    // starts: no log, no window.
    if (const auto answer =
            quorvane::answer_command_line(std::vector<std::string_view>(argv, argv + argc))) {
        std::fputs(answer->out.c_str(), stdout);
        std::fputs(answer->err.c_str(), stderr);
        return answer->status;
    }
    tune_allocator();
    const quorvane::LoggingGuard logging = quorvane::init_logging();

    quorvane::StartupInputs inputs;
    inputs.log_dir = logging.log_dir();
    inputs.config = quorvane::config::read_config_file();
    quorvane::set_log_level(quorvane::config::filter_word(inputs.config.app.log_level));

    if (std::getenv("QUORVANE_NO_LAZY") != nullptr) {
        ui::widget::set_lazy_enabled(false);
        quorvane::log::info(target,
                            "QUORVANE_NO_LAZY set: the main window is rebuilt on every message");
    }
    const std::vector<std::string_view> arguments(argv, argv + argc);
    inputs.usb_off =
        quorvane::usb_switched_off(std::getenv("QUORVANE_NO_USB") != nullptr, arguments);
    if (inputs.usb_off) {
        dsp_device::set_usb_turned_off(true);
        quorvane::log::info(target,
                            "USB off (QUORVANE_NO_USB or --no-usb): no USB device is enumerated or "
                            "opened, demo devices only");
    }
    quorvane::smoke::start_smoke();
    inputs.notes = quorvane::notes_store::load_notes_store();

    ui::runtime::Settings settings = quorvane::application_fonts();
    std::optional<std::string> start_error;
    // What the graphics fallback records against the back-end and starts again without. A window
    // the system cannot create is none: every back-end would meet the same refusal.
    std::optional<std::string> backend_error;
    // Without a display the back-ends would be probed, and the program run, where nobody sees.
    if (auto display = ui::runtime::check_display(); !display) {
        start_error = ui::runtime::no_display_text(display.error());
        // The sentence the user is shown; SDL's fallback driver or its own words beside it.
        quorvane::log::error(target, "No display to show the windows on",
                             {{"error", *start_error}, {"detail", display.error().detail}});
    } else if (const auto backend = quorvane::graphics_fallback::choose_graphics_backend()) {
        if (auto applied = quorvane::graphics_fallback::apply_backend(settings, *backend);
            !applied) {
            start_error = applied.error();
            backend_error = start_error;
        }
    }

    std::shared_ptr<dsp_device::transport::UsbHost> host;
    if (!inputs.usb_off) {
        if (auto made = dsp_device::transport::make_libusb_host()) {
            host = std::move(*made);
        } else {
            quorvane::log::warn(target, "USB devices are unavailable; only demo units can be used",
                                {{"error", made.error().text}});
            inputs.usb_unavailable = true;
        }
    }

    if (!start_error) {
        const auto result =
            quorvane::run_application(std::move(inputs), std::move(host),
                                      quorvane::file_ops::native_file_dialogs(), settings);
        if (!result && result.error().kind == ui::runtime::Error::Kind::Display) {
            // SDL fell back to a driver that draws nowhere: the display, not the back-end.
            start_error = result.error().detail;
        } else if (!result) {
            start_error = ui::runtime::error_text(result.error());
            if (result.error().kind != ui::runtime::Error::Kind::Window) {
                backend_error = start_error;
            }
        }
    }
    // Saves still under way finish here, while the locks, pools and logger they use exist.
    ui::runtime::shutdown();
    if (start_error) {
        quorvane::log::error(target, "Fatal error running application", {{"error", *start_error}});
    }
    const std::vector<std::string> owned_arguments(argv, argv + argc);
    if (quorvane::graphics_fallback::end_graphics_session(backend_error, owned_arguments)) {
        (void)quorvane::graphics_fallback::relaunch_with_graphics_retried(owned_arguments);
    }
    quorvane::reraise_background_failure();
    if (!start_error) {
        quorvane::smoke::finish_smoke();
    }
    quorvane::logger_shutdown();
    if (start_error) {
        std::fprintf(stderr, "Error: %s\n", start_error->c_str());
        return 1;
    }
    return 0;
}
