/*
 * Tests the text editor in two layers: Content, which holds the text, cursor, selection, undo
 * history and layout, and the TextEditor widget that shows it. The Content tests feed actions to
 * perform() and compare the outcome with known strings, a plain string model or paragraphs shaped
 * whole; they also count shaped and held paragraphs to bound the cost of an edit. The widget tests
 * send input through a Harness. The editor answers with Action messages, and App::pump has to
 * perform them on the Content before the text changes.
 */
#include <fstream>
#include <random>
#include <sstream>

#include <ui/widget/container.hpp>
#include <ui/widget/segmentation.hpp>
#include <ui/widget/text_editor.hpp>

#include "widget_support.hpp"

namespace ui::widget::text_editor {
namespace {

using ui::testing::Harness;

// Puts the caret after the last character, for tests that delete backwards; a new Content starts
// with it at the first position.
Content at_end(std::string_view text) {
    Content c(text);
    c.perform(action::Move{Motion::DocumentEnd});
    return c;
}

TEST(Content, LineBreaksOfEveryKindAndText) {
    const Content c("a\r\nb\nc\rd\r\n");
    // CR LF, LF and a lone CR each count as one break, and the break at the end opens a fifth,
    // empty line. text() joins the lines with LF, so the original kinds of break are not kept.
    EXPECT_EQ(c.lines(), (std::vector<std::string>{"a", "b", "c", "d", ""}));
    EXPECT_EQ(c.text(), "a\nb\nc\nd\n");
    EXPECT_EQ(Content().line_count(), 1u);
    EXPECT_TRUE(Content().is_empty());
}

TEST(Content, MoveToClampsAndSnapsIntoCharacters) {
    Content c("ab\nx\xc3\xa9z");  // é is two bytes
    c.move_to({{9, 2}, std::nullopt});
    EXPECT_EQ(c.cursor().position, (Position{1, 1}));  // inside é: back to its start
    c.move_to({{1, 99}, Position{0, 1}});
    EXPECT_EQ(c.cursor().position, (Position{1, 4}));
    EXPECT_EQ(c.selection(), "b\nx\xc3\xa9z");
}

// Grapheme clusters from Unicode's own test data, without the line-breaking controls.
std::vector<std::pair<std::string, std::vector<std::size_t>>> grapheme_cases() {
    std::ifstream in("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
    std::string line;
    while (std::getline(in, line)) {
        const std::string body = line.substr(0, line.find('#'));
        std::istringstream words(body);
        std::string w;
        std::string text;
        bool ok = !body.empty();
        while (words >> w) {
            // The file's break marks are passed over. The expected offsets come from
            // grapheme_boundaries at the end, so these cases check Content against the
            // segmentation functions and not against the file's own marks.
            if (w == "\xc3\xb7" || w == "\xc3\x97") {
                continue;
            }
            const auto cp = std::stoul(w, nullptr, 16);
            if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0x2028 ||
                cp == 0x2029 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                // Leaving the loop with ok false drops the whole case, so a partly built text does
                // not reach the list.
                ok = false;  // controls break lines or are not text a user edits
                break;
            }
            // Encode as UTF-8.
            if (cp < 0x80) {
                text += static_cast<char>(cp);
            } else if (cp < 0x800) {
                text += static_cast<char>(0xC0 | (cp >> 6));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                text += static_cast<char>(0xE0 | (cp >> 12));
                text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | (cp >> 18));
                text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        if (ok && !text.empty()) {
            out.emplace_back(text, segmentation::grapheme_boundaries(text));
        }
    }
    return out;
}

TEST(Content, MotionsAndDeletionsStepByGraphemeCluster) {
    const auto cases = grapheme_cases();
    // Guards against a missing or unreadable file, which would give an empty list and a test that
    // checks nothing.
    ASSERT_GT(cases.size(), 300u);
    for (const auto& [text, bounds] : cases) {
        // Right from the start stops at every boundary.
        Content c(text);
        std::vector<std::size_t> stops{0};
        // bounds holds the start and the end too, so a text with clusters ending at 1 and 3 has
        // bounds {0, 1, 3} and takes two Right moves. Columns are byte offsets, which lets the
        // stops be compared with the boundaries directly.
        for (std::size_t i = 1; i < bounds.size(); ++i) {
            c.perform(action::Move{Motion::Right});
            stops.push_back(c.cursor().position.column);
        }
        EXPECT_EQ(stops, bounds) << text;
        // Backspace from the end removes one cluster at a time; Delete from the start too.
        Content b = at_end(text);
        for (std::size_t i = bounds.size() - 1; i > 0; --i) {
            // Step i has to leave the prefix up to bounds[i - 1]. A Backspace that took a single
            // code point out of a longer cluster would leave too much.
            b.perform(Edit{edit::Backspace{}});
            EXPECT_EQ(b.line(0), text.substr(0, bounds[i - 1])) << text;
        }
        Content d(text);
        for (std::size_t i = 1; i < bounds.size(); ++i) {
            // The caret stays at column 0 while the text shrinks from the front, so what remains
            // is the suffix from bounds[i].
            d.perform(Edit{edit::Delete{}});
            EXPECT_EQ(d.line(0), text.substr(bounds[i])) << text;
        }
    }
}

TEST(Content, CrLfIsOneBreakForEditing) {
    Content c = at_end("1.0\r\n2.0");
    // Home puts the caret at column 0 of the second line, where Backspace removes the break before
    // it. The caret then stands at column 3, between the two numbers, so the pasted CR LF splits
    // the text at the same place again.
    c.perform(action::Move{Motion::Home});
    c.perform(Edit{edit::Backspace{}});  // joins the lines: CR LF went as one
    EXPECT_EQ(c.text(), "1.02.0");
    c.perform(Edit{edit::Paste{std::make_shared<const std::string>("\r\n")}});
    EXPECT_EQ(c.lines(), (std::vector<std::string>{"1.0", "2.0"}));
    c.perform(Edit{edit::Insert{"\r\n"}});
    EXPECT_EQ(c.line_count(), 3u);
}

TEST(Content, WordMotionsAndWordDeletion) {
    Content c("gain = -1.5e-3, 0.25");
    std::vector<std::size_t> stops;
    for (int i = 0; i < 5; ++i) {
        // Word ends by byte: gain at 4, 1.5e at 12, 3 at 14 and 0.25 at 20. The fifth move finds
        // no further word and stays at 20, so BackspaceWord starts from the end of the text and
        // takes 0.25.
        c.perform(action::Move{Motion::WordRight});
        stops.push_back(c.cursor().position.column);
    }
    // Each stop is the end of a word as ICU segments it ("1.5e" then "3").
    EXPECT_EQ(stops, (std::vector<std::size_t>{4, 12, 14, 20, 20}));
    c.perform(Edit{edit::BackspaceWord{}});
    EXPECT_EQ(c.text(), "gain = -1.5e-3, ");
    c.perform(action::Move{Motion::Home});
    c.perform(Edit{edit::DeleteWord{}});
    EXPECT_EQ(c.text(), " = -1.5e-3, ");
    c.perform(action::Move{Motion::End});
    c.perform(Edit{edit::BackspaceLine{}});
    EXPECT_TRUE(c.is_empty());
}

TEST(Content, WholeTextSelection) {
    Content c("1\n2\n3");
    EXPECT_FALSE(c.is_whole_text_selected());
    c.perform(action::SelectAll{});
    EXPECT_TRUE(c.is_whole_text_selected());
    // Moving the selection's free end one character to the left leaves that character out, so the
    // whole text no longer counts as selected.
    c.perform(action::Select{Motion::Left});
    EXPECT_FALSE(c.is_whole_text_selected());
    c.move_to({{2, 1}, Position{0, 0}});  // backwards selections count too
    EXPECT_TRUE(c.is_whole_text_selected());
    c.perform(Edit{edit::Insert{"9"}});
    EXPECT_EQ(c.text(), "9");
    // In an empty text the start and the end are the same place, and that does not count as a
    // whole-text selection.
    Content empty;
    empty.perform(action::SelectAll{});
    EXPECT_FALSE(empty.is_whole_text_selected());
}

TEST(Content, IndentUnindentAndNewLine) {
    Content c("a\nb");
    c.perform(action::SelectAll{});
    // Indent on the selection adds four spaces to the front of both lines. One Unindent takes them
    // away again; the second finds no indentation left and has to leave the letters alone. On the
    // new empty line at the end, with no selection, Indent adds four spaces as well.
    c.perform(Edit{edit::Indent{}});
    EXPECT_EQ(c.text(), "    a\n    b");
    c.perform(Edit{edit::Unindent{}});
    c.perform(Edit{edit::Unindent{}});
    EXPECT_EQ(c.text(), "a\nb");
    c.perform(action::Move{Motion::DocumentEnd});
    c.perform(Edit{edit::Enter{}});
    c.perform(Edit{edit::Indent{}});
    EXPECT_EQ(c.text(), "a\nb\n    ");
}

TEST(Content, UndoRedoGroupsTyping) {
    Content c;
    // These five insertions make three undo steps: 1.5, then the space, then 2. The space ends the
    // typing group before it, and the character after the space starts another, so three undos
    // empty the text.
    for (const char* g : {"1", ".", "5", " ", "2"}) {
        c.perform(Edit{edit::Insert{g}});
    }
    EXPECT_EQ(c.text(), "1.5 2");
    c.perform(Edit{edit::Undo{}});
    EXPECT_EQ(c.text(), "1.5 ");
    c.perform(Edit{edit::Undo{}});
    EXPECT_EQ(c.text(), "1.5");
    c.perform(Edit{edit::Undo{}});
    EXPECT_EQ(c.text(), "");
    EXPECT_FALSE(c.can_undo());
    c.perform(Edit{edit::Redo{}});
    EXPECT_EQ(c.text(), "1.5");
    // One redo brought back 1.5, and the space and the 2 were still waiting to be redone. A new
    // insertion discards them.
    c.perform(Edit{edit::Insert{"x"}});
    EXPECT_FALSE(c.can_redo());
}

TEST(Content, RandomActionsKeepTheInvariantsAndUndoRestoresTheStart) {
    // The fixed seed makes a failure repeatable with the same standard library. The i printed by
    // the assertions is the number of actions performed before the failing one.
    std::mt19937 rng(20261215);
    const std::vector<std::string> pieces = {"a",
                                             "1",
                                             " ",
                                             ".",
                                             "\xc3\xa9",
                                             "e\xcc\x81",
                                             "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
                                             "\r\n",
                                             "\n",
                                             "\t"};
    const std::string start = "0.5\r\n-1.25e-3, 2\n\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa x";
    Content c(start);
    // Taken from text() and not from start, because loading turns the CR LF into LF and undo can
    // only return to that form.
    const std::string original = c.text();
    std::size_t edits = 0;
    for (int i = 0; i < 3000; ++i) {
        // pick(n) gives 0 to n - 1, so pick(9) reaches the cases 0 to 7 and, with 8, the default.
        // The casts below rely on 0 to 11 being motions and 0 to 2 being click kinds; enumerators
        // with higher numbers are not tried.
        const auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        Action a = action::SelectAll{};
        switch (pick(9)) {
            case 0:
                a = action::Move{static_cast<Motion>(pick(12))};
                break;
            case 1:
                a = action::Select{static_cast<Motion>(pick(12))};
                break;
            case 2:
                a = action::Click{{static_cast<float>(pick(200)), static_cast<float>(pick(80))},
                                  static_cast<mouse::Click::Kind>(pick(3))};
                break;
            case 3:
                a = Edit{edit::Insert{pieces[pick(pieces.size())]}};
                break;
            case 4:
                a = Edit{edit::Paste{std::make_shared<const std::string>(
                    pieces[pick(pieces.size())] + pieces[pick(pieces.size())])}};
                break;
            case 5: {
                const Edit deletions[] = {edit::Backspace{},     edit::Delete{},
                                          edit::BackspaceWord{}, edit::DeleteWord{},
                                          edit::BackspaceLine{}, edit::DeleteLine{}};
                a = deletions[pick(6)];
                break;
            }
            case 6: {
                const Edit others[] = {edit::Enter{}, edit::Indent{}, edit::Unindent{}};
                a = others[pick(3)];
                break;
            }
            case 7:
                a = action::Drag{{static_cast<float>(pick(200)), static_cast<float>(pick(80))}};
                break;
            default:
                a = action::SelectWord{};
                break;
        }
        edits += is_edit(a) ? 1u : 0u;
        c.perform(a);
        const Cursor cur = c.cursor();
        // Without a selection value_or repeats the cursor, so one loop covers both ends. The line
        // is checked first because the next two checks read it. A column that grapheme_floor
        // leaves unchanged stands on a cluster boundary.
        for (const Position p : {cur.position, cur.selection.value_or(cur.position)}) {
            ASSERT_LT(p.line, c.line_count()) << i;
            ASSERT_LE(p.column, c.line(p.line).size()) << i;
            ASSERT_EQ(segmentation::grapheme_floor(c.line(p.line), p.column), p.column) << i;
        }
        for (const auto& l : c.lines()) {
            // A CR or LF inside a line would mean that an insertion or paste had put a break into
            // the text without splitting the line.
            ASSERT_EQ(l.find_first_of("\r\n"), std::string::npos) << i;
        }
    }
    // Cases 3 to 6 of the nine are edits, so about 3000 * 4 / 9 = 1333 are expected. Far fewer
    // would mean that the loop had tested little.
    ASSERT_GT(edits, 500u);
    // Undo as far as the history goes, then redo all of it back.
    const std::string end = c.text();
    // A full round of undo and redo has to give back the same text. Whether undo reaches the
    // starting text is checked on the fresh Content below.
    while (c.can_undo()) {
        c.perform(Edit{edit::Undo{}});
    }
    while (c.can_redo()) {
        c.perform(Edit{edit::Redo{}});
    }
    EXPECT_EQ(c.text(), end);
    Content fresh(start);
    for (int i = 0; i < 50; ++i) {
        // Left puts the caret back in front of the new z, so the fifty insertions pile up at the
        // start of the text with a caret movement between them.
        fresh.perform(Edit{edit::Insert{"z"}});
        fresh.perform(action::Move{Motion::Left});
    }
    while (fresh.can_undo()) {
        fresh.perform(Edit{edit::Undo{}});
    }
    EXPECT_EQ(fresh.text(), original);
}

// --- long texts ---

// Wrapped metrics as the notes dialog sets them: 400 wide, a 220-high view.
Metrics wrapped_metrics() {
    Metrics m;
    m.base.font.family = std::string(default_family);
    m.base.wrapping = text::Wrapping::Word;
    // Derived from base, so it has to be computed again if the font size or line height there
    // changes. The view height and wrap width decide how many lines are near the view, and the
    // limits on shaping in the tests depend on them.
    m.line_height = m.base.line_height.to_absolute(m.base.size);
    m.viewport_height = 220.0f;
    m.wrap_width = 400.0f;
    return m;
}

// Lines of prose, some long enough to wrap, numbered so that none is like another.
std::string prose_lines(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += "Line " + std::to_string(i) + ": the woofer sits low";
        if (i % 3 == 0) {
            out += " and near the wall, which lifts the bass below 80 Hz by a few decibels";
        }
        // There is no break after the last line, so the Content has exactly n lines and not n + 1.
        if (i + 1 < n) {
            out += '\n';
        }
    }
    return out;
}

// Each line's top as Pango lays the lines out one by one.
float exact_top(const Content& c, std::size_t line) {
    // Needs metrics with a wrap width, since that optional is dereferenced below. The sum stops
    // before the given line, so passing line_count() gives the height of the whole text. A
    // paragraph lower than the line height counts as one line height.
    float top = 0.0f;
    for (std::size_t i = 0; i < line; ++i) {
        text::Text t = c.metrics().base;
        t.content = c.line(i);
        t.bounds = {*c.metrics().wrap_width, infinity};
        top += std::max(c.metrics().line_height, Paragraph::make(t).min_height());
    }
    return top;
}

TEST(Content, AnEditReshapesOnlyTheParagraphsItChanged) {
    struct Case {
        const char* name;
        Cursor at;
        Edit edit;
        std::size_t reshaped;
        std::ptrdiff_t lines_added;
    };
    const Case cases[] = {
        {"typing on line 1", {{1, 3}, std::nullopt}, edit::Insert{"x"}, 1, 0},
        {"a new line", {{1, 3}, std::nullopt}, edit::Enter{}, 2, 1},
        {"lines joined", {{2, 0}, std::nullopt}, edit::Backspace{}, 1, -1},
        {"three lines pasted",
         {{1, 2}, std::nullopt},
         edit::Paste{std::make_shared<const std::string>("a\nb\nc")},
         3,
         2},
        {"a selection across lines deleted", {{4, 2}, Position{1, 1}}, edit::Delete{}, 1, -3},
        {"indented", {{3, 2}, Position{1, 1}}, edit::Indent{}, 3, 0},
    };
    for (const auto& k : cases) {
        Content c(prose_lines(5000));
        c.set_metrics(wrapped_metrics());
        // A running total of the paragraphs shaped so far; the cost of one edit is the difference
        // between two readings.
        const std::size_t opened = c.shaped_count();
        EXPECT_LT(opened, 100u) << k.name;  // the lines in and near the view only
        c.move_to(k.at);
        // Both lines lie after the edited ones, and their tops may rest on estimated heights. The
        // distance between them must survive the edit unchanged; it is compared again below at
        // their shifted line numbers.
        const double span = static_cast<double>(c.line_top(4000) - c.line_top(100));
        const float view = c.metrics().viewport_height;
        // Near means up to one view height below the view, so the last such line lies at scroll +
        // 2 * 220.
        const auto last_near = [&] {
            return static_cast<std::ptrdiff_t>(c.line_at(c.scroll() + 2.0f * view));
        };
        const std::ptrdiff_t near_before = last_near();
        const std::size_t before = c.shaped_count();
        c.perform(Edit{k.edit});
        // Lines that came near the view (after lines went) are shaped for the first time.
        const auto came_near = static_cast<std::size_t>(
            std::max<std::ptrdiff_t>(0, last_near() - k.lines_added - near_before));
        EXPECT_EQ(c.shaped_count() - before, k.reshaped + came_near) << k.name;
        EXPECT_EQ(c.line_count(), static_cast<std::size_t>(5000 + k.lines_added)) << k.name;
        // Tops in and near the view are exact; a later line moved by the change alone.
        for (const std::size_t line :
             {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{9}, std::size_t{20}}) {
            EXPECT_NEAR(c.line_top(line), exact_top(c, line), 0.01f) << k.name << " " << line;
        }
        // The later lines moved with their heights, none measured again.
        const auto moved = [&](std::size_t line) {
            return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line) + k.lines_added);
        };
        EXPECT_NEAR(c.line_top(moved(4000)) - c.line_top(moved(100)), span, 0.01) << k.name;
        // Undone, every paragraph is the one it was.
        c.perform(Edit{edit::Undo{}});
        EXPECT_EQ(c.text(), prose_lines(5000)) << k.name;
        EXPECT_NEAR(c.line_top(20), exact_top(c, 20), 0.01f) << k.name;
    }
}

