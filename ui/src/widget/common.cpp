/*
 * Decides for widgets what counts as a press or a release, by left mouse button or by touch; a
 * press must fall inside the bounds, while a release counts anywhere.
 */
#include <ui/widget/common.hpp>

namespace ui::widget {

bool is_press_over(const Event& event, Cursor cursor, const Rectangle& bounds) {
    if (const auto* p = event_as<mouse::ButtonPressed>(event)) {
        return p->button == mouse::Button::left() && cursor.is_over(bounds);
    }
    if (const auto* f = event_as<touch::FingerPressed>(event)) {
        return bounds.contains(f->position);
    }
    return false;
}

bool is_release(const Event& event) {
    if (const auto* r = event_as<mouse::ButtonReleased>(event)) {
        return r->button == mouse::Button::left();
    }
    return event_as<touch::FingerLifted>(event) != nullptr;
}

}  // namespace ui::widget
