#include <algorithm>
#include <cmath>
#include <numbers>

#include <gui_widget/peak_meter.hpp>

namespace gui_widget {

namespace {

using namespace std::chrono_literals;

double decode(double c) {
    const double a = std::abs(c);
    return a <= 0.04045 ? c / 12.92 : std::copysign(std::pow((a + 0.055) / 1.055, 2.4), c);
}

double encode(double c) {
    const double a = std::abs(c);
    return a <= 0.0031308 ? 12.92 * c : std::copysign(1.055 * std::pow(a, 1.0 / 2.4) - 0.055, c);
}

float round8(float c) {
    return std::floor(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f)) / 255.0f;
}

constexpr double degrees = 180.0 / std::numbers::pi;

}  // namespace

ui::Color round_to_8_bits(const ui::Color& c) {
    return {round8(c.r), round8(c.g), round8(c.b), round8(c.a)};
}

OkLch to_oklch(const ui::Color& color) {
    const double r = decode(static_cast<double>(color.r));
    const double g = decode(static_cast<double>(color.g));
    const double b = decode(static_cast<double>(color.b));
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double lightness = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    double h = std::atan2(bb, a) * degrees;
    if (h < 0.0) {
        h += 360.0;
    }
    return {static_cast<float>(lightness), static_cast<float>(std::hypot(a, bb)),
            static_cast<float>(h), color.a};
}

ui::Color from_oklch(const OkLch& color) {
    const double hr = static_cast<double>(color.h) / degrees;
    const double a = static_cast<double>(color.c) * std::cos(hr);
    const double b = static_cast<double>(color.c) * std::sin(hr);
    const double lightness = static_cast<double>(color.l);
    const double l_ = lightness + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = lightness - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = lightness - 0.0894841775 * a - 1.2914855480 * b;
    const double l = l_ * l_ * l_;
    const double m = m_ * m_ * m_;
    const double s = s_ * s_ * s_;
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double bl = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    return round_to_8_bits(ui::Color{static_cast<float>(encode(r)), static_cast<float>(encode(g)),
                                     static_cast<float>(encode(bl)), color.alpha});
}

OkLch mix_oklch(const OkLch& x, const OkLch& y, float t) {
    const float alpha = x.alpha + t * (y.alpha - x.alpha);
    const float divisor = alpha == 0.0f ? 1.0f : alpha;
    const float l = (x.l * x.alpha + t * (y.l * y.alpha - x.l * x.alpha)) / divisor;
    const float c = (x.c * x.alpha + t * (y.c * y.alpha - x.c * x.alpha)) / divisor;
    const float diff = y.h - x.h;
    const float d = diff / 360.0f;
    const float sign = d > 0.0f ? 1.0f : d < 0.0f ? -1.0f : 0.0f;
    const float delta = diff - 360.0f * sign * std::ceil(std::abs(d) - 0.5f);
    return {l, c, x.h + t * delta, alpha};
}

std::array<ui::ColorStop, 8> oklch_gradient_stops(const OkLch& start, const OkLch& end,
                                                  float offset) {
    std::array<ui::ColorStop, 8> stops{};
    for (std::size_t k = 0; k < stops.size(); ++k) {
        const float t = static_cast<float>(k) / 7.0f;
        stops[k] =
            ui::ColorStop{offset + (1.0f - offset) * t, from_oklch(mix_oklch(start, end, t))};
    }
    return stops;
}

float meter_fraction(float level_db) {
    if (level_db > 0.0f) {
        return 1.0f;
    }
    if (std::isnan(level_db)) {
        return 0.0f;  // no reading: an empty bar
    }
    return 1.0f - std::min(1.0f, std::abs(std::max(level_db, -60.0f)) / 60.0f);
}

Animation<float> start_level_fall(float x, ui::Instant at) {
    auto a =
        Animation<float>::make(x, Easing::Kind::Linear,
                               std::chrono::duration_cast<Duration>(
                                   std::chrono::duration<double>(4.0 * static_cast<double>(x))));
    a.transition(0.0f, at);
    return a;
}

