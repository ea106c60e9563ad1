#pragma once

#include <string>

#include <tl/expected.hpp>

#include <quorvane/graphics_fallback/backend.hpp>
#include <ui/element.hpp>
#include <ui/runtime/application.hpp>
#include <ui/window.hpp>

// How a chosen back-end reaches the toolkit: every back-end draws with the one Cairo renderer and
// differs in the SDL render driver that presents the frames.
namespace quorvane::graphics_fallback {

// The toolkit's renderer selection; "not available on this system" for a back-end this system
// has none for (DX12), which the start treats as a toolkit that could not start.
tl::expected<ui::runtime::Backend, std::string> toolkit_backend(GraphicsBackend backend);

// Puts the back-end into the toolkit's start-up settings (what `main` does with the choice).
tl::expected<void, std::string> apply_backend(ui::runtime::Settings& settings,
                                              GraphicsBackend backend);

// The probe window: 160 × 60 at the top-left corner, no frame, no taskbar entry, below the others.
ui::window::Settings probe_window_settings();
// Its content: text in the application's font, an SVG icon and stroked geometry.
ui::Element probe_view();

}  // namespace quorvane::graphics_fallback
