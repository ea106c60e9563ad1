/*
 * Drives widgets through test harnesses, or a bare UserInterface, and checks the bounds, messages
 * and pixels that come out. Widgets defined here also count how often they are built, laid out,
 * updated or asked for overlays. They write those counts through pointers into test locals, which
 * are declared before the harness so that they outlive it. View closures capture locals by
 * reference, so a test changes a local and then rebuilds or resizes to have it take effect.
 * Counter checks depend on every earlier step of their test, so adding or moving a render, click
 * or rebuild shifts the numbers after it.
 */
#include <numbers>

#include <ui/overlay.hpp>
#include <ui/render/software.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/canvas.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/image.hpp>
#include <ui/widget/lazy.hpp>
#include <ui/widget/responsive.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/svg.hpp>
#include <ui/widget/text.hpp>

#include "widget_support.hpp"

namespace ui::widget {
namespace {

using test::take;
using ui::testing::Harness;

// Kept in the canvas's tree node rather than in the Dial, which each view makes anew. `builds` is
// raised inside the cache's closure, so it counts the times the geometry was really made, not the
// draws.
struct DialState {
    CanvasCache cache;
    int builds = 0;
    int clicks = 0;
};

// A dial: a rounded frame, a dashed ring and a needle turned by a transform.
struct Dial final : TypedProgram<DialState> {
    explicit Dial(float a) : angle(a) {}
    // Read only inside the cached closure, while the cache is handed just the size. The angle
    // therefore stays constant within each test that uses a Dial.
    float angle = 0.0f;
    std::vector<canvas::Geometry> draw(DialState& s, const Renderer&, const Theme&,
                                       const Rectangle& bounds, Cursor) const override {
        // The closure runs only when the cache has nothing for this size; otherwise the kept
        // geometry is returned and `builds` stays put.
        return {s.cache.draw(bounds.size(), [&](CanvasFrame& f) {
            ++s.builds;
            f.fill(canvas::Path::Builder()
                       .rounded_rectangle({1, 1, f.size().width - 2, f.size().height - 2},
                                          Radius::all(6))
                       .build(),
                   canvas::Fill{Color::hex(0xdde3ea)});
            canvas::Stroke ring;
            ring.style = Color::hex(0x333333);
            ring.width = 2;
            ring.dash = {{4, 3}, 1};
            f.stroke(canvas::Path::circle(f.center(), 16), ring);
            // The save keeps the move and the turn to the needle alone. The order matters: moving
            // the origin to the centre first makes the rotation turn about the centre and not
            // about the frame's corner. With a 48 x 48 frame and an angle of pi/4, the tip at (14,
            // 0) lands near (33.9, 33.9), below and to the right of the centre.
            f.with_save([&](CanvasFrame& g) {
                g.translate({f.center().x, f.center().y});
                g.rotate(angle);
                canvas::Stroke needle;
                needle.style = Color::hex(0xc0392b);
                needle.width = 3;
                needle.cap = canvas::LineCap::Round;
                g.stroke(canvas::Path::line({0, 0}, {14, 0}), needle);
            });
        })};
    }
    CanvasAction update(DialState& s, const Event& event, const Rectangle& bounds,
                        Cursor cursor) const override {
        if (is_left_press(event) && cursor.is_over(bounds)) {
            // The message carries the running count, so a test can tell from its value whether the
            // state lived on between two clicks.
            ++s.clicks;
            return {Message::make(s.clicks), true, false};
        }
        return {};
    }
};

TEST(CanvasFrame, RotateTranslateSaveRestore) {
    CanvasFrame f({10, 10});
    // Transforms apply to a point in the reverse of the order they were called. The quarter turn
    // takes (1, 0) to (0, 1), then the translation takes that to (5, 6). The other order of calls
    // would give a different point.
    f.translate({5, 5});
    f.save();
    f.rotate(std::numbers::pi_v<float> / 2);
    const Point p = f.transform({1, 0});
    // Compared with a tolerance because the cosine of a float pi/2 is not exactly zero.
    EXPECT_NEAR(p.x, 5.0f, 1e-5f);
    EXPECT_NEAR(p.y, 6.0f, 1e-5f);  // clockwise on screen: +x turns to +y
    f.restore();
    // Only the translation, made before the save, is left, so the result is exact: 1 + 5 and 0 +
    // 5.
    EXPECT_EQ(f.transform({1, 0}), (Point{6, 5}));
}

// The first render fills the cache. The rebuild makes a new Dial, yet the second render finds the
// kept state and the same size, so the geometry is made once in all. The clicks on either side of
// the rebuild report 1 and 2; a state made anew would report 1 twice.
TEST(Canvas, StateAndCacheSurviveRebuildsUntilTheSizeChanges) {
    float width = 48;
    Harness h({100, 60}, [&] {
        return canvas(Dial(0.5f)).width(Length::fixed(width)).height(Length::fixed(48));
    });
    (void)h.render();
    h.click({10, 10});
    h.rebuild();
    (void)h.render();
    h.click({10, 10});
    auto clicks = take<int>(h);
    EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
    // The canvas is the root widget, so its state sits in the root node. The lookup gives null for
    // another type, hence the assert before it is read.
    const auto* st = h.ui().tree().state.get_if<DialState>();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->builds, 1);
    // Two pixels wider is enough: the cached geometry no longer matches the bounds and the closure
    // runs a second time.
    width = 50;
    h.rebuild();
    (void)h.render();
    EXPECT_EQ(h.ui().tree().state.get_if<DialState>()->builds, 2);
}

TEST(Canvas, Draws) {
    Harness h({48, 48}, [] {
        return canvas(Dial(std::numbers::pi_v<float> / 4))
            .width(Length::fixed(48))
            .height(Length::fixed(48));
    });
    test::expect_reference(h.render(), "canvas_dial");
}

// The closure records each size it is called with and picks a row above 200 px, a column
// otherwise. Where the second space stands tells which one was laid out.
TEST(Responsive, BuildsFromTheOfferedSize) {
    std::vector<Size> offered;
    Harness h({300, 100}, [&] {
        return responsive([&](Size s) -> Element {
            offered.push_back(s);
            if (s.width > 200) {
                return row(elements(Space(Length::fixed(10), Length::fixed(10)),
                                    Space(Length::fixed(10), Length::fixed(10))));
            }
            return column(elements(Space(Length::fixed(10), Length::fixed(10)),
                                   Space(Length::fixed(10), Length::fixed(10))));
        });
    });
    // Building the window calls the closure exactly once. After the resize only the last offered
    // size is checked, so the number of calls it takes is left open.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], (Size{300, 100}));
    // child(0) is the row or column that the closure returned and child(1) its second space. With
    // no spacing it follows the first 10 px space directly: at (10, 0) in a row, at (0, 10) in a
    // column.
    const auto second = [&] { return Layout(h.ui().root_layout()).child(0).child(1).bounds(); };
    EXPECT_EQ(second().position(), (Point{10, 0}));
    h.resize({150, 100});
    EXPECT_EQ(offered.back(), (Size{150, 100}));
    EXPECT_EQ(second().position(), (Point{0, 10}));
}

// A message without data, for tests that care only whether and how often something was sent.
struct Bump {};

// `views` goes up each time the closure inside the lazy element runs, so it shows which rebuilds
// really made a new element. The input is what the element is kept by: an equal one skips the
// closure, a new one runs it.
TEST(Lazy, ReusedWhileTheHashStaysAndRebuiltAfterItsOwnMessages) {
    int input = 1;
    int views = 0;
    Harness h({200, 100}, [&] {
        return lazy(input, [&](int v) -> Element {
            ++views;
            return button(text(std::to_string(v))).on_press(Bump{});
        });
    });
    EXPECT_EQ(views, 1);
    h.rebuild();
    EXPECT_EQ(views, 1);
    input = 2;
    h.rebuild();
    EXPECT_EQ(views, 2);
    // The input is still 2 here, so only the button's own message can account for the third view.
    h.click({5, 5});  // a message from inside: the next rebuild views again
    EXPECT_EQ(take<Bump>(h).size(), 1u);
    h.rebuild();
    EXPECT_EQ(views, 3);
    // With the switch off each of the two rebuilds runs the closure although the input is the
    // same, taking the count from 3 to 5. The switch belongs to no harness, so it is turned on
    // again before the check, and later tests find it on even if the check fails.
    set_lazy_enabled(false);
    h.rebuild();
    h.rebuild();
    set_lazy_enabled(true);
    EXPECT_EQ(views, 5);
}

// A box that counts its layouts and, when pressed, takes the event and either grows (asking
// for a new layout, as it should) or only takes the event.
struct Grower final : Widget {
    // Points at test locals. The height has to live outside the widget, so that a Grower made by a
    // later view starts from the height the last one grew to.
    int* layouts;
    float* height;
    bool asks;
    Grower(int* l, float* h, bool a) : layouts(l), height(h), asks(a) {}
    [[nodiscard]] Sizing size() const override { return {Length::fixed(20), Length::shrink()}; }
    layout::Node layout(Tree&, const Renderer&, const Limits& limits) override {
        ++*layouts;
        // The shrinking height resolves to the content's own, so `*height` only shows in the
        // bounds after another layout.
        return layout::Node(limits.resolve(Length::fixed(20), Length::shrink(), {20, *height}));
    }
    void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor,
              const Rectangle&) const override {}
    void update(Tree&, const Event& event, Layout layout, Cursor cursor, const Renderer&,
                Shell& shell, const Rectangle&) override {
        // Both kinds grow and capture the event; they differ only in asking for a layout. That
        // lets the test tell an explicit request from the mere fact that a widget inside took an
        // event.
        if (is_left_press(event) && cursor.is_over(layout.bounds())) {
            *height += 10;
            shell.capture_event();
            if (asks) {
                shell.invalidate_layout();
            }
        }
    }
};

