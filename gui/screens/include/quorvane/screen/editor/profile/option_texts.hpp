// The texts the profile editor's pick lists show, and their option types. The option types
// wrap the profile's codes so that their text forms are the editor's own ("S/PDIF"), not the
// document names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/types.hpp>

namespace quorvane::screen::editor::profile {

using dsp_protocol::ProfileId;
using dsp_protocol::profile::AudioOutput;
using dsp_protocol::profile::DacFilterShape;
using dsp_protocol::profile::SamplingRate;

enum class FilterOrder : std::uint8_t { First = 0, Second = 1 };

[[nodiscard]] std::string_view sampling_rate_text(SamplingRate rate);
[[nodiscard]] std::string_view audio_output_text(AudioOutput output);
// Codes 0 to 7; any other code gives an empty text.
[[nodiscard]] std::string_view dac_filter_shape_text(std::uint8_t code);
[[nodiscard]] std::string_view filter_order_text(FilterOrder order);

// Options of the "Sampling Rate:", "Audio Output:", "DAC Filter Shape:" and "Ch. Link:" rows.
struct SamplingRateOption {
    SamplingRate value = SamplingRate::Sr96;
    friend constexpr bool operator==(SamplingRateOption, SamplingRateOption) = default;
};
struct AudioOutputOption {
    AudioOutput value = AudioOutput::Analogue;
    friend constexpr bool operator==(AudioOutputOption, AudioOutputOption) = default;
};
struct DacFilterShapeOption {
    DacFilterShape value = DacFilterShape::MinimumPhase;
    friend constexpr bool operator==(DacFilterShapeOption, DacFilterShapeOption) = default;
};
struct LinkPartnerOption {
    std::uint8_t index = 0;  // output index, from 0
    friend constexpr bool operator==(LinkPartnerOption, LinkPartnerOption) = default;
};

// "192kHz" first.
inline constexpr std::array<SamplingRateOption, 2> sampling_rate_options{
    SamplingRateOption{SamplingRate::Sr192}, SamplingRateOption{SamplingRate::Sr96}};
inline constexpr std::array<AudioOutputOption, 2> audio_output_options{
    AudioOutputOption{AudioOutput::Analogue}, AudioOutputOption{AudioOutput::Digital}};

[[nodiscard]] std::string sampling_rate_label(const SamplingRateOption& option);
[[nodiscard]] std::string audio_output_label(const AudioOutputOption& option);
[[nodiscard]] std::string dac_filter_shape_label(const DacFilterShapeOption& option);
[[nodiscard]] std::string filter_order_label(const FilterOrder& order);
// "Output " and the index plus one.
[[nodiscard]] std::string link_partner_label(const LinkPartnerOption& option);
// "Profile " and the slot number.
[[nodiscard]] std::string profile_label(const ProfileId& id);

// The shapes the unit offers, in the editor's order.
[[nodiscard]] std::vector<DacFilterShapeOption> dac_filter_shape_options(
    std::span<const DacFilterShape> offered);
// Every output index but the strip's own, ascending, for 4 or 8 outputs; none otherwise.
[[nodiscard]] std::vector<LinkPartnerOption> link_partner_options(std::size_t own_index,
                                                                  std::size_t output_count);
// The partner shown: `linked_to` when present and below 8.
[[nodiscard]] std::optional<LinkPartnerOption> link_partner_selected(
    std::optional<std::uint8_t> linked_to);

}  // namespace quorvane::screen::editor::profile

template <>
struct fmt::formatter<quorvane::screen::editor::profile::SamplingRateOption>
    : fmt::formatter<std::string_view> {
    auto format(quorvane::screen::editor::profile::SamplingRateOption o,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            quorvane::screen::editor::profile::sampling_rate_text(o.value), ctx);
    }
};
template <>
struct fmt::formatter<quorvane::screen::editor::profile::AudioOutputOption>
    : fmt::formatter<std::string_view> {
    auto format(quorvane::screen::editor::profile::AudioOutputOption o,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            quorvane::screen::editor::profile::audio_output_text(o.value), ctx);
    }
};
template <>
struct fmt::formatter<quorvane::screen::editor::profile::DacFilterShapeOption>
    : fmt::formatter<std::string_view> {
    auto format(quorvane::screen::editor::profile::DacFilterShapeOption o,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            quorvane::screen::editor::profile::dac_filter_shape_text(
                static_cast<std::uint8_t>(o.value)),
            ctx);
    }
};
template <>
struct fmt::formatter<quorvane::screen::editor::profile::FilterOrder>
    : fmt::formatter<std::string_view> {
    auto format(quorvane::screen::editor::profile::FilterOrder o, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(
            quorvane::screen::editor::profile::filter_order_text(o), ctx);
    }
};
template <>
struct fmt::formatter<quorvane::screen::editor::profile::LinkPartnerOption>
    : fmt::formatter<std::string_view> {
    auto format(quorvane::screen::editor::profile::LinkPartnerOption o,
                fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "Output {}", unsigned{o.index} + 1);
    }
};
template <>
struct fmt::formatter<dsp_protocol::ProfileId> : fmt::formatter<std::string_view> {
    auto format(dsp_protocol::ProfileId id, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "Profile {}", unsigned{dsp_protocol::slot_number(id)});
    }
};
