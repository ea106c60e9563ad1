#include <algorithm>
#include <cmath>

#include <ui/theme.hpp>

namespace ui {
namespace palette {

namespace {
struct Oklab {
    float l, a, b;
};
float to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float to_srgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
Oklab to_oklab(const Color& c) {
    const float r = to_linear(c.r), g = to_linear(c.g), b = to_linear(c.b);
    const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}
Color from_oklab(const Oklab& o, float alpha) {
    const float l = std::pow(o.l + 0.3963377774f * o.a + 0.2158037573f * o.b, 3.0f);
    const float m = std::pow(o.l - 0.1055613458f * o.a - 0.0638541728f * o.b, 3.0f);
    const float s = std::pow(o.l - 0.0894841775f * o.a - 1.2914855480f * o.b, 3.0f);
    return {to_srgb(4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s),
            to_srgb(-1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s),
            to_srgb(-0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s), alpha};
}
}  // namespace

bool is_dark(const Color& color) {
    return to_oklab(color).l < 0.6f;
}

Color lighten(const Color& color, float amount) {
    Oklab o = to_oklab(color);
    o.l = std::min(1.0f, o.l + amount);
    return from_oklab(o, color.a);
}

Color darken(const Color& color, float amount) {
    Oklab o = to_oklab(color);
    o.l = std::max(0.0f, o.l - amount);
    return from_oklab(o, color.a);
}

// In OkLCh: a dark colour is lightened and gains chroma in proportion to how dark it was; a
// light one is darkened, and a nearly grey one gains chroma so the shift stays visible.
Color deviate(const Color& color, float amount) {
    Oklab o = to_oklab(color);
    const float chroma = std::hypot(o.a, o.b);
    float scale = 1.0f;
    if (o.l < 0.6f) {
        scale = 2.0f * amount / std::max(o.l, 0.05f) + 1.0f;
        o.l = std::min(1.0f, o.l + amount);
    } else {
        if (chroma > 0.0f && chroma < (1.0f - o.l) * 0.5f) {
            scale = std::min(0.2f / chroma, 100.0f) * amount + 1.0f;
        }
        o.l = std::max(0.0f, o.l - amount);
    }
    o.a *= scale;
    o.b *= scale;
    return from_oklab(o, color.a);
}

Color readable(const Color& background, const Color& text) {
    if (contrast_ratio(background, text) >= 4.5f) {
        return text;
    }
    return contrast_ratio(background, Color::white) >= contrast_ratio(background, Color::black)
               ? Color::white
               : Color::black;
}

Pair Pair::make(const Color& color, const Color& text) {
    return {color, readable(color, text)};
}

Background Background::generate(const Color& base, const Color& text) {
    auto step = [&](float t) { return Pair::make(base.mix(text, t), text); };
    return {Pair::make(base, text),
            step(0.03f),
            step(0.07f),
            step(0.12f),
            step(0.2f),
            step(0.3f),
            step(0.45f),
            step(0.6f)};
}

namespace {
// The strong shade (a button's hover) moves away from the background, but never so far that the
// base shade's text stops reading on it: a hovered button keeps its text.
Color strong_shade(const Color& base, const Color& background, const Color& base_text) {
    const auto moved = [&](float amount) {
        return is_dark(background) ? lighten(base, amount) : darken(base, amount);
    };
    constexpr float most = 0.1f;
    if (contrast_ratio(moved(most), base_text) >= 4.5f || contrast_ratio(base, base_text) < 4.5f) {
        return moved(most);
    }
    float lo = 0.0f, hi = most;
    for (int i = 0; i < 20; ++i) {
        const float mid = 0.5f * (lo + hi);
        (contrast_ratio(moved(mid), base_text) >= 4.5f ? lo : hi) = mid;
    }
    return moved(lo);
}
}  // namespace

Role Role::generate(const Color& base, const Color& background, const Color& text) {
    const Color weak = base.mix(background, 0.4f);
    const Pair base_pair = Pair::make(base, text);
    const Color strong = strong_shade(base, background, base_pair.text);
    return {base_pair, Pair::make(weak, text), Pair::make(strong, base_pair.text)};
}

Extended Extended::generate(const Palette& p) {
    Extended e;
    e.background = Background::generate(p.background, p.text);
    e.primary = Role::generate(p.primary, p.background, p.text);
    // Placeholders and secondary texts take this colour: light enough to read as a dimmed text.
    e.secondary = Role::generate(p.background.mix(p.text, 0.65f), p.background, p.text);
    e.success = Role::generate(p.success, p.background, p.text);
    e.warning = Role::generate(p.warning, p.background, p.text);
    e.danger = Role::generate(p.danger, p.background, p.text);
    e.is_dark = palette::is_dark(p.background);
    return e;
}

}  // namespace palette

namespace {
const Palette light_palette{Color::white,         Color::black,         Color::hex(0x3B6FD4),
                            Color::hex(0x1E8E4E), Color::hex(0xE0A400), Color::hex(0xD0342C)};
// The dark theme's primary is deep enough for the light text it pairs with, which reads on the
// primary and on the dark surfaces alike; the primary itself still stands out as a glyph there.
const Palette dark_palette{Color::hex(0x121316), Color::hex(0xF5F5F5), Color::hex(0x2D68DC),
                           Color::hex(0x3CB371), Color::hex(0xF0B429), Color::hex(0xE5534B)};
}  // namespace

Theme::Theme(std::string name, const Palette& palette)
    : name_(std::move(name)),
      palette_(palette),
      extended_(std::make_shared<const palette::Extended>(palette::Extended::generate(palette))) {}

Theme::Theme() : Theme(light()) {}

Theme Theme::light() {
    static const Theme theme("Light", light_palette);
    return theme;
}

Theme Theme::dark() {
    static const Theme theme("Dark", dark_palette);
    return theme;
}

Theme Theme::custom(std::string name, const Palette& palette) {
    return Theme(std::move(name), palette);
}

}  // namespace ui
