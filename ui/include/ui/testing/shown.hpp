#pragma once
// What a widget tree shows, as its widgets report it to operations: for tests that look at a
// window the way its user does. Test code only (it reports misses through GoogleTest).

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <ui/operation.hpp>
#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>

namespace ui::testing {

struct ShownText {
    std::string text;
    Rectangle bounds;
};

inline Point centre_of(const Rectangle& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// Texts in tree order and the containers that carry a named id, with their bounds where the
// window shows them (scrolled areas taken into account).
struct Shown final : operation::OnScreen {
    std::vector<ShownText> texts;
    std::map<std::string, Rectangle> ids;

    void container(const widget::Id* id, const Rectangle& bounds) override {
        if (id != nullptr && id->name() != nullptr) {
            ids[*id->name()] = on_screen(bounds);
        }
    }
    void text(const widget::Id*, const Rectangle& bounds, std::string_view text) override {
        texts.push_back({std::string(text), on_screen(bounds)});
    }

    [[nodiscard]] bool shows(std::string_view text) const {
        return std::ranges::any_of(texts, [&](const ShownText& t) { return t.text == text; });
    }
    [[nodiscard]] std::size_t count(std::string_view text) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(texts, [&](const ShownText& t) { return t.text == text; }));
    }
    [[nodiscard]] std::optional<Rectangle> bounds_of(std::string_view text) const {
        for (const ShownText& t : texts) {
            if (t.text == text) {
                return t.bounds;
            }
        }
        return std::nullopt;
    }
    // The centre of the first `text`; a test failure when nothing shows it.
    [[nodiscard]] Point centre_of(std::string_view text) const {
        if (const auto bounds = bounds_of(text)) {
            return testing::centre_of(*bounds);
        }
        ADD_FAILURE() << "not shown: " << text;
        return {};
    }
    [[nodiscard]] std::vector<std::string> all_texts() const {
        std::vector<std::string> out;
        out.reserve(texts.size());
        for (const ShownText& t : texts) {
            out.push_back(t.text);
        }
        return out;
    }
};

inline Shown shown_by(Harness& harness) {
    Shown shown;
    harness.operate(shown);
    return shown;
}

// The messages of type `M` the harness published since the last call.
template <class M>
std::vector<M> messages_of(Harness& harness) {
    std::vector<M> out;
    for (auto& message : harness.take_messages()) {
        if (message.get_if<M>() != nullptr) {
            out.push_back(std::move(message).template take<M>());
        }
    }
    return out;
}

// With QUORVANE_TEST_PNG_DIR naming a folder, writes the dark rendering there as `<name>.png`,
// for looking at a screen by eye.
inline void keep_png(Harness& harness, const std::string& name) {
    if (const char* folder = std::getenv("QUORVANE_TEST_PNG_DIR")) {
        static_cast<void>(render::write_png(harness.render(Theme::dark()),
                                            std::string(folder) + "/" + name + ".png"));
    }
}

}  // namespace ui::testing
