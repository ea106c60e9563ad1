// What a headless view shows, as its widgets report it (texts with their bounds), and the
// messages of one type it published.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <ui/operation.hpp>
#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>

namespace quorvane::screen::recovery_mode::testing {

// Handed to Harness::operate as an operation, it gathers one entry per text() call, in call order.
// Texts that appear twice stay as two entries, which is what count() relies on.
struct ViewReport final : ui::operation::Operation {
    struct Shown {
        std::string text;
        ui::Rectangle bounds;
    };
    std::vector<Shown> texts;

    // The view is copied into an owned string, so the report can still be read after the widget's
    // own text is gone.
    void text(const ui::widget::Id*, const ui::Rectangle& bounds, std::string_view t) override {
        texts.push_back({std::string(t), bounds});
    }
    [[nodiscard]] bool shows(std::string_view t) const {
        return std::ranges::any_of(texts, [&](const Shown& s) { return s.text == t; });
    }
    [[nodiscard]] std::size_t count(std::string_view t) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(texts, [&](const Shown& s) { return s.text == t; }));
    }
    // Gives a point to aim at: bounds with x 10 and width 40 give 30. The first of several equal
    // texts wins. A missing text marks the test failed but does not stop it, and the caller gets a
    // default point.
    [[nodiscard]] ui::Point centre_of(std::string_view t) const {
        for (const Shown& s : texts) {
            if (s.text == t) {
                return {s.bounds.x + s.bounds.width / 2, s.bounds.y + s.bounds.height / 2};
            }
        }
        ADD_FAILURE() << "not shown: " << t;
        return {};
    }
};

inline ViewReport report_of(ui::testing::Harness& harness) {
    ViewReport report;
    harness.operate(report);
    return report;
}

template <class M>
std::vector<M> messages_of(ui::testing::Harness& harness) {
    std::vector<M> out;
    for (auto& message : harness.take_messages()) {
        // The type is checked before take<M>() moves the message out. Messages of other types are
        // dropped, not kept for a later call.
        if (message.get_if<M>() != nullptr) {
            out.push_back(std::move(message).template take<M>());
        }
    }
    return out;
}

// With QUORVANE_TEST_PNG_DIR naming a folder, writes the dark rendering there as <name>.png.
inline void keep_png(ui::testing::Harness& harness, const std::string& name) {
    if (const char* dir = std::getenv("QUORVANE_TEST_PNG_DIR")) {
        // The write's result is discarded, so a picture that cannot be saved does not fail the
        // test.
        static_cast<void>(ui::render::write_png(harness.render(ui::Theme::dark()),
                                                std::string(dir) + "/" + name + ".png"));
    }
}

}  // namespace quorvane::screen::recovery_mode::testing