// `layouts` counts real layouts of the Grower, and the space below it shows that the column itself
// is still laid out. The count goes 1 at first, 2 for new limits, 3 for a requested layout, 4 for
// a new element, 5 after a captured event and 6 for new text settings.
TEST(Lazy, KeepsItsLayoutUntilTheElementTheLimitsOrAWidgetInsideChange) {
    int input = 1;
    int layouts = 0;
    float grown = 10;
    float below = 30;
    bool asks = true;
    Harness h({200, 100}, [&] {
        // The live part beside the lazy one changes at every rebuild.
        return column(elements(
            lazy(input, [&](int) -> Element { return Element(Grower(&layouts, &grown, asks)); }),
            Space(Length::fixed(10), Length::fixed(below))));
    });
    const auto live = [&] { return Layout(h.ui().root_layout()).child(1).bounds(); };
    EXPECT_EQ(layouts, 1);
    // The loop makes views with heights 31, 32 and 33 for the space, so 33 is the last height laid
    // out although `below` ends at 34.
    for (below = 31; below < 34; ++below) {
        h.rebuild();
    }
    EXPECT_EQ(layouts, 1) << "an unchanged lazy element keeps its layout";
    EXPECT_EQ(live().height, 33.0f);
    h.resize({150, 100});
    EXPECT_EQ(layouts, 2) << "new limits lay it out again";
    // Both widths have been laid out by now, at the start and in the resize just before, so going
    // back and forth costs nothing more.
    h.resize({200, 100});
    h.resize({150, 100});
    EXPECT_EQ(layouts, 2) << "a few limits are kept: a row lays a filling child out twice";
    h.click({5, 5});  // grows to 20 and asks for a new layout
    EXPECT_EQ(layouts, 3);
    // The space moves down with the taller Grower above it, which proves the new layout reached
    // the column as well.
    EXPECT_EQ(live().y, 20.0f);
    // The flag is copied into the Grower when the lazy closure runs. Changing it alone would leave
    // the kept element asking as before, so the input changes with it.
    asks = false;
    input = 2;  // a new element
    h.rebuild();
    EXPECT_EQ(layouts, 4);
    // The input stays 2 over this rebuild, so the fifth layout comes from the captured click and
    // not from a new element.
    h.click({5, 5});  // grows to 30 and only takes the event: the next rebuild lays it out
    h.rebuild();
    EXPECT_EQ(layouts, 5);
    EXPECT_EQ(live().y, 30.0f);
    // The Grower draws no text; it is laid out again because a kept layout holds only for the text
    // settings it was made under.
    h.renderer().set_defaults(Font{std::string(default_family)}, 20.0f);
    h.rebuild();
    EXPECT_EQ(layouts, 6) << "new text settings lay it out again";
}

