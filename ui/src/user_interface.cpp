/*
 * Drives one root element through rebuilding, layout, events, drawing and operations. The root,
 * its state tree and its layout node belong together: the tree is diffed before layout, and later
 * calls hand all three down side by side. Overlays are collected from the root when needed and get
 * events before the widgets, topmost first. Two shortcuts, overlays_settled_ and live_ready_, let
 * a quiet frame skip the search for overlays or the pass over the widgets; rebuild, relayout and
 * operate clear both.
 */
#include <algorithm>
#include <utility>

#include <ui/overlay.hpp>
#include <ui/user_interface.hpp>

namespace ui {

// An open overlay with the layout made for it. The index is read once on collection, so sorting
// needs no further calls into the overlay.
struct UserInterface::Layered {
    overlay::Element element;
    layout::Node node;
    float index;
};

UserInterface::UserInterface(Size bounds) : bounds_(bounds) {}
// The live updates may refer to the root's tree node and layout, which move: a moved window's
// next frame takes in every widget.
UserInterface::UserInterface(UserInterface&& other) noexcept
    : bounds_(other.bounds_),
      root_(std::move(other.root_)),
      tree_(std::move(other.tree_)),
      layout_(std::move(other.layout_)) {}

UserInterface& UserInterface::operator=(UserInterface&& other) noexcept {
    bounds_ = other.bounds_;
    root_ = std::move(other.root_);
    tree_ = std::move(other.tree_);
    layout_ = std::move(other.layout_);
    // The shortcuts of this object described the tree it has just given up, and the other's live
    // updates may refer to state that now lives here, so both sides forget theirs.
    overlays_settled_ = false;
    forget_live_updates();
    other.forget_live_updates();
    return *this;
}
UserInterface::~UserInterface() = default;

void UserInterface::rebuild(Element root, const Renderer& renderer) {
    overlays_settled_ = false;
    forget_live_updates();
    root_.reset();  // the old root may be referenced by nothing past this point
    root_.emplace(std::move(root));
    // Diffing comes before layout because widgets reach for their children's tree nodes while they
    // lay out.
    tree_.diff(*root_);
    relayout(renderer);
}

void UserInterface::resize(Size bounds, const Renderer& renderer) {
    bounds_ = bounds;
    relayout(renderer);
}

void UserInterface::relayout(const Renderer& renderer) {
    overlays_settled_ = false;
    forget_live_updates();
    // Without a root there is still a node of the full bounds, so layout_ matches the current
    // size.
    if (!root_) {
        layout_ = layout::Node(bounds_);
        return;
    }
    layout_ = root_->widget().layout(tree_, renderer, Limits(Size{}, bounds_));
}

// Follows a chain: the root's overlay is laid out and then asked for one of its own, and so on
// until none is left. The result runs from bottom to top by index. The sort is stable, so a nested
// overlay with the same index as its parent stays above it.
std::vector<UserInterface::Layered> UserInterface::collect_overlays(const Renderer& renderer) {
    std::vector<Layered> layers;
    if (!root_) {
        return layers;
    }
    const Rectangle viewport = Rectangle::with_size(bounds_);
    auto next =
        root_->widget().overlay(tree_, Layout(layout_), renderer, viewport, Vector{}, bounds_);
    while (next) {
        layout::Node node = next->get().layout(renderer, bounds_);
        const float index = next->get().index();
        // Element and node move into the list before the nested overlay is asked for, so that call
        // must go through the stored entry and not through the locals.
        layers.push_back(Layered{std::move(*next), std::move(node), index});
        Layered& top = layers.back();
        next = top.element.get().overlay(Layout(top.node), renderer);
    }
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Layered& a, const Layered& b) { return a.index < b.index; });
    return layers;
}

// Besides the updates this drops the record of when the other widgets want a frame; the next full
// pass in update fills it in again.
void UserInterface::forget_live_updates() {
    live_ready_ = false;
    live_frame_ = false;
    live_updates_.clear();
    others_redraw_ = RedrawRequest::wait();
}

