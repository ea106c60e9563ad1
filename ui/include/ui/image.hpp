#pragma once
// Raster images (RGBA) and SVG documents, as shared handles the renderer caches by id.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace ui {

namespace image {
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // straight alpha, row-major, 4 bytes per pixel
};

class Handle {
  public:
    static Handle from_rgba(std::uint32_t width, std::uint32_t height,
                            std::vector<std::uint8_t> rgba);
    // Decodes a PNG held in memory.
    static tl::expected<Handle, std::string> from_png(std::span<const std::uint8_t> bytes);

    [[nodiscard]] std::uint64_t id() const { return id_; }
    [[nodiscard]] const Pixels& pixels() const { return *pixels_; }

  private:
    Handle(std::uint64_t id, std::shared_ptr<const Pixels> pixels)
        : id_(id), pixels_(std::move(pixels)) {}
    std::uint64_t id_;
    std::shared_ptr<const Pixels> pixels_;
};
}  // namespace image

namespace svg {
class Handle {
  public:
    // The bytes are kept; parsing happens in the renderer on first use.
    static Handle from_memory(std::vector<std::uint8_t> bytes);
    static Handle from_memory(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::uint64_t id() const { return id_; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return *bytes_; }

  private:
    Handle(std::uint64_t id, std::shared_ptr<const std::vector<std::uint8_t>> bytes)
        : id_(id), bytes_(std::move(bytes)) {}
    std::uint64_t id_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};
}  // namespace svg

}  // namespace ui
