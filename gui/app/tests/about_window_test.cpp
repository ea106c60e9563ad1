// The About dialog over the main window in a real window (Xvfb in `make test`): the screenshot
// equals the headless rendering of the same state; pressing "Copy to Clipboard" closes the
// dialog, confirms the copy, and the desktop clipboard then holds the system information text.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/application.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/app/system_information.hpp>
#include <quorvane/modal/third_party_notices.hpp>
#include <ui/runtime/application.hpp>
#include <ui/testing/harness.hpp>

#include "dialog_report.hpp"
#include "main_window_views_fixture.hpp"
#include "window_test.hpp"

namespace {

using namespace std::chrono_literals;
using quorvane::AppState;

struct ClipboardRead {
    std::optional<std::string> text;
};

const ui::Size window_size{1600.0F, 1000.0F};

AppState about_state() {
    AppState state = main_window_fixture::demo_state();
    // Not a first launch: the fit at first launch would resize the window under the click.
    state.config.window.fitted_once = true;
    const auto sn = main_window_fixture::serial(7);
    state.devices.normal_units.insert_or_assign(
        main_window_fixture::physical_id(quorvane::DeviceModel::Pellow, sn),
        main_window_fixture::physical_entry(quorvane::DeviceModel::Pellow, sn));
    ui::SystemInformation info;
    info.os_name = "Debian GNU/Linux";
    info.kernel = "6.1.0";
    info.os_version = "12";
    info.cpu_brand = "Test CPU";
    info.cpu_cores = 8;
    info.memory_total = 16ULL << 30;
    info.memory_used = 3ULL << 30;
    info.graphics_adapter = "llvmpipe";
    info.graphics_backend = "Software";
    state.modal = quorvane::AppModal{quorvane::AppModal::About{{info, std::nullopt, std::nullopt}}};
    return state;
}

class Script final : public window_test::ScriptedWindow {
  public:
    enum class Phase { Opening, Acting, Reading, Done };

    explicit Script(AppState start)
        : ScriptedWindow({"about_window_test", "Quorvane", window_test::fixed_window(window_size)}),
          state(std::move(start)) {}

    AppState state;
    // What the script does once the window shows; the About test shoots before it, the
    // licences test after it has settled.
    std::function<void(std::uint32_t)> act;
    bool shoot_before_act = true;
    int acted_at = 0;
    Phase phase = Phase::Opening;
    std::vector<std::string> toasts_after_copy;
    std::optional<std::string> clipboard;