namespace {
// Whether a frame at `now` is one the request asked for.
bool due(const RedrawRequest& request, Instant now) {
    switch (request.kind()) {
        case RedrawRequest::Kind::Wait:
            return false;
        case RedrawRequest::Kind::NextFrame:
            return true;
        case RedrawRequest::Kind::At:
            // The bound is inclusive: a request for time 100 is due in a frame at exactly 100.
            return *request.instant() <= now;
    }
    // A kind not listed above counts as due, which sends the frame down the full path instead of
    // the short one.
    return true;
}

// A cursor without a position is over nothing.
bool over(const overlay::Overlay& o, const layout::Node& node, const Renderer& r, Cursor cursor) {
    const auto p = cursor.position();
    return p && o.is_over(Layout(node), r, *p);
}
}  // namespace

// Takes the events in order, each with a fresh shell, and merges what the shells collected into
// one result. There is one status per event, in the same order. A relayout happens between events,
// so the next event already meets the new layout.
UserInterface::UpdateResult UserInterface::update(std::span<const Event> events, Cursor cursor,
                                                  const Renderer& renderer,
                                                  std::vector<Message>& messages) {
    UpdateResult result;
    const Rectangle viewport = Rectangle::with_size(bounds_);
    for (const Event& event : events) {
        Shell shell;
        // The cursor as the next lower layer sees it. Once a layer covers the pointer it levitates
        // for everything beneath, the widgets included.
        Cursor below = cursor;
        bool no_overlays = false;
        const auto* redraw_request = event_as<window::RedrawRequested>(event);
        const bool redraw = redraw_request != nullptr;
        // A frame nothing but the widgets following readings asked for: they alone take part.
        live_frame_ =
            redraw && live_ready_ && overlays_settled_ && !due(others_redraw_, redraw_request->now);
        if (live_frame_) {
            for (const LiveUpdate& update : live_updates_) {
                update(event, renderer, shell);
            }
            no_overlays = true;
            shell.request_live_redraw(others_redraw_);  // theirs still stand
        } else {
            // The flag is set only after a redraw without overlays, so another redraw may skip the
            // search. Input events search again every time.
            auto layers =
                overlays_settled_ && redraw ? std::vector<Layered>{} : collect_overlays(renderer);
            no_overlays = layers.empty();
            // The decrement sits in the test so that the unsigned index can count down to zero:
            // with two layers the body sees 1, then 0. A capture does not end this loop; it only
            // keeps the event from the widgets below.
            for (std::size_t i = layers.size(); i-- > 0;) {
                Layered& l = layers[i];
                l.element.get().update(event, Layout(l.node), below, renderer, shell);
                if (over(l.element.get(), l.node, renderer, below)) {
                    below = below.levitate();
                }
            }
        }  // overlays refer to the tree: they are gone before the widgets run
        if (!live_frame_ && !shell.is_event_captured() && root_) {
            root_->widget().update(tree_, event, Layout(layout_), below, renderer, shell, viewport);
        }
        result.statuses.push_back(shell.event_status());
        // Across the events the earliest redraw request wins, while for the input method the last
        // event that set one does.
        result.redraw = result.redraw.earliest(shell.redraw_request());
        if (shell.input_method()) {
            result.input_method = shell.input_method();
        }
        result.widgets_invalidated = result.widgets_invalidated || shell.are_widgets_invalid();
        // Done at once so that later events in this batch use the new layout. The relayout clears
        // the shortcuts, and the conditions below keep them off because the shell still reports an
        // invalid layout.
        if (shell.is_layout_invalid()) {
            result.layout_invalidated = true;
            relayout(renderer);
        }
        // Overlays open on input or on what the program draws, which comes as a new view; one
        // due at a time says so at every frame until it is open.
        overlays_settled_ = no_overlays && redraw && shell.messages().empty() &&
                            !shell.is_event_captured() && !shell.is_layout_invalid() &&
                            !shell.are_widgets_invalid() && !shell.may_open_overlay();
        // Input methods and the clipboard are asked for by the rest, which must see the frames.
        live_ready_ = overlays_settled_ && !shell.live_updates().empty() && !shell.input_method() &&
                      shell.clipboard_writes().empty() && shell.clipboard_reads().empty();
        // A live frame never asked the other widgets, so their standing request is kept. If a
        // relayout above has reset live_frame_, the request is taken from this shell after all.
        if (!live_frame_) {
            others_redraw_ = shell.others_redraw_request();
        }
        live_updates_ = std::move(shell.live_updates());
        // The list holds entries only while live_ready_ is set, so no stale update outlives the
        // conditions that allowed it.
        if (!live_ready_) {
            live_updates_.clear();
        }
        for (auto& m : shell.messages()) {
            messages.push_back(std::move(m));
        }
        for (auto& w : shell.clipboard_writes()) {
            result.clipboard_writes.push_back(std::move(w));
        }
        result.clipboard_reads.insert(result.clipboard_reads.end(), shell.clipboard_reads().begin(),
                                      shell.clipboard_reads().end());
    }
    return result;
}

