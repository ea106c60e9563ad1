// Partial frames in the real runtime (Xvfb in `make test`): a screen of stock widgets, level
// bars that take a reading at each frame, a modal dialog and a chart-like canvas of kept traces
// takes a seeded random sequence of interactions (typing, hovering, scrolling, pick lists,
// dialogs, popovers, drags on the chart, resizes and zoom changes), and every frame the window
// draws is compared, pixel for pixel, with the same frame drawn whole
// (`runtime::compare_frames`); with the software back-end, so is what the window shows once the
// frame is presented. The interactions are paced by the test's own ticks and each waits for the
// frame it caused, so a loaded machine only makes the run slower. A failure names the seed
// (`UI_PARTIAL_FRAMES_SEED` replays it).

#include <cstdlib>
#include <random>
#include <tuple>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/pick_list.hpp>
#include <ui/widget/popover.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/stack.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/text_editor.hpp>

#include "window_test.hpp"

namespace ui::widget {
namespace {

using namespace std::chrono_literals;
using window_test::push_click;

// In logical units. The opening size, and the middle of the range from which the resize steps
// choose.
const Size window_size{560, 380};
// Four entries; the pick list step chooses among four rows to match.
const std::vector<std::string> rates = {"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz"};
constexpr int steps_per_run = 70;
constexpr std::size_t trace_count = 6;

struct Tick {};
struct Chosen {
    std::size_t index;
};
struct ToggleDialog {};
struct TogglePopover {};
// Names no window, as the session opens just one.
struct Presented {};
// Relative to the chart's top left corner. It may lie outside the chart, because a drag goes on
// beyond the edge.
struct Dragged {
    Point at;
};

// Traces as a chart keeps them: one geometry each, rebuilt only when its own data changes,
// so the renderer keeps the others' rasters (and runs of them).
canvas::Geometry trace(std::size_t index, float phase, Size size) {
    canvas::Frame frame(size);
    canvas::Path::Builder b;
    // The middle of the trace's own band. With a height of 130 and six traces a band is 21.7 high,
    // and index 2 is centred at 130 * 2.5 / 6 = 54.2.
    const float mid =
        size.height * (static_cast<float>(index) + 0.5f) / static_cast<float>(trace_count);
    // 81 points make 80 segments, so the line reaches both edges.
    for (int i = 0; i <= 80; ++i) {
        const float x = size.width * static_cast<float>(i) / 80.0f;
        // A wave of 9 to either side stays inside the trace's band; the phase moves it along
        // without changing its extent.
        const float y = mid + 9.0f * std::sin(static_cast<float>(i) * 0.37f + phase +
                                              static_cast<float>(index));
        if (i == 0) {
            b.move_to({x, y});
        } else {
            b.line_to({x, y});
        }
    }
    canvas::Stroke stroke;
    // The largest index is 5, which gives 200 and still fits the byte.
    stroke.style = Color::rgb8(static_cast<std::uint8_t>(40 * index), 90, 200);
    stroke.width = 1.5f;
    frame.stroke(b.build(), stroke);
    // Each trace's dot stands a tenth of the width further right than the one before it.
    frame.fill(canvas::Path::circle({size.width * 0.1f * static_cast<float>(index + 1), mid}, 3.5f),
               canvas::Fill{Color::rgb8(200, 60, 40)});
    return std::move(frame).into_geometry();
}

// A live trace drawn afresh every frame: a long polyline through the marker's height.
canvas::Path live_trace(Point marker, float width) {
    canvas::Path::Builder b;
    for (int i = 0; i <= 60; ++i) {
        const float x = width * static_cast<float>(i) / 60.0f;
        // The marker's height moves the whole line and its x shifts the wave, so a drag changes
        // the stroke over the full width of the chart.
        const float y =
            marker.y + 20.0f * std::sin(static_cast<float>(i) * 0.23f + marker.x * 0.05f);
        if (i == 0) {
            b.move_to({x, y});
        } else {
            b.line_to({x, y});
        }
    }
    return b.build();
}

// A chart-like canvas: a background, the kept traces, a still trace drawn uncached, and a drag
// that moves a marker, the trace under it and the live trace (the last two are strokes the
// renderer makes from its own mask, which partial frames draw cut).
class Chart final : public Widget {
  public:
    Chart(std::vector<canvas::Geometry> traces, canvas::Geometry still, Point marker)
        : traces_(std::move(traces)), still_(std::move(still)), marker_(marker) {}
    // Kept in the state tree and not in the widget: a drag publishes messages that lead to a new
    // Chart, and a flag in the widget would be lost after the first move.
    struct Drag {
        bool dragging = false;
    };
    // The same 130 is used for building the traces and for finding the trace under the marker, so
    // these must change together.
    [[nodiscard]] Sizing size() const override { return {Length::fill(), Length::fixed(130)}; }
    [[nodiscard]] Tag tag() const override { return Tag::of<Drag>(); }
    [[nodiscard]] ui::State state() const override { return ui::State::make(Drag{}); }
    layout::Node layout(Tree&, const Renderer&, const Limits& limits) override {
        return layout::atomic(limits, Length::fill(), Length::fixed(130));
    }
    void draw(const Tree&, Renderer& r, const Theme&, const Style&, Layout l, Cursor,
              const Rectangle&) const override {
        const Rectangle b = l.bounds();
        r.with_layer(b, [&] {
            r.fill_quad(Quad{b, Border{{0.4f, 0.4f, 0.45f, 1.0f}, 1.0f, Radius::all(4)}, {}, true},
                        Color::rgb8(250, 250, 252));
            // The traces, the marker and the published drag points are all relative to the chart's
            // corner; this moves them to the chart's place in the window.
            r.with_translation({b.x, b.y}, [&] {
                // The kept traces go to the renderer in a single call, which lets it treat
                // neighbours together; the still trace takes the uncached way.
                r.draw_geometries_cached(traces_);
                r.draw_geometry(still_);
                canvas::Stroke live;
                live.style = Color::rgb8(20, 140, 60);
                live.width = 1.25f;
                r.stroke_path(live_trace(marker_, b.width), live);
                canvas::Path::Builder cross;
                cross.move_to({marker_.x - 6, marker_.y});
                cross.line_to({marker_.x + 6, marker_.y});
                cross.move_to({marker_.x, marker_.y - 6});
                cross.line_to({marker_.x, marker_.y + 6});
                canvas::Stroke s;
                s.width = 1.0f;
                r.stroke_path(cross.build(), s);
            });
        });
    }
    // Turns a press, moves and a release into Dragged messages. A press counts only inside the
    // chart, a release anywhere ends the drag, and moves between the two are reported wherever the
    // cursor is.
    void update(Tree& tree, const Event& event, Layout l, Cursor cursor, const Renderer&,
                Shell& shell, const Rectangle&) override {
        auto& drag = tree.state.downcast<Drag>();
        const auto* m = std::get_if<mouse::Event>(&event);
        if (m == nullptr) {
            return;
        }
        const auto at = cursor.position();
        if (std::holds_alternative<mouse::ButtonPressed>(*m) && at && cursor.is_over(l.bounds())) {
            drag.dragging = true;
            shell.capture_event();
        } else if (std::holds_alternative<mouse::ButtonReleased>(*m)) {
            // Not tied to the bounds; otherwise letting go outside the chart would leave the drag
            // running.
            drag.dragging = false;
        } else if (std::holds_alternative<mouse::CursorMoved>(*m) && drag.dragging && at) {
            shell.publish(Message::make(Dragged{{at->x - l.bounds().x, at->y - l.bounds().y}}));
            shell.capture_event();
        }
    }

