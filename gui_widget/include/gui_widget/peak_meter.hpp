#pragma once
// A thin horizontal level meter for one audio channel on a 60 dB scale. The bar jumps up to
// every new peak and falls at 15 dB a second; the hold marker stays at the highest recent peak
// for 1.5 s and then falls at the same rate. The top quarter of the scale shades towards the
// clip colour through a gradient mixed in OkLCh.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include <gui_widget/animation.hpp>
#include <ui/color.hpp>
#include <ui/widget.hpp>

namespace gui_widget {

// A colour in OkLCh: lightness, chroma, hue in degrees (0..360) and straight alpha.
struct OkLch {
    float l = 0.0f;
    float c = 0.0f;
    float h = 0.0f;
    float alpha = 1.0f;
};

[[nodiscard]] OkLch to_oklch(const ui::Color& color);
// Back to sRGB, each channel and alpha rounded to 8 bits.
[[nodiscard]] ui::Color from_oklch(const OkLch& color);
// Alpha-premultiplied lightness and chroma, hue along the shorter way round.
[[nodiscard]] OkLch mix_oklch(const OkLch& a, const OkLch& b, float t);
// Each channel c becomes floor(clamp(c * 255 + 0.5, 0, 255)) / 255.
[[nodiscard]] ui::Color round_to_8_bits(const ui::Color& color);
// The eight stops of the bar from `offset` to 1.
[[nodiscard]] std::array<ui::ColorStop, 8> oklch_gradient_stops(const OkLch& start,
                                                                const OkLch& end, float offset);

// The fraction of the scale a level in dBFS fills: 0 dBFS and above full, -60 and below empty.
[[nodiscard]] float meter_fraction(float level_db);

struct PeakMeterState {
    Animation<float> level;
    Animation<float> hold;
    std::uint64_t key = 0;
    float target = 0.0f;
    float shown = 0.0f;
    float held = 0.0f;
    // The bar and the marker stand at `target`: no frames are asked for until the level
    // changes, and the falls start again from where they stand at the next frame.
    bool resting = false;
    bool clipped = false;  // as last laid out or fed
    float least = 0.0f;    // the fraction the laid-out bar takes at least
};

// A reading a meter takes at each frame rather than from its element: levels that arrive ten
// times a second then cost a frame, not a view.
struct MeterReading {
    float level_db = -std::numeric_limits<float>::infinity();
    bool clipped = false;
};
using MeterFeed = std::function<MeterReading()>;

[[nodiscard]] Animation<float> start_level_fall(float fraction, ui::Instant at);
[[nodiscard]] Animation<float> start_hold_fall(float fraction, ui::Instant at);
// Advances both falls to the frame instant; true while either still runs.
bool advance_meter(PeakMeterState& state, ui::Instant at);

// Where and how a meter is drawn: its bounds, its bar's node, the device pixels per logical
// pixel and its colours.
struct MeterGeometry {
    ui::Rectangle bounds;
    ui::Rectangle bar;
    float scale = 1.0f;
    ui::Color color;
    ui::Color clip_color;
    bool clipped = false;
};
// The first instant after `now` at which the meter, left to its falls, draws differently from
// how it draws at `now`; none when it will not change again until its level does.
[[nodiscard]] std::optional<ui::Instant> next_visible_change(PeakMeterState state,
                                                             const MeterGeometry& geometry,
                                                             ui::Instant now);
// Changes closer than this are asked for as the next frame, which the toolkit paces.
inline constexpr auto one_frame = std::chrono::milliseconds(16);

class PeakMeter final : public ui::Widget {
  public:
    static constexpr float height = 8.0f;
    static constexpr ui::Color default_color{0.0f, 1.0f, 0.0f, 171.0f / 255.0f};
    static constexpr ui::Color default_clip_color{1.0f, 0.0f, 0.0f, 1.0f};

    PeakMeter(float level_db, std::uint64_t key, bool clipped, bool hidden);
    // A meter that reads `feed` at each frame; its window is drawn again when the reading may
    // have changed (the program's redraw version). At frames where only such meters move, it
    // is updated and drawn alone (`ui::LiveUpdate`).
    PeakMeter(MeterFeed feed, std::uint64_t key);
    PeakMeter(PeakMeter&&) = default;

    PeakMeter&& color(ui::Color c) && {
        color_ = c;
        return std::move(*this);
    }
    PeakMeter&& clip_color(ui::Color c) && {
        clip_color_ = c;
        return std::move(*this);
    }

    [[nodiscard]] bool is_empty() const override { return hidden_; }
    [[nodiscard]] ui::Sizing size() const override;
    [[nodiscard]] ui::Tag tag() const override;
    [[nodiscard]] ui::State state() const override;
    void diff(ui::Tree& tree) override;
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;

  private:
    void paint(const ui::Tree& tree, ui::Renderer& renderer, ui::Layout layout) const;

    ui::Color color_ = default_color;
    ui::Color clip_color_ = default_clip_color;
    std::uint64_t key_;
    float level_db_;
    bool clipped_;
    bool hidden_;
    MeterFeed feed_;
};

}  // namespace gui_widget
