/*
 * Checks how text is shaped, wrapped, aligned, hit-tested and cached, by comparing measurements of
 * short strings instead of stored images. Most tests build a Text with plain(), turn it into a
 * Paragraph through make() or with_spans(), and read back sizes, line counts and glyph boxes. The
 * resize test holds a resized paragraph against one made afresh, down to the pixels drawn()
 * returns. The cache tests feed a text::Cached one Text that changes step by step, so their
 * updates must stay in order: each result depends on what was asked for earlier.
 */
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include <ui/fonts.hpp>
#include <ui/render/software.hpp>
#include <ui/text.hpp>

namespace ui {
namespace {

using text::Difference;
using text::Paragraph;
using text::Text;

// With the default infinite width nothing wraps, so min_width() is the width of the whole line.
// The height is unbounded in either case, and size, font and line height keep their defaults,
// which the 15 × 1.3 check below relies on.
Text plain(std::string content, float width = infinity) {
    Text t;
    t.content = std::move(content);
    t.bounds = {width, infinity};
    return t;
}

TEST(Fonts, FiveFilesAreEmbedded) {
    const auto files = fonts::embedded();
    // This has to be an ASSERT: files[4] is read further down and would be out of range in a
    // shorter list.
    ASSERT_EQ(files.size(), 5u);
    for (const auto& f : files) {
        // Stops the test before the two byte reads if a file came out empty or cut short.
        ASSERT_GT(f.bytes.size(), 1000u) << f.name;
        // TrueType files start with 0x00010000.
        EXPECT_EQ(f.bytes[0], 0u) << f.name;
        EXPECT_EQ(f.bytes[1], 1u) << f.name;
    }
    // The position counts as well as the name: the icon font is the last of the five.
    EXPECT_EQ(files[4].name, "icons.ttf");
}

TEST(Paragraph, MeasuresWidthAndLineHeight) {
    const Paragraph one = Paragraph::make(plain("Quorvane"));
    const Paragraph two = Paragraph::make(plain("Quorvane Quorvane"));
    EXPECT_GT(one.min_width(), 40.0f);
    // Two words and the space between them must be wider than twice one word, so a dropped space
    // would fail here.
    EXPECT_GT(two.min_width(), 2.0f * one.min_width());
    // The default size is 15 and the default line height 1.3 times that, so 19.5. The measured
    // height below may be off by half a pixel, the computed line height may not.
    EXPECT_FLOAT_EQ(one.line_height(), 15.0f * 1.3f);
    EXPECT_NEAR(one.min_height(), 19.5f, 0.5f);
    EXPECT_EQ(one.line_count(), 1u);

    Text absolute = plain("Quorvane");
    // An absolute height replaces the factor: the line becomes 30 high instead of 19.5, with the
    // size still 15.
    absolute.line_height = LineHeight::absolute(30.0f);
    EXPECT_NEAR(Paragraph::make(absolute).min_height(), 30.0f, 0.5f);
}

TEST(Paragraph, WrapsAtItsBounds) {
    const Paragraph wide = Paragraph::make(plain("alpha beta gamma delta"));
    // Half of the measured one-line width cannot hold the text whatever the font's metrics are, so
    // at least one break is certain without a fixed pixel width.
    const Paragraph narrow =
        Paragraph::make(plain("alpha beta gamma delta", wide.min_width() / 2.0f));
    EXPECT_GE(narrow.line_count(), 2u);
    EXPECT_LE(narrow.min_width(), wide.min_width() / 2.0f + 0.01f);
    Text none = plain("alpha beta gamma delta", wide.min_width() / 2.0f);
    // With the same narrow bounds but no wrapping, the text stays on one line and runs past the
    // width.
    none.wrapping = text::Wrapping::None;
    EXPECT_EQ(Paragraph::make(none).line_count(), 1u);
}

TEST(Paragraph, SemiboldIsWiderThanRegular) {
    Text bold = plain("Quorvane settings");
    bold.font.weight = font::Weight::Semibold;
    // Both sides use the same string, so they would measure the same if the weight were ignored
    // and the regular face used.
    EXPECT_GT(Paragraph::make(bold).min_width(),
              Paragraph::make(plain("Quorvane settings")).min_width());
}

TEST(Paragraph, HitTestGivesByteOffsets) {
    // "é" takes two bytes: offsets must land on character boundaries.
    const Paragraph p = Paragraph::make(plain("a\xC3\xA9z"));
    // The text is four bytes but three characters, with the ranges 0–1, 1–3 and 3–4. The end is
    // exclusive, and each glyph starts where the one before it ends.
    const auto glyphs = p.glyphs();
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].start, 0u);
    EXPECT_EQ(glyphs[0].end, 1u);
    EXPECT_EQ(glyphs[1].start, 1u);
    EXPECT_EQ(glyphs[1].end, 3u);
    EXPECT_EQ(glyphs[2].start, 3u);
    EXPECT_EQ(glyphs[2].end, 4u);