  private:
    std::vector<canvas::Geometry> traces_;
    canvas::Geometry still_;
    Point marker_;
};

// A level bar that takes its reading at each frame, as a meter does: at frames only readings
// ask for, the window updates and draws such bars alone.
class LevelBar final : public Widget {
  public:
    // Keeps a pointer to the reading, so a new value reaches the bar without a new view. The float
    // must outlive the widget.
    explicit LevelBar(const float* reading) : reading_(reading) {}
    // The reading as last taken. Drawing uses this copy, so what is painted changes only through
    // an update.
    struct Shown {
        float level = 0.0f;
    };
    [[nodiscard]] Sizing size() const override { return {Length::fill(), Length::fixed(9)}; }
    [[nodiscard]] Tag tag() const override { return Tag::of<Shown>(); }
    [[nodiscard]] ui::State state() const override { return ui::State::make(Shown{}); }
    layout::Node layout(Tree&, const Renderer&, const Limits& limits) override {
        return layout::atomic(limits, Length::fill(), Length::fixed(9));
    }
    void draw(const Tree& tree, Renderer& renderer, const Theme&, const Style&, Layout layout,
              Cursor, const Rectangle&) const override {
        // The callback looks the level up in the tree when it runs, so running it again after an
        // update paints the new level. It holds the tree by reference, which must still exist
        // then.
        renderer.draw_live([&tree, layout](Renderer& r) {
            const Rectangle b = layout.bounds();
            const float level = tree.state.downcast<Shown>().level;
            r.fill_quad(Quad{b, Border{{0.3f, 0.3f, 0.3f, 1.0f}, 1.0f, Radius::all(3)}, {}, true},
                        Color::rgb8(220, 220, 224));
            // Inset by 1 on all sides to leave the border visible; a level of 0.5 in a bar 102
            // wide fills 50. The session keeps the level within 0.05 and 0.95, so the green value
            // stays below 255.
            r.fill_quad(Quad{{b.x + 1.0f, b.y + 1.0f, (b.width - 2.0f) * level, b.height - 2.0f},
                             Border{{}, 0.0f, Radius::all(2)},
                             {},
                             false},
                        Color::rgb8(30, static_cast<std::uint8_t>(120.0f + 120.0f * level), 60));
        });
    }
    void update(Tree& tree, const Event& event, Layout layout, Cursor, const Renderer&,
                Shell& shell, const Rectangle&) override {
        // Only a redraw request takes a reading, so input between frames does not move the bar.
        if (event_as<window::RedrawRequested>(event) == nullptr) {
            return;
        }
        tree.state.downcast<Shown>().level = *reading_;
        // The callback passes the next frame's event back to this method, which takes a new
        // reading and registers again, so the bar goes on following. Cursor and viewport are
        // placeholders, since this method reads neither.
        shell.follow_at_frames([this, &tree, layout](const Event& e, const Renderer& r, Shell& sh) {
            update(tree, e, layout, Cursor::unavailable(), r, sh, Rectangle{});
        });
    }

