#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The rendering back-ends the graphics fallback chooses between; their codes are the order of
// preference and of probing.
namespace quorvane::graphics_fallback {

enum class GraphicsBackend : std::uint8_t { Default = 0, Dx12 = 1, Gl = 2, Software = 3 };

inline constexpr std::array<GraphicsBackend, 4> all_backends{
    GraphicsBackend::Default, GraphicsBackend::Dx12, GraphicsBackend::Gl,
    GraphicsBackend::Software};

inline constexpr std::string_view log_target = "quorvane::graphics_fallback";

// The name in files, the probe variable and the crash switch: "default", "dx12", "gl" and the
// toolkit's word for its software renderer, "software".
std::string_view identifier(GraphicsBackend backend);
// Exact, case-sensitive.
std::optional<GraphicsBackend> backend_from_identifier(std::string_view text);
// The text logs and dialogs show: "default (Vulkan, DX12)", "DX12", "OpenGL", "software".
std::string_view shown_text(GraphicsBackend backend);

// True for the graphics layer's names of its GPU interfaces ("gl", "dx12", "metal", "vulkan"),
// ASCII letters compared without regard to case.
bool names_gpu_backend(std::string_view text);

}  // namespace quorvane::graphics_fallback
