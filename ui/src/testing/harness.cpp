/*
 * Drives a user interface without a window. Events go in through `send`, which tracks the cursor,
 * folds the results of the update into the harness and answers clipboard reads with further
 * events; the pointer and key helpers are built on it. Messages pile up until `take_messages` and
 * change nothing by themselves, so the caller applies them to its state and then calls `rebuild`.
 * `render` draws a frame at a given time and returns its pixels.
 */
#include <cmath>

#include <ui/fonts.hpp>
#include <ui/testing/harness.hpp>
#include <unicode_text/utf8.hpp>

#include "render/frame_record.hpp"

namespace ui::testing {

namespace {
// Rounds up and never gives zero: 100.5 at scale 1.5 is 150.75, so 151 pixels, and an empty side
// becomes 1.
std::uint32_t device(float logical, float scale) {
    return static_cast<std::uint32_t>(std::max(1.0f, std::ceil(logical * scale)));
}
}  // namespace

Harness::Harness(Size viewport, std::function<Element()> view, float scale)
    : view_(std::move(view)),
      scale_(scale),
      ui_(viewport),
      whole_frames_(render::whole_frames_forced()),
      last_frame_(std::make_unique<render::FrameRecord>()) {
    fonts::load_embedded();
    // The renderer needs its fonts, size and scale before the first `rebuild`, which is given it.
    renderer_.begin_frame(device(viewport.width, scale), device(viewport.height, scale), scale,
                          Color::transparent);
    rebuild();
}

Harness::~Harness() = default;

void Harness::rebuild() {
    ui_.rebuild(view_(), renderer_);
}

void Harness::resize(Size viewport) {
    ui_.resize(viewport, renderer_);
}

// The redraw request only ever moves to an earlier time, and the last input method state stays
// until another is reported. Every write is logged in `writes_`, but only the standard kind
// changes what later reads return.
void Harness::absorb(UserInterface::UpdateResult&& result) {
    redraw_ = redraw_.earliest(result.redraw);
    if (result.input_method) {
        ime_ = result.input_method;
    }
    for (auto& w : result.clipboard_writes) {
        if (w.kind == clipboard::Kind::Standard) {
            clipboard_ = w.text;
        }
        writes_.push_back(std::move(w));
    }
}

Status Harness::send(const Event& event) {
    // The cursor is moved before the update, so widgets see the new position while they handle the
    // event.
    if (const auto* moved = event_as<mouse::CursorMoved>(event)) {
        cursor_ = Cursor::available(moved->position);
    } else if (event_as<mouse::CursorLeft>(event) != nullptr) {
        cursor_ = Cursor::unavailable();
    }
    auto result = ui_.update(std::span<const Event>(&event, 1), cursor_, renderer_, messages_);
    const Status status = result.statuses.empty() ? Status::Ignored : result.statuses.front();
    // Writes are absorbed before reads are answered, so a widget that does both in one update
    // reads its own text back. The answers are sent recursively and may cause more reads; the
    // status returned is still that of the original event.
    const auto reads = result.clipboard_reads;
    absorb(std::move(result));
    for (const auto kind : reads) {
        send(Event{clipboard::Event{clipboard::ReadResult{kind, clipboard_}}});
    }
    return status;
}

void Harness::move_cursor(Point p) {
    send(Event{mouse::Event{mouse::CursorMoved{p}}});
}

void Harness::press(Point p, mouse::Button button) {
    // Moving first lets widgets see the pointer arrive at `p` before the button goes down.
    move_cursor(p);
    send(Event{mouse::Event{mouse::ButtonPressed{button}}});
}

void Harness::release(Point p, mouse::Button button) {
    move_cursor(p);
    send(Event{mouse::Event{mouse::ButtonReleased{button}}});
}

void Harness::click(Point p) {
    press(p);
    release(p);
}

// Sends one key press per code point and no releases: a two-byte character such as "é" is one
// event that carries both bytes.
void Harness::type(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = unicode_text::decode_utf8(text, i).length;
        std::string ch(text.substr(i, len));
        keyboard::KeyPressed k;
        k.key = keyboard::Key::character(ch);
        k.modified_key = k.key;
        k.text = ch;
        send(Event{keyboard::Event{std::move(k)}});
        i += len;
    }
}

void Harness::press_key(keyboard::Named key, keyboard::Modifiers modifiers) {
    keyboard::KeyPressed k;
    k.key = keyboard::Key::named(key);
    k.modified_key = k.key;
    k.modifiers = modifiers;
    send(Event{keyboard::Event{std::move(k)}});
}

Status Harness::redraw(Instant now) {
    return send(Event{window::Event{window::RedrawRequested{now}}});
}

std::vector<Message> Harness::take_messages() {
    std::vector<Message> out;
    out.swap(messages_);
    return out;
}

mouse::Interaction Harness::mouse_interaction() {
    return ui_.mouse_interaction(cursor_, renderer_);
}

image::Pixels Harness::render(const Theme& theme, Instant now) {
    draw(theme, now);
    return renderer_.to_rgba();
}

void Harness::draw(const Theme& theme, Instant now) {
    // Widgets get the redraw event first, so whatever they advance by time has reached `now`
    // before it is painted.
    redraw(now);
    const Size b = ui_.bounds();
    const render::FrameShape shape{device(b.width, scale_), device(b.height, scale_), scale_,
                                   theme.palette().background};
    // `last_frame_` carries over from call to call as the frame to compare with; the returned
    // damage gives the count in `drawn_pixels_`.
    const auto damage = render::draw_frame(
        *last_frame_, renderer_, shape, whole_frames_, false,
        [&](Renderer& r) { ui_.draw(r, theme, Style{theme.palette().text}, cursor_); },
        ui_.frame_is_live());
    drawn_pixels_ = render::drawn_pixels(damage, shape);
}

void Harness::operate(operation::Operation& operation) {
    ui_.operate(renderer_, operation);
}

ImageDifference compare(const image::Pixels& a, const image::Pixels& b, int tolerance) {
    ImageDifference d;
    // Images of different size count as wholly different: 10x20 against 15x10 gives 15 * 20 = 300
    // pixels.
    if (a.width != b.width || a.height != b.height) {
        d.max_channel = 255;
        d.differing_pixels =
            static_cast<std::size_t>(std::max(a.width, b.width)) * std::max(a.height, b.height);
        return d;
    }
    for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        int worst = 0;
        // Alpha is not compared. `max_channel` records differences within the tolerance too, while
        // a pixel counts only above it: a difference of 3 at tolerance 3 does not.
        for (std::size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int{a.rgba[i + c]} - int{b.rgba[i + c]}));
        }
        d.max_channel = std::max(d.max_channel, worst);
        if (worst > tolerance) {
            ++d.differing_pixels;
        }
    }
    return d;
}

}  // namespace ui::testing
