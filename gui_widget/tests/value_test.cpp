/*
 * Exercises text that is held as grapheme clusters: splitting, word steps, a cursor over the
 * clusters and an editor that changes text and cursor together. Positions count clusters rather
 * than bytes, except in the byte-boundary checks at the end. A cursor does not hold the text, so
 * its queries and steps are given the value, and its stored state may lie beyond the end until it
 * is read. Tables of small cases come first, and a seeded random run then checks the rules that
 * must hold after any mix of edits.
 */
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <gui_widget/text_input/unicode_text.hpp>
#include <gui_widget/text_input/value.hpp>
#include <unicode_text/classes.hpp>

namespace gui_widget::text_input {
namespace {

std::vector<std::string> entries(std::string_view s) {
    return Value(s).entries();
}

// In the emoji literal, \U takes exactly eight hex digits, so the 1 after \U0001F1EA is a separate
// character: the digit of the keycap.
TEST(Value, SegmentsIntoExtendedGraphemeClusters) {
    EXPECT_TRUE(Value("").is_empty());
    EXPECT_EQ(entries("e\u0301x"), (std::vector<std::string>{"e\u0301", "x"}));
    // A family emoji (ZWJ sequence), a flag and a keycap are one cluster each.
    EXPECT_EQ(
        Value("\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E9\U0001F1EA1\uFE0F\u20E3").len(),
        3u);
    // Control characters and line breaks stay; CR LF is one cluster.
    EXPECT_EQ(entries("a\r\nb\t"), (std::vector<std::string>{"a", "\r\n", "b", "\t"}));
    EXPECT_EQ(Value("ab\u00e9").to_string(), "ab\u00e9");
}

// Every case of Unicode's own grapheme break test file.
TEST(Value, PassesTheUnicodeGraphemeBreakTests) {
    std::ifstream file("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    if (!file) {
        GTEST_SKIP() << "unicode-data is not installed";
    }
    std::string line;
    std::size_t cases = 0;
    while (std::getline(file, line)) {
        // Drops the trailing remark. Without a '#', find() gives npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        std::istringstream in(line);
        std::string token;
        std::string text;
        std::vector<std::string> expected;
        std::string current;
        while (in >> token) {
            // A division sign marks a break and a multiplication sign marks none. For "÷ 0020 ×
            // 0308 ÷ 0020 ÷" the first sign finds current empty and adds nothing, the second ÷
            // stores the space with its mark, and the last stores the single space.
            if (token == "\u00f7" || token == "\u00d7") {
                if (token == "\u00f7" && !current.empty()) {
                    expected.push_back(current);
                    current.clear();
                }
                continue;
            }
            const auto cp = static_cast<char32_t>(std::stoul(token, nullptr, 16));
            std::string utf8;
            // Encodes the code point as UTF-8 by hand, in one to four bytes. For 0301 the two-byte
            // branch gives 0xC0 | 0x0C = CC and 0x80 | 0x01 = 81.
            if (cp < 0x80) {
                utf8 = static_cast<char>(cp);
            } else if (cp < 0x800) {
                utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
            } else if (cp < 0x10000) {
                utf8 = {static_cast<char>(0xE0 | (cp >> 12)),
                        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (cp & 0x3F))};
            } else {
                utf8 = {static_cast<char>(0xF0 | (cp >> 18)),
                        static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (cp & 0x3F))};
            }
            current += utf8;
            text += utf8;
        }
        // Keeps the last cluster when a line does not end with a break sign.
        if (!current.empty()) {
            expected.push_back(current);
        }
        EXPECT_EQ(collect_graphemes(text), expected) << line;
        ++cases;
    }
    // Keeps the test from passing without having parsed anything, for instance if the file were
    // empty.
    EXPECT_GT(cases, 500u);
}

TEST(Value, SecureAndSelect) {
    // One bullet stands for each cluster, not each byte or code point: these 8 bytes hold 4 code
    // points but 3 clusters.
    EXPECT_EQ(Value("a\u0301b\U0001F600").secure().to_string(), "\u2022\u2022\u2022");
    EXPECT_TRUE(Value("").secure().is_empty());
    // An end beyond the text is cut to its length, so 9 acts as 4 here.
    EXPECT_EQ(Value("abcd").select(1, 9).to_string(), "bcd");
    EXPECT_TRUE(Value("abcd").select(2, 2).is_empty());
}

