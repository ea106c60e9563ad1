// A window fitted into the usable part of a monitor with the frame its window manager draws:
// the default main window on small screens, a dock's strut, a frame that has not been reported,
// and windows that fit already; the room a window may take in the logical units of its size, at
// display scales and zooms.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/platform/sdl/placement.hpp"

namespace {

using ui::platform::sdl::fitted_into;
using ui::platform::sdl::Frame;

// Runs tables of rectangles, frames and scales through the placement functions without opening a
// window, so each result depends only on the numbers in its row. FitCase rows go to fitted_into,
// which moves and, where needed, shrinks a window so that it and its frame lie in an area.
// RoomCase rows go to room_for_window, which gives the largest size a window may ask for there.
// Window rectangles leave out the frame, and the last test covers the conversion between the two
// corners. The what text of a row appears only in failure messages.
struct FitCase {
    const char* what;
    SDL_Rect window;
    Frame frame;
    SDL_Rect area;
    SDL_Point min_size;
    SDL_Rect expected;
};

// 20 on top, 4 below and 1 on either side: a framed window loses 2 of the area's width and 24 of
// its height.
constexpr Frame openbox{20, 1, 4, 1};  // a title bar, thin borders

// GoogleTest allows only letters, digits and underscores in the name of a case, so the index is
// used and not the what text with its spaces and commas.
std::string case_name(const ::testing::TestParamInfo<FitCase>& param) {
    return "case" + std::to_string(param.index);
}

class Fitting : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fitting, KeepsTheWindowAndItsFrameInTheArea) {
    const FitCase& c = GetParam();
    const SDL_Rect got = fitted_into(c.window, c.frame, c.area, c.min_size);
    EXPECT_EQ(got.x, c.expected.x) << c.what;
    EXPECT_EQ(got.y, c.expected.y) << c.what;
    EXPECT_EQ(got.w, c.expected.w) << c.what;
    EXPECT_EQ(got.h, c.expected.h) << c.what;
    // What was fitted lies in the area with its frame, unless the minimum forbids it.
    if (got.w > c.window.w || got.h > c.window.h) {
        ADD_FAILURE() << c.what << ": fitting grew the window";
    }
    // Covers the left and top edges only; the right and bottom ones rest on the expected numbers.
    // An area of width 0 means that none is known, and the window may then lie anywhere.
    if (got.w >= c.min_size.x && got.h >= c.min_size.y && c.area.w > 0) {
        EXPECT_GE(got.x - c.frame.left, c.area.x) << c.what;
        EXPECT_GE(got.y - c.frame.top, c.area.y) << c.what;
    }
}

// With the dock, 1366 - 2 = 1364 and 728 - 24 = 704, placed at (1, 20) inside the frame. The
// window that is only moved ends at the frame's inner edges: 1366 - 1 - 900 = 465 and 768 - 4 -
// 300 = 464. Where the minimum wins, 768 exceeds the 696 available, so the height stays and y
// stops at 20, while x still fits at 1280 - 1 - 1024 = 255.
INSTANTIATE_TEST_SUITE_P(
    Screens, Fitting,
    ::testing::Values(FitCase{"the default main window on 1280 x 720, no frame",
                              {25, 100, 1883, 849},
                              {},
                              {0, 0, 1280, 720},
                              {600, 600},
                              {0, 0, 1280, 720}},
                      FitCase{"the same framed, with a dock of 40 below",
                              {26, 120, 1883, 849},
                              openbox,
                              {0, 0, 1366, 728},
                              {600, 600},
                              {1, 20, 1364, 704}},
                      FitCase{"a window that fits stays",
                              {200, 200, 900, 700},
                              openbox,
                              {0, 0, 1920, 1080},
                              {800, 500},
                              {200, 200, 900, 700}},
                      FitCase{"small enough but past the right and bottom edges: moved only",
                              {1000, 600, 900, 300},
                              openbox,
                              {0, 0, 1366, 768},
                              {0, 0},
                              {465, 464, 900, 300}},
                      FitCase{"left of and above the area: moved in",
                              {-300, -50, 800, 500},
                              {},
                              {0, 30, 1280, 690},
                              {0, 0},
                              {0, 30, 800, 500}},
                      FitCase{"the minimum wins over the area; the top-left corner stays on it",
                              {300, 300, 1024, 768},
                              openbox,
                              {0, 0, 1280, 720},
                              {1024, 768},
                              {255, 20, 1024, 768}},
                      FitCase{"an area on a second monitor",
                              {1900, 50, 1600, 1000},
                              {},
                              {1920, 0, 1280, 1024},
                              {0, 0},
                              {1920, 24, 1280, 1000}},
                      FitCase{"no area known: unchanged",
                              {25, 100, 1883, 849},
                              openbox,
                              {0, 0, 0, 0},
                              {0, 0},
                              {25, 100, 1883, 849}}),
    case_name);

