#pragma once
// The option types and texts of the signal generator's pick lists, and the style that greys
// out a control that is not available at the moment.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <ui/widget/container.hpp>

namespace gui_widget::pick_list {

enum class SiggenWaveform : std::uint8_t { Sine, JTest, JTestCarrierOnly, JTest24Bit };
// In this order, not numeric order.
enum class SiggenSampleRate : std::uint8_t { Rate96k, Rate192k, Rate44k1, Rate48k };
enum class SiggenFrequencyMode : std::uint8_t { Exact1kHz, BinLocked, Arbitrary };
enum class SiggenFftLength : std::uint8_t { Fft32K, Fft64K, Fft128K, Fft256K, Fft512K };
enum class SiggenChannels : std::uint8_t { Both, Left, Right };

// The generator's level: a linear raw gain on which 2^30 is full scale (0 dBFS).
struct SiggenAmplitude {
    std::uint32_t raw = 0;
    friend constexpr bool operator==(SiggenAmplitude, SiggenAmplitude) = default;
};
inline constexpr SiggenAmplitude full_scale{0x40000000};

// The fixed text of each value; a value outside the enumeration reads as its number.
[[nodiscard]] std::string_view text(SiggenWaveform v);
[[nodiscard]] std::string_view text(SiggenSampleRate v);
[[nodiscard]] std::string_view text(SiggenFrequencyMode v);
[[nodiscard]] std::string_view text(SiggenFftLength v);
[[nodiscard]] std::string_view text(SiggenChannels v);

// "0.0 dBFS", "-60.0 dBFS", "-inf dBFS" for 0.
[[nodiscard]] std::string gain_label(std::uint32_t raw);

// The label functions of the menus: the same text as the field's.
template <class E>
[[nodiscard]] std::string label(const E& value) {
    return std::string(text(value));
}
[[nodiscard]] inline std::string label(const SiggenAmplitude& value) {
    return gain_label(value.raw);
}

// The options offered, in menu order. "Arbitrary" is never offered.
inline constexpr std::array<SiggenWaveform, 4> siggen_waveforms{
    SiggenWaveform::Sine, SiggenWaveform::JTest, SiggenWaveform::JTestCarrierOnly,
    SiggenWaveform::JTest24Bit};
inline constexpr std::array<SiggenSampleRate, 4> siggen_sample_rates{
    SiggenSampleRate::Rate96k, SiggenSampleRate::Rate192k, SiggenSampleRate::Rate44k1,
    SiggenSampleRate::Rate48k};
inline constexpr std::array<SiggenFrequencyMode, 2> siggen_frequency_modes{
    SiggenFrequencyMode::Exact1kHz, SiggenFrequencyMode::BinLocked};
inline constexpr std::array<SiggenFftLength, 5> siggen_fft_lengths{
    SiggenFftLength::Fft32K, SiggenFftLength::Fft64K, SiggenFftLength::Fft128K,
    SiggenFftLength::Fft256K, SiggenFftLength::Fft512K};
inline constexpr std::array<SiggenChannels, 3> siggen_channels{
    SiggenChannels::Both, SiggenChannels::Left, SiggenChannels::Right};
// Firmware with only the two generator levels, and with the wider generator payload.
inline constexpr std::array<SiggenAmplitude, 2> siggen_amplitudes_two_levels{
    SiggenAmplitude{0x40000000}, SiggenAmplitude{0x0010624E}};
inline constexpr std::array<SiggenAmplitude, 3> siggen_amplitudes_wide{
    SiggenAmplitude{0x40000000}, SiggenAmplitude{0x06666666}, SiggenAmplitude{0x0010624E}};

// Every signal generator pick list is this wide, with this padding.
inline constexpr float siggen_pick_list_width = 140.0f;

// Greys out a control: black at 40 % over it, corners rounded by 5; the theme is not read.
[[nodiscard]] ui::widget::ContainerStyle dimmed_cover_style(const ui::Theme& theme);

}  // namespace gui_widget::pick_list

// Text forms for the pick list's field.
template <class E>
requires(std::is_same_v<E, gui_widget::pick_list::SiggenWaveform> ||
         std::is_same_v<E, gui_widget::pick_list::SiggenSampleRate> ||
         std::is_same_v<E, gui_widget::pick_list::SiggenFrequencyMode> ||
         std::is_same_v<E, gui_widget::pick_list::SiggenFftLength> ||
         std::is_same_v<E, gui_widget::pick_list::SiggenChannels>) struct fmt::formatter<E>
    : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(E value, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(gui_widget::pick_list::text(value), ctx);
    }
};

template <>
struct fmt::formatter<gui_widget::pick_list::SiggenAmplitude> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(gui_widget::pick_list::SiggenAmplitude value, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            gui_widget::pick_list::gain_label(value.raw), ctx);
    }
};
