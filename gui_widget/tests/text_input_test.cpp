/*
 * Drives a text input through a test harness and checks its editing, selection, clipboard, focus,
 * caret and layout. Most tests use a small screen that owns the text: an event goes into the
 * widget, the widget publishes a message, and apply() stores the new text and rebuilds the view.
 * The cursor, focus and held modifiers live in the widget's tree state, so they survive these
 * rebuilds, and the tests also set or read them there directly. Cursor positions count grapheme
 * clusters, not bytes. Time comes from a test clock that must be advanced between clicks meant to
 * be separate.
 */
#include <gtest/gtest.h>

#include <gui_widget/text_input/contained.hpp>
#include <gui_widget/text_input/text_input.hpp>

#include "tests/support.hpp"

namespace gui_widget::text_input {
namespace {

using namespace gui_widget::test;
using ui::keyboard::Named;

// Edits and pastes carry the same data but are separate types, so that apply() can tell which
// handler of the field produced the message.
struct Edited {
    std::string text;
};
struct Pasted {
    std::string text;
};
struct Submitted {};
struct LeftField {};
struct Pressed {
    std::string text;
};

// A screen that owns one field's text and rebuilds its view after every edit.
struct Field {
    std::string text;
    bool secure = false;
    bool editable = true;
    bool paste_message = false;
    int submitted = 0;
    int left = 0;
    std::vector<std::string> pressed;
    std::vector<std::string> pastes;
    // The clock and the text are declared before the harness because members are built in order:
    // the harness calls view() and runs on this clock from its construction on. Being declared
    // last, it is also destroyed first.
    TestClock clock;
    ui::testing::Harness h{{300, 40}, [this] { return view(); }};

    // The flags are set before the harness member is built, so its first view already has them. A
    // test that changes a member afterwards, such as paste_message, has to call h.rebuild()
    // itself.
    explicit Field(std::string initial, bool is_secure = false, bool is_editable = true)
        : text(std::move(initial)), secure(is_secure), editable(is_editable) {
        h.rebuild();
    }

    // Without on_input the field is read-only, and without on_paste a paste arrives as an ordinary
    // edit. The builder calls consume the input, hence the moves and the assignment of each result
    // back to it.
    ui::Element view() {
        TextInput input = TextInput("placeholder", text).id(ui::widget::Id("field")).secure(secure);
        if (editable) {
            input = TextInput(
                std::move(input).on_input([](std::string s) { return Edited{std::move(s)}; }));
        }
        if (paste_message) {
            input = TextInput(
                std::move(input).on_paste([](std::string s) { return Pasted{std::move(s)}; }));
        }
        return std::move(input)
            .on_submit(Submitted{})
            .on_unfocus(LeftField{})
            .on_press([](std::string s) { return Pressed{std::move(s)}; });
    }

    // Applies what the field published, as the screen's update would, and rebuilds.
    std::vector<std::string> apply() {
        // Returns the edits in the order they were published, while pastes, submits, presses and
        // lost focus are recorded in the members. With several edits the last one remains as the
        // text.
        std::vector<std::string> edits;
        for (auto& m : h.take_messages()) {
            if (auto* e = m.get_if<Edited>()) {
                edits.push_back(e->text);
                text = e->text;
            } else if (auto* p = m.get_if<Pasted>()) {
                pastes.push_back(p->text);
                text = p->text;
            } else if (m.holds<Submitted>()) {
                ++submitted;
            } else if (m.holds<LeftField>()) {
                ++left;
            } else if (auto* press = m.get_if<Pressed>()) {
                pressed.push_back(press->text);
            }
        }
        // The widget shows the text it was built with, so the stored edit takes effect with this
        // rebuild.
        h.rebuild();
        return edits;
    }

