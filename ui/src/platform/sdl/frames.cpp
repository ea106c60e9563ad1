// The SDL runtime's frames: how a window's frames reach the screen (the presenter, chosen per
// back-end), views rebuilt when they change, frames drawn (whole or their damage) and presented
// through a texture or the window's own surface, and the frame checks tests ask for.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SDL.h>

#include <ui/render/software.hpp>
#include <ui/runtime/platform.hpp>

#include "platform/sdl/loop.hpp"
#include "platform/sdl/rasterizer.hpp"
#include "render/frame_record.hpp"

namespace ui::runtime {

namespace detail {

namespace {

SDL_Rect sdl_rect(const render::PixelBox& b) {
    return {b.x0, b.y0, b.width(), b.height()};
}

std::string gl_renderer_string() {
    using GetString = const unsigned char* (*)(unsigned int);
    auto* get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get == nullptr) {
        return {};
    }
    const unsigned char* s = get(0x1F01);  // GL_RENDERER
    return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

std::function<void(const FrameComparison&)>& frame_comparison() {
    static std::function<void(const FrameComparison&)> listener;
    return listener;
}

std::function<void(const PresentedFrame&)>& frame_watcher() {
    static std::function<void(const PresentedFrame&)> listener;
    return listener;
}

// Before a GL window's first frame: the GL driver took the drawable's size when the renderer was
// made and takes it again only after a buffer swap. Resized since (the start fit, the window
// manager's first configure), the first frame would be drawn at the bottom of a drawable of the
// old size, off the layout: an empty frame swapped first has the driver take the new size.
void renew_drawable_size(SdlWindow& w) {
    if (w.renderer == nullptr || w.frames_presented > 0) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(w.sdl, &width, &height);
    if (width == w.created_size.x && height == w.created_size.y) {
        return;
    }
    SDL_RenderClear(w.renderer);
    SDL_RenderPresent(w.renderer);
}

}  // namespace

bool Loop::draws_in_software() const {
    return settings_.backend == Backend::Software ||
           (settings_.backend == Backend::Default && default_in_software_);
}

// How the window's frames reach the screen: an SDL renderer, or (software) the window's own
// surface, only where a frame changed. The default back-end takes no CPU rasterizer where the
// surface presents more cheaply: a GL renderer on one copies and presents the whole window on
// every frame, on the same CPU.
tl::expected<void, Error> Loop::create_presenter(SdlWindow& w) {
    const char* video = SDL_GetCurrentVideoDriver();
    const std::string_view video_driver = video != nullptr ? video : "";
    if (!draws_in_software()) {
        w.renderer = SDL_CreateRenderer(w.sdl, -1, 0);
        if (w.renderer == nullptr) {
            return tl::unexpected(Error{Error::Kind::Renderer, SDL_GetError()});
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(w.renderer, &info);
        const std::string driver = info.name != nullptr ? info.name : "software";
        if (driver.rfind("opengl", 0) != 0) {
            w.backend = "software";
            w.adapter = "SDL " + driver + " renderer";
            return {};
        }
        std::string adapter = gl_renderer_string();
        const bool accelerated = (info.flags & SDL_RENDERER_ACCELERATED) != 0;
        if (settings_.backend != Backend::Default ||
            !platform::sdl::is_cpu_rasterizer(adapter, accelerated) ||
            !platform::sdl::software_instead_of_cpu_rasterizer(video_driver)) {
            w.backend = "gl";
            w.adapter = std::move(adapter);
            return {};
        }
        SDL_DestroyRenderer(w.renderer);
        w.renderer = nullptr;
        default_in_software_ = true;
    }
    // Where the video driver has a framebuffer of its own, SDL would otherwise make the surface
    // from a GL texture: the GL driver software drawing avoids would be loaded (with Mesa, its
    // compiler too). Elsewhere that texture is the only way to the screen. SDL reads the hint
    // once, at the run's first window surface.
    if (platform::sdl::has_own_framebuffer(video_driver)) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (SDL_GetWindowSurface(w.sdl) == nullptr) {
        return tl::unexpected(Error{Error::Kind::Renderer, SDL_GetError()});
    }
    w.backend = "software";
    w.adapter = "SDL software renderer";
    return {};
}

void Loop::rebuild(SdlWindow& w) {
    const float zoom = window_zoom(w.id);
    const std::optional<std::uint64_t> version = program_.view_version(w.id);
    switch (w.stamp.next(version, zoom, program_.redraw_version(w.id))) {
        case Freshness::Current:
            return;  // nothing of this window changed: no rebuild, no frame
        case Freshness::Redraw:
            w.redraw = RedrawRequest::next_frame();  // the same view, with new live values
            return;
        case Freshness::Rebuild:
            break;
    }
    if (zoom != w.zoom) {
        w.zoom = zoom;
        w.ui.resize(w.logical_size(), w.canvas);
    }
    w.theme = program_.theme(w.id);
    std::string title = program_.title(w.id);
    if (title != w.title) {
        w.title = std::move(title);
        SDL_SetWindowTitle(w.sdl, w.title.c_str());
    }
    w.ui.rebuild(program_.view(w.id), w.canvas);
    w.redraw = RedrawRequest::next_frame();
}

void Loop::draw(SdlWindow& w) {
    const Instant now = Clock::now();
    if (!native_size_settled(w, now)) {
        w.redraw = RedrawRequest::at(now + std::chrono::milliseconds(2));
        return;
    }
    renew_drawable_size(w);
    w.last_frame = now;
    w.stepped_since_frame = false;
    w.redraw = RedrawRequest::wait();
    std::vector<Event> pending;
    pending.swap(w.pending);
    for (const Event& e : pending) {
        deliver(w, e);
    }
    deliver(w, Event{window::Event{window::RedrawRequested{now}}});
    int dw = 0, dh = 0;
    w.pixel_size(dw, dh);
    dw = std::max(1, dw);
    dh = std::max(1, dh);
    const auto damage = draw_frame(w, dw, dh);
    std::optional<FrameComparison> comparison;
    if (frame_comparison()) {
        comparison = compare_frame(w, damage);
    }
    if (w.renderer != nullptr) {
        present_frame(w, dw, dh, damage);
    } else {
        present_surface(w, dw, dh, damage);
        if (comparison) {
            compare_shown(w, *comparison);
        }
    }
    if (comparison) {
        frame_comparison()(*comparison);
    }
    ++w.frames_presented;
    if (frame_watcher()) {
        frame_watcher()(PresentedFrame{w.id, static_cast<std::uint32_t>(dw),
                                       static_cast<std::uint32_t>(dh), Clock::now()});
    }
    tracker_.dispatch(w.id, Event{window::Event{window::FramePresented{Clock::now()}}},
                      Status::Ignored, queue_);
}

// Draws the window's frame into its canvas: whole (no damage returned) at the first frame, a
// new size, scale or background, after lost pixels, or when whole frames are asked for; else
// only where its drawing differs from the last frame's (the damage, perhaps nothing). A frame
// only the widgets following readings took part in draws those alone into the last one.
std::optional<std::vector<render::PixelBox>> Loop::draw_frame(SdlWindow& w, int width, int height) {
    const render::FrameShape shape{static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height), w.scale(),
                                   w.theme.palette().background};
    return render::draw_frame(
        w.record, w.canvas, shape, whole_frames_, w.whole_next,
        [&](Renderer& r) { w.ui.draw(r, w.theme, Style{w.theme.palette().text}, w.cursor); },
        w.ui.frame_is_live());
}

// Uploads what changed into the window's texture and presents it: the whole frame, or only
// the damaged boxes (none: the window keeps showing the last frame). A texture made anew or a
// failed region update uploads the whole frame.
void Loop::present_frame(SdlWindow& w, int width, int height,
                         const std::optional<std::vector<render::PixelBox>>& damage) {
    bool whole = !damage || w.whole_next;
    w.whole_next = false;
    if (w.texture == nullptr || w.texture_width != width || w.texture_height != height) {
        if (w.texture != nullptr) {
            SDL_DestroyTexture(w.texture);
        }
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, width, height);
        // The frame is opaque; the software driver refuses premultiplied blending.
        SDL_SetTextureBlendMode(w.texture, SDL_BLENDMODE_NONE);
        w.texture_width = width;
        w.texture_height = height;
        whole = true;
    }
    if (!whole && damage->empty()) {
        return;
    }
    const auto pixels = w.canvas.pixels();
    const auto stride = static_cast<int>(w.canvas.stride());
    if (!whole) {
        for (const auto& b : *damage) {
            const SDL_Rect rect = sdl_rect(b);
            const auto at = static_cast<std::size_t>(b.y0) * w.canvas.stride() +
                            static_cast<std::size_t>(b.x0) * 4;
            if (SDL_UpdateTexture(w.texture, &rect, pixels.data() + at, stride) != 0) {
                whole = true;
                break;
            }
        }
    }
    if (whole) {
        SDL_UpdateTexture(w.texture, nullptr, pixels.data(), stride);
    }
    // The opaque texture covers the whole output and replaces it (no blending): no clear first,
    // which would fill every pixel once more per frame. SDL's software driver draws into the
    // window's own surface, which keeps the last frame: only what changed is copied there.
    if (!whole && w.backend == "software") {
        for (const auto& b : *damage) {
            const SDL_Rect rect = sdl_rect(b);
            SDL_RenderCopy(w.renderer, w.texture, &rect, &rect);
        }
    } else {
        SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    }
    SDL_RenderPresent(w.renderer);
}

// Copies what changed into the window's surface and shows those boxes: the whole frame, or only
// the damaged boxes. A surface made anew (a resize) or a failed copy sends the whole frame; a
// surface that cannot be had leaves the window as it is until the next frame, drawn whole.
void Loop::present_surface(SdlWindow& w, int width, int height,
                           const std::optional<std::vector<render::PixelBox>>& damage) {
    bool whole = !damage || w.whole_next;
    w.whole_next = false;
    SDL_Surface* target = SDL_GetWindowSurface(w.sdl);
    if (target == nullptr) {
        w.whole_next = true;
        return;
    }
    if (!whole && damage->empty()) {
        return;
    }
    // The frame is opaque: where the window's pixels are 32-bit XRGB, the canvas's premultiplied
    // ARGB is those very bytes, and SDL copies rows instead of converting each pixel.
    const Uint32 format = target->format->format == SDL_PIXELFORMAT_RGB888
                              ? static_cast<Uint32>(SDL_PIXELFORMAT_RGB888)
                              : static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888);
    const auto pixels = w.canvas.pixels();
    if (w.frame == nullptr || w.frame_pixels != pixels.data() || w.frame->w != width ||
        w.frame->h != height || w.frame_format != format) {
        if (w.frame != nullptr) {
            SDL_FreeSurface(w.frame);
        }
        w.frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels.data()),
                                                     width, height, 32,
                                                     static_cast<int>(w.canvas.stride()), format);
        w.frame_pixels = pixels.data();
        w.frame_format = format;
        if (w.frame == nullptr) {
            w.whole_next = true;
            return;
        }
        SDL_SetSurfaceBlendMode(w.frame, SDL_BLENDMODE_NONE);
        whole = true;
    }
    if (target->w != width || target->h != height) {
        whole = true;
    }
    std::vector<SDL_Rect> rects;
    if (!whole) {
        rects.reserve(damage->size());
        for (const auto& b : *damage) {
            rects.push_back(sdl_rect(b));
        }
    }
    for (const SDL_Rect& rect : rects) {
        SDL_Rect to = rect;
        if (SDL_BlitSurface(w.frame, &rect, target, &to) != 0) {
            whole = true;
            break;
        }
    }
    int failed = 0;
    if (whole) {
        failed = SDL_BlitSurface(w.frame, nullptr, target, nullptr);
        failed = failed != 0 ? failed : SDL_UpdateWindowSurface(w.sdl);
    } else {
        failed = SDL_UpdateWindowSurfaceRects(w.sdl, rects.data(), static_cast<int>(rects.size()));
    }
    if (failed != 0) {
        w.whole_next = true;  // the window may show part of this frame: the next one sends all
    }
}

