// UTF-8 against Markus Kuhn's decoder stress test: each case with the verdict and the code
// points a decoder that follows Unicode's maximal-subpart practice (Unicode 15, section 3.9,
// table 3-8) yields, U+FFFD standing for each ill-formed piece; and where well-formed text
// stops: the well-formed bytes before the first ill-formed sequence, and that sequence's length,
// or none when the end of the text cuts the sequence short.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <unicode_text/utf8.hpp>

namespace {

// The bytes are a std::string, not a view or pointer, so that a case can own a NUL given with an
// explicit length. The decoded list holds one entry for each code point or ill-formed piece, so
// its size is also the expected code point count.
struct Case {
    std::string_view name;
    std::string bytes;
    std::vector<char32_t> decoded;
};

// A well-formed EF BF BD decodes to this same value, so the value alone does not tell a fault from
// a real U+FFFD.
constexpr char32_t bad = 0xFFFD;

// How many entries a bad sequence gets depends on how far it could still have become well-formed.
// E0 A0 is a good start that was cut, so it is one piece; in E0 80 AF the 80 may not follow E0, so
// each byte is a piece of its own. The concatenated case splits as C2, E0 A0, F0 90 80: three
// pieces.
const Case cases[] = {
    // 2.1-2.3: the first and last sequences of each length, and other boundaries.
    {"2.1.1 U+0000", std::string("\x00", 1), {0x0}},
    {"2.1.2 U+0080", "\xC2\x80", {0x80}},
    {"2.1.3 U+0800", "\xE0\xA0\x80", {0x800}},
    {"2.1.4 U+10000", "\xF0\x90\x80\x80", {0x10000}},
    {"2.1.5 five bytes", "\xF8\x88\x80\x80\x80", {bad, bad, bad, bad, bad}},
    {"2.1.6 six bytes", "\xFC\x84\x80\x80\x80\x80", {bad, bad, bad, bad, bad, bad}},
    {"2.2.1 U+007F", "\x7F", {0x7F}},
    {"2.2.2 U+07FF", "\xDF\xBF", {0x7FF}},
    {"2.2.3 U+FFFF", "\xEF\xBF\xBF", {0xFFFF}},
    {"2.2.4 U+1FFFFF", "\xF7\xBF\xBF\xBF", {bad, bad, bad, bad}},
    {"2.3.1 U+D7FF", "\xED\x9F\xBF", {0xD7FF}},
    {"2.3.2 U+E000", "\xEE\x80\x80", {0xE000}},
    {"2.3.3 U+FFFD", "\xEF\xBF\xBD", {0xFFFD}},
    {"2.3.4 U+10FFFF", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    {"2.3.5 U+110000", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
    // 3.1: continuation bytes with no lead.
    {"3.1.1 first continuation", "\x80", {bad}},
    {"3.1.2 last continuation", "\xBF", {bad}},
    {"3.1.3 two continuations", "\x80\xBF", {bad, bad}},
    // 3.2: lead bytes followed by a space.
    {"3.2.1 two-byte lead", "\xC0 ", {bad, ' '}},
    {"3.2.1 two-byte lead, last", "\xDF ", {bad, ' '}},
    {"3.2.2 three-byte lead", "\xE0 ", {bad, ' '}},
    {"3.2.3 four-byte lead", "\xF0 ", {bad, ' '}},
    // 3.3-3.4: sequences whose last continuation byte is missing, alone and concatenated.
    {"3.3.1 two bytes cut", "\xC2", {bad}},
    {"3.3.2 three bytes cut", "\xE0\xA0", {bad}},
    {"3.3.3 four bytes cut", "\xF0\x90\x80", {bad}},
    {"3.3.7 U+07FF cut", "\xDF", {bad}},
    {"3.3.8 U+FFFF cut", "\xEF\xBF", {bad}},
    {"3.4 concatenated", "\xC2\xE0\xA0\xF0\x90\x80", {bad, bad, bad}},
    // 3.5: bytes that never occur.
    {"3.5.1 FE", "\xFE", {bad}},
    {"3.5.2 FF", "\xFF", {bad}},
    {"3.5.3 FE FE FF FF", "\xFE\xFE\xFF\xFF", {bad, bad, bad, bad}},
    // 4.1-4.3: overlong forms of "/", the largest overlong forms, overlong NUL.
    {"4.1.1 overlong / in two", "\xC0\xAF", {bad, bad}},
    {"4.1.2 overlong / in three", "\xE0\x80\xAF", {bad, bad, bad}},
    {"4.1.3 overlong / in four", "\xF0\x80\x80\xAF", {bad, bad, bad, bad}},
    {"4.2.1 largest overlong in two", "\xC1\xBF", {bad, bad}},
    {"4.2.2 largest overlong in three", "\xE0\x9F\xBF", {bad, bad, bad}},
    {"4.2.3 largest overlong in four", "\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}},
    {"4.3.1 overlong NUL in two", "\xC0\x80", {bad, bad}},
    {"4.3.2 overlong NUL in three", "\xE0\x80\x80", {bad, bad, bad}},
    // 5.1-5.2: UTF-16 surrogates, single and paired.
    {"5.1.1 U+D800", "\xED\xA0\x80", {bad, bad, bad}},
    {"5.1.7 U+DFFF", "\xED\xBF\xBF", {bad, bad, bad}},
    {"5.2.1 U+D800 U+DC00", "\xED\xA0\x80\xED\xB0\x80", {bad, bad, bad, bad, bad, bad}},
    // 5.3: noncharacters are well-formed.
    {"5.3.1 U+FFFE", "\xEF\xBF\xBE", {0xFFFE}},
    {"5.3.4 U+10FFFF noncharacter", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    // A sequence cut short by a byte that cannot continue it.
    {"bad continuation", "\xE2\x80(", {bad, '('}},
    {"greek kosme",
     "\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5",
     {0x3BA, 0x1F79, 0x3C3, 0x3BC, 0x3B5}},
};

TEST(Utf8, DecodesAndValidatesLikeTheStandard) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char32_t> forward;
        bool all_valid = true;
        // The step is the decoded length, taken at the end of the body. A length of 0 would loop
        // forever, which is why the check on it below is an ASSERT and not an EXPECT.
        for (std::size_t at = 0; at < c.bytes.size();) {
            const unicode_text::Decoded d = unicode_text::decode_utf8(c.bytes, at);
            ASSERT_GE(d.length, 1U);
            // An invalid result must carry U+FFFD, and a valid one may carry it only when the
            // three bytes here really spell it, as in case 2.3.3.
            EXPECT_EQ(d.valid, d.code_point != bad || c.bytes.substr(at, 3) == "\xEF\xBF\xBD");
            all_valid = all_valid && d.valid;
            forward.push_back(d.code_point);
            at += d.length;
        }
        EXPECT_EQ(forward, c.decoded);
        // The whole text is valid exactly when no single step was invalid, which ties the
        // validator to the decoder.
        EXPECT_EQ(unicode_text::is_valid_utf8(c.bytes), all_valid);
        EXPECT_EQ(unicode_text::code_point_count(c.bytes), c.decoded.size());
    }
}

TEST(Utf8, DecodesWellFormedTextBackwardsAsForwards) {
    for (const Case& c : cases) {
        // Only well-formed cases are read backwards; the decoded lists of the others describe
        // pieces as met from the front.
        if (!unicode_text::is_valid_utf8(c.bytes)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        std::vector<char32_t> backward;
        // Here end is the offset just past the sequence to decode, and it moves down by that
        // sequence's length until it reaches the start of the text.
        for (std::size_t end = c.bytes.size(); end > 0;) {
            const unicode_text::Decoded d = unicode_text::decode_utf8_before(c.bytes, end);
            EXPECT_TRUE(d.valid);
            // Code points arrive last first, so inserting at the front restores text order for the
            // comparison.
            backward.insert(backward.begin(), d.code_point);
            end -= d.length;
        }
        EXPECT_EQ(backward, c.decoded);
    }
    // Behind ill-formed bytes nothing is decoded.
    EXPECT_FALSE(unicode_text::decode_utf8_before("a\xC0\xA0", 3).valid);
    EXPECT_FALSE(unicode_text::decode_utf8_before("a\xE2\x80", 3).valid);
    EXPECT_FALSE(unicode_text::decode_utf8_before("\x80", 1).valid);
}

TEST(Utf8, FindsWhereWellFormedTextStops) {
    // Two levels of optional are in play: no Utf8Fault means the text is well-formed, while a
    // Utf8Fault without an error length means the text ended inside a sequence that more bytes
    // could have completed.
    struct Fault {
        std::string_view bytes;
        std::optional<unicode_text::Utf8Fault> fault;
    };
    // E2 82 alone is cut short and has no length, but with "(" behind it the fault is known to be
    // 2 bytes long. F4 90 also ends early, yet 90 can never follow F4, so its length is 1 and not
    // open.
    const Fault faults[] = {
        {"ab\u00e9", std::nullopt},
        {"a\xFF", unicode_text::Utf8Fault{1, 1}},
        {"a\xC0\xAF", unicode_text::Utf8Fault{1, 1}},
        {"a\xC2", unicode_text::Utf8Fault{1, std::nullopt}},
        {"a\xE0\x80", unicode_text::Utf8Fault{1, 1}},
        {"\xE2\x82", unicode_text::Utf8Fault{0, std::nullopt}},
        {"\xE2\x82(", unicode_text::Utf8Fault{0, 2}},
        {"xy\xF0\x90\x80", unicode_text::Utf8Fault{2, std::nullopt}},
        {"\xF0\x90\x80(", unicode_text::Utf8Fault{0, 3}},
        {"\xED\xA0\x80", unicode_text::Utf8Fault{0, 1}},
        {"\xF4\x90", unicode_text::Utf8Fault{0, 1}},
    };
    for (const Fault& f : faults) {
        // Printed this way, bytes that are not printable show up as escapes in the failure
        // message.
        SCOPED_TRACE(testing::PrintToString(std::string(f.bytes)));
        const auto found = unicode_text::find_utf8_fault(f.bytes);
        // This has to stop the test on a mismatch, because the block below dereferences f.fault
        // once found holds a value.
        ASSERT_EQ(found.has_value(), f.fault.has_value());
        if (found) {
            EXPECT_EQ(found->valid_up_to, f.fault->valid_up_to);
            EXPECT_EQ(found->error_length, f.fault->error_length);
        }
    }
}

// ASCII is skipped a word at a time: a fault or a sequence is found wherever it lies against
// the words, after any run of ASCII and with any run behind it.
TEST(Utf8, FindsFaultsAndSequencesAfterAsciiRunsOfEveryLength) {
    // An empty error length means well-formed here, not cut short as in Utf8Fault, so a sequence
    // cut by the end of the text cannot be put in this table. The code point count covers all the
    // bytes: C0 AF has a first fault of length 1 but counts as 2.
    struct Inner {
        std::string_view bytes;
        std::optional<std::size_t> error_length;  // nothing: well-formed
        std::size_t code_points;
    };
    const Inner inners[] = {
        {"\xFF", 1, 1},
        {"\xC0\xAF", 1, 2},
        {"\xE2\x82(", 2, 2},
        {"\xC3\xA9", std::nullopt, 1},
        {"\xF0\x9F\x8E\xB5", std::nullopt, 1},
    };
    for (const Inner& inner : inners) {
        // If a word is eight bytes, runs of 0 to 17 put the sequence at each offset within a word,
        // and behind none, one or two whole words.
        for (std::size_t before = 0; before <= 17; ++before) {
            // With 0 the sequence ends the text; 1 and 9 leave a tail shorter and longer than
            // eight bytes.
            for (const std::size_t after : {0U, 1U, 9U}) {
                const std::string text =
                    std::string(before, 'a') + std::string(inner.bytes) + std::string(after, 'z');
                SCOPED_TRACE(testing::PrintToString(text));
                const auto fault = unicode_text::find_utf8_fault(text);
                ASSERT_EQ(fault.has_value(), inner.error_length.has_value());
                if (fault) {
                    EXPECT_EQ(fault->valid_up_to, before);
                    EXPECT_EQ(fault->error_length, inner.error_length);
                }
                // Three letters, C0 AF and one letter count as 3 + 2 + 1 = 6.
                EXPECT_EQ(unicode_text::code_point_count(text), before + inner.code_points + after);
            }
        }
    }
    EXPECT_EQ(unicode_text::code_point_count(std::string(1000, 'x')), 1000U);
    EXPECT_TRUE(unicode_text::is_valid_utf8(std::string(1000, 'x')));
}

// U+FFFD in the list comes out as EF BF BD, so a case's decoded list also yields the text expected
// after replacement.
std::string encoded(const std::vector<char32_t>& code_points) {
    std::string out;
    for (const char32_t c : code_points) {
        unicode_text::append_utf8(out, c);
    }
    return out;
}

// An empty field gives an empty string, and an odd last digit is dropped.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

TEST(Utf8, ReplacesEachIllFormedSequenceWithOneReplacementCharacter) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unicode_text::to_valid_utf8(c.bytes), encoded(c.decoded));
        // Wherever the sequence lies against the words that ASCII is skipped by.
        for (std::size_t before = 0; before <= 9; ++before) {
            const std::string ascii(before, 'a');
            // The letters behind matter too: a cut sequence now meets a byte that cannot continue
            // it instead of the end of the text, and must still become a single U+FFFD. With two
            // letters, C2 gives aa, EF BF BD, aa.
            EXPECT_EQ(unicode_text::to_valid_utf8(ascii + c.bytes + ascii),
                      ascii + encoded(c.decoded) + ascii);
        }
    }
    EXPECT_EQ(unicode_text::to_valid_utf8(""), "");
}

// The table replacement_reference.py writes with Python's decoder.
TEST(Utf8, ReplacesAsPythonsDecoderDoes) {
    const char* folder = std::getenv("QUORVANE_TEST_DATA");
    std::ifstream in(std::string(folder != nullptr ? folder : "tests/data") + "/utf8_replaced.txt");
    ASSERT_TRUE(in.good());
    std::size_t rows = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A row is the input in hex, one space, and the expected output in hex. When nothing
        // follows the space, the second field is the empty string.
        const auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string bytes = from_hex(std::string_view(line).substr(0, space));
        const std::string replaced = unicode_text::to_valid_utf8(bytes);
        EXPECT_EQ(replaced, from_hex(std::string_view(line).substr(space + 1))) << line;
        EXPECT_TRUE(unicode_text::is_valid_utf8(replaced)) << line;
        ++rows;
    }
    // Without a lower bound, a truncated table would pass with few or no rows compared.
    EXPECT_GE(rows, 2000U);
}

TEST(Utf8, EncodesEveryScalarValueAsItDecodes) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values and have no well-formed UTF-8, so they cannot make the
        // round trip.
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::string out;
        unicode_text::append_utf8(out, c);
        // The length grows at U+0080, U+0800 and U+10000: U+07FF takes 2 bytes and U+0800 takes 3.
        const std::size_t expected = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // ASSERT ends the test at the first wrong code point; a broken encoder would otherwise
        // report up to a million failures.
        ASSERT_EQ(out.size(), expected) << static_cast<unsigned>(c);
        const unicode_text::Decoded d = unicode_text::decode_utf8(out, 0);
        ASSERT_TRUE(d.valid && d.code_point == c && d.length == expected)
            << static_cast<unsigned>(c);
    }
}

}  // namespace