    // Half a line down keeps every point below in the middle of the only line, so just x decides
    // the result.
    const float y = p.line_height() / 2.0f;
    // Points beside the text still give a value: left of it the offset is 0, right of it 4, the
    // byte length of the content.
    EXPECT_EQ(p.hit_test({-5.0f, y})->offset, 0u);
    EXPECT_EQ(p.hit_test({p.min_width() + 10.0f, y})->offset, 4u);
    // Left part of the second glyph: before it; right part: after it.
    const Rectangle e = glyphs[1].bounds;
    // A quarter of the way into "é" gives 1 and three quarters gives 3. Offset 2 would split the
    // character in two.
    EXPECT_EQ(p.hit_test({e.x + e.width * 0.25f, y})->offset, 1u);
    EXPECT_EQ(p.hit_test({e.x + e.width * 0.75f, y})->offset, 3u);
    EXPECT_TRUE(p.hit_test({e.x + e.width * 0.5f, y})->inside);
    // The caret at offset 3 stands between "é" and "z", on the right edge of the glyph whose range
    // ends there.
    EXPECT_NEAR(p.caret_position(3).x, e.x + e.width, 0.01f);
}

TEST(Paragraph, GlyphsOfAWrappedParagraphCountTheirLines) {
    const Paragraph p = Paragraph::make(plain("gain delay phase", 40.0f));
    const auto glyphs = p.glyphs();
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(glyphs.front().line, 0u);
    EXPECT_GE(glyphs.back().line, 2u);
    for (std::size_t i = 1; i < glyphs.size(); ++i) {
        // Lines only grow, and a new line starts lower down.
        ASSERT_GE(glyphs[i].line, glyphs[i - 1].line);
        // Heights are compared only where the line changes; neighbours on one line may share the
        // same y.
        if (glyphs[i].line > glyphs[i - 1].line) {
            EXPECT_GT(glyphs[i].bounds.y, glyphs[i - 1].bounds.y);
        }
    }
}

TEST(Paragraph, AnEmptyLineKeepsItsHeight) {
    // "\n\n" separates paragraphs of a message: the blank line between them must show, in
    // plain text and in spans alike.
    const text::Span spans[] = {
        {"Warning: ", std::nullopt, Font{"", font::Weight::Semibold}, Color::black, false, false},
        {"alpha\n\nbeta", std::nullopt, std::nullopt, Color::black, false, false}};
    // Both paragraphs have three lines, the middle one empty. In the spanned one the first line is
    // "Warning: alpha", so the break sits inside the second span.
    const Paragraph cases[] = {Paragraph::make(plain("alpha\n\nbeta")),
                               Paragraph::with_spans(plain(""), spans)};
    for (const Paragraph& p : cases) {
        EXPECT_EQ(p.line_count(), 3u) << p.content();
        EXPECT_NEAR(p.min_height(), 3.0f * p.line_height(), 0.5f) << p.content();
        const auto glyphs = p.glyphs();
        ASSERT_FALSE(glyphs.empty());
        EXPECT_NEAR(glyphs.back().bounds.y - glyphs.front().bounds.y, 2.0f * p.line_height(), 0.5f)
            << p.content();
    }
}

TEST(Paragraph, AlignmentPlacesTextInsideBounds) {
    Text t = plain("Hi", 200.0f);
    t.bounds.height = 100.0f;
    t.align_x = text::Horizontal::Right;
    t.align_y = text::Vertical::Bottom;
    const Paragraph p = Paragraph::make(t);
    const auto glyphs = p.glyphs();
    ASSERT_FALSE(glyphs.empty());
    // Glyph boxes are measured from the corner of the bounds and already include the alignment, so
    // the last one ends at 200 across and 100 down.
    EXPECT_NEAR(glyphs.back().bounds.right(), 200.0f, 0.5f);
    EXPECT_NEAR(glyphs.back().bounds.bottom(), 100.0f, 0.5f);
}