// Draws the frame whole once more, by a renderer given every frame whole, and tells how the
// window's frame differs from it.
std::optional<FrameComparison> Loop::compare_frame(
    SdlWindow& w, const std::optional<std::vector<render::PixelBox>>& damage) {
    if (whole_frames_) {
        return std::nullopt;
    }
    if (!w.check) {
        w.check = std::make_unique<render::SoftwareRenderer>();
        w.check->set_defaults(settings_.default_font, settings_.default_text_size);
    }
    render::SoftwareRenderer& check = *w.check;
    check.begin_frame(w.record.width, w.record.height, w.record.scale, w.record.background);
    // A frame of the widgets following readings alone is what all the widgets draw; any other
    // is what its record draws whole.
    const bool live = w.ui.frame_is_live();
    if (live) {
        w.ui.draw(check, w.theme, Style{w.theme.palette().text}, w.cursor);
    } else {
        render::replay(w.record, check, std::nullopt);
    }
    check.end_frame();
    FrameComparison c{.window = w.id};
    c.partial = damage.has_value();
    c.live = live;
    c.width = w.record.width;
    c.height = w.record.height;
    c.scale = w.record.scale;
    if (damage) {
        c.damaged_pixels = render::drawn_pixels(damage, {c.width, c.height, c.scale, {}});
    }
    const auto mine = w.canvas.pixels();
    const auto whole = check.pixels();
    const std::size_t row = static_cast<std::size_t>(c.width) * 4;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        const std::uint8_t* a = mine.data() + y * w.canvas.stride();
        const std::uint8_t* b = whole.data() + y * check.stride();
        if (std::memcmp(a, b, row) == 0) {
            continue;
        }
        for (std::size_t x = 0; x < c.width; ++x) {
            if (std::memcmp(a + x * 4U, b + x * 4U, 4) != 0) {
                if (c.differing_pixels == 0) {
                    c.first_x = static_cast<int>(x);
                    c.first_y = static_cast<int>(y);
                }
                ++c.differing_pixels;
            }
        }
    }
    return c;
}

