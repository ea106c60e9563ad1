/*
 * Shows a field with the current choice and opens a menu overlay to change it. PickList itself
 * works on strings and indices: it holds the option texts, the selected index and a callback that
 * takes an index. The pick_list template sits on top, turning typed options into texts and turning
 * a chosen index back into the option. The open menu is supplied through overlay(), while the
 * field is handled by the other overrides.
 */
#pragma once
// The stock pick list: a field showing the selected option (or a placeholder) beside a handle
// glyph, opening the menu overlay of all options below or above itself.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ui/widget.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/menu.hpp>

namespace ui::widget {

// is_hovered is separate from kind because Opened takes the place of Hovered, and a style could
// otherwise not tell whether the pointer is over an open field.
struct PickListStatus {
    enum class Kind : std::uint8_t { Active, Hovered, Opened };
    Kind kind = Kind::Active;
    bool is_hovered = false;  // for Opened: the pointer is over the field
    // Compares both fields, so an open list counts as changed when only is_hovered flips.
    friend bool operator==(const PickListStatus&, const PickListStatus&) = default;
};

struct PickListStyle {
    Color text_color;
    Color placeholder_color;
    Color handle_color;
    Background background;
    Border border;
};
using PickListStyleFn = std::function<PickListStyle(const Theme&, PickListStatus)>;
PickListStyle default_pick_list_style(const Theme& theme, PickListStatus status);

// The handle glyph of the icon font.
inline constexpr std::string_view pick_list_handle = "\xee\xa0\x80";  // U+E800

// Move-only, since the declared move constructor removes copying. The constructor does not check
// that selected lies within options; the caller has to ensure it.
class PickList final : public Widget {
  public:
    // Options are shown by their text; a choice publishes `on_select(index)`.
    PickList(std::vector<std::string> options, std::optional<std::size_t> selected,
             std::function<Message(std::size_t)> on_select)
        : options_(std::move(options)), selected_(selected), on_select_(std::move(on_select)) {}
    PickList(PickList&&) = default;

    PickList&& placeholder(std::string p) && {
        return set([&] { placeholder_ = std::move(p); });
    }
    PickList&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    PickList&& padding(Padding p) && {
        return set([&] { padding_ = p; });
    }
    PickList&& text_size(float s) && {
        return set([&] { text_size_ = s; });
    }
    PickList&& font(Font f) && {
        return set([&] { font_ = std::move(f); });
    }
    // As factory_of yields one MessageFactory type, the open and close messages may have different
    // types.
    template <class T>
    PickList&& on_open(T m) && {
        return set([&] { on_open_ = factory_of(std::move(m)); });
    }
    template <class T>
    PickList&& on_close(T m) && {
        return set([&] { on_close_ = factory_of(std::move(m)); });
    }
    PickList&& style(PickListStyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }
    PickList&& menu_style(menu::StyleFn f) && {
        return set([&] { menu_style_ = std::move(f); });
    }

    // The height is always shrink and has no setter; only the width can be chosen.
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
    std::optional<overlay::Element> overlay(Tree& tree, Layout layout, const Renderer& renderer,
                                            const Rectangle& viewport, Vector translation,
                                            Size area) override;

  private:
    // Runs f before returning, so capturing setter parameters by reference is sound; the result is
    // this object, not a copy.
    template <class F>
    PickList&& set(F&& f) {
        f();
        return std::move(*this);
    }
    [[nodiscard]] PickListStatus status_of(const Tree& tree, Layout layout, Cursor cursor) const;

    std::vector<std::string> options_;
    std::optional<std::size_t> selected_;
    std::function<Message(std::size_t)> on_select_;
    // menu::Menu keeps its label as a reference to a std::function, so the function must live in a
    // member: a local would be gone while the menu still uses it. The widget must therefore
    // outlive the menu and not be moved meanwhile.
    std::function<std::string(std::size_t)> label_;  // set when the menu is built
    std::string placeholder_;
    Length width_ = Length::shrink();
    // The same value as the default of menu::Menu::padding; change both to keep the two defaults
    // alike.
    Padding padding_ = Padding::symmetric(5.0f, 10.0f);
    std::optional<float> text_size_;
    std::optional<Font> font_;
    MessageFactory on_open_;
    MessageFactory on_close_;
    PickListStyleFn style_;
    menu::StyleFn menu_style_;
    // Optional so that "no status stored yet" differs from a stored Active.
    std::optional<PickListStatus> status_;
};

// Typed facade: options of any copyable type shown by `label`, choices as `on_select(option)`.
template <class T, class Label, class OnSelect>
[[nodiscard]] PickList pick_list(std::vector<T> options, const std::optional<T>& selected,
                                 Label&& label, OnSelect&& on_select) {
    std::vector<std::string> texts;
    texts.reserve(options.size());
    // Stays empty when nothing is selected or when the selected value is not among the options;
    // the list then has no selection.
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // label runs once per option right here and is not kept, so later changes to an option's
        // text show only after the list is built again.
        texts.push_back(label(options[i]));
        // Testing selected first guards the dereference, and !index keeps the first match among
        // duplicates: with options A, B, B and B selected, index becomes 1 and stays 1.
        if (selected && !index && options[i] == *selected) {
            index = i;
        }
    }
    // The options move into the callback only after the loop has read them. Their order is
    // unchanged, so row i of the texts is opts[i]: choosing row 2 calls f(opts[2]). The index is
    // not range checked. std::function needs a copyable callable, so T and the callback must be
    // copyable, and the callback must be callable as const because the lambda is not mutable.
    return PickList(std::move(texts), index,
                    [opts = std::move(options), f = std::forward<OnSelect>(on_select)](
                        std::size_t i) { return Message::make(f(opts[i])); });
}

}  // namespace ui::widget
