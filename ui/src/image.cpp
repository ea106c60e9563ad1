/*
 * Creates image and SVG handles and window ids, all numbered from one atomic counter, so the three
 * kinds share a single sequence. Pixel and SVG data sit behind shared read-only pointers.
 */
#include <atomic>

#include <quorvane/stop.hpp>
#include <ui/image.hpp>
#include <ui/message.hpp>
#include <ui/window.hpp>

namespace ui {

namespace {
std::uint64_t next_id() {
    // Starts at 1, so the first id handed out is not zero.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}
}  // namespace

namespace image {
Handle Handle::from_rgba(std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t> rgba) {
    // Widening the first factor makes the whole product size_t arithmetic instead of 32-bit. A 2
    // by 3 image needs 24 bytes.
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        quorvane::stop_on_broken_invariant("an RGBA image holds four bytes per pixel");
    }
    return Handle(next_id(),
                  std::make_shared<const Pixels>(Pixels{width, height, std::move(rgba)}));
}
}  // namespace image

namespace svg {
Handle Handle::from_memory(std::vector<std::uint8_t> bytes) {
    return Handle(next_id(), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}
Handle Handle::from_memory(std::span<const std::uint8_t> bytes) {
    // Copies the span, so the caller's buffer need not outlive the handle.
    return from_memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}
}  // namespace svg

namespace window {
Id Id::unique() {
    return Id(next_id());
}
}  // namespace window

}  // namespace ui
