// A screen of stock widgets under a real window (Xvfb in `make test`): a scrollable list, a
// pick list opened and chosen from with the pointer, a popover opened from a button, and a
// text editor typed into; its screenshot is compared with the headless rendering of the
// same state.

#include <cstdlib>
#include <filesystem>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/pick_list.hpp>
#include <ui/widget/popover.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/text_editor.hpp>

#include "window_test.hpp"

namespace ui::widget {
namespace {

using namespace std::chrono_literals;
using window_test::push_click;
using window_test::push_motion;

// The real window and both headless harnesses use this one size, so rectangles measured headless
// hold as click targets in the window and the two pictures can be compared pixel by pixel.
const Size screen_size{480, 320};
// The script chooses the third entry, so index 2 is what both the script and the final checks
// expect.
const std::vector<std::string> rates = {"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz"};
const std::string typed = "gain";

// Drives the script: one comes when the window has opened, then one every 30 ms from the
// subscription.
struct Tick {};
struct Chosen {
    std::size_t index;
};
struct ToggleNotes {};
struct Frame {};

struct ScreenState {
    // Index into rates, empty until a Chosen message sets it.
    std::optional<std::size_t> rate;
    bool notes_open = false;
    text_editor::Content notes;
};

// Builds the whole tree from the state alone, so equal states give equal trees in the window and
// headless. Scroll offset and keyboard focus are not part of ScreenState; they have to be set by
// operations that address the ids given here.
Element screen(const ScreenState& s) {
    std::vector<Element> items;
    // Twelve rows overfill the 120-pixel-high list, which leaves the later scroll to 45 room to
    // move.
    for (int i = 0; i < 12; ++i) {
        items.emplace_back(container(text(fmt::format("Output {}", i + 1)))
                               .padding(Padding::symmetric(4, 8))
                               .width(Length::fill()));
    }
    Element list = scrollable(column(std::move(items)).width(Length::fill()))
                       .id(Id("list"))
                       .width(Length::fixed(150))
                       .height(Length::fixed(120));
    // The ids sit on containers because find() locates its targets through their containers, and
    // the popover uses the same "notes-anchor" id to place itself.
    Element side =
        column(elements(
                   container(PickList(rates, s.rate,
                                      [](std::size_t i) { return Message::make(Chosen{i}); })
                                 .placeholder("Sampling rate")
                                 .width(Length::fixed(160)))
                       .id(Id("pick")),
                   container(button(text("Notes")).on_press(ToggleNotes{})).id(Id("notes-anchor"))))
            .spacing(10);
    Element editor =
        container(TextEditor(s.notes)
                      .id(Id("editor"))
                      .placeholder("Notes")
                      .height(Length::fixed(100))
                      .on_action([](text_editor::Action a) { return Message::make(std::move(a)); }))
            .id(Id("editor-box"));
    Element page = column(elements(row(elements(std::move(list), std::move(side))).spacing(10),
                                   std::move(editor)))
                       .spacing(10)
                       .padding(10)
                       .width(Length::fill())
                       .height(Length::fill());
    // The popover wraps the page so that its anchor lies inside its own content. Button and
    // dismissal send the same message, which flips notes_open, so exactly one of them may arrive
    // per click or the popover would end where it began.
    return Popover(Id("notes-anchor"), std::move(page))
        .popup(container(text("Popover")).padding(8).style(container_style::bordered_box))
        .open(s.notes_open)
        .on_dismiss(ToggleNotes{});
}

// A missing id is recorded as a failure without stopping the test, and the caller then gets a
// default rectangle.
Rectangle find(testing::Harness& h, const char* id) {
    popover::AnchorSearch search{Id(id)};
    h.operate(search);
    if (!search.found()) {
        ADD_FAILURE() << "no container " << id;
        return {};
    }
    return *search.found();
}

// A state machine advanced by ticks. A phase pushes input or returns a task, and later ticks poll
// the state until the effect has arrived as a message, because pushed events are handled only
// after update() returns.
class Script final : public runtime::Program {
  public:
    enum class Phase { Opening, Choosing, Popover, Typing, Scrolling, Settling, Closing, Done };

