/*
 * Finds the one sentence that describes what is wrong with a profile. out_of_range_sentence walks
 * the values in memory, first the profile's settings, then its inputs, then its outputs, and stops
 * at the first that fails. unreadable_image_sentence starts from a parse error instead and unpacks
 * its nested levels until one has a sentence. Both draw on the same constants, so a bad value
 * reads the same whichever way it is found. In the checks an empty Sentence means a pass, and the
 * returned views point to string literals, so they stay valid after the call.
 */
#include "session/profile_write_check.hpp"

#include <cmath>

#include <dsp_protocol/profile/crossover.hpp>
#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_device::session {

namespace {

namespace p = dsp_protocol::profile;
using Sentence = std::optional<std::string_view>;

constexpr std::string_view gain_sentence = "a channel's gain is outside -120.0 to +30.0 dB";
constexpr std::string_view link_sentence = "an output is linked to an output this unit lacks";
constexpr std::string_view frequency_sentence = "a filter's frequency is outside 10 Hz to 40 kHz";
constexpr std::string_view band_gain_sentence = "an EQ band's gain is outside -120.0 to +30.0 dB";
constexpr std::string_view q_sentence = "an EQ band's Q is outside 0.1 to 50.0";
constexpr std::string_view slope_sentence = "a filter's slope is beyond eighth order";
constexpr std::string_view lr_slope_sentence =
    "a Linkwitz-Riley crossover's slope is beyond fourth order";
constexpr std::string_view coefficient_sentence = "an EQ band's coefficients are not all finite";
constexpr std::string_view taps_sentence = "an FIR filter's taps are not all finite";
constexpr std::string_view ripple_sentence =
    "a Chebyshev crossover's ripple is outside 0.01 to 5.00 dB";
constexpr std::string_view attenuation_sentence =
    "a Chebyshev crossover's attenuation is outside 20.0 to 120.0 dB";
constexpr std::string_view shape_sentence = "a crossover's shape is not one the unit knows";
constexpr std::string_view setting_sentence =
    "a profile setting holds a value the unit does not know";
// The sentences for names, delays, sections, designs and the image come only from parse errors;
// the value checks do not return them.
constexpr std::string_view name_sentence = "a name holds characters the unit cannot store";
constexpr std::string_view delay_sentence = "an output's delay is beyond what the unit holds";
constexpr std::string_view sections_sentence =
    "the profile's filters need more sections than the unit holds";
constexpr std::string_view design_sentence = "a filter's design does not fit single precision";
constexpr std::string_view image_sentence = "the profile's image does not read back";

// False for NaN as well as for both infinities.
bool finite(float value) {
    return std::isfinite(value);
}

// Tests the general upper limit only; check_crossover puts the Linkwitz-Riley limit in front of
// it.
bool slope_in_range(p::Slope slope) {
    return p::slope_index(slope) <= p::max_slope_index;
}

Sentence frequency_check(std::uint32_t f) {
    return p::frequency_in_range(f) ? Sentence{} : frequency_sentence;
}

// Words the failure for an EQ band. A channel's gain goes through the same gain_in_range in
// out_of_range_sentence, but gets gain_sentence.
Sentence gain_check(std::int16_t g) {
    return p::gain_in_range(g) ? Sentence{} : band_gain_sentence;
}

Sentence q_check(std::uint16_t value) {
    return p::q_in_range(value) ? Sentence{} : q_sentence;
}

// A cast can leave an enum holding a value that has no enumerator, so both sides are compared by
// name and anything else is refused.
Sentence side_check(p::ShelfSide s) {
    return s == p::ShelfSide::High || s == p::ShelfSide::Low ? Sentence{} : setting_sentence;
}

// The first check that fails, in the order given.
Sentence first(std::initializer_list<Sentence> checks) {
    // The list is built before the call, so all its checks have already run and the order decides
    // only which sentence wins. A band whose frequency and Q are both out of range reports the
    // frequency.
    for (const Sentence& check : checks) {
        if (check) {
            return check;
        }
    }
    return std::nullopt;
}

// The checks of each kind of band, picked by overload: a kind without its own fails to compile.
Sentence band_sentence(const p::Peq& b) {
    return first({frequency_check(b.frequency), gain_check(b.gain), q_check(b.q)});
}
Sentence band_sentence(const p::Notch& b) {
    return first({frequency_check(b.frequency), q_check(b.q)});
}
Sentence band_sentence(const p::Shelf& b) {
    return first({frequency_check(b.frequency),
                  slope_in_range(b.slope) ? Sentence{} : slope_sentence, gain_check(b.gain),
                  side_check(b.side)});
}
Sentence band_sentence(const p::ShelfRbj& b) {
    return first({frequency_check(b.frequency), gain_check(b.gain), side_check(b.side)});
}
Sentence band_sentence(const p::ShelfQ& b) {
    return first(
        {frequency_check(b.frequency), gain_check(b.gain), q_check(b.q), side_check(b.side)});
}
Sentence band_sentence(const p::AllPass1& b) {
    // The coefficient has no range of its own and only has to be finite; the same goes for the two
    // of AllPass2.
    return first({frequency_check(b.frequency), finite(b.a1) ? Sentence{} : coefficient_sentence});
}
Sentence band_sentence(const p::AllPass2& b) {
    return first({frequency_check(b.frequency),
                  finite(b.a1) && finite(b.b1) ? Sentence{} : coefficient_sentence});
}
Sentence band_sentence(const p::AllPassQ& b) {
    return first({frequency_check(b.frequency), q_check(b.q)});
}
Sentence band_sentence(const p::LinkwitzTransform& b) {
    // The zero and the pole are held to the same ranges and share their sentences, so the result
    // does not tell which of the two failed.
    return first({frequency_check(b.f_zero), q_check(b.q_zero), frequency_check(b.f_pole),
                  q_check(b.q_pole)});
}
Sentence band_sentence(const p::Custom& b) {
    // There is no frequency, gain or Q to test here. One coefficient that is not finite, in any
    // section, refuses the whole band.
    for (const p::Section& s : b.sections) {
        if (!(finite(s.b0) && finite(s.b1) && finite(s.b2) && finite(s.a1) && finite(s.a2))) {
            return coefficient_sentence;
        }
    }
    return std::nullopt;
}

Sentence check_band(const p::EqFilter& band) {
    // The generic lambda passes the held alternative on with its own type, which is what selects
    // the overload above.
    return std::visit([](const auto& b) { return band_sentence(b); }, band.kind);
}

Sentence check_crossover(const p::CrossoverFilter& side) {
    if (!p::frequency_in_range(side.frequency)) {
        return frequency_sentence;
    }
    const bool linkwitz_riley = std::holds_alternative<p::LinkwitzRiley>(side.shape);
    // This limit has to come before the general one, or a slope beyond both would get the wrong
    // sentence. A fifth-order slope is accepted for other shapes and refused here.
    if (linkwitz_riley && p::slope_index(side.slope) > p::max_linkwitz_riley_slope_index) {
        return lr_slope_sentence;
    }
    if (!slope_in_range(side.slope)) {
        return slope_sentence;
    }
    // Only now are the parameters of the shape looked at. Shapes without an arm of their own are
    // accepted by the generic one, so a new shape with limited parameters needs its own arm here;
    // the compiler will not ask for it.
    return std::visit(
        quorvane::Overloaded{
            [](const p::Bessel& s) -> Sentence {
                // Turns the enum into its code and reads it back, so a value that the reader does
                // not know is refused.
                return p::normalisation_from_code(static_cast<std::uint8_t>(s.normalisation))
                           ? Sentence{}
                           : shape_sentence;
            },
            [](const p::Chebyshev1& s) -> Sentence {
                // Both limits are themselves allowed, as they are for the attenuation below.
                return s.ripple >= p::min_chebyshev_ripple && s.ripple <= p::max_chebyshev_ripple
                           ? Sentence{}
                           : ripple_sentence;
            },
            [](const p::Chebyshev2& s) -> Sentence {
                return s.attenuation >= p::min_chebyshev_attenuation &&
                               s.attenuation <= p::max_chebyshev_attenuation
                           ? Sentence{}
                           : attenuation_sentence;
            },
            [](const auto&) -> Sentence { return std::nullopt; },
        },
        side.shape);
}

// Shared by inputs and outputs. The bands are checked in order and before the taps, so a bad band
// hides a bad tap; an empty band list and an empty tap list both pass.
Sentence check_filters(const std::vector<p::EqFilter>& eq, const p::FirFilter& fir) {
    for (const p::EqFilter& band : eq) {
        if (auto sentence = check_band(band)) {
            return sentence;
        }
    }
    for (const float tap : fir.taps) {
        if (!finite(tap)) {
            return taps_sentence;
        }
    }
    return std::nullopt;
}

// What each way an image fails to read back says, one level of the error a function, inner
// levels first. No level has a generic arm: an alternative added without its sentence fails to
// compile.
std::string_view sentence_of(const p::CrossoverParamsError& error) {
    using C = p::CrossoverParamsError;
    // An unknown Bessel normalisation reads as an unknown shape, the same sentence that
    // check_crossover gives for it.
    return std::visit(quorvane::Overloaded{
                          [](const C::ParseShape&) { return shape_sentence; },
                          [](const C::ParseFrequency&) { return frequency_sentence; },
                          [](const C::ParseSlope&) { return slope_sentence; },
                          [](const C::ParseLrSlope&) { return lr_slope_sentence; },
                          [](const C::ParseBesselNormalisation&) { return shape_sentence; },
                          [](const C::ParseChebyRippleError&) { return ripple_sentence; },
                          [](const C::ParseChebyAttenuationError&) { return attenuation_sentence; },
                      },
                      error.value);
}

std::string_view sentence_of(const p::BandParseError& error) {
    using B = p::BandParseError;
    // ParseCrossoverParams only wraps an inner error, which goes to the overload above; the other
    // arms answer at this level. A bad band header points to no single value, so it gets the
    // general image sentence.
    return std::visit(
        quorvane::Overloaded{
            [](const B::ParseFrequency&) { return frequency_sentence; },
            [](const B::ParseGain&) { return band_gain_sentence; },
            [](const B::ParseQFactor&) { return q_sentence; },
            [](const B::ParseSlope&) { return slope_sentence; },
            [](const B::ParseFinitef32&) { return coefficient_sentence; },
            [](const B::ParseSecondOrderSection&) { return coefficient_sentence; },
            [](const B::SectionsExceedCoefficientRegion&) { return sections_sentence; },
            [](const B::ParseCrossoverShape&) { return shape_sentence; },
            [](const B::ParseBandHeader&) { return image_sentence; },
            [](const B::ParseCrossoverParams& c) { return sentence_of(c.error); },
        },
        error.value);
}

std::string_view sentence_of(const p::ChannelFilterError& error) {
    using F = p::ChannelFilterError;
    // Only the EQ arm goes a level deeper. CrossoverPresent falls back to the image sentence, as
    // none of the value sentences describes it.
    return std::visit(quorvane::Overloaded{
                          [](const F::ParseFirFilter&) { return taps_sentence; },
                          [](const F::ParseEqFilters& f) { return sentence_of(f.error); },
                          [](const F::CrossoverPresent&) { return image_sentence; },
                      },
                      error.value);
}

std::string_view sentence_of(const p::ChannelParseError& error) {
    using C = p::ChannelParseError;
    // The type of the inner error picks the overload for the two channel arms. The sentence does
    // not say whether an input or an output was at fault.
    return std::visit(quorvane::Overloaded{
                          [](const C::BiquadBandLimitExceeded&) { return sections_sentence; },
                          [](const C::FirCoefficientCountLimitExceeded&) { return taps_sentence; },
                          [](const C::ParseInputChannel& c) { return sentence_of(c.error); },
                          [](const C::ParseOutputChannel& c) { return sentence_of(c.error); },
                      },
                      error.value);
}

std::string_view sentence_of(const p::ProfileMetaError& error) {
    using M = p::ProfileMetaError;
    // Only the name has a sentence of its own. The other settings share one, so it does not tell
    // which of them was refused.
    return std::visit(quorvane::Overloaded{
                          [](const M::ParseProfileVersion&) { return setting_sentence; },
                          [](const M::ParseAudioOutput&) { return setting_sentence; },
                          [](const M::ParseSamplingRate&) { return setting_sentence; },
                          [](const M::ParseDacFilterShape&) { return setting_sentence; },
                          [](const M::ParseProfileName&) { return name_sentence; },
                          [](const M::InvalidDacFilterShape&) { return setting_sentence; },
                      },
                      error.value);
}

std::string_view sentence_of(const p::OutputHeaderError& error) {
    using O = p::OutputHeaderError;
    // The gain here belongs to the output itself, hence gain_sentence and not the one for EQ
    // bands. The source and the output mode share the setting sentence, as they do in
    // out_of_range_sentence.
    return std::visit(quorvane::Overloaded{
                          [](const O::ParseGain&) { return gain_sentence; },
                          [](const O::ParseDelay&) { return delay_sentence; },
                          [](const O::ParseChannelSource&) { return setting_sentence; },
                          [](const O::ParseAnalogueOutputMode&) { return setting_sentence; },
                          [](const O::ParseChannelName&) { return name_sentence; },
                          [](const O::LinkedChannelOutOfRange&) { return link_sentence; },
                      },
                      error.value);
}

}  // namespace

