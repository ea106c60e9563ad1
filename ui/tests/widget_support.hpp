/*
 * Shared helpers for the widget tests. take() empties a harness's messages into values of one
 * expected type, and expect_reference() compares a rendering with a stored PNG or, when asked
 * through the environment, writes that PNG anew.
 */
#pragma once
// Helpers of the widget tests: typed message reading and reference images.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>

namespace ui::widget::test {

template <class T>
std::vector<T> take(ui::testing::Harness& h) {
    std::vector<T> out;
    for (auto& m : h.take_messages()) {
        EXPECT_TRUE(m.holds<T>()) << "unexpected message type " << m.type().name();
        // EXPECT_TRUE records the failure and goes on, so the type is tested again before the
        // message is taken as a T.
        if (m.holds<T>()) {
            out.push_back(std::move(m).take<T>());
        }
    }
    return out;
}

// CTest names the tests' source folder; run by hand, set QUORVANE_TEST_SOURCE_DIR to ui/tests.
inline std::filesystem::path reference_dir() {
    const char* folder = std::getenv("QUORVANE_TEST_SOURCE_DIR");
    EXPECT_NE(folder, nullptr) << "QUORVANE_TEST_SOURCE_DIR is not set";
    return std::filesystem::path(folder != nullptr ? folder : ".") / "reference";
}

// Compares a rendering with its reviewed reference; UI_UPDATE_REFERENCES=1 rewrites it.
inline void expect_reference(const image::Pixels& pixels, const std::string& name,
                             int tolerance = 8, std::size_t allowed = 4) {
    const auto path = reference_dir() / (name + ".png");
    // In this mode nothing is compared, so a run that rewrites the references passes whatever the
    // picture shows.
    if (const char* u = std::getenv("UI_UPDATE_REFERENCES"); u != nullptr && *u == '1') {
        std::filesystem::create_directories(reference_dir());
        ASSERT_TRUE(render::write_png(pixels, path.string()).has_value());
        return;
    }
    auto expected = render::read_png(path.string());
    // Must be an ASSERT: the comparison below dereferences expected. It leaves this helper only,
    // and the calling test goes on.
    ASSERT_TRUE(expected.has_value()) << "missing reference " << path << ": " << expected.error();
    const auto d = ui::testing::compare(pixels, *expected, tolerance);
    EXPECT_LE(d.differing_pixels, allowed)
        << name << ": " << d.differing_pixels << " pixels differ, worst channel " << d.max_channel;
    if (d.differing_pixels > allowed) {
        (void)render::write_png(
            pixels, (std::filesystem::temp_directory_path() / (name + ".actual.png")).string());
    }
}

}  // namespace ui::widget::test