    TextInputState& state() { return h.ui().tree().state.downcast<TextInputState>(); }
    // The stored cursor may lie beyond the text, so it is resolved against the current text before
    // it is compared.
    CursorState cursor() { return state().cursor.state(Value(text)); }
    // The first child of the root is the text area inside the padding.
    ui::Rectangle area() { return ui::Layout(h.ui().root_layout()).child(0).bounds(); }
    // Window x of the caret before cluster k.
    float x_of(std::size_t k) {
        // The scroll offset is not taken off, so this holds for text that fits the field.
        return area().x + measure_caret(state().value_paragraph.paragraph(), area().width, k).x;
    }
    void focus() {
        auto op = ui::operation::focus(ui::widget::Id("field"));
        h.operate(*op);
    }
    // Sets the tree state directly instead of sending an event, so no message is published.
    void at(std::size_t k) { state().cursor.move_to(k); }
    void select(std::size_t s, std::size_t e) { state().cursor.select_range(s, e); }
    // Presses a named key with no text attached, so what follows comes from the key and not from
    // typed characters.
    ui::Status key(Named n) {
        return h.send(ui::Event{ui::keyboard::Event{[&] {
            ui::keyboard::KeyPressed k;
            k.key = ui::keyboard::Key::named(n);
            k.modified_key = k.key;
            return k;
        }()}});
    }
};

// A padding of 5 on each side leaves 290 of the 300 units for the text and adds 10 to the line
// height. As the value is empty, the placeholder is what is shown.
TEST(TextInput, LayoutDefaults) {
    Field f("");
    const ui::Layout root(f.h.ui().root_layout());
    const float line = ui::LineHeight{}.to_absolute(ui::default_text_size);
    EXPECT_FLOAT_EQ(root.bounds().width, 300.0f);
    EXPECT_FLOAT_EQ(root.bounds().height, line + 10.0f);
    EXPECT_EQ(f.area(), (ui::Rectangle{5.0f, 5.0f, 290.0f, line}));
    EXPECT_EQ(f.state().shown_text(), "placeholder");
    EXPECT_FALSE(f.state().is_focused());
}

TEST(TextInput, FocusByIdPutsTheCaretAtTheEnd) {
    Field f("hello");
    f.focus();
    EXPECT_TRUE(f.state().is_focused());
    EXPECT_EQ(f.cursor(), CursorState(Index{5}));
    f.h.type("!");
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"hello!"}));
    // Once focus is gone, typing must be left to others: the event is ignored and nothing is
    // published.
    auto off = ui::operation::unfocus();
    f.h.operate(*off);
    EXPECT_FALSE(f.state().is_focused());
    EXPECT_EQ(f.h.send(typed("x")), ui::Status::Ignored);
    EXPECT_TRUE(f.apply().empty());
}

TEST(TextInput, TypingReplacesTheSelectionAndTakesOneCharacter) {
    Field f("abcd");
    f.focus();
    // Positions 1 to 3 cover "bc", so typing x gives "axd" with the caret behind it at 2.
    f.select(1, 3);
    EXPECT_EQ(f.h.send(typed("x")), ui::Status::Captured);
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"axd"}));
    EXPECT_EQ(f.cursor(), CursorState(Index{2}));
    // Of a key press that carries two characters the first alone is inserted.
    f.h.send(typed("yz"));
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"axyd"}));
    // Control characters type nothing; the keys stay free for the application.
    EXPECT_EQ(f.h.send(typed("\t")), ui::Status::Ignored);
    EXPECT_EQ(f.key(Named::Tab), ui::Status::Ignored);
    EXPECT_EQ(f.key(Named::ArrowUp), ui::Status::Ignored);
    EXPECT_TRUE(f.apply().empty());
    EXPECT_EQ(f.key(Named::Enter), ui::Status::Captured);
    f.apply();
    EXPECT_EQ(f.submitted, 1);
}

// The family is three emoji held together by joiners and the flag is two regional indicators, yet
// each counts as one cluster. The text therefore has four clusters, and position 3 lies just
// behind the flag.
TEST(TextInput, EditsWholeGraphemeClusters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string flag = "\U0001F1E9\U0001F1EA";
    Field f("a" + family + flag + "z");
    f.focus();
    f.at(3);
    f.key(Named::Backspace);
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"a" + family + "z"}));
    // After the flag is gone the caret stands at 2. One step left puts it before the family, and
    // Delete takes the whole family at once.
    f.key(Named::ArrowLeft);
    f.key(Named::Delete);
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"az"}));
    // A combining mark typed after a letter joins it.
    f.h.type("e\u0301");
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"aez", "ae\u0301z"}));
    // The mark merges with the letter before it, so the caret stays at 2 although two characters
    // were typed. One Backspace then removes both.
    EXPECT_EQ(f.cursor(), CursorState(Index{2}));
    f.key(Named::Backspace);
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"az"}));
    // Backspace at the start and Delete at the end still publish the text.
    f.at(0);
    f.key(Named::Backspace);
    f.at(2);
    f.key(Named::Delete);
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"az", "az"}));
}

