/*
 * Holds one string with its text settings and a colour function. The setters of Text fill a
 * TextSettings, where size, line height and font may stay unset until describe() completes them
 * for a given renderer. Colour is kept apart from those settings as a function of the theme, so it
 * need not be fixed when the text is built.
 */
#pragma once
// Text: one paragraph in a single look; the settings and styles rich text shares.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ui/text.hpp>
#include <ui/widget.hpp>

namespace ui::widget {

struct TextStyle {
    std::optional<Color> color;  // none: the colour the parent hands down
};
using TextStyleFn = std::function<TextStyle(const Theme&)>;

namespace text_style {
// The functions here match TextStyleFn, so one can be passed by name, as in
// style(text_style::success).
TextStyle base(const Theme& theme);  // inherits the parent's colour
TextStyle primary(const Theme& theme);
TextStyle secondary(const Theme& theme);
TextStyle success(const Theme& theme);
TextStyle danger(const Theme& theme);
}  // namespace text_style

// The text settings shared by Text and RichText.
struct TextSettings {
    std::optional<float> size;
    std::optional<LineHeight> line_height;
    std::optional<Font> font;
    Length width = Length::shrink();
    Length height = Length::shrink();
    text::Horizontal align_x = text::Horizontal::Left;
    text::Vertical align_y = text::Vertical::Top;
    text::Shaping shaping = text::Shaping::Basic;
    text::Wrapping wrapping = text::Wrapping::Word;
    // Resolves the unset parts against the renderer's defaults.
    [[nodiscard]] text::Text describe(std::string content, Size bounds,
                                      const Renderer& renderer) const;
};

class Text final : public Widget {
  public:
    explicit Text(std::string content) : content_(std::move(content)) {}
    Text(Text&&) = default;

    Text&& size(float s) && {
        return set([&] { settings_.size = s; });
    }
    Text&& line_height(LineHeight h) && {
        return set([&] { settings_.line_height = h; });
    }
    Text&& font(Font f) && {
        return set([&] { settings_.font = std::move(f); });
    }
    Text&& width(Length l) && {
        return set([&] { settings_.width = l; });
    }
    Text&& height(Length l) && {
        return set([&] { settings_.height = l; });
    }
    Text&& align_x(text::Horizontal a) && {
        return set([&] { settings_.align_x = a; });
    }
    Text&& align_y(text::Vertical a) && {
        return set([&] { settings_.align_y = a; });
    }
    // Sets both axes at once; a later setter still overrides its own axis, so center() followed by
    // align_x(text::Horizontal::Left) ends up left-aligned but vertically centred.
    Text&& center() && {
        return set([&] {
            settings_.align_x = text::Horizontal::Center;
            settings_.align_y = text::Vertical::Center;
        });
    }
    Text&& shaping(text::Shaping s) && {
        return set([&] { settings_.shaping = s; });
    }
    Text&& wrapping(text::Wrapping w) && {
        return set([&] { settings_.wrapping = w; });
    }
    // The stored function ignores the theme and holds c by value, as it outlives this call. It
    // shares style_ with style(), so whichever of the two is called last wins.
    Text&& color(Color c) && {
        return set([&] { style_ = [c](const Theme&) { return TextStyle{c}; }; });
    }
    Text&& style(TextStyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    [[nodiscard]] Sizing size() const override { return {settings_.width, settings_.height}; }
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void operate(Tree& tree, Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override;

  private:
    template <class F>
    Text&& set(F&& f) {
        f();
        // Refers to this same object, so a chain on a temporary must be moved into a new Text
        // before the full expression ends; a reference kept to it would dangle.
        return std::move(*this);
    }
    std::string content_;
    TextSettings settings_;
    TextStyleFn style_;
};

// Gives a temporary, the form the && setters require; a named Text needs std::move before a setter
// can be called on it.
[[nodiscard]] inline Text text(std::string content) {
    return Text(std::move(content));
}

}  // namespace ui::widget