// All positions are cluster indexes: the two expected results are those of stepping right and left
// from the same starting point.
struct WordCase {
    const char* text;
    std::size_t from;
    std::size_t next_end;
    std::size_t previous_start;
};

// A step passes over blanks to reach a word: in "hello world", 5 goes right to 11, and 6, already
// the start of "world", goes left to 0. Punctuation is a stop of its own, so "foo, bar" goes from
// 3 to 4. With no word left in that direction, the step ends at the text's end or at 0.
TEST(Value, WordSteps) {
    const WordCase cases[] = {
        {"hello world", 0, 5, 0},  {"hello world", 2, 5, 0},
        {"hello world", 5, 11, 0}, {"hello world", 11, 11, 6},
        {"hello world", 8, 11, 6}, {"hello world", 6, 11, 0},
        {"foo, bar", 3, 4, 0},     {"hello   ", 8, 8, 0},
        {"   ", 1, 3, 0},          {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Value v(c.text);
        EXPECT_EQ(v.next_end_of_word(c.from), c.next_end) << c.text << " from " << c.from;
        EXPECT_EQ(v.previous_start_of_word(c.from), c.previous_start)
            << c.text << " from " << c.from;
    }
    // Clusters, not bytes: a combining mark and an emoji count once.
    const Value v("e\u0301t\u00e9 \U0001F600 ok");
    // The value has 8 clusters. The first word takes 3 of them, and "ok" begins at 6, after the
    // blank, the emoji and another blank.
    EXPECT_EQ(v.next_end_of_word(0), 3u);
    EXPECT_EQ(v.previous_start_of_word(v.len()), 6u);
    // The backward search joins only what lies before the value's end.
    EXPECT_EQ(Value("abcd").previous_start_of_word(9), 5u);
}

TEST(Cursor, ReadsClampedStates) {
    const Value four("abcd");
    Cursor c;
    c.move_to(9);
    EXPECT_EQ(c.state(four), CursorState(Index{4}));
    // Both ends are cut to 4 when read. A selection whose ends meet reads as a plain index, so
    // there is no selection either.
    c.select_range(6, 9);
    EXPECT_EQ(c.state(four), CursorState(Index{4}));
    EXPECT_FALSE(c.selection(four));
    c.select_range(3, 1);
    // selection() returns the ends in ascending order, while start() and end() keep the direction
    // in which the range was selected.
    EXPECT_EQ(c.selection(four), (Range{1, 3}));
    EXPECT_EQ(c.start(four), 3u);
    EXPECT_EQ(c.end(four), 1u);
}

TEST(Cursor, SelectionStepsAndMoves) {
    const Value v("abcd");
    Cursor c;
    c.move_to(3);
    // The start stays at 3 as the anchor and only the end moves. When the end comes back to the
    // anchor, the state collapses to an index instead of an empty selection.
    c.select_left(v);
    EXPECT_EQ(c.stored(), CursorState(Selection{3, 2}));
    c.select_left(v);
    EXPECT_EQ(c.stored(), CursorState(Selection{3, 1}));
    c.select_right(v);
    c.select_right(v);
    EXPECT_EQ(c.stored(), CursorState(Index{3}));

    c.move_to(0);
    c.select_left(v);
    c.move_left(v);
    EXPECT_EQ(c.stored(), CursorState(Index{0}));
    c.move_to(4);
    c.select_right(v);
    EXPECT_EQ(c.stored(), CursorState(Index{4}));

    const Value five("abcdef");
    // With a selection, a plain move goes to its edge and no further: left to the lower end, right
    // to the higher one, whichever way it was selected.
    c.select_range(5, 2);
    c.move_left(five);
    EXPECT_EQ(c.stored(), CursorState(Index{2}));
    c.select_range(2, 5);
    c.move_right(five);
    EXPECT_EQ(c.stored(), CursorState(Index{5}));
    c.select_range(5, 2);
    c.move_right(five);
    EXPECT_EQ(c.stored(), CursorState(Index{5}));

    // An empty text has nothing to select, so this gives an index and not a selection from 0 to 0.
    c.select_all(Value(""));
    EXPECT_EQ(c.stored(), CursorState(Index{0}));
    c.select_all(Value("abc"));
    EXPECT_EQ(c.stored(), CursorState(Selection{0, 3}));
}

TEST(Cursor, WordMovesAndSelections) {
    const Value v("hello big world");
    Cursor c;
    c.move_to(7);
    c.move_left_by_words(v);
    EXPECT_EQ(c.stored(), CursorState(Index{6}));
    c.move_right_by_words(v);
    EXPECT_EQ(c.stored(), CursorState(Index{9}));
    // "big" spans 6 to 9 and "world" 10 to 15. Extending right moves the end from 9 to 15, and
    // going back left stops at 10, the start of "world", with the anchor still at 9.
    c.select_right_by_words(v);
    EXPECT_EQ(c.stored(), CursorState(Selection{9, 15}));
    c.select_left_by_words(v);
    EXPECT_EQ(c.stored(), CursorState(Selection{9, 10}));
    c.select_range(2, 9);
    // The move starts from the selection's lower end, 2, and so reaches 0; from 9 it would stop at
    // 6.
    c.move_left_by_words(v);
    EXPECT_EQ(c.stored(), CursorState(Index{0}));
}

// The edit is a plain function pointer, so the lambdas in the table cannot capture anything and
// work only through the editor they are given.
struct EditCase {
    const char* name;
    CursorState start;
    void (*edit)(ValueEditor&);
    const char* text;
    CursorState cursor;
};

TEST(ValueEditor, Edits) {
    const EditCase cases[] = {
        {"insert over selection", Selection{3, 1}, [](ValueEditor& e) { e.insert("x"); }, "axd",
         Index{2}},
        {"paste over selection", Selection{3, 1}, [](ValueEditor& e) { e.paste(Value("xy")); },
         "axyd", Index{3}},
        {"backspace selection", Selection{3, 1}, [](ValueEditor& e) { e.backspace(); }, "ad",
         Index{1}},
        {"delete selection", Selection{3, 1}, [](ValueEditor& e) { e.delete_forward(); }, "ad",
         Index{1}},
        {"backspace", Index{1}, [](ValueEditor& e) { e.backspace(); }, "bcd", Index{0}},
        {"delete", Index{1}, [](ValueEditor& e) { e.delete_forward(); }, "acd", Index{1}},
        {"backspace at start", Index{0}, [](ValueEditor& e) { e.backspace(); }, "abcd", Index{0}},
        {"delete at end", Index{4}, [](ValueEditor& e) { e.delete_forward(); }, "abcd", Index{4}},
    };
    for (const auto& c : cases) {
        // Every case starts from "abcd", where Selection{3, 1} covers "bc". Inserting "x" there
        // leaves "axd" with the caret after the new letter, at 2.
        Value v("abcd");
        Cursor cursor;
        if (const auto* s = std::get_if<Selection>(&c.start)) {
            cursor.select_range(s->start, s->end);
        } else {
            cursor.move_to(std::get<Index>(c.start).position);
        }
        // The editor works on the caller's value and cursor, which is why the checks below read v
        // and cursor directly.
        ValueEditor editor(v, cursor);
        c.edit(editor);
        EXPECT_EQ(v.to_string(), c.text) << c.name;
        EXPECT_EQ(cursor.stored(), c.cursor) << c.name;
    }
}

TEST(ValueEditor, CombiningMarksMergeWhenTypedNotWhenPasted) {
    Value v("a");
    Cursor c;
    c.move_to(1);
    // The mark joins the "a", so the text still has one cluster, and the caret stays at 1 rather
    // than moving to 2.
    ValueEditor(v, c).insert("\u0301");
    EXPECT_EQ(v.len(), 1u);
    EXPECT_EQ(c.stored(), CursorState(Index{1}));

    Value w("a");
    Cursor d;
    d.move_to(1);
    // Pasted clusters are put in as they are: the mark remains an entry of its own and the caret
    // moves past it.
    ValueEditor(w, d).paste(Value("\u0301"));
    EXPECT_EQ(w.len(), 2u);
    EXPECT_EQ(d.stored(), CursorState(Index{2}));
    // A combining mark typed inside the text leaves the caret after the letter it joins.
    Value mid("aex");
    Cursor m;
    m.move_to(2);
    ValueEditor(mid, m).insert("\u0301");
    EXPECT_EQ(mid.entries(), (std::vector<std::string>{"a", "e\u0301", "x"}));
    EXPECT_EQ(m.stored(), CursorState(Index{2}));
    // The next typed character segments the whole text anew.
    ValueEditor(w, d).insert("b");
    // The two pasted entries merge into one, so the caret ends at 2, behind the "b", and not at 3.
    EXPECT_EQ(w.entries(), (std::vector<std::string>{"a\u0301", "b"}));
    EXPECT_EQ(d.stored(), CursorState(Index{2}));
}

// Random edits over mixed clusters keep the invariants every caller relies on.
TEST(ValueEditor, RandomEditsKeepValueAndCursorConsistent) {
    // The pieces are chosen to join with or split from their neighbours: a combining mark, a
    // joiner, half a flag, and CR and LF apart.
    const std::vector<std::string> pieces = {"a",      " ",          ",",  "\u0301", "\U0001F600",
                                             "\u200D", "\U0001F1E9", "\r", "\n",     "\u00e9"};
    // The seed is fixed so that a failing round comes up again on the next run with the same
    // standard library.
    std::mt19937 rng(7);
    const auto pick = [&](std::size_t n) {
        // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap around.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    for (int round = 0; round < 200; ++round) {
        Value v;
        Cursor c;
        for (int step = 0; step < 40; ++step) {
            ValueEditor editor(v, c);
            switch (pick(9)) {
                case 0:
                case 1:
                    editor.insert(pieces[pick(pieces.size())]);
                    // Holds after typing, which segments the whole text anew. It is not checked
                    // after a paste, which may leave neighbours unmerged.
                    ASSERT_EQ(v.entries(), collect_graphemes(v.to_string()));
                    break;
                case 2:
                    editor.paste(Value(pieces[pick(pieces.size())] + pieces[pick(pieces.size())]));
                    break;
                case 3:
                    editor.backspace();
                    break;
                case 4:
                    editor.delete_forward();
                    break;
                case 5:
                    // The picks reach up to two beyond the end, so stored positions outside the
                    // text are covered as well; adding 3 also keeps pick() from being given 0.
                    c.select_range(pick(v.len() + 3), pick(v.len() + 3));
                    break;
                case 6:
                    c.select_left_by_words(v);
                    break;
                case 7:
                    c.move_right_by_words(v);
                    break;
                default:
                    c.select_right(v);
                    break;
            }
            const auto state = c.state(v);
            if (const auto* i = std::get_if<Index>(&state)) {
                ASSERT_LE(i->position, v.len());
            } else {
                const auto& sel = std::get<Selection>(state);
                ASSERT_LE(std::max(sel.start, sel.end), v.len());
                // A selection that is read back always covers something; one with equal ends has
                // to come back as an index.
                ASSERT_NE(sel.start, sel.end);
            }
            for (const auto& e : v.entries()) {
                ASSERT_FALSE(e.empty());
            }
            // end() and start() are already cut to the text, which the word steps need for these
            // bounds to hold.
            ASSERT_LE(v.next_end_of_word(c.end(v)), v.len());
            ASSERT_LE(v.previous_start_of_word(c.start(v)), c.start(v));
        }
    }
}

TEST(Unicode, WhiteSpaceTrimAndBoundaries) {
    // A no-break space and an ideographic space count as white space; a zero-width space does not,
    // by its Unicode property.
    EXPECT_TRUE(unicode_text::is_white_space(U'\u00a0'));
    EXPECT_TRUE(unicode_text::is_white_space(U'\u3000'));
    EXPECT_FALSE(unicode_text::is_white_space(U'\u200b'));
    EXPECT_EQ(unicode_text::trim_white_space("\u2003 12.5\t\n"), "12.5");
    EXPECT_EQ(unicode_text::trim_white_space("   "), "");
    // The text takes 3 bytes, with the accented letter in bytes 1 and 2. Offset 2 falls inside
    // that letter and goes back to 1; an offset beyond the end gives the length, 3.
    EXPECT_EQ(floor_char_boundary("a\u00e9", 2), 1u);
    EXPECT_EQ(floor_char_boundary("a\u00e9", 10), 3u);
    EXPECT_EQ(grapheme_count("e\u0301\U0001F600"), 2u);
}

}  // namespace
}  // namespace gui_widget::text_input
