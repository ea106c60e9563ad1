// Escaping: one text through each rule set the program uses, and the bytes escaping leaves
// alone (ill-formed sequences are never read past, and changed only where the rules replace
// them).
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <unicode_text/escape.hpp>
#include <unicode_text/utf8.hpp>

namespace {

const std::string sample("q\"b\\ n\n r\r t\t z\0 d\x7F u\x01 nel\xC2\x85 e\xC3\xA9 cut\xC2", 37);

TEST(TextEscape, EachRuleSetOnOneText) {
    struct Case {
        std::string_view name;
        unicode_text::EscapeRules rules;
        std::string expected;
        std::string text = sample;
    };
    const unicode_text::EscapeRules log_line{
        .quotes = false, .nul_short = false, .ill_formed_replaced = true};
    const Case cases[] = {
        {"debug text", unicode_text::EscapeRules{},
         R"(q\"b\\ n\n r\r t\t z\0 d\u{7f} u\u{1} nel\u{85} e)"
         "\xC3\xA9 cut\xC2"},
        {"log line", log_line,
         R"(q"b\ n\n r\r t\t z\u{0} d\u{7f} u\u{1} nel\u{85} e)"
         "\xC3\xA9 cut\xEF\xBF\xBD"},
        // A unit's serial string as a simulated host sent it: each ill-formed byte a U+FFFD.
        {"log line, ill-formed bytes", log_line,
         "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"
         R"(A1\n\u{85})",
         "\xC3\xA9\xFF\xFE"
         "A1\n\xC2\x85"},
        {"reader failure", unicode_text::EscapeRules{.c1_controls = false},
         R"(q\"b\\ n\n r\r t\t z\0 d\u{7f} u\u{1} nel)"
         "\xC2\x85 e\xC3\xA9 cut\xC2"},
        {"line breaks and quotes only",
         unicode_text::EscapeRules{.controls = false, .c1_controls = false},
         std::string(R"(q\"b\\ n\n r\r t\t z)") +
             std::string("\0 d\x7F u\x01 nel\xC2\x85 e\xC3\xA9 cut\xC2", 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "[";
        unicode_text::append_escaped(out, c.text, c.rules);
        EXPECT_EQ(out, "[" + c.expected);
        EXPECT_EQ(unicode_text::quoted(c.text, c.rules), "\"" + c.expected + "\"");
        if (c.rules.ill_formed_replaced) {
            EXPECT_TRUE(unicode_text::is_valid_utf8(out));
        }
    }
}

TEST(TextEscape, LeavesIllFormedBytesAsTheyAre) {
    // An overlong NUL and a surrogate are no controls to escape; a C1 control's bytes after a
    // cut-off lead still are one.
    EXPECT_EQ(unicode_text::quoted("\xC0\x80\xED\xA0\x80", {}), "\"\xC0\x80\xED\xA0\x80\"");
    EXPECT_EQ(unicode_text::quoted("\xE2\xC2\x9F", {}), "\"\xE2\\u{9f}\"");
    EXPECT_EQ(unicode_text::quoted("", {}), "\"\"");
}

}  // namespace