  private:
    const float* reading_;
};

// All that the screen shows. The level bars point into it and must not outlive it, while the chart
// gets copies of its geometries.
struct ScreenState {
    float level = 0.3f;  // read by the level bars at each frame
    // Empty until a rate is chosen, when the pick list shows its placeholder.
    std::optional<std::size_t> rate;
    bool dialog_open = false;
    bool popover_open = false;
    text_editor::Content notes;
    std::vector<canvas::Geometry> traces;
    canvas::Geometry still;
    std::vector<float> phases;
    Point marker{40, 40};
    int counter = 0;
    float chart_width = 0;

    // Builds the kept traces for a given width and remembers it, so that a drag can rebuild a
    // single trace at the same size. Phases already present are kept; missing ones start at 0.
    void build_traces(float width) {
        chart_width = width;
        phases.resize(trace_count, 0.0f);
        traces.clear();
        for (std::size_t i = 0; i < trace_count; ++i) {
            traces.push_back(trace(i, phases[i], {width, 130}));
        }
        // Lies in the band of trace 2 with another phase, so the two lines cross.
        still = trace(2, 1.7f, {width, 130});
    }
};

// Builds the page, then the popover round it, then the dialog over both. The session's view and
// the probe in find_places both use it, so the places measured beforehand match the real window.
Element screen(const ScreenState& s) {
    std::vector<Element> items;
    // This bar is inside the scrolled list, so it can be partly or wholly scrolled away while it
    // still takes readings; the other one stays put.
    items.emplace_back(container(Element(LevelBar(&s.level))).padding(Padding::symmetric(2, 6)));
    for (int i = 0; i < 14; ++i) {
        items.emplace_back(
            container(button(text(fmt::format("Output {}", i + 1))).on_press(TogglePopover{}))
                .padding(Padding::symmetric(2, 6))
                .width(Length::fill()));
    }
    Element list = scrollable(column(std::move(items)).width(Length::fill()))
                       .id(Id("list"))
                       .width(Length::fixed(150))
                       .height(Length::fixed(150));
    // The ids sit on containers because the search in find looks for containers, not for buttons
    // or pick lists.
    Element side =
        column(
            elements(container(PickList(rates, s.rate,
                                        [](std::size_t i) { return Message::make(Chosen{i}); })
                                   .placeholder("Sampling rate")
                                   .width(Length::fixed(160)))
                         .id(Id("pick")),
                     container(button(text("Dialog")).on_press(ToggleDialog{})).id(Id("dialog")),
                     text(fmt::format("Changes: {}", s.counter)), Element(LevelBar(&s.level)),
                     container(button(text("Notes")).on_press(TogglePopover{})).id(Id("anchor"))))
            .spacing(8);
    // Two ids for two uses: the inner one receives the focus, the outer one is found by the probe.
    // Edits come out as messages, and the session applies them to the notes.
    Element editor =
        container(TextEditor(s.notes)
                      .id(Id("editor"))
                      .placeholder("Notes")
                      .height(Length::fixed(70))
                      .on_action([](text_editor::Action a) { return Message::make(std::move(a)); }))
            .id(Id("editor-box"));
    Element page =
        column(
            elements(row(elements(std::move(list), std::move(side), std::move(editor))).spacing(10),
                     Element(Chart(s.traces, s.still, s.marker))))
            .spacing(10)
            .padding(10)
            .width(Length::fill())
            .height(Length::fill());
    // Opening and closing only change a flag here; the page stays the popover's content either
    // way, anchored at the Notes button.
    Element with_popover =
        Popover(Id("anchor"), std::move(page))
            .popup(container(text("Popover")).padding(8).style(container_style::bordered_box))
            .open(s.popover_open)
            .on_dismiss(TogglePopover{});
    // Without the dialog the popover itself is the root; with it the root becomes a stack.
    if (!s.dialog_open) {
        return with_popover;
    }
    // Spans the window and is opaque, so the page beneath cannot be reached while the dialog is
    // open.
    Element dialog =
        opaque(container(container(column(elements(text("A dialog over the page"),
                                                   button(text("Close")).on_press(ToggleDialog{})))
                                       .spacing(10))
                             .padding(16)
                             .style(container_style::bordered_box))
                   .width(Length::fill())
                   .height(Length::fill())
                   .center_x(Length::fill())
                   .center_y(Length::fill()));
    // The dialog comes last and therefore lies on top.
    return stack(elements(std::move(with_popover), std::move(dialog)));
}

// Looks a container up by id and returns its bounds. A missing one is recorded as a failure and
// gives an empty rectangle, so the remaining lookups still run.
Rectangle find(testing::Harness& h, const char* id) {
    popover::AnchorSearch search{Id(id)};
    h.operate(search);
    if (!search.found()) {
        ADD_FAILURE() << "no container " << id;
        return {};
    }
    return *search.found();
}

// Queues a mouse move as the window system would. Coordinates are whole window pixels, so
// fractions are cut off.
void push_motion(std::uint32_t window, Point p, bool held = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = static_cast<int>(p.x);
    e.motion.y = static_cast<int>(p.y);
    // SDL reports the buttons held during a move in this mask; a drag needs the left one set.
    e.motion.state = held ? SDL_BUTTON_LMASK : 0;
    SDL_PushEvent(&e);
}

// A press and a release are separate events here, so moves can be queued between them.
void push_button(std::uint32_t window, Point p, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(p.x);
    e.button.y = static_cast<int>(p.y);
    SDL_PushEvent(&e);
}

void push_wheel(std::uint32_t window, Point p, int lines) {
    // The wheel event is sent without a position, so the cursor must first be moved over the thing
    // to be scrolled.
    push_motion(window, p);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window;
    e.wheel.y = lines;
    SDL_PushEvent(&e);
}

// Where the interactions aim, in logical units at the opening size. Session::at turns them into
// window coordinates at the zoom of the moment.
struct Places {
    Rectangle pick;
    Rectangle dialog;
    Rectangle anchor;
    Rectangle editor;
    Point list;
    Point chart;
};

// What the comparisons found.
struct Findings {
    // The whole-run totals of compared(). One frame can count in several of them, for example as
    // partial, small and live.
    int frames = 0;
    int partial = 0;
    int small = 0;  // partial frames that drew under a quarter of the window
    int live = 0;   // frames that drew the level bars alone
    // Partial live frames, after a live frame, while no dialog covers the bars, and those of
    // them that drew a large part of the window: the bars are small, so few should. (Under the
    // full-window dialog a live frame draws the dialog's area too, and how many frames a sequence
    // draws with it open depends on the seed, so the share of small frames in all is no measure.)
    int bars_alone = 0;
    int bars_alone_large = 0;
    std::string first_bars_alone_large;
    int differing = 0;
    std::string first;
    int shown_differing = 0;  // frames the window showed otherwise than drawn whole
    std::string first_shown;
};

// Plays the interactions and gathers the findings. Each timer tick moves the bars' reading and
// calls tick(), which waits for the last step's frames and then has act() queue the next input or
// return a task. Input comes back through the widgets as messages to update(), which changes the
// state and raises the view version. Meanwhile the runtime reports each comparison to compared().
class Session final : public runtime::Program {
  public:
    Session(float base_zoom, std::uint32_t seed, Places places)
        : base_zoom_(base_zoom), zoom_(base_zoom), rng_(seed), places_(places) {}

