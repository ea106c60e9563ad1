#pragma once
// What a window's view was last built from: decides whether a batch of messages builds it again.

#include <cstdint>
#include <optional>

namespace ui::runtime {

// What a batch of messages asks of a window.
enum class Freshness {
    Current,  // nothing: no build, no frame
    Redraw,   // a frame with the view it has: widgets that read live values have news
    Rebuild,  // a new build of its view (recorded as made)
};

class ViewStamp {
  public:
    // The view must be built again when it never was, when the program gives no version (every
    // batch rebuilds), or when the version or the zoom differs from the last build's. A new
    // redraw version alone asks for a frame, once; a build takes the version it was made with.
    [[nodiscard]] Freshness next(std::optional<std::uint64_t> version, float zoom,
                                 std::optional<std::uint64_t> redraw_version) {
        const bool redraw = redraw_version != redraw_version_;
        redraw_version_ = redraw_version;
        if (built_ && version && version == version_ && zoom == zoom_) {
            return redraw ? Freshness::Redraw : Freshness::Current;
        }
        built_ = true;
        version_ = version;
        zoom_ = zoom;
        return Freshness::Rebuild;
    }

  private:
    bool built_ = false;
    std::optional<std::uint64_t> version_;
    float zoom_ = 0.0f;
    std::optional<std::uint64_t> redraw_version_;
};

}  // namespace ui::runtime
