#pragma once
// The shell of one event pass: what widgets hand back to the toolkit while handling an event.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ui/event.hpp>
#include <ui/message.hpp>

namespace ui {

// When the window should draw again: not at all, at the next frame, or at an instant.
class RedrawRequest {
  public:
    enum class Kind : std::uint8_t { Wait, NextFrame, At };
    static RedrawRequest wait() { return {Kind::Wait, {}}; }
    static RedrawRequest next_frame() { return {Kind::NextFrame, {}}; }
    static RedrawRequest at(Instant when) { return {Kind::At, when}; }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::optional<Instant> instant() const {
        return kind_ == Kind::At ? std::optional<Instant>(at_) : std::nullopt;
    }
    // The earlier of two requests: next frame beats any instant, any instant beats waiting.
    [[nodiscard]] RedrawRequest earliest(const RedrawRequest& other) const;
    friend bool operator==(const RedrawRequest&, const RedrawRequest&) = default;

  private:
    RedrawRequest(Kind k, Instant at) : kind_(k), at_(at) {}
    Kind kind_ = Kind::Wait;
    Instant at_{};
};

// What a focused text widget asks of the platform input method.
struct InputMethod {
    enum class Purpose : std::uint8_t { Normal, Secure, Terminal };
    bool enabled = false;
    Rectangle cursor;  // the caret, absolute logical pixels; the candidate window sits below it
    Purpose purpose = Purpose::Normal;
    friend bool operator==(const InputMethod&, const InputMethod&) = default;
};

class Renderer;
class Shell;

// A widget that draws a reading taken from outside at each frame (a level meter) hands its
// window this at every frame's pass: how to update it alone at a later frame. While only such
// widgets ask for frames and nothing else happens, the window updates and draws them alone
// rather than the whole tree.
using LiveUpdate = std::function<void(const Event&, const Renderer&, Shell&)>;

struct ClipboardWrite {
    clipboard::Kind kind = clipboard::Kind::Standard;
    std::string text;
};

class Shell {
  public:
    Shell() = default;
    Shell(Shell&&) noexcept = default;
    Shell& operator=(Shell&&) noexcept = default;

    // Messages, in publishing order.
    void publish(Message message) { messages_.push_back(std::move(message)); }
    [[nodiscard]] std::vector<Message>& messages() { return messages_; }

    void capture_event() { captured_ = true; }
    [[nodiscard]] bool is_event_captured() const { return captured_; }
    [[nodiscard]] Status event_status() const {
        return captured_ ? Status::Captured : Status::Ignored;
    }

    // The earliest request wins; a pending next-frame request is kept.
    void request_redraw() { request(RedrawRequest::next_frame()); }
    void request_redraw_at(Instant when) { request(RedrawRequest::at(when)); }
    [[nodiscard]] const RedrawRequest& redraw_request() const { return redraw_; }

    // A widget that follows a reading at frames hands over its update, and asks for its own
    // frames apart from the rest, which are all that can change the others.
    void follow_at_frames(LiveUpdate update) { live_.push_back(std::move(update)); }
    void request_live_redraw(RedrawRequest when) { redraw_ = redraw_.earliest(when); }
    [[nodiscard]] std::vector<LiveUpdate>& live_updates() { return live_; }
    // What the widgets other than those following readings asked for.
    [[nodiscard]] const RedrawRequest& others_redraw_request() const { return others_redraw_; }

    void invalidate_layout() { layout_invalid_ = true; }
    [[nodiscard]] bool is_layout_invalid() const { return layout_invalid_; }
    // An overlay may open at a later frame with no input, view or layout to tell (a hint once
    // its delay is up): the frames after this pass look for overlays again.
    void overlay_may_open() { overlay_may_open_ = true; }
    [[nodiscard]] bool may_open_overlay() const { return overlay_may_open_; }
    // Asks for view and layout to be rebuilt (a widget changed what it shows on its own).
    void invalidate_widgets() { widgets_invalid_ = true; }
    [[nodiscard]] bool are_widgets_invalid() const { return widgets_invalid_; }

    // The last enabled request of a pass wins; none means the input method is off.
    void request_input_method(const InputMethod& request);
    [[nodiscard]] const std::optional<InputMethod>& input_method() const { return input_method_; }

    void write_clipboard(clipboard::Kind kind, std::string text) {
        clipboard_writes_.push_back({kind, std::move(text)});
    }
    // The text arrives later as a clipboard::ReadResult event.
    void read_clipboard(clipboard::Kind kind) { clipboard_reads_.push_back(kind); }
    [[nodiscard]] std::vector<ClipboardWrite>& clipboard_writes() { return clipboard_writes_; }
    [[nodiscard]] std::vector<clipboard::Kind>& clipboard_reads() { return clipboard_reads_; }

    // Folds a sub-shell in: messages appended (through `mapper` when given, which the live
    // updates keep for their own messages), capture, invalidation and overlays that may open
    // or-ed, the earliest redraws kept, input method, clipboard requests and live updates added.
    void merge(Shell&& other, const Mapper* mapper = nullptr);

  private:
    void request(RedrawRequest when) {
        redraw_ = redraw_.earliest(when);
        others_redraw_ = others_redraw_.earliest(when);
    }

    std::vector<Message> messages_;
    bool captured_ = false;
    RedrawRequest redraw_ = RedrawRequest::wait();
    RedrawRequest others_redraw_ = RedrawRequest::wait();
    std::vector<LiveUpdate> live_;
    bool layout_invalid_ = false;
    bool widgets_invalid_ = false;
    bool overlay_may_open_ = false;
    std::optional<InputMethod> input_method_;
    std::vector<ClipboardWrite> clipboard_writes_;
    std::vector<clipboard::Kind> clipboard_reads_;
};

}  // namespace ui