std::optional<std::string_view> out_of_range_sentence(const p::Profile& profile,
                                                      dsp_protocol::DeviceModel model) {
    // These settings belong to the whole profile and come before any channel: with a bad sampling
    // rate and a bad gain, the setting is reported. The rate must be one of two named values,
    // while the audio output is looked up by its code.
    if (!(profile.sampling_rate == p::SamplingRate::Sr96 ||
          profile.sampling_rate == p::SamplingRate::Sr192) ||
        !p::audio_output_from_code(static_cast<std::uint8_t>(profile.audio_output))) {
        return setting_sentence;
    }
    for (const p::InputChannel& input : profile.inputs) {
        // The channel's own gain comes before its filters, for inputs and outputs alike.
        if (!p::gain_in_range(input.gain)) {
            return gain_sentence;
        }
        if (auto sentence = check_filters(input.eq, input.fir)) {
            return sentence;
        }
    }
    const std::size_t outputs = dsp_protocol::output_count(model);
    for (const p::OutputChannel& output : profile.outputs) {
        if (!p::gain_in_range(output.gain)) {
            return gain_sentence;
        }
        // linked_to counts from zero, so the number of outputs is itself out of range: with four
        // outputs, 3 is the last index allowed and 4 is refused. An output without a link skips
        // the test.
        if (output.linked_to && *output.linked_to >= outputs) {
            return link_sentence;
        }
        // Both enums are read back from their codes, as the audio output is above, so a value
        // without a known code is refused.
        if (!p::channel_source_from_code(static_cast<std::uint8_t>(output.source)) ||
            !p::analogue_output_mode_from_code(
                static_cast<std::uint8_t>(output.analogue_output_mode))) {
            return setting_sentence;
        }
        if (auto sentence = check_filters(output.eq, output.fir)) {
            return sentence;
        }
        // The high-pass is checked before the low-pass, and a side that is absent passes. The
        // braces copy both optionals into a temporary list that lives as long as the loop.
        for (const auto& side : {output.high_pass, output.low_pass}) {
            if (side) {
                if (auto sentence = check_crossover(*side)) {
                    return sentence;
                }
            }
        }
    }
    return std::nullopt;
}

std::string_view unreadable_image_sentence(const p::ProfileParseError& error) {
    using E = p::ProfileParseError;
    // The outermost level: most arms hand the inner error to the overload for its type.
    // ParseInputChannels, for example, can lead through ParseInputChannel and ParseEqFilters to
    // ParseQFactor, which ends in q_sentence. An input header error is not opened and always
    // reports the gain.
    return std::visit(
        quorvane::Overloaded{
            [](const E::ParseProfileMeta& e) { return sentence_of(e.error); },
            [](const E::ParseInputChannelHeader&) { return gain_sentence; },
            [](const E::ParseOutputChannelHeader& e) { return sentence_of(e.error); },
            [](const E::ParseInputChannels& e) { return sentence_of(e.error); },
            [](const E::ParseOutputChannels& e) { return sentence_of(e.error); },
            [](const E::IncorrectBufferSize&) { return image_sentence; },
            [](const E::DerivedSectionsExceedCoefficientRegion&) { return sections_sentence; },
            [](const E::UnrepresentableDesign&) { return design_sentence; },
        },
        error.value);
}

}  // namespace dsp_device::session
