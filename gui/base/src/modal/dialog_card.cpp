/*
 * Builds the shared pieces of the dialogs: the card, its buttons, a centred pair of buttons and
 * body text. Each piece is returned by value as a widget, and nothing is kept between calls. Both
 * forms of the card stack their elements in a full-width column and end in modal_frame, which
 * alone applies the given width.
 */
#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::modal {

using namespace ui::widget;

Container dialog_card(float width, float spacing, ui::Alignment align,
                      std::vector<ui::Element> children) {
    return modal_frame(
        column(std::move(children)).spacing(spacing).align_items(align).width(ui::Length::fill()),
        width);
}

Container dialog_card(float width, float spacing, ui::Alignment align, const ModalHeader& header,
                      std::vector<ui::Element> body) {
    // The body is pushed onto the column that modal_header returns, so it comes after whatever
    // that call put there, in the order of the vector.
    Flex inner = modal_header(
        column().spacing(spacing).align_items(align).width(ui::Length::fill()), header);
    for (ui::Element& element : body) {
        inner.push(std::move(element));
    }
    return modal_frame(std::move(inner), width);
}

ButtonStyle confirm_button_style(const ui::Theme& /*theme*/, Status status) {
    const ui::Color active = ui::Color::rgb8(49, 158, 112);
    const ui::Color hovered = ui::Color::rgb8(47, 173, 120);
    // A button has one status at a time, so hovered and disabled can't meet. Every status other
    // than these two gets the plain active look.
    const bool disabled = status == Status::Disabled;
    ButtonStyle style;
    style.background = ui::Background{status == Status::Hovered ? hovered
                                      : disabled                ? active.scale_alpha(0.5F)
                                                                : active};
    style.text_color = disabled ? ui::Color::white.scale_alpha(0.5F) : ui::Color::white;
    style.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(2.0F)};
    return style;
}

Button dialog_button(std::string label, std::optional<float> width, DialogButtonStyle style,
                     MessageFactory on_press) {
    // No width lets the button shrink to its label. With a fixed width the label must fill the
    // button instead, or there would be no spare room to centre it in.
    const ui::Length length = width ? ui::Length::fixed(*width) : ui::Length::shrink();
    ButtonStyleFn look = style == DialogButtonStyle::Danger ? ButtonStyleFn(button_style::danger)
                         : style == DialogButtonStyle::Confirm
                             ? ButtonStyleFn(confirm_button_style)
                             : ButtonStyleFn(button_style::primary);
    // A label longer than a fixed width runs into the padding rather than onto a second line.
    Text content = text(std::move(label))
                       .center()
                       .wrapping(ui::text::Wrapping::None)
                       .width(width ? ui::Length::fill() : ui::Length::shrink());
    return button(std::move(content))
        .width(length)
        .padding(ui::Padding::symmetric(5.0F, 10.0F))
        .style(std::move(look))
        .on_press_with(std::move(on_press));
}

Container button_pair(ui::Element cancel, ui::Element confirm) {
    // The container takes the whole width so that there is room to centre the row; the 64 lies
    // only between the two buttons.
    return container(row(elements(std::move(cancel), std::move(confirm))).spacing(64))
        .width(ui::Length::fill())
        .align_x(ui::Alignment::Center);
}

ui::Element body_text(std::string content) {
    return text(std::move(content)).width(ui::Length::fill());
}

}  // namespace quorvane::modal