// Goes over the layers twice: from the top down to work out the cursor for each, then from the
// bottom up to paint, with the widgets first. Each overlay is painted in a renderer layer of its
// own, over the whole viewport.
void UserInterface::draw(Renderer& renderer, const Theme& theme, const Style& style,
                         Cursor cursor) {
    auto layers = overlays_settled_ ? std::vector<Layered>{} : collect_overlays(renderer);
    // Each layer sees the cursor levitating when a layer above it covers the pointer.
    std::vector<Cursor> cursors(layers.size());
    Cursor below = cursor;
    for (std::size_t i = layers.size(); i-- > 0;) {
        cursors[i] = below;
        if (over(layers[i].element.get(), layers[i].node, renderer, below)) {
            below = below.levitate();
        }
    }
    const Rectangle viewport = Rectangle::with_size(bounds_);
    if (root_) {
        root_->widget().draw(tree_, renderer, theme, style, Layout(layout_), below, viewport);
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        renderer.start_layer(viewport);
        layers[i].element.get().draw(renderer, theme, style, Layout(layers[i].node), cursors[i]);
        renderer.end_layer();
    }
}

// The topmost overlay under the pointer decides alone. If it answers None, Idle is returned
// instead and the widgets it covers are not asked. The inner scope ends the overlays, which refer
// to the tree, before the root is used.
mouse::Interaction UserInterface::mouse_interaction(Cursor cursor, const Renderer& renderer) {
    {
        auto layers = collect_overlays(renderer);
        for (std::size_t i = layers.size(); i-- > 0;) {
            if (over(layers[i].element.get(), layers[i].node, renderer, cursor)) {
                const auto m = layers[i].element.get().mouse_interaction(Layout(layers[i].node),
                                                                         cursor, renderer);
                return m == mouse::Interaction::None ? mouse::Interaction::Idle : m;
            }
        }
    }
    if (!root_) {
        return mouse::Interaction::None;
    }
    return root_->widget().mouse_interaction(tree_, Layout(layout_), cursor,
                                             Rectangle::with_size(bounds_), renderer);
}

// The operation gets the tree in a form it can change, so the shortcuts are dropped first and the
// next frame takes the full path. Overlays are collected after the widgets have been visited, so
// they reflect whatever the operation changed there.
void UserInterface::operate(const Renderer& renderer, operation::Operation& operation) {
    overlays_settled_ = false;
    forget_live_updates();
    if (root_) {
        root_->widget().operate(tree_, Layout(layout_), renderer, operation);
    }
    auto layers = collect_overlays(renderer);
    for (auto& l : layers) {
        l.element.get().operate(Layout(l.node), renderer, operation);
    }
}

// Runs an operation over the whole interface, then the one it chains to, until one ends with a
// message or with nothing. A null operation, passed in or chained, ends the loop without a
// message.
std::optional<Message> UserInterface::perform(std::unique_ptr<operation::Operation> operation,
                                              const Renderer& renderer) {
    while (operation) {
        operate(renderer, *operation);
        auto outcome = operation->finish();
        switch (outcome.kind) {
            case operation::Outcome::Kind::None:
                return std::nullopt;
            case operation::Outcome::Kind::Some:
                return std::move(outcome.message);
            case operation::Outcome::Kind::Chain:
                operation = std::move(outcome.next);
                break;
        }
    }
    return std::nullopt;
}

}  // namespace ui