// expected is empty where no room can be given.
struct RoomCase {
    const char* what;
    ui::platform::sdl::Scales scales;
    Frame frame;
    std::optional<ui::platform::sdl::Room> expected;
};

// SDL's usable area of a 1280 x 800 output, in window coordinates on every platform (on a
// Wayland output at scale 2 too: the drawable has twice the pixels, the area the same numbers).
constexpr SDL_Rect output{0, 0, 1280, 800};

class RoomForWindow : public ::testing::TestWithParam<RoomCase> {};

TEST_P(RoomForWindow, IsTheAreaInTheUnitsOfTheWindowsSize) {
    const RoomCase& c = GetParam();
    const auto got = ui::platform::sdl::room_for_window(output, c.frame, c.scales);
    // Stops here on a mismatch, so that expected is known to hold a value when it is dereferenced
    // below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) {
        EXPECT_FLOAT_EQ(got->width, c.expected->width) << c.what;
        EXPECT_FLOAT_EQ(got->height, c.expected->height) << c.what;
    }
}

// The room is the area less the frame, divided by the zoom; the display scale changes nothing.
// Framed at a zoom of 1.25 that is 1278 / 1.25 = 1022.4 by 776 / 1.25 = 620.8.
INSTANTIATE_TEST_SUITE_P(
    Scales, RoomForWindow,
    ::testing::Values(
        RoomCase{"display 1, zoom 1: the area", {1.0f, 1.0f}, {}, {{1280, 800}}},
        RoomCase{"display 2 (HiDPI Wayland), zoom 1: the area", {2.0f, 1.0f}, {}, {{1280, 800}}},
        RoomCase{"display 1, zoom 2: half the area", {1.0f, 2.0f}, {}, {{640, 400}}},
        RoomCase{
            "display 2, zoom 1.5: the area by 1.5", {2.0f, 1.5f}, {}, {{1280 / 1.5f, 800 / 1.5f}}},
        RoomCase{"framed, zoom 1.25: the area less the frame, by 1.25",
                 {1.0f, 1.25f},
                 openbox,
                 {{1278 / 1.25f, 776 / 1.25f}}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// An empty area gives no answer at all, not a room of 0 x 0 that a caller could take for a real
// limit.
TEST(RoomForWindow, NoneWithoutAnArea) {
    EXPECT_FALSE(ui::platform::sdl::room_for_window({0, 0, 0, 0}, {}, {}).has_value());
}

TEST(FrameOrigins, AreEachOthersInverse) {
    const SDL_Point outer{25, 100};
    // Only the left and top parts of the frame matter for the corner: 25 + 1 = 26 and 100 + 20 =
    // 120, and outer_origin subtracts the same amounts.
    const SDL_Point client = ui::platform::sdl::client_origin(outer, openbox);
    EXPECT_EQ(client.x, 26);
    EXPECT_EQ(client.y, 120);
    const SDL_Point back = ui::platform::sdl::outer_origin(client, openbox);
    EXPECT_EQ(back.x, outer.x);
    EXPECT_EQ(back.y, outer.y);
}

}  // namespace
