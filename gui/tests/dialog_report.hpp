// What a dialog shows, as its widgets report it: texts with their bounds, and the bounds of the
// containers that carry an id, where the window shows them (scrolled areas taken into account).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ui/operation.hpp>
#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>

namespace quorvane::testing {

struct ShownText {
    std::string text;
    ui::Rectangle bounds;
};

struct DialogReport final : ui::operation::OnScreen {
    std::vector<ShownText> texts;
    std::map<std::string, ui::Rectangle> ids;

    void container(const ui::widget::Id* id, const ui::Rectangle& bounds) override {
        if (id != nullptr && id->name() != nullptr) {
            ids[*id->name()] = on_screen(bounds);
        }
    }
    void text(const ui::widget::Id*, const ui::Rectangle& bounds, std::string_view text) override {
        texts.push_back({std::string(text), on_screen(bounds)});
    }
    [[nodiscard]] bool shows(std::string_view text) const {
        return std::ranges::any_of(texts, [&](const ShownText& t) { return t.text == text; });
    }
    [[nodiscard]] std::optional<ui::Rectangle> bounds_of(std::string_view text) const {
        for (const ShownText& t : texts) {
            if (t.text == text) {
                return t.bounds;
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] std::vector<std::string> all_texts() const {
        std::vector<std::string> out;
        for (const ShownText& t : texts) {
            out.push_back(t.text);
        }
        return out;
    }
};

inline DialogReport report_of(ui::testing::Harness& harness) {
    DialogReport report;
    harness.operate(report);
    return report;
}

inline ui::Point centre_of(const ui::Rectangle& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// The messages of type `M` the harness published since the last call.
template <class M>
std::vector<M> messages_of(ui::testing::Harness& harness) {
    std::vector<M> out;
    for (auto& message : harness.take_messages()) {
        if (message.get_if<M>() != nullptr) {
            out.push_back(std::move(message).template take<M>());
        }
    }
    return out;
}

// With QUORVANE_DIALOG_SHOTS set to a folder, writes the dark-theme rendering there as
// `<name>.png`, for looking at a dialog by eye.
inline void keep_shot(ui::testing::Harness& harness, const std::string& name) {
    if (const char* folder = std::getenv("QUORVANE_DIALOG_SHOTS")) {
        (void)ui::render::write_png(harness.render(ui::Theme::dark()),
                                    std::string(folder) + "/" + name + ".png");
    }
}

}  // namespace quorvane::testing
