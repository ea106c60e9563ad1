#pragma once
// The runtime: runs a program with several windows on SDL2, the GUI loop on the main thread
// and an Asio runtime as the executor of tasks.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <ui/element.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/text.hpp>
#include <ui/theme.hpp>
#include <ui/window.hpp>

namespace ui::runtime {

// The render driver that presents frames.
enum class Backend : std::uint8_t { Default, Gl, Software };
// The toolkit's own back-end variable; SDL_RENDER_DRIVER is read by SDL itself.
inline constexpr std::string_view backend_variable = "UI_BACKEND";
[[nodiscard]] std::optional<Backend> parse_backend(std::string_view name);  // default|gl|software
[[nodiscard]] std::string_view backend_name(Backend backend);

struct Settings {
    std::string id = "quorvane";
    Backend backend = Backend::Default;
    bool load_embedded_fonts = true;
    std::vector<std::span<const std::uint8_t>> fonts;  // further font files
    Font default_font{std::string(default_family)};
    float default_text_size = ui::default_text_size;
    bool antialiasing = true;
};
// Embedded fonts on, back-end from UI_BACKEND (default when unset or unknown).
[[nodiscard]] Settings default_settings();

// What the application gives the runtime. Every call runs on the main thread.
class Program {
  public:
    virtual ~Program() = default;

    // The first task: typically opens the main window.
    virtual Task boot() = 0;
    virtual Task update(Message message) = 0;
    // One batch of queued messages. The default runs `update` on each, polling each task once
    // at once (messages ready now are handled in this same call, appended to the batch); an
    // application that needs more per step overrides it and may call `run_batch` itself.
    virtual std::vector<Task> update_batch(std::vector<Message> messages);
    virtual Element view(window::Id window) = 0;
    // A number that changes whenever `view`, `title` or `theme` would give something new for the
    // window. With a version, a batch of messages rebuilds and redraws only the windows whose
    // version (or zoom) changed; the others are drawn only when their own events, animations or
    // size ask. None (the default): every batch rebuilds and redraws the window.
    virtual std::optional<std::uint64_t> view_version(window::Id window) {
        (void)window;
        return std::nullopt;
    }
    // A number that changes when the window must be drawn again though its view stays: widgets
    // in it that read live values at each frame (meters) have something new to show. None (the
    // default): only the view version asks for frames.
    virtual std::optional<std::uint64_t> redraw_version(window::Id window) {
        (void)window;
        return std::nullopt;
    }
    virtual std::string title(window::Id window) = 0;
    virtual Theme theme(window::Id window) {
        (void)window;
        return Theme::light();
    }
    // The application's zoom, multiplied with the display's scale factor.
    virtual float scale_factor(window::Id window) {
        (void)window;
        return 1.0f;
    }
    virtual Subscription subscription() { return {}; }
};

// Handles `messages` through `update` in order; each returned task is polled once at once:
// messages it yields now join the end of the batch, everything else (actions and unfinished
// tasks) is returned for the runtime.
[[nodiscard]] std::vector<Task> run_batch(std::vector<Message> messages,
                                          const std::function<Task(Message&&)>& update);

struct Error {
    // Display: SDL could open only a driver that shows nobody anything; the detail is the
    // sentence for the user (`no_display_text`). No graphics back-end is to blame.
    enum class Kind : std::uint8_t { Executor, Platform, Window, Renderer, Display };
    Kind kind = Kind::Platform;
    std::string detail;  // the platform's own words; `run` writes them to standard error
};
// The fixed description: "the futures executor could not be created" (executor), "the
// application window could not be created" (platform, window), "the application graphics
// context could not be created" (renderer) or "no display to show windows on" (display).
[[nodiscard]] std::string error_text(const Error& error);

// Runs until the last window has closed and the tasks returned up to then have finished
// (final saves run to their end), or until an exit action.
tl::expected<void, Error> run(Program& program, const Settings& settings);

// Ends the process-wide task runtime: it waits for every hold to be dropped (half a minute at
// most), lets other tasks under way end (a moment at most), then stops the workers; what never
// started is dropped without running, and later tasks never run. Call it at the end of `main`,
// before the statics those tasks use are destroyed. Safe to call more than once, and when no task
// ever ran.
void shutdown();
// A hold keeps `shutdown` waiting until its last copy is dropped: a task that must end whole (a
// save of the user's data) takes one when it is started and keeps it to its end.
[[nodiscard]] std::shared_ptr<const void> hold_shutdown();
// Waits until no hold is left (every task that must end whole has ended), at most `limit`; true
// when none is. For a caller about to take away what those tasks write to, such as a test's
// folder.
bool wait_for_holds(std::chrono::milliseconds limit);

}  // namespace ui::runtime
