#include "platform/sdl/rasterizer.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace ui::platform::sdl {

namespace {

bool same_letter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// The iterator form: clang 14 cannot parse std::ranges::search over libstdc++ 12's string views.
bool contains(std::string_view text, std::string_view part) {
    return !part.empty() && std::search(text.begin(), text.end(), part.begin(), part.end(),
                                        same_letter) != text.end();
}

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, same_letter);
}

}  // namespace

bool is_cpu_rasterizer(std::string_view gl_renderer, bool accelerated) {
    // Mesa names its rasterizers ("llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", its old
    // swrast "Software Rasterizer") also when another layer wraps them ("zink (llvmpipe)");
    // macOS says "Apple Software Renderer", Windows "GDI Generic".
    constexpr std::array<std::string_view, 6> rasterizers = {
        "llvmpipe",          "softpipe",   "swrast", "software rasterizer",
        "software renderer", "gdi generic"};
    return !accelerated || std::ranges::any_of(rasterizers, [&](std::string_view name) {
        return contains(gl_renderer, name);
    });
}

bool has_own_framebuffer(std::string_view video_driver) {
    constexpr std::array<std::string_view, 5> own = {"x11", "windows", "haiku", "offscreen",
                                                     "dummy"};
    return std::ranges::any_of(
        own, [&](std::string_view name) { return same_name(video_driver, name); });
}

bool software_instead_of_cpu_rasterizer(std::string_view video_driver) {
    // Elsewhere the software surface goes through SDL's GL texture: measured on weston (one
    // unit's meters at 10 Hz, telemetry window open) it cost what GL does, 22.7 % of a core
    // against 22.5 %, where on X11 it costs 1.4 % against 23 %.
    return has_own_framebuffer(video_driver);
}

}  // namespace ui::platform::sdl