TEST(TextInput, WordStepsAndSecureSteps) {
    Field f("hello world");
    f.focus();
    // Position 7 is behind the "w", so the word step deletes back to the word's start at 6 and
    // takes that one letter.
    f.at(7);
    modifiers(f.h, ctrl);
    f.key(Named::Backspace);
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"hello orld"}));
    EXPECT_EQ(f.cursor(), CursorState(Index{6}));
    f.key(Named::ArrowLeft);
    EXPECT_EQ(f.cursor(), CursorState(Index{0}));
    // From 0 a step right stops at the end of "hello", at 5. With Shift the next step skips the
    // space and ends behind "orld", at 6 + 4 = 10.
    f.key(Named::ArrowRight);
    EXPECT_EQ(f.cursor(), CursorState(Index{5}));
    modifiers(f.h, ctrl_shift);
    f.key(Named::ArrowRight);
    EXPECT_EQ(f.cursor(), CursorState(Selection{5, 10}));
    modifiers(f.h, ctrl);
    f.key(Named::Backspace);  // with a selection only the selection goes
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"hello"}));

    // In a secure field a word step goes straight to the end of the text, so it does not reveal
    // where the hidden words begin. From 7 Backspace removes "hello w", and from 1 Delete removes
    // all but the "o".
    Field s("hello world", true);
    s.focus();
    s.at(7);
    modifiers(s.h, ctrl);
    s.key(Named::Backspace);
    EXPECT_EQ(s.apply(), (std::vector<std::string>{"orld"}));
    EXPECT_EQ(s.cursor(), CursorState(Index{0}));
    s.at(1);
    s.key(Named::Delete);
    EXPECT_EQ(s.apply(), (std::vector<std::string>{"o"}));
}

TEST(TextInput, CaretKeysRedrawOnlyOnChange) {
    Field f("abcdef");
    f.focus();
    f.select(2, 5);
    modifiers(f.h, shift);
    f.key(Named::Home);
    // Shift moves the far end from 5 to 0 and keeps the anchor at 2. The selection runs backwards
    // and is stored as anchor, then moving end.
    EXPECT_EQ(f.cursor(), CursorState(Selection{2, 0}));
    f.at(6);
    f.h.clear_redraw_request();
    // Already at the end, the key is still captured but nothing changes, so no frame is asked for.
    // Shift is still held, and a selection of no length reads as a plain caret.
    EXPECT_EQ(f.key(Named::End), ui::Status::Captured);
    EXPECT_EQ(f.cursor(), CursorState(Index{6}));
    EXPECT_EQ(f.h.redraw_request(), ui::RedrawRequest::wait());
    modifiers(f.h, none);
    f.key(Named::ArrowLeft);
    EXPECT_EQ(f.h.redraw_request(), ui::RedrawRequest::next_frame());
}

TEST(TextInput, ClipboardShortcuts) {
    Field f("hello world");
    f.focus();
    f.select(0, 5);
    modifiers(f.h, ctrl);
    EXPECT_EQ(f.h.send(letter('c')), ui::Status::Captured);
    ASSERT_EQ(f.h.clipboard_writes().size(), 1u);
    EXPECT_EQ(f.h.clipboard_writes()[0].text, "hello");
    f.h.send(letter('x'));
    // The cut adds a second clipboard write and leaves the caret at 0, before the space that the
    // next cut removes.
    EXPECT_EQ(f.apply(), (std::vector<std::string>{" world"}));
    EXPECT_EQ(f.h.clipboard_writes().size(), 2u);
    // Cut without a selection removes the next cluster and copies nothing.
    f.h.send(letter('x'));
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"world"}));
    EXPECT_EQ(f.h.clipboard_writes().size(), 2u);
    f.h.send(letter('a'));
    EXPECT_EQ(f.cursor(), CursorState(Selection{0, 5}));
    // Ctrl+A on an empty value requests no redraw.
    Field e("");
    e.focus();
    e.at(0);
    modifiers(e.h, ctrl);
    e.h.clear_redraw_request();
    EXPECT_EQ(e.h.send(letter('a')), ui::Status::Captured);
    EXPECT_EQ(e.h.redraw_request(), ui::RedrawRequest::wait());

    // Copying and cutting are refused in a secure field even with everything selected: nothing is
    // written to the clipboard and the text stays.
    Field s("secret", true);
    s.focus();
    modifiers(s.h, ctrl);
    s.h.send(letter('a'));
    s.h.send(letter('c'));
    s.h.send(letter('x'));
    EXPECT_TRUE(s.h.clipboard_writes().empty());
    EXPECT_TRUE(s.apply().empty());
}

