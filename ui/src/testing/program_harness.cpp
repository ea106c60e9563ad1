/*
 * Drives a runtime::Program by direct calls in place of an event loop, so that tests can send
 * events, advance time and count the work done. open() sizes a window and builds its widgets,
 * send() passes it one event, and frame() draws the windows whose redraw is due. Both send() and
 * frame() collect the widgets' messages for deliver(), which updates the program once and then
 * checks each opened window for staleness. A window must be opened before the other calls name it.
 */
#include <cmath>

#include <ui/fonts.hpp>
#include <ui/testing/program_harness.hpp>

namespace ui::testing {

ProgramHarness::ProgramHarness(runtime::Program& program) : program_(program) {
    fonts::load_embedded();
}

void ProgramHarness::open(window::Id window, Size size) {
    Window& w = windows_[window];
    const float scale = std::max(0.05f, program_.scale_factor(window));
    // Pixel sizes round up and stay at least 1: a width of 100.3 at scale 2 gives 201. This
    // precedes resize(), which lays out with the same renderer.
    w.renderer.begin_frame(
        static_cast<std::uint32_t>(std::max(1.0f, std::ceil(size.width * scale))),
        static_cast<std::uint32_t>(std::max(1.0f, std::ceil(size.height * scale))), scale,
        Color::transparent);
    w.ui.resize(size, w.renderer);
    rebuild_if_stale(window, w);
}

void ProgramHarness::rebuild_if_stale(window::Id id, Window& w) {
    const float zoom = std::max(0.05f, program_.scale_factor(id));
    const std::optional<std::uint64_t> version = program_.view_version(id);
    switch (w.stamp.next(version, zoom, program_.redraw_version(id))) {
        case runtime::Freshness::Current:
            return;
        case runtime::Freshness::Redraw:
            w.redraw = RedrawRequest::next_frame();
            return;
        case runtime::Freshness::Rebuild:
            break;
    }
    w.ui.rebuild(program_.view(id), w.renderer);
    w.redraw = RedrawRequest::next_frame();
    ++w.rebuilds;
}

void ProgramHarness::deliver(std::vector<Message> messages) {
    if (messages.empty()) {
        return;
    }
    (void)program_.update_batch(std::move(messages));
    // One message may change what several windows show, so the sender is not the only one checked.
    for (auto& [id, w] : windows_) {
        rebuild_if_stale(id, w);
    }
}

Status ProgramHarness::update(Window& w, const Event& event, std::vector<Message>& messages) {
    auto result = w.ui.update(std::span<const Event>(&event, 1), w.cursor, w.renderer, messages);
    w.redraw = w.redraw.earliest(result.redraw);
    if (result.layout_invalidated || result.widgets_invalidated) {
        w.redraw = RedrawRequest::next_frame();
    }
    return result.statuses.empty() ? Status::Ignored : result.statuses.front();
}

Status ProgramHarness::send(window::Id window, const Event& event) {
    Window& w = windows_.at(window);
    // The cursor moves before the widgets see the event, so they test it against the new position.
    if (const auto* moved = event_as<mouse::CursorMoved>(event)) {
        w.cursor = Cursor::available(moved->position);
    } else if (event_as<mouse::CursorLeft>(event) != nullptr) {
        w.cursor = Cursor::unavailable();
    }
    std::vector<Message> messages;
    const Status status = update(w, event, messages);
    deliver(std::move(messages));
    return status;
}

void ProgramHarness::move_cursor(window::Id window, Point p) {
    send(window, Event{mouse::Event{mouse::CursorMoved{p}}});
}

std::vector<window::Id> ProgramHarness::frame(Instant now) {
    std::vector<window::Id> drawn;
    std::vector<Message> messages;
    for (auto& [id, w] : windows_) {
        const auto at = w.redraw.instant();
        if (w.redraw.kind() != RedrawRequest::Kind::NextFrame && !(at && *at <= now)) {
            continue;
        }
        // Cleared before the update, so that a redraw requested while handling this event, such as
        // an animation's next step, is kept.
        w.redraw = RedrawRequest::wait();
        (void)update(w, Event{window::Event{window::RedrawRequested{now}}}, messages);
        const Theme theme = program_.theme(id);
        const Size b = w.ui.bounds();
        const float scale = std::max(0.05f, program_.scale_factor(id));
        w.renderer.begin_frame(
            static_cast<std::uint32_t>(std::max(1.0f, std::ceil(b.width * scale))),
            static_cast<std::uint32_t>(std::max(1.0f, std::ceil(b.height * scale))), scale,
            theme.palette().background);
        w.ui.draw(w.renderer, theme, Style{theme.palette().text}, w.cursor);
        w.renderer.end_frame();
        ++w.frames;
        drawn.push_back(id);
    }
    // Delivered after the loop, so a change caused by these messages shows in the next frame()
    // call.
    deliver(std::move(messages));
    return drawn;
}

std::size_t ProgramHarness::rebuilds(window::Id window) const {
    return windows_.at(window).rebuilds;
}

std::size_t ProgramHarness::frames(window::Id window) const {
    return windows_.at(window).frames;
}

}  // namespace ui::testing