// A leaf that fills the width it is given and counts how often its sizing is asked for.
struct Filler final : Widget {
    // The count is reached through a pointer since size() is const and the widget may be replaced
    // by a later view.
    int* asked;
    explicit Filler(int* a) : asked(a) {}
    [[nodiscard]] Sizing size() const override {
        ++*asked;
        return {Length::fill(), Length::fixed(10)};
    }
    layout::Node layout(Tree&, const Renderer&, const Limits& limits) override {
        // The content size passed is zero, so the width comes wholly from the limits: the leaf is
        // as wide as its parents let it be.
        return layout::Node(limits.resolve(Length::fill(), Length::fixed(10), {}));
    }
    void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor,
              const Rectangle&) const override {}
};

TEST(Lazy, SizesAsItsElementDoesFromTheFirstLayoutAndAsksItOnce) {
    int outer = 1;
    int inner = 1;
    int asked = 0;
    // A lazy view inside a lazy view, beside a fixed space in a row: the filling leaf takes what
    // the space leaves only if both lazy views pass its sizing on.
    const auto view = [&] {
        return row(elements(lazy(outer,
                                 [&](int) -> Element {
                                     return column(elements(lazy(inner, [&](int) -> Element {
                                         return Element(Filler(&asked));
                                     })));
                                 }),
                            Space(Length::fixed(50), Length::fixed(10))));
    };
    Harness h({200, 100}, view);
    // The path runs from the row through the outer lazy view, its column and the inner lazy view
    // to the Filler. Each lazy view is a layout node of its own with its element as the child.
    const auto leaf = [&] {
        return Layout(h.ui().root_layout()).child(0).child(0).child(0).child(0).bounds();
    };
    // The row is 200 wide and the fixed space takes 50, which leaves 150 for the filling side.
    EXPECT_EQ(leaf().width, 150.0f) << "a new nested lazy view fills as its element does";
    // Taken as the base after the first layout; the loop then shows that rebuilds with equal
    // inputs do not raise it.
    const int first = asked;
    for (int i = 0; i < 3; ++i) {
        h.rebuild();
        EXPECT_EQ(leaf().width, 150.0f);
    }
    EXPECT_EQ(asked, first) << "a kept element's sizing is not asked for again";
    // The outer closure is what reads `inner`. While `outer` is unchanged that closure does not
    // run, so the new value goes unseen until the next step.
    inner = 2;  // the outer element is kept: the inner one with it
    h.rebuild();
    EXPECT_EQ(leaf().width, 150.0f);
    outer = 2;  // a new outer element made around a new inner one
    h.rebuild();
    EXPECT_EQ(leaf().width, 150.0f);
    EXPECT_GT(asked, first);
}