    void opened(ui::window::Id id) override { state.main_window = id; }
    ui::Task on_message(ui::Message& m) override {
        if (auto* read = m.get_if<ClipboardRead>()) {
            clipboard = read->text;
            phase = Phase::Done;
            return ui::window::close(*main);
        }
        if (auto* app = m.get_if<quorvane::Message>()) {
            const bool written =
                std::holds_alternative<quorvane::Message::ClipboardWritten>(app->value);
            ui::Task task = state.update(std::move(*app));
            if (written) {
                for (const auto& t : state.toasts) {
                    toasts_after_copy.push_back(t.text);
                }
                phase = Phase::Reading;
                return ui::clipboard::read(
                    ui::clipboard::Kind::Standard, [](std::optional<std::string> text) {
                        return ui::Message::make(ClipboardRead{std::move(text)});
                    });
            }
            return task;
        }
        return {};
    }
    ui::Task on_tick() override {
        const auto sdl = this->sdl();
        if (phase == Phase::Opening && frames >= 3 && sdl) {
            if (shoot_before_act) {
                shoot();
            }
            act(*sdl);
            phase = Phase::Acting;
            acted_at = ticks;
            frames = 0;
        } else if (phase == Phase::Acting && !shoot_before_act && frames >= 2 &&
                   ticks - acted_at > 20) {
            shoot();
            phase = Phase::Done;
            return ui::window::close(*main);
        }
        return {};
    }
    void shoot() { screenshot_taken = window_test::screenshot(*main, screenshot); }
    ui::Element view(ui::window::Id window) override { return state.view(window); }
    ui::Theme theme(ui::window::Id window) override { return state.theme(window); }
};

void expect_matches(const Script& script, ui::testing::Harness& headless, std::string_view name) {
    ASSERT_TRUE(script.screenshot_taken);
    EXPECT_TRUE(window_test::matches_rendering(script.screenshot,
                                               headless.render(quorvane::app_theme()), name));
}

TEST(AboutWindow, CopyToClipboardClosesTheDialogAndTheClipboardHoldsTheText) {
    WINDOW_TEST_NEEDS_DISPLAY();
    const AppState expected_state = about_state();
    ui::testing::Harness headless(window_size,
                                  [&] { return quorvane::main_window_view(expected_state); });
    const auto shown = quorvane::testing::report_of(headless);
    const auto copy = shown.bounds_of("Copy to Clipboard");
    ASSERT_TRUE(copy.has_value());

    Script script(about_state());
    script.screenshot = window_test::temp_png("about_window_test");
    const ui::Point press = quorvane::testing::centre_of(*copy);
    script.act = [press](std::uint32_t window) { window_test::push_click(window, press); };
    const auto result = ui::runtime::run(script, quorvane::application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    EXPECT_FALSE(script.state.modal.has_value()) << "the copy closes the dialog";
    EXPECT_EQ(script.toasts_after_copy,
              std::vector<std::string>{"\"About\" text copied to clipboard"});
    const auto& info = std::get<quorvane::AppModal::About>(expected_state.modal->value).dialog.info;
    const auto devices = quorvane::connected_device_list(expected_state);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(script.clipboard, quorvane::system_information_text(info, devices));
    expect_matches(script, headless, "about_window");
}

// The licences dialog's notices area: its bounds and its content's height.
struct NoticesArea final : ui::operation::Operation {
    std::optional<ui::Rectangle> bounds;
    float content_height = 0.0F;
    float translation = 0.0F;
    void scrollable(const ui::operation::Id*, const ui::Rectangle& area,
                    const ui::Rectangle& content, ui::Vector shift,
                    ui::operation::Scrollable&) override {
        // The tallest scrolled area of the window is the notices' (the main window's own
        // areas hold no more than the window).
        if (content.height > content_height) {
            bounds = area;
            content_height = content.height;
            translation = shift.y;
        }
    }
};

NoticesArea notices_area(ui::testing::Harness& harness) {
    NoticesArea area;
    harness.operate(area);
    return area;
}

AppState licences_state() {
    AppState state = main_window_fixture::demo_state();
    state.config.window.fitted_once = true;  // not a first launch, as above
    state.modal = quorvane::AppModal{quorvane::AppModal::ThirdPartyLicenses{}};
    return state;
}

// Turns of the wheel that pass the whole text: a user's wheel moves 60 pixels a notch, so the
// stored notices (hundreds of thousands of pixels) take many turns of 100 notches.
constexpr int notches_per_turn = 100;

TEST(LicencesWindow, TheWheelScrollsTheNoticesToTheirLastSection) {
    WINDOW_TEST_NEEDS_DISPLAY();
    const AppState expected_state = licences_state();
    ui::testing::Harness headless(window_size,
                                  [&] { return quorvane::main_window_view(expected_state); });
    const NoticesArea area = notices_area(headless);
    ASSERT_TRUE(area.bounds.has_value());
    ASSERT_GT(area.content_height, area.bounds->height) << "the notices overflow their area";
    const auto& notices = quorvane::modal::third_party_notices();
    ASSERT_FALSE(notices.empty());
    // The first section's title and the end of the last section's body as the window shows
    // them; sections far from the view are not laid out, so not shown at all.
    const auto sections = [&] {
        const auto shown = quorvane::testing::report_of(headless);
        const auto bounds_of = [&](auto is) -> std::optional<ui::Rectangle> {
            const auto it = std::find_if(shown.texts.begin(), shown.texts.end(), is);
            return it == shown.texts.end() ? std::nullopt : std::optional(it->bounds);
        };
        const auto first =
            bounds_of([&](const auto& t) { return t.text == notices.front().title; });
        // The body is laid out in blocks of lines; the last block ends it.
        const auto last = bounds_of([&](const auto& t) {
            return !t.text.empty() && notices.back().body.ends_with(t.text) &&
                   &t == &shown.texts.back();
        });
        return std::pair{first, last};
    };
    const auto within = [&](const ui::Rectangle& r) {
        return r.y >= area.bounds->y && r.y + r.height <= area.bounds->y + area.bounds->height;
    };
    const auto meets = [&](const ui::Rectangle& r) {
        return r.y < area.bounds->y + area.bounds->height && r.y + r.height > area.bounds->y;
    };
    const auto [first_before, last_before] = sections();
    ASSERT_TRUE(first_before.has_value());
    EXPECT_TRUE(within(*first_before));
    EXPECT_FALSE(last_before && meets(*last_before));

    const ui::Point over = quorvane::testing::centre_of(*area.bounds);
    const int turns = static_cast<int>(area.content_height / (60.0F * notches_per_turn)) + 2;
    headless.move_cursor(over);
    for (int i = 0; i < turns; ++i) {
        static_cast<void>(headless.send(ui::Event{ui::mouse::Event{ui::mouse::WheelScrolled{
            ui::mouse::ScrollDelta::lines(0.0F, -static_cast<float>(notches_per_turn))}}}));
    }
    // At the end: the last section's text ends at the bottom of the area; the first has gone.
    // The scrollable rounds its translation to whole pixels.
    // The height is partly estimated until the text is laid out, so it is read again here.
    const NoticesArea end = notices_area(headless);
    EXPECT_NEAR(end.translation, end.content_height - area.bounds->height, 0.5F);
    const auto [first_after, last_after] = sections();
    EXPECT_FALSE(first_after && meets(*first_after));
    ASSERT_TRUE(last_after.has_value());
    EXPECT_NEAR(last_after->y + last_after->height, area.bounds->y + area.bounds->height, 1.0F);

    Script script(licences_state());
    script.screenshot = window_test::temp_png("licences_window_test");
    script.shoot_before_act = false;
    script.act = [over, turns](std::uint32_t window) {
        for (int i = 0; i < turns; ++i) {
            window_test::push_wheel(window, over, -notches_per_turn);
        }
    };
    const auto result = ui::runtime::run(script, quorvane::application_fonts());
    ASSERT_TRUE(result.has_value()) << ui::runtime::error_text(result.error());
    expect_matches(script, headless, "licences_window");
}

}  // namespace
