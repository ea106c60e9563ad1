/*
 * A two-way scrolling widget that places a settings child, an output column and an optional chart
 * according to plan. The root of its tree holds the scrolling state, that root's single child
 * holds ProfileLayoutState, and the trees of the actual children hang below that. diff sets up
 * this nesting, layout fills in the state, and drawing, events and overlays then read chart_shown
 * to decide which children take part. layout also stores a report, which update publishes on a
 * later redraw request.
 */
#include <algorithm>
#include <limits>

#include <quorvane/base/failure.hpp>
#include <quorvane/widget/profile_layout/profile_layout.hpp>
#include <ui/overlay.hpp>
#include <ui/renderer.hpp>
#include <ui/tree.hpp>

namespace quorvane::widget::profile_layout {

namespace scrolling = ui::widget::scrolling;

namespace {

constexpr ui::widget::scrolling::Scrollbar bar{10.0f, 0.0f, 10.0f,
                                               ui::widget::scrolling::Anchor::Start, std::nullopt};

const ui::Tree& inner(const ui::Tree& tree) {
    return tree.children[0];
}
// Needs the nested tree that diff creates; before that, children[0] does not exist.
ProfileLayoutState& layout_state(ui::Tree& tree) {
    return tree.children[0].state.downcast<ProfileLayoutState>();
}
const ProfileLayoutState& layout_state(const ui::Tree& tree) {
    return tree.children[0].state.downcast<ProfileLayoutState>();
}

// Equal minimum and maximum leave the child no choice of size.
ui::Limits exactly(ui::Size size) {
    return ui::Limits(size, size);
}

}  // namespace

// The order of the children matters: 0 is the settings, 1 the output column and 2 the optional
// chart. The check reads children_ because the parameter has already been moved from.
ProfileLayout::ProfileLayout(std::optional<std::uint64_t> layout_key,
                             std::vector<ui::Element> children, std::size_t outputs)
    : layout_key_(layout_key), children_(std::move(children)), outputs_(outputs) {
    if (children_.size() < 2 || children_.size() > 3) {
        panic("the profile layout holds two or three children");
    }
    properties_.direction = scrolling::Direction::Both;
    properties_.vertical = bar;
    properties_.horizontal = bar;
}

ui::Sizing ProfileLayout::size() const {
    return {ui::Length::fill(), ui::Length::fill()};
}

// The root of the tree belongs to the scrolling code, which is why this widget's own state sits
// one level further down.
ui::Tag ProfileLayout::tag() const {
    return ui::Tag::of<scrolling::State>();
}

ui::State ProfileLayout::state() const {
    return ui::State::make(scrolling::State{});
}

// The inner node is made anew if it is missing or carries another tag, which also drops the cached
// height and the last report. Otherwise it is kept, so the state lives on when the widget is
// rebuilt.
void ProfileLayout::diff(ui::Tree& tree) {
    if (tree.children.size() != 1 || tree.children[0].tag != ui::Tag::of<ProfileLayoutState>()) {
        tree.children.clear();
        ui::Tree fresh;
        fresh.tag = ui::Tag::of<ProfileLayoutState>();
        fresh.state = ui::State::make(ProfileLayoutState{});
        tree.children.push_back(std::move(fresh));
    }
    tree.children[0].diff_children(std::span<ui::Element>(children_));
}

// A hidden chart still has a tree and an empty layout node. Counting two children keeps it from
// being drawn or receiving events while it has no place.
std::size_t ProfileLayout::active_children(const ui::Tree& tree) const {
    return children_.size() == 3 && layout_state(tree).chart_shown ? 3 : 2;
}

ui::layout::Node ProfileLayout::layout(ui::Tree& tree, const ui::Renderer& renderer,
                                       const ui::Limits& limits) {
    const ui::Size available = limits.width(ui::Length::fill()).height(ui::Length::fill()).max();
    auto& trees = tree.children[0].children;
    auto& st = layout_state(tree);
    return scrolling::layout(
        properties_, limits, ui::Length::fill(), ui::Length::fill(), [&](const ui::Limits&) {
            ui::Widget& column = children_[1].widget();
            std::optional<ui::layout::Node> column_node;
            // The height is unbounded so that the column reports its natural height for the given
            // width. The latest node is kept, which saves laying the column out again once plan is
            // done.
            const auto measure = [&](float width) {
                column_node = column.layout(
                    trees[1], renderer,
                    ui::Limits({width, 0.0f}, {width, std::numeric_limits<float>::infinity()}));
                return column_node->size().height;
            };
            const Plan p = plan(available, outputs_, children_.size(), st.cached_height, measure);
            const Decision& d = p.decision;

            std::vector<ui::layout::Node> nodes;
            // The settings child is given the column's height, so the two end level.
            nodes.push_back(
                children_[0]
                    .widget()
                    .layout(trees[0], renderer, exactly({settings_width, p.column_height}))
                    .moved_to({d.x0, margin}));
            // Dereferencing is valid because plan calls measure at least once, and its last call
            // was for the width it settled on.
            nodes.push_back(std::move(*column_node).moved_to({d.x0 + output_advance, margin}));
            if (children_.size() == 3) {
                if (d.chart) {
                    nodes.push_back(children_[2]
                                        .widget()
                                        .layout(trees[2], renderer, exactly(d.chart->size()))
                                        .moved_to(d.chart->position()));
                } else {
                    // The empty node keeps the number of nodes equal to the number of children.
                    nodes.emplace_back();
                }
            }

            // A new key forgets the published report, so the next redraw publishes one even if its
            // numbers are the same as before.
            if (st.layout_key != layout_key_) {
                st.layout_key = layout_key_;
                st.published_report.reset();
            }
            // The next layout starts from this height as its estimate. It can be out of date
            // without harm to the result, since plan measures again and corrects it.
            st.cached_height = p.column_height;
            st.current_report = p.report;
            st.chart_shown = d.chart.has_value();
            return ui::layout::Node(d.content, std::move(nodes));
        });
}

void ProfileLayout::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
                         const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
                         const ui::Rectangle& viewport) const {
    const std::size_t count = active_children(tree);
    scrolling::draw(tree.state.downcast<scrolling::State>(), properties_, style_, renderer, theme,
                    style, layout, cursor, viewport,
                    [&](const ui::Style& s, ui::Cursor c, const ui::Rectangle& vp) {
                        const ui::Layout content = layout.child(0);
                        for (std::size_t i = 0; i < count; ++i) {
                            const ui::Layout child = content.child(i);
                            // Children outside the visible part of the scrolled content are
                            // skipped.
                            if (child.bounds().intersects(vp)) {
                                children_[i].widget().draw(inner(tree).children[i], renderer, theme,
                                                           s, child, c, vp);
                            }
                        }
                    });
}

