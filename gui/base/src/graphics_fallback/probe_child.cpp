// The probe child: one small window on the named back-end, one report line on standard output.

#include <cstdio>
#include <cstdlib>
#include <span>
#include <system_error>

#include <fmt/format.h>
#include <sys/prctl.h>

#include <quorvane/base/failure.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <quorvane/graphics_fallback/toolkit.hpp>
#include <ui/canvas.hpp>
#include <ui/runtime/application.hpp>
#include <ui/subscription.hpp>
#include <ui/system.hpp>
#include <ui/task.hpp>
#include <ui/widget/canvas.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/image.hpp>
#include <ui/widget/svg.hpp>
#include <ui/widget/text.hpp>
#include <unicode_text/utf8.hpp>

namespace quorvane::graphics_fallback {
namespace {

// A white check mark on a green disc.
constexpr std::string_view probe_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
    R"(<circle cx="12" cy="12" r="9" fill="#319e70"/>)"
    R"(<path d="M7 12l3 3 7-7" stroke="#fff" stroke-width="2" fill="none"/></svg>)";
// Adjacent raw literals join with nothing between them, so the count covers the three pieces as
// one string. An edit to the markup fails the build until the number is updated.
static_assert(probe_icon.size() == 203);

// The same colour as the icon's disc: 0x31 = 49, 0x9e = 158, 0x70 = 112.
constexpr ui::Color label_green = ui::Color::rgb8(49, 158, 112);
constexpr ui::Color stroke_red = ui::Color::rgb8(216, 50, 30);

// One line on standard output, written in one piece.
void print_report(const std::string& line) {
    // Line and newline share one buffer so that a single fwrite passes both. The flush matters
    // because standard output to a pipe is fully buffered, and a crash soon afterwards would lose
    // the line.
    const std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

struct Redraw {
    ui::window::Id window;
};
struct Information {
    ui::SystemInformation info;
};

// Two straight segments, bottom-left to top-middle to bottom-right: tessellated geometry.
class Chevron final : public ui::widget::TypedProgram<ui::widget::CanvasCache> {
  public:
    // The path is built in the frame's own coordinates, so only the size of the bounds reaches the
    // cache, not their position. Bounds under one unit in either direction give no geometry and
    // leave the cache alone.
    std::vector<ui::canvas::Geometry> draw(ui::widget::CanvasCache& cache,
                                           const ui::Renderer& renderer, const ui::Theme& theme,
                                           const ui::Rectangle& bounds,
                                           ui::Cursor cursor) const override {
        (void)renderer, (void)theme, (void)cursor;
        if (bounds.width < 1.0f || bounds.height < 1.0f) {
            return {};
        }
        // The y axis points down, so height h is the bottom edge. A frame of 152 by 12 gives the
        // points (0, 12), (76, 0) and (152, 12).
        return {cache.draw(bounds.size(), [](ui::widget::CanvasFrame& frame) {
            const float w = frame.size().width;
            const float h = frame.size().height;
            ui::canvas::Path::Builder path;
            path.move_to({0.0f, h}).line_to({w / 2.0f, 0.0f}).line_to({w, h});
            ui::canvas::Stroke stroke;
            stroke.style = stroke_red;
            stroke.width = 2.0f;
            stroke.cap = ui::canvas::LineCap::Butt;
            stroke.join = ui::canvas::LineJoin::Miter;
            frame.stroke(path.build(), stroke);
        })};
    }
};

// Runs the probe as a short chain of messages: boot opens the window, frame events arrive as
// Redraw, the second one asks for the system information, and its answer is printed before the
// program exits.
class ProbeProgram final : public ui::runtime::Program {
  public:
    // The window's id is known before the returned task has run, so update can already match the
    // first Redraw against it.
    ui::Task boot() override {
        auto [id, open] = ui::window::open(probe_window_settings());
        window_ = id;
        state_.window = id.value();
        // A structured binding is not moved implicitly on return, hence the explicit move.
        return std::move(open);
    }

    ui::Task update(ui::Message message) override {
        if (const auto* redraw = message.get_if<Redraw>()) {
            if (redraw->window.value() != state_.window) {
                return ui::Task::none();
            }
            // Redraw 1 only counts, redraw 2 sends the request, and redraw 3 onwards finds the
            // flag set and does nothing.
            ++state_.redraws;
            // The first request precedes the first frame; at the second it has been presented.
            if (state_.redraws >= 2 && !state_.information_requested) {
                // Set before the answer arrives, since frames keep coming while the request is
                // under way and would otherwise each send another one.
                state_.information_requested = true;
                return ui::system::information([](ui::SystemInformation info) {
                    return ui::Message::make(Information{std::move(info)});
                });
            }
            return ui::Task::none();
        }
        if (auto* information = message.get_if<Information>()) {
            // The success line is printed and flushed here, before the exit task is handed to the
            // runtime, so shutdown trouble cannot swallow it.
            print_report(fmt::format("{} backend={} adapter={}", probe_ok_marker,
                                     information->info.graphics_backend,
                                     information->info.graphics_adapter));
            return ui::exit();
        }
        return ui::Task::none();
    }

    ui::Element view(ui::window::Id window) override {
        (void)window;
        return probe_view();
    }

    std::string title(ui::window::Id window) override {
        (void)window;
        return {};
    }

    // The subscription does not depend on the state: frames go on producing Redraw after the
    // request, and update ignores the surplus.
    ui::Subscription subscription() override {
        return ui::Subscription::frames([](ui::window::Id window, ui::Instant) {
            return std::optional<ui::Message>(ui::Message::make(Redraw{window}));
        });
    }

  private:
    std::optional<ui::window::Id> window_;
    probe::Probe state_;
};

}  // namespace

// A borderless window of fixed size in the corner, kept below others and out of the taskbar. With
// a row 24 high, probe_view needs 4 + 24 + 4 + 12 + 4 = 48 of the 60 units of height.
ui::window::Settings probe_window_settings() {
    ui::window::Settings settings;
    settings.size = {160.0f, 60.0f};
    settings.position = ui::window::Position::specific({0.0f, 0.0f});
    settings.resizable = false;
    settings.decorations = false;
    settings.level = ui::window::Level::AlwaysBelow;
    settings.skip_taskbar = true;
    return settings;
}

// Puts text, a rounded background, an SVG image and stroked geometry into one view, so that a
// single frame makes the back-end draw each of these kinds.
ui::Element probe_view() {
    using namespace ui::widget;
    auto label = container(text("Quorvane")).padding(4.0f).style([](const ui::Theme&) {
        ContainerStyle style;
        style.background = ui::Background{label_green};
        style.border.radius = ui::Radius::all(6.0f);
        return style;
    });
    // The bytes belong to a string literal with static storage, so the span stays valid however
    // long the handle lives.
    auto icon =
        Svg(ui::svg::Handle::from_memory(std::span(
                reinterpret_cast<const std::uint8_t*>(probe_icon.data()), probe_icon.size())))
            .width(ui::Length::fixed(24.0f))
            .height(ui::Length::fixed(24.0f));
    std::vector<ui::Element> top;
    top.emplace_back(std::move(label));
    top.emplace_back(std::move(icon));
    std::vector<ui::Element> rows;
    rows.emplace_back(row(std::move(top)).spacing(6.0f));
    rows.emplace_back(canvas(Chevron{}).width(ui::Length::fill()).height(ui::Length::fixed(12.0f)));
    return column(std::move(rows)).padding(4.0f).spacing(4.0f);
}

// Dx12 leaves the switch and reaches the error at the end. There is no default label, so a
// compiler that checks enum switches can point out a new enumerator.
tl::expected<ui::runtime::Backend, std::string> toolkit_backend(GraphicsBackend backend) {
    switch (backend) {
        case GraphicsBackend::Default:
            return ui::runtime::Backend::Default;
        case GraphicsBackend::Gl:
            return ui::runtime::Backend::Gl;
        case GraphicsBackend::Software:
            return ui::runtime::Backend::Software;
        case GraphicsBackend::Dx12:
            break;
    }
    return tl::unexpected(std::string(not_available_text));
}

// On an error the settings keep their former back-end, because the assignment comes after the
// check.
tl::expected<void, std::string> apply_backend(ui::runtime::Settings& settings,
                                              GraphicsBackend backend) {
    auto selection = toolkit_backend(backend);
    if (!selection) {
        return tl::unexpected(selection.error());
    }
    settings.backend = *selection;
    return {};
}

// An empty result means this process is no probe child and the caller carries on. Otherwise the
// number is the exit status: 0 after a normal run, 1 when the back-end cannot be selected or the
// toolkit fails, 2 for an unknown name.
std::optional<int> run_graphics_probe_child() {
    const char* value = std::getenv(std::string(probe_variable).c_str());
    if (value == nullptr || !unicode_text::is_valid_utf8(value)) {
        return std::nullopt;
    }
    // No core file and no crash reporter: a crash only ends the child with its signal.
    (void)::prctl(PR_SET_DUMPABLE, 0);
    const auto backend = backend_from_identifier(value);
    if (!backend) {
        print_report(fmt::format("{} unknown backend {}", probe_error_marker, value));
        return 2;
    }
    try {
        // Started before the toolkit so that it covers window creation and drawing as well. A
        // failed start is tolerated.
        start_probe_watchdog();
    } catch (const std::system_error&) {
        // The parent's limit still ends this child.
    }
    graphics_crash_switch(CrashStage::Probe, *backend);
    ui::runtime::Settings settings = ui::runtime::default_settings();
    if (auto applied = apply_backend(settings, *backend); !applied) {
        print_report(fmt::format("{} {}", probe_error_marker, applied.error()));
        return 1;
    }
    ProbeProgram program;
    // Only a failure is reported here, because ProbeProgram::update prints the success line while
    // run is still active.
    if (auto result = ui::runtime::run(program, settings); !result) {
        print_report(
            fmt::format("{} {}", probe_error_marker, ui::runtime::error_text(result.error())));
        return 1;
    }
    return 0;
}

}  // namespace quorvane::graphics_fallback