// The pixels of a paragraph drawn at the top left of a 300 × 120 frame at `scale`.
std::vector<std::uint8_t> drawn(const Paragraph& p, float scale) {
    render::SoftwareRenderer r;
    // The frame is sized in device pixels: scale 2 gives 600 × 240. The position and the clip
    // below are the same at both scales.
    r.begin_frame(static_cast<std::uint32_t>(300.0f * scale),
                  static_cast<std::uint32_t>(120.0f * scale), scale, Color::white);
    r.fill_paragraph(p, {4.0f, 4.0f}, Color::black, Rectangle{0.0f, 0.0f, 300.0f, 120.0f});
    r.end_frame();
    const auto pixels = r.pixels();
    // Copied into a vector, so the result does not depend on the renderer, which is gone once the
    // function returns.
    return {pixels.begin(), pixels.end()};
}

TEST(Paragraph, ResizedIsLaidOutAsMadeAtTheNewBounds) {
    // A resize keeps the shaped lines where Pango would lay them out alike; whichever way it
    // goes, the paragraph must be the one made at the new bounds.
    struct Case {
        const char* name;
        const char* content;
        Size first;
        Size second;  // width < 0: the first paragraph's own width
        text::Horizontal align = text::Horizontal::Left;
        text::Wrapping wrapping = text::Wrapping::Word;
    };
    // Each row holds the bounds a paragraph is made at and those it is resized to. Aligned rows
    // matter because glyphs move even when the lines stay: a centred line that fits both 200 and
    // 120 has 80 less room to share, so it shifts left by 40.
    const Case cases[] = {
        {"fitted to its own width", "0.250000   (-12.0 dBFS)", {400.0f, infinity}, {-1.0f, 20.0f}},
        {"wider room", "Output 3:", {100.0f, infinity}, {260.0f, 40.0f}},
        {"unbounded", "Gain", {100.0f, 30.0f}, {infinity, infinity}},
        {"two lines that fit", "alpha\nbeta gamma", {400.0f, infinity}, {-1.0f, 60.0f}},
        {"narrower: wraps", "alpha beta gamma delta", {400.0f, infinity}, {70.0f, infinity}},
        {"wrapped, then wider", "alpha beta gamma delta", {70.0f, infinity}, {400.0f, 80.0f}},
        {"centred", "Hi there", {200.0f, 40.0f}, {120.0f, 40.0f}, text::Horizontal::Center},
        {"right-aligned", "Hi there", {200.0f, 40.0f}, {-1.0f, 40.0f}, text::Horizontal::Right},
        {"right to left",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc",
         {300.0f, infinity},
         {-1.0f, 30.0f}},
        {"no wrapping, narrower",
         "alpha beta gamma",
         {400.0f, infinity},
         {30.0f, 30.0f},
         text::Horizontal::Left,
         text::Wrapping::None},
        {"trailing space", "Delay ", {400.0f, infinity}, {-1.0f, 30.0f}},
    };
    for (const float scale : {1.0f, 2.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            Text t = plain(c.content);
            t.align_x = c.align;
            t.wrapping = c.wrapping;
            // The text grows with the scale but the bounds do not, so at scale 2 the same rows are
            // tried with text of size 30 in the same room, where more of it may have to wrap.
            t.size = 15.0f * scale;
            t.bounds = c.first;
            const Paragraph first = Paragraph::make(t);
            Size second = c.second;
            // The paragraph's own width is known only after the first layout. It is the tightest
            // fit there is: the slightest rounding down would wrap a line that should stay whole.
            if (second.width < 0.0f) {
                second.width = first.min_width();
            }
            t.bounds = second;
            const Paragraph resized = first.resize(second);
            // Made from the same Text with only the bounds replaced, so a difference from the
            // resized paragraph can come only from the resize.
            const Paragraph made = Paragraph::make(t);

            EXPECT_EQ(resized.bounds(), second);
            EXPECT_EQ(resized.min_bounds(), made.min_bounds());
            EXPECT_EQ(resized.line_count(), made.line_count());
            const auto a = resized.glyphs();
            const auto b = made.glyphs();
            // Must stop the test on a mismatch, since the loop below indexes both lists by the
            // size of the first.
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].bounds, b[i].bounds) << "glyph " << i;
                EXPECT_EQ(a[i].line, b[i].line) << "glyph " << i;
            }
            // Covers every byte, including those in the middle of a two-byte Hebrew letter, and
            // the offset just past the end, where the caret stands after the last character.
            for (std::size_t offset = 0; offset <= t.content.size(); ++offset) {
                EXPECT_EQ(resized.caret_position(offset), made.caret_position(offset))
                    << "offset " << offset;
            }
            // Left of the text, near its start, further down where a second line may be, and to
            // the right of the bounds. In the "unbounded" row the last point has an infinite x,
            // and both paragraphs must still agree.
            for (const Point at : {Point{-3.0f, 5.0f}, Point{20.0f, 8.0f}, Point{45.0f, 30.0f},
                                   Point{second.width + 20.0f, 5.0f}}) {
                const auto x = resized.hit_test(at);
                const auto y = made.hit_test(at);
                ASSERT_EQ(x.has_value(), y.has_value());
                if (x) {
                    EXPECT_EQ(x->offset, y->offset);
                    EXPECT_EQ(x->inside, y->inside);
                }
            }
            EXPECT_TRUE(drawn(resized, scale) == drawn(made, scale)) << "the drawn pixels differ";
        }
    }
}