// An overlay of one red box at the window's corner.
struct RedBox final : overlay::Overlay {
    // Ignores the window size and stays at the origin, so pixel (5, 5) lies inside the box
    // whenever the overlay is drawn.
    layout::Node layout(const Renderer&, Size) override { return layout::Node(Size{10, 10}); }
    void draw(Renderer& renderer, const Theme&, const Style&, Layout layout,
              Cursor) const override {
        renderer.fill_quad(Quad{layout.bounds(), Border{}, Shadow{}, true},
                           Background{Color{1, 0, 0, 1}});
    }
};

// A widget whose overlay opens on a press, or when the test says (as a hint's delay runs
// out), and whose frames can publish or say an overlay may open: it counts the walks that
// look for overlays.
struct OverlayProbe final : Widget {
    int* walks;
    // Shared with the test, so a change shows at once without a rebuild. `publishes` and
    // `may_open` are copied at construction and take hold only when a view makes a new probe.
    bool* open;
    bool publishes;
    bool may_open = false;
    OverlayProbe(int* w, bool* o, bool p, bool m = false)
        : walks(w), open(o), publishes(p), may_open(m) {}
    [[nodiscard]] Sizing size() const override { return {Length::fixed(40), Length::fixed(40)}; }
    layout::Node layout(Tree&, const Renderer&, const Limits&) override {
        return layout::Node(Size{40, 40});
    }
    void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor,
              const Rectangle&) const override {}
    void update(Tree&, const Event& event, Layout, Cursor, const Renderer&, Shell& shell,
                const Rectangle&) override {
        // The position is not looked at, so a press beside the 40 x 40 widget opens the overlay
        // too. The test presses at (50, 50).
        if (is_left_press(event)) {
            *open = true;  // as a pick list opens: no message, no new layout
        } else if (event_as<window::RedrawRequested>(event) != nullptr) {
            if (publishes) {
                shell.publish(Message::make(Bump{}));
            }
            // Said again at each redraw request for as long as the overlay is closed, since the
            // promise is made frame by frame.
            if (may_open && !*open) {
                shell.overlay_may_open();
            }
        }
    }
    std::optional<overlay::Element> overlay(Tree&, Layout, const Renderer&, const Rectangle&,
                                            Vector, Size) override {
        // Counted before the check, so a walk that finds nothing counts as well.
        ++*walks;
        if (!*open) {
            return std::nullopt;
        }
        return overlay::Element(std::make_unique<RedBox>());
    }
};

