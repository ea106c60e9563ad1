// Linked into every test program of the toolkit and the libraries on it: after the last test the
// task runtime is shut down, so tasks a test left running end before the statics they use go.
#include <memory>

#include <gtest/gtest.h>

#include <ui/runtime/application.hpp>

namespace {

class RuntimeTeardown final : public ::testing::Environment {
  public:
    void TearDown() override { ui::runtime::shutdown(); }
};

// GoogleTest takes ownership of the environment.
[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(std::make_unique<RuntimeTeardown>().release());

}  // namespace