TEST(TextInput, PasteProtocol) {
    Field f("ab");
    f.focus();
    f.at(1);
    // These events go straight to the tree through send_reading, so their messages land in this
    // list and not in the harness.
    std::vector<ui::Message> sink;
    modifiers(f.h, ctrl);
    // The first Ctrl+V just asks for the clipboard. The text is inserted when the answer arrives
    // as an event of its own.
    auto first = send_reading(f.h, letter('v'), sink);
    EXPECT_EQ(first.clipboard_reads, 1u);
    EXPECT_EQ(first.status, ui::Status::Ignored);
    // A second Ctrl+V while the read is awaited does nothing.
    EXPECT_EQ(send_reading(f.h, letter('v'), sink).clipboard_reads, 0u);
    // Line breaks in the pasted text are kept. The caret moves from 1 to 4, behind the three
    // pasted characters.
    f.h.send(clipboard("X\nY"));
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"aX\nYb"}));
    // Key repeat pastes the held text at once, without a read.
    const auto repeat = send_reading(f.h, letter('v'), sink);
    EXPECT_EQ(repeat.clipboard_reads, 0u);
    EXPECT_EQ(repeat.status, ui::Status::Captured);
    ASSERT_EQ(sink.size(), 1u);
    // The repeat inserts the same text at position 4, before the "b".
    EXPECT_EQ(std::move(sink[0]).take<Edited>().text, "aX\nYX\nYb");
    sink.clear();
    // After a release the next Ctrl+V reads the clipboard anew.
    f.h.send(release_letter('v'));
    EXPECT_EQ(send_reading(f.h, letter('v'), sink).clipboard_reads, 1u);
}

TEST(TextInput, PasteSurvivesAReleaseBeforeTheClipboardAnswers) {
    Field f("");
    f.paste_message = true;
    // The flag was set after the field was built, so the view has to be built again to gain its
    // paste handler.
    f.h.rebuild();
    f.focus();
    std::vector<ui::Message> sink;
    modifiers(f.h, ctrl);
    EXPECT_EQ(send_reading(f.h, letter('v'), sink).clipboard_reads, 1u);
    // Letting go of the keys before the answer comes must not lose the paste, since the clipboard
    // may reply after a quick key stroke is over.
    f.h.send(release_letter('v'));
    f.h.send(release_named(Named::Control));
    f.h.send(clipboard("12"));
    f.apply();
    EXPECT_EQ(f.pastes, (std::vector<std::string>{"12"}));
    // Pasted once, not held: the next Ctrl+V reads again.
    EXPECT_EQ(send_reading(f.h, letter('v'), sink).clipboard_reads, 1u);
    // A failed read cancels the wait.
    f.h.send(clipboard(std::nullopt));
    EXPECT_EQ(send_reading(f.h, letter('v'), sink).clipboard_reads, 1u);
}