    ScreenState state;
    Findings findings;
    int done_steps = 0;
    bool stalled = false;
    // What the latest step did, for the failure messages.
    std::string action = "opening";

    Task boot() override {
        // Comes before the window opens, because the first view already draws the traces. The
        // width is the window's less 10 of padding at either side.
        state.build_traces(window_size.width - 20);
        window::Settings s;
        s.size = window_size;
        s.position = window::Position::specific({0, 0});
        auto [id, open] = window::open(s);
        main_ = id;
        return std::move(open);
    }

    Task update(Message m) override {
        if (m.holds<Tick>()) {
            // The bars' reading moves at every tick; the view only when a step acts.
            ++ticks_;
            // Swings between 0.05 and 0.95, so a bar is never quite empty or full.
            state.level = 0.5f + 0.45f * std::sin(static_cast<float>(ticks_) * 0.3f);
            ++redraw_version_;
            // tick() shows that it acted only by raising this count; comparing it before and after
            // decides whether the view has changed.
            const int before = done_steps;
            Task next = tick();
            if (done_steps != before) {
                ++view_version_;
            }
            return next;
        }
        // A presented frame changes nothing on the screen. If it raised the version, each frame
        // would call for another and the steps could no longer tell which frames were theirs.
        if (!m.holds<Presented>()) {
            ++view_version_;
        }
        if (auto* c = m.get_if<Chosen>()) {
            state.rate = c->index;
        } else if (m.holds<ToggleDialog>()) {
            state.dialog_open = !state.dialog_open;
        } else if (m.holds<TogglePopover>()) {
            state.popover_open = !state.popover_open;
        } else if (m.holds<text_editor::Action>()) {
            state.notes.perform(std::move(m).take<text_editor::Action>());
        } else if (auto* d = m.get_if<Dragged>()) {
            state.marker = d->at;
            // A band is 130 / 6 = 21.7 high, so y = 50 picks trace 2. A drag may leave the chart:
            // a negative y picks trace 0, and y = 200 would give 9 and is held at 5.
            const auto which = std::min<std::size_t>(
                trace_count - 1,
                static_cast<std::size_t>(std::max(0.0f, d->at.y) / (130.0f / trace_count)));
            state.phases[which] += 0.3f;
            // Replaces this one geometry and leaves the others as they are, so their kept rasters
            // remain usable beside a changed one.
            state.traces[which] = trace(which, state.phases[which], {state.chart_width, 130});
        } else if (m.holds<Presented>()) {
            ++presented_;
        }
        return {};
    }

