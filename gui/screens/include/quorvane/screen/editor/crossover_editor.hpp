// One crossover side of an output as the editor holds it: a parameter set for every shape (so
// switching the shape keeps each shape's values), the selected shape and the stored side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <dsp_protocol/profile/crossover.hpp>
#include <gui_widget/managed_spin_box/model.hpp>

namespace quorvane::screen::editor {

using gui_widget::managed_spin_box::SpinBoxModel;

// The editor's own shape codes (the profile numbers its shapes differently).
enum class CrossoverKind : std::uint8_t {
    None = 0,
    Bessel = 1,
    Butterworth = 2,
    ChebyshevI = 3,
    ChebyshevII = 4,
    LinkwitzRiley = 5,
};

// Frequency in tenths of a hertz (100..400000, step 10, default 10000); ripple in hundredths of
// a dB (1..500, default 10); attenuation in tenths of a dB (200..1200, default 200).
SpinBoxModel frequency_field(std::uint32_t frequency);
SpinBoxModel ripple_field(std::uint32_t ripple);
SpinBoxModel attenuation_field(std::uint32_t attenuation);

inline constexpr std::uint32_t default_crossover_frequency = 10000;
inline constexpr std::uint32_t default_ripple = 10;
inline constexpr std::uint32_t default_attenuation = 200;
inline constexpr std::uint8_t default_crossover_slope = 1;

struct BesselFields {
    SpinBoxModel frequency = frequency_field(default_crossover_frequency);
    dsp_protocol::profile::Normalisation normalisation =
        dsp_protocol::profile::Normalisation::Magnitude;
    std::uint8_t slope = default_crossover_slope;  // order index 0..7
    friend bool operator==(const BesselFields&, const BesselFields&) = default;
};

struct ButterworthFields {
    SpinBoxModel frequency = frequency_field(default_crossover_frequency);
    std::uint8_t slope = default_crossover_slope;
    friend bool operator==(const ButterworthFields&, const ButterworthFields&) = default;
};

struct Chebyshev1Fields {
    SpinBoxModel frequency = frequency_field(default_crossover_frequency);
    SpinBoxModel ripple = ripple_field(default_ripple);
    std::uint8_t slope = default_crossover_slope;
    friend bool operator==(const Chebyshev1Fields&, const Chebyshev1Fields&) = default;
};

struct Chebyshev2Fields {
    SpinBoxModel frequency = frequency_field(default_crossover_frequency);
    SpinBoxModel attenuation = attenuation_field(default_attenuation);
    std::uint8_t slope = default_crossover_slope;
    friend bool operator==(const Chebyshev2Fields&, const Chebyshev2Fields&) = default;
};

struct LinkwitzRileyFields {
    SpinBoxModel frequency = frequency_field(default_crossover_frequency);
    std::uint8_t slope = default_crossover_slope;  // 0..3: 12..48 dB/octave
    friend bool operator==(const LinkwitzRileyFields&, const LinkwitzRileyFields&) = default;
};

struct CrossoverEditor {
    BesselFields bessel;
    ButterworthFields butterworth;
    Chebyshev1Fields chebyshev1;
    Chebyshev2Fields chebyshev2;
    LinkwitzRileyFields linkwitz_riley;
    std::optional<dsp_protocol::profile::CrossoverFilter> stored;
    bool enabled = true;
    CrossoverKind kind = CrossoverKind::None;
    friend bool operator==(const CrossoverEditor&, const CrossoverEditor&) = default;
};

// The side of a stored filter: its shape's set from it, every other set at its defaults; an
// absent filter gives kind None, enabled, all defaults.
CrossoverEditor crossover_editor_from_filter(
    const std::optional<dsp_protocol::profile::CrossoverFilter>& filter);

// The Chebyshev I / II set of a filter of that shape, else the set's defaults.
Chebyshev1Fields ripple_fields(const std::optional<dsp_protocol::profile::CrossoverFilter>& filter);
Chebyshev2Fields attenuation_fields(
    const std::optional<dsp_protocol::profile::CrossoverFilter>& filter);

// Biquad sections of the selected shape: None 0, Linkwitz-Riley 2 or 4, others by slope.
std::size_t section_count(const CrossoverEditor& side);

// The side's working fields from a filter (absent: enabled, shape None, sets kept); the stored
// filter stays.
void crossover_load_filter(CrossoverEditor& side,
                           const std::optional<dsp_protocol::profile::CrossoverFilter>& filter);

// The destination's working fields become the source's; its stored filter stays.
void copy_crossover_values(CrossoverEditor& destination, const CrossoverEditor& source);

// Commits the seven spin boxes.
void reclamp_crossover_side(CrossoverEditor& side);

}  // namespace quorvane::screen::editor
