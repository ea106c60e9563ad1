/*
 * Checks the colours a theme derives from its palette: which count as dark, how a shade is moved
 * lighter or darker, and whether text stays readable on the results. The first tests call the
 * palette functions directly with fixed colours; the later ones build whole themes, built in and
 * custom, and inspect the extended palette made from them. Readability is judged by contrast
 * ratio, and the order of shades by relative luminance.
 */
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include <ui/theme.hpp>

namespace ui {
namespace {

TEST(Theme, DarknessFollowsTheBackground) {
    EXPECT_FALSE(Theme::light().extended_palette().is_dark);
    EXPECT_TRUE(Theme::dark().extended_palette().is_dark);
    // The function takes any colour, not just backgrounds: this blue counts as dark and the amber
    // below as light.
    EXPECT_TRUE(palette::is_dark(Color::hex(0x3B6FD4)));
    EXPECT_FALSE(palette::is_dark(Color::hex(0xE0A400)));
}

TEST(Theme, DeviationMovesAwayFromItsSide) {
    const Color dark = Color::hex(0x202225);
    const Color light = Color::hex(0xF0F0F0);
    // The caller passes only an amount; the direction comes from the colour itself, lighter for a
    // dark one and darker for a light one.
    EXPECT_GT(palette::deviate(dark, 0.1f).relative_luminance(), dark.relative_luminance());
    EXPECT_LT(palette::deviate(light, 0.1f).relative_luminance(), light.relative_luminance());
    // An amount of 0 must survive the trip through the other colour space and back without moving
    // a single byte.
    EXPECT_EQ(palette::deviate(dark, 0.0f).to_rgba8(), dark.to_rgba8());
}

// Reference values worked out in OkLCh by hand-written double-precision code: lightening scales
// chroma by 2x / max(L, 0.05) + 1, darkening a low-chroma colour by min(0.2 / C, 100) x + 1.
TEST(Theme, DeviationScalesChroma) {
    struct Case {
        std::uint32_t rgb;
        float amount;
        std::array<int, 3> expected;
    };
    // The near-grey 0x202225 is (32, 34, 37) and becomes (80, 86, 95): blue leads red by 5 before
    // and by 15 after, which is the chroma growing. 0xF0F0F0 has practically no chroma, so the cap
    // of 100 bounds the division by C, and the result stays an even grey.
    const Case cases[] = {
        {0x3B6FD4, 0.1f, {62, 136, 255}}, {0x202225, 0.2f, {80, 86, 95}},
        {0xE0A400, 0.1f, {191, 133, 0}},  {0xF0F0F0, 0.05f, {223, 223, 223}},
        {0x1E8E4E, 0.05f, {0, 161, 84}},  {0xC8D8F0, 0.2f, {122, 153, 200}},
    };
    for (const auto& c : cases) {
        const auto got = palette::deviate(Color::hex(c.rgb), c.amount).to_rgba8();
        for (std::size_t i = 0; i < 3; ++i) {
            // One step of leeway per channel covers rounding to bytes and the gap between single
            // and double precision.
            EXPECT_NEAR(got[i], c.expected[i], 1) << std::hex << c.rgb << " channel " << i;
        }
        EXPECT_EQ(got[3], 255);
    }
}

TEST(Theme, EveryPairReadsWell) {
    for (const Theme& theme :
         {Theme::light(), Theme::dark(),
          Theme::custom("Warm",
                        {Color::hex(0xFFF4E0), Color::hex(0x302010), Color::hex(0xC05000),
                         Color::hex(0x208040), Color::hex(0xF0C000), Color::hex(0xB02020)})}) {
        const auto& e = theme.extended_palette();
        const palette::Pair pairs[] = {
            e.background.base,      e.background.weakest, e.background.weak, e.background.strong,
            e.background.strongest, e.primary.base,       e.primary.weak,    e.primary.strong,
            e.secondary.base,       e.success.base,       e.warning.base,    e.danger.base,
            e.danger.strong};
        for (const auto& p : pairs) {
            // 4.5 is the WCAG AA minimum for normal text. Each shade is checked with the text
            // colour stored beside it, not with the theme's own text colour.
            EXPECT_GE(contrast_ratio(p.color, p.text), 4.5f) << theme.name();
        }
    }
}

// A hovered button keeps its text: each role's strong shade still reads with the base shade's
// text, and moves away from the base as far as that allows.
TEST(Theme, StrongShadesKeepTheBaseText) {
    for (const Theme& theme :
         {Theme::light(), Theme::dark(),
          Theme::custom("Deep",
                        {Color::hex(0x101010), Color::hex(0xF0F0F0), Color::hex(0x2060D0),
                         Color::hex(0x208040), Color::hex(0xF0C000), Color::hex(0xB02020)})}) {
        const auto& e = theme.extended_palette();
        for (const palette::Role* role :
             {&e.primary, &e.secondary, &e.success, &e.warning, &e.danger}) {
            EXPECT_GE(contrast_ratio(role->strong.color, role->base.text), 4.5f) << theme.name();
            EXPECT_EQ(role->strong.text, role->base.text) << theme.name();
            // Without this check, a strong shade equal to the base would pass the two above, and
            // hovering would change nothing.
            EXPECT_NE(role->strong.color, role->base.color) << theme.name();
        }
    }
    // The dark theme pairs its primary with its light text, which reads on the dark background.
    const auto& dark = Theme::dark().extended_palette();
    EXPECT_EQ(dark.primary.base.text, Theme::dark().palette().text);
    EXPECT_GE(contrast_ratio(dark.primary.base.text, dark.background.base.color), 4.5f);
    // The button's fill needs only 3, the WCAG minimum for large text and interface parts, as it
    // is not body text itself.
    EXPECT_GE(contrast_ratio(dark.primary.base.color, dark.background.base.color), 3.0f);
}

TEST(Theme, BackgroundShadesStepTowardsTheText) {
    const auto& b = Theme::light().extended_palette().background;
    const float steps[] = {
        b.base.color.relative_luminance(),     b.weakest.color.relative_luminance(),
        b.weaker.color.relative_luminance(),   b.weak.color.relative_luminance(),
        b.neutral.color.relative_luminance(),  b.strong.color.relative_luminance(),
        b.stronger.color.relative_luminance(), b.strongest.color.relative_luminance()};
    // Compares each shade with the one before it, from base to strongest. The step must be strict,
    // so two equal neighbours fail, and the light theme's shades must get darker each time.
    for (std::size_t i = 1; i < std::size(steps); ++i) {
        EXPECT_LT(steps[i], steps[i - 1]) << i;
    }
}

TEST(Theme, CustomThemesKeepTheirNameAndPalette) {
    const Palette p{Color::black,         Color::white,         Color::hex(0x123456),
                    Color::hex(0x00FF00), Color::hex(0xFFFF00), Color::hex(0xFF0000)};
    const Theme t = Theme::custom("Device", p);
    EXPECT_EQ(t.name(), "Device");
    EXPECT_EQ(t.palette(), p);
    // The base shade is the palette's colour unchanged, even though this dark blue stands on a
    // black background; only the shades around it are derived.
    EXPECT_EQ(t.extended_palette().primary.base.color, p.primary);
    EXPECT_FALSE(t == Theme::dark());
}

}  // namespace
}  // namespace ui