Animation<float> start_hold_fall(float x, ui::Instant at) {
    auto a =
        Animation<float>::make(x, Easing::Kind::Linear,
                               std::chrono::duration_cast<Duration>(
                                   std::chrono::duration<double>(4.0 * static_cast<double>(x))),
                               1500.0f);
    a.transition(0.0f, at);
    return a;
}

bool advance_meter(PeakMeterState& st, ui::Instant at) {
    if (st.resting) {
        if (st.target == st.shown) {
            return false;
        }
        // The falls' records are as old as the last frame; they count from now.
        st.level = start_level_fall(st.shown, at);
        st.hold = start_hold_fall(st.held, at);
        st.resting = false;
    }
    if (!st.level.is_animating(at) && !st.hold.is_animating(at) && st.target > 0.0f) {
        st.level = start_level_fall(st.target, at);
        st.hold = start_hold_fall(st.target, at);
        st.shown = st.target;
        st.held = st.target;
    } else {
        st.shown = st.level.animate(at);
        st.held = st.hold.animate(at);
        if (st.target > st.shown) {
            st.level = start_level_fall(st.target, at);
            st.shown = st.target;
            if (st.target > st.held) {
                st.hold = start_hold_fall(st.target, at);
                st.held = st.target;
            }
        }
    }
    // A steady level restarts the bar's fall every frame and nothing moves: stop asking for
    // frames until the level changes.
    if (st.target > 0.0f && st.shown == st.target && st.held == st.target) {
        st.resting = true;
        return false;
    }
    return st.level.is_animating(at) || st.hold.is_animating(at);
}

namespace {

// What one frame of the meter shows, in device pixels: the drawn ends of the bar and of the
// marker (quads are snapped to device pixels), and the colours of the shaded quarter's stops
// while the bar reaches into it (they follow the level in 8-bit steps).
struct DrawnExtent {
    bool bar = false;
    float bar_right = 0.0f;
    float marker_left = 0.0f;
    float marker_right = 0.0f;
    friend bool operator==(const DrawnExtent&, const DrawnExtent&) = default;
};
using DrawnShade = std::array<ui::Color, 8>;

DrawnExtent drawn_extent(const PeakMeterState& st, const MeterGeometry& g) {
    const auto device = [&](const ui::Rectangle& r) { return (r * g.scale).snap(); };
    DrawnExtent d;
    if (g.bounds.width * st.shown > 0.0f) {
        d.bar = true;
        d.bar_right =
            device(ui::Rectangle{g.bar.x, g.bar.y, g.bounds.width * st.shown, g.bar.height})
                .right();
    }
    const ui::Rectangle marker =
        device(ui::Rectangle{g.bounds.x + g.bounds.width * st.held - 2.0f, g.bounds.y, 4.0f, 8.0f});
    d.marker_left = marker.x;
    d.marker_right = marker.right();
    return d;
}

// The meter's two colours in OkLCh, converted once for all the frames looked ahead at.
struct MeterColours {
    OkLch base;
    OkLch clip;
};

DrawnShade drawn_shade(const PeakMeterState& st, const MeterGeometry& g, const MeterColours& c) {
    // A solid bar is its base colour throughout: the first shaded frames, barely shaded, may
    // draw exactly as the solid bar does.
    DrawnShade shade;
    shade.fill(round_to_8_bits(g.clipped ? g.clip_color : g.color));
    if (st.shown > 0.75f && !g.clipped) {
        const OkLch end = mix_oklch(c.base, c.clip, (st.shown - 0.75f) * 4.0f);
        const auto stops = oklch_gradient_stops(c.base, end, 0.75f / st.shown);
        for (std::size_t k = 0; k < stops.size(); ++k) {
            shade[k] = stops[k].color;
        }
    }
    return shade;
}

}  // namespace

