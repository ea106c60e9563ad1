#pragma once
// Drives a whole program's windows without a display, as the runtime does: batches of messages
// through `update_batch`, rebuilds decided by the windows' view versions, and frames drawn only
// for windows whose redraw is due. Counts each window's rebuilds and frames.

#include <map>
#include <vector>

#include <ui/render/software.hpp>
#include <ui/runtime/application.hpp>
#include <ui/runtime/view_stamp.hpp>
#include <ui/user_interface.hpp>

namespace ui::testing {

class ProgramHarness {
  public:
    explicit ProgramHarness(runtime::Program& program);

    // A headless window of `size`, built at once and due for its first frame.
    void open(window::Id window, Size size);
    // One batch of messages, then the rebuild of every window whose view is stale. Tasks that
    // do not finish at once are dropped.
    void deliver(std::vector<Message> messages);
    // An event to one window; the messages it publishes are delivered as one batch.
    Status send(window::Id window, const Event& event);
    void move_cursor(window::Id window, Point p);
    // Draws every window whose redraw is due at `now`; gives the windows drawn.
    std::vector<window::Id> frame(Instant now);

    [[nodiscard]] std::size_t rebuilds(window::Id window) const;
    [[nodiscard]] std::size_t frames(window::Id window) const;

  private:
    struct Window {
        render::SoftwareRenderer renderer;
        UserInterface ui{Size{}};
        Cursor cursor = Cursor::unavailable();
        RedrawRequest redraw = RedrawRequest::next_frame();
        runtime::ViewStamp stamp;
        std::size_t rebuilds = 0;
        std::size_t frames = 0;
    };
    void rebuild_if_stale(window::Id id, Window& w);
    Status update(Window& w, const Event& event, std::vector<Message>& messages);

    runtime::Program& program_;
    std::map<window::Id, Window> windows_;
};

}  // namespace ui::testing
