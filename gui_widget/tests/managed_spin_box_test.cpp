/*
 * Drives a number field with arrows through a test harness and checks what it publishes, how it is
 * laid out and when it asks for redraws. Events go into the harness, the widget answers with
 * changes, and a small screen applies them to its model and rebuilds, which brings the new value
 * back into the field. Text being typed is kept by the widget until then, so several keys can be
 * sent before the changes are applied. Values are whole counts of the field's smallest unit: 300
 * in a field of tenths is 30.0.
 */
#include <gtest/gtest.h>

#include <gui_widget/managed_spin_box/managed_spin_box.hpp>

#include "tests/support.hpp"

namespace gui_widget::managed_spin_box {
namespace {

using namespace gui_widget::test;
using text_input::Cursor;
using text_input::Value;
using ui::keyboard::Named;

struct Changed {
    SpinBoxChange change;
};

// A screen owning one model; it applies every published change and rebuilds.
struct Box {
    // Declared before h because members are built in this order and the view lambda reads the
    // model. The lambda holds this, so a Box must stay where it was built.
    SpinBoxModel model;
    TestClock clock;
    std::vector<SpinBoxChange> changes;
    ui::testing::Harness h{{200, 60}, [this] {
                               return ManagedSpinBox(
                                   model, [](SpinBoxChange c) { return Changed{std::move(c)}; });
                           }};

    explicit Box(SpinBoxModel m) : model(std::move(m)) { h.rebuild(); }