// A render can look for overlays twice: once after its redraw request and once for the draw. The
// test sets `walks` to zero before each step and reads from the count which of the two took place,
// while the red pixel tells whether the overlay was really drawn.
TEST(UserInterface, FramesThatOpenNothingStopLookingForOverlaysUntilOneMayOpen) {
    int walks = 0;
    bool open = false;
    bool publishes = false;
    bool may_open = false;
    Harness h({60, 60}, [&] { return Element(OverlayProbe(&walks, &open, publishes, may_open)); });
    const auto red = [](const image::Pixels& p) {
        // Four bytes to a pixel, row by row: pixel (5, 5) of the 60 px wide image starts at (5 *
        // 60 + 5) * 4 = 1220.
        const std::size_t at = (5 * std::size_t{p.width} + 5) * 4;
        return p.rgba[at] == 255 && p.rgba[at + 1] == 0 && p.rgba[at + 2] == 0;
    };
    // Drops whatever walks the building of the window made.
    walks = 0;
    EXPECT_FALSE(red(h.render()));
    EXPECT_EQ(walks, 1) << "the draw takes the no overlay its redraw request found";
    walks = 0;
    EXPECT_FALSE(red(h.render()));
    EXPECT_FALSE(red(h.render()));
    EXPECT_EQ(walks, 0) << "frames after one that found none and changed nothing look no more";
    walks = 0;
    // One walk belongs to the cursor event and one to the redraw request. The draw adds none,
    // because that last walk found nothing.
    h.move_cursor({50, 50});
    EXPECT_FALSE(red(h.render()));
    EXPECT_EQ(walks, 2) << "an input is looked at by its own walk, and the frame after it too";
    // Pressed before the counter is cleared, so the two walks counted next are the frame's own:
    // redraw request and draw.
    h.press({50, 50});
    walks = 0;
    EXPECT_TRUE(red(h.render())) << "an overlay opened by input is drawn in the next frame";
    EXPECT_EQ(walks, 2) << "open overlays are looked for again by the draw";
    // Closed from outside the widget, without an event; the rebuild makes the interface look
    // again, and the draw then reuses the empty result.
    open = false;
    h.rebuild();
    walks = 0;
    (void)h.render();
    EXPECT_EQ(walks, 1);
    publishes = true;  // a redraw request that tells the program something
    h.rebuild();
    walks = 0;
    (void)h.render();
    EXPECT_EQ(walks, 2) << "a frame whose redraw request published looks again";
    (void)h.take_messages();

    publishes = false;
    may_open = true;  // a hint waits for its delay
    h.rebuild();
    (void)h.render();
    walks = 0;
    EXPECT_FALSE(red(h.render()));
    EXPECT_EQ(walks, 2) << "while an overlay may open every frame looks for it";
    // Nothing but the flag changes here. The overlay is found only because the closed probe keeps
    // the frames looking.
    open = true;  // the delay is up: no input, no view, no layout
    EXPECT_TRUE(red(h.render())) << "an overlay opened by time is drawn in its frame";
}

