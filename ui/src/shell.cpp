/*
 * Folds the requests gathered in one shell into another: messages, redraw times, invalidation
 * flags, input method state and clipboard work. Flags can only turn on, redraw requests keep the
 * soonest and lists are appended in order. With a mapper, messages are converted on the way, and
 * live updates are wrapped so that what they publish later is converted too.
 */
#include <ui/shell.hpp>

namespace ui {

// The next frame beats a set time, and a set time beats waiting.
RedrawRequest RedrawRequest::earliest(const RedrawRequest& other) const {
    if (kind_ == Kind::NextFrame || other.kind_ == Kind::NextFrame) {
        return next_frame();
    }
    if (kind_ == Kind::Wait) {
        return other;
    }
    if (other.kind_ == Kind::Wait) {
        return *this;
    }
    return at(std::min(at_, other.at_));
}

// A disabled request cannot replace an enabled one, so a widget without focus does not switch off
// what another asked for. Between two enabled requests the later wins.
void Shell::request_input_method(const InputMethod& request) {
    if (request.enabled || !input_method_ || !input_method_->enabled) {
        input_method_ = request;
    }
}

void Shell::merge(Shell&& other, const Mapper* mapper) {
    for (auto& m : other.messages_) {
        messages_.push_back(mapper != nullptr ? (*mapper)(std::move(m)) : std::move(m));
    }
    captured_ = captured_ || other.captured_;
    redraw_ = redraw_.earliest(other.redraw_);
    others_redraw_ = others_redraw_.earliest(other.others_redraw_);
    for (auto& update : other.live_) {
        if (mapper == nullptr) {
            live_.push_back(std::move(update));
            continue;
        }
        // The mapper lives in the tree as long as the widget the update refers to.
        live_.push_back([update = std::move(update), mapper](
                            const Event& event, const Renderer& renderer, Shell& shell) {
            // A fresh shell keeps the mapper to this update's own messages; those already in
            // `shell` must not be mapped again.
            Shell local;
            update(event, renderer, local);
            shell.merge(std::move(local), mapper);
        });
    }
    layout_invalid_ = layout_invalid_ || other.layout_invalid_;
    widgets_invalid_ = widgets_invalid_ || other.widgets_invalid_;
    overlay_may_open_ = overlay_may_open_ || other.overlay_may_open_;
    if (other.input_method_) {
        request_input_method(*other.input_method_);
    }
    for (auto& w : other.clipboard_writes_) {
        clipboard_writes_.push_back(std::move(w));
    }
    clipboard_reads_.insert(clipboard_reads_.end(), other.clipboard_reads_.begin(),
                            other.clipboard_reads_.end());
    // Leaves nothing behind that a second merge could add twice.
    other = Shell{};
}

}  // namespace ui