TEST(Paragraph, CachedReshapesOnlyOnChange) {
    text::Cached cached;
    Text t = plain("Gain", 100.0f);
    // The first update has nothing to compare with, so it counts as a change of shape.
    EXPECT_EQ(cached.update(t), Difference::Shape);
    const Paragraph first = cached.paragraph();
    EXPECT_EQ(cached.update(t), Difference::None);
    EXPECT_TRUE(cached.paragraph() == first);  // the same shared paragraph
    t.bounds.width = 120.0f;
    // A new width alone is reported as Bounds; only what changes the glyphs themselves, such as
    // the content below, is reported as Shape.
    EXPECT_EQ(cached.update(t), Difference::Bounds);
    EXPECT_EQ(cached.paragraph().bounds().width, 120.0f);
    t.content = "Delay";
    EXPECT_EQ(cached.update(t), Difference::Shape);
    EXPECT_EQ(cached.paragraph().content(), "Delay");
}

TEST(Paragraph, CachedKeepsTheOtherBoundsOfALayoutPass) {
    // A layout pass measures at the limit, then lays out at the size it resolved: the next pass
    // asks for the same two bounds and gets the paragraphs already laid out.
    text::Cached cached;
    Text t = plain("Gain", 400.0f);
    (void)cached.update(t);
    const Paragraph at_limit = cached.paragraph();
    t.bounds.width = 60.0f;
    EXPECT_EQ(cached.update(t), Difference::Bounds);
    const Paragraph resolved = cached.paragraph();
    t.bounds.width = 400.0f;
    // The result compares the Text with the previous one and does not say whether a layout was
    // done: it is Bounds even when a kept paragraph is handed out. The equality check that follows
    // is what shows the reuse.
    EXPECT_EQ(cached.update(t), Difference::Bounds);
    EXPECT_TRUE(cached.paragraph() == at_limit);
    t.bounds.width = 60.0f;
    EXPECT_EQ(cached.update(t), Difference::Bounds);
    EXPECT_TRUE(cached.paragraph() == resolved);
    EXPECT_EQ(cached.paragraph().bounds().width, 60.0f);
    // A new text forgets both.
    t.content = "Delay";
    (void)cached.update(t);
    // The cache has laid out 400 before, but for "Gain". Returning that paragraph for the same
    // width would show the old text.
    t.bounds.width = 400.0f;
    EXPECT_EQ(cached.update(t), Difference::Bounds);
    EXPECT_EQ(cached.paragraph().content(), "Delay");
    EXPECT_FALSE(cached.paragraph() == at_limit);
}

