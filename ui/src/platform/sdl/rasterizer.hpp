#pragma once
// Which GL adapters draw on the CPU, and which video drivers show a window's own pixels without
// a GL texture: what the default back-end needs to know to draw where it costs least.

#include <string_view>

namespace ui::platform::sdl {

// Whether a GL renderer (its GL_RENDERER text, and whether SDL reports it accelerated) draws
// on the CPU: Mesa's llvmpipe, softpipe and swrast, the generic ones of other systems, or any
// that reports itself not accelerated.
[[nodiscard]] bool is_cpu_rasterizer(std::string_view gl_renderer, bool accelerated);

// Whether SDL's video driver has a window framebuffer of its own (X11, Windows). Elsewhere
// (Wayland) SDL makes one from a texture of its GL renderer, if it is allowed to.
[[nodiscard]] bool has_own_framebuffer(std::string_view video_driver);

// Whether the default back-end on a CPU rasterizer draws as the software back-end does under
// this video driver: where that presents more cheaply than GL.
[[nodiscard]] bool software_instead_of_cpu_rasterizer(std::string_view video_driver);

}  // namespace ui::platform::sdl
