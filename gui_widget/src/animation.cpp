/*
 * Turns clock times into float milliseconds and evaluates the easing curves that shape an
 * animation's progress. The call operator picks a formula by kind; many of the ease-out and
 * ease-in-out curves are derived from the ease-in one by mirroring, so a change to an ease-in
 * helper also changes the curves built from it. Inputs are meant to run from 0 to 1, and nothing
 * here clamps them.
 */
#include <cmath>
#include <numbers>

#include <gui_widget/animation.hpp>

namespace gui_widget {

namespace detail {

// Counts whole milliseconds, dropping the fraction (1.9 ms gives 1), and never goes negative: an
// end at or before the start gives 0.
float elapsed_ms(ui::Instant from, ui::Instant to) {
    if (to <= from) {
        return 0.0f;
    }
    return static_cast<float>(
        std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Keeps the fraction, unlike elapsed_ms. Seconds and remainder are summed as doubles before
// narrowing: 1.5 s splits into 1 s and 500,000,000 ns, giving 1000 + 500 = 1500. The division by
// 1e6 relies on the remainder being counted in nanoseconds.
float to_ms(Duration d) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = (d - seconds).count();
    return static_cast<float>(static_cast<double>(seconds.count()) * 1000.0 +
                              static_cast<double>(nanos) / 1e6);
}

}  // namespace detail

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Four parabolas with the same steepness. Each shift and offset makes the pieces meet at 1: at x =
// 1 / 2.75 the first gives 7.5625 / 7.5625 = 1, and the second gives 0.25 + 0.75 = 1.
float out_bounce(float x) {
    constexpr float n1 = 7.5625f;
    constexpr float d1 = 2.75f;
    if (x < 1.0f / d1) {
        return n1 * x * x;
    }
    if (x < 2.0f / d1) {
        x -= 1.5f / d1;
        return n1 * x * x + 0.75f;
    }
    if (x < 2.5f / d1) {
        x -= 2.25f / d1;
        return n1 * x * x + 0.9375f;
    }
    x -= 2.625f / d1;
    return n1 * x * x + 0.984375f;
}

// Runs the ease-in curve at half size, then its mirror image. With in_quad, 0.25 gives 0.25 / 2 =
// 0.125 and 0.75 gives 1 - 0.125 = 0.875.
float in_out(float x, float (*in)(float)) {
    return x < 0.5f ? in(2.0f * x) / 2.0f : 1.0f - in(2.0f - 2.0f * x) / 2.0f;
}

float in_sine(float x) {
    return 1.0f - std::cos(x * pi / 2.0f);
}
float in_quad(float x) {
    return x * x;
}
float in_cubic(float x) {
    return x * x * x;
}
float in_quart(float x) {
    return x * x * x * x;
}
float in_quint(float x) {
    return x * x * x * x * x;
}
float in_expo(float x) {
    // Zero is special because the power would leave 2^-10, about 0.001, at the start.
    return x == 0.0f ? 0.0f : std::pow(2.0f, 10.0f * x - 10.0f);
}
float in_circ(float x) {
    return 1.0f - std::sqrt(1.0f - x * x);
}
float in_back(float x) {
    constexpr float c1 = 1.70158f;
    constexpr float c3 = c1 + 1.0f;
    // Dips below zero before rising, about -0.088 at x = 0.5, so callers must accept values
    // outside 0 to 1.
    return c3 * x * x * x - c1 * x * x;
}
float in_elastic(float x) {
    constexpr float c4 = 2.0f * pi / 3.0f;
    if (x == 0.0f || x == 1.0f) {
        return x;
    }
    return -std::pow(2.0f, 10.0f * x - 10.0f) * std::sin((x * 10.0f - 10.75f) * c4);
}
float in_bounce(float x) {
    return 1.0f - out_bounce(1.0f - x);
}

float out_of(float x, float (*in)(float)) {
    // Turns the ease-in curve half a turn about (0.5, 0.5): with in_quad, 0.25 gives 1 - 0.5625 =
    // 0.4375.
    return 1.0f - in(1.0f - x);
}

}  // namespace

float Easing::operator()(float x) const {
    using K = Kind;
    switch (kind_) {
        case K::Linear:
            return x;
        case K::EaseInSine:
            return in_sine(x);
        case K::EaseOutSine:
            return std::sin(x * pi / 2.0f);
        case K::EaseInOutSine:
            return -(std::cos(pi * x) - 1.0f) / 2.0f;
        case K::EaseInQuad:
            return in_quad(x);
        case K::EaseOutQuad:
            return out_of(x, in_quad);
        case K::EaseInOutQuad:
            return in_out(x, in_quad);
        case K::EaseInCubic:
            return in_cubic(x);
        case K::EaseOutCubic:
            return out_of(x, in_cubic);
        case K::EaseInOutCubic:
            return in_out(x, in_cubic);
        case K::EaseInQuart:
            return in_quart(x);
        case K::EaseOutQuart:
            return out_of(x, in_quart);
        case K::EaseInOutQuart:
            return in_out(x, in_quart);
        case K::EaseInQuint:
            return in_quint(x);
        case K::EaseOutQuint:
            return out_of(x, in_quint);
        case K::EaseInOutQuint:
            return in_out(x, in_quint);
        case K::EaseInExpo:
            return in_expo(x);
        case K::EaseOutExpo:
            return x == 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * x);
        case K::EaseInOutExpo:
            if (x == 0.0f || x == 1.0f) {
                return x;
            }
            return x < 0.5f ? std::pow(2.0f, 20.0f * x - 10.0f) / 2.0f
                            : (2.0f - std::pow(2.0f, -20.0f * x + 10.0f)) / 2.0f;
        case K::EaseInCirc:
            return in_circ(x);
        case K::EaseOutCirc:
            return std::sqrt(1.0f - (x - 1.0f) * (x - 1.0f));
        case K::EaseInOutCirc:
            return in_out(x, in_circ);
        case K::EaseInBack:
            return in_back(x);
        case K::EaseOutBack:
            return out_of(x, in_back);
        case K::EaseInOutBack:
            return in_out(x, in_back);
        case K::EaseInElastic:
            return in_elastic(x);
        case K::EaseOutElastic:
            return out_of(x, in_elastic);
        case K::EaseInOutElastic:
            return in_out(x, in_elastic);
        case K::EaseInBounce:
            return in_bounce(x);
        case K::EaseOutBounce:
            return out_bounce(x);
        case K::EaseInOutBounce:
            return in_out(x, in_bounce);
        case K::Custom:
            // A custom easing without a function behaves as linear.
            return function_ != nullptr ? function_(x) : x;
    }
    return x;
}

}  // namespace gui_widget
