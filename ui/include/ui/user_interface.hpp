#pragma once
// One window's widget tree at work: rebuild from a view, route events (overlays first),
// draw, ask for the cursor shape and run operations. Used by the runtime and the harness.

#include <optional>
#include <span>
#include <vector>

#include <ui/element.hpp>
#include <ui/event.hpp>
#include <ui/layout.hpp>
#include <ui/renderer.hpp>
#include <ui/shell.hpp>
#include <ui/theme.hpp>
#include <ui/tree.hpp>

namespace ui {

class UserInterface {
  public:
    struct UpdateResult {
        std::vector<Status> statuses;  // one per event
        RedrawRequest redraw = RedrawRequest::wait();
        std::optional<InputMethod> input_method;
        bool layout_invalidated = false;
        bool widgets_invalidated = false;
        std::vector<ClipboardWrite> clipboard_writes;
        std::vector<clipboard::Kind> clipboard_reads;
    };

    explicit UserInterface(Size bounds);
    UserInterface(UserInterface&&) noexcept;
    UserInterface& operator=(UserInterface&&) noexcept;
    ~UserInterface();

    // Takes the new root: its tree is reconciled with the kept one, then laid out.
    void rebuild(Element root, const Renderer& renderer);
    void resize(Size bounds, const Renderer& renderer);
    void relayout(const Renderer& renderer);

    // Events go to the overlays first (top layer first), then to the widgets; while the
    // pointer is over an overlay the widgets see it levitating. Published messages are
    // appended to `messages`.
    UpdateResult update(std::span<const Event> events, Cursor cursor, const Renderer& renderer,
                        std::vector<Message>& messages);
    void draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor);
    // The last pass was a frame that only the widgets following readings took part in (see
    // `LiveUpdate`): drawing them alone into the last frame gives the whole frame.
    [[nodiscard]] bool frame_is_live() const { return live_frame_; }
    [[nodiscard]] mouse::Interaction mouse_interaction(Cursor cursor, const Renderer& renderer);
    void operate(const Renderer& renderer, operation::Operation& operation);
    // Runs an operation over the tree, then each operation it chains to; gives the message
    // the last one finished with, if any.
    std::optional<Message> perform(std::unique_ptr<operation::Operation> operation,
                                   const Renderer& renderer);

    [[nodiscard]] Size bounds() const { return bounds_; }
    [[nodiscard]] bool has_root() const { return root_.has_value(); }
    [[nodiscard]] Tree& tree() { return tree_; }
    [[nodiscard]] const layout::Node& root_layout() const { return layout_; }

  private:
    struct Layered;
    std::vector<Layered> collect_overlays(const Renderer& renderer);
    // The tree or its layout changed: the widgets' updates may refer to what is gone.
    void forget_live_updates();

    Size bounds_;
    std::optional<Element> root_;
    Tree tree_;
    layout::Node layout_;
    // No overlay is open, and none can open before an input, a new view, a new layout or an
    // operation: the last event was a frame's redraw request that found none open, changed
    // nothing a layout or the program sees, and no widget said one may open at a later frame.
    // Frames go on without walking the whole tree for overlays until then.
    bool overlays_settled_ = false;
    // Besides, the last frame's pass was handed live updates and no other widget asked for a
    // frame before `others_redraw_`: the frames until then update those widgets alone.
    bool live_ready_ = false;
    bool live_frame_ = false;
    std::vector<LiveUpdate> live_updates_;
    RedrawRequest others_redraw_ = RedrawRequest::wait();
};

}  // namespace ui
