// The desktop's scale from its settings: Xft.dpi over 96, else GDK_SCALE, else 1; settings that
// are no number, or a scale no window could be used at, count as absent.
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/platform/sdl/desktop_scale.hpp"

namespace {

using ui::platform::sdl::desktop_scale_from;

struct Row {
    std::optional<std::string_view> xft_dpi;
    std::optional<std::string_view> gdk_scale;
    float scale;
};

TEST(DesktopScale, FromTheDesktopsSettings) {
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, 1.0f},
        {"96", std::nullopt, 1.0f},
        {"192", std::nullopt, 2.0f},
        {"144", std::nullopt, 1.5f},
        {" 120 ", std::nullopt, 1.25f},
        {"\t192 \t", std::nullopt, 2.0f},
        {"192\n", "3", 3.0f},  // only spaces and tabs are blanks around the value
        {"\r192", "3", 3.0f},
        {"192\v", "3", 3.0f},
        {"\f192", "3", 3.0f},
        {"192.0", std::nullopt, 2.0f},
        {"192", "3", 2.0f},  // Xft.dpi first
        {std::nullopt, "2", 2.0f},
        {"abc", "2", 2.0f},     // no number: the next setting
        {"192dpi", "2", 2.0f},  // trailing words
        {"", "3", 3.0f},        // empty
        {"0", std::nullopt, 1.0f},
        {"-192", std::nullopt, 1.0f},
        {"1e9", std::nullopt, 1.0f},  // no window could be used at it
        {"nan", std::nullopt, 1.0f},
        {"inf", std::nullopt, 1.0f},
        {"24", std::nullopt, 1.0f},
        {std::nullopt, "1.5", 1.0f},  // GDK_SCALE is a whole number
        {std::nullopt, "0", 1.0f},
        {std::nullopt, "99", 1.0f},
        {std::nullopt, "x", 1.0f},
    };
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(desktop_scale_from(r.xft_dpi, r.gdk_scale), r.scale)
            << "Xft.dpi " << r.xft_dpi.value_or("(none)") << ", GDK_SCALE "
            << r.gdk_scale.value_or("(none)");
    }
}

}  // namespace