    // A comparison of the runtime's.
    void compared(const runtime::FrameComparison& c) {
        ++findings.frames;
        // Multiplies instead of dividing, so nothing is rounded away: at 560 x 380 a frame is
        // small below 53200 pixels. The cast makes the product 64 bits wide.
        const bool small = c.damaged_pixels * 4 < static_cast<std::uint64_t>(c.width) * c.height;
        if (c.live) {
            ++findings.live;
        }
        if (c.partial) {
            ++findings.partial;
            findings.small += small ? 1 : 0;
        }
        // A frame also draws what changed at the frame before it (the back buffer it draws into
        // last showed that one), so only a live frame after a live frame draws the bars alone.
        const bool live_without_dialog = c.live && c.partial && !state.dialog_open;
        const bool bars_alone = live_without_dialog && previous_live_without_dialog_;
        // Stored for each frame, after the old value has been read. A whole frame, or one under
        // the dialog, resets it, so the next live frame does not count yet.
        previous_live_without_dialog_ = live_without_dialog;
        if (bars_alone) {
            ++findings.bars_alone;
            if (!small) {
                ++findings.bars_alone_large;
                // The first case is described with its step; later ones are only counted, which
                // keeps the failure message short.
                if (findings.first_bars_alone_large.empty()) {
                    findings.first_bars_alone_large = fmt::format(
                        "step {} ({}): a live frame at scale {} drew {} of {} x {} pixels",
                        done_steps, action, c.scale, c.damaged_pixels, c.width, c.height);
                }
            }
        }
        // Judged apart from the drawn pixels below: a frame can be drawn correctly and still be
        // shown wrongly.
        if (c.shown_differing > 0) {
            ++findings.shown_differing;
            if (findings.first_shown.empty()) {
                findings.first_shown = fmt::format(
                    "step {} ({}): after a {} frame at scale {} the window shows {} pixels "
                    "otherwise than the whole frame",
                    done_steps, action, c.partial ? "partial" : "whole", c.scale,
                    c.shown_differing);
            }
        }
        if (c.differing_pixels > 0) {
            ++findings.differing;
            if (findings.first.empty()) {
                findings.first = fmt::format(
                    "step {} ({}): a {} frame at scale {} ({} x {}) differs from the whole "
                    "frame in {} pixels, the first at ({}, {})",
                    done_steps, action, c.partial ? "partial" : "whole", c.scale, c.width, c.height,
                    c.differing_pixels, c.first_x, c.first_y);
            }
        }
    }

