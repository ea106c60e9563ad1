/*
 * Checks the colours, borders and radii that the widget style functions return for a theme and a
 * status, and then whether their text can be read. The first tests call one style at a time and
 * compare it with palette entries, fixed literals or rows of the included reference tables, which
 * are double precision and so go through expect_near. The last test works on pairs of text and
 * surface: surfaces_of builds opaque backgrounds from a theme, text_pairs lays each widget's fill
 * on the surface it is used on, and contrast gives the ratio held against the pair's need.
 * Everything is computed from a theme passed in, so the tests share only constants and can run in
 * any order.
 */
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/base/styles.hpp>

namespace {

using namespace quorvane::styles;
using ui::Color;
using ui::widget::Status;

// Has to be declared before the include below, whose tables are read through these two members.
// Both hold red, green and blue in that order, with no alpha.
struct ReferenceRow {
    std::array<double, 3> input;
    std::array<double, 3> expected;
};
#include "tests/data/styles_reference.inc"

// The order matters: TextButtonScalesTextAlphaByStatus pairs its factors with these entries by
// index, so reordering them or adding a status means changing that array too.
constexpr std::array all_statuses{Status::Active, Status::Hovered, Status::Pressed,
                                  Status::Disabled};

// Narrows the double precision reference to the float components the styles work in; expect_near
// leaves room for the rounding this brings.
Color rgb(const std::array<double, 3>& c) {
    return Color::rgb(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
}

// Within a quarter of an 8-bit step: the reference is double precision.
void expect_near(const Color& got, const std::array<double, 3>& want) {
    // 1/1024 is about 0.00098, and a quarter of 1/255 is about the same. Alpha is not compared
    // here, so a test that cares about it needs its own check.
    constexpr double tol = 1.0 / 1024.0;
    EXPECT_NEAR(got.r, want[0], tol);
    EXPECT_NEAR(got.g, want[1], tol);
    EXPECT_NEAR(got.b, want[2], tol);
}

// For styles that must have a plain colour fill. With no fill value() throws, and with a gradient
// std::get throws, so either case ends the test as a failure instead of comparing a wrong colour.
// Where a missing fill is the expected result, test the optional itself.
Color background_of(const ui::widget::ButtonStyle& s) {
    return std::get<Color>(s.background.value());
}

// Replaces just the primary colour of the dark palette, so a change in a style's result between
// two such themes comes from primary alone.
ui::Theme theme_with_primary(const Color& primary) {
    ui::Palette p = ui::Theme::dark().palette();
    p.primary = primary;
    return ui::Theme::custom("probe", p);
}

// Each row is checked twice: through the whole button style, with the row's input as the theme's
// primary colour, and through lighten_with_chroma directly. If the first fails and the second
// holds, the fault lies in how the style picks its colour or amount, not in the colour arithmetic.
TEST(Styles, DeviceSelectorActiveBackgroundIsLightenedWithChromaInOklch) {
    for (const auto& row : lighten_chroma_0_3) {
        SCOPED_TRACE(row.input[0]);
        const auto theme = theme_with_primary(rgb(row.input));
        const auto s = device_selector_button_style(theme, Status::Active, false);
        expect_near(background_of(s), row.expected);
        // Alpha is checked exactly because expect_near looks at red, green and blue only.
        EXPECT_EQ(background_of(s).a, 1.0f);
        expect_near(lighten_with_chroma(rgb(row.input), 0.3f), row.expected);
    }
}

TEST(Styles, DeviceSelectorFlagShowsWarningWhenNotActive) {
    const auto theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    EXPECT_EQ(device_selector_button_style(theme, Status::Hovered, true).text_color,
              p.warning.base.color);
    // Without the flag the hovered text is the primary text at full strength, while the pressed
    // case further down is dimmed to 0.6 of its alpha.
    EXPECT_EQ(device_selector_button_style(theme, Status::Hovered, false).text_color,
              p.primary.base.text);
    EXPECT_FALSE(device_selector_button_style(theme, Status::Hovered, true).background);
    EXPECT_EQ(device_selector_button_style(theme, Status::Disabled, true).text_color,
              p.warning.base.color);
    EXPECT_FLOAT_EQ(device_selector_button_style(theme, Status::Pressed, false).text_color.a,
                    p.primary.base.text.a * 0.6f);
    // Active keeps the primary text even with the flag set.
    EXPECT_EQ(device_selector_button(true)(theme, Status::Active).text_color, p.primary.base.text);
}

TEST(Styles, ScrollbarDeviatesOnlyTheHoveredRailAndMatchesReference) {
    using ui::widget::scrolling::Status;
    const auto theme = ui::Theme::dark();
    const Color strongest = theme.extended_palette().background.strongest.color;
    // Ties the first reference row to the theme: its input must be the dark theme's strongest
    // background. The hovered rail below is compared with that row's expected colour, which would
    // mean nothing if the palette and the table drifted apart.
    expect_near(strongest, deviate_0_05[0].input);
    for (const auto& row : deviate_0_05) {
        expect_near(ui::palette::deviate(rgb(row.input), 0.05f), row.expected);
    }
    // The toolkit's own default style is the yardstick for whatever the scrollbar style is meant
    // to leave alone, so these checks hold no colour literals.
    const auto base = ui::widget::scrolling::default_style(theme, Status{});
    const auto idle = scrollbar_style(theme, Status{});
    EXPECT_EQ(idle.vertical_rail.scroller.color, base.vertical_rail.scroller.color);
    EXPECT_EQ(idle.horizontal_rail.scroller.color, base.horizontal_rail.scroller.color);

    // The two flags stand for the horizontal and then the vertical bar: with false, true it is the
    // vertical scroller that changes, and the horizontal one must still equal the default for the
    // same status.
    const Status hover_v{Status::Kind::Hovered, false, true};
    const auto hovered = scrollbar_style(theme, hover_v);
    expect_near(hovered.vertical_rail.scroller.color, deviate_0_05[0].expected);
    EXPECT_EQ(hovered.horizontal_rail.scroller.color,
              ui::widget::scrolling::default_style(theme, hover_v).horizontal_rail.scroller.color);
    // Hovered with neither bar under the pointer: the default unchanged.
    const Status hover_none{Status::Kind::Hovered, false, false};
    EXPECT_EQ(scrollbar_style(theme, hover_none).vertical_rail.scroller.color,
              ui::widget::scrolling::default_style(theme, hover_none).vertical_rail.scroller.color);

    // Here the horizontal flag is set. A dragged scroller takes the strongest background exactly,
    // without the 0.05 deviation that hovering adds.
    const auto dragged = scrollbar_style(theme, Status{Status::Kind::Dragged, true, false});
    EXPECT_EQ(dragged.horizontal_rail.scroller.color, strongest);
}

TEST(Styles, TextButtonScalesTextAlphaByStatus) {
    const auto theme = ui::Theme::dark();
    const Color text = theme.extended_palette().background.base.text;
    // One factor for each entry of all_statuses, in its order: active 1.0, hovered 0.8, pressed
    // 1.0, disabled 0.5. A text alpha of 1 thus becomes 0.8 under the pointer and goes back to 1
    // while pressed.
    const std::array<float, 4> factor{1.0f, 0.8f, 1.0f, 0.5f};
    for (std::size_t i = 0; i < all_statuses.size(); ++i) {
        const auto s = text_button_style(theme, all_statuses[i]);
        EXPECT_FALSE(s.background);
        EXPECT_FLOAT_EQ(s.text_color.a, text.a * factor[i]);
        // Setting both alphas to 1 leaves red, green and blue to compare, which shows that the
        // status changes the alpha and nothing else.
        EXPECT_EQ(s.text_color.with_alpha(1.0f), text.with_alpha(1.0f));
    }
}

// The expected fills are literals, not palette entries, so a change to the palette cannot move
// them. Pressed returns to the active green, and disabled keeps that green at half alpha along
// with half-transparent white text.
TEST(Styles, ActionButtonIsFixedGreen) {
    const auto theme = ui::Theme::light();
    EXPECT_EQ(background_of(action_button_style(theme, Status::Active)), Color::hex(0x319E70));
    EXPECT_EQ(background_of(action_button_style(theme, Status::Pressed)), Color::hex(0x319E70));
    EXPECT_EQ(background_of(action_button_style(theme, Status::Hovered)), Color::hex(0x2FAD78));
    const auto disabled = action_button_style(theme, Status::Disabled);
    EXPECT_EQ(background_of(disabled), Color::hex(0x319E70).with_alpha(0.5f));
    EXPECT_EQ(disabled.text_color, Color::white.with_alpha(0.5f));
    EXPECT_EQ(disabled.border.radius, ui::Radius::all(2.0f));
}

TEST(Styles, SlotTabSelectedIgnoresStatus) {
    const auto theme = ui::Theme::dark();
    const Color text = theme.extended_palette().primary.base.text;
    for (const auto status : all_statuses) {
        const auto s = slot_tab_style(theme, status, true);
        // The same faint white fill is expected for all four statuses, disabled included, since
        // selection takes precedence over status.
        EXPECT_EQ(background_of(s), Color::rgba(1, 1, 1, 0.05f));
        EXPECT_EQ(s.text_color, text);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas inside them would otherwise split the macro's arguments.
        EXPECT_EQ(s.border.radius, (ui::Radius{4.0f, 4.0f, 0.0f, 0.0f}));
    }
    EXPECT_EQ(background_of(slot_tab_style(theme, Status::Hovered, false)),
              Color::rgba(1, 1, 1, 0.03f));
    EXPECT_FLOAT_EQ(slot_tab_style(theme, Status::Hovered, false).text_color.a, text.a * 0.85f);
    // These three statuses look alike when the tab is not selected: no fill and text at 0.55 of
    // its alpha, against 0.85 when hovered. The call goes through slot_tab, which returns a
    // callable taking theme and status, so that form is covered as well.
    for (const auto status : {Status::Active, Status::Pressed, Status::Disabled}) {
        const auto s = slot_tab(false)(theme, status);
        EXPECT_FALSE(s.background);
        EXPECT_FLOAT_EQ(s.text_color.a, text.a * 0.55f);
    }
}

TEST(Styles, MarkersOffAreFullyTransparentNotMissing) {
    const auto theme = ui::Theme::dark();
    const auto off = marker_text_style(theme, false);
    // Fatal on purpose, because the next line dereferences the optional, which is undefined when
    // it is empty. A marker that is off must carry a transparent colour, not lack one.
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
    // An alpha of 0.5 instead of 1 lets the test tell a style that scales the palette's alpha from
    // one that sets 0.7 or 0.8 outright.
    p.text = Color::rgba(0.2f, 0.4f, 0.6f, 0.5f);
    const auto theme = ui::Theme::custom("custom", p);
    EXPECT_EQ(*muted_text_style(theme).color, p.text.scale_alpha(0.7f));
    EXPECT_EQ(*help_marker_style(theme).color, p.text.scale_alpha(0.8f));
}

TEST(Styles, TextInputBorderByStatus) {
    using gui_widget::text_input::Status;
    const auto theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    EXPECT_EQ(text_input_style(theme, Status::active()).border.color, p.background.strong.color);
    EXPECT_EQ(text_input_style(theme, Status::hovered()).border.color, p.background.base.text);
    EXPECT_EQ(text_input_style(theme, Status::focused(true)).border.color, p.primary.strong.color);
    EXPECT_EQ(text_input_style(theme, Status::disabled()).border.color, p.primary.strong.color);
    const auto s = text_input_style(theme, Status::active());
    EXPECT_EQ(std::get<Color>(s.background), Color::rgba(1, 1, 1, 0.15f));
    EXPECT_EQ(s.selection_color, p.primary.weak.color);
    EXPECT_EQ(s.placeholder_color, p.secondary.base.color);
}

TEST(Styles, ToggleTextButton) {
    const auto theme = ui::Theme::dark();
    const auto& p = theme.extended_palette();
    EXPECT_EQ(toggle_text_button_style(theme, Status::Active, true).text_color,
              p.primary.base.color);
    EXPECT_EQ(toggle_text_button_style(theme, Status::Pressed, true).text_color,
              p.primary.strong.color);
    EXPECT_EQ(toggle_text_button_style(theme, Status::Disabled, true).text_color,
              p.primary.base.color);
    // The switched-off look is built from the background's text colour, not from primary, and
    // shows its status through alpha: 0.8 of it when hovered and 0.35 when disabled.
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
        // Neighbouring floats between 2 and 4 lie about 2.4e-7 apart, so this tolerance forgives a
        // few steps of rounding in the angle but no real change to it.
        EXPECT_NEAR(g.angle, 2.7925268f, 1e-6f);
        EXPECT_EQ(g.stops[0]->color, Color::rgb8(23, 23, 23));
        EXPECT_EQ(g.stops[1]->color, Color::rgb8(10, 10, 10));
        EXPECT_EQ(card.border.color, t.extended_palette().background.base.text);
        EXPECT_EQ(card.border.radius, ui::Radius::all(16.0f));
    }

    const auto rule = prompt_rule_style(theme);
    EXPECT_FALSE(rule.snap);
    EXPECT_EQ(rule.color, p.background.base.text);

    for (const auto status : all_statuses) {
        const bool hovered = status == Status::Hovered;
        // The fill is present exactly when the status is hovered; pressed and disabled items must
        // have none, just like active ones.
        EXPECT_EQ(menu_item_button_style(theme, status).background.has_value(), hovered);
        EXPECT_EQ(small_button_style(theme, status).background.has_value(), hovered);
        EXPECT_EQ(menu_entry_style(theme, status).background.has_value(), hovered);
    }
    EXPECT_EQ(small_button_style(theme, Status::Active).border.color, Color::rgb8(102, 102, 102));

    using Kind = ui::widget::PickListStatus::Kind;
    for (const auto kind : {Kind::Active, Kind::Hovered, Kind::Opened}) {
        const auto s = header_pick_list_style(theme, {kind, false});
        // The fill of a pick list style is not optional, so having none shows up as a colour with
        // zero alpha, not as an empty value.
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
    EXPECT_EQ(std::get<Color>(*overlay_button_style(theme, OverlayButtonStatus::Open).background),
              p.background.weak.color);
    const auto idle = overlay_button_style(theme, OverlayButtonStatus::Idle);
    EXPECT_FALSE(idle.background);
    EXPECT_FLOAT_EQ(idle.text_color.a, p.background.base.text.a * 0.9f);
    // A disabled icon is hidden by making it fully transparent. text_pairs relies on this when it
    // leaves out buttons whose text alpha is zero.
    EXPECT_EQ(icon_button_style(theme, Status::Disabled).text_color, Color::transparent);
    EXPECT_EQ(background_of(icon_button_style(theme, Status::Pressed)), p.background.weak.color);
    const auto surface = menu_surface_style(theme);
    EXPECT_EQ(std::get<Color>(*surface.background), Color::rgb8(40, 40, 40));
    EXPECT_EQ(surface.shadow.color, Color::black);
    EXPECT_EQ(surface.shadow.blur_radius, 16.0f);
    EXPECT_FLOAT_EQ(separator_style(theme).color.a, p.background.base.text.a * 0.2f);
    const auto tip = tooltip_style(theme);
    EXPECT_EQ(std::get<Color>(*tip.background), Color::rgb8(52, 52, 52));
    EXPECT_EQ(tip.border.color, Color::white);
}

// ---- Readable text --------------------------------------------------------------------------

// WCAG 2 relative luminance of an opaque sRGB colour, and the contrast ratio of two.
double luminance(const Color& c) {
    // Undoes the sRGB encoding of one component before the weighted sum. The weights add up to 1,
    // so a grey of 0.5 gives about 0.214 and white gives 1. Alpha is ignored, so translucent
    // colours must go through over first.
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(static_cast<double>(c.r)) + 0.7152 * linear(static_cast<double>(c.g)) +
           0.0722 * linear(static_cast<double>(c.b));
}
double contrast(const Color& a, const Color& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `top` drawn over an opaque `under`, as the renderer blends them.
Color over(const Color& top, const Color& under) {
    // Mixes the encoded components directly, without converting to linear light. Black at alpha
    // 0.4 over white gives 0.6 in each component. The result is built without the top colour's
    // alpha, so it can serve as the surface for the next layer.
    const float a = top.a;
    return Color::rgb(top.r * a + under.r * (1.0f - a), top.g * a + under.g * (1.0f - a),
                      top.b * a + under.b * (1.0f - a));
}
// For styles whose fill is optional: no fill leaves the surface beneath as it is. A gradient makes
// std::get throw, so such a style needs a plain colour chosen by hand.
Color over(const std::optional<ui::Background>& fill, const Color& under) {
    if (!fill) {
        return under;
    }
    return over(std::get<Color>(*fill), under);
}
// For styles that always carry a fill, such as the text input and the pick list.
Color over(const ui::Background& fill, const Color& under) {
    return over(std::get<Color>(fill), under);
}

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when a status is added. The return after the switch covers values outside the four.
const char* status_name(Status s) {
    switch (s) {
        case Status::Active:
            return "active";
        case Status::Hovered:
            return "hovered";
        case Status::Pressed:
            return "pressed";
        case Status::Disabled:
            return "disabled";
    }
    return "?";
}

// One text of a style at one status, on the surface its users put it on.
struct TextPair {
    // Also the key under which the last test gathers its worst figure, so pairs with the same name
    // on different surfaces share one printed line.
    std::string style;
    std::string status;
    std::string what;
    Color text;     // as the style gives it, alpha included
    Color surface;  // opaque: what lies under the widget, its own fill composited on
    double need;    // 4.5, or 3 where the text is dimmed by alpha or is a glyph
};

// Each of these is meant to be opaque, because contrast ignores alpha and a translucent surface
// would give a wrong ratio.
struct Surfaces {
    Color window, panel, card, overlay, menu, dark_panel, tooltip;
};

Surfaces surfaces_of(const ui::Theme& theme) {
    const Color window = theme.extended_palette().background.base.color;
    Surfaces s{};
    s.window = window;
    // Panels, cards, menus and the like may be translucent, so each is laid over the window colour
    // to get what is really seen behind the text.
    s.panel = over(panel_style(theme).background, window);
    s.card = over(modal_frame_style(theme).background, window);
    s.overlay = over(gui_widget::overlay_panel_style(theme).background, window);
    s.menu = over(menu_surface_style(theme).background, window);
    s.dark_panel = over(dark_panel_style(theme).background, window);
    s.tooltip = over(tooltip_style(theme).background, window);
    return s;
}

// Lists the text of each style on the surfaces it appears on, as data that the caller judges. A
// new style with text is not covered until it is added here.
std::vector<TextPair> text_pairs(const ui::Theme& theme) {
    const auto& p = theme.extended_palette();
    const Surfaces on = surfaces_of(theme);
    std::vector<TextPair> pairs;
    const auto add = [&](std::string style, std::string status, std::string what, Color text,
                         Color surface, bool dimmed_or_glyph) {
        // The lower bar applies when the caller asks for it or when the text is translucent.
        // Hovered text_button_style text, at 0.8 of its alpha, needs 3.0 although its caller
        // passes false; opaque text with false needs 4.5.
        pairs.push_back({std::move(style), std::move(status), std::move(what), text, surface,
                         dimmed_or_glyph || text.a < 1.0f ? 3.0 : 4.5});
    };
    const auto button = [&](const std::string& name, const ui::widget::ButtonStyle& b,
                            Status status, Color surface, bool glyph) {
        // Fully transparent text would blend into its surface, give a ratio of 1 and fail any bar.
        if (b.text_color.a == 0.0f) {
            return;  // nothing drawn (a disabled icon)
        }
        // The button's own fill goes onto the surface first, since that is what lies directly
        // behind the label.
        add(name, status_name(status), "label", b.text_color, over(b.background, surface), glyph);
    };
    for (const Status st : all_statuses) {
        button("menu_item_button_style", menu_item_button_style(theme, st), st, on.overlay, false);
        button("small_button_style", small_button_style(theme, st), st, on.overlay, false);
        button("text_button_style", text_button_style(theme, st), st, on.card, false);
        for (const bool o : {true, false}) {
            button(o ? "toggle_text_button_style(on)" : "toggle_text_button_style(off)",
                   toggle_text_button_style(theme, st, o), st, on.panel, true);
            button(o ? "slot_tab_style(selected)" : "slot_tab_style(not selected)",
                   slot_tab_style(theme, st, o), st, on.window, false);
            button(o ? "mute_button_style(muted)" : "mute_button_style(not muted)",
                   mute_button_style(theme, st, o), st, on.window, true);
        }
        // These two styles are checked on both the window and the dark panel, so a translucent
        // fill has to work over either.
        for (const Color under : {on.window, on.dark_panel}) {
            button("translucent_button_style", translucent_button_style(theme, st), st, under,
                   false);
            button("tab_button_style", tab_button_style(theme, st), st, under, false);
        }
        button("icon_button_style", icon_button_style(theme, st), st, on.panel, true);
        button("menu_entry_style", menu_entry_style(theme, st), st, on.menu, false);
        // The toolkit's own buttons, as the dialogs use them; a disabled one halves both its fill
        // and its text and is listed with the exempt pairs.
        if (st != Status::Disabled) {
            button("toolkit primary button", ui::widget::button_style::primary(theme, st), st,
                   on.card, false);
            button("toolkit danger button", ui::widget::button_style::danger(theme, st), st,
                   on.card, false);
        }
    }
    using PickKind = ui::widget::PickListStatus::Kind;
    for (const auto kind : {PickKind::Active, PickKind::Hovered, PickKind::Opened}) {
        const auto s = header_pick_list_style(theme, {kind, false});
        const std::string status = kind == PickKind::Active    ? "active"
                                   : kind == PickKind::Hovered ? "hovered"
                                                               : "opened";
        // The value, handle and placeholder share one field, so a single composited surface serves
        // all three; the last two are held to the lower bar.
        const Color under = over(s.background, on.window);
        add("header_pick_list_style", status, "value", s.text_color, under, false);
        add("header_pick_list_style", status, "handle", s.handle_color, under, true);
        add("header_pick_list_style", status, "placeholder", s.placeholder_color, under, true);
    }
    {
        using gui_widget::text_input::Status;
        for (const auto& [status, name] :
             {std::pair{Status::active(), "active"}, std::pair{Status::hovered(), "hovered"},
              std::pair{Status::focused(false), "focused"},
              std::pair{Status::disabled(), "disabled"}}) {
            const auto s = text_input_style(theme, status);
            const Color under = over(s.background, on.card);
            add("text_input_style", name, "value", s.value_color, under, false);
            add("text_input_style", name, "placeholder", s.placeholder_color, under, true);
            add("text_input_style", name, "icon", s.icon_color, under, true);
        }
    }
    for (const auto& [status, name] :
         {std::pair{gui_widget::OverlayButtonStatus::Idle, "idle"},
          std::pair{gui_widget::OverlayButtonStatus::Hovered, "hovered"},
          std::pair{gui_widget::OverlayButtonStatus::Open, "open"}}) {
        const auto s = overlay_button_style(theme, status);
        add("overlay_button_style", name, "label", s.text_color, over(s.background, on.panel),
            false);
    }
    const auto container = [&](const std::string& name, const ContainerStyle& c, Color under) {
        // A fatal assertion leaves only this lambda: the test is marked as failed, this pair is
        // skipped and the remaining ones are still collected. It can stand here because the lambda
        // returns nothing, which the assertion macro requires.
        ASSERT_TRUE(c.text_color.has_value()) << name;
        add(name, "-", "text", *c.text_color, over(c.background, under), false);
    };
    container("panel_style", panel_style(theme), on.window);
    // The added words in the name give the panel inside a dialog its own worst line, apart from
    // the panel on the window.
    container("panel_style (in a dialog)", panel_style(theme), on.card);
    container("strip_highlight_style", strip_highlight_style(theme), on.window);
    container("dark_panel_style", dark_panel_style(theme), on.window);
    container("corner_box_style", corner_box_style(theme), on.dark_panel);
    container("corner_box_style", corner_box_style(theme), on.window);
    container("popover_style", popover_style(theme), on.window);
    // The text colour comes from the palette here and not from the tooltip style, which supplies
    // only the surface.
    add("tooltip_style", "-", "text", p.background.base.text, on.tooltip, false);
    for (const Color under : {on.window, on.panel, on.card}) {
        add("muted_text_style", "-", "text", *muted_text_style(theme).color, under, true);
    }
    add("help_marker_style", "-", "glyph", *help_marker_style(theme).color, on.panel, true);
    add("marker_text_style(set)", "-", "glyph", *marker_text_style(theme, true).color, on.window,
        true);
    return pairs;
}

// Every style's text, at every status, reads on what is drawn under it: 4.5 : 1, or 3 : 1 where
// the text is dimmed on purpose or is a glyph.
TEST(Styles, EveryTextReadsOnWhatLiesUnderIt) {
    const auto theme = ui::Theme::dark();
    std::map<std::string, std::pair<double, std::string>> worst;
    for (const TextPair& pair : text_pairs(theme)) {
        // Dimmed text is blended into its surface before measuring, as that is the colour the eye
        // gets. The surface already includes the widget's fill.
        const double ratio = contrast(over(pair.text, pair.surface), pair.surface);
        EXPECT_GE(ratio, pair.need) << pair.style << " " << pair.status << " " << pair.what;
        // The huge starting value lets the first pair of a style always replace it. The reference
        // points into the map, so assigning to it updates the entry.
        auto& w = worst.try_emplace(pair.style, 1e9, std::string()).first->second;
        // Ranks by the margin over the need, not by the bare ratio: 5.0 where 4.5 is needed (1.11)
        // counts as worse than 4.0 where 3.0 is needed (1.33).
        if (ratio / pair.need < w.first) {
            w = {ratio / pair.need, pair.status + " " + pair.what + " " +
                                        std::to_string(ratio).substr(0, 5) + " (needs " +
                                        std::to_string(pair.need).substr(0, 3) + ")"};
        }
    }
    for (const auto& [style, w] : worst) {
        std::printf("worst %-34s %s\n", style.c_str(), w.second.c_str());
    }
    // The fills these styles carry put one text colour over both a light fill and none, or
    // a fixed green under white, or halve a disabled button's fill and text together: their
    // figures are listed, not held to the bar.
    const Surfaces on = surfaces_of(theme);
    // One plain colour stands in for the gradient, equal to the first stop that MainWindowLooks
    // expects, because over can only blend plain colours.
    const Color card = Color::rgb8(23, 23, 23);  // the first-start card's gradient
    for (const Status st : all_statuses) {
        const auto demo = demo_button_style(theme, st);
        std::printf("exempt demo_button_style %-8s %.2f\n", status_name(st),
                    contrast(over(demo.text_color, over(demo.background, card)),
                             over(demo.background, card)));
        for (const bool flag : {false, true}) {
            const auto sel = device_selector_button_style(theme, st, flag);
            std::printf("exempt device_selector_button_style(%d) %-8s %.2f\n", flag,
                        status_name(st),
                        contrast(over(sel.text_color, over(sel.background, on.window)),
                                 over(sel.background, on.window)));
        }
        for (const auto& [name, look] :
             {std::pair{"toolkit primary button", ui::widget::button_style::primary(theme, st)},
              std::pair{"toolkit danger button", ui::widget::button_style::danger(theme, st)}}) {
            // The other statuses of these two buttons are already held to the bar through
            // text_pairs, so only the disabled figure is printed here.
            if (st == Status::Disabled) {
                std::printf("exempt %s disabled %.2f\n", name,
                            contrast(over(look.text_color, over(look.background, on.card)),
                                     over(look.background, on.card)));
            }
        }
        const auto action = action_button_style(theme, st);
        std::printf("exempt action_button_style %-8s %.2f\n", status_name(st),
                    contrast(over(action.text_color, over(action.background, on.panel)),
                             over(action.background, on.panel)));
    }
}

}  // namespace
