/*
 * Turns the theme, a widget's status and sometimes a flag into the colours, borders and radii that
 * the widgets are drawn with. The functions keep no state, so the same arguments give the same
 * style. Most colours come from the theme's extended palette, while others are fixed greys, greens
 * or translucent white laid over what is beneath. One helper lightens a colour through OkLab. The
 * last group wraps the functions that need a flag into callbacks that take just what the toolkit
 * passes.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <gui_widget/pick_list/options.hpp>
#include <quorvane/base/styles.hpp>

namespace quorvane::styles {

using ui::Background;
using ui::Border;
using ui::Color;
using ui::Radius;

namespace {

// Translucent white lightens whatever lies under it, so these fills follow the background without
// needing a palette entry. Stacked fills add up: a panel within a panel looks lighter than either
// alone.
constexpr Color white_at(float alpha) {
    return Color::rgba(1.0f, 1.0f, 1.0f, alpha);
}

const ui::palette::Extended& ext(const Theme& theme) {
    return theme.extended_palette();
}

// Has no width and no colour, so the radius is the one part left with an effect. A radius of 0
// gives square corners.
Border no_border(float radius) {
    return Border{Color::transparent, 0.0f, Radius::all(radius)};
}

bool hovered_or_pressed(Status status) {
    return status == Status::Hovered || status == Status::Pressed;
}

// OkLab through linear sRGB; kept here because the toolkit's own conversion is private to it.
struct Oklab {
    double l, a, b;
};
// Undoes the sRGB curve, because the OkLab matrices need linear light. Dark values use the
// straight part of the curve and the rest the power part: 0.5 becomes about 0.214.
double to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double to_srgb(double c) {
    // A colour changed in OkLab can fall outside the sRGB range, so each channel is cut to 0..1
    // before the curve is applied. The clamp on the result takes up rounding at the ends.
    c = std::clamp(c, 0.0, 1.0);
    const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(v, 0.0, 1.0);
}
// Mixes linear RGB into three cone-like responses, takes their cube roots and mixes those into
// lightness and two colour axes. Each row of the first matrix sums to about 1 and the last two
// rows of the second to about 0, so white gives l near 1 with a and b near 0, and greys keep a and
// b near 0.
Oklab to_oklab(const Color& c) {
    const double r = to_linear(static_cast<double>(c.r)), g = to_linear(static_cast<double>(c.g)),
                 b = to_linear(static_cast<double>(c.b));
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
// Runs the steps of to_oklab backwards: the cubes undo the cube roots, and the inverse matrix
// leads back to linear RGB. The two sets of constants belong together, so changing one alone would
// shift every colour that makes the round trip. OkLab has no alpha, so the caller hands it over.
Color from_oklab(const Oklab& o, float alpha) {
    const double l = std::pow(o.l + 0.3963377774 * o.a + 0.2158037573 * o.b, 3.0);
    const double m = std::pow(o.l - 0.1055613458 * o.a - 0.0638541728 * o.b, 3.0);
    const double s = std::pow(o.l - 0.0894841775 * o.a - 1.2914855480 * o.b, 3.0);
    return {static_cast<float>(to_srgb(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
            static_cast<float>(to_srgb(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
            static_cast<float>(to_srgb(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)),
            alpha};
}

}  // namespace

// Raises lightness by amount and strengthens the colour with it, since lightening alone would look
// washed out. With l at 0.5 and amount 0.3, the scale is 0.6 / 0.5 + 1 = 2.2 and l becomes 0.8.
// Greys stay grey, as their a and b are close to zero.
Color lighten_with_chroma(const Color& color, float amount) {
    Oklab o = to_oklab(color);
    // Uses the lightness from before the change, so it has to come before o.l is updated. The
    // floor of 0.05 keeps near-black colours from dividing by almost zero: with amount 0.3 the
    // scale stops at 13.
    const double scale = 2.0 * static_cast<double>(amount) / std::max(o.l, 0.05) + 1.0;
    o.a *= scale;
    o.b *= scale;
    o.l = std::min(1.0, o.l + static_cast<double>(amount));
    return from_oklab(o, color.a);
}

// ---- Main window -----------------------------------------------------------------------------

ContainerStyle backdrop_style(const Theme& theme) {
    // Shares the pick list's cover, so a change to that style changes this backdrop too.
    return gui_widget::pick_list::dimmed_cover_style(theme);
}

ContainerStyle modal_frame_style(const Theme& theme) {
    ContainerStyle s;
    s.background = Background{ext(theme).background.weak.color};
    s.border = no_border(10.0f);
    return s;
}

// A full-strength line in the text colour. separator_style draws the fainter kind, at a fifth of
// this strength.
RuleStyle prompt_rule_style(const Theme& theme) {
    RuleStyle s;
    s.color = ext(theme).background.base.text;
    s.radius = Radius{};
    s.fill_percent = 100.0f;
    s.snap = false;
    return s;
}

ContainerStyle start_card_style(const Theme& theme) {
    // The gradient takes its angle in radians; 160 degrees is about 2.79.
    ui::LinearGradient gradient(160.0f * std::numbers::pi_v<float> / 180.0f);
    gradient.add_stop(0.0f, Color::rgb8(23, 23, 23)).add_stop(1.0f, Color::rgb8(10, 10, 10));
    ContainerStyle s;
    s.background = Background{gradient};
    s.border = Border{ext(theme).background.base.text, 1.0f, Radius::all(16.0f)};
    return s;
}

// Only Hovered gets a fill, so the highlight goes away while the button is held down. Pressed and
// Disabled look the same as Active.
ButtonStyle menu_item_button_style(const Theme& theme, Status status) {
    ButtonStyle s;
    s.text_color = ext(theme).background.base.text;
    s.border = no_border(0.0f);
    if (status == Status::Hovered) {
        s.background = Background{white_at(0.2f)};
    }
    return s;
}

// Reacts to the pointer as menu_item_button_style does, but has a fixed grey outline that stays
// the same in every status.
ButtonStyle small_button_style(const Theme& theme, Status status) {
    ButtonStyle s;
    s.text_color = ext(theme).background.base.text;
    s.border = Border{Color::rgb8(102, 102, 102), 1.0f, Radius::all(5.0f)};
    if (status == Status::Hovered) {
        s.background = Background{white_at(0.2f)};
    }
    return s;
}

PickListStyle header_pick_list_style(const Theme& theme, PickListStatus status) {
    const auto& p = ext(theme);
    // Starts from the toolkit's default for this status, so a field not set below keeps the
    // toolkit's look.
    PickListStyle s = ui::widget::default_pick_list_style(theme, status);
    s.background = Background{Color::transparent};
    s.text_color = p.background.weak.text;
    s.handle_color = p.background.weak.text;
    s.placeholder_color = p.secondary.base.color;
    // Every state other than Active counts as lit and gets the accent outline.
    const bool lit = status.kind != PickListStatus::Kind::Active;
    s.border =
        Border{lit ? p.primary.strong.color : p.background.strong.color, 1.0f, Radius::all(2.0f)};
    return s;
}

// ---- Shared ----------------------------------------------------------------------------------

ContainerStyle tooltip_style(const Theme& theme) {
    (void)theme;
    // Uses fixed colours, so the tooltip looks the same under every theme.
    ContainerStyle s;
    s.background = Background{Color::rgb8(52, 52, 52)};
    s.border = Border{Color::white, 1.0f, Radius::all(4.0f)};
    return s;
}

// Shows its status through the strength of the text alone. Hovering fades it to 0.8 and pressing
// brings it back to full, so a click shows as a short brightening.
ButtonStyle text_button_style(const Theme& theme, Status status) {
    ButtonStyle s;
    const Color text = ext(theme).background.base.text;
    switch (status) {
        case Status::Hovered:
            s.text_color = text.scale_alpha(0.8f);
            break;
        case Status::Disabled:
            s.text_color = text.scale_alpha(0.5f);
            break;
        case Status::Active:
        case Status::Pressed:
            s.text_color = text;
            break;
    }
    s.border = no_border(0.0f);
    return s;
}

gui_widget::text_input::Style text_input_style(const Theme& theme,
                                               gui_widget::text_input::Status status) {
    using Kind = gui_widget::text_input::Status::Kind;
    const auto& p = ext(theme);
    gui_widget::text_input::Style s;
    s.background = Background{white_at(0.15f)};
    // The outline for Active; the switch replaces it for the other states. Disabled shares the
    // accent outline with Focused, so the outline does not tell those two apart.
    Color border = p.background.strong.color;
    switch (status.kind) {
        case Kind::Active:
            break;
        case Kind::Hovered:
            border = p.background.base.text;
            break;
        case Kind::Focused:
        case Kind::Disabled:
            border = p.primary.strong.color;
            break;
    }
    s.border = Border{border, 1.0f, Radius::all(2.0f)};
    s.icon_color = p.background.weak.text;
    s.placeholder_color = p.secondary.base.color;
    s.value_color = p.background.base.text;
    s.selection_color = p.primary.weak.color;
    return s;
}

// Fades the plain palette's text colour, not the extended palette's background text that most
// styles here use. help_marker_style does the same at 0.8.
TextStyle muted_text_style(const Theme& theme) {
    return TextStyle{theme.palette().text.scale_alpha(0.7f)};
}

ContainerStyle outlined_box_style(const Theme& theme) {
    (void)theme;
    // Sets the border alone; the fill and text colour keep their defaults.
    ContainerStyle s;
    s.border = Border{Color::white, 1.0f, Radius::all(4.0f)};
    return s;
}

// Leaves the toolkit's scrollbar as it is while Active and recolours just the draggable part in
// other states. The status carries a flag for each direction, so one rail, both or neither may
// change.
ui::widget::scrolling::Style scrollbar_style(const Theme& theme,
                                             ui::widget::scrolling::Status status) {
    using Kind = ui::widget::scrolling::Status::Kind;
    auto s = ui::widget::scrolling::default_style(theme, status);
    const Color strongest = ext(theme).background.strongest.color;
    if (status.kind == Kind::Active) {
        return s;
    }
    // Hovering shifts the colour slightly away from the strongest background shade; the remaining
    // states use that shade as it is.
    const Color scroller =
        status.kind == Kind::Hovered ? ui::palette::deviate(strongest, 0.05f) : strongest;
    if (status.vertical) {
        s.vertical_rail.scroller.color = scroller;
    }
    if (status.horizontal) {
        s.horizontal_rail.scroller.color = scroller;
    }
    return s;
}

ButtonStyle action_button_style(const Theme& theme, Status status) {
    (void)theme;
    // The greens are fixed, so this button keeps its colour under every theme. Hovering uses a
    // brighter green, and Disabled halves the alpha of both the fill and the text.
    const Color green = Color::hex(0x319E70);
    ButtonStyle s;
    s.text_color = Color::white;
    switch (status) {
        case Status::Active:
        case Status::Pressed:
            s.background = Background{green};
            break;
        case Status::Hovered:
            s.background = Background{Color::hex(0x2FAD78)};
            break;
        case Status::Disabled:
            s.background = Background{green.with_alpha(0.5f)};
            s.text_color = Color::white.with_alpha(0.5f);
            break;
    }
    s.border = no_border(2.0f);
    return s;
}

ContainerStyle popover_style(const Theme& theme) {
    const auto& p = ext(theme);
    ContainerStyle s;
    s.text_color = p.background.weak.text;
    s.background = Background{p.background.weak.color};
    s.border = Border{p.background.strong.color, 1.0f, Radius::all(6.0f)};
    return s;
}

// Also the base of strip_highlight_style, so a change to the fill or text colour here shows up
// there as well.
ContainerStyle panel_style(const Theme& theme) {
    ContainerStyle s;
    s.text_color = ext(theme).primary.base.text;
    s.background = Background{white_at(0.05f)};
    s.border = no_border(4.0f);
    return s;
}

// When on, the text takes the accent colour, and a stronger one under the pointer. When off, it is
// the normal text at 0.35, rising to 0.8 while hovered or pressed, so an off button remains
// readable but steps back.
ButtonStyle toggle_text_button_style(const Theme& theme, Status status, bool on) {
    const auto& p = ext(theme);
    const bool lit = hovered_or_pressed(status);
    ButtonStyle s;
    if (on) {
        s.text_color = lit ? p.primary.strong.color : p.primary.base.color;
    } else {
        s.text_color = p.background.base.text.scale_alpha(lit ? 0.8f : 0.35f);
    }
    s.border = no_border(0.0f);
    return s;
}

// The darkening counterpart of panel_style: the same text colour and corners, with a
// quarter-strength black in place of the faint white.
ContainerStyle dark_panel_style(const Theme& theme) {
    ContainerStyle s;
    s.text_color = ext(theme).primary.base.text;
    s.background = Background{Color::rgba(0.0f, 0.0f, 0.0f, 0.25f)};
    s.border = no_border(4.0f);
    return s;
}

ButtonStyle translucent_button_style(const Theme& theme, Status status) {
    const Color text = ext(theme).primary.base.text;
    ButtonStyle s;
    s.background = Background{white_at(status == Status::Hovered ? 0.25f : 0.2f)};
    // The two factors multiply, so disabled text ends at 0.5 * 0.9 = 0.45 of its alpha, against
    // 0.9 otherwise.
    s.text_color = status == Status::Disabled ? text.scale_alpha(0.5f).scale_alpha(0.9f)
                                              : text.scale_alpha(0.9f);
    s.border = no_border(2.0f);
    return s;
}

ContainerStyle corner_box_style(const Theme& theme) {
    ContainerStyle s;
    s.text_color = ext(theme).primary.base.text;
    s.background = Background{white_at(0.1f)};
    // One corner, the second, is left square while the other three are rounded by 4.
    s.border = Border{Color::transparent, 0.0f, Radius{4.0f, 0.0f, 4.0f, 4.0f}};
    return s;
}

ButtonStyle tab_button_style(const Theme& theme, Status status) {
    ButtonStyle s;
    s.background = Background{white_at(status == Status::Hovered ? 0.075f : 0.05f)};
    s.text_color = ext(theme).primary.base.text.scale_alpha(0.8f);
    // The first two corners are rounded and the last two are square. slot_tab_style uses the same
    // shape.
    s.border = Border{Color::transparent, 0.0f, Radius{4.0f, 4.0f, 0.0f, 0.0f}};
    return s;
}

ButtonStyle slot_tab_style(const Theme& theme, Status status, bool selected) {
    const Color text = ext(theme).primary.base.text;
    ButtonStyle s;
    // Selection is tested before hover, so pointing at the selected tab changes nothing. Its fill
    // is the same 0.05 white as panel_style's. Other tabs have faded text and get a fainter fill
    // of 0.03 only while hovered.
    if (selected) {
        s.background = Background{white_at(0.05f)};
        s.text_color = text;
    } else if (status == Status::Hovered) {
        s.background = Background{white_at(0.03f)};
        s.text_color = text.scale_alpha(0.85f);
    } else {
        s.text_color = text.scale_alpha(0.55f);
    }
    s.border = Border{Color::transparent, 0.0f, Radius{4.0f, 4.0f, 0.0f, 0.0f}};
    return s;
}

// An unset marker is painted transparent and not left out. marker_text_style hides its text in the
// same way, so both have to be given the same flag for the marker to appear or vanish as a whole.
ContainerStyle marker_fill_style(const Theme& theme, bool set) {
    ContainerStyle s;
    s.background = Background{set ? ext(theme).primary.base.color : Color::transparent};
    return s;
}

TextStyle marker_text_style(const Theme& theme, bool set) {
    return TextStyle{set ? ext(theme).primary.base.text : Color::transparent};
}

// The lightened accent fill belongs to Active alone; the other states set no fill and differ in
// text colour. The flag has no effect while Active. In the other states it turns the text to the
// warning colour, and without it Pressed and Disabled fade the text to 0.6.
ButtonStyle device_selector_button_style(const Theme& theme, Status status, bool flag) {
    const auto& p = ext(theme);
    const Color text = p.primary.base.text;
    ButtonStyle s;
    s.text_color = text;
    s.border = no_border(0.0f);
    switch (status) {
        case Status::Active:
            s.background = Background{lighten_with_chroma(p.primary.base.color, 0.3f)};
            break;
        case Status::Hovered:
            if (flag) {
                s.text_color = p.warning.base.color;
            }
            break;
        case Status::Pressed:
        case Status::Disabled:
            s.text_color = flag ? p.warning.base.color : text.scale_alpha(0.6f);
            break;
    }
    return s;
}

// Active has a half-white fill, which goes away in the other states. Hovered then keeps the full
// outline, while Pressed and Disabled fade it to 0.7. The text colour stays the same throughout.
ButtonStyle demo_button_style(const Theme& theme, Status status) {
    const Color text = ext(theme).primary.base.text;
    ButtonStyle s;
    s.text_color = text;
    s.border = Border{text, 1.0f, Radius::all(2.0f)};
    switch (status) {
        case Status::Active:
            s.background = Background{white_at(0.5f)};
            break;
        case Status::Hovered:
            break;
        case Status::Pressed:
        case Status::Disabled:
            s.border.color = text.scale_alpha(0.7f);
            break;
    }
    return s;
}

// ---- Chart toolbar ---------------------------------------------------------------------------

gui_widget::OverlayButtonStyle overlay_button_style(const Theme& theme,
                                                    gui_widget::OverlayButtonStatus status) {
    const auto& p = ext(theme);
    gui_widget::OverlayButtonStyle s;
    s.text_color = p.background.base.text;
    // Idle is the one state without a fill and with slightly faded text; all others share a single
    // highlighted look.
    if (status == gui_widget::OverlayButtonStatus::Idle) {
        s.text_color = s.text_color.scale_alpha(0.9f);
    } else {
        s.background = Background{p.background.weak.color};
    }
    s.border = no_border(4.0f);
    return s;
}

ButtonStyle icon_button_style(const Theme& theme, Status status) {
    const auto& p = ext(theme);
    ButtonStyle s;
    s.text_color = p.background.base.text;
    switch (status) {
        case Status::Hovered:
        case Status::Pressed:
            s.background = Background{p.background.weak.color};
            break;
        case Status::Active:
            s.text_color = s.text_color.scale_alpha(0.9f);
            break;
        case Status::Disabled:
            // Hides a disabled icon by colour alone, without removing it. The cases above use full
            // strength on a fill, or 0.9 at rest.
            s.text_color = Color::transparent;
            break;
    }
    s.border = no_border(4.0f);
    return s;
}

// Gives the same look as menu_item_button_style, so a change to one usually calls for the same
// change to the other.
ButtonStyle menu_entry_style(const Theme& theme, Status status) {
    ButtonStyle s;
    s.text_color = ext(theme).background.base.text;
    if (status == Status::Hovered) {
        s.background = Background{white_at(0.2f)};
    }
    s.border = no_border(0.0f);
    return s;
}

ContainerStyle menu_surface_style(const Theme& theme) {
    (void)theme;
    ContainerStyle s;
    s.background = Background{Color::rgb8(40, 40, 40)};
    s.border = Border{Color::rgb8(102, 102, 102), 1.0f, Radius::all(5.0f)};
    // The shadow is given no offset, so its blur of 16 spreads evenly to all sides. The outline
    // above matches that of small_button_style.
    s.shadow = ui::Shadow{Color::black, ui::Vector{}, 16.0f};
    return s;
}

RuleStyle separator_style(const Theme& theme) {
    RuleStyle s;
    s.color = ext(theme).background.base.text.scale_alpha(0.2f);
    s.radius = Radius{};
    s.fill_percent = 100.0f;
    return s;
}

TextStyle help_marker_style(const Theme& theme) {
    return TextStyle{theme.palette().text.scale_alpha(0.8f)};
}

ButtonStyle mute_button_style(const Theme& theme, Status status, bool muted) {
    (void)status;
    // The values are given by position, so they must follow the order of ButtonStyle's fields; the
    // first means no background. The status is ignored, and only muting changes the look, from
    // 0.95 to 0.6.
    return ButtonStyle{std::nullopt,
                       ext(theme).background.base.text.scale_alpha(muted ? 0.6f : 0.95f),
                       no_border(0.0f),
                       {}};
}

ui::widget::SliderStyle volume_slider_style(const Theme& theme, ui::widget::SliderStatus status) {
    const auto& p = ext(theme);
    ui::widget::SliderStyle s;
    // The part of the rail before the handle shows the status: a stronger accent on hover, a
    // weaker one during a drag and the base accent otherwise. The part after it does not change.
    s.rail.before = status == ui::widget::SliderStatus::Hovered   ? p.primary.strong.color
                    : status == ui::widget::SliderStatus::Dragged ? p.primary.weak.color
                                                                  : p.primary.base.color;
    s.rail.after = p.background.strong.color;
    s.rail.width = 4.0f;
    s.rail.radius = ui::Radius::all(2.0f);
    s.handle.shape = ui::widget::SliderStyle::Handle::Shape::Rectangle;
    s.handle.width = 4.0f;
    s.handle.radius = 50.0f;
    s.handle.background = white_at(0.85f);
    return s;
}

// Adds an accent outline to panel_style and keeps its radius of 4, so the corners do not change
// shape when the highlight comes and goes.
ContainerStyle strip_highlight_style(const Theme& theme) {
    ContainerStyle s = panel_style(theme);
    s.border = ui::Border{ext(theme).primary.strong.color, 1.0f, ui::Radius::all(4.0f)};
    return s;
}

// ---- Captured forms --------------------------------------------------------------------------

ui::widget::ButtonStyleFn toggle_text_button(bool on) {
    // The flag is captured by value, so the callback may outlive the caller's variable. It also
    // means the callback keeps the flag it was made with: when the flag changes, a new callback
    // has to be made. The same holds for the other wrappers below.
    return [on](const Theme& t, Status s) { return toggle_text_button_style(t, s, on); };
}
ui::widget::ButtonStyleFn slot_tab(bool selected) {
    return [selected](const Theme& t, Status s) { return slot_tab_style(t, s, selected); };
}
ui::widget::ContainerStyleFn marker_fill(bool set) {
    return [set](const Theme& t) { return marker_fill_style(t, set); };
}
ui::widget::TextStyleFn marker_text(bool set) {
    return [set](const Theme& t) { return marker_text_style(t, set); };
}
ui::widget::ButtonStyleFn device_selector_button(bool flag) {
    return [flag](const Theme& t, Status s) { return device_selector_button_style(t, s, flag); };
}
ui::widget::ButtonStyleFn mute_button(bool muted) {
    return [muted](const Theme& t, Status s) { return mute_button_style(t, s, muted); };
}

}  // namespace quorvane::styles