    // Takes the messages waiting in the harness, so each change is returned once, and applies them
    // to the model in the order they were published. The rebuild also happens when there were
    // none.
    std::vector<SpinBoxChange> apply() {
        std::vector<SpinBoxChange> out;
        for (auto& c : take<Changed>(h)) {
            model.reclamp(c.change);
            out.push_back(c.change);
        }
        h.rebuild();
        return out;
    }
    // The live state inside the widget tree, so a test can place the cursor directly instead of
    // clicking. It needs the spin box to be the root widget.
    SpinBoxState& state() { return h.ui().tree().state.downcast<SpinBoxState>(); }
    SpinBoxRegions regions() { return spin_box_regions(ui::Layout(h.ui().root_layout())); }
    ui::Point field() { return {regions().text.x + 1.0f, regions().text.y + 5.0f}; }
    ui::Point up() { return regions().up.center(); }
    ui::Point down() { return regions().down.center(); }
    // The second that passes keeps this click from counting as the next of a double click.
    // Messages left by then are thrown away, so a test must apply the changes it cares about
    // before calling this.
    void focus() {
        clock.advance(1s);
        h.click(field());
        (void)h.take_messages();
    }
    ui::Status key(Named n) {
        ui::keyboard::KeyPressed k;
        k.key = ui::keyboard::Key::named(n);
        k.modified_key = k.key;
        return h.send(ui::Event{ui::keyboard::Event{std::move(k)}});
    }
};

SpinBoxChange text(const char* t) {
    return SpinBoxChange::Text{t};
}
// v is in the field's smallest unit, so value(120) is 12.0 in a field of tenths.
SpinBoxChange value(std::int64_t v) {
    return SpinBoxChange::Value{v};
}

TEST(ManagedSpinBox, LayoutGeometry) {
    Box b(SpinBoxModel::tenths(0, -1200, 300, 1));
    const ui::Layout root(b.h.ui().root_layout());
    const float lh = ui::LineHeight{}.to_absolute(ui::default_text_size);
    // The 10 is 5 of padding above and below the line. With a line height of 20.8, say,
    // floor(30.8) + 1 gives 31.
    const float h = std::floor(lh + 10.0f) + 1.0f;
    const auto r = b.regions();
    EXPECT_FLOAT_EQ(root.bounds().width, 200.0f);
    EXPECT_FLOAT_EQ(root.bounds().height, h);
    EXPECT_FLOAT_EQ(r.up.width, r.down.width);
    EXPECT_FLOAT_EQ(r.up.height, h / 2.0f);
    EXPECT_FLOAT_EQ(r.up.x, 200.0f - r.up.width);
    EXPECT_FLOAT_EQ(r.down.y, h - h / 2.0f);
    EXPECT_EQ(r.text, (ui::Rectangle{5.0f, 5.0f, 200.0f - r.up.width, lh}));
}

TEST(ManagedSpinBox, TypingIsLimitedToANumberOfTheField) {
    Box b(SpinBoxModel::tenths(0, 0, 300, 1));
    b.focus();
    b.h.send(ui::Event{ui::keyboard::Event{ui::keyboard::KeyPressed{}}});  // nothing typed
    b.state().cursor.select_all(b.model.text);
    b.h.type("99.9");
    // Each key publishes the whole text so far, and the unfinished "99." must be let through or no
    // fraction could be typed. 99.9 is above the maximum of 30.0: typing checks the shape only,
    // and Enter cuts the 999 tenths to 300.
    EXPECT_EQ(b.apply(), (std::vector{text("9"), text("99"), text("99."), text("99.9")}));
    EXPECT_EQ(b.h.send(typed("9")), ui::Status::Ignored);  // a second fraction digit
    b.state().cursor.move_to(0);
    // The maximum, 300 tenths, is 30.0 and has two integer digits, so "199.9" is one digit too
    // long.
    EXPECT_EQ(b.h.send(typed("1")), ui::Status::Ignored);  // a third integer digit
    EXPECT_EQ(b.h.send(typed("-")), ui::Status::Ignored);  // min is not negative
    EXPECT_EQ(b.h.send(typed("x")), ui::Status::Ignored);
    EXPECT_TRUE(b.apply().empty());
    EXPECT_EQ(b.key(Named::Enter), ui::Status::Captured);
    EXPECT_EQ(b.apply(), (std::vector{value(300)}));
    EXPECT_EQ(b.model.text.to_string(), "30.0");
    EXPECT_FALSE(b.state().focus);

    Box g(SpinBoxModel::tenths(0, -1200, 300, 1));
    g.focus();
    g.state().cursor.select_all(g.model.text);
    g.h.type("-120.0");
    EXPECT_EQ(g.apply().back(), text("-120.0"));
    g.state().cursor.move_to(1);
    EXPECT_EQ(g.h.send(typed("-")), ui::Status::Ignored);  // only as the first character
}

// A person's edit as the platform delivers it: a click into the field, Ctrl held (its own
// modifiers event) for A, the number typed key by key, Enter. Operations read what it shows.
TEST(ManagedSpinBox, AClickedSelectedAndRetypedFieldCommitsAndReportsItsText) {
    Box b(SpinBoxModel::tenths(0, -1200, 300, 1));
    const auto before = texts_of(b.h);
    ASSERT_EQ(before.all_texts(), (std::vector<std::string>{"0.0"}));
    EXPECT_EQ(before.texts[0].bounds, b.regions().text);
    b.clock.advance(1s);
    b.h.click(b.regions().text.center());
    modifiers(b.h, ctrl);
    EXPECT_EQ(b.h.send(letter('a')), ui::Status::Captured);
    modifiers(b.h, none);
    b.h.type("-12");
    // The model still holds 0.0 here; operations must see the text being edited.
    EXPECT_EQ(texts_of(b.h).all_texts(), (std::vector<std::string>{"-12"}));  // before the rebuild
    EXPECT_EQ(b.key(Named::Enter), ui::Status::Captured);
    EXPECT_EQ(b.apply(), (std::vector{text("-"), text("-1"), text("-12"), value(-120)}));
    EXPECT_EQ(texts_of(b.h).all_texts(), (std::vector<std::string>{"-12.0"}));
}

TEST(InsertText, Checks) {
    const auto gain = SpinBoxModel::tenths(0, -1200, 300, 1);
    const auto positive = SpinBoxModel::tenths(0, 0, 300, 1);
    struct Case {
        const SpinBoxModel* model;
        const char* text;
        std::size_t at;
        const char* insert;
        std::optional<std::string> result;
    };
    // "-120" takes no further 0 because -1200 would have four integer digits where the minimum,
    // -120.0, has three. "1a" is refused as a whole rather than cut to its valid part.
    const Case cases[] = {
        {&positive, "", 0, ".", "."},
        {&positive, "99", 2, ".9", "99.9"},
        {&positive, "99", 2, "9", std::nullopt},
        {&gain, "", 0, "-120", "-120"},
        {&gain, "-120", 4, "0", std::nullopt},
        {&gain, "1", 1, "-", std::nullopt},
        {&positive, "1.5", 3, ".", std::nullopt},
        {&positive, "1.5", 3, "5", std::nullopt},
        {&positive, "", 0, "1a", std::nullopt},
    };
    for (const auto& c : cases) {
        Cursor cursor;
        cursor.move_to(c.at);
        EXPECT_EQ(insert_text(*c.model, Value(c.text), cursor, c.insert), c.result)
            << c.text << " + " << c.insert;
    }
}

TEST(ManagedSpinBox, ArrowsStepByOneUnitOnRelease) {
    // The step of 5 is there to show that the arrows do not use it: they move by one unit, so 299
    // goes up to 300, and later 300 goes down to 299, not 295.
    Box b(SpinBoxModel::tenths(299, -1200, 300, 5));
    b.focus();
    b.h.press(b.up());
    EXPECT_TRUE(b.apply().empty());  // holding steps nothing
    b.h.release(b.up());
    EXPECT_EQ(b.apply(), (std::vector{value(300)}));
    EXPECT_FALSE(b.state().focus);
    // At the maximum the up arrow does nothing at all.
    EXPECT_EQ(b.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}}),
              ui::Status::Ignored);
    EXPECT_EQ(b.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonReleased{}}}),
              ui::Status::Ignored);
    EXPECT_TRUE(b.apply().empty());
    EXPECT_EQ(b.h.mouse_interaction(), ui::mouse::Interaction::None);
    // Press on an arrow, move off, release: no step, the release captured.
    b.h.press(b.down());
    b.h.move_cursor({10.0f, 50.0f});
    EXPECT_EQ(b.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonReleased{}}}),
              ui::Status::Captured);
    EXPECT_TRUE(b.apply().empty());
    b.h.click(b.down());
    EXPECT_EQ(b.apply(), (std::vector{value(299)}));
    EXPECT_EQ(b.h.mouse_interaction(), ui::mouse::Interaction::Pointer);
}