void ProfileLayout::operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                            ui::operation::Operation& operation) {
    const std::size_t count = active_children(tree);
    scrolling::operate(tree.state.downcast<scrolling::State>(), properties_, nullptr, layout,
                       operation, [&](ui::operation::Operation& op) {
                           const ui::Layout content = layout.child(0);
                           for (std::size_t i = 0; i < count; ++i) {
                               children_[i].widget().operate(tree.children[0].children[i],
                                                             content.child(i), renderer, op);
                           }
                       });
}

void ProfileLayout::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout,
                           ui::Cursor cursor, const ui::Renderer& renderer, ui::Shell& shell,
                           const ui::Rectangle& viewport) {
    const std::size_t count = active_children(tree);
    // The scrolling code calls back with its own event, cursor and viewport, and these are what
    // the children get instead of the outer ones.
    scrolling::update(
        tree.state.downcast<scrolling::State>(), properties_, event, layout, cursor, shell,
        viewport, [&](const ui::Event& e, ui::Cursor c, const ui::Rectangle& vp) {
            const ui::Layout content = layout.child(0);
            for (std::size_t i = 0; i < count; ++i) {
                children_[i].widget().update(tree.children[0].children[i], e, content.child(i), c,
                                             renderer, shell, vp);
            }
        });
    // layout has no shell to publish through, so its report waits here for a redraw request.
    // Comparing it with the last published one sends a given report once instead of on each
    // redraw.
    if (ui::is_redraw_request(event)) {
        auto& st = layout_state(tree);
        if (st.current_report && st.current_report != st.published_report) {
            // Recorded even if no callback is set, so the report counts as handled either way.
            st.published_report = st.current_report;
            if (on_report_) {
                shell.publish(on_report_(*st.current_report));
            }
        }
    }
}

ui::mouse::Interaction ProfileLayout::mouse_interaction(const ui::Tree& tree, ui::Layout layout,
                                                        ui::Cursor cursor,
                                                        const ui::Rectangle& viewport,
                                                        const ui::Renderer& renderer) const {
    const std::size_t count = active_children(tree);
    return scrolling::mouse_interaction(
        tree.state.downcast<scrolling::State>(), properties_, layout, cursor, viewport,
        [&](ui::Cursor c, const ui::Rectangle& vp) {
            const ui::Layout content = layout.child(0);
            auto best = ui::mouse::Interaction::None;
            for (std::size_t i = 0; i < count; ++i) {
                // Where children disagree, the interaction that comes later in the enumeration
                // wins, so the result depends on that order.
                best =
                    std::max(best, children_[i].widget().mouse_interaction(
                                       inner(tree).children[i], content.child(i), c, vp, renderer));
            }
            return best;
        });
}

std::optional<ui::overlay::Element> ProfileLayout::overlay(ui::Tree& tree, ui::Layout layout,
                                                           const ui::Renderer& renderer,
                                                           const ui::Rectangle& viewport,
                                                           ui::Vector translation, ui::Size area) {
    const std::size_t count = active_children(tree);
    // Overlays are placed outside the scrolled content, so the children need the viewport and
    // translation that overlay_frame works out from the scrolling state.
    const auto [vp, moved] = scrolling::overlay_frame(tree.state.downcast<scrolling::State>(),
                                                      properties_, layout, viewport, translation);
    const ui::Layout content = layout.child(0);
    std::vector<ui::overlay::Element> found;
    for (std::size_t i = 0; i < count; ++i) {
        if (auto o = children_[i].widget().overlay(tree.children[0].children[i], content.child(i),
                                                   renderer, vp, moved, area)) {
            found.push_back(std::move(*o));
        }
    }
    // No open overlay gives nullopt rather than an empty group; several open ones are returned
    // together as one.
    if (found.empty()) {
        return std::nullopt;
    }
    return ui::overlay::group(std::move(found));
}

}  // namespace quorvane::widget::profile_layout