std::optional<ui::Instant> next_visible_change(PeakMeterState st, const MeterGeometry& geometry,
                                               ui::Instant now) {
    // The falls move in whole milliseconds: the meter as it will stand is followed millisecond
    // by millisecond, as the frames would advance it, until it draws differently. The shade
    // is only worked out while the ends stay where they are.
    constexpr auto step = std::chrono::milliseconds(1);
    constexpr auto limit = std::chrono::milliseconds(6000);  // the longest fall and its hold
    const MeterColours colours{to_oklch(geometry.color), to_oklch(geometry.clip_color)};
    const DrawnExtent extent = drawn_extent(st, geometry);
    const DrawnShade shade = drawn_shade(st, geometry, colours);
    float shaded_at = st.shown;
    for (auto ahead = step; ahead <= limit; ahead += step) {
        const ui::Instant at = now + ahead;
        const bool running = advance_meter(st, at);
        if (!(drawn_extent(st, geometry) == extent)) {
            return at;
        }
        if (st.shown != shaded_at) {
            shaded_at = st.shown;
            if (!(drawn_shade(st, geometry, colours) == shade)) {
                return at;
            }
        }
        if (!running) {
            return std::nullopt;
        }
    }
    return now + limit;
}

namespace {
// Where the bar stands, as a fraction of the meter's width: never below the laid-out least, so
// a reading taken at a frame moves the bar as a layout with it would.
float bar_target(const MeterReading& reading, float least) {
    return std::max(meter_fraction(reading.level_db), least);
}
}  // namespace

PeakMeter::PeakMeter(float level_db, std::uint64_t key, bool clipped, bool hidden)
    : key_(key), level_db_(level_db), clipped_(clipped), hidden_(hidden) {}

PeakMeter::PeakMeter(MeterFeed feed, std::uint64_t key)
    : key_(key),
      level_db_(-std::numeric_limits<float>::infinity()),
      clipped_(false),
      hidden_(false),
      feed_(std::move(feed)) {}

ui::Sizing PeakMeter::size() const {
    if (hidden_) {
        return {};
    }
    return {ui::Length::fill(), ui::Length::fixed(height)};
}

ui::Tag PeakMeter::tag() const {
    return hidden_ ? ui::Tag::stateless() : ui::Tag::of<PeakMeterState>();
}

ui::State PeakMeter::state() const {
    if (hidden_) {
        return {};
    }
    PeakMeterState st;
    st.level = Animation<float>::make(0.0f, Easing::Kind::Linear, Duration::zero());
    st.hold = st.level;
    st.key = key_;
    return ui::State::make(st);
}

void PeakMeter::diff(ui::Tree& tree) {
    if (hidden_) {
        tree.children.clear();
        return;
    }
    if (tree.state.downcast<PeakMeterState>().key != key_) {
        tree.state = state();
    }
    tree.children.resize(2);
}

ui::layout::Node PeakMeter::layout(ui::Tree& tree, const ui::Renderer&, const ui::Limits& limits) {
    if (hidden_) {
        return ui::layout::Node{};
    }
    auto& st = tree.state.downcast<PeakMeterState>();
    const float max_w = limits.max().width;
    const float width = std::isfinite(max_w) ? max_w : limits.min().width;
    const float h = std::clamp(height, limits.min().height, limits.max().height);
    const MeterReading reading = feed_ ? feed_() : MeterReading{level_db_, clipped_};
    st.clipped = reading.clipped;
    const float bar =
        std::clamp(meter_fraction(reading.level_db) * width, limits.min().width, width);
    st.least = width > 0.0f ? std::min(1.0f, limits.min().width / width) : 0.0f;
    st.target = width > 0.0f ? bar_target(reading, st.least) : 0.0f;
    return ui::layout::Node(
        ui::Size{width, h},
        {ui::layout::Node(ui::Size{bar, h}),
         ui::layout::Node(ui::Size{4.0f, 8.0f}).moved_to(ui::Point{-2.0f, 0.0f})});
}

void PeakMeter::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&,
                     const ui::Style&, ui::Layout layout, ui::Cursor, const ui::Rectangle&) const {
    if (hidden_) {
        return;
    }
    if (feed_) {
        // Drawn from its state and layout alone, which stay while its window keeps the part.
        renderer.draw_live([this, &tree, layout](ui::Renderer& r) { paint(tree, r, layout); });
    } else {
        paint(tree, renderer, layout);
    }
}

