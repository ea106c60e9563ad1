// The runtime's failures carry one of four fixed descriptions; SDL's words stay in the detail.

#include <gtest/gtest.h>

#include <ui/runtime/application.hpp>

namespace ui::runtime {
namespace {

TEST(RuntimeError, EachKindHasItsFixedDescription) {
    using Kind = Error::Kind;
    const std::pair<Kind, const char*> cases[] = {
        {Kind::Executor, "the futures executor could not be created"},
        {Kind::Platform, "the application window could not be created"},
        {Kind::Window, "the application window could not be created"},
        {Kind::Renderer, "the application graphics context could not be created"},
        {Kind::Display, "no display to show windows on"},
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(error_text(Error{kind, "Couldn't find matching render driver"}), text);
    }
}

}  // namespace
}  // namespace ui::runtime