TEST(TextInput, ReadOnlyInputSelectsAndCopiesOnly) {
    Field f("read only", false, false);
    f.focus();
    // With no input handler typed text is ignored, but selecting, copying and moving the caret
    // still work.
    EXPECT_EQ(f.h.send(typed("x")), ui::Status::Ignored);
    modifiers(f.h, ctrl);
    f.h.send(letter('a'));
    f.h.send(letter('c'));
    std::vector<ui::Message> sink;
    EXPECT_EQ(send_reading(f.h, letter('v'), sink).clipboard_reads, 0u);
    // Cut, Backspace and Delete must neither publish an edit nor touch the clipboard, so the
    // single write counted below is the copy.
    f.h.send(letter('x'));
    modifiers(f.h, none);
    f.key(Named::Backspace);
    f.key(Named::Delete);
    EXPECT_TRUE(f.apply().empty());
    ASSERT_EQ(f.h.clipboard_writes().size(), 1u);
    EXPECT_EQ(f.h.clipboard_writes()[0].text, "read only");
    EXPECT_EQ(f.key(Named::Home), ui::Status::Captured);
    EXPECT_EQ(f.cursor(), CursorState(Index{0}));
    EXPECT_EQ(f.h.mouse_interaction(), ui::mouse::Interaction::None);
    // Over a read-only field the pointer shows the idle shape, where an editable one shows the
    // text shape.
    f.h.move_cursor({50, 10});
    EXPECT_EQ(f.h.mouse_interaction(), ui::mouse::Interaction::Idle);
}

TEST(TextInput, EscapeDropsFocusAndModifiers) {
    Field f("abc");
    f.focus();
    modifiers(f.h, ctrl);
    EXPECT_EQ(f.key(Named::Escape), ui::Status::Captured);
    EXPECT_FALSE(f.state().is_focused());
    // The widget forgets Ctrl although no release was sent. Without that a later focus could treat
    // typing as shortcuts.
    EXPECT_EQ(f.state().keyboard_modifiers, none);
    EXPECT_EQ(f.h.send(typed("x")), ui::Status::Ignored);
}

TEST(TextInput, InputMethodCommitAndPreedit) {
    Field f("");
    // The paste handler is set to show that a committed composition is reported as an edit and not
    // as a paste.
    f.paste_message = true;
    f.h.rebuild();
    f.focus();
    f.h.send(ui::Event{ui::input_method::Event{ui::input_method::Opened{}}});
    // Opening the input method starts an empty composition. What is being composed is kept apart
    // from the value until the commit publishes it.
    EXPECT_TRUE(f.state().preedit.has_value());
    f.h.send(ui::Event{ui::input_method::Event{ui::input_method::Preedit{"ni", std::nullopt}}});
    EXPECT_EQ(f.state().preedit->content, "ni");
    f.h.send(ui::Event{ui::input_method::Event{ui::input_method::Commit{"\u4f60\u597d"}}});
    EXPECT_EQ(f.apply(), (std::vector<std::string>{"\u4f60\u597d"}));
    EXPECT_TRUE(f.pastes.empty());
    f.h.send(ui::Event{ui::input_method::Event{ui::input_method::Closed{}}});
    EXPECT_FALSE(f.state().preedit.has_value());
}

TEST(TextInput, PressFocusesAndPlacesTheCaret) {
    Field f("hello world");
    // One unit to the right of the boundary before cluster 3, so that boundary is the nearest one.
    f.h.click({f.x_of(3) + 1.0f, 20.0f});
    f.apply();
    EXPECT_TRUE(f.state().is_focused());
    EXPECT_EQ(f.cursor(), CursorState(Index{3}));
    EXPECT_EQ(f.pressed, (std::vector<std::string>{"hello world"}));
    // Left of the text: position 0.
    f.clock.advance(1s);
    f.h.click({3.0f, 20.0f});
    EXPECT_EQ(f.cursor(), CursorState(Index{0}));
    // Shift+press extends from the caret.
    f.clock.advance(1s);
    f.at(3);
    modifiers(f.h, shift);
    f.h.click({f.x_of(7) + 1.0f, 20.0f});
    EXPECT_EQ(f.cursor(), CursorState(Selection{3, 7}));
    modifiers(f.h, none);
    // A right-button press changes nothing; a press outside takes focus and keeps the cursor.
    f.h.press({f.x_of(1), 20.0f}, ui::mouse::Button::right());
    EXPECT_EQ(f.cursor(), CursorState(Selection{3, 7}));
    f.apply();
    f.h.move_cursor({10.0f, 39.5f});
    // The pointer leaves the field before the press, so the press is sent from outside. It takes
    // the focus but stays ignored, which leaves it free for whatever lies there.
    f.h.move_cursor({100.0f, 100.0f});
    EXPECT_EQ(f.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}}),
              ui::Status::Ignored);
    f.apply();
    EXPECT_EQ(f.left, 1);
    EXPECT_FALSE(f.state().is_focused());
    EXPECT_EQ(f.cursor(), CursorState(Selection{3, 7}));
    // The field has already lost its focus, so a second press outside must not report it again.
    f.h.press({100.0f, 100.0f});
    f.apply();
    EXPECT_EQ(f.left, 1);
}