TEST(ManagedSpinBox, KeysStepByStepTimesTheModifierFactor) {
    Box b(SpinBoxModel::tenths(0, -100000, 100000, 5));
    b.focus();
    // Either Shift or Ctrl multiplies the step by 10. The second and third flags together give
    // 100, while the third alone leaves the step at 5.
    const std::pair<ui::keyboard::Modifiers, std::int64_t> cases[] = {
        {none, 5},
        {shift, 50},
        {ctrl, 50},
        {{false, true, true, false}, 500},
        {{false, false, true, false}, 5},
    };
    std::int64_t expected = 0;
    for (const auto& [mods, amount] : cases) {
        modifiers(b.h, mods);
        EXPECT_EQ(b.key(Named::ArrowUp), ui::Status::Captured);
        expected += amount;
        EXPECT_EQ(b.apply(), (std::vector{value(expected)}));
        EXPECT_TRUE(b.state().focus);  // stepping by key keeps editing
    }
    modifiers(b.h, none);
    b.key(Named::ArrowDown);
    EXPECT_EQ(b.apply(), (std::vector{value(expected - 5)}));
    // Unfocused, the keys do nothing.
    b.key(Named::Escape);
    // Escape publishes the old value again; taking it here leaves the check after ArrowUp with
    // only that key's doing.
    b.apply();
    EXPECT_EQ(b.key(Named::ArrowUp), ui::Status::Ignored);
    EXPECT_TRUE(b.apply().empty());
    EXPECT_EQ(b.key(Named::PageUp), ui::Status::Ignored);
}

