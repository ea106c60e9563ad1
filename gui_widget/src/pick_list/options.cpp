/*
 * Turns option values into the text a pick list shows and builds one container style. Enumeration
 * values index fixed tables by their number, so a table's order has to follow its enumeration,
 * while a raw gain is converted to decibels.
 */
#include <cmath>

#include <gui_widget/pick_list/options.hpp>

namespace gui_widget::pick_list {

namespace {

template <std::size_t N, class E>
std::string_view pick(const std::array<std::string_view, N>& texts, E value) {
    const auto i = static_cast<std::size_t>(value);
    if (i < N) {
        return texts[i];
    }
    // A value from outside the enumeration reads as its number (kept per value).
    thread_local std::array<std::string, 256> numbers;
    std::string& number = numbers[i & 0xFF];
    // A slot is written while it is empty and then left as it is, so the returned view stays
    // readable as long as this thread runs.
    if (number.empty()) {
        number = fmt::format("{}", i);
    }
    return number;
}

constexpr std::array<std::string_view, 4> waveform_texts{"Sine", "J-Test", "J-Test (carrier only)",
                                                         "J-Test 24-bit"};
constexpr std::array<std::string_view, 4> rate_texts{"96 kHz", "192 kHz", "44.1 kHz", "48 kHz"};
constexpr std::array<std::string_view, 3> mode_texts{"Exact 1 kHz", "Bin-locked", "Arbitrary"};
constexpr std::array<std::string_view, 5> fft_texts{"32K", "64K", "128K", "256K", "512K"};
constexpr std::array<std::string_view, 3> channel_texts{"Both", "Left", "Right"};

}  // namespace

std::string_view text(SiggenWaveform v) {
    return pick(waveform_texts, v);
}
std::string_view text(SiggenSampleRate v) {
    return pick(rate_texts, v);
}
std::string_view text(SiggenFrequencyMode v) {
    return pick(mode_texts, v);
}
std::string_view text(SiggenFftLength v) {
    return pick(fft_texts, v);
}
std::string_view text(SiggenChannels v) {
    return pick(channel_texts, v);
}

// Reads raw as a fraction of 2^30: 1073741824 gives 0.0 dBFS and half of that, 536870912, gives
// -6.0 dBFS. Zero has a logarithm of minus infinity and reads as "-inf dBFS".
std::string gain_label(std::uint32_t raw) {
    const double x = static_cast<double>(raw) * 9.313225746154785e-10;  // 2^-30
    const double d = 20.0 * std::log10(x);
    return fmt::format("{:.1f} dBFS", d);
}

ui::widget::ContainerStyle dimmed_cover_style(const ui::Theme& theme) {
    (void)theme;
    ui::widget::ContainerStyle s;
    s.background = ui::Background{ui::Color::rgba(0.0f, 0.0f, 0.0f, 0.4f)};
    s.border = ui::Border{ui::Color::transparent, 0.0f, ui::Radius::all(5.0f)};
    s.shadow = ui::Shadow{};
    return s;
}

}  // namespace gui_widget::pick_list
