#pragma once
// The application's menu bar: top-level items drawn flat across the window; a left press opens
// an item's drop-down list in an overlay below it, the open list follows the pointer across
// items, and a left press on an enabled entry closes the list and publishes the entry's message.
// It handles no keys: shortcut texts are labels only.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gui_widget/message.hpp>
#include <ui/text.hpp>
#include <ui/widget.hpp>

namespace gui_widget {

struct MenuSeparator {};

struct MenuItem {
    std::string label;
    std::optional<std::string> trailing;  // a shortcut hint or a check mark
    std::optional<ui::Font> trailing_font;
    MessageFactory message;  // none: the item is disabled

    [[nodiscard]] bool enabled() const { return static_cast<bool>(message); }

    template <class T>
    static MenuItem make(std::string label, T message) {
        return MenuItem{std::move(label), std::nullopt, std::nullopt,
                        message_of(std::move(message))};
    }
    static MenuItem disabled(std::string label) {
        return MenuItem{std::move(label), std::nullopt, std::nullopt, nullptr};
    }
    MenuItem&& with_trailing(std::string text, std::optional<ui::Font> font = std::nullopt) && {
        trailing = std::move(text);
        trailing_font = std::move(font);
        return std::move(*this);
    }
};

using MenuEntry = std::variant<MenuSeparator, MenuItem>;

struct MenuRoot {
    std::string label;
    std::vector<MenuEntry> entries;
};

struct MenuPopupState {
    struct EntrySlot {
        ui::Rectangle box;       // relative to the popup
        ui::Rectangle label;     // relative to the entry
        ui::Rectangle trailing;  // relative to the entry
        ui::text::Cached label_text;
        ui::text::Cached trailing_text;
    };
    std::optional<std::size_t> hovered_entry;
    std::vector<EntrySlot> entries;
};

struct MenuState {
    struct RootSlot {
        ui::Rectangle box;  // relative to the bar
        ui::text::Cached label;
    };
    std::optional<std::size_t> hovered_root;
    std::optional<std::size_t> open_root;
    std::vector<RootSlot> roots;
    std::optional<MenuPopupState> popup;  // made on the first opening, kept afterwards
};

class Menu final : public ui::Widget {
  public:
    static constexpr float popup_width = 250.0f;

    explicit Menu(std::vector<MenuRoot> roots) : roots_(std::move(roots)) {}
    Menu(Menu&&) = default;

    [[nodiscard]] ui::Sizing size() const override;
    [[nodiscard]] ui::Tag tag() const override;
    [[nodiscard]] ui::State state() const override;
    void diff(ui::Tree& tree) override;
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    // Reports each item's label as a text over the box a press opens it with; an open list
    // reports its entries' labels likewise.
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;
    std::optional<ui::overlay::Element> overlay(ui::Tree& tree, ui::Layout layout,
                                                const ui::Renderer& renderer,
                                                const ui::Rectangle& viewport,
                                                ui::Vector translation, ui::Size area) override;

  private:
    std::vector<MenuRoot> roots_;
};

}  // namespace gui_widget
