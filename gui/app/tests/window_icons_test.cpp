/*
 * Checks the two embedded window icons against the PNG files in the packaging directory, then
 * decodes each and samples its size and alpha values. A separate death test covers bytes that are
 * not a PNG.
 */
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/window.hpp>

namespace {

using quorvane::window::large_icon_png;
using quorvane::window::load_window_icon;
using quorvane::window::small_icon_png;

std::vector<std::uint8_t> committed(const char* name) {
    const char* data = std::getenv("QUORVANE_TEST_DATA");
    // ASSERT_NE needs a void function, so this failure is recorded and the read goes on from ".";
    // a file that cannot be opened yields an empty vector.
    EXPECT_NE(data, nullptr) << "QUORVANE_TEST_DATA is not set";
    std::ifstream in(
        std::filesystem::path(data != nullptr ? data : ".") / "../../../packaging/linux" / name,
        std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WindowIcons, BothDecodeToStraightRgba8OfTheirSize) {
    struct Case {
        std::span<const std::uint8_t> png;
        const char* file;
        std::uint32_t side;
        // Four bytes per pixel: 32 * 32 * 4 = 4096.
        std::size_t bytes;
    };
    const std::array cases{Case{small_icon_png(), "quorvane-32.png", 32, 4096},
                           Case{large_icon_png(), "quorvane-256.png", 256, 262144}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The embedded bytes are the committed file.
        const auto file = committed(c.file);
        // Stops the whole test, so later cases do not run.
        ASSERT_FALSE(file.empty());
        EXPECT_TRUE(std::equal(c.png.begin(), c.png.end(), file.begin(), file.end()));

        const auto icon = load_window_icon(c.png);
        EXPECT_EQ(icon.pixels().width, c.side);
        EXPECT_EQ(icon.pixels().height, c.side);
        EXPECT_EQ(icon.pixels().rgba.size(), c.bytes);
        // The corners are transparent, the centre of the mark opaque.
        EXPECT_EQ(icon.pixels().rgba[3], 0);
        // Byte offset of the pixel at row side/2, column side/2: for 32, (16 * 32 + 16) * 4 =
        // 2112, with alpha at 2115.
        const std::size_t centre = (std::size_t{c.side} / 2 * c.side + c.side / 2) * 4;
        EXPECT_EQ(icon.pixels().rgba[centre + 3], 255);
    }
}

TEST(WindowIconsDeathTest, BrokenBytesStopTheProcess) {
    const std::array<std::uint8_t, 8> not_png{1, 2, 3, 4, 5, 6, 7, 8};
    // The call runs in a child process, whose stderr must match "window icon".
    EXPECT_DEATH((void)load_window_icon(not_png), "window icon");
}

}  // namespace
