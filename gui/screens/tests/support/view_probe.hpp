// What a built view shows, for the view tests: its texts and widget ids with their places, and
// the entries of a menu bar description.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gui_widget/menu.hpp>
#include <ui/operation.hpp>
#include <ui/testing/harness.hpp>

namespace view_probe {

// Two pairs of parallel lists: texts[i] lies at text_bounds[i], and ids[i] at id_bounds[i]. Both
// lists of a pair must grow together, as the lookups below carry an index from one to the other.
// The contents are copies from one walk and do not follow later changes of the view.
struct Probe {
    std::vector<std::string> texts;
    std::vector<ui::Rectangle> text_bounds;
    std::vector<std::string> ids;
    std::vector<ui::Rectangle> id_bounds;

    [[nodiscard]] bool has_text(std::string_view t) const {
        return std::ranges::find(texts, t) != texts.end();
    }
    [[nodiscard]] bool has_id(std::string_view id) const {
        return std::ranges::find(ids, id) != ids.end();
    }
    [[nodiscard]] std::size_t count_text(std::string_view t) const {
        return static_cast<std::size_t>(std::ranges::count(texts, t));
    }
    // Gives the centre of the first match in tree order and throws when there is none. Where a
    // text may occur more than once, count_text() tells whether the point is unambiguous.
    [[nodiscard]] ui::Point text_centre(std::string_view t) const {
        const auto it = std::ranges::find(texts, t);
        if (it == texts.end()) {
            throw std::runtime_error("no text " + std::string(t));
        }
        return text_bounds[static_cast<std::size_t>(it - texts.begin())].center();
    }
    [[nodiscard]] ui::Point id_centre(std::string_view id) const { return id_box(id).center(); }
    // Takes the first widget with this id. A missing id throws with its name, so a test stops here
    // and does not go on with an invented position.
    [[nodiscard]] ui::Rectangle id_box(std::string_view id) const {
        const auto it = std::ranges::find(ids, id);
        if (it == ids.end()) {
            throw std::runtime_error("no id " + std::string(id));
        }
        return id_bounds[static_cast<std::size_t>(it - ids.begin())];
    }
};

// Writes straight into the caller's Probe, which must outlive the walk. Containers, focusable
// widgets, text inputs and scrollables all go through record().
class Collect final : public ui::operation::Operation {
  public:
    explicit Collect(Probe& p) : p_(p) {}
    void container(const ui::widget::Id* id, const ui::Rectangle& bounds) override {
        record(id, bounds);
    }
    void focusable(const ui::widget::Id* id, const ui::Rectangle& bounds,
                   ui::operation::Focusable&) override {
        record(id, bounds);
    }
    void text_input(const ui::widget::Id* id, const ui::Rectangle& bounds,
                    ui::operation::TextInput&) override {
        record(id, bounds);
    }
    void scrollable(const ui::widget::Id* id, const ui::Rectangle& bounds, const ui::Rectangle&,
                    ui::Vector, ui::operation::Scrollable&) override {
        record(id, bounds);
    }
    void text(const ui::widget::Id*, const ui::Rectangle& bounds, std::string_view t) override {
        p_.texts.emplace_back(t);
        p_.text_bounds.push_back(bounds);
    }

  private:
    void record(const ui::widget::Id* id, const ui::Rectangle& bounds) {
        // Widgets without an id, and ids that carry no name, are left out, since a lookup by name
        // could not find them.
        if (id != nullptr && id->name() != nullptr) {
            p_.ids.push_back(*id->name());
            p_.id_bounds.push_back(bounds);
        }
    }
    Probe& p_;
};

// Walks the tree once and returns the filled Probe; probe again after any message or resize that
// changes the view.
inline Probe probe(ui::testing::Harness& h) {
    Probe p;
    Collect c(p);
    h.operate(c);
    return p;
}

// Returns a reference into roots, so the caller must keep that list alive; do not pass a temporary
// and hold on to the result. Menus are matched by their whole label, and if two share it, the
// search goes on into the second.
inline const gui_widget::MenuItem& item(const std::vector<gui_widget::MenuRoot>& roots,
                                        std::string_view menu, std::string_view label) {
    for (const auto& r : roots) {
        if (r.label != menu) {
            continue;
        }
        for (const auto& e : r.entries) {
            // Entries of another kind give a null pointer here and are passed over.
            if (const auto* i = std::get_if<gui_widget::MenuItem>(&e); i && i->label == label) {
                return *i;
            }
        }
    }
    throw std::runtime_error("no menu item " + std::string(label));
}

// Uses the throw of item() as the "not there" answer, so both apply the same matching rules. A
// missing menu and a missing entry both give false.
inline bool has_item(const std::vector<gui_widget::MenuRoot>& roots, std::string_view menu,
                     std::string_view label) {
    try {
        (void)item(roots, menu, label);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace view_probe