TEST(ManagedSpinBox, WheelStepsAndEndsEditing) {
    Box b(SpinBoxModel::tenths(100, 100, 400000, 10));
    b.h.move_cursor(b.field());
    EXPECT_EQ(b.h.send(wheel(ui::mouse::ScrollDelta::lines(0.0f, -1.0f))), ui::Status::Captured);
    EXPECT_EQ(b.apply(), (std::vector{value(100)}));              // at min: the minimum again
    b.h.send(wheel(ui::mouse::ScrollDelta::pixels(3.0f, 0.0f)));  // horizontal steps up
    EXPECT_EQ(b.apply(), (std::vector{value(110)}));
    b.focus();
    b.h.type("5");
    // Both the 3 pixels above and the 2 lines here make one step of 10: the direction of the
    // movement counts, not its size.
    b.h.send(wheel(ui::mouse::ScrollDelta::lines(0.0f, 2.0f)));
    auto changes = b.apply();
    EXPECT_EQ(changes.back(), value(120));  // typed text dropped, one step per event
    EXPECT_FALSE(b.state().focus);
    b.h.move_cursor({10.0f, 55.0f});
    EXPECT_EQ(b.h.send(wheel(ui::mouse::ScrollDelta::lines(0.0f, 1.0f))), ui::Status::Ignored);
}

TEST(ManagedSpinBox, CommitRules) {
    Box b(SpinBoxModel::tenths(42, -1200, 300, 1));
    b.focus();
    EXPECT_EQ(b.key(Named::Enter), ui::Status::Captured);
    EXPECT_EQ(b.apply(), (std::vector{value(42)}));
    b.focus();
    b.state().cursor.select_all(b.model.text);
    b.h.type("1");
    b.apply();
    // The applied "1" changed only the model's text; its value stayed 42 and is what Escape goes
    // back to, shown as 4.2.
    b.key(Named::Escape);
    EXPECT_EQ(b.apply(), (std::vector{value(42)}));
    EXPECT_EQ(b.model.text.to_string(), "4.2");
    // A press elsewhere commits the parsed text and is left for the widget beneath.
    b.focus();
    b.state().cursor.select_all(b.model.text);
    b.h.type("12");
    b.apply();
    b.h.move_cursor({10.0f, 55.0f});
    EXPECT_EQ(b.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}}),
              ui::Status::Ignored);
    EXPECT_EQ(b.apply(), (std::vector{value(120)}));
    // Backspace at position 0 publishes the unchanged text.
    b.focus();
    b.state().cursor.move_to(0);
    b.key(Named::Backspace);
    EXPECT_EQ(b.apply(), (std::vector{text("12.0")}));
}

TEST(ManagedSpinBox, ClicksAndClipboard) {
    Box b(SpinBoxModel::tenths(1234, -100000, 100000, 1));
    b.focus();
    // Clicks 100 ms apart count together. The first was the one in focus(), so this is the second
    // and selects all five characters of "123.4".
    b.clock.advance(100ms);
    b.h.click(b.field());
    EXPECT_EQ(b.state().cursor.stored(), text_input::CursorState(text_input::Selection{0, 5}));
    b.clock.advance(100ms);
    b.h.click(b.field());  // triple: still everything
    EXPECT_EQ(b.state().cursor.stored(), text_input::CursorState(text_input::Selection{0, 5}));
    modifiers(b.h, ctrl);
    EXPECT_EQ(b.h.send(letter('c')), ui::Status::Captured);
    ASSERT_EQ(b.h.clipboard_writes().size(), 1u);
    EXPECT_EQ(b.h.clipboard_writes()[0].text, "123.4");
    EXPECT_EQ(b.h.send(letter('x')), ui::Status::Ignored);
    EXPECT_TRUE(b.apply().empty());
    // With the selection gone, Ctrl+C is still captured but must not overwrite the clipboard, so
    // the count of writes stays at 1.
    b.state().cursor.move_to(2);
    EXPECT_EQ(b.h.send(letter('c')), ui::Status::Captured);
    EXPECT_EQ(b.h.clipboard_writes().size(), 1u);
}

