// Character classes against the Unicode Character Database: White_Space as PropList.txt lists
// it, and the control characters (general category Cc) as UnicodeData.txt gives them.
#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <unicode_text/classes.hpp>

namespace {

// PropList.txt (Unicode 15): every code point with the White_Space property.
bool listed_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

TEST(TextClasses, AgreeWithTheCharacterDatabase) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(unicode_text::is_white_space(c), listed_white_space(c))
            << static_cast<unsigned>(c);
        ASSERT_EQ(unicode_text::is_control(c), c < 0x20 || (c >= 0x7F && c <= 0x9F))
            << static_cast<unsigned>(c);
    }
}

TEST(TextClasses, TrimAndFindOnlyWellFormedWhiteSpace) {
    EXPECT_EQ(unicode_text::trim_white_space("\u3000\t a b\u2028\u00a0"), "a b");
    EXPECT_EQ(unicode_text::trim_white_space(" \u200b "),
              "\u200b");  // ZERO WIDTH SPACE is no space
    EXPECT_EQ(unicode_text::trim_white_space("  \n"), "");
    EXPECT_EQ(unicode_text::trim_white_space(""), "");
    // An overlong space and a line separator cut short by a bad byte are not white space, and
    // stop the trim.
    EXPECT_EQ(unicode_text::trim_white_space(" \xC0\xA0x\xE0\x80\xA0 "), "\xC0\xA0x\xE0\x80\xA0");
    EXPECT_EQ(unicode_text::trim_white_space(" \xE2\x80(x "), "\xE2\x80(x");
    EXPECT_EQ(unicode_text::trim_white_space("x \xE2\x80"), "x \xE2\x80");

    EXPECT_TRUE(unicode_text::contains_white_space("a\u1680b"));
    EXPECT_FALSE(
        unicode_text::contains_white_space("a\xC0\xA0"
                                           "b\xE2\x80\x28"));
    EXPECT_EQ(unicode_text::white_space_length("x\u205f", 1), 3U);
    EXPECT_EQ(unicode_text::white_space_length("x\u205f", 0), 0U);
    EXPECT_EQ(unicode_text::white_space_length("\xC2\x85", 0), 2U);  // NEXT LINE
    EXPECT_EQ(unicode_text::white_space_length("\xC2", 0), 0U);
}

// The six bytes the C locale's isspace names, and no other: each byte twice over, and on both
// sides of a word. No character beyond ASCII counts, not even NO-BREAK SPACE or NEXT LINE.
TEST(TextClasses, AsciiTrimTakesTheCLocalesSpaces) {
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const std::string b(1, static_cast<char>(byte));
        const bool space = std::isspace(byte) != 0;
        EXPECT_EQ(unicode_text::trim_ascii_white_space(b + "a b" + b),
                  space ? "a b" : b + "a b" + b)
            << byte;
        EXPECT_EQ(unicode_text::trim_ascii_white_space(b + b), space ? "" : b + b) << byte;
    }
    EXPECT_EQ(unicode_text::trim_ascii_white_space(" \t\n\v\f\rx\r\f\v\n\t "), "x");
    EXPECT_EQ(unicode_text::trim_ascii_white_space(""), "");
    EXPECT_EQ(unicode_text::trim_ascii_white_space("\u00a0x\u0085"), "\u00a0x\u0085");
    EXPECT_EQ(unicode_text::trim_ascii_white_space(" \u3000x\u3000 "), "\u3000x\u3000");
}

}  // namespace
