/*
 * Styles a green confirm button with white text by its status; the theme is ignored, so the
 * colours are the same in every theme.
 */
#include <quorvane/screen/normal_mode/modal/dialog_styles.hpp>

namespace quorvane::normal_mode::modal {

ui::widget::ButtonStyle confirm_button_style(const ui::Theme&, ui::widget::Status status) {
    using ui::widget::Status;
    const ui::Color rest = ui::Color::rgb8(49, 158, 112);
    ui::widget::ButtonStyle s;
    s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(2.0F)};
    s.text_color = ui::Color::white;
    switch (status) {
        case Status::Hovered:
            s.background = ui::Background{ui::Color::rgb8(47, 173, 120)};
            break;
        // Halving the alpha of both background and text dims the button without changing its hue.
        case Status::Disabled:
            s.background = ui::Background{rest.scale_alpha(0.5F)};
            s.text_color = ui::Color::white.scale_alpha(0.5F);
            break;
        // Pressing goes back to the resting colour, so a click shows as a change from the hover
        // colour.
        case Status::Active:
        case Status::Pressed:
            s.background = ui::Background{rest};
            break;
    }
    return s;
}

}  // namespace quorvane::normal_mode::modal