TEST(Content, ScrollingHoldsTheViewAndKeepsFewParagraphs) {
    Content c(prose_lines(20000));
    c.set_metrics(wrapped_metrics());
    const float lh = c.metrics().line_height;
    // Far down by the wheel: lines come in with estimated heights above them.
    c.perform(action::Scroll{30000});
    // The first line below the one at the view's top edge. Its distance from that edge is followed
    // through the next scroll.
    const std::size_t top_line = c.line_at(c.scroll()) + 1;
    const float on_screen = c.line_top(top_line) - c.scroll();
    // Up three lines: the lines above are shaped now, and what was on the screen moved by the
    // three lines, not by the corrections.
    c.perform(action::Scroll{-3});
    // If the corrections to the heights above were not also added to the scroll offset, this line
    // would jump by their sum.
    EXPECT_NEAR(c.line_top(top_line) - c.scroll(), on_screen + 3.0f * lh, 0.01f);
    // Clicks and line moves stay exact there.
    const Position clicked = c.hit({2.0f, c.line_top(top_line) - c.scroll() + 1.0f});
    EXPECT_EQ(clicked, (Position{top_line, 0}));
    c.perform(action::Click{{2.0f, c.line_top(top_line) - c.scroll() + 1.0f}});
    c.perform(action::Move{Motion::Down});
    // If the line wraps, Down goes to its second row and stays in the line; otherwise it goes to
    // the next line. A height above 1.5 line heights tells the two apart with room for rounding.
    const float rows = c.line_top(top_line + 1) - c.line_top(top_line);
    EXPECT_EQ(c.cursor().position.line, rows > lh * 1.5f ? top_line : top_line + 1);
    // All the way down and up again: the paragraphs held stay few.
    std::size_t most = 0;
    for (int i = 0; i < 400; ++i) {
        c.perform(action::Scroll{100});
        most = std::max(most, c.held_paragraphs());
    }
    EXPECT_EQ(c.scroll() + c.metrics().viewport_height, c.content_height());
    EXPECT_NEAR(c.line_top(c.line_count()) - c.line_top(c.line_count() - 20),
                exact_top(c, c.line_count()) - exact_top(c, c.line_count() - 20), 0.01f);
    c.perform(action::Move{Motion::DocumentStart});
    EXPECT_EQ(c.scroll(), 0.0f);
    EXPECT_LT(most, 600u);
    EXPECT_LT(c.held_paragraphs(), 600u);
}