    Phase phase = Phase::Opening;
    std::optional<window::Id> main;
    ScreenState state;
    // Click targets in window coordinates; the test must fill in both rectangles before the
    // program runs.
    Rectangle pick;
    Rectangle anchor;
    // Counts ticks over the whole run as a watchdog, whereas wait counts down inside a phase and
    // frames counts presentations since it was last reset.
    int ticks = 0;
    int wait = 0;
    int frames = 0;
    bool typed_keys = false;
    std::string screenshot =
        (std::filesystem::temp_directory_path() / "ui_widget_screen.png").string();
    bool screenshot_taken = false;

    // The id is known before the window is open, so it can be stored at once. The move is needed
    // because a structured binding is not moved implicitly on return.
    Task boot() override {
        window::Settings s;
        s.size = screen_size;
        s.position = window::Position::specific({0, 0});
        s.resizable = false;
        auto [id, open] = window::open(s, [](window::Id) { return Message::make(Tick{}); });
        main = id;
        return std::move(open);
    }

    Task update(Message m) override {
        if (auto* c = m.get_if<Chosen>()) {
            state.rate = c->index;
            return {};
        }
        if (m.holds<ToggleNotes>()) {
            state.notes_open = !state.notes_open;
            return {};
        }
        if (m.holds<text_editor::Action>()) {
            state.notes.perform(std::move(m).take<text_editor::Action>());
            return {};
        }
        if (m.holds<Frame>()) {
            ++frames;
            return {};
        }
        if (!m.holds<Tick>()) {
            return {};
        }
        // At 30 ms a tick, 400 ticks give the script about 12 seconds; the next one records the
        // phase it hung in and ends the run instead of blocking forever.
        if (++ticks > 400) {
            ADD_FAILURE() << "the screen script stalled in phase " << static_cast<int>(phase);
            return ui::exit();
        }
        // Until the window has a platform id there is nothing to send input to, so the tick does
        // nothing but still counts towards the limit.
        const auto platform = main ? runtime::platform_window_id(*main) : std::nullopt;
        if (!platform) {
            return {};
        }
        const std::uint32_t sdl = *platform;
        switch (phase) {
            case Phase::Opening:
                // Opens the pick list. With wait at 3 the option is clicked on the third tick from
                // here, about 90 ms later, which gives the menu time to appear.
                push_click(sdl, pick.center());
                phase = Phase::Choosing;
                wait = 3;
                break;
            case Phase::Choosing:
                // The countdown passes through zero once and then goes negative, so the option is
                // clicked a single time and later ticks only check whether the choice arrived.
                if (--wait == 0) {
                    // The menu opens below the field, one row per option, rows as high as
                    // the field: the third row is the third option.
                    push_click(sdl, {pick.x + 20, pick.bottom() + 2.5f * pick.height});
                } else if (state.rate == 2u) {
                    push_click(sdl, anchor.center());
                    phase = Phase::Popover;
                }
                break;
            case Phase::Popover:
                if (state.notes_open) {
                    phase = Phase::Typing;
                    return widget::focus(Id("editor"));
                }
                break;
            case Phase::Typing:
                // The flag keeps the text from being pushed again on each tick while the editor is
                // still catching up.
                if (!typed_keys) {
                    window_test::push_text(sdl, typed);
                    typed_keys = true;
                } else if (state.notes.text() == typed) {
                    phase = Phase::Scrolling;
                    return widget::operate(operation::scroll_to(Id("list"), {0, 45}));
                }
                break;
            case Phase::Scrolling:
                // Parks the pointer in the bottom right corner, where the headless rendering puts
                // it too, so hover looks agree. The frame count restarts here so that an earlier
                // frame cannot satisfy the next phase.
                push_motion(sdl, {screen_size.width - 2, screen_size.height - 2});
                phase = Phase::Settling;
                frames = 0;
                wait = 5;
                break;
            case Phase::Settling:
                // Requires five ticks and at least one presented frame. The countdown may run
                // below zero while no frame has come, hence the comparison with <=.
                if (--wait <= 0 && frames >= 1) {
                    const auto xid = runtime::native_window_handle(*main);
                    const std::string cmd = fmt::format("import -window {} png:{} 2>/dev/null",
                                                        xid.value_or(0), screenshot);
                    // The handle is tested before the command runs, so without a window id nothing
                    // is captured and the flag stays false.
                    screenshot_taken = xid && *xid != 0 && std::system(cmd.c_str()) == 0;
                    phase = Phase::Closing;
                    return window::close(*main);
                }
                break;
            case Phase::Closing:
            case Phase::Done:
                break;
        }
        return {};
    }

