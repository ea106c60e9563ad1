#pragma once
// What a window's view was last built from: decides whether a batch of messages builds it again.

#include <cstdint>
#include <optional>

namespace ui::runtime {

class ViewStamp {
  public:
    // The view must be built again when it never was, when the program gives no version (every
    // batch rebuilds), or when the version or the zoom differs from the last build's.
    [[nodiscard]] bool stale(std::optional<std::uint64_t> version, float zoom) const {
        return !built_ || !version || version != version_ || zoom != zoom_;
    }
    void built(std::optional<std::uint64_t> version, float zoom) {
        built_ = true;
        version_ = version;
        zoom_ = zoom;
    }
    // True once for each new redraw version (a build takes the version it was made with).
    bool take_redraw(std::optional<std::uint64_t> redraw_version) {
        if (redraw_version == redraw_version_) {
            return false;
        }
        redraw_version_ = redraw_version;
        return true;
    }

  private:
    bool built_ = false;
    std::optional<std::uint64_t> version_;
    float zoom_ = 0.0f;
    std::optional<std::uint64_t> redraw_version_;
};

}  // namespace ui::runtime