    Element view(window::Id) override { return screen(state); }
    // Raised by steps and by messages other than ticks and presented frames, while the redraw
    // version rises at every tick. In between, the window has frames to draw from an unchanged
    // view.
    std::optional<std::uint64_t> view_version(window::Id) override { return view_version_; }
    std::optional<std::uint64_t> redraw_version(window::Id) override { return redraw_version_; }
    std::string title(window::Id) override { return "Partial frames"; }
    // Read anew by the runtime, so a zoom step takes effect by changing the member alone.
    float scale_factor(window::Id) override { return zoom_; }
    Subscription subscription() override {
        std::vector<Subscription> subs;
        subs.push_back(Subscription::every(16ms, [](Instant) { return Message::make(Tick{}); }));
        subs.push_back(Subscription::window_events(
            [](window::Id, const window::Event& e) -> std::optional<Message> {
                if (std::holds_alternative<window::FramePresented>(e)) {
                    return Message::make(Presented{});
                }
                return std::nullopt;
            }));
        return Subscription::batch(std::move(subs));
    }

  private:
    // One interaction once the last one's frames are in (two presented frames after it, and a
    // few ticks more now and then so that a caret blinks and hovers settle).
    Task tick() {
        // There is no platform window until the opening has gone through; those ticks are not
        // counted as waiting.
        const auto platform = runtime::platform_window_id(main_);
        if (!platform) {
            return {};
        }
        ++waited_;
        if (presented_ < 2 || waited_ < pause_) {
            // About 32 s at 16 ms a tick. Giving up here turns a missing frame into a failure that
            // names the step, instead of a run without end.
            if (waited_ > 2000) {
                stalled = true;
                return ui::exit();
            }
            return {};
        }
        // Checked after the wait, so the frames of the last step are compared too before the run
        // ends.
        if (done_steps == steps_per_run) {
            return ui::exit();
        }
        // Reset before the step acts, so frames reported earlier do not count towards it.
        presented_ = 0;
        waited_ = 0;
        // One step in eight is followed by 20 ticks of rest, the others by 2. It is set before
        // act(), which may choose a longer pause.
        pause_ = std::uniform_int_distribution<int>(1, 8)(rng_) == 1 ? 20 : 2;
        ++done_steps;
        // Shown as text on the page, so a step changes the view even when its input happens to hit
        // nothing.
        ++state.counter;
        return act(*platform);
    }

    // Places are logical while SDL events use window pixels: at zoom 1.5 the point (40, 20) is
    // sent as (60, 30).
    [[nodiscard]] Point at(Point logical) const { return {logical.x * zoom_, logical.y * zoom_}; }

