#pragma once

// The card every device and application dialog sits in, the dialogs' buttons and body texts.
// Each dialog gives only its width, spacing, texts and messages.

#include <optional>
#include <string>
#include <vector>

#include <quorvane/modal/modal_card.hpp>
#include <ui/element.hpp>
#include <ui/length.hpp>
#include <ui/theme.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/common.hpp>
#include <ui/widget/container.hpp>

namespace quorvane::modal {

// The card's widths and column spacings.
inline constexpr float narrow_card = 350;
inline constexpr float card = 400;
inline constexpr float wide_card = 450;

// The "modal-frame" card around one column: `children` with `spacing`, aligned across by
// `align` (start or centre); the head, when the dialog has one, is the first child.
[[nodiscard]] ui::widget::Container dialog_card(float width, float spacing, ui::Alignment align,
                                                std::vector<ui::Element> children);

// The same card with the head (`modal_header`) as the column's first child, then `body`.
[[nodiscard]] ui::widget::Container dialog_card(float width, float spacing, ui::Alignment align,
                                                const ModalHeader& header,
                                                std::vector<ui::Element> body);

enum class DialogButtonStyle : std::uint8_t { Primary, Danger, Confirm };

// The dialogs' button widths; none is the label's own width.
inline constexpr float short_button = 67;
inline constexpr float long_button = 100;

// A label button, centred label, padding 5 and 10; without a message it is drawn disabled.
[[nodiscard]] ui::widget::Button dialog_button(std::string label, std::optional<float> width,
                                               DialogButtonStyle style,
                                               ui::widget::MessageFactory on_press);

// "Cancel" and the confirming button, 64 apart, centred in the card.
[[nodiscard]] ui::widget::Container button_pair(ui::Element cancel, ui::Element confirm);

// Confirming actions: green, lighter while hovered, half opaque (label too) while disabled.
[[nodiscard]] ui::widget::ButtonStyle confirm_button_style(const ui::Theme& theme,
                                                           ui::widget::Status status);

// A body paragraph wrapping at the card's width ("\n\n" is a blank line between paragraphs).
[[nodiscard]] ui::Element body_text(std::string text);

}  // namespace quorvane::modal
