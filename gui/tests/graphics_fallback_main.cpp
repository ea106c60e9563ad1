// A stand-in for the application's start-up in the graphics fallback's tests: it makes the calls
// the application makes, in the same order (probe child first, logging, the back-end choice, the
// event loop with the first-frame hand-off and the back-end report, the end-of-loop step), with a
// plain main window that ends the run once it has presented two frames and the toolkit has
// reported its back-end. It prints "STARTED backend=<b> adapter=<a> notice=<0|1>" before it ends.

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <quorvane/failure.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <quorvane/graphics_fallback/toolkit.hpp>
#include <quorvane/logger.hpp>
#include <ui/runtime/application.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/widget/text.hpp>

namespace {

namespace gf = quorvane::graphics_fallback;

// Carries the window's id so that `update()` can count the main window's frames apart from those
// of another window.
struct FramePresented {
    ui::window::Id window;
};
struct BackendSelected {
    ui::SystemInformation info;
};

// The run ends when two independent things have happened, in either order: the frame count is
// finished or was never needed, and the back-end report has arrived. Both paths call
// `finish_when_done()`, and the later one ends the loop.
class StartProgram final : public ui::runtime::Program {
  public:
    ui::Task boot() override {
        ui::window::Settings settings;
        settings.size = {320.0f, 200.0f};
        auto [id, open] = ui::window::open(settings);
        main_ = id;
        return std::move(open);
    }

    ui::Task update(ui::Message message) override {
        if (const auto* frame = message.get_if<FramePresented>()) {
            if (main_ && frame->window == *main_ && marker_frames_) {
                ++*marker_frames_;
                // The count goes 0, 1, 2. At 2 it is emptied before the marker thread starts, so
                // later frames skip this block and the thread is spawned once.
                if (*marker_frames_ >= 2) {
                    marker_frames_.reset();
                    gf::spawn_graphics_marker_thread();
                }
            }
            // The report is asked for once, at the first presented frame. Returning here skips
            // `finish_when_done()`, which could not succeed yet because `report_` is still empty.
            if (!information_requested_) {
                information_requested_ = true;
                return ui::system::information([](ui::SystemInformation info) {
                    return ui::Message::make(BackendSelected{std::move(info)});
                });
            }
            return finish_when_done();
        }
        if (auto* selected = message.get_if<BackendSelected>()) {
            report_ = selected->info;
            // Without a published session there is nothing to record the report in, and `notice_`
            // stays false, printed as `notice=0`.
            if (gf::graphics_session_published()) {
                notice_ =
                    gf::record_backend_report(report_->graphics_backend, report_->graphics_adapter);
            }
            return finish_when_done();
        }
        return ui::Task::none();
    }

    ui::Element view(ui::window::Id window) override {
        (void)window;
        return ui::widget::text("Quorvane");
    }
    std::string title(ui::window::Id window) override {
        (void)window;
        return "Quorvane";
    }
    ui::Subscription subscription() override {
        return ui::Subscription::window_events(
            [](ui::window::Id window,
               const ui::window::Event& event) -> std::optional<ui::Message> {
                if (std::holds_alternative<ui::window::FramePresented>(event)) {
                    return ui::Message::make(FramePresented{window});
                }
                return std::nullopt;
            });
    }

  private:
    ui::Task finish_when_done() {
        if (finished_ || !report_ || marker_frames_) {
            return ui::Task::none();
        }
        // Set before the exit task is returned, so a frame that arrives while the loop ends cannot
        // print the line twice.
        finished_ = true;
        std::printf("STARTED backend=%s adapter=%s notice=%d\n", report_->graphics_backend.c_str(),
                    report_->graphics_adapter.c_str(), notice_ ? 1 : 0);
        // A pipe makes stdout fully buffered; the flush hands the line to a waiting reader at
        // once.
        std::fflush(stdout);
        return ui::exit();
    }

    std::optional<ui::window::Id> main_;
    // Empty has two meanings that `finish_when_done()` treats alike: no session was published, or
    // both frames have been counted. The session must therefore be published before the program
    // object is built.
    std::optional<std::uint32_t> marker_frames_ =
        gf::graphics_session_published() ? std::optional<std::uint32_t>(0) : std::nullopt;
    bool information_requested_ = false;
    std::optional<ui::SystemInformation> report_;
    bool notice_ = false;
    bool finished_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A value means this process was started as a probe; it leaves with that code before it could
    // set up logging or choose a back-end itself.
    if (const auto code = gf::run_graphics_probe_child()) {
        return *code;
    }
    auto logging = quorvane::init_logging();
    const auto backend = gf::choose_graphics_backend();
    ui::runtime::Settings settings = ui::runtime::default_settings();
    std::optional<std::string> start_error;
    // With no back-end chosen the default settings stay as they are and the loop still runs.
    if (backend) {
        if (auto applied = gf::apply_backend(settings, *backend); !applied) {
            start_error = applied.error();
        }
    }
    if (!start_error) {
        // The inner scope destroys the program before the session is ended below.
        StartProgram program;
        if (auto result = ui::runtime::run(program, settings); !result) {
            start_error = ui::runtime::error_text(result.error());
        }
    }
    const std::vector<std::string> arguments(argv, argv + argc);
    // Reached after a failed start as well as a good one, with `start_error` telling them apart. A
    // true result asks for a relaunch with the same arguments, program name included.
    if (gf::end_graphics_session(start_error, arguments)) {
        (void)gf::relaunch_with_graphics_retried(arguments);
    }
    quorvane::reraise_background_failure();
    return start_error ? 1 : 0;
}