TEST(Paragraph, CachedKeepsEveryBoundsOfAFlexPass) {
    // A flex row measures a text child and then lays it out at its share, and the text asks for
    // two bounds each time: a second pass over the same four bounds lays nothing out again.
    text::Cached cached;
    Text t = plain("Gain", 400.0f);
    const std::array<float, 4> widths{400.0f, 60.0f, 300.0f, 55.0f};
    std::vector<Paragraph> first;
    // Fills the cache with four paragraphs, 400 being the oldest and 55 the newest.
    for (const float w : widths) {
        t.bounds.width = w;
        (void)cached.update(t);
        first.push_back(cached.paragraph());
    }
    for (int pass = 0; pass < 3; ++pass) {
        // Asking in the same order each time is the hardest case: a cache of three that drops the
        // oldest would always have just dropped the width asked for next.
        for (std::size_t i = 0; i < widths.size(); ++i) {
            t.bounds.width = widths[i];
            (void)cached.update(t);
            EXPECT_TRUE(cached.paragraph() == first[i])
                << "pass " << pass << ", width " << widths[i];
            EXPECT_EQ(cached.paragraph().bounds().width, widths[i]);
        }
    }
    // A fifth bounds makes room by forgetting the one asked for longest ago (400).
    t.bounds.width = 70.0f;
    (void)cached.update(t);
    // 70 pushed out 400, so 400 is laid out anew, with equal bounds but as another paragraph. That
    // in turn pushes out 60 and leaves 300, 55, 70 and 400.
    t.bounds.width = 400.0f;
    (void)cached.update(t);
    EXPECT_FALSE(cached.paragraph() == first[0]);
    EXPECT_EQ(cached.paragraph().bounds().width, 400.0f);
    // 55 has survived both replacements, so only the oldest entry goes each time, not the whole
    // cache.
    t.bounds.width = 55.0f;
    (void)cached.update(t);
    EXPECT_TRUE(cached.paragraph() == first[3]);
}

TEST(Paragraph, CachedKeepsASpannedText) {
    // Rich text (a name and its star) is not shaped again at every layout while its spans stay.
    text::Cached cached;
    std::vector<text::Span> spans(2);
    spans[0].text = "Output 3";
    spans[1].text = " *";
    spans[1].color = Color::rgb(0.8F, 0.1F, 0.1F);
    // The content matches the joined spans, so when the spans are dropped later the Text itself
    // has not changed.
    Text t = plain("Output 3 *", 400.0f);
    EXPECT_EQ(cached.update(t, spans), Difference::Shape);
    const Paragraph wide = cached.paragraph();
    t.bounds.width = 90.0f;
    EXPECT_EQ(cached.update(t, spans), Difference::Bounds);
    const Paragraph narrow = cached.paragraph();
    t.bounds.width = 400.0f;
    EXPECT_EQ(cached.update(t, spans), Difference::Bounds);
    EXPECT_TRUE(cached.paragraph() == wide);
    EXPECT_EQ(cached.update(t, spans), Difference::None);
    // Another colour, or no spans, shapes it again.
    spans[1].color = Color::rgb(0.1F, 0.1F, 0.8F);
    EXPECT_EQ(cached.update(t, spans), Difference::Shape);
    EXPECT_EQ(cached.update(t), Difference::Shape);
    t.bounds.width = 90.0f;
    EXPECT_EQ(cached.update(t), Difference::Bounds);
    // Same content and width as the narrow paragraph, but that one was shaped with spans and must
    // not come back for plain text.
    EXPECT_FALSE(cached.paragraph() == narrow);
}

TEST(Paragraph, IconFontHasTheWidgetGlyphs) {
    // A code point the icon font lacks is drawn as nothing (fallback off), so every glyph the
    // widgets use must have a width.
    const char* icons[] = {"\xEE\xA0\x80",     "\xE2\x9A\x99",     "\xEF\x84\x86", "\xEF\x84\x87",
                           "\xF0\x9F\x94\x8A", "\xF0\x9F\x93\x82", "\xE2\x9C\x93"};
    for (const char* icon : icons) {
        Text t = plain(icon);
        t.font = Font::with_name(icon_family);
        t.size = 16.0f;
        // A quarter of the size 16, clearly more than the missing glyph's nothing.
        EXPECT_GT(Paragraph::make(t).min_width(), 4.0f) << icon;
    }
}

TEST(Paragraph, SpansShareOneLine) {
    const text::Span spans[] = {{"Gain ", std::nullopt, std::nullopt, Color::black, false, false},
                                {"-3 dB", std::nullopt, Font{"", font::Weight::Semibold},
                                 Color::hex(0xD0342C), true, false}};
    // The Text passed in is empty: it supplies the settings, while the content is the spans joined
    // in order.
    const Paragraph p = Paragraph::with_spans(plain(""), spans);
    EXPECT_EQ(p.content(), "Gain -3 dB");
    EXPECT_EQ(p.line_count(), 1u);
    EXPECT_GT(p.min_width(), Paragraph::make(plain("Gain ")).min_width());
}

}  // namespace
}  // namespace ui