// A bar as wide as a reading it takes at each frame, following it as a level meter does: its
// frames are its own, and the window may update and draw it alone.
struct Follower final : Widget {
    const float* reading;
    int* updates;
    Follower(const float* r, int* u) : reading(r), updates(u) {}
    // The width last taken from the reading. It lives in the tree node, where update() writes it
    // and the live drawing reads it, so a frame can change the bar without a new view or layout.
    struct Shown {
        float width = 0.0f;
    };
    [[nodiscard]] Sizing size() const override { return {Length::fixed(40), Length::fixed(10)}; }
    [[nodiscard]] Tag tag() const override { return Tag::of<Shown>(); }
    [[nodiscard]] ui::State state() const override { return ui::State::make(Shown{}); }
    layout::Node layout(Tree&, const Renderer&, const Limits&) override {
        return layout::Node(Size{40, 10});
    }
    void draw(const Tree& tree, Renderer& renderer, const Theme&, const Style&, Layout layout,
              Cursor, const Rectangle&) const override {
        // The closure reads the width from the tree when it runs, not when draw() is called, so
        // running it again paints the newest value. It holds the tree by reference and therefore
        // needs the node to stay where it is.
        renderer.draw_live([&tree, layout](Renderer& r) {
            const Rectangle b = layout.bounds();
            const float w = tree.state.downcast<Shown>().width;
            r.fill_quad(Quad{{b.x, b.y, w, b.height}, Border{}, Shadow{}, true},
                        Background{Color{0, 0, 1, 1}});
        });
    }
    void update(Tree& tree, const Event& event, Layout layout, Cursor, const Renderer&,
                Shell& shell, const Rectangle&) override {
        if (event_as<window::RedrawRequested>(event) == nullptr) {
            return;
        }
        // Only redraw requests get this far, so the count equals the frames in which the bar took
        // its reading, alone or with the whole window.
        ++*updates;
        tree.state.downcast<Shown>().width = *reading;
        // The callback goes back into update(), which registers it again on the shell it is given;
        // that is how the following goes on from frame to frame. It keeps `this` and the tree node
        // by pointer and reference, so both must outlive it. The unavailable cursor and the empty
        // viewport do no harm, as update() uses neither.
        shell.follow_at_frames([this, &tree, layout](const Event& e, const Renderer& r, Shell& s) {
            update(tree, e, layout, Cursor::unavailable(), r, s, Rectangle{});
        });
    }
};

// Counts the frames it sees, and asks for one at an instant when told.
struct FrameCounter final : Widget {
    int* frames;
    std::optional<Instant>* wants;
    FrameCounter(int* f, std::optional<Instant>* w) : frames(f), wants(w) {}
    [[nodiscard]] Sizing size() const override { return {Length::fixed(40), Length::fixed(10)}; }
    layout::Node layout(Tree&, const Renderer&, const Limits&) override {
        return layout::Node(Size{40, 10});
    }
    void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor,
              const Rectangle&) const override {}
    void update(Tree&, const Event& event, Layout, Cursor, const Renderer&, Shell& shell,
                const Rectangle&) override {
        if (const auto* redraw = event_as<window::RedrawRequested>(event)) {
            ++*frames;
            // Cleared once the frame's time has reached the wanted instant, which also keeps the
            // request below from being made again for a moment already past.
            if (*wants && **wants <= redraw->now) {
                wants->reset();
            }
        }
        // Runs for every event, not just for frames, so a cursor move is enough to hand in the
        // request.
        if (*wants) {
            shell.request_redraw_at(**wants);
        }
    }
};

