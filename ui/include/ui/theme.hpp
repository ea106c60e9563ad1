#pragma once
// Themes: a palette of six colours and the extended palette derived from it.

#include <memory>
#include <string>

#include <ui/color.hpp>

namespace ui {

struct Palette {
    Color background;
    Color text;
    Color primary;
    Color success;
    Color warning;
    Color danger;
    friend constexpr bool operator==(const Palette&, const Palette&) = default;
};

namespace palette {

// A colour and the text colour that reads on it.
struct Pair {
    Color color;
    Color text;
    // The text colour is the given one when it has enough contrast, else black or white.
    static Pair make(const Color& color, const Color& text);
    friend constexpr bool operator==(const Pair&, const Pair&) = default;
};

struct Background {
    Pair base, weakest, weaker, weak, neutral, strong, stronger, strongest;
    static Background generate(const Color& base, const Color& text);
    friend constexpr bool operator==(const Background&, const Background&) = default;
};

struct Role {  // primary, secondary, success, warning, danger
    Pair base, weak, strong;
    static Role generate(const Color& base, const Color& background, const Color& text);
    friend constexpr bool operator==(const Role&, const Role&) = default;
};

struct Extended {
    Background background;
    Role primary, secondary, success, warning, danger;
    bool is_dark = false;
    static Extended generate(const Palette& palette);
    friend constexpr bool operator==(const Extended&, const Extended&) = default;
};

// Dark when the colour's perceived lightness (Oklab L) is below 0.6.
[[nodiscard]] bool is_dark(const Color& color);
// Moves a colour by `amount` (0..1 of lightness) away from its own side: dark colours get
// lighter, light colours darker.
[[nodiscard]] Color deviate(const Color& color, float amount);
[[nodiscard]] Color lighten(const Color& color, float amount);
[[nodiscard]] Color darken(const Color& color, float amount);
// Picks black or white, whichever reads better on `background`, unless `text` already does.
[[nodiscard]] Color readable(const Color& background, const Color& text);

}  // namespace palette

class Theme {
  public:
    static Theme light();
    static Theme dark();
    static Theme custom(std::string name, const Palette& palette);

    Theme();  // light

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const Palette& palette() const { return palette_; }
    [[nodiscard]] const palette::Extended& extended_palette() const { return *extended_; }

    friend bool operator==(const Theme& a, const Theme& b) {
        return a.name_ == b.name_ && a.palette_ == b.palette_;
    }

  private:
    Theme(std::string name, const Palette& palette);

    std::string name_;
    Palette palette_;
    std::shared_ptr<const palette::Extended> extended_;  // shared: themes are copied per frame
};

// What a parent hands its children when drawing (a container's text colour, for instance).
struct Style {
    Color text_color = Color::black;
};

}  // namespace ui
