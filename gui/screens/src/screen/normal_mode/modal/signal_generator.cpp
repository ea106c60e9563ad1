/*
 * Draws the signal generator dialog from a SignalGeneratorModal and reports choices as
 * SignalGeneratorMessage values. If the generator cannot be driven the card holds just an
 * explanation; otherwise it holds pick lists, notes, a status line and one button to enable or
 * disable. Selections are read from the model on every build, so a pick shows only after the model
 * has been updated in answer to its message. Whether the generator is on comes from the reported
 * state, not from the picks. The J-Test waveform takes over frequency mode, FFT length and
 * amplitude.
 */
#include <fmt/format.h>

#include <gui_widget/pick_list/options.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <quorvane/screen/normal_mode/modal/signal_generator.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/stack.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::normal_mode::modal {
namespace {

using namespace ui::widget;
namespace pl = gui_widget::pick_list;
using M = SignalGeneratorMessage;

constexpr ui::Padding field_padding{5, 10, 5, 10};
// The raw amplitude that counts as 0 dBFS in level_text, and also the highest one it accepts.
constexpr std::uint32_t full_scale = 0x40000000;

// Finds the option whose numeric value equals the stored byte; if none does, chosen stays empty
// and the list has no selection. The options travel on as a span, which owns nothing, so callers
// pass the namespace-level tables and not a temporary array. make is captured by value because it
// runs later, on a pick.
template <class E, std::size_t N, class Make>
ui::Element list(const std::array<E, N>& options, std::uint8_t selected, Make make) {
    std::optional<E> chosen;
    for (const E& option : options) {
        if (static_cast<std::uint8_t>(option) == selected) {
            chosen = option;
        }
    }
    return pl::PickList<E>(std::span<const E>(options), chosen, pl::label<E>,
                           [make](E e) { return M{make(static_cast<std::uint8_t>(e))}; })
        .width(ui::Length::fixed(pl::siggen_pick_list_width))
        .padding(field_padding);
}

// A list the J-Test fixes: shown under a veil that takes every press and the wheel.
ui::Element veiled(ui::Element control) {
    // The veil must come second, as later elements of a stack lie on top; in the other order the
    // control would still receive the presses.
    return stack(elements(std::move(control),
                          opaque(mouse_area(container(Space(ui::Length::fill(), ui::Length::fill()))
                                                .width(ui::Length::fill())
                                                .height(ui::Length::fill())
                                                .style(pl::dimmed_cover_style)))));
}

// Which table is offered depends on wide_payload. A stored amplitude missing from that table, such
// as a mid-range level when only two are offered, leaves the list without a selection.
ui::Element amplitude_list(const SignalGeneratorModal& m) {
    const std::span<const pl::SiggenAmplitude> options =
        m.wide_payload ? std::span<const pl::SiggenAmplitude>(pl::siggen_amplitudes_wide)
                       : std::span<const pl::SiggenAmplitude>(pl::siggen_amplitudes_two_levels);
    std::optional<pl::SiggenAmplitude> chosen;
    for (const auto& option : options) {
        if (option.raw == m.amplitude) {
            chosen = option;
        }
    }
    return pl::PickList<pl::SiggenAmplitude>(
               options, chosen, [](const pl::SiggenAmplitude& a) { return pl::label(a); },
               [](pl::SiggenAmplitude a) { return M{M::Amplitude{a.raw}}; })
        .width(ui::Length::fixed(pl::siggen_pick_list_width))
        .padding(field_padding);
}

std::string level_text(std::uint32_t raw) {
    if (raw < 1 || raw > full_scale) {
        return fmt::format("{} (unrecognised)", raw);
    }
    return fmt::format("{:.1f} dBFS", 20.0 * std::log10(static_cast<double>(raw) / full_scale));
}

ui::Element muted(std::string content) {
    return text(std::move(content)).style(styles::muted_text_style);
}

}  // namespace

// A missing state counts as off, so the dialog offers Enable until a status has arrived.
bool signal_generator_on(const SignalGeneratorModal& m) {
    return m.state && m.state->enabled;
}

// The amplitude shown is the one in the reported state, which can differ from m.amplitude picked
// in the list.
std::string signal_generator_status_line(const SignalGeneratorModal& m) {
    if (!m.state) {
        return "No status yet";
    }
    return fmt::format("armed: {}   enabled: {}   host streaming: {}   amplitude: {}",
                       m.state->armed, m.state->enabled, m.state->host_streaming,
                       level_text(m.state->amplitude));
}