void PeakMeter::paint(const ui::Tree& tree, ui::Renderer& renderer, ui::Layout layout) const {
    const auto& st = tree.state.downcast<PeakMeterState>();
    const ui::Rectangle b = layout.bounds();
    const float shown = st.shown;
    const float held = st.held;
    const bool clipped = st.clipped;
    const ui::Border round{ui::Color::transparent, 0.0f, ui::Radius::all(2.0f)};

    renderer.fill_quad(ui::Quad{b, round, ui::Shadow{}, true},
                       ui::Background{ui::Color::white.with_alpha(0.2f)});

    if (b.width * shown > 0.0f && layout.child_count() == 2) {
        const ui::Rectangle bar_node = layout.child(0).bounds();
        const ui::Rectangle bar{bar_node.x, bar_node.y, b.width * shown, bar_node.height};
        const ui::Color base = clipped ? clip_color_ : color_;
        ui::LinearGradient gradient(0.0f);
        if (shown <= 0.75f) {
            const ui::Color solid = round_to_8_bits(base);
            gradient.add_stop(0.0f, solid);
            gradient.add_stop(1.0f, solid);
        } else {
            const OkLch end = clipped ? to_oklch(clip_color_)
                                      : mix_oklch(to_oklch(color_), to_oklch(clip_color_),
                                                  (shown - 0.75f) * 4.0f);
            for (const auto& stop : oklch_gradient_stops(to_oklch(base), end, 0.75f / shown)) {
                gradient.add_stop(stop.offset, stop.color);
            }
        }
        renderer.fill_quad(ui::Quad{bar, round, ui::Shadow{}, true}, ui::Background{gradient});
    }

    renderer.fill_quad(ui::Quad{ui::Rectangle{b.x + b.width * held - 2.0f, b.y, 4.0f, 8.0f}, round,
                                ui::Shadow{}, true},
                       ui::Background{ui::Color::white});
}

void PeakMeter::update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor,
                       const ui::Renderer& renderer, ui::Shell& shell, const ui::Rectangle&) {
    if (hidden_) {
        return;
    }
    const auto* redraw = ui::event_as<ui::window::RedrawRequested>(event);
    const ui::Rectangle b = layout.bounds();
    if (redraw == nullptr || !(b.width > 0.0f && b.height > 0.0f)) {
        return;
    }
    auto& st = tree.state.downcast<PeakMeterState>();
    const auto request = [&shell, this](ui::RedrawRequest when) {
        if (feed_) {
            shell.request_live_redraw(when);
        } else if (when.instant()) {
            shell.request_redraw_at(*when.instant());
        } else {
            shell.request_redraw();
        }
    };
    if (feed_) {
        // The reading as it stands at this frame; a bar of the laid-out width.
        const MeterReading reading = feed_();
        st.target = bar_target(reading, st.least);
        st.clipped = reading.clipped;
        // The frames where only readings move update the meter alone.
        shell.follow_at_frames(
            [this, &tree, layout](const ui::Event& e, const ui::Renderer& r, ui::Shell& s) {
                update(tree, e, layout, ui::Cursor::unavailable(), r, s, ui::Rectangle{});
            });
    }
    if (!advance_meter(st, redraw->now)) {
        return;
    }
    const float scale = renderer.scale_factor();
    if (!(std::isfinite(scale) && scale > 0.0f) || layout.child_count() != 2) {
        request(ui::RedrawRequest::next_frame());
        return;
    }
    // A fall moves the bar and the marker by a fraction of a device pixel per frame at most
    // heights, and not at all while the marker waits out its hold: a frame is asked for when
    // what the meter draws next differs, never for a picture the window already shows.
    const auto change = next_visible_change(
        st, MeterGeometry{b, layout.child(0).bounds(), scale, color_, clip_color_, st.clipped},
        redraw->now);
    if (!change) {
        return;
    }
    if (*change - redraw->now <= one_frame) {
        request(ui::RedrawRequest::next_frame());
    } else {
        request(ui::RedrawRequest::at(*change));
    }
}

}  // namespace gui_widget
