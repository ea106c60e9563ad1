/*
 * Converts between a window's client area and its framed outline, and fits windows into a display.
 * The SDL queries at the end supply the values the arithmetic takes as arguments. An empty area
 * means none is known, and both fitting functions then give up.
 */
#include "platform/sdl/placement.hpp"

#include <algorithm>

namespace ui::platform::sdl {

SDL_Point client_origin(SDL_Point outer, const Frame& frame) {
    return {outer.x + frame.left, outer.y + frame.top};
}

SDL_Point outer_origin(SDL_Point client, const Frame& frame) {
    return {client.x - frame.left, client.y - frame.top};
}

namespace {

// One axis: the window's start and length with its frame's `before` and `after`, fitted into
// the area's start and length.
void fit_axis(int& start, int& length, int before, int after, int area_start, int area_length,
              int min_length) {
    const int room = area_length - before - after;
    // The minimum is capped by the current length, so this never enlarges a window: length 1000,
    // room 790, minimum 900 gives 900, but length 500 stays 500.
    length = std::max(std::min(length, room), std::min(length, min_length));
    const int outer_end = start + length + after;
    const int area_end = area_start + area_length;
    if (outer_end > area_end) {
        start -= outer_end - area_end;
    }
    // Runs last so that the leading edge wins when the window is still too long; the far end then
    // sticks out.
    start = std::max(start, area_start + before);
}

}  // namespace

SDL_Rect fitted_into(SDL_Rect window, const Frame& frame, SDL_Rect area, SDL_Point min_size) {
    if (area.w <= 0 || area.h <= 0) {
        return window;  // no area known: nothing to fit into
    }
    fit_axis(window.x, window.w, frame.left, frame.right, area.x, area.w, min_size.x);
    fit_axis(window.y, window.h, frame.top, frame.bottom, area.y, area.h, min_size.y);
    return window;
}

std::optional<Room> room_for_window(SDL_Rect usable, const Frame& frame, Scales scales) {
    if (usable.w <= 0 || usable.h <= 0 || scales.zoom <= 0) {
        return std::nullopt;
    }
    // The frame comes off before the division, being in window coordinates too: (1920 - 10 - 10) /
    // 2 gives 950.
    return Room{static_cast<float>(usable.w - frame.left - frame.right) / scales.zoom,
                static_cast<float>(usable.h - frame.top - frame.bottom) / scales.zoom};
}

SDL_Rect usable_area(int display) {
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0) {
        return area;
    }
    if (SDL_GetDisplayBounds(display, &area) == 0) {
        return area;
    }
    return {0, 0, 0, 0};
}

Frame frame_of(SDL_Window* window) {
    Frame f;
    if (SDL_GetWindowBordersSize(window, &f.top, &f.left, &f.bottom, &f.right) != 0) {
        return {};
    }
    return f;
}

int display_under(SDL_Rect window) {
    const int display = SDL_GetRectDisplayIndex(&window);
    // SDL returns a negative number on failure, which becomes display 0.
    return std::max(display, 0);
}

}  // namespace ui::platform::sdl