// A plain string with the editor's undo: the reference the long-text edits are checked against.
struct PlainText {
    std::string text;
    // Both stacks hold full copies of the text with the nearest step at the back, so going back is
    // exact without any logic that could share a mistake with the editor.
    std::vector<std::string> undo;
    std::vector<std::string> redo;

    [[nodiscard]] std::size_t offset(Position p) const {
        std::size_t at = 0;
        for (std::size_t l = 0; l < p.line; ++l) {
            at = text.find('\n', at) + 1;
        }
        return at + p.column;
    }
    void replace(Position from, Position to, std::string_view with) {
        // The old text is saved before the change, and a new edit empties redo, as it does in the
        // editor. from must not lie after to, or the length offset(to) - a would wrap around.
        undo.push_back(text);
        redo.clear();
        const std::size_t a = offset(from);
        text.replace(a, offset(to) - a, with);
    }
    // Undo and redo are the same move with the stacks swapped: step(undo, redo) undoes and
    // step(redo, undo) redoes. The stack named from must not be empty.
    void step(std::vector<std::string>& from, std::vector<std::string>& to) {
        to.push_back(text);
        text = from.back();
        from.pop_back();
    }
};

TEST(Content, EditsOnALongTextMatchAPlainString) {
    std::string start;
    // Each line ends in a break, so there are 200,001 lines and the last, number 200000, is empty.
    // The row that adds a new line at the end relies on that.
    for (int i = 0; i < 200000; ++i) {
        start += "line " + std::to_string(i) + "\n";
    }
    struct Row {
        const char* name;
        std::optional<Cursor> at;  // none: the cursor stays where the last edit left it
        Edit edit;
    };
    const auto text = [](const char* t) {
        return edit::Paste{std::make_shared<const std::string>(t)};
    };
    const Row rows[] = {
        {"typing", Cursor{{3, 2}, std::nullopt}, edit::Insert{"q"}},
        {"typing on", std::nullopt, edit::Insert{"r"}},
        {"paste over a selection", Cursor{{100000, 4}, Position{99998, 1}}, text("pasted\nover")},
        {"delete across lines", Cursor{{150000, 3}, Position{149000, 2}}, edit::Delete{}},
        {"backspace at a line's start", Cursor{{7, 0}, std::nullopt}, edit::Backspace{}},
        {"undo", std::nullopt, edit::Undo{}},
        {"undo again", std::nullopt, edit::Undo{}},
        {"redo", std::nullopt, edit::Redo{}},
        {"undo after redo", std::nullopt, edit::Undo{}},
        {"new line at the end", Cursor{{200000, 0}, std::nullopt}, edit::Enter{}},
        {"undo of all", std::nullopt, edit::Undo{}},
    };
    Content c(start);
    c.set_metrics(wrapped_metrics());
    PlainText model{start, {}, {}};
    for (const Row& r : rows) {
        if (std::holds_alternative<edit::Undo>(r.edit)) {
            model.step(model.undo, model.redo);
        } else if (std::holds_alternative<edit::Redo>(r.edit)) {
            model.step(model.redo, model.undo);
        } else {
            if (r.at) {
                c.move_to(*r.at);
            }
            // Read back after move_to, so the model gets the place as the editor clamped it. The
            // selection's other end can lie on either side of the cursor; min and max put the two
            // in text order, which replace needs.
            const Cursor at = c.cursor();
            const Position a = std::min(at.position, at.selection.value_or(at.position));
            const Position b = std::max(at.position, at.selection.value_or(at.position));
            if (const auto* p = std::get_if<edit::Paste>(&r.edit)) {
                model.replace(a, b, *p->text);
            } else if (std::holds_alternative<edit::Insert>(r.edit)) {
                model.replace(a, b, std::get<edit::Insert>(r.edit).grapheme);
            } else if (std::holds_alternative<edit::Enter>(r.edit)) {
                model.replace(a, b, "\n");
            } else if (a != b) {
                model.replace(a, b, "");
            } else {
                model.replace({a.line - 1, c.line(a.line - 1).size()}, a, "");
            }
        }
        if (std::string_view(r.name) == "typing on") {
            // Typing goes on in the step before it: one undo takes both characters.
            model.undo.pop_back();
        }
        c.perform(Edit{r.edit});
        ASSERT_EQ(c.text(), model.text) << r.name;
        // The largest step deletes 1,000 lines of 12 bytes, about 12,000 bytes, and fits well
        // within 65,536. A single copy of the whole text in the history would break the limit.
        EXPECT_LT(c.history_bytes(), 64u << 10) << r.name;  // the text is 2.3 MB
    }
    while (c.can_undo()) {
        c.perform(Edit{edit::Undo{}});
    }
    EXPECT_EQ(c.text(), start);
}

