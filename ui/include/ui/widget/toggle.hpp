/*
 * Describes a labelled on/off control in two looks that share one class. checkbox() and toggler()
 * pick the kind and pass in the present value, which no setter changes afterwards; on_toggle()
 * takes the function that builds a message from a bool. The two style functions sit in separate
 * slots, and each receives a status and the value.
 */
#pragma once
// A checkbox or toggler: a box or switch and a label.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <ui/text.hpp>
#include <ui/widget.hpp>
#include <ui/widget/common.hpp>

namespace ui::widget {

struct CheckboxStyle {
    Background background;
    Color icon_color;
    Border border;
    std::optional<Color> text_color;
};
// Status and value reach a style function separately, so it has 3 x 2 = 6 cases to cover.
enum class ToggleStatus : std::uint8_t { Active, Hovered, Disabled };
using CheckboxStyleFn = std::function<CheckboxStyle(const Theme&, ToggleStatus, bool checked)>;
// Has the signature of CheckboxStyleFn, so a custom style can call it first and change single
// fields of the result.
CheckboxStyle default_checkbox_style(const Theme& theme, ToggleStatus status, bool checked);

// UTF-8 for one character: the bytes carry the bits 0x2, 0x1C and 0x13, and 0x2000 + 0x700 + 0x13
// = 0x2713. Its size() is therefore 3, not 1.
inline constexpr std::string_view checkbox_icon = "\xe2\x9c\x93";  // U+2713

struct TogglerStyle {
    Color background;
    // With zero width and a transparent colour as defaults, a style that sets only the background
    // and foreground asks for no border.
    float background_border_width = 0.0f;
    Color background_border_color = Color::transparent;
    Color foreground;
    float foreground_border_width = 0.0f;
    Color foreground_border_color = Color::transparent;
    std::optional<Color> text_color;
};
using TogglerStyleFn = std::function<TogglerStyle(const Theme&, ToggleStatus, bool toggled)>;
TogglerStyle default_toggler_style(const Theme& theme, ToggleStatus status, bool toggled);

// A box or switch and a label; a press anywhere on it toggles. No toggle message = disabled.
class Toggle final : public Widget {
  public:
    enum class Kind : std::uint8_t { Checkbox, Toggler };
    // Must stay non-explicit: checkbox() and toggler() return a braced list, which cannot use an
    // explicit constructor.
    Toggle(Kind kind, std::string label, bool on)
        : kind_(kind), label_(std::move(label)), on_(on) {}
    Toggle(Toggle&&) = default;

    Toggle&& on_toggle(std::function<Message(bool)> f) && {
        return set([&] { on_toggle_ = std::move(f); });
    }
    Toggle&& size(float s) && {
        return set([&] { size_ = s; });
    }  // box side, switch height
    Toggle&& spacing(float s) && {
        return set([&] { spacing_ = s; });
    }
    Toggle&& text_size(float s) && {
        return set([&] { text_size_ = s; });
    }
    Toggle&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    Toggle&& checkbox_style(CheckboxStyleFn f) && {
        return set([&] { checkbox_style_ = std::move(f); });
    }
    Toggle&& toggler_style(TogglerStyleFn f) && {
        return set([&] { toggler_style_ = std::move(f); });
    }

    // Only the width can be chosen; the height is reported as shrink whatever size_ is.
    [[nodiscard]] Sizing size() const override { return {width_, Length::shrink()}; }
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;

  private:
    template <class F>
    Toggle&& set(F&& f) {
        f();
        return std::move(*this);
    }
    [[nodiscard]] ToggleStatus status_of(Layout layout, Cursor cursor) const;
    [[nodiscard]] Size control_size() const;

    Kind kind_;
    std::string label_;
    bool on_;
    std::function<Message(bool)> on_toggle_;
    float size_ = 16.0f;
    float spacing_ = 8.0f;
    std::optional<float> text_size_;
    Length width_ = Length::shrink();
    CheckboxStyleFn checkbox_style_;
    TogglerStyleFn toggler_style_;
    // Empty at first. status_of() and draw() are const and this member is not mutable, so only a
    // non-const method such as update() can store a status here.
    std::optional<ToggleStatus> status_;
};

[[nodiscard]] inline Toggle checkbox(std::string label, bool checked) {
    return {Toggle::Kind::Checkbox, std::move(label), checked};
}
[[nodiscard]] inline Toggle toggler(std::string label, bool toggled) {
    return {Toggle::Kind::Toggler, std::move(label), toggled};
}

}  // namespace ui::widget
