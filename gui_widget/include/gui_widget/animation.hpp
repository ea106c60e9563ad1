#pragma once
// A flag or a number moving to a new target over a fixed time along an easing curve. It owns no
// timer: the widget that holds one evaluates it at the frame instants the toolkit delivers and
// asks for the next frame while it is not finished.

#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>

#include <ui/mouse.hpp>

namespace gui_widget {

using Duration = std::chrono::nanoseconds;

class Easing {
  public:
    enum class Kind : std::uint8_t {
        Linear,
        EaseInSine,
        EaseOutSine,
        EaseInOutSine,
        EaseInQuad,
        EaseOutQuad,
        EaseInOutQuad,
        EaseInCubic,
        EaseOutCubic,
        EaseInOutCubic,
        EaseInQuart,
        EaseOutQuart,
        EaseInOutQuart,
        EaseInQuint,
        EaseOutQuint,
        EaseInOutQuint,
        EaseInExpo,
        EaseOutExpo,
        EaseInOutExpo,
        EaseInCirc,
        EaseOutCirc,
        EaseInOutCirc,
        EaseInBack,
        EaseOutBack,
        EaseInOutBack,
        EaseInElastic,
        EaseOutElastic,
        EaseInOutElastic,
        EaseInBounce,
        EaseOutBounce,
        EaseInOutBounce,
        Custom,
    };
    using Function = float (*)(float);

    constexpr Easing(Kind kind = Kind::Linear) : kind_(kind) {}  // NOLINT: implicit by design
    static constexpr Easing custom(Function f) { return Easing(Kind::Custom, f); }

    [[nodiscard]] constexpr Kind kind() const { return kind_; }
    // The eased value of a progress in 0..1.
    [[nodiscard]] float operator()(float progress) const;

    friend constexpr bool operator==(Easing, Easing) = default;

  private:
    constexpr Easing(Kind kind, Function f) : kind_(kind), function_(f) {}
    Kind kind_ = Kind::Linear;
    Function function_ = nullptr;
};

struct AnimationSample {
    float progress = 0.0f;
    float eased = 0.0f;
    bool finished = true;
};

namespace detail {
template <class V>
constexpr float float_form(V v) {
    if constexpr (std::is_same_v<V, bool>) {
        return v ? 1.0f : 0.0f;
    } else {
        return static_cast<float>(v);
    }
}
// Whole milliseconds from `from` to `to`, zero when `to` lies before `from`.
float elapsed_ms(ui::Instant from, ui::Instant to);
float to_ms(Duration d);
}  // namespace detail

template <class V>
struct Animation {
    static_assert(std::is_same_v<V, bool> || std::is_same_v<V, float>,
                  "an animation moves a flag or a number");

    Easing easing;
    float duration_ms = 0.0f;
    std::optional<ui::Instant> start;
    float origin = 0.0f;
    float destination = 0.0f;
    float delay_ms = 0.0f;
    V value{};
    V last_value{};
    Duration duration{};

    // A record at rest at `value`.
    static Animation make(V value, Easing easing, Duration duration, float delay_ms = 0.0f) {
        Animation a;
        a.easing = easing;
        a.duration_ms = detail::to_ms(duration);
        a.origin = detail::float_form(value);
        a.destination = a.origin;
        a.delay_ms = delay_ms;
        a.value = value;
        a.last_value = value;
        a.duration = duration;
        return a;
    }

    [[nodiscard]] AnimationSample value_at(ui::Instant at) const {
        if (!start) {
            return {0.0f, 0.0f, true};
        }
        float t = detail::elapsed_ms(*start, at) - delay_ms;
        if (t < 0.0f) {
            t = 0.0f;
        }
        if (duration_ms == 0.0f || t >= duration_ms) {
            return {1.0f, easing(1.0f), true};
        }
        const float progress = t / duration_ms;
        return {progress, easing(progress), false};
    }

    [[nodiscard]] bool is_animating(ui::Instant at) const { return !value_at(at).finished; }

    // Retargets at `at`, continuing from the current position when a transition runs.
    void transition(V new_value, ui::Instant at) {
        if (new_value == value) {
            return;
        }
        last_value = value;
        value = new_value;
        const AnimationSample s = value_at(at);
        origin = s.finished ? destination : origin + (destination - origin) * s.eased;
        start = at;
        destination = detail::float_form(new_value);
    }

    // The current value at `at` in the quantity `map` gives for the target values.
    template <class Map>
    [[nodiscard]] auto animate(ui::Instant at, Map&& map) const {
        using Q = std::decay_t<decltype(map(value))>;
        static_assert(std::is_arithmetic_v<Q>, "animated quantities are numbers");
        const Q e = static_cast<Q>(value_at(at).eased);
        const float lv = detail::float_form(last_value);
        const float v = detail::float_form(value);
        const Q f = v == lv ? Q{0} : static_cast<Q>((origin - lv) / (v - lv));
        const Q mapped_value = map(value);
        const Q mapped_origin = mapped_value * f + map(last_value) * (Q{1} - f);
        return mapped_value * e + mapped_origin * (Q{1} - e);
    }

    // The current position in the float form.
    [[nodiscard]] float animate(ui::Instant at) const {
        return animate(at, [](V v) { return detail::float_form(v); });
    }
};

}  // namespace gui_widget
