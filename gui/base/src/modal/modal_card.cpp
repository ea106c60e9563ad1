/*
 * Lays out the header of a modal card and the frame around its content. modal_card appends a title
 * row and a rule to the column it is given and hands the column back, so a caller can go on adding
 * the body. modal_frame wraps finished content at a fixed width. The status dot and the close
 * button appear only when the card asks for them.
 */
#include <quorvane/base/styles.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::modal {
namespace {

using namespace ui::widget;

ButtonStyle plain_button(const ui::Theme& theme, Status status) {
    // Only the text's opacity tells the states apart, since no background is ever drawn.
    const float alpha = status == Status::Hovered ? 0.8F : status == Status::Disabled ? 0.5F : 1.0F;
    return ButtonStyle{std::nullopt, theme.palette().text.scale_alpha(alpha), {}, {}};
}

ui::Element status_indicator(bool on) {
    // The style function below captures this colour by value because it runs after this function
    // has returned. A radius of 5 on the 10 by 10 space makes the dot round.
    const ui::Color dot = on ? ui::Color{49.0F / 255, 158.0F / 255, 112.0F / 255, 1.0F}
                             : ui::Color{216.0F / 255, 50.0F / 255, 30.0F / 255, 1.0F};
    return row(elements(container(Space(ui::Length::fixed(10), ui::Length::fixed(10)))
                            .style([dot](const ui::Theme&) {
                                return ContainerStyle{
                                    std::nullopt,
                                    ui::Background{dot},
                                    ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(5.0F)},
                                    {}};
                            }),
                        text(on ? "On" : "Off").style([](const ui::Theme& theme) {
                            return TextStyle{theme.palette().text.scale_alpha(0.7F)};
                        })))
        .spacing(6)
        .align_items(ui::Alignment::Center);
}

}  // namespace

Flex modal_card(Flex dialog_column, const ModalCard& card) {
    // The order of the pushes is the order on screen: the status first, the close button at the
    // far right. With neither, the row stays empty but its container still takes its share of the
    // header.
    std::vector<ui::Element> right_side;
    if (card.status) {
        right_side.push_back(status_indicator(*card.status));
    }
    if (card.on_close) {
        right_side.emplace_back(
            button(text("\u00d7").size(20).line_height(ui::LineHeight::relative(1.0F)))
                .padding(ui::Padding{5, 10, 5, 10})
                .style(plain_button)
                .on_press_with(card.on_close));
    }
    Flex right = row(std::move(right_side)).spacing(10);
    const ui::Font title_font =
        ui::Font::with_name("Open Sans").with_weight(ui::font::Weight::Semibold);
    // The space on the left and the container on the right both fill, so they share the leftover
    // width equally and the title stays centred whatever the right side holds. With 552 available
    // and a title 152 wide, each side gets 200. The balance is lost if only one of them fills.
    Flex head =
        row(elements(
                Space(ui::Length::fill(), ui::Length::shrink()),
                container(
                    text(card.title).size(16).font(title_font).wrapping(ui::text::Wrapping::None))
                    .padding(ui::Padding{5, 0, 5, 0}),
                container(std::move(right)).width(ui::Length::fill()).align_x(ui::Alignment::End)))
            .align_items(ui::Alignment::Center)
            .width(ui::Length::fill());
    // Children already in the column stay above the header, so pass an empty column to have the
    // header on top.
    return std::move(dialog_column)
        .push(column(elements(std::move(head), horizontal_rule(1).style([](const ui::Theme& theme) {
                  return RuleStyle{theme.palette().text, 1.0F, {}};
              })))
                  .spacing(12)
                  .width(ui::Length::fill()));
}

Container modal_frame(ui::Element content, float width) {
    return container(std::move(content))
        .id(ui::widget::Id("modal-frame"))
        .width(ui::Length::fixed(width))
        .padding(24)
        .style(styles::modal_frame_style);
}

}  // namespace quorvane::modal