TEST(Content, UndoHistoryFollowsTheEditsNotTheText) {
    // 1,000,000 four-byte characters on 1,000 lines: 4 MB.
    std::string line;
    for (int i = 0; i < 1000; ++i) {
        line += "\xf0\x9d\x84\x9e";
    }
    std::string start;
    for (int i = 0; i < 1000; ++i) {
        start += line + (i + 1 < 1000 ? "\n" : "");
    }
    Content c(start);
    std::mt19937 rng(75);
    for (int i = 0; i < 1000; ++i) {
        const std::size_t l = std::uniform_int_distribution<std::size_t>(0, 999)(rng);
        // A multiple of 4 up to 3600, in lines that start with 4,000 bytes. Once an a has been
        // inserted before it, such an offset can fall inside a character, and move_to then snaps
        // it back.
        const std::size_t col = 4 * std::uniform_int_distribution<std::size_t>(0, 900)(rng);
        c.move_to({{l, col}, std::nullopt});
        if (i % 2 == 0) {
            c.perform(Edit{edit::Insert{"a"}});
        } else {
            c.perform(Edit{edit::Delete{}});
        }
    }
    // 1 MiB for 1,000 steps is about 1,048 bytes a step, so the steps cannot keep whole copies of
    // the 4,000-byte lines they change.
    EXPECT_LT(c.history_bytes(), std::size_t{1} << 20);
    const std::string end = c.text();
    int steps = 0;
    while (c.can_undo()) {
        c.perform(Edit{edit::Undo{}});
        ++steps;
    }
    // The caret is moved before each edit, so no insertion joins an earlier typing step: 500
    // insertions and 500 deletions make 1,000 steps.
    EXPECT_EQ(steps, 1000);
    EXPECT_EQ(c.text(), start);
    while (c.can_redo()) {
        c.perform(Edit{edit::Redo{}});
    }
    EXPECT_EQ(c.text(), end);
    // Pastes of 3 MB each: the oldest steps go, the history stays within its bound, and the
    // steps kept undo exactly.
    const std::string big(3u << 20, 'p');
    // texts[0] is the text before the pastes and texts[i + 1] the text after paste i, so texts[3]
    // is what the last paste replaced. The number added to big makes the four pastes differ.
    std::vector<std::string> texts{c.text()};
    for (int i = 0; i < 4; ++i) {
        c.perform(action::SelectAll{});
        c.perform(Edit{edit::Paste{std::make_shared<const std::string>(big + std::to_string(i))}});
        texts.push_back(c.text());
        EXPECT_LE(c.history_bytes(), Content::history_limit);
    }
    c.perform(Edit{edit::Undo{}});
    EXPECT_EQ(c.text(), texts[3]);
    EXPECT_FALSE(c.can_undo());  // a paste over 3 MB holds both: one step is all that fits
    c.perform(Edit{edit::Redo{}});
    EXPECT_EQ(c.text(), texts[4]);
}

// --- one long line ---

// A line of `n` bytes or a little more, whole units of `unit` (so that it ends on a character).
std::string long_line_of(std::string_view unit, std::size_t n) {
    // The unit must not be empty, or the loop would not end. Whole units are added until n is
    // reached: a 7-byte unit and n = 20000 give 2,858 units, 20,006 bytes.
    std::string out;
    while (out.size() < n) {
        out += unit;
    }
    return out;
}

// The line shaped whole, as the editor shaped every line before long lines were cut.
Paragraph whole_line(const Content& c, const std::string& line) {
    text::Text t = c.metrics().base;
    t.content = line;
    t.bounds = {c.metrics().wrap_width.value_or(infinity), infinity};
    // Without a wrap width the line has to become a single row, so wrapping is switched off as
    // well as the bounds being infinite.
    if (!c.metrics().wrap_width) {
        t.wrapping = text::Wrapping::None;
    }
    return Paragraph::make(t);
}

