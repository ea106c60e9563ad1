/*
 * Tests the free-text notes kept beside a profile: one general text and one per output. The first
 * tests cover creating, resizing and setting the list of output notes; the rest cover
 * validate_annotations, which limits length, refuses control characters and reports a single
 * failure with its path. Each validation case starts from fresh annotations and spoils chosen
 * texts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/document/annotations.hpp>

namespace {

using namespace dsp_protocol::profile::document;

// Builds long texts from a unit of several bytes, so that the byte count and the character count
// differ.
std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

TEST(Annotations, NewHasEmptyTextsPerOutput) {
    const auto a = new_annotations(8);
    EXPECT_TRUE(a.notes.empty());
    EXPECT_EQ(a.output_notes, std::vector<std::string>(8));
    EXPECT_EQ(new_annotations(4).output_notes.size(), 4U);
}

TEST(Annotations, ResizeDropsOrPads) {
    auto a = new_annotations(8);
    for (std::size_t i = 0; i < 8; ++i) {
        a.output_notes[i] = "out " + std::to_string(i);
    }
    const auto four = resize_output_notes(a, 4);
    EXPECT_EQ(four.output_notes, (std::vector<std::string>{"out 0", "out 1", "out 2", "out 3"}));
    // Growing the shortened list again shows that dropped notes are gone: outputs 4 to 7 come back
    // empty.
    const auto eight = resize_output_notes(four, 8);
    EXPECT_EQ(eight.output_notes,
              (std::vector<std::string>{"out 0", "out 1", "out 2", "out 3", "", "", "", ""}));
}

TEST(Annotations, SetGrowsTheListToTheIndex) {
    auto a = new_annotations(4);
    a.output_notes[1] = "kept";
    // Index 6 on a list of 4 grows it to 7 entries, with empty texts in the gap. The later write
    // at index 1 replaces in place and must not shrink the list.
    set_output_notes(a, 6, "woofer");
    EXPECT_EQ(a.output_notes, (std::vector<std::string>{"", "kept", "", "", "", "", "woofer"}));
    set_output_notes(a, 1, "replaced");
    EXPECT_EQ(a.output_notes[1], "replaced");
    EXPECT_EQ(a.output_notes.size(), 7U);
}

TEST(Annotations, LengthCountsCharactersNotBytes) {
    struct Case {
        std::string what;
        std::string text;
        std::optional<std::size_t> too_long;
    };
    // 750,000 two-byte characters take 1,500,000 bytes and still pass, so a limit on bytes would
    // fail here. In the last case 4,000,004 bytes must be reported as 1,000,001 characters.
    const std::vector<Case> cases{
        {"exactly the limit", std::string(1'000'000, 'a'), std::nullopt},
        {"one over", std::string(1'000'001, 'a'), 1'000'001},
        {"two-byte characters", repeat("\xC3\xA9", 750'000), std::nullopt},
        {"four-byte characters over", repeat("\xF0\x9F\x8E\xB5", 1'000'001), 1'000'001},
    };
    for (const auto& c : cases) {
        Annotations a = new_annotations(4);
        a.notes = c.text;
        const auto result = validate_annotations(a);
        if (!c.too_long) {
            EXPECT_TRUE(result.has_value()) << c.what;
            continue;
        }
        // Stops the test here, because reading error() from a result that holds a value is not
        // allowed.
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), (NotesError{"notes", TooLong{1'000'000, *c.too_long}})) << c.what;
        EXPECT_EQ(to_string(result.error().problem),
                  "at most 1000000 characters, found " + std::to_string(*c.too_long));
    }
}

TEST(Annotations, ControlCharactersAreRefusedExceptTabAndLineFeed) {
    struct Case {
        std::string text;
        bool passes;
    };
    // The C1 controls run from U+0080 to U+009F, so both ends are tested, and U+00A0 just after
    // them must pass. The text with a zero byte is given its length of 8, since a plain literal
    // would be cut at the zero.
    const std::vector<Case> cases{
        {"tab\tand\nline feed", true},
        {"no\u00A0break space", true},
        {"accents \xC3\xA9 and emoji \xF0\x9F\x8E\xB5", true},
        {"", true},
        {"carriage\rreturn", false},
        {std::string("nul\0byte", 8), false},
        {"escape\x1B", false},
        {"delete\x7F", false},
        {"next line \u0085", false},
        {"\u0080 first C1", false},
        {"last C1 \u009F", false},
    };
    for (const auto& c : cases) {
        Annotations a = new_annotations(4);
        // Only output 2 gets the text, so the expected path also proves that the index is reported
        // from 0.
        a.output_notes[2] = c.text;
        const auto result = validate_annotations(a);
        EXPECT_EQ(result.has_value(), c.passes) << c.text;
        if (!c.passes && !result) {
            EXPECT_EQ(result.error(), (NotesError{"outputs[2].notes", ControlCharacters{}}));
            EXPECT_EQ(to_string(result.error().problem), "must not contain control characters");
        }
    }
}

// Starts with several bad texts and mends them one at a time. The general notes are reported
// before the outputs, and the outputs in ascending order.
TEST(Annotations, ReportsTheFirstFailureInOrder) {
    Annotations a = new_annotations(8);
    a.notes = std::string(1'000'001, 'x');
    a.output_notes[0] = "bad\r";
    const auto first = validate_annotations(a);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().path, "notes");
    EXPECT_TRUE(std::holds_alternative<TooLong>(first.error().problem));

    a.notes = "fine";
    // Output 0 is still bad at this point, so output 5 must not be reported yet.
    a.output_notes[5] = "\x01";
    const auto second = validate_annotations(a);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().path, "outputs[0].notes");

    a.output_notes[0] = "fine";
    const auto third = validate_annotations(a);
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().path, "outputs[5].notes");

    // A too-long text with a control character reports the length.
    a.output_notes[5] = std::string(1'000'001, 'x') + "\r";
    // The count includes the control character: 1,000,001 letters plus one carriage return make
    // 1,000,002.
    const auto fourth = validate_annotations(a);
    ASSERT_FALSE(fourth.has_value());
    EXPECT_EQ(fourth.error(), (NotesError{"outputs[5].notes", TooLong{1'000'000, 1'000'002}}));
}

}  // namespace
