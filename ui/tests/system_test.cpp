/*
 * Reads the system information of the machine the test runs on and checks its plausibility, since
 * exact values differ between machines; each optional is asserted before it is dereferenced.
 */
#include <gtest/gtest.h>

#include <ui/system.hpp>

namespace ui {
namespace {

TEST(SystemInformation, ReadsTheMachine) {
    const SystemInformation info = read_system_information();
    EXPECT_GT(info.memory_total, 0u);
    ASSERT_TRUE(info.memory_used.has_value());
    EXPECT_LE(*info.memory_used, info.memory_total);
    ASSERT_TRUE(info.cpu_cores.has_value());
    EXPECT_GT(*info.cpu_cores, 0u);
    ASSERT_TRUE(info.kernel.has_value());
    EXPECT_FALSE(info.kernel->empty());
    EXPECT_TRUE(info.graphics_backend.empty());  // filled in by the runtime
}

}  // namespace
}  // namespace ui
