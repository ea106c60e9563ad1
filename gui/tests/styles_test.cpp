/*
 * Calls the style functions with a theme and a widget status and compares the colours, borders and
 * alphas they return. Expected values come from three places: reference tables for the colour
 * arithmetic, the theme's own extended palette for colours that must follow the theme, and
 * literals for those that must not. Several styles are also called through their curried form,
 * such as slot_tab(false)(theme, status), which takes the flag first. Floating-point results get a
 * tolerance where arithmetic is involved, while colours passed through unchanged are compared
 * exactly.
 */
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include <quorvane/styles.hpp>

namespace {

using namespace quorvane::styles;
using ui::Color;
using ui::widget::Status;

// One input colour and the result wanted for it, as red, green and blue. Declared ahead of the
// include, whose tables the tests read through these two fields.
struct ReferenceRow {
    std::array<double, 3> input;
    std::array<double, 3> expected;
};
#include "data/styles_reference.inc"

// The order matters: the text button test pairs its alpha factors with these entries by index, so
// moving or inserting a status means changing that array too.
constexpr std::array all_statuses{Status::Active, Status::Hovered, Status::Pressed,
                                  Status::Disabled};

// Narrows the double-precision reference to the float channels Color uses, which is one reason
// expect_near needs a tolerance.
Color rgb(const std::array<double, 3>& c) {
    return Color::rgb(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
}

// Within a quarter of an 8-bit step: the reference is double precision.
void expect_near(const Color& got, const std::array<double, 3>& want) {
    constexpr double tol = 1.0 / 1024.0;
    // Alpha is not compared, since the reference rows hold three channels. A test that depends on
    // opacity checks it separately.
    EXPECT_NEAR(got.r, want[0], tol);
    EXPECT_NEAR(got.g, want[1], tol);
    EXPECT_NEAR(got.b, want[2], tol);
}

// Throws when the style has no background or when it holds something other than a plain colour, so
// the test fails there. Styles that may lack a background are tested through the optional itself.
Color background_of(const ui::widget::ButtonStyle& s) {
    return std::get<Color>(s.background.value());
}

// Starts from the dark palette and changes just the primary colour, so a reference input can be
// fed in as the primary and followed through a style.
ui::Theme theme_with_primary(const Color& primary) {
    ui::Palette p = ui::Theme::dark().palette();
    p.primary = primary;
    return ui::Theme::custom("probe", p);
}

// Each row is checked twice: through the whole style, with the input as the theme's primary, and
// through lighten_with_chroma directly. If just the first check fails, the fault lies in how the
// style picks its colour or amount, not in the colour arithmetic.
TEST(Styles, DeviceSelectorActiveBackgroundIsLightenedWithChromaInOklch) {
    for (const auto& row : lighten_chroma_0_3) {
        // Names the row by its red channel in a failure message, as the loop gives no index.
        SCOPED_TRACE(row.input[0]);
        const auto theme = theme_with_primary(rgb(row.input));
        const auto s = device_selector_button_style(theme, Status::Active, false);
        expect_near(background_of(s), row.expected);
        EXPECT_EQ(background_of(s).a, 1.0f);
        expect_near(lighten_with_chroma(rgb(row.input), 0.3f), row.expected);
    }
}

// The last argument is the flag. It swaps the text to the warning colour for the hovered and
// disabled statuses and brings no background with it.
TEST(Styles, DeviceSelectorFlagShowsWarningWhenNotActive) {
    const auto theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    EXPECT_EQ(device_selector_button_style(theme, Status::Hovered, true).text_color,
              p.warning.base.color);
    EXPECT_EQ(device_selector_button_style(theme, Status::Hovered, false).text_color,
              p.primary.base.text);
    EXPECT_FALSE(device_selector_button_style(theme, Status::Hovered, true).background);
    // A disabled selector with the flag shows the warning colour at full strength, so an exact
    // comparison is right here, whereas the pressed one without the flag has its alpha scaled by
    // 0.6.
    EXPECT_EQ(device_selector_button_style(theme, Status::Disabled, true).text_color,
              p.warning.base.color);
    EXPECT_FLOAT_EQ(device_selector_button_style(theme, Status::Pressed, false).text_color.a,
                    p.primary.base.text.a * 0.6f);
    // Active keeps the primary text even with the flag set.
    EXPECT_EQ(device_selector_button(true)(theme, Status::Active).text_color, p.primary.base.text);
}

// The local using declaration hides the button Status named at the top of the file, so Status here
// means the scrollable's status with its two rail flags.
TEST(Styles, ScrollbarDeviatesOnlyTheHoveredRailAndMatchesReference) {
    using ui::widget::scrolling::Status;
    const auto theme = ui::Theme::dark();
    const Color strongest = theme.extended_palette().background.strongest.color;
    // Ties the table to the theme: the first row has to start from the dark theme's strongest
    // background, because the hovered rail is compared with that row's result further down. If the
    // dark palette changes, this line fails first and shows that the table is out of step.
    expect_near(strongest, deviate_0_05[0].input);
    for (const auto& row : deviate_0_05) {
        expect_near(ui::palette::deviate(rgb(row.input), 0.05f), row.expected);
    }
    // With a default status the style must equal the library's default on both rails.
    const auto base = ui::widget::scrolling::default_style(theme, Status{});
    const auto idle = scrollbar_style(theme, Status{});
    EXPECT_EQ(idle.vertical_rail.scroller.color, base.vertical_rail.scroller.color);
    EXPECT_EQ(idle.horizontal_rail.scroller.color, base.horizontal_rail.scroller.color);

    // The flags after the kind are horizontal, then vertical. Here just the vertical scroller is
    // deviated, and the horizontal one has to match the library default for the same status.
    const Status hover_v{Status::Kind::Hovered, false, true};
    const auto hovered = scrollbar_style(theme, hover_v);
    expect_near(hovered.vertical_rail.scroller.color, deviate_0_05[0].expected);
    EXPECT_EQ(hovered.horizontal_rail.scroller.color,
              ui::widget::scrolling::default_style(theme, hover_v).horizontal_rail.scroller.color);
    // Hovered with neither bar under the pointer: the default unchanged.
    const Status hover_none{Status::Kind::Hovered, false, false};
    EXPECT_EQ(scrollbar_style(theme, hover_none).vertical_rail.scroller.color,
              ui::widget::scrolling::default_style(theme, hover_none).vertical_rail.scroller.color);

    // Dragging the horizontal scroller gives the plain strongest background, without the deviation
    // that hovering adds.
    const auto dragged = scrollbar_style(theme, Status{Status::Kind::Dragged, true, false});
    EXPECT_EQ(dragged.horizontal_rail.scroller.color, strongest);
}

TEST(Styles, TextButtonScalesTextAlphaByStatus) {
    const auto theme = ui::Theme::dark();
    const Color text = theme.extended_palette().background.base.text;
    // Indexed like all_statuses: active 1, hovered 0.8, pressed 1, disabled 0.5. A theme text
    // alpha of 1 would therefore give 0.8 under the pointer.
    const std::array<float, 4> factor{1.0f, 0.8f, 1.0f, 0.5f};
    for (std::size_t i = 0; i < all_statuses.size(); ++i) {
        const auto s = text_button_style(theme, all_statuses[i]);
        EXPECT_FALSE(s.background);
        EXPECT_FLOAT_EQ(s.text_color.a, text.a * factor[i]);
        // Setting both alphas to 1 leaves red, green and blue to compare, which proves that the
        // status changes the opacity and not the hue.
        EXPECT_EQ(s.text_color.with_alpha(1.0f), text.with_alpha(1.0f));
    }
}

// Literal colours are expected because this button does not take its green from the theme. Pressed
// looks the same as active, and hovered is the one status with a different green.
TEST(Styles, ActionButtonIsFixedGreen) {
    const auto theme = ui::Theme::light();
    EXPECT_EQ(background_of(action_button_style(theme, Status::Active)), Color::hex(0x319E70));
    EXPECT_EQ(background_of(action_button_style(theme, Status::Pressed)), Color::hex(0x319E70));
    EXPECT_EQ(background_of(action_button_style(theme, Status::Hovered)), Color::hex(0x2FAD78));
    const auto disabled = action_button_style(theme, Status::Disabled);
    // Disabling keeps the active green and halves the alpha of background and text alike.
    EXPECT_EQ(background_of(disabled), Color::hex(0x319E70).with_alpha(0.5f));
    EXPECT_EQ(disabled.text_color, Color::white.with_alpha(0.5f));
    EXPECT_EQ(disabled.border.radius, ui::Radius::all(2.0f));
}

TEST(Styles, SlotTabSelectedIgnoresStatus) {
    const auto theme = ui::Theme::dark();
    const Color text = theme.extended_palette().primary.base.text;
    // A selected tab gives the same result for the four statuses: a 5 percent white fill, unscaled
    // text, and a radius of 4 on two corners with the other two square.
    for (const auto status : all_statuses) {
        const auto s = slot_tab_style(theme, status, true);
        EXPECT_EQ(background_of(s), Color::rgba(1, 1, 1, 0.05f));
        EXPECT_EQ(s.text_color, text);
        EXPECT_EQ(s.border.radius, (ui::Radius{4.0f, 4.0f, 0.0f, 0.0f}));
    }
    // An unselected tab gets a fill just while hovered, fainter than the selected one at 3 percent
    // against 5, and its text rises from 0.55 to 0.85 of the theme's alpha.
    EXPECT_EQ(background_of(slot_tab_style(theme, Status::Hovered, false)),
              Color::rgba(1, 1, 1, 0.03f));
    EXPECT_FLOAT_EQ(slot_tab_style(theme, Status::Hovered, false).text_color.a, text.a * 0.85f);
    for (const auto status : {Status::Active, Status::Pressed, Status::Disabled}) {
        const auto s = slot_tab(false)(theme, status);
        EXPECT_FALSE(s.background);
        EXPECT_FLOAT_EQ(s.text_color.a, text.a * 0.55f);
    }
}

TEST(Styles, MarkersOffAreFullyTransparentNotMissing) {
    const auto theme = ui::Theme::dark();
    const auto off = marker_text_style(theme, false);
    // Stops the test if the colour is unset, since the next line dereferences it. An unset colour
    // and a transparent one are different results, and the style has to give the second.
    ASSERT_TRUE(off.color);
    EXPECT_EQ(*off.color, Color::transparent);
    EXPECT_EQ(*marker_text(true)(theme).color, theme.extended_palette().primary.base.text);
    const auto fill = marker_fill_style(theme, false);
    EXPECT_EQ(std::get<Color>(*fill.background), Color::transparent);
    EXPECT_EQ(std::get<Color>(*marker_fill(true)(theme).background),
              theme.extended_palette().primary.base.color);
}

TEST(Styles, MutedTextAndHelpMarkerFollowCustomPaletteText) {
    ui::Palette p = ui::Theme::dark().palette();
    // The half-transparent text is what makes this test tell scaling from replacing: 0.5 scaled by
    // 0.7 is 0.35 and by 0.8 is 0.4. With opaque text, a style that simply set the alpha to 0.7
    // would pass as well.
    p.text = Color::rgba(0.2f, 0.4f, 0.6f, 0.5f);
    const auto theme = ui::Theme::custom("custom", p);
    EXPECT_EQ(*muted_text_style(theme).color, p.text.scale_alpha(0.7f));
    EXPECT_EQ(*help_marker_style(theme).color, p.text.scale_alpha(0.8f));
}

// Status is the text input's own type here, built by functions instead of enumerators. Focused and
// disabled inputs share the strong primary border, while hovering uses the text colour.
TEST(Styles, TextInputBorderByStatus) {
    using gui_widget::text_input::Status;
    const auto theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    EXPECT_EQ(text_input_style(theme, Status::active()).border.color, p.background.strong.color);
    EXPECT_EQ(text_input_style(theme, Status::hovered()).border.color, p.background.base.text);
    EXPECT_EQ(text_input_style(theme, Status::focused(true)).border.color, p.primary.strong.color);
    EXPECT_EQ(text_input_style(theme, Status::disabled()).border.color, p.primary.strong.color);
    // Fill, selection and placeholder are checked for the active status alone.
    const auto s = text_input_style(theme, Status::active());
    EXPECT_EQ(std::get<Color>(s.background), Color::rgba(1, 1, 1, 0.15f));
    EXPECT_EQ(s.selection_color, p.primary.weak.color);
    EXPECT_EQ(s.placeholder_color, p.secondary.base.color);
}

// Switched on, the text takes the primary colour, with the strong shade while pressed and no
// dimming when disabled. Switched off, it is the theme's text with scaled alpha, 0.8 hovered and
// 0.35 disabled.
TEST(Styles, ToggleTextButton) {
    const auto theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    EXPECT_EQ(toggle_text_button_style(theme, Status::Active, true).text_color,
              p.primary.base.color);
    EXPECT_EQ(toggle_text_button_style(theme, Status::Pressed, true).text_color,
              p.primary.strong.color);
    EXPECT_EQ(toggle_text_button_style(theme, Status::Disabled, true).text_color,
              p.primary.base.color);
    EXPECT_FLOAT_EQ(toggle_text_button(false)(theme, Status::Hovered).text_color.a,
                    p.background.base.text.a * 0.8f);
    EXPECT_FLOAT_EQ(toggle_text_button(false)(theme, Status::Disabled).text_color.a,
                    p.background.base.text.a * 0.35f);
}

TEST(Styles, MainWindowLooks) {
    const auto theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    const auto backdrop = backdrop_style(theme);
    EXPECT_EQ(std::get<Color>(*backdrop.background), Color::rgba(0, 0, 0, 0.4f));
    EXPECT_EQ(backdrop.border.radius, ui::Radius::all(5.0f));

    // The first-start card keeps its gradient under every theme; only the border follows.
    for (const auto& t : {ui::Theme::dark(), ui::Theme::light()}) {
        const auto card = start_card_style(t);
        const auto& g = std::get<ui::Gradient>(*card.background);
        // The angle is in radians: 160 degrees times pi / 180 is 2.7925268.
        EXPECT_NEAR(g.angle, 2.7925268f, 1e-6f);
        EXPECT_EQ(g.stops[0]->color, Color::rgb8(23, 23, 23));
        EXPECT_EQ(g.stops[1]->color, Color::rgb8(10, 10, 10));
        EXPECT_EQ(card.border.color, t.extended_palette().background.base.text);
        EXPECT_EQ(card.border.radius, ui::Radius::all(16.0f));
    }

    const auto rule = prompt_rule_style(theme);
    EXPECT_FALSE(rule.snap);
    EXPECT_EQ(rule.color, p.background.base.text);

    // Three button styles share one rule: a background exists exactly when the status is Hovered,
    // so pressed and disabled have none either.
    for (const auto status : all_statuses) {
        const bool hovered = status == Status::Hovered;
        EXPECT_EQ(menu_item_button_style(theme, status).background.has_value(), hovered);
        EXPECT_EQ(small_button_style(theme, status).background.has_value(), hovered);
        EXPECT_EQ(menu_entry_style(theme, status).background.has_value(), hovered);
    }
    EXPECT_EQ(small_button_style(theme, Status::Active).border.color, Color::rgb8(102, 102, 102));

    using Kind = ui::widget::PickListStatus::Kind;
    // The fill must be fully transparent in each state, so the border alone shows the change:
    // background strong at rest, primary strong when hovered or opened.
    for (const auto kind : {Kind::Active, Kind::Hovered, Kind::Opened}) {
        const auto s = header_pick_list_style(theme, {kind, false});
        EXPECT_EQ(std::get<Color>(s.background).a, 0.0f);
        EXPECT_EQ(s.border.color,
                  kind == Kind::Active ? p.background.strong.color : p.primary.strong.color);
        EXPECT_EQ(s.text_color, p.background.weak.text);
    }
}

TEST(Styles, ChartToolbarLooks) {
    const auto theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    using gui_widget::OverlayButtonStatus;
    // An open overlay keeps a visible fill, while an idle one has none and slightly dimmed text.
    EXPECT_EQ(std::get<Color>(*overlay_button_style(theme, OverlayButtonStatus::Open).background),
              p.background.weak.color);
    const auto idle = overlay_button_style(theme, OverlayButtonStatus::Idle);
    EXPECT_FALSE(idle.background);
    EXPECT_FLOAT_EQ(idle.text_color.a, p.background.base.text.a * 0.9f);
    // A disabled icon button hides its icon altogether instead of dimming it.
    EXPECT_EQ(icon_button_style(theme, Status::Disabled).text_color, Color::transparent);
    EXPECT_EQ(background_of(icon_button_style(theme, Status::Pressed)), p.background.weak.color);
    const auto surface = menu_surface_style(theme);
    // Menu and tooltip surfaces use fixed greys, so they are compared with literals, not with the
    // palette.
    EXPECT_EQ(std::get<Color>(*surface.background), Color::rgb8(40, 40, 40));
    EXPECT_EQ(surface.shadow.color, Color::black);
    EXPECT_EQ(surface.shadow.blur_radius, 16.0f);
    EXPECT_FLOAT_EQ(separator_style(theme).color.a, p.background.base.text.a * 0.2f);
    const auto tip = tooltip_style(theme);
    EXPECT_EQ(std::get<Color>(*tip.background), Color::rgb8(52, 52, 52));
    EXPECT_EQ(tip.border.color, Color::white);
}

}  // namespace
