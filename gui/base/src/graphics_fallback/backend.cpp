/*
 * Turns graphics back-ends into text and back: a short identifier that can be read in again, a
 * longer form for logs, and a test whether a reported name is a GPU one. backend_from_identifier
 * searches with identifier itself, so the two directions cannot drift apart.
 */
#include <algorithm>

#include <quorvane/graphics_fallback/backend.hpp>

namespace quorvane::graphics_fallback {

std::string_view identifier(GraphicsBackend backend) {
    switch (backend) {
        case GraphicsBackend::Default:
            return "default";
        case GraphicsBackend::Dx12:
            return "dx12";
        case GraphicsBackend::Gl:
            return "gl";
        case GraphicsBackend::Software:
            return "software";
    }
    return "default";
}

std::optional<GraphicsBackend> backend_from_identifier(std::string_view text) {
    for (const GraphicsBackend backend : all_backends) {
        if (identifier(backend) == text) {
            return backend;
        }
    }
    return std::nullopt;
}

std::string_view shown_text(GraphicsBackend backend) {
    switch (backend) {
        case GraphicsBackend::Default:
            return "default (Vulkan, DX12)";
        case GraphicsBackend::Dx12:
            return "DX12";
        case GraphicsBackend::Gl:
            return "OpenGL";
        case GraphicsBackend::Software:
            return "software";
    }
    return "default (Vulkan, DX12)";
}

// Compares whole names, ignoring ASCII case only in `text`, since the table is already lower case:
// "Vulkan" matches, while "vulkan2" fails on its length and an empty text gives false.
bool names_gpu_backend(std::string_view text) {
    constexpr std::string_view gpu_names[] = {"gl", "dx12", "metal", "vulkan"};
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::ranges::any_of(gpu_names, [&](std::string_view name) {
        return name.size() == text.size() &&
               std::ranges::equal(name, text, [&](char a, char b) { return a == lower(b); });
    });
}

}  // namespace quorvane::graphics_fallback