// Every piece starts where the last ends, on a character, and none is far over its size.
void expect_pieces_cover(const Content& c, const char* when) {
    for (std::size_t l = 0; l < c.line_count(); ++l) {
        const auto starts = c.piece_starts(l);
        ASSERT_EQ(starts.front(), 0u) << when;
        if (c.line(l).size() <= Content::long_line) {
            EXPECT_EQ(starts.size(), 1u) << when << " line " << l;
            continue;
        }
        const auto bounds = segmentation::grapheme_boundaries(c.line(l));
        // Piece k runs to the next start or, for the last one, to the end of the line, so there
        // can be no gap between pieces. What needs checking is that none is empty, too long or cut
        // inside a cluster.
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : c.line(l).size();
            ASSERT_LT(starts[k], end) << when << " line " << l << " piece " << k;
            EXPECT_TRUE(std::binary_search(bounds.begin(), bounds.end(), starts[k])) << when;
            EXPECT_LE(end - starts[k], 3 * Content::piece_bytes) << when << " piece " << k;
        }
    }
}

TEST(Content, AnEditOnAMillionCharacterLineShapesAFewPieces) {
    const std::string words = "the woofer sits low and near the wall, which lifts the bass ";
    const std::string start = long_line_of(words, 1000000);
    Content c(start);
    // The caret goes to the end before the metrics arrive, so the first layout has to show the end
    // of the line without shaping the pieces above it. The first rows of the table go on from this
    // caret.
    c.perform(action::Move{Motion::DocumentEnd});  // as the notes dialog opens
    c.set_metrics(wrapped_metrics());
    // The 60-byte unit repeated 16,667 times gives 1,000,020 bytes, so more than 300 pieces means
    // fewer than 3,334 bytes a piece on average.
    EXPECT_GT(c.piece_count(0), 300u);
    EXPECT_LE(c.shaped_count(), 3u);  // the pieces in and near the view only
    struct Row {
        const char* name;
        std::optional<Cursor> at;
        Edit edit;
    };
    const auto text = [](std::string t) {
        return edit::Paste{std::make_shared<const std::string>(std::move(t))};
    };
    // The rows run in order on one text, and a row without a position uses the caret left by the
    // row before. The Backspace that joins the lines again needs the caret that Enter leaves at
    // the start of the new line, so the order matters.
    const Row rows[] = {
        {"typing at the end", std::nullopt, edit::Insert{"5"}},
        {"backspace at the end", std::nullopt, edit::Backspace{}},
        {"typing at the top", Cursor{{0, 0}, std::nullopt}, edit::Insert{"5"}},
        {"typing in the middle", Cursor{{0, 500000}, std::nullopt}, edit::Insert{"q"}},
        {"a new line in the middle", Cursor{{0, 600000}, std::nullopt}, edit::Enter{}},
        {"lines joined again", std::nullopt, edit::Backspace{}},
        {"three lines pasted", Cursor{{0, 300000}, std::nullopt}, text("a\nb\nc")},
        {"10,000 bytes deleted", Cursor{{0, 310000}, Position{0, 300000}}, edit::Delete{}},
        {"a long paste", Cursor{{0, 700000}, std::nullopt}, text(long_line_of("pasted ", 20000))},
        {"undo", std::nullopt, edit::Undo{}},
        {"redo", std::nullopt, edit::Redo{}},
    };
    PlainText model{start, {}, {}};
    for (const Row& r : rows) {
        if (r.at) {
            c.move_to(*r.at);
        }
        const Cursor at = c.cursor();
        const Position a = std::min(at.position, at.selection.value_or(at.position));
        const Position b = std::max(at.position, at.selection.value_or(at.position));
        if (std::holds_alternative<edit::Undo>(r.edit)) {
            model.step(model.undo, model.redo);
        } else if (std::holds_alternative<edit::Redo>(r.edit)) {
            model.step(model.redo, model.undo);
        } else if (const auto* p = std::get_if<edit::Paste>(&r.edit)) {
            model.replace(a, b, *p->text);
        } else if (const auto* i = std::get_if<edit::Insert>(&r.edit)) {
            model.replace(a, b, i->grapheme);
        } else if (std::holds_alternative<edit::Enter>(r.edit)) {
            model.replace(a, b, "\n");
        } else if (a != b) {
            model.replace(a, b, "");
        } else {
            // At column 0 the line break goes, otherwise one byte. One byte is enough because the
            // character this table removes with Backspace is ASCII.
            const Position before = a.column == 0 ? Position{a.line - 1, c.line(a.line - 1).size()}
                                                  : Position{a.line, a.column - 1};
            model.replace(before, a, "");
        }
        const std::size_t shaped = c.shaped_count();
        c.perform(Edit{r.edit});
        ASSERT_EQ(c.text(), model.text) << r.name;
        // The edited piece, and those that came into or near the view with the caret.
        EXPECT_LE(c.shaped_count() - shaped, 6u) << r.name;
        // The count above bounds the work of an edit, this one the memory: of more than 300 pieces
        // at most 19 may stay shaped.
        EXPECT_LT(c.held_paragraphs(), 20u) << r.name;
        // The caret in view (Pango puts the first row's top a fraction above the line's).
        const float y = c.caret(c.cursor().position).y;
        EXPECT_GE(y, -1.0f) << r.name;
        EXPECT_LE(y + c.metrics().line_height, c.metrics().viewport_height + 0.01f) << r.name;
        expect_pieces_cover(c, r.name);
    }
}

// Far into a long line by the wheel, pieces come in with estimated heights above them: a step
// back shapes them, and what was on the screen moves by the step alone.
TEST(Content, ScrollingInALongLineHoldsTheView) {
    Content c(
        long_line_of("the woofer sits low and near the wall, which lifts the bass ", 1000000));
    c.set_metrics(wrapped_metrics());
    const float lh = c.metrics().line_height;
    c.perform(action::Scroll{20000});
    // The place is remembered as a text position, which does not change when heights above it are
    // corrected. Its y is what has to move, by 30 rows and nothing else.
    const Position shown = c.hit({100.0f, 2.0f * lh});
    const float y = c.caret(shown).y;
    const std::size_t shaped = c.shaped_count();
    c.perform(action::Scroll{-30});
    EXPECT_GT(c.shaped_count(), shaped);  // estimates above were put right
    EXPECT_NEAR(c.caret(shown).y, y + 30.0f * lh, 0.01f);
    EXPECT_EQ(c.hit({100.0f, y + 30.0f * lh + 1.0f}).column, shown.column);
    EXPECT_LT(c.held_paragraphs(), 20u);
}

