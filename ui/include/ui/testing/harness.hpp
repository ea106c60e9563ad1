#pragma once
// Drives a widget tree without a display: synthetic events in, messages, redraw requests and
// a rendered image out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ui/element.hpp>
#include <ui/render/software.hpp>
#include <ui/theme.hpp>
#include <ui/user_interface.hpp>

namespace ui::render {
struct FrameRecord;
}

namespace ui::testing {

class Harness {
  public:
    // `view` is called for every rebuild (at start and after `rebuild()`).
    Harness(Size viewport, std::function<Element()> view, float scale = 1.0f);
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;
    ~Harness();

    void rebuild();
    void resize(Size viewport);

    // One event through overlays and widgets; returns its status. The cursor follows
    // CursorMoved events; published messages are kept until taken.
    Status send(const Event& event);
    void move_cursor(Point p);
    void press(Point p, mouse::Button button = mouse::Button::left());
    void release(Point p, mouse::Button button = mouse::Button::left());
    void click(Point p);               // move, press, release
    void type(std::string_view text);  // a key press carrying each character as text
    void press_key(keyboard::Named key, keyboard::Modifiers modifiers = {});
    // The redraw-requested event of a frame at `now`.
    Status redraw(Instant now);

    [[nodiscard]] std::vector<Message> take_messages();
    [[nodiscard]] const RedrawRequest& redraw_request() const { return redraw_; }
    void clear_redraw_request() { redraw_ = RedrawRequest::wait(); }
    [[nodiscard]] const std::optional<InputMethod>& input_method() const { return ime_; }
    [[nodiscard]] const std::vector<ClipboardWrite>& clipboard_writes() const { return writes_; }
    // What a clipboard read finds; reads are answered with a ReadResult event at once.
    void set_clipboard(std::optional<std::string> text) { clipboard_ = std::move(text); }
    [[nodiscard]] mouse::Interaction mouse_interaction();

    // Draws a frame (redraw request first, as the runtime does) and returns its pixels. Frames
    // are drawn as the runtime draws them: only where the drawing differs from the last frame's,
    // or whole when `UI_WHOLE_FRAMES=1` was set as the harness was made.
    image::Pixels render(const Theme& theme = Theme::light(), Instant now = Clock::now());
    // The same frame without reading its pixels back: what the runtime does before it uploads
    // the frame buffer as it is.
    void draw(const Theme& theme = Theme::light(), Instant now = Clock::now());
    // Device pixels the last frame drew again (all of them for a whole frame).
    [[nodiscard]] std::uint64_t drawn_pixels() const { return drawn_pixels_; }
    void operate(operation::Operation& operation);

    [[nodiscard]] UserInterface& ui() { return ui_; }
    [[nodiscard]] render::SoftwareRenderer& renderer() { return renderer_; }
    [[nodiscard]] Cursor cursor() const { return cursor_; }

  private:
    void absorb(UserInterface::UpdateResult&& result);

    std::function<Element()> view_;
    float scale_;
    render::SoftwareRenderer renderer_;
    UserInterface ui_;
    Cursor cursor_;
    std::vector<Message> messages_;
    RedrawRequest redraw_ = RedrawRequest::wait();
    std::optional<InputMethod> ime_;
    std::vector<ClipboardWrite> writes_;
    std::optional<std::string> clipboard_;
    bool whole_frames_;
    std::unique_ptr<render::FrameRecord> last_frame_;
    std::uint64_t drawn_pixels_ = 0;
};

// Largest per-channel difference and count of pixels differing by more than `tolerance`.
struct ImageDifference {
    int max_channel = 0;
    std::size_t differing_pixels = 0;
};
[[nodiscard]] ImageDifference compare(const image::Pixels& a, const image::Pixels& b,
                                      int tolerance);

}  // namespace ui::testing