// The FrameCounter stands for all widgets that follow nothing: its count rises in whole frames and
// stands still in live ones. The Follower is updated in both. Comparing pixels with a freshly made
// window shows that a live frame leaves the same picture as a whole one.
TEST(UserInterface, FramesOnlyWidgetsFollowingReadingsAskForUpdateAndDrawThemAlone) {
    float reading = 10.0f;
    int follower_updates = 0;
    int counted = 0;
    std::optional<Instant> wants;
    // Takes its counters as arguments so that the comparison windows do not add to those under
    // test. The reading is shared, so both show the same bar.
    const auto view = [&](int* frames, int* updates, std::optional<Instant>* asks) {
        return Element(
            column(elements(Element(FrameCounter(frames, asks)),
                            container(Element(Follower(&reading, updates))).padding(5))));
    };
    Harness h({60, 40}, [&] { return view(&counted, &follower_updates, &wants); });
    // The same widgets in a window of their own, at its first frame.
    const auto drawn_whole = [&](Instant at) {
        int frames = 0;
        int updates = 0;
        std::optional<Instant> asks;
        Harness fresh({60, 40}, [&] { return view(&frames, &updates, &asks); });
        return fresh.render(Theme::light(), at).rgba;
    };
    const Instant t0 = Clock::now();
    (void)h.render(Theme::light(), t0);
    EXPECT_EQ(counted, 1);
    EXPECT_FALSE(h.ui().frame_is_live()) << "the first frame has nothing to follow yet";
    follower_updates = 0;
    // The readings are 20, 30 and 40, at 10, 20 and 30 ms. The bar grows in each frame, so a stale
    // one would differ from the whole drawing.
    for (int i = 1; i <= 3; ++i) {
        reading = 10.0f * static_cast<float>(i + 1);
        const Instant at = t0 + std::chrono::milliseconds(10 * i);
        const auto pixels = h.render(Theme::light(), at);
        EXPECT_TRUE(h.ui().frame_is_live());
        EXPECT_EQ(pixels.rgba, drawn_whole(at)) << "frame " << i;
    }
    EXPECT_EQ(follower_updates, 3);
    EXPECT_EQ(counted, 1) << "the other widget sees none of those frames";

    // Setting the local tells the interface nothing. The cursor move below gives the FrameCounter
    // an event in which to ask.
    wants = t0 + std::chrono::milliseconds(100);  // it asks at its next pass
    h.move_cursor({1, 1});
    (void)h.render(Theme::light(), t0 + std::chrono::milliseconds(50));
    EXPECT_FALSE(h.ui().frame_is_live()) << "the frame after an input takes in every widget";
    EXPECT_EQ(counted, 2);
    reading = 5.0f;
    (void)h.render(Theme::light(), t0 + std::chrono::milliseconds(60));
    EXPECT_TRUE(h.ui().frame_is_live()) << "its frame is not due yet";
    EXPECT_EQ(counted, 2);
    // Exactly the wanted instant: `**wants <= now` holds, so the counter clears its wish and asks
    // no more.
    const auto at_due = t0 + std::chrono::milliseconds(100);
    const auto pixels = h.render(Theme::light(), at_due);
    EXPECT_FALSE(h.ui().frame_is_live()) << "the frame it asked for takes in every widget";
    EXPECT_EQ(counted, 3);
    EXPECT_EQ(pixels.rgba, drawn_whole(at_due));

    reading = 25.0f;
    h.rebuild();
    (void)h.render(Theme::light(), t0 + std::chrono::milliseconds(120));
    EXPECT_FALSE(h.ui().frame_is_live()) << "a new view takes in every widget";
    EXPECT_EQ(counted, 4);
    (void)h.render(Theme::light(), t0 + std::chrono::milliseconds(130));
    EXPECT_TRUE(h.ui().frame_is_live());
    EXPECT_EQ(counted, 4);
}

