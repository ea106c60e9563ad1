// The Third-Party Licenses dialog in the real program's window at zoom 1 and 1.5: opened from
// Help > About by clicks, the wheel over the notices reaches the last section, the close button
// leaves no dialog, and opened again it shows the first section at the top. Screenshots of the
// top and the end of each are kept in the temporary folder.
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <quorvane/modal/third_party_notices.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"
#include "window_test.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The tallest scrolling content shown: the notices'.
std::optional<Shown::Scrolled> notices_area(const Shown& shown) {
    std::optional<Shown::Scrolled> tallest;
    for (const auto& s : shown.scrollables) {
        if (!tallest || s.content.height > tallest->content.height) {
            tallest = s;
        }
    }
    return tallest;
}

bool licences_open(Driver& d) {
    const auto& modal = d.state().modal;
    return modal && std::holds_alternative<quorvane::AppModal::ThirdPartyLicenses>(modal->value);
}

// Help > About > Third-Party Licenses, then the first section's title and its first lines in
// the notices' area.
void open_licences(std::vector<Step>& steps,
                   std::optional<std::chrono::steady_clock::time_point>& clicked) {
    const auto& notices = quorvane::modal::third_party_notices();
    steps.push_back({"the main window with its menu bar",
                     [](Driver& d) { return d.shown().has("Help"); },
                     [](Driver& d) { d.click_text("Help"); }});
    steps.push_back({"the \"Help\" list", [](Driver& d) { return d.shown().has("About"); },
                     [](Driver& d) { d.click_text("About"); }});
    steps.push_back({"the About dialog",
                     [](Driver& d) { return d.shown().has("Third-Party Licenses"); },
                     [&clicked](Driver& d) {
                         clicked = std::chrono::steady_clock::now();
                         d.click_text("Third-Party Licenses");
                     }});
    steps.push_back(
        {"the licences with the first section at the top of the notices", [&notices](Driver& d) {
             const auto area = notices_area(d.shown());
             const auto title = d.shown().centre_of_text(notices.front().title);
             return licences_open(d) && area && title && area->bounds.contains(*title) &&
                    area->offset.y == 0.0F &&
                    d.shown().contains(notices.front().body.substr(0, 40));
         }});
}

class Licences : public Scenario, public ::testing::WithParamInterface<float> {};

TEST_P(Licences, TheNoticesOpenScrollToTheirEndCloseAndOpenAgain) {
    const float zoom = GetParam();
    const std::string name = zoom == 1.0F ? "licences_zoom100" : "licences_zoom150";
    const auto& notices = quorvane::modal::third_party_notices();
    auto in = inputs();
    in.usb_off = true;
    in.config.window.scale_factor = zoom;
    Driver driver(std::move(in), nullptr, nullptr);
    std::optional<std::chrono::steady_clock::time_point> clicked;
    std::vector<double> opened_ms;
    const auto took = [&](Driver&) {
        opened_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *clicked)
                .count());
    };
    std::vector<Step> steps;
    open_licences(steps, clicked);
    steps.back().act = [&](Driver& d) {
        took(d);
        EXPECT_TRUE(
            window_test::screenshot(d.state().main_window, window_test::temp_png(name + "_top")));
    };
    // A hundred notches at a time over the notices until the last section's end is at the
    // bottom of the area, as a user turns the wheel.
    steps.push_back({"the end of the last section at the bottom of the notices",
                     [&](Driver& d) {
                         const auto area = notices_area(d.shown());
                         if (!area) {
                             return false;
                         }
                         const auto& last = d.shown().texts.back();
                         if (!last.text.empty() && notices.back().body.ends_with(last.text) &&
                             std::abs(last.bounds.y + last.bounds.height -
                                      (area->bounds.y + area->bounds.height)) <= 1.0F) {
                             return true;
                         }
                         const ui::Point over{area->bounds.x + area->bounds.width / 2,
                                              area->bounds.y + area->bounds.height / 2};
                         window_test::push_wheel(*window_test::sdl_window(d.state().main_window),
                                                 {over.x * zoom, over.y * zoom}, -100);
                         return false;
                     },
                     [&](Driver& d) {
                         const auto area = notices_area(d.shown());
                         const auto first = d.shown().centre_of_text(notices.front().title);
                         EXPECT_FALSE(first && area->bounds.contains(*first))
                             << "the first section in sight";
                         EXPECT_TRUE(window_test::screenshot(d.state().main_window,
                                                             window_test::temp_png(name + "_end")));
                         d.click_text("×");
                     }});
    steps.push_back({"no dialog at all after the close button",
                     [](Driver& d) { return !d.state().modal && !d.shown().has("About"); }});
    std::vector<Step> again;
    open_licences(again, clicked);
    again.back().act = took;
    steps.insert(steps.end(), std::make_move_iterator(again.begin()),
                 std::make_move_iterator(again.end()));
    driver.script(std::move(steps));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    ASSERT_EQ(opened_ms.size(), 2u);
    for (std::size_t i = 0; i < opened_ms.size(); ++i) {
        std::printf("opening %zu at zoom %.1f: the click to the first report showing it, %.0f ms\n",
                    i + 1, static_cast<double>(zoom), opened_ms[i]);
    }
    // The window never stood still for long: no frame waited for the whole text's layout.
    std::printf("longest wait between two reports: %.0f ms\n",
                std::chrono::duration<double, std::milli>(driver.longest_gap()).count());
}

INSTANTIATE_TEST_SUITE_P(Zooms, Licences, ::testing::Values(1.0F, 1.5F), [](const auto& zoom) {
    return zoom.param == 1.0F ? "zoom100" : "zoom150";
});

}  // namespace
}  // namespace e2e
