/*
 * Checks the grapheme and word segmentation functions against Unicode's published break test files
 * and a few hand-worked strings. read_cases turns a test line into UTF-8 text, the byte offsets of
 * its marked breaks and the source line, which the failure messages print. Two tests run those
 * cases in bulk; the grapheme one also walks the text forwards and backwards, so the stepping
 * functions have to agree with the boundary list. The last two tests pin down offsets inside
 * clusters, past the text's end and around punctuation.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/widget/segmentation.hpp>

namespace ui::widget::segmentation {
namespace {

struct BreakCase {
    std::string text;
    std::vector<std::size_t> boundaries;  // byte offsets
    std::string source;
};

// The tag bits of the first byte give the sequence's length, and each later byte carries six bits:
// U+0308 becomes 0xC0 | 0x0C and 0x80 | 0x08, that is CC 88. Surrogates are encoded like other
// values, so the caller has to drop them.
void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads Unicode's break test format: "÷ 0020 × 0308 ÷ # comment". Lines with surrogate
// code points (not encodable in UTF-8) are left out.
std::vector<BreakCase> read_cases(const std::string& path) {
    std::ifstream in(path);
    std::vector<BreakCase> out;
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        // With no '#' in the line, hash is npos and substr takes the whole line.
        const std::string body = line.substr(0, hash);
        if (body.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        std::istringstream words(body);
        std::string w;
        BreakCase c;
        c.source = line;
        bool skip = false;
        while (words >> w) {
            if (w == "\xc3\xb7") {  // ÷
                // A break is recorded as the number of bytes encoded so far: for ÷ 0020 × 0308 ÷
                // the offsets are 0 and 1 + 2 = 3. The × mark needs no entry, as a missing offset
                // already says no break.
                c.boundaries.push_back(c.text.size());
            } else if (w == "\xc3\x97") {  // ×
            } else {
                const auto cp = static_cast<char32_t>(std::stoul(w, nullptr, 16));
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    skip = true;
                }
                append_utf8(c.text, cp);
            }
        }
        if (!skip) {
            out.push_back(std::move(c));
        }
    }
    return out;
}

const char* const grapheme_file = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";
const char* const word_file = "/usr/share/unicode/auxiliary/WordBreakTest.txt";

TEST(Segmentation, EveryGraphemeBreakTestCase) {
    const auto cases = read_cases(grapheme_file);
    // read_cases returns an empty list for a file it cannot open, and the loop below would then
    // pass without checking anything.
    ASSERT_GT(cases.size(), 600u) << "unicode-data's test file was not read";
    for (const auto& c : cases) {
        EXPECT_EQ(grapheme_boundaries(c.text), c.boundaries) << c.source;
        // Stepping forward and back visits the same boundaries.
        std::vector<std::size_t> forward{0};
        while (forward.back() < c.text.size()) {
            forward.push_back(next_grapheme(c.text, forward.back()));
        }
        EXPECT_EQ(forward, c.boundaries) << c.source;
        std::vector<std::size_t> backward{c.text.size()};
        while (backward.back() > 0) {
            backward.push_back(previous_grapheme(c.text, backward.back()));
        }
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, c.boundaries) << c.source;
    }
}

TEST(Segmentation, EveryWordBreakTestCase) {
    const auto cases = read_cases(word_file);
    ASSERT_GT(cases.size(), 1500u) << "unicode-data's test file was not read";
    // ICU follows CLDR's root locale, which takes the colon out of MidLetter (a Swedish and
    // Finnish usage): "a:b" is three words there. Those cases alone are expected to differ.
    std::size_t colon_differences = 0;
    for (const auto& c : cases) {
        const auto got = word_boundaries(c.text);
        // A mismatch in a text with a colon is counted instead of reported; the limit of 15 after
        // the loop is what bounds such cases.
        if (got != c.boundaries && c.text.find(':') != std::string::npos) {
            ++colon_differences;
            continue;
        }
        EXPECT_EQ(got, c.boundaries) << c.source;
    }
    EXPECT_LE(colon_differences, 15u);
}

TEST(Segmentation, GraphemeFloorMovesBackIntoTheCluster) {
    const std::string s = "ae\xcc\x81z";  // a, e + combining acute, z
    // Bytes: a at 0, e at 1, the accent at 2 and 3, z at 4. Offset 3 therefore goes back to 1, and
    // 99 is clamped to the size, 5.
    EXPECT_EQ(grapheme_floor(s, 3), 1u);
    EXPECT_EQ(grapheme_floor(s, 4), 4u);
    EXPECT_EQ(grapheme_floor(s, 99), s.size());
    EXPECT_EQ(next_grapheme("a\r\nb", 1), 3u);  // CR LF is one cluster
}

TEST(Segmentation, WordMotionsSkipSpacesAndPunctuation) {
    const std::string s = "0.5, -1.25e-3  gain";
    struct Case {
        std::size_t from;
        std::size_t prev;
        std::size_t next;
    };
    // Words: "0.5" [0,3), "1.25e" [6,11) — ICU keeps "1.25e" and "3" apart at "-".
    const Case cases[] = {
        {0, 0, 3}, {3, 0, 11}, {5, 0, 11}, {11, 6, 13}, {19, 15, 19}, {15, 12, 19},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(previous_word_start(s, c.from), c.prev) << c.from;
        EXPECT_EQ(next_word_end(s, c.from), c.next) << c.from;
    }
    // Offset 16 is inside gain. Offset 14 is the second of two spaces, which form one segment, so
    // both are returned.
    EXPECT_EQ(word_at(s, 16), (std::pair<std::size_t, std::size_t>{15, 19}));
    EXPECT_EQ(word_at(s, 14), (std::pair<std::size_t, std::size_t>{13, 15}));
}

}  // namespace
}  // namespace ui::widget::segmentation
