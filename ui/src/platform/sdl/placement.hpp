#pragma once
// Where a window goes on the screen: a window and the frame its window manager draws around it,
// kept inside the part of the monitor windows may take. Pixels of the screen throughout.

#include <optional>

#include <SDL.h>

namespace ui::platform::sdl {

// What the window manager's frame adds on each side of the window (all zero without one, or
// before the manager has said).
struct Frame {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// The window's rectangle (its client area) for the frame's top-left corner at `outer`.
[[nodiscard]] SDL_Point client_origin(SDL_Point outer, const Frame& frame);
// The frame's top-left corner for a window whose client area starts at `client`.
[[nodiscard]] SDL_Point outer_origin(SDL_Point client, const Frame& frame);

// The window (client area `window`) made no larger than `area` with its frame, but no smaller
// than `min_size`, then moved the least that puts it and its frame inside `area` (a window
// still larger than the area keeps its top-left corner in it, where its title bar is). The
// window unchanged when it fits.
[[nodiscard]] SDL_Rect fitted_into(SDL_Rect window, const Frame& frame, SDL_Rect area,
                                   SDL_Point min_size = {0, 0});

// A window's two factors: its display's (drawable pixels per window coordinate, 2 on a HiDPI
// Wayland output) and its zoom (logical sizes to window coordinates: the application's zoom
// times the desktop's scale).
struct Scales {
    float display = 1.0f;
    float zoom = 1.0f;
};

// The most a window may take, in the logical units of its size.
struct Room {
    float width = 0;
    float height = 0;
};

// The usable area less the frame, in logical units: SDL gives the area in window coordinates,
// the units of the window's size, so the zoom alone turns it into logical ones; the display's
// scale lies between window coordinates and drawable pixels and plays no part. None without an
// area.
[[nodiscard]] std::optional<Room> room_for_window(SDL_Rect usable, const Frame& frame,
                                                  Scales scales);

// The part of the display (as SDL numbers them) that windows may take; the whole display
// where the platform does not say.
[[nodiscard]] SDL_Rect usable_area(int display);
// The frame the window manager reports for the window; zero where it reports none.
[[nodiscard]] Frame frame_of(SDL_Window* window);
// The display the rectangle lies on the most (the first when it lies on none).
[[nodiscard]] int display_under(SDL_Rect window);

}  // namespace ui::platform::sdl