    Task act(std::uint32_t sdl) {
        // Both ends are included, which makes twelve equally likely values. Typing and hovering
        // have two each, and 11 falls to the default branch.
        std::uniform_int_distribution<int> pick_action(0, 11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const Size size = current_size_;
        switch (pick_action(rng_)) {
            case 0:
            case 1:
                action = "typing";
                // The first typing step only gives the editor the focus; letters follow from the
                // next one on.
                if (!focused_) {
                    focused_ = true;
                    return widget::focus(Id("editor"));
                }
                if (unit(rng_) < 0.25f) {
                    window_test::push_key(sdl, SDLK_BACKSPACE);
                } else {
                    // Counts up from a by a number cut to 0 to 24, so the result is a plain
                    // lower-case letter.
                    const char letter =
                        static_cast<char>('a' + static_cast<int>(unit(rng_) * 25.0f));
                    window_test::push_text(sdl, std::string_view(&letter, 1));
                }
                break;
            case 2:
            case 3:
                action = "hovering";
                // A braced list is evaluated left to right, so x is drawn before y and a seed
                // gives the same point with any compiler.
                push_motion(sdl, at({unit(rng_) * size.width, unit(rng_) * size.height}));
                break;
            case 4:
                action = "scrolling";
                push_wheel(sdl, at(places_.list), unit(rng_) < 0.5f ? -1 : 1);
                break;
            case 5:
                action = "pick list";
                // Mostly clicks the field itself, which opens or closes the list. Otherwise it
                // aims where a row of the open list would be, taking rows to be as high as the
                // field: row 2 is aimed at 2.5 heights below it. With the list closed the click
                // meets whatever is there.
                if (unit(rng_) < 0.6f) {
                    push_click(sdl, at(places_.pick.center()));
                } else {
                    const float row = std::floor(unit(rng_) * 4.0f) + 0.5f;
                    push_click(sdl, at({places_.pick.x + 20,
                                        places_.pick.bottom() + row * places_.pick.height}));
                }
                break;
            case 6:
                action = "dialog";
                // The open dialog covers the button that opened it, so it is closed by a message
                // instead of a click.
                if (state.dialog_open) {
                    return Task::done(Message::make(ToggleDialog{}));
                }
                push_click(sdl, at(places_.dialog.center()));
                break;
            case 7:
                action = "popover";
                push_click(sdl, at(places_.anchor.center()));
                break;
            case 8: {
                action = "chart drag";
                // Starts within the first 200 x 120 units of the chart, so the 21 units of travel
                // stay inside it at the opening width.
                const Point from{places_.chart.x + unit(rng_) * 200.0f,
                                 places_.chart.y + unit(rng_) * 120.0f};
                // Puts the cursor at the starting point first, since the chart checks the cursor's
                // position when the press arrives.
                push_motion(sdl, at(from));
                push_button(sdl, at(from), true);
                // Three moves, to 7, 14 and 21 units right of the start; the release comes where
                // the last one ended.
                for (int i = 1; i <= 3; ++i) {
                    push_motion(sdl, at({from.x + 7.0f * static_cast<float>(i), from.y}), true);
                }
                push_button(sdl, at({from.x + 21.0f, from.y}), false);
                break;
            }
            case 9: {
                action = "resize";
                // Whole sizes from 500 to 619 wide and 340 to 419 high. The size is remembered so
                // that later hovering covers the window as it then is.
                current_size_ = {window_size.width + std::floor(unit(rng_) * 120.0f) - 60.0f,
                                 window_size.height + std::floor(unit(rng_) * 80.0f) - 40.0f};
                return window::resize(main_, current_size_);
            }
            case 10: {
                action = "zoom";
                const std::array<float, 3> zooms{1.0f, 1.5f, 2.0f};
                // Away from the base zoom it goes back; at the base it draws one of three, which
                // can be the base again and then changes nothing.
                zoom_ = zoom_ != base_zoom_
                            ? base_zoom_
                            : zooms[std::uniform_int_distribution<std::size_t>(0, 2)(rng_)];
                break;
            }
            default:
                action = "waiting";  // a caret blinks, a hover fades
                // Replaces the pause tick() has just chosen: 40 ticks are about 0.64 s.
                pause_ = 40;
                break;
        }
        return {};
    }

    float base_zoom_;
    float zoom_;
    // The source of all choices during the run, so one seed gives one sequence. A draw added,
    // removed or moved changes what an old seed replays.
    std::mt19937 rng_;
    Places places_;
    window::Id main_ = window::Id::unique();
    Size current_size_ = window_size;
    int presented_ = 0;
    int ticks_ = 0;
    std::uint64_t view_version_ = 0;
    std::uint64_t redraw_version_ = 0;
    int waited_ = 0;
    int pause_ = 2;
    bool previous_live_without_dialog_ = false;
    bool focused_ = false;
};

// Lays the same screen out in a harness, without a window and with dialog and popover closed, to
// learn where the widgets lie before the session starts.
Places find_places() {
    ScreenState empty;
    empty.build_traces(window_size.width - 20);
    testing::Harness probe(window_size, [&] { return screen(empty); });
    Places p;
    p.pick = find(probe, "pick");
    p.dialog = find(probe, "dialog");
    p.anchor = find(probe, "anchor");
    p.editor = find(probe, "editor-box");
    // Computed by hand, as the list is not in a container with an id: page padding of 10 and a
    // fixed size of 150 x 150. It must follow any change to these in screen().
    const Rectangle list{10, 10, 150, 150};
    p.list = list.center();
    // Below the list by the page's spacing of 10, which gives (10, 170).
    p.chart = {10, list.bottom() + 10};
    return p;
}

// A seed from the environment is used as it is for all scales; otherwise a random one is drawn and
// mixed with the scale. Text that is not a number reads as 0.
std::uint32_t seed_for(float zoom) {
    if (const char* s = std::getenv("UI_PARTIAL_FRAMES_SEED")) {
        return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    }
    return static_cast<std::uint32_t>(std::random_device{}()) ^
           static_cast<std::uint32_t>(zoom * 10.0f);
}

// The scale, and whether the software back-end presents (else the default one).
class PartialFramesWindow : public ::testing::TestWithParam<std::tuple<float, bool>> {};

TEST_P(PartialFramesWindow, EveryFrameIsTheWholeRedrawPixelForPixel) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    // With whole frames forced there would be no partial ones, and the counts expected at the end
    // could not be reached.
    if (const char* whole = std::getenv("UI_WHOLE_FRAMES");
        whole != nullptr && std::string_view(whole) == "1") {
        GTEST_SKIP() << "whole frames forced (UI_WHOLE_FRAMES=1)";
    }
    const auto [zoom, software] = GetParam();
    const std::uint32_t seed = seed_for(zoom);
    // Adds the seed to any failure below, as the sequence cannot be repeated without it.
    SCOPED_TRACE(
        fmt::format("seed {} (UI_PARTIAL_FRAMES_SEED={} replays it), scale {}", seed, seed, zoom));
    Session session(zoom, seed, find_places());
    // The callback refers to the local session, so it is taken out again right after the run,
    // before a failed assertion can leave the function.
    runtime::compare_frames([&session](const runtime::FrameComparison& c) { session.compared(c); });
    runtime::Settings settings = runtime::default_settings();
    if (software) {
        settings.backend = runtime::Backend::Software;
    }
    const auto result = runtime::run(session, settings);
    runtime::compare_frames({});
    ASSERT_TRUE(result.has_value()) << runtime::error_text(result.error());
    // Comes before the counts, since a stalled run has too few steps and frames and would fail
    // them for this reason alone.
    ASSERT_FALSE(session.stalled) << "no frame came after step " << session.done_steps << " ("
                                  << session.action << ")";
    EXPECT_EQ(session.done_steps, steps_per_run);
    EXPECT_EQ(session.findings.differing, 0) << session.findings.first;
    EXPECT_EQ(session.findings.shown_differing, 0) << session.findings.first_shown;
    // The sequence did draw partially, and mostly small parts of the window where only the bars
    // moved.
    EXPECT_GT(session.findings.partial, steps_per_run);
    // At most half of these frames may be large. Doubling the count avoids a division and also
    // holds when there were none.
    EXPECT_LE(session.findings.bars_alone_large * 2, session.findings.bars_alone)
        << session.findings.bars_alone_large << " of " << session.findings.bars_alone
        << " partial live frames without a dialog drew a large part; the first: "
        << session.findings.first_bars_alone_large << " (" << session.findings.small << " of "
        << session.findings.partial << " partial frames small in all)";
    // Between the steps, the bars' readings alone moved at many frames.
    EXPECT_GT(session.findings.live, steps_per_run);
}

// Three scales, each with and without the software back-end, make six runs.
INSTANTIATE_TEST_SUITE_P(Scales, PartialFramesWindow,
                         ::testing::Combine(::testing::Values(1.0f, 1.5f, 2.0f), ::testing::Bool()),
                         [](const auto& p) {
                             // Test names may hold only letters, digits and underscores, so the
                             // scale is written times ten: 1.5 with the software back-end becomes
                             // scale_x10_15_software.
                             return fmt::format("scale_x10_{}{}",
                                                static_cast<int>(std::get<0>(p.param) * 10.0f),
                                                std::get<1>(p.param) ? "_software" : "");
                         });

}  // namespace
}  // namespace ui::widget