// What the window shows after the present (its surface, which the software back-end keeps) as
// against the frame drawn whole: the colour of each pixel; the frame is opaque.
void Loop::compare_shown(SdlWindow& w, FrameComparison& c) {
    SDL_Surface* shown = SDL_GetWindowSurface(w.sdl);
    if (shown == nullptr || shown->w != static_cast<int>(c.width) ||
        shown->h != static_cast<int>(c.height)) {
        c.shown_differing = static_cast<std::uint64_t>(c.width) * c.height;
        return;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height);
    if (SDL_ConvertPixels(shown->w, shown->h, shown->format->format, shown->pixels, shown->pitch,
                          SDL_PIXELFORMAT_ARGB8888, pixels.data(), shown->w * 4) != 0) {
        c.shown_differing = pixels.size();
        return;
    }
    const auto whole = w.check->pixels();
    for (std::uint32_t y = 0; y < c.height; ++y) {
        for (std::uint32_t x = 0; x < c.width; ++x) {
            std::uint32_t expected = 0;
            std::memcpy(&expected, whole.data() + y * w.check->stride() + std::size_t{x} * 4U, 4);
            if (((pixels[std::size_t{y} * c.width + x] ^ expected) & 0x00FFFFFFU) != 0) {
                ++c.shown_differing;
            }
        }
    }
}

}  // namespace detail