TEST(TextInput, DoubleTripleClicksAndWordDrags) {
    Field f("hello world");
    const float y = 20.0f;
    f.h.click({f.x_of(2) + 1.0f, y});
    // A press 250 ms after the first, almost at the same place, is a double click and selects the
    // word from 0 to 5.
    f.clock.advance(250ms);
    f.h.press({f.x_of(2) + 2.0f, y});
    EXPECT_EQ(f.cursor(), CursorState(Selection{0, 5}));
    // After a double click the drag grows by whole words: position 8 lies in "world", so the
    // selection reaches 11. Going back to 1 shrinks it to the first word, never to less.
    f.h.move_cursor({f.x_of(8) + 1.0f, y});
    EXPECT_EQ(f.cursor(), CursorState(Selection{0, 11}));
    f.h.move_cursor({f.x_of(1) + 1.0f, y});
    EXPECT_EQ(f.cursor(), CursorState(Selection{0, 5}));
    f.h.release({f.x_of(1) + 1.0f, y});
    f.clock.advance(100ms);
    // The third click in the series selects the whole text.
    f.h.click({f.x_of(2) + 2.0f, y});
    EXPECT_EQ(f.cursor(), CursorState(Selection{0, 11}));
    // 350 ms later: a single click again.
    f.clock.advance(350ms);
    f.h.click({f.x_of(2) + 0.5f, y});
    EXPECT_EQ(f.cursor(), CursorState(Index{2}));
    // A single click drags cluster by cluster.
    f.clock.advance(1s);
    f.h.press({f.x_of(1) + 1.0f, y});
    f.h.move_cursor({f.x_of(4) + 1.0f, y});
    EXPECT_EQ(f.cursor(), CursorState(Selection{1, 4}));
    f.h.release({f.x_of(4) + 1.0f, y});
    // The button is up, so moving on must leave the selection as it was.
    f.h.move_cursor({f.x_of(6) + 1.0f, y});
    EXPECT_EQ(f.cursor(), CursorState(Selection{1, 4}));
}

TEST(TextInput, CaretBlinkRequests) {
    Field f("abc");
    f.h.click({f.x_of(1) + 1.0f, 20.0f});
    const ui::Instant t = f.clock.t;
    f.h.clear_redraw_request();
    f.h.redraw(t + 120ms);
    // The caret changes every 500 ms counted from the click, so a frame at 120 ms asks for the
    // change at 500 ms and not for one 500 ms later.
    EXPECT_EQ(f.h.redraw_request(), ui::RedrawRequest::at(t + 500ms));
    f.h.clear_redraw_request();
    f.h.redraw(t + 500ms);
    EXPECT_EQ(f.h.redraw_request(), ui::RedrawRequest::at(t + 1000ms));
    ASSERT_TRUE(f.h.input_method());
    EXPECT_TRUE(f.h.input_method()->enabled);
    // At 500 ms the second phase begins, and the caret is hidden in odd phases.
    EXPECT_FALSE(caret_shown(f.state().focus.value()));

    // The phase is the whole number of 500 ms steps since the last update: 499 ms gives 0 and 1000
    // ms gives 2, both even and so visible.
    Focus phase{t, t + 499ms, true};
    EXPECT_TRUE(caret_shown(phase));
    phase.now = t + 1000ms;
    EXPECT_TRUE(caret_shown(phase));

    // No timed redraw while a selection shows, nor while the window is unfocused.
    f.select(0, 2);
    f.h.clear_redraw_request();
    f.h.redraw(t + 1200ms);
    EXPECT_EQ(f.h.redraw_request(), ui::RedrawRequest::wait());
    f.at(1);
    f.h.send(ui::Event{ui::window::Event{ui::window::Unfocused{}}});
    f.h.redraw(t + 1300ms);
    EXPECT_EQ(f.h.redraw_request(), ui::RedrawRequest::wait());
    // When the window regains focus the blink starts over from the current time, so the caret is
    // visible at once.
    f.clock.advance(2s);
    f.h.send(ui::Event{ui::window::Event{ui::window::Focused{}}});
    EXPECT_EQ(f.h.redraw_request(), ui::RedrawRequest::next_frame());
    EXPECT_EQ(f.state().focus->updated_at, f.clock.t);
}