// A long line against the same line shaped whole: unwrapped, the carets, hits and selections
// are the same; wrapped, the rows are the same up to the first cut, where a row ends early, and
// every caret and hit agree with each other.
TEST(Content, ALongLineIsLaidOutAsTheWholeLine) {
    struct Case {
        const char* name;
        std::string unit;
        bool same_unwrapped;  // a run of the other direction across a cut is reordered apart
        bool right_to_left = false;
    };
    const Case cases[] = {
        {"prose", "the woofer sits low, near the wall. ", true},
        {"combining marks", "e\xcc\x81te\xcc\x81 d\xc3\xa9j\xc3\xa0 vu, ", true},
        {"emoji sequences",
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 and "
         "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa ",
         true},
        {"ideographs without spaces",
         "\xe4\xbd\x8e\xe9\x9f\xb3\xe6\x89\xac\xe5\xa3\xb0\xe5\x99\xa8\xe9\x9d\xa0\xe8\xbf\x91",
         true},
        {"right to left",
         "\xd7\x94\xd7\xa8\xd7\x9e\xd7\xa7\xd7\x95\xd7\x9c \xd7\x99\xd7\x95\xd7\xa9\xd7\x91 "
         "\xd7\xa0\xd7\x9e\xd7\x95\xd7\x9a 12, ",
         true, true},
        // Words of the other direction, one at a time: the pieces start with one (the units'
        // lengths see to it), and are given the line's direction all the same.
        {"right to left, words left to right", "\xd7\x94 woofer ", true, true},
        {"left to right, words right to left", "woofer \xd7\x94\xd7\xa8 ", true},
        {"both directions", "gain \xd7\x94\xd7\xa8\xd7\x9e\xd7\xa7\xd7\x95\xd7\x9c 3 dB ", false},
    };
    for (const Case& k : cases) {
        const std::string line = long_line_of(k.unit, 12000);
        Content c(line);
        // At least four pieces give three or more cuts to compare across.
        ASSERT_GE(c.piece_count(0), 4u) << k.name;
        const auto bounds = segmentation::grapheme_boundaries(line);
        const auto starts = c.piece_starts(0);

        Metrics unwrapped = wrapped_metrics();
        unwrapped.wrap_width.reset();
        c.set_metrics(unwrapped);
        const float mid = c.metrics().line_height / 2.0f;
        Paragraph whole = whole_line(c, line);
        // Where the directions meet a caret and a hit may take either side: mixed text is
        // checked inside its left-to-right words.
        const bool mixed = line.find('\xd7') != std::string::npos;
        // An offset qualifies if the characters on both sides run in the same direction: ASCII
        // letters in mixed left-to-right text, Hebrew letters when the line runs right to left.
        // Setting bit 0x20 folds capitals to small letters. The Hebrew letters here are two bytes
        // starting with 0xD7, so a byte counts if it is that byte or follows it. The line's two
        // ends lack a neighbour and are left out.
        const auto plain = [&](std::size_t b) {
            const auto letter = [&](std::size_t i) {
                return (static_cast<unsigned char>(line[i]) | 0x20) >= 'a' &&
                       (static_cast<unsigned char>(line[i]) | 0x20) <= 'z';
            };
            const auto hebrew = [&](std::size_t i) {
                return static_cast<unsigned char>(line[i]) == 0xd7 ||
                       (i > 0 && static_cast<unsigned char>(line[i - 1]) == 0xd7);
            };
            if (b == 0 || b >= line.size()) {
                return false;
            }
            if (k.right_to_left) {
                return hebrew(b - 1) && hebrew(b);
            }
            return mixed ? letter(b - 1) && letter(b) : true;
        };
        // Just inside the character after the caret.
        const float inside = k.right_to_left ? -0.25f : 0.25f;
        for (std::size_t i = 0; i < bounds.size(); i += 5) {
            const std::size_t b = bounds[i];
            const Point at = c.caret({0, b});
            // A point exactly on the caret could be taken for the character on either side, so it
            // is moved a quarter unit into the next one. In right-to-left text that character lies
            // to the left, hence the negative step.
            const std::size_t hit = c.hit({at.x + inside, mid}).column;
            if (plain(b)) {
                EXPECT_EQ(hit, b) << k.name << " at " << b;  // hits and carets agree
            }
            if (k.same_unwrapped) {
                EXPECT_NEAR(at.x, whole.caret_position(b).x, 0.5f) << k.name << " at " << b;
                const auto h = whole.hit_test({at.x + inside, mid});
                ASSERT_TRUE(h.has_value());
                // The paragraph's hit is brought down to a cluster boundary first, since the
                // editor's columns stand on such boundaries.
                EXPECT_EQ(hit, segmentation::grapheme_floor(line, h->offset)) << k.name << b;
            }
        }
        if (k.same_unwrapped) {
            // A drag selects what it selects over the whole line.
            const float x0 = whole.caret_position(bounds[bounds.size() / 5]).x + 0.25f;
            const float x1 = whole.caret_position(bounds[bounds.size() / 3]).x + 0.25f;
            c.perform(action::Click{{x0, mid}});
            c.perform(action::Drag{{x1, mid}});
            const std::size_t a = whole.hit_test({x0, mid})->offset;
            const std::size_t e = whole.hit_test({x1, mid})->offset;
            // The two offsets are put in order first, because the substring's length would wrap
            // around if the drag's end came before its start in the text.
            EXPECT_EQ(c.selection(), line.substr(std::min(a, e), std::max(a, e) - std::min(a, e)))
                << k.name;
        }

        c.set_metrics(wrapped_metrics());
        whole = whole_line(c, line);
        const float lh = c.metrics().line_height;
        (void)c.shown(0.0f, c.content_height() * 2.0f, infinity);  // every piece shaped
        // The call above has to come first: until the pieces are shaped, content_height() still
        // contains estimates, and the row count would be off.
        const float rows = c.content_height() / lh;
        const float whole_rows = std::round(whole.min_height() / lh);
        // A cut can end a row early and so add at most one row: a line in 4 pieces may have up to
        // 3 rows more than the line shaped whole, and not fewer than it.
        EXPECT_GE(rows, whole_rows) << k.name;
        EXPECT_LE(rows, whole_rows + static_cast<float>(starts.size() - 1)) << k.name;
        const float first_piece = c.shown(0.0f, 1.0f, infinity).front().paragraph.min_height();
        for (std::size_t i = 0; i < bounds.size(); i += 3) {
            const std::size_t b = bounds[i];
            if (!plain(b)) {
                continue;
            }
            const Point at = c.caret({0, b});
            const Point exact = whole.caret_position(b);
            // The first piece's last row ends at the cut and may differ, so it is left out. If the
            // piece had 5 rows of 20, it would be 100 high: the row at y 60 passes, as 80 < 99.5,
            // and the row at 80 does not. Caret places are relative to the view, so the scroll
            // offset is added before comparing.
            if (b < starts[1] && exact.y + lh < first_piece - 0.5f) {
                // The rows before the first cut's are the whole line's.
                EXPECT_NEAR(at.x, exact.x, 0.01f) << k.name << " at " << b;
                EXPECT_NEAR(at.y + c.scroll(), exact.y, 0.01f) << k.name << " at " << b;
            }
            EXPECT_EQ(c.hit({at.x + inside, at.y + mid}).column, b) << k.name << " at " << b;
        }
        // Down from each cut's row before it goes one row down, onto the piece after the cut.
        for (std::size_t j = 1; j < starts.size(); ++j) {
            // The byte before the cut can lie inside a character; move_to then takes the caret
            // back to that character's start, which still belongs to the piece before the cut.
            c.move_to({{0, starts[j] - 1}, std::nullopt});
            const float y = c.caret(c.cursor().position).y + c.scroll();
            c.perform(action::Move{Motion::Down});
            const float below = c.caret(c.cursor().position).y + c.scroll();
            // Limits of half a row and one and a half rows accept a move of one row and reject a
            // caret that stays on its row or skips one at the cut.
            EXPECT_GT(below, y + lh / 2.0f) << k.name << " cut " << j;
            EXPECT_LT(below, y + lh * 1.5f) << k.name << " cut " << j;
            EXPECT_GE(c.cursor().position.column, starts[j]) << k.name << " cut " << j;
        }
    }
}