// A window's live updates refer to its root's tree node and layout: once it moves, its next
// frame takes in every widget, and the frames after it follow the moved widgets.
TEST(UserInterface, AMovedWindowFollowsReadingsInItsOwnTree) {
    float reading = 10.0f;
    int updates = 0;
    render::SoftwareRenderer renderer;
    std::vector<Message> messages;
    // Sends one redraw request at a made-up time and draws nothing; whether the frame was live is
    // settled in update().
    const auto frame = [&](UserInterface& ui, int ms) {
        const Event e{
            window::Event{window::RedrawRequested{Instant{} + std::chrono::milliseconds(ms)}}};
        (void)ui.update(std::span<const Event>(&e, 1), Cursor::unavailable(), renderer, messages);
    };
    UserInterface first({40, 10});
    first.rebuild(Element(Follower(&reading, &updates)), renderer);
    frame(first, 0);
    frame(first, 10);
    // Without a live frame before the move, the checks after it would prove nothing.
    ASSERT_TRUE(first.frame_is_live());
    UserInterface moved = std::move(first);
    EXPECT_FALSE(moved.frame_is_live());
    reading = 30.0f;
    // The whole frame updates the Follower in the moved tree, which registers it anew with
    // references to that tree.
    frame(moved, 20);
    EXPECT_FALSE(moved.frame_is_live());
    reading = 35.0f;
    frame(moved, 30);
    EXPECT_TRUE(moved.frame_is_live());
    // Read from the moved interface's own root node: the live frame at 30 ms wrote there.
    EXPECT_EQ(moved.tree().state.downcast<Follower::Shown>().width, 35.0f);
    // One update for each of the four frames, at 0, 10, 20 and 30 ms; the move itself makes none.
    EXPECT_EQ(updates, 4);
}

TEST(ContentFit, Table) {
    // The box is 5 times as wide and 2.5 times as high as the content, so each way of fitting that
    // scales gives a size of its own.
    const Rectangle box{0, 0, 100, 50};
    const Size natural{20, 20};
    struct Case {
        ContentFit fit;
        Rectangle expected;
    };
    // Contain scales by the smaller factor, 2.5, to 50 x 50 and centres it at x = (100 - 50) / 2 =
    // 25. Cover scales by 5 to 100 x 100, so y = (50 - 100) / 2 = -25 and the overflow is shared
    // by top and bottom. None keeps 20 x 20 at (40, 15), and ScaleDown matches it because the
    // content already fits.
    const Case cases[] = {
        {ContentFit::Contain, {25, 0, 50, 50}},    {ContentFit::Cover, {0, -25, 100, 100}},
        {ContentFit::Fill, {0, 0, 100, 50}},       {ContentFit::None, {40, 15, 20, 20}},
        {ContentFit::ScaleDown, {40, 15, 20, 20}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit(c.fit, natural, box), c.expected) << static_cast<int>(c.fit);
    }
}

TEST(Image, KeepsAspectRatioAndDraws) {
    // Four bytes for each of 4 x 2 pixels. The loop sets red and alpha and leaves green and blue
    // at zero.
    std::vector<std::uint8_t> rgba(4 * 4 * 2);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 3] = 255;
    }
    const auto handle = image::Handle::from_rgba(4, 2, rgba);
    Harness h({40, 40}, [&] { return Image(handle).width(Length::fixed(40)); });
    // Only the width is given; the height follows from the 4:2 ratio, 40 * 2 / 4 = 20.
    EXPECT_EQ(Layout(h.ui().root_layout()).bounds().size(), (Size{40, 20}));
    const auto px = h.render();
    // The red byte of pixel (20, 10), in the middle of the 40 x 20 image and so away from its
    // edges.
    EXPECT_EQ(px.rgba[(10 * 40 + 20) * 4], 200);
}

TEST(Svg, DrawsTintedInItsBox) {
    const std::string doc = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                            R"(<rect width="10" height="10" fill="black"/></svg>)";
    const auto handle = svg::Handle::from_memory(
        std::span(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()));
    Harness h({20, 20}, [&] {
        // The tint ignores theme and status. The document is black, so blue in the result can only
        // come from here.
        return Svg(handle).width(Length::fixed(20)).style([](const Theme&, SvgStatus) {
            return std::optional<Color>(Color::rgb(0, 0, 1));
        });
    });
    EXPECT_EQ(Layout(h.ui().root_layout()).bounds().size(), (Size{20, 20}));
    const auto px = h.render();
    // Pixel (10, 10) of the 20 px wide image: offset 2 is its blue byte, offset 0 its red.
    EXPECT_EQ(px.rgba[(10 * 20 + 10) * 4 + 2], 255);
    EXPECT_EQ(px.rgba[(10 * 20 + 10) * 4 + 0], 0);
}

}  // namespace
}  // namespace ui::widget