TEST(TextInput, CaretIsDrawnInTheEvenBlinkPhases) {
    Field f("abc");
    f.h.click({f.x_of(1) + 1.0f, 20.0f});
    const ui::Instant t = f.clock.t;
    const auto shown = f.h.render(ui::Theme::light(), t + 499ms);
    const auto hidden = f.h.render(ui::Theme::light(), t + 500ms);
    const auto again = f.h.render(ui::Theme::light(), t + 1000ms);
    // The frames differ by the caret alone, so a few pixels are enough. A full cycle later the
    // picture must match the first one exactly.
    EXPECT_GT(ui::testing::compare(shown, hidden, 8).differing_pixels, 5u);
    EXPECT_EQ(ui::testing::compare(shown, again, 8).differing_pixels, 0u);
    // The difference is the caret's column.
    const auto x = static_cast<std::size_t>(std::floor(f.x_of(1)));
    const std::size_t y = static_cast<std::size_t>(f.area().center().y);
    // Four bytes for each pixel, the first being red. The caret is dark on the light theme's
    // field, so this byte is low when it shows and high when it does not.
    const std::size_t i = (y * shown.width + x) * 4;
    EXPECT_LT(shown.rgba[i], 100);
    EXPECT_GT(hidden.rgba[i], 150);
}

TEST(TextInput, StatusChangesRequestRedraws) {
    Field f("abc");
    // A first frame settles the field's status, so the request seen below comes from the pointer's
    // entry.
    f.h.redraw(f.clock.t);
    f.h.clear_redraw_request();
    f.h.move_cursor({50, 10});
    EXPECT_EQ(f.h.redraw_request(), ui::RedrawRequest::next_frame());
    EXPECT_EQ(f.h.mouse_interaction(), ui::mouse::Interaction::Text);

    // A read-only field does not change its look under the pointer, so it asks for no frame.
    Field r("abc", false, false);
    r.h.redraw(r.clock.t);
    r.h.clear_redraw_request();
    r.h.move_cursor({50, 10});
    EXPECT_EQ(r.h.redraw_request(), ui::RedrawRequest::wait());
}

TEST(TextInput, CaretMeasureScrollsKeepingTheCaretInside) {
    Field f(std::string(60, 'm'));
    const auto& p = f.state().value_paragraph.paragraph();
    const auto end = measure_caret(p, 100.0f, 60);
    EXPECT_GT(end.x, 100.0f);
    // The view scrolls just far enough to leave 5 units between the caret and the right edge. Near
    // the start nothing needs scrolling and the offset is 0.
    EXPECT_FLOAT_EQ(end.offset, end.x + 5.0f - 100.0f);
    EXPECT_FLOAT_EQ(measure_caret(p, 100.0f, 0).offset, 0.0f);
    EXPECT_FLOAT_EQ(measure_caret(p, 100.0f, 0).x, 0.0f);
    // Beyond the text: the right edge of the last glyph.
    EXPECT_FLOAT_EQ(measure_caret(p, 100.0f, 99).x, end.x);
}

TEST(TextInputState, OffsetsAndSelections) {
    // Offsets are bytes: "a" takes one and the accented letter two. Offset 2 falls inside that
    // letter and gives the position before it, while offset 3 is the end, position 2.
    Field f("a\u00e9");
    auto& s = f.state();
    s.caret_to_offset(2);
    EXPECT_EQ(s.cursor.stored(), CursorState(Index{1}));
    s.caret_to_offset(3);
    EXPECT_EQ(s.cursor.stored(), CursorState(Index{2}));
    // Seven bytes past the end are added to the two clusters, giving 9. The stored position is not
    // clamped, which is left to the moment it is read against a text.
    s.caret_to_offset(10);
    EXPECT_EQ(s.cursor.stored(), CursorState(Index{9}));
    s.select_offsets(1, 1);
    EXPECT_EQ(s.cursor.stored(), CursorState(Index{1}));
    s.select_all();
    // Read through cursor(), which fits the stored selection to the two clusters of the text.
    EXPECT_EQ(f.cursor(), CursorState(Selection{0, 2}));
}