TEST(Content, EditsOnLongLinesMatchAPlainString) {
    const std::string long_one = long_line_of("the woofer sits low and near the wall, ", 300000);
    // Short and long lines stand side by side, so edits and joins also happen where a line that is
    // cut into pieces meets one that is not.
    const std::string start = "head\n" + long_one + "\nshort\n" + long_one.substr(0, 90000);
    std::mt19937 rng(7500);
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const std::vector<std::string> pastes = {"x",
                                             "\xc3\xa9",
                                             "two words ",
                                             "a\nb",
                                             "\n",
                                             long_line_of("pasted text ", 9000),
                                             long_line_of("\xe4\xbd\x8e\xe9\x9f\xb3", 5000)};
    Content c(start);
    c.set_metrics(wrapped_metrics());
    PlainText model{start, {}, {}};
    // A random place on a character boundary.
    const auto place = [&] {
        const std::size_t l = pick(c.line_count());
        // The + 1 lets the end of the line be picked as well as the places before its characters.
        const std::size_t col = c.line(l).empty() ? 0 : pick(c.line(l).size() + 1);
        return Position{l, segmentation::grapheme_floor(c.line(l), col)};
    };
    for (int i = 0; i < 300; ++i) {
        // Kind 0 types a character, 1 deletes a selection, 2 pastes, 3 breaks a line or joins it
        // with the next, 4 undoes and 5 redoes. With nothing to undo or redo, 4 and 5 delete a
        // selection too. Kind 3 can find no next line to join and then leaves the text alone.
        const std::size_t kind = pick(6);
        const std::size_t shaped = c.shaped_count();
        if (kind == 4 && !model.undo.empty()) {
            model.step(model.undo, model.redo);
            c.perform(Edit{edit::Undo{}});
        } else if (kind == 5 && !model.redo.empty()) {
            model.step(model.redo, model.undo);
            c.perform(Edit{edit::Redo{}});
        } else {
            Position a = place();
            Position b = a;
            std::string with;
            if (kind == 0) {
                with = "5";
            } else if (kind == 2) {
                with = pastes[pick(pastes.size())];
            } else if (kind == 3 && pick(2) == 0) {
                with = "\n";
            } else if (kind == 3 && a.line + 1 < c.line_count()) {
                a = Position{a.line, c.line(a.line).size()};  // the line break after it
                b = Position{a.line + 1, 0};
            } else if (kind != 3) {
                // A selection of up to 8,000 bytes, on its line or across a line break.
                b = Position{a.line, std::min(c.line(a.line).size(), a.column + pick(8000))};
                b.column = segmentation::grapheme_floor(c.line(a.line), b.column);
                if (pick(4) == 0 && a.line + 1 < c.line_count()) {
                    b = Position{a.line + 1, std::min(c.line(a.line + 1).size(), pick(300))};
                    b.column = segmentation::grapheme_floor(c.line(b.line), b.column);
                }
            }
            // Nothing would change, but the model would still record an undo step, and its history
            // could then differ from the editor's.
            if (a == b && with.empty()) {
                continue;
            }
            c.move_to({b, a});
            model.replace(a, b, with);
            // Deletions go through Paste as well, as an empty text over the selection, so an edit
            // is one undo step in both the model and the Content.
            c.perform(Edit{edit::Paste{std::make_shared<const std::string>(with)}});
        }
        ASSERT_EQ(c.text(), model.text) << i;
        EXPECT_LE(c.shaped_count() - shaped, 12u) << i;
        expect_pieces_cover(c, "random edits");
    }
    while (c.can_undo()) {
        c.perform(Edit{edit::Undo{}});
    }
    EXPECT_EQ(c.text(), start);
    // Scrolled from the top to the bottom, few paragraphs are held.
    std::size_t most = 0;
    c.perform(action::Move{Motion::DocumentStart});
    // content_height() is read again at each turn, because estimates are replaced by real heights
    // as pieces come near and the bottom moves with them. The 1.0 leaves room for rounding,
    // without which the loop might not end.
    while (c.scroll() + c.metrics().viewport_height + 1.0f < c.content_height()) {
        c.perform(action::Scroll{200});
        most = std::max(most, c.held_paragraphs());
    }
    EXPECT_LT(most, 300u);
}

TEST(Actions, EditsAreToldApart) {
    // What counts is whether the text can change: undo belongs to the edits, while clicking,
    // scrolling and selecting do not.
    EXPECT_TRUE(is_edit(Edit{edit::Undo{}}));
    EXPECT_TRUE(is_edit(Edit{edit::Insert{"a"}}));
    EXPECT_FALSE(is_edit(action::Click{{}, mouse::Click::Kind::Double}));
    EXPECT_FALSE(is_edit(action::Scroll{3}));
    EXPECT_FALSE(is_edit(action::SelectAll{}));
}

// --- the widget ---

// A small application: the content in its state, every action performed on it.
struct App {
    Content content;
    std::vector<Action> seen;
    std::string placeholder = "Enter your FIR coefficients here";
    Element view() {
        // The fixed height of 60 and the padding of 4 above and below make up the 68-high windows
        // of the tests that use App.
        return container(TextEditor(content)
                             .id(Id("editor"))
                             .placeholder(placeholder)
                             .height(Length::fixed(60))
                             .on_action([](Action a) { return Message::make(std::move(a)); }))
            .padding(4);
    }
    void pump(Harness& h) {
        for (auto& m : h.take_messages()) {
            Action a = std::move(m).take<Action>();
            // The action is performed before it is moved into seen, because the move takes its
            // contents.
            content.perform(a);
            seen.push_back(std::move(a));
        }
        // Builds the view again, so that the next events and renderings meet the changed Content.
        h.rebuild();
    }
};

TEST(TextEditor, ClickTypeAndKeys) {
    App app;
    app.content = Content("10\n20");
    Harness h({200, 68}, [&] { return app.view(); });
    h.click({150, 12});  // end of the first line
    app.pump(h);
    ASSERT_EQ(app.seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<action::Click>(app.seen[0]));
    EXPECT_EQ(app.content.cursor().position, (Position{0, 2}));
    h.type("5");
    h.press_key(keyboard::Named::Enter);
    h.type("7");
    h.press_key(keyboard::Named::ArrowLeft, {.shift = true});
    app.pump(h);
    EXPECT_EQ(app.content.text(), "105\n7\n20");
    EXPECT_EQ(app.content.selection(), "7");
    ASSERT_TRUE(h.input_method().has_value());
    EXPECT_TRUE(h.input_method()->enabled);
    // With a selection, Control+Backspace removes just that, the 7. The line left empty is where
    // Tab then puts its four spaces.
    h.press_key(keyboard::Named::Backspace, {.control = true});
    h.press_key(keyboard::Named::Tab);
    app.pump(h);
    EXPECT_EQ(app.content.text(), "105\n    \n20");
}

TEST(TextEditor, DoubleAndTripleClicksSelect) {
    App app;
    app.content = Content("0.125, 0.5");
    Harness h({200, 68}, [&] { return app.view(); });
    // Two clicks at the same point make a double click, which selects the word 0.125. The pump
    // between does not reset the count, so the next click is the third and selects the whole line.
    h.click({14, 12});
    h.click({14, 12});
    app.pump(h);
    EXPECT_EQ(app.content.selection(), "0.125");
    h.click({14, 12});
    app.pump(h);
    EXPECT_EQ(app.content.selection(), "0.125, 0.5");
}

TEST(TextEditor, DragSelects) {
    App app;
    app.content = Content("abc\ndef\nghi");
    Harness h({200, 68}, [&] { return app.view(); });
    // The press is at the left edge of the first line. The release lies in the second row and to
    // the right of def, so the selection ends at that line's end and leaves out the break after
    // it.
    h.press({9, 12});
    h.move_cursor({150, 35});
    h.release({150, 35});
    app.pump(h);
    EXPECT_EQ(app.content.selection(), "abc\ndef");
}

TEST(TextEditor, CopyCutAndPasteThroughTheClipboard) {
    App app;
    app.content = Content("1\n2");
    Harness h({200, 68}, [&] { return app.view(); });
    h.click({20, 12});
    h.press_key(keyboard::Named::Home);  // a key without text means nothing here
    keyboard::KeyPressed select_all;
    select_all.key = keyboard::Key::character("a");
    select_all.modifiers.control = true;
    h.send(Event{keyboard::Event{select_all}});
    app.pump(h);
    keyboard::KeyPressed copy = select_all;
    copy.key = keyboard::Key::character("c");
    // The copy shows in clipboard_writes() without a pump, as it changes nothing in the Content.
    // The selection stays, so the paste that follows replaces the whole text.
    h.send(Event{keyboard::Event{copy}});
    ASSERT_EQ(h.clipboard_writes().size(), 1u);
    EXPECT_EQ(h.clipboard_writes()[0].text, "1\n2");
    // The clipboard's answer is sent directly, with no paste key before it. Its CR LF has to
    // arrive in the text as one line break.
    h.send(Event{clipboard::Event{clipboard::ReadResult{clipboard::Kind::Standard, "3\r\n4"}}});
    app.pump(h);
    EXPECT_EQ(app.content.text(), "3\n4");
}