TEST(ManagedSpinBox, PasteTrimsAndChecks) {
    Box b(SpinBoxModel::tenths(0, 0, 300, 1));
    b.focus();
    b.state().cursor.select_all(b.model.text);
    std::vector<ui::Message> sink;
    modifiers(b.h, ctrl);
    EXPECT_EQ(send_reading(b.h, letter('v'), sink).clipboard_reads, 1u);
    // A second press while the first answer is outstanding asks for nothing.
    EXPECT_EQ(send_reading(b.h, letter('v'), sink).clipboard_reads, 0u);
    b.h.send(clipboard("  12.5 "));
    EXPECT_EQ(b.apply(), (std::vector{text("12.5")}));
    // Held: key repeat pastes at once (refused here: a second point).
    EXPECT_EQ(b.h.send(letter('v')), ui::Status::Ignored);
    // Released before the answer: pasted once, not held.
    b.h.send(release_letter('v'));
    b.state().cursor.select_all(b.model.text);
    EXPECT_EQ(send_reading(b.h, letter('v'), sink).clipboard_reads, 1u);
    b.h.send(release_letter('v'));
    b.h.send(clipboard("7"));
    EXPECT_EQ(b.apply(), (std::vector{text("7")}));
    EXPECT_EQ(send_reading(b.h, letter('v'), sink).clipboard_reads, 1u);
    b.h.send(clipboard("1x"));
    EXPECT_TRUE(b.apply().empty());
}

TEST(ManagedSpinBox, BlinkAndHoverRedraws) {
    Box b(SpinBoxModel::tenths(0, 0, 300, 1));
    b.focus();
    // The moment of the focusing click, from which the blinking is counted: at 120 ms the next
    // change is due at 500 ms.
    const ui::Instant t = b.clock.t;
    b.h.clear_redraw_request();
    b.h.redraw(t + 120ms);
    EXPECT_EQ(b.h.redraw_request(), ui::RedrawRequest::at(t + 500ms));
    ASSERT_TRUE(b.h.input_method());
    EXPECT_FALSE(b.h.input_method()->enabled);
    b.state().cursor.select_all(b.model.text);
    b.h.clear_redraw_request();
    // With everything selected there is no blinking to keep up, so no further frame is asked for.
    b.h.redraw(t + 600ms);
    EXPECT_EQ(b.h.redraw_request(), ui::RedrawRequest::wait());

    b.key(Named::Escape);
    b.apply();
    b.h.move_cursor(b.field());
    // Drawing once with the pointer on the field settles the hover state, so what follows shows
    // only the effect of each later move: none within the field, a new frame on reaching an arrow.
    b.h.redraw(t + 700ms);
    b.h.clear_redraw_request();
    b.h.move_cursor({b.field().x + 3.0f, b.field().y});
    EXPECT_EQ(b.h.redraw_request(), ui::RedrawRequest::wait());
    b.h.move_cursor(b.up());
    EXPECT_EQ(b.h.redraw_request(), ui::RedrawRequest::next_frame());
}

// The tree keeps a widget's state across rebuilds, so the state remembers its number of decimals.
// When tenths give way to hundredths, the focus and cursor of the old field must not carry over.
TEST(ManagedSpinBox, AnotherKindOfFieldStartsAfresh) {
    std::optional<SpinBoxModel> model = SpinBoxModel::tenths(12, 0, 300, 1);
    ui::testing::Harness h({200, 60}, [&] {
        return ManagedSpinBox(*model, [](SpinBoxChange c) { return Changed{std::move(c)}; });
    });
    h.click({6.0f, 10.0f});
    ASSERT_TRUE(h.ui().tree().state.downcast<SpinBoxState>().focus);
    model = SpinBoxModel::hundredths(12, 0, 300, 1);
    h.rebuild();
    const auto& s = h.ui().tree().state.downcast<SpinBoxState>();
    EXPECT_FALSE(s.focus);
    EXPECT_EQ(s.decimals, 2);
    EXPECT_EQ(s.cursor.stored(), text_input::CursorState(text_input::Index{0}));
}

TEST(SpinBoxHelpers, FactorsAndDistances) {
    EXPECT_EQ(step_factor({true, true, true, false}), 100);
    EXPECT_EQ(step_factor({false, false, true, true}), 1);
    EXPECT_EQ(delay_distance(0), std::nullopt);
    // These texts fit 3.43 mm a unit: 3 units are 10.29 mm and show as 10mm, 30 are 102.9 mm and
    // show as 10.3cm, and 65535 come to 224.785m. The unit of the text grows with the distance.
    EXPECT_EQ(delay_distance(1), "3mm");
    EXPECT_EQ(delay_distance(3), "10mm");
    EXPECT_EQ(delay_distance(30), "10.3cm");
    EXPECT_EQ(delay_distance(65535), "224.785m");
}

}  // namespace
}  // namespace gui_widget::managed_spin_box