    Element view(window::Id) override { return screen(state); }
    std::string title(window::Id) override { return "Widgets"; }
    Subscription subscription() override {
        std::vector<Subscription> subs;
        subs.push_back(Subscription::every(30ms, [](Instant) { return Message::make(Tick{}); }));
        // Only presented frames become messages; other window events are dropped by returning
        // nullopt.
        subs.push_back(Subscription::window_events(
            [](window::Id, const window::Event& e) -> std::optional<Message> {
                if (std::holds_alternative<window::FramePresented>(e)) {
                    return Message::make(Frame{});
                }
                return std::nullopt;
            }));
        return Subscription::batch(std::move(subs));
    }
};

TEST(WidgetScreenWindow, ListPickListPopoverAndEditorMatchTheHeadlessRendering) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    Script script;
    {
        // Measures the click targets headless from the same view before the program starts. The
        // pick list has a fixed width, so choosing a rate does not widen it.
        ScreenState empty;
        testing::Harness probe(screen_size, [&] { return screen(empty); });
        script.pick = find(probe, "pick");
        script.anchor = find(probe, "notes-anchor");
    }
    const auto result = runtime::run(script, runtime::default_settings());
    ASSERT_TRUE(result.has_value()) << runtime::error_text(result.error());
    EXPECT_EQ(script.state.rate, std::optional<std::size_t>(2));
    EXPECT_TRUE(script.state.notes_open);
    EXPECT_EQ(script.state.notes.text(), typed);
    ASSERT_TRUE(script.screenshot_taken);
    const auto shot = render::read_png(script.screenshot);
    ASSERT_TRUE(shot.has_value()) << shot.error();

    // The same state, headless: chosen rate, open popover, typed notes, focused editor and
    // the list scrolled by the same operation.
    ScreenState same;
    same.rate = 2;
    same.notes_open = true;
    for (char c : typed) {
        same.notes.perform(text_editor::Edit{text_editor::edit::Insert{std::string(1, c)}});
    }
    // Focus, scroll offset and pointer live outside ScreenState, so they are applied to the
    // harness before rendering, with the same ids, offset and corner as in the script.
    testing::Harness headless(screen_size, [&] { return screen(same); });
    auto focus = operation::focus(Id("editor"));
    headless.operate(*focus);
    auto scroll = operation::scroll_to(Id("list"), {0, 45});
    headless.operate(*scroll);
    headless.move_cursor({screen_size.width - 2, screen_size.height - 2});
    const auto expected = headless.render(Theme::light());
    (void)render::write_png(
        expected,
        (std::filesystem::temp_directory_path() / "ui_widget_screen_expected.png").string());
    // A pixel comparison makes sense only for pictures of equal size, so a mismatch ends the test
    // here.
    ASSERT_EQ(shot->width, expected.width);
    ASSERT_EQ(shot->height, expected.height);
    const auto diff = testing::compare(*shot, expected, 8);
    // The caret may be in the other half of its blink.
    EXPECT_LE(diff.differing_pixels, 60u) << "max channel difference " << diff.max_channel;
}

}  // namespace
}  // namespace ui::widget