TEST(TextEditor, ReadOnlyWithoutActionsAndFocusById) {
    Content content("x");
    // Without on_action the editor has nothing to turn actions into messages with, so clicking and
    // typing publish none and the pointer shows NotAllowed.
    Harness h({200, 68}, [&] { return TextEditor(content).id(Id("ro")); });
    h.click({10, 10});
    h.type("a");
    EXPECT_TRUE(h.take_messages().empty());
    EXPECT_EQ(h.mouse_interaction(), mouse::Interaction::NotAllowed);

    App app;
    Harness f({200, 68}, [&] { return app.view(); });
    // The focus comes from the operation alone, with no click, so the first typed character shows
    // that it worked. Escape gives the focus up, and the 2 typed after it must not reach the text.
    auto focus = operation::focus(Id("editor"));
    f.operate(*focus);
    f.type("1");
    app.pump(f);
    EXPECT_EQ(app.content.text(), "1");
    f.press_key(keyboard::Named::Escape);
    f.type("2");
    app.pump(f);
    EXPECT_EQ(app.content.text(), "1");
}

TEST(TextEditor, InputMethodPreeditThenCommit) {
    App app;
    app.content = Content("x");
    Harness h({200, 68}, [&] { return app.view(); });
    h.click({150, 12});
    app.pump(h);
    const auto before = h.render();
    // The text being composed is drawn but is not yet part of the Content: the picture changes by
    // more than 20 pixels while no action is published. The text changes with the commit.
    h.send(Event{input_method::Event{input_method::Preedit{"\xe3\x81\x8b", std::nullopt}}});
    EXPECT_TRUE(h.take_messages().empty());  // composing publishes nothing
    const auto composing = h.render();
    EXPECT_GT(ui::testing::compare(before, composing, 8).differing_pixels, 20u);
    h.send(Event{input_method::Event{input_method::Commit{"\xe3\x81\x8b"}}});
    app.pump(h);
    EXPECT_EQ(app.content.text(), "x\xe3\x81\x8b");
    ASSERT_TRUE(h.input_method().has_value());
    EXPECT_GT(h.input_method()->cursor.x, 10.0f);
}

TEST(TextEditor, WrappedLinesGoByRows) {
    text_editor::Content content(
        "Notes on this output: the woofer sits low and near the wall.\nEnd");
    Harness h({160, 140}, [&] {
        return TextEditor(content)
            .wrapping(text::Wrapping::Word)
            .height(Length::shrink())
            .on_action([](Action a) { return Message::make(std::move(a)); });
    });
    const float lh = 15.0f * 1.3f;
    // The harness has laid the editor out by now, which gave content its wrapped metrics.
    // line_top(1) is the height of the first line, and divided by the row height of 15 * 1.3 =
    // 19.5 it gives the number of its rows.
    const float rows = content.line_top(1) / lh;
    EXPECT_GE(rows, 3.0f);  // the first line wraps
    EXPECT_EQ(Layout(h.ui().root_layout()).bounds().height, content.content_height() + 10.0f);
    // Down from the start stays on the first line, one row lower.
    content.perform(action::Move{Motion::Down});
    EXPECT_EQ(content.cursor().position.line, 0u);
    EXPECT_GT(content.cursor().position.column, 5u);
    const std::size_t second_row = content.cursor().position.column;
    // A click on that row lands inside the first line too.
    content.perform(action::Click{{1, lh * 1.5f}, mouse::Click::Kind::Single});
    EXPECT_EQ(content.cursor().position, (Position{0, second_row}));
    content.perform(action::Move{Motion::DocumentEnd});
    // Up from the second line enters the first one from below, on its last row, so the selection
    // back to the start spans several rows in the picture.
    content.perform(action::Move{Motion::Up});
    EXPECT_EQ(content.cursor().position.line, 0u);
    content.perform(action::Select{Motion::DocumentStart});
    h.rebuild();
    test::expect_reference(h.render(), "text_editor_wrapped_selection");
}

// A long line drawn in its pieces: wrapped, around the first cut, with a selection across it
// (the row holding the cut ends there); unwrapped and right to left, from its right edge.
TEST(TextEditor, ALongLineDrawsItsPieces) {
    const std::string line = long_line_of("the woofer sits low, near the wall. ", 9000);
    text_editor::Content content(line);
    ASSERT_GE(content.piece_count(0), 3u);
    const std::size_t cut = content.piece_starts(0)[1];
    Harness h(
        {240, 120},
        [&] {
            return TextEditor(content)
                .wrapping(text::Wrapping::Word)
                .height(Length::fixed(120))
                .on_action([](Action a) { return Message::make(std::move(a)); });
        },
        1.5f);
    // The text is ASCII, so these byte offsets are whole characters: the selection runs from 40
    // before the cut to 30 after it, and Select Right makes that 31.
    content.move_to({{0, cut + 30}, Position{0, cut - 40}});
    content.perform(action::Select{Motion::Right});  // brings the selection into view
    h.rebuild();
    test::expect_reference(h.render(), "text_editor_long_line_wrapped");

    const std::string hebrew = long_line_of(
        "\xd7\x94\xd7\xa8\xd7\x9e\xd7\xa7\xd7\x95\xd7\x9c \xd7\x99\xd7\x95\xd7\xa9\xd7\x91 12 ",
        9000);
    text_editor::Content rtl(hebrew);
    Harness u(
        {240, 40}, [&] { return TextEditor(rtl).height(Length::fixed(40)); }, 1.5f);
    test::expect_reference(u.render(), "text_editor_long_line_right_to_left");
}

TEST(TextEditor, WheelScrollsTheContent) {
    App app;
    std::string many;
    for (int i = 0; i < 30; ++i) {
        many += std::to_string(i) + "\n";
    }
    app.content = Content(many);
    Harness h({200, 68}, [&] { return app.view(); });
    h.move_cursor({50, 30});
    h.send(Event{mouse::Event{mouse::WheelScrolled{mouse::ScrollDelta::lines(0, -2)}}});
    app.pump(h);
    EXPECT_FLOAT_EQ(app.content.scroll(), 2 * 15.0f * 1.3f);
    h.click({20, 10});  // on the third line now
    app.pump(h);
    EXPECT_EQ(app.content.cursor().position.line, 2u);
}

TEST(TextEditor, DrawsPlaceholderAndStatuses) {
    App app;
    Harness h({260, 68}, [&] { return app.view(); });
    // The Content is still empty here, which is when the placeholder is drawn.
    test::expect_reference(h.render(), "text_editor_placeholder");
    app.content = Content("0.5\n-0.25");
    // The content was replaced without going through pump, so the rebuild is done here.
    h.rebuild();
    h.move_cursor({100, 30});
    test::expect_reference(h.render(), "text_editor_hovered");
    // Drawn at an instant before the key restarted the blink: the caret shows however long the
    // machine took to get here.
    const Instant before_the_key = Clock::now();
    h.click({100, 30});
    app.pump(h);
    h.press_key(keyboard::Named::ArrowLeft, {.shift = true});
    // Has to come before the rendering: until the action is performed, the selection made with
    // Shift+Left is not in the Content.
    app.pump(h);
    test::expect_reference(h.render(Theme::light(), before_the_key),
                           "text_editor_focused_selection");
}

}  // namespace
}  // namespace ui::widget::text_editor
