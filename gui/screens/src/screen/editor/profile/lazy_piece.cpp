/*
 * Supports interface pieces that are rebuilt only when their key changes. Callers fold the data a
 * piece shows into a key with the mix functions, and lazy_piece adds a shared message count before
 * handing the builder to Lazy.
 */
#include "lazy_piece.hpp"

#include <atomic>
#include <limits>

#include <gui_widget/peak_meter.hpp>

namespace quorvane::screen::editor::profile {

namespace {
std::atomic<std::uint64_t> piece_messages{0};
}  // namespace

// Address and contents both go in, so a new model and a change made in place each alter the key. A
// null model mixes in 0.
void mix_model(std::size_t& seed, const SharedModel& model) {
    if (!model) {
        mix_key(seed, 0);
        return;
    }
    mix_key_of(seed, static_cast<const void*>(model.get()));
    mix_key_of(seed, model->value);
    mix_key_of(seed, model->parsed_value);
    for (const auto& g : model->text.entries()) {
        mix_key_of(seed, g);
    }
}

void mix_violations(std::size_t& seed, std::span<const LimitViolation> violations) {
    mix_key(seed, violations.size());
    for (const auto& v : violations) {
        mix_key_of(seed, dsp_protocol::profile::debug_text(v));
    }
}

ui::Element strip_meter(const MeterInput& meter, std::uint64_t key) {
    constexpr ui::Color colour{0.0f, 1.0f, 0.0f, 171.0f / 255.0f};
    constexpr ui::Color alert_colour{1.0f, 0.0f, 0.0f, 1.0f};
    // A level without a feed falls through to the silent meter at minus infinity, like the
    // remaining cases; only Hidden sets the hidden flag.
    if (const auto* l = std::get_if<MeterInput::Level>(&meter.value); l != nullptr && l->feed) {
        return gui_widget::PeakMeter(l->feed, key).color(colour).clip_color(alert_colour);
    }
    const bool hidden = std::holds_alternative<MeterInput::Hidden>(meter.value);
    return gui_widget::PeakMeter(-std::numeric_limits<float>::infinity(), key, false, hidden)
        .color(colour)
        .clip_color(alert_colour);
}

ui::Element lazy_piece(std::size_t key, std::function<ui::Element()> build) {
    if (!ui::widget::lazy_enabled()) {
        return build();
    }
    // Each message from any lazy piece raises this count, so every piece gets a new key the next
    // time it is requested.
    mix_key(key, piece_messages.load());
    // The builder is kept and run by Lazy, so it must not refer to the caller's locals.
    return ui::widget::Lazy(key, [build = std::move(build)] {
        return build().map([](ui::Message&& m) {
            piece_messages.fetch_add(1);
            return std::move(m);
        });
    });
}

}  // namespace quorvane::screen::editor::profile