ui::Element signal_generator_view(const SignalGeneratorModal& m) {
    // Returns early so that none of the controls, nor the Enable button, is built for a unit that
    // cannot be driven.
    if (!m.drivable) {
        Flex content =
            quorvane::modal::modal_card(column().spacing(24),
                                        {"Signal Generator", factory_of(M{M::Close{}}), false})
                .push(text(std::string(signal_generator_unavailable)).width(ui::Length::fill()));
        return quorvane::modal::modal_frame(std::move(content), 450);
    }
    const bool on = signal_generator_on(m);
    // Any waveform value other than 0 is treated as the J-Test, so a further waveform would also
    // lock these controls unless this test changed.
    const bool jtest = m.waveform != 0;
    std::vector<ui::Element> labels;
    // Labels and controls sit in two separate columns and are paired by position alone. This order
    // must match the order in which controls are pushed below.
    for (const char* label :
         {"Waveform:", "Rate:", "Frequency Mode:", "FFT Length:", "Amplitude:", "Channels:"}) {
        labels.emplace_back(container(text(label)).padding(ui::Padding{5, 0, 5, 0}));
    }
    ui::Element frequency_mode = list(pl::siggen_frequency_modes, m.frequency_mode,
                                      [](std::uint8_t i) { return M::FrequencyMode{i}; });
    ui::Element fft =
        list(pl::siggen_fft_lengths, m.fft_length, [](std::uint8_t i) { return M::FftLength{i}; });
    std::vector<ui::Element> controls;
    controls.push_back(
        list(pl::siggen_waveforms, m.waveform, [](std::uint8_t i) { return M::Waveform{i}; }));
    controls.push_back(
        list(pl::siggen_sample_rates, m.rate, [](std::uint8_t i) { return M::Rate{i}; }));
    // Only the chosen branch of the conditional runs, so the element is moved once, either under
    // the veil or straight into the list.
    controls.push_back(jtest ? veiled(std::move(frequency_mode)) : std::move(frequency_mode));
    controls.push_back(jtest ? veiled(std::move(fft)) : std::move(fft));
    // On one line, as tall as a pick list so the rows stay level with their labels.
    controls.push_back(jtest ? ui::Element(container(text("-3.01 dBFS (fixed by the J-Test)")
                                                         .wrapping(ui::text::Wrapping::None))
                                               .width(ui::Length::fixed(pl::siggen_pick_list_width))
                                               .padding(ui::Padding{5, 0, 5, 0}))
                             : amplitude_list(m));
    controls.push_back(
        list(pl::siggen_channels, m.channels, [](std::uint8_t i) { return M::Channels{i}; }));

    std::vector<ui::Element> body;
    body.emplace_back(row(elements(column(std::move(labels)).spacing(12),
                                   column(std::move(controls)).spacing(12)))
                          .spacing(18));
    if (!m.wide_payload) {
        body.push_back(
            muted("This firmware's generator has two levels, full scale and -60 dBFS. "
                  "The rest of the range needs the wider generator payload, which this "
                  "unit's firmware does not have."));
    }
    // The test uses the raw rate value, so it relies on the numbering of the entries in
    // siggen_sample_rates. The carrier is a quarter of the sample rate: at 44.1 kHz that is 11.025
    // kHz, inside the audio band.
    if (jtest && m.rate <= 1) {
        body.push_back(
            muted("Carrier (fs/4) falls outside the audio band at this rate - the "
                  "datasheet J-Test rate is 44.1 kHz."));
    }
    body.push_back(muted(signal_generator_status_line(m)));
    // Label, style and message all follow the same on value, so the button does what it says. The
    // explicit ButtonStyleFn and M around both branches give each conditional a single type.
    body.emplace_back(button(text(on ? "Disable" : "Enable"))
                          .padding(field_padding)
                          .style(on ? ButtonStyleFn(button_style::danger)
                                    : ButtonStyleFn(quorvane::modal::confirm_button_style))
                          .on_press(on ? M{M::Disable{}} : M{M::Enable{}}));

    // The header also receives on as its last value, where the card for a unit that cannot be
    // driven passes false.
    Flex content = quorvane::modal::modal_card(column().spacing(24),
                                               {"Signal Generator", factory_of(M{M::Close{}}), on})
                       .push(column(std::move(body)).spacing(18).width(ui::Length::fill()));
    return quorvane::modal::modal_frame(std::move(content), 450);
}

}  // namespace quorvane::screen::normal_mode::modal
