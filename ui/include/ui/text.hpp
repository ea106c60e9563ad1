#pragma once
// Text: fonts, the description of a paragraph, and shaped paragraphs (a shared handle to
// laid-out text, cheap to copy, re-shaped only when its description changes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ui/color.hpp>
#include <ui/geometry.hpp>

namespace ui {

namespace font {
enum class Weight : std::uint16_t {
    Thin = 100,
    ExtraLight = 200,
    Light = 300,
    Normal = 400,
    Medium = 500,
    Semibold = 600,
    Bold = 700,
    ExtraBold = 800,
    Black = 900,
};
enum class Stretch : std::uint8_t {
    UltraCondensed,
    ExtraCondensed,
    Condensed,
    SemiCondensed,
    Normal,
    SemiExpanded,
    Expanded,
    ExtraExpanded,
    UltraExpanded,
};
enum class Style : std::uint8_t { Normal, Italic, Oblique };
}  // namespace font

struct Font {
    std::string family;  // empty: the renderer's default family
    font::Weight weight = font::Weight::Normal;
    font::Stretch stretch = font::Stretch::Normal;
    font::Style style = font::Style::Normal;

    static Font with_name(std::string_view family) { return Font{std::string(family)}; }
    static Font monospace() { return Font{"monospace"}; }
    [[nodiscard]] Font with_weight(font::Weight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    friend bool operator==(const Font&, const Font&) = default;
};

// The family of the embedded icon font; icon text is drawn with font fallback off.
inline constexpr std::string_view icon_family = "icons";
inline constexpr std::string_view default_family = "Open Sans";
inline constexpr float default_text_size = 15.0f;

class LineHeight {
  public:
    static constexpr LineHeight relative(float factor) { return {false, factor}; }
    static constexpr LineHeight absolute(float pixels) { return {true, pixels}; }
    constexpr LineHeight() = default;  // 1.3 times the size
    [[nodiscard]] constexpr float to_absolute(float size) const {
        return absolute_ ? value_ : value_ * size;
    }
    [[nodiscard]] constexpr bool is_absolute() const { return absolute_; }
    [[nodiscard]] constexpr float value() const { return value_; }
    friend constexpr bool operator==(LineHeight, LineHeight) = default;

  private:
    constexpr LineHeight(bool absolute, float value) : absolute_(absolute), value_(value) {}
    bool absolute_ = false;
    float value_ = 1.3f;
};

namespace text {
enum class Horizontal : std::uint8_t { Left, Center, Right, Justified };
enum class Vertical : std::uint8_t { Top, Center, Bottom };
// Basic: one font per run, fast; Advanced: full shaping with per-character font fallback.
enum class Shaping : std::uint8_t { Basic, Advanced };
enum class Wrapping : std::uint8_t { None, Word, Glyph, WordOrGlyph };

// Rich text: a run of the content with its own look.
struct Span {
    std::string text;
    std::optional<float> size;
    std::optional<Font> font;
    std::optional<Color> color;
    bool strikethrough = false;
    bool underline = false;
    friend bool operator==(const Span&, const Span&) = default;
};

// What a paragraph is built from.
struct Text {
    std::string content;
    Size bounds{infinity, infinity};
    float size = default_text_size;
    LineHeight line_height;
    Font font;  // an empty family takes the renderer's default
    Horizontal align_x = Horizontal::Left;
    Vertical align_y = Vertical::Top;
    Shaping shaping = Shaping::Basic;
    Wrapping wrapping = Wrapping::Word;
    // Scale applied to glyph hinting (the renderer's scale factor); 0 means unhinted.
    float hint_factor = 0.0f;
    friend bool operator==(const Text&, const Text&) = default;
};

// A hit: the byte offset of the character boundary nearest the point.
struct Hit {
    std::size_t offset = 0;
    bool inside = false;  // the point lay on a glyph rather than beside the text
};

// One glyph cluster as laid out: its box (relative to the paragraph's origin) and the bytes
// of the content it shows.
struct Glyph {
    Rectangle bounds;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t line = 0;
};

enum class Difference : std::uint8_t { None, Bounds, Shape };

class Paragraph {
  public:
    struct Impl;

    Paragraph();  // empty text
    static Paragraph make(const Text& text);
    static Paragraph with_spans(const Text& text, std::span<const Span> spans);

    // How `text` differs from what this paragraph was built from.
    [[nodiscard]] Difference compare(const Text& text, std::span<const Span> spans = {}) const;
    // The same shaping laid out in new bounds.
    [[nodiscard]] Paragraph resize(Size bounds) const;

    [[nodiscard]] const std::string& content() const;
    [[nodiscard]] Size bounds() const;
    // The smallest box that holds the laid-out text.
    [[nodiscard]] Size min_bounds() const;
    [[nodiscard]] float min_width() const { return min_bounds().width; }
    [[nodiscard]] float min_height() const { return min_bounds().height; }
    [[nodiscard]] float size() const;
    [[nodiscard]] float line_height() const;  // absolute
    [[nodiscard]] const Font& font() const;
    [[nodiscard]] Horizontal align_x() const;
    [[nodiscard]] Vertical align_y() const;
    [[nodiscard]] std::size_t line_count() const;

    [[nodiscard]] std::optional<Hit> hit_test(Point point) const;
    // The caret position before the byte `offset` (top of its line).
    [[nodiscard]] Point caret_position(std::size_t offset) const;
    [[nodiscard]] std::vector<Glyph> glyphs() const;

    [[nodiscard]] const Impl& impl() const;  // the engine's side (renderer use)
    friend bool operator==(const Paragraph& a, const Paragraph& b) { return a.impl_ == b.impl_; }

  private:
    explicit Paragraph(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// A paragraph kept in a widget's state: re-shaped only when its text changes, re-laid-out
// only when only its bounds change. A text measures itself at the limit, then lays itself out at
// the size it resolved, and a flex row asks that of a child twice (once to measure it, once at
// its share), so the paragraphs at the last few other bounds are kept too: a rebuild that
// changes nothing of this text lays nothing out again.
class Cached {
  public:
    // Brings the paragraph up to `text` (in `spans`, if any); tells what changed.
    Difference update(const Text& text, std::span<const Span> spans = {});
    [[nodiscard]] const Paragraph& paragraph() const { return paragraph_; }

  private:
    static constexpr std::size_t kept_bounds = 3;
    Paragraph paragraph_;
    // The same text at the bounds asked for before, the latest first; empty ones at the end.
    std::array<Paragraph, kept_bounds> other_bounds_;
    bool built_ = false;
};

}  // namespace text

using text::Paragraph;

}  // namespace ui