void watch_frames(std::function<void(const PresentedFrame&)> listener) {
    detail::frame_watcher() = std::move(listener);
}

void compare_frames(std::function<void(const FrameComparison&)> listener) {
    detail::frame_comparison() = std::move(listener);
}

std::optional<std::uint64_t> frames_presented(window::Id window) {
    auto it = detail::registry().find(window);
    if (it == detail::registry().end()) {
        return std::nullopt;
    }
    return it->second->frames_presented;
}

std::optional<std::uint32_t> drawn_colour(window::Id window, int x, int y) {
    auto it = detail::registry().find(window);
    if (it == detail::registry().end() || x < 0 || y < 0) {
        return std::nullopt;
    }
    const render::SoftwareRenderer& canvas = it->second->canvas;
    if (static_cast<std::uint32_t>(x) >= canvas.width() ||
        static_cast<std::uint32_t>(y) >= canvas.height()) {
        return std::nullopt;
    }
    // Premultiplied ARGB in native order; the frame is opaque.
    std::uint32_t pixel = 0;
    std::memcpy(&pixel,
                canvas.pixels().data() + static_cast<std::size_t>(y) * canvas.stride() +
                    static_cast<std::size_t>(x) * 4,
                sizeof pixel);
    return pixel & 0xFFFFFFU;
}

}  // namespace ui::runtime
