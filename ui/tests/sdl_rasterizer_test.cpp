// Which GL adapters the default back-end takes: the renderer texts real drivers report, CPU
// rasterizers among them, and the video drivers whose windows show their own pixels.
#include <string>

#include <gtest/gtest.h>

#include "src/platform/sdl/rasterizer.hpp"

namespace {

using ui::platform::sdl::has_own_framebuffer;
using ui::platform::sdl::is_cpu_rasterizer;
using ui::platform::sdl::software_instead_of_cpu_rasterizer;

struct RendererCase {
    const char* gl_renderer;
    bool accelerated;
    bool cpu;
};

class Rasterizer : public ::testing::TestWithParam<RendererCase> {};

TEST_P(Rasterizer, CpuRasterizersAreToldFromGpus) {
    const RendererCase& c = GetParam();
    EXPECT_EQ(is_cpu_rasterizer(c.gl_renderer, c.accelerated), c.cpu)
        << '"' << c.gl_renderer << "\" accelerated=" << c.accelerated;
}

INSTANTIATE_TEST_SUITE_P(
    RendererTexts, Rasterizer,
    ::testing::Values(
        // Mesa's own, as glxinfo prints them, and wrapped by another layer.
        RendererCase{"llvmpipe (LLVM 15.0.6, 256 bits)", true, true},
        RendererCase{"LLVMPIPE (LLVM 11.0.1, 128 bits)", true, true},
        RendererCase{"softpipe", true, true}, RendererCase{"Gallium 0.4 on softpipe", true, true},
        RendererCase{"Software Rasterizer", true, true},
        RendererCase{"Mesa DRI swrast", true, true},
        RendererCase{"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true,
                     true},
        RendererCase{"Apple Software Renderer", true, true},
        RendererCase{"GDI Generic", true, true},
        // GPUs, virtual ones that pass to the host's GPU too.
        RendererCase{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", true,
                     false},
        RendererCase{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true, false},
        RendererCase{"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", true, false},
        RendererCase{"virgl (NVIDIA GeForce RTX 3070)", true, false},
        RendererCase{"SVGA3D; build: RELEASE;  LLVM;", true, false},
        // A renderer that reports itself not accelerated, whatever its name.
        RendererCase{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, true},
        RendererCase{"", false, true}));

TEST(VideoDrivers, OnlyDriversWithAFramebufferOfTheirOwnShowTheSurfaceDirectly) {
    for (const std::string driver : {"x11", "X11", "windows"}) {
        EXPECT_TRUE(has_own_framebuffer(driver)) << driver;
        EXPECT_TRUE(software_instead_of_cpu_rasterizer(driver)) << driver;
    }
    for (const std::string driver : {"wayland", "cocoa", "KMSDRM", ""}) {
        EXPECT_FALSE(has_own_framebuffer(driver)) << driver;
    }
    // There the surface reaches the screen through a GL texture too, at GL's own cost.
    EXPECT_FALSE(software_instead_of_cpu_rasterizer("wayland"));
}

}  // namespace
