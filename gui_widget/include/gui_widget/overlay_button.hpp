/*
 * Splits a button with a floating panel into two parts: an element that carries the settings of
 * one view, and a state record for what has to outlast that element. A view builds the element
 * from a label and a panel and adjusts it through chained setters. The toolkit then drives it
 * through the widget overrides, which reach the state through the tree. The open flag, the last
 * seen reset key and the shaped texts belong to the state, while colours come from a replaceable
 * style function that is given the theme and one status.
 */
#pragma once
// A text button that opens a floating panel above, below or to the right of itself. The next
// click that does not land in the panel closes it (a click on the button too), as do Escape, the
// window losing focus, optionally an entry of the panel that publishes a message, and a change
// of the view's reset key. It publishes nothing of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ui/element.hpp>
#include <ui/text.hpp>
#include <ui/widget.hpp>
#include <ui/widget/container.hpp>

namespace gui_widget {

// Side and alignment are chosen independently, which gives 3 x 3 = 9 placements.
enum class OverlaySide : std::uint8_t { Above = 0, Below = 1, Right = 2 };
enum class OverlayAlign : std::uint8_t { Start = 0, Centre = 1, End = 2 };
// A style function receives exactly one of these, so a button that is both open and under the
// pointer cannot be reported as both.
enum class OverlayButtonStatus : std::uint8_t { Open = 0, Hovered = 1, Idle = 2 };

struct OverlayButtonStyle {
    // Empty unless the style sets it, so a style that fills in only the text colour supplies no
    // background.
    std::optional<ui::Background> background;
    ui::Color text_color = ui::Color::black;
    ui::Border border;
};
using OverlayButtonStyleFn =
    std::function<OverlayButtonStyle(const ui::Theme&, OverlayButtonStatus)>;

// The chart toolbar's buttons.
[[nodiscard]] OverlayButtonStyle chip_style(const ui::Theme& theme, OverlayButtonStatus status);
// The panels of every overlay button.
[[nodiscard]] ui::widget::ContainerStyle overlay_panel_style(const ui::Theme& theme);

// Both chevrons are code points of Unicode's private use area, which has no standard shapes: they
// need an icon font that defines them.
inline constexpr char32_t chevron_open_glyph = U'\uF106';
inline constexpr char32_t chevron_closed_glyph = U'\uF107';

// The measured width is stored with the inputs it was measured from. It holds only while all of
// them are unchanged, so a new input that affects measuring has to be added here too.
struct AlternativeWidthCache {
    ui::Font font;
    float text_size = 0.0f;
    ui::LineHeight line_height;
    ui::Size bounds;
    float text_scale = 1.0f;
    std::vector<std::string> texts;
    float widest = 0.0f;
};

struct OverlayButtonState {
    std::optional<AlternativeWidthCache> width_cache;
    ui::text::Cached label_text;
    ui::text::Cached open_glyph;
    ui::text::Cached closed_glyph;
    std::uint64_t reset_key = 0;
    bool open = false;
    // A press and what follows it arrive as separate events, so where the press landed has to be
    // kept between calls.
    bool press_in_panel = false;
};

class OverlayButton final : public ui::Widget, public ui::widget::WithContainer<OverlayButton> {
  public:
    OverlayButton(std::string label, ui::Element panel);
    // Declaring the move constructor removes copying and leaves no move assignment: a button can
    // be handed on but not duplicated or assigned over.
    OverlayButton(OverlayButton&&) = default;

    // The setters work on rvalues only, so a named button needs std::move first. Each lambda
    // captures its parameter by reference and therefore has to run before the setter returns.
    OverlayButton&& alternative_labels(std::vector<std::string> l) && {
        return set([&] { alternative_labels_ = std::move(l); });
    }
    OverlayButton&& font(ui::Font f) && {
        return set([&] { font_ = std::move(f); });
    }
    OverlayButton&& text_size(float s) && {
        return set([&] { text_size_ = s; });
    }
    OverlayButton&& line_height(ui::LineHeight h) && {
        return set([&] { line_height_ = h; });
    }
    OverlayButton&& style(OverlayButtonStyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }
    OverlayButton&& reset_key(std::uint64_t k) && {
        return set([&] { reset_key_ = k; });
    }
    OverlayButton&& padding(ui::Padding p) && {
        return set([&] { padding_ = p; });
    }
    OverlayButton&& spacing(float s) && {
        return set([&] { spacing_ = s; });
    }
    OverlayButton&& gap(float g) && {
        return set([&] { gap_ = g; });
    }
    OverlayButton&& chevron(bool c) && {
        return set([&] { chevron_ = c; });
    }
    OverlayButton&& close_on_select(bool c) && {
        return set([&] { close_on_select_ = c; });
    }
    OverlayButton&& side(OverlaySide s) && {
        return set([&] { side_ = s; });
    }
    OverlayButton&& align(OverlayAlign a) && {
        return set([&] { align_ = a; });
    }
    // The box around the button (its own `style` and `padding` are the button's).
    OverlayButton&& container_style(ui::widget::ContainerStyleFn f) && {
        return set([&] { box_.style = std::move(f); });
    }
    OverlayButton&& container_padding(ui::Padding p) && {
        return set([&] { box_.padding = p; });
    }

    [[nodiscard]] ui::Sizing size() const override;
    [[nodiscard]] ui::Tag tag() const override;
    [[nodiscard]] ui::State state() const override;
    void diff(ui::Tree& tree) override;
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    // The tree is const here, so opening and closing have to happen in calls that get a mutable
    // one, such as update or diff.
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;
    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport,
        const ui::Renderer& renderer) const override;
    // The result is optional because a closed button has no panel to float.
    std::optional<ui::overlay::Element> overlay(ui::Tree& tree, ui::Layout layout,
                                                const ui::Renderer& renderer,
                                                const ui::Rectangle& viewport,
                                                ui::Vector translation, ui::Size area) override;

  private:
    // A width set on the surrounding box wins; without one the button shrinks to its content.
    // Height is resolved separately, so setting one leaves the other shrinking.
    [[nodiscard]] ui::Length outer_width() const {
        return box_.width.value_or(ui::Length::shrink());
    }
    [[nodiscard]] ui::Length outer_height() const {
        return box_.height.value_or(ui::Length::shrink());
    }

    std::string label_;
    std::vector<std::string> alternative_labels_;
    // These three stay empty until their setters run, which keeps "not chosen" distinct from any
    // chosen value.
    std::optional<ui::Font> font_;
    std::optional<float> text_size_;
    std::optional<ui::LineHeight> line_height_;
    ui::Element panel_;
    // Callable from the start; an empty function passed to the setter would replace it, and
    // calling that throws.
    OverlayButtonStyleFn style_ = chip_style;
    // Starts at 0 like the key in the state, so a button that never sets one shows no change
    // between views.
    std::uint64_t reset_key_ = 0;
    ui::Padding padding_;
    float spacing_ = 10.0f;
    float gap_ = 0.0f;
    bool chevron_ = false;
    bool close_on_select_ = false;
    OverlaySide side_ = OverlaySide::Below;
    OverlayAlign align_ = OverlayAlign::Start;
    // Held in the element rather than the state, so it is empty again in each newly constructed
    // button.
    std::optional<OverlayButtonStatus> last_status_;
};

// Where the panel of size `panel` goes beside the button box, kept inside the area horizontally.
[[nodiscard]] ui::Point overlay_panel_position(OverlaySide side, OverlayAlign align,
                                               const ui::Rectangle& button, ui::Size panel,
                                               float gap, ui::Size area);

}  // namespace gui_widget