TEST(ContainedTextInput, SharesTheInputsNodeAndItsFocus) {
    TestClock clock;
    std::string text = "1.0";
    ui::testing::Harness h({300, 60}, [&] {
        return ContainedTextInput(TextInput("", text)
                                      .id(ui::widget::Id("coefficient"))
                                      .on_input([](std::string s) { return Edited{std::move(s)}; }))
            .width(ui::Length::fill_portion(2))
            .padding(ui::Padding::all(4.0f));
    });
    // The container adds no tree node of its own, so the input's state is found at the root.
    auto& state = h.ui().tree().state.downcast<TextInputState>();
    const ui::Layout root(h.ui().root_layout());
    // Layout does nest, unlike the tree: 4 for the container's padding, then 5 more for the
    // input's own.
    EXPECT_FLOAT_EQ(root.bounds().width, 300.0f);
    EXPECT_FLOAT_EQ(root.child(0).bounds().x, 4.0f);
    EXPECT_FLOAT_EQ(root.child(0).child(0).bounds().x, 9.0f);  // the text area inside both
    auto op = ui::operation::focus(ui::widget::Id("coefficient"));
    h.operate(*op);
    EXPECT_TRUE(state.is_focused());
    h.type("5");
    const auto edits = take<Edited>(h);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].text, "1.05");
    // The container's padding is not the input: a press there takes focus away.
    h.press({2.0f, 2.0f});
    EXPECT_FALSE(state.is_focused());
    h.move_cursor({20.0f, 20.0f});
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::Text);
}

TEST(TextInput, IconAndAlignment) {
    for (const auto side : {Icon::Side::Left, Icon::Side::Right}) {
        ui::testing::Harness h({210, 40}, [&] {
            return TextInput("", "abc")
                .icon(
                    Icon{ui::Font::with_name(ui::icon_family), U'\u2699', std::nullopt, 4.0f, side})
                .align(Alignment::Right)
                .on_input([](std::string s) { return Edited{std::move(s)}; })
                .id(ui::widget::Id("f"));
        });
        // The text is child 0 and the icon child 1 on either side, and just their places swap.
        const ui::Layout root(h.ui().root_layout());
        ASSERT_EQ(root.child_count(), 2u);
        const auto text = root.child(0).bounds();
        const auto icon = root.child(1).bounds();
        const auto& state = h.ui().tree().state.downcast<TextInputState>();
        const float wi = state.icon_paragraph.paragraph().min_width();
        EXPECT_GT(wi, 0.0f);
        EXPECT_FLOAT_EQ(icon.width, wi);
        // The window's 210 units less 5 of padding on each side leave 200, shared by the icon, the
        // gap of 4 and the text.
        EXPECT_FLOAT_EQ(text.width, 200.0f - wi - 4.0f);
        if (side == Icon::Side::Left) {
            EXPECT_FLOAT_EQ(icon.x, 5.0f);
            EXPECT_FLOAT_EQ(text.x, 5.0f + wi + 4.0f);
        } else {
            EXPECT_FLOAT_EQ(text.x, 5.0f);
            EXPECT_FLOAT_EQ(icon.x, 5.0f + 200.0f - wi);
        }
        // Right alignment: the caret at the text's start stands where the text starts.
        auto op = ui::operation::focus(ui::widget::Id("f"));
        h.operate(*op);
        auto* s = &h.ui().tree().state.downcast<TextInputState>();
        s->cursor.move_to(0);
        // No test clock is installed here, so the frame gets the real time. It makes the widget
        // report the caret's place to the input method, where the test reads it.
        h.redraw(ui::Clock::now());
        ASSERT_TRUE(h.input_method());
        const float width = s->value_paragraph.paragraph().min_width();
        // Right-aligned text starts its own width before the area's right edge, and the caret at
        // position 0 must stand there.
        EXPECT_NEAR(h.input_method()->cursor.x, text.x + text.width - width, 1.0f);
    }
}

// One bullet stands for each character, so the length is visible but the content is not.
TEST(TextInput, SecureInputShowsBullets) {
    Field f("abc", true);
    EXPECT_EQ(f.state().shown_text(), "\u2022\u2022\u2022");
}

}  // namespace
}  // namespace gui_widget::text_input
