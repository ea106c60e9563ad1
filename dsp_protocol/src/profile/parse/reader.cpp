// The image reader. Checks run in a fixed order and the first failure is the answer; every read
// is inside the buffer because the size is checked first and each region's totals are checked
// before the region is read.
#include <algorithm>
#include <cmath>
#include <utility>

#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/parse.hpp>

#include "profile/parse/layout.hpp"

namespace dsp_protocol::profile {
namespace {

using namespace image;
using Bytes = std::span<const std::uint8_t>;
using E = ProfileParseError;
using B = BandParseError;

// What one fixed-size header yields. The two counts are kept outside the channel because they are
// needed just to walk the later regions; the channel's FIR taps and EQ list stay empty until then.
struct InputHeader {
    std::size_t taps;
    std::size_t bands;
    InputChannel channel;
};

struct OutputHeader {
    std::size_t taps;
    std::size_t bands;
    OutputChannel channel;
};

// The three cursors: band table, and the FIR and coefficient regions of the side being read.
struct Cursors {
    // Runs through the inputs and on into the outputs without a reset, unlike the other cursors.
    std::size_t band;
    std::size_t fir;
    std::size_t coefficients;
    // One past the last byte of the current side's coefficient region, the bound for what its
    // channels may still take.
    std::size_t coefficients_end;
};

// Everything one channel gets from the shared regions, gathered here before it is moved into the
// channel.
struct ChannelFilters {
    FirFilter fir;
    std::vector<EqFilter> eq;
    std::optional<CrossoverFilter> low_pass;
    std::optional<CrossoverFilter> high_pass;
    // Set by either side's record, so that an input can be refused after its bands were read.
    bool crossover_present = false;
};

struct Record {
    std::uint8_t type;
    // Sections this record owns in the coefficient region, which stores them in record order.
    std::size_t sections;
    bool enabled;
    Bytes bytes;  // all 16 bytes
};

// Wraps a specific error in the band error's variant, which spares the callers the outer type.
B band_error(auto error) {
    return B{std::move(error)};
}

// Uses bytes 0 to 5: tap count, band count, gain and flags. The header must be at least that long,
// which the caller's fixed slice provides.
tl::expected<InputHeader, InputHeaderError> read_input_header(Bytes header,
                                                              ProfileVersion version) {
    const std::int16_t gain = read_i16(header, 3);
    if (!gain_in_range(gain)) {
        return tl::unexpected(InputHeaderError{InputHeaderError::ParseGain{gain}});
    }
    const std::uint8_t flags = header[5];
    InputHeader result{read_u16(header, 0), header[2], {}};
    result.channel.gain = gain;
    result.channel.muted = (flags & 0x01) != 0;
    result.channel.inverted = (flags & 0x02) != 0;
    result.channel.linked = (flags & 0x08) != 0;
    // V1 has no enable bit for the FIR filter, so it counts as on. The value is provisional, as
    // read_channel_filters also turns it on when there are no taps.
    result.channel.fir.enabled = version == ProfileVersion::V1 || (flags & 0x10) != 0;
    return result;
}

// Reads one output header. `index` is this channel's own position and `count` the model's number
// of outputs; both are needed to interpret the link field. Gain, link and name are checked in that
// order, so a header with several faults reports the earliest.
tl::expected<OutputHeader, OutputHeaderError> read_output_header(Bytes header,
                                                                 ProfileVersion version,
                                                                 std::size_t index,
                                                                 std::size_t count) {
    using HE = OutputHeaderError;
    const std::int16_t gain = read_i16(header, 5);
    if (!gain_in_range(gain)) {
        return tl::unexpected(HE{HE::ParseGain{gain}});
    }
    const std::uint8_t flags = header[7];
    // The top three bits name a channel from 0 to 7, so the value must still be compared with the
    // model's count. With four outputs, 4 to 7 are refused.
    const auto linked = static_cast<std::uint8_t>(flags >> 5);
    if (linked >= count) {
        return tl::unexpected(HE{HE::LinkedChannelOutOfRange{linked, count}});
    }
    // The name takes bytes 8 to 19, which leaves byte 20 for the FIR enable bit read below.
    const auto name = ChannelName::from_bytes(header.subspan<8, 12>());
    if (!name) {
        return tl::unexpected(HE{HE::ParseChannelName{name.error()}});
    }
    OutputHeader result{read_u16(header, 0), header[2], {}};
    OutputChannel& channel = result.channel;
    channel.name = *name;
    channel.delay = read_u16(header, 3);
    channel.gain = gain;
    channel.muted = (flags & 0x01) != 0;
    channel.inverted = (flags & 0x02) != 0;
    // The stored code is the source's value plus one, modulo 4.
    channel.source = static_cast<ChannelSource>(((flags >> 2) + 3U) & 0x03U);
    channel.analogue_output_mode =
        (flags & 0x10) != 0 ? AnalogueOutputMode::Xlr : AnalogueOutputMode::Rca;
    // A channel that names itself is not linked, so linked_to stays empty.
    if (linked != index) {
        channel.linked_to = linked;
    }
    channel.fir.enabled = version == ProfileVersion::V1 || (header[20] & 0x02) != 0;
    return result;
}

// Reads `count` floats at the cursor and returns them in playing order. The caller must have
// checked the side's total first, since the reads have no bound of their own. A count of 0 gives
// an empty list and leaves the cursor in place.
tl::expected<std::vector<float>, FirParseError> read_taps(Bytes image, std::size_t& cursor,
                                                          std::size_t count) {
    std::vector<float> taps(count);
    // Stored last tap first.
    for (std::size_t i = 0; i < count; ++i) {
        const float tap = read_f32(image, cursor + 4 * i);
        if (!std::isfinite(tap)) {
            return tl::unexpected(FirParseError{FirParseError::NonFiniteCoefficient{}});
        }
        // With three taps, the stored positions 0, 1, 2 land at 2, 1, 0.
        taps[count - 1 - i] = tap;
    }
    // Moves on by four bytes a tap, so the next channel's taps start right behind these.
    cursor += 4 * count;
    return taps;
}

// The image stores both feedback coefficients with their sign flipped, and this turns them back.
// Flipping a sign does not change whether a number is finite, so testing the finished section
// covers the stored values too.
tl::expected<Section, B> make_section(float b0, float b1, float b2, float minus_a1,
                                      float minus_a2) {
    const Section section{b0, b1, b2, -minus_a1, -minus_a2};
    if (!is_finite(section)) {
        return tl::unexpected(band_error(B::ParseSecondOrderSection{
            SectionParseError{SectionParseError::ParseFinitef32{ParseFiniteFloatError{}}}}));
    }
    return section;
}

// `count` sections of one channel from the coefficient region, which the caller has checked
// holds them.
tl::expected<std::vector<Section>, B> read_sections(Bytes image, std::size_t& cursor,
                                                    std::size_t count, ChannelType type,
                                                    ProfileVersion version) {
    std::vector<Section> sections;
    sections.reserve(count);
    const auto f = [&](std::size_t at, std::size_t index) {
        return read_f32(image, at + 4 * index);
    };
    if (type == ChannelType::Output) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = cursor + i * output_section_size;
            // Outputs store the first feedback coefficient before b2, hence index 3 ahead of index
            // 2 in the arguments.
            auto section = make_section(f(at, 0), f(at, 1), f(at, 3), f(at, 2), f(at, 4));
            if (!section) {
                return tl::unexpected(section.error());
            }
            sections.push_back(*section);
        }
        // Steps over all 28 bytes of each section, including the two words not read.
        cursor += count * output_section_size;
        return sections;
    }
    std::size_t i = 0;
    if (version == ProfileVersion::V1) {
        // Pairs interleaved coefficient by coefficient; an odd last section stays plain.
        for (; i + 1 < count; i += 2) {
            // One pair covers ten floats: the even positions belong to the first section and the
            // odd ones to the second. For five sections, i takes 0 and 2 here, and the fifth is
            // read by the loop below from byte 80.
            const std::size_t at = cursor + i * input_section_size;
            auto first = make_section(f(at, 0), f(at, 2), f(at, 4), f(at, 6), f(at, 8));
            auto second = make_section(f(at, 1), f(at, 3), f(at, 5), f(at, 7), f(at, 9));
            // Both sections are built before either is tested, but the first one's error takes
            // precedence.
            if (!first) {
                return tl::unexpected(first.error());
            }
            if (!second) {
                return tl::unexpected(second.error());
            }
            sections.push_back(*first);
            sections.push_back(*second);
        }
    }
    // Carries on from wherever i stands: from 0 for V2, or from the leftover odd section for V1.
    for (; i < count; ++i) {
        const std::size_t at = cursor + i * input_section_size;
        auto section = make_section(f(at, 0), f(at, 1), f(at, 2), f(at, 3), f(at, 4));
        if (!section) {
            return tl::unexpected(section.error());
        }
        sections.push_back(*section);
    }
    cursor += count * input_section_size;
    return sections;
}

// This and the next helpers read one field of a record and test its range. On failure the
// frequency, gain and Q errors carry the raw value, so a message can show what the image held.
tl::expected<std::uint32_t, B> frequency_at(Bytes bytes, std::size_t at) {
    const std::uint32_t frequency = read_u24(bytes, at);
    if (!frequency_in_range(frequency)) {
        return tl::unexpected(band_error(B::ParseFrequency{frequency}));
    }
    return frequency;
}

tl::expected<std::int16_t, B> gain_at(Bytes bytes, std::size_t at) {
    const std::int16_t gain = read_i16(bytes, at);
    if (!gain_in_range(gain)) {
        return tl::unexpected(band_error(B::ParseGain{gain}));
    }
    return gain;
}

tl::expected<std::uint16_t, B> q_at(Bytes bytes, std::size_t at) {
    const std::uint16_t q = read_u16(bytes, at);
    if (!q_in_range(q)) {
        return tl::unexpected(band_error(B::ParseQFactor{q}));
    }
    return q;
}

// Coefficients have no range to respect beyond being finite.
tl::expected<float, B> coefficient_at(Bytes bytes, std::size_t at) {
    const float value = read_f32(bytes, at);
    if (!std::isfinite(value)) {
        return tl::unexpected(band_error(B::ParseFinitef32{ParseFiniteFloatError{}}));
    }
    return value;
}

// Works for each of the three shelf types, because the caller passes the high code of the pair
// that the record belongs to.
ShelfSide side_of(std::uint8_t type, std::uint8_t high_code) {
    return type == high_code ? ShelfSide::High : ShelfSide::Low;
}

// The parameters of one EQ record (not a crossover side); `sections` are the record's own.
tl::expected<EqKind, B> decode_eq_kind(const Record& record, std::vector<Section> sections) {
    // Byte 0 was decoded by the caller, so parameters start at byte 1. The and_then chains read
    // fields in storage order, stop at the first bad one and return its error. A Peq record has
    // its frequency in bytes 1 to 3, gain in 4 and 5, and Q in 6 and 7.
    const Bytes b = record.bytes;
    switch (record.type) {
        case type_peq: {
            return frequency_at(b, 1).and_then([&](std::uint32_t frequency) {
                return gain_at(b, 4).and_then([&](std::int16_t gain) {
                    return q_at(b, 6).map([&](std::uint16_t q) {
                        return EqKind{Peq{frequency, gain, q}};
                    });
                });
            });
        }
        case type_notch: {
            return frequency_at(b, 1).and_then([&](std::uint32_t frequency) {
                return q_at(b, 4).map([&](std::uint16_t q) { return EqKind{Notch{frequency, q}}; });
            });
        }
        case type_shelf_high:
        case type_shelf_low: {
            return frequency_at(b, 1).and_then(
                [&](std::uint32_t frequency) -> tl::expected<EqKind, B> {
                    // The slope byte is checked between frequency and gain, which keeps the errors
                    // in byte order.
                    const auto slope = slope_from_index(b[4]);
                    if (!slope) {
                        return tl::unexpected(band_error(B::ParseSlope{b[4]}));
                    }
                    return gain_at(b, 5).map([&](std::int16_t gain) {
                        return EqKind{
                            Shelf{frequency, gain, *slope, side_of(record.type, type_shelf_high)}};
                    });
                });
        }
        case type_all_pass: {
            // Byte 1 selects the order, which moves the frequency to byte 2. Values other than 1
            // mean first order, and then the coefficient at byte 9 is neither read nor checked.
            const bool second_order = b[1] == 1;
            return frequency_at(b, 2).and_then([&](std::uint32_t frequency) {
                return coefficient_at(b, 5).and_then([&](float a1) -> tl::expected<EqKind, B> {
                    if (!second_order) {
                        return EqKind{AllPass1{frequency, a1}};
                    }
                    return coefficient_at(b, 9).map([&](float b1) {
                        return EqKind{AllPass2{frequency, a1, b1}};
                    });
                });
            });
        }
        case type_custom:
            // Custom has no parameters besides its coefficients, so here the stored sections are
            // the filter itself. The other kinds keep their parameters and let the stored sections
            // go.
            return EqKind{Custom{std::move(sections)}};
        case type_shelf_rbj_high:
        case type_shelf_rbj_low: {
            return frequency_at(b, 1).and_then([&](std::uint32_t frequency) {
                return gain_at(b, 4).map([&](std::int16_t gain) {
                    return EqKind{
                        ShelfRbj{frequency, gain, side_of(record.type, type_shelf_rbj_high)}};
                });
            });
        }
        case type_all_pass_q: {
            return frequency_at(b, 1).and_then([&](std::uint32_t frequency) {
                return q_at(b, 4).map([&](std::uint16_t q) {
                    return EqKind{AllPassQ{frequency, q}};
                });
            });
        }
        case type_linkwitz_transform: {
            // Two frequency and Q pairs of five bytes each, starting at bytes 1 and 6.
            return frequency_at(b, 1).and_then([&](std::uint32_t f_zero) {
                return q_at(b, 4).and_then([&](std::uint16_t q_zero) {
                    return frequency_at(b, 6).and_then([&](std::uint32_t f_pole) {
                        return q_at(b, 9).map([&](std::uint16_t q_pole) {
                            return EqKind{LinkwitzTransform{f_zero, q_zero, f_pole, q_pole}};
                        });
                    });
                });
            });
        }
        default: {  // ShelfQ, codes 12 and 13; the caller has refused codes above 13
            return frequency_at(b, 1).and_then([&](std::uint32_t frequency) {
                return gain_at(b, 4).and_then([&](std::int16_t gain) {
                    return q_at(b, 6).map([&](std::uint16_t q) {
                        return EqKind{
                            ShelfQ{frequency, gain, q, side_of(record.type, type_shelf_q_high)}};
                    });
                });
            });
        }
    }
}

// Decodes one crossover side. The shape is checked first because it decides which slopes are
// allowed and what bytes 6 to 9 mean. Whether this is the low-pass or the high-pass side is left
// to the caller, which knows it from the record type.
tl::expected<CrossoverFilter, B> decode_crossover(const Record& record) {
    using P = CrossoverParamsError;
    const Bytes b = record.bytes;
    // Wraps a parameter error in its two outer layers, so that each check below stays on one line.
    const auto params_error = [](auto error) {
        return tl::unexpected(band_error(B::ParseCrossoverParams{P{std::move(error)}}));
    };
    const std::uint8_t shape_byte = b[1];
    if (shape_byte > image_shape_linkwitz_riley) {
        return tl::unexpected(band_error(B::ParseCrossoverShape{shape_byte}));
    }
    CrossoverFilter filter;
    filter.enabled = record.enabled;
    filter.frequency = read_u24(b, 2);
    if (!frequency_in_range(filter.frequency)) {
        return params_error(P::ParseFrequency{filter.frequency});
    }
    const std::uint8_t slope = b[5];
    // Linkwitz-Riley has its own slope bound; the other shapes share the general one.
    if (shape_byte == image_shape_linkwitz_riley) {
        if (slope > max_linkwitz_riley_slope_index) {
            return params_error(P::ParseLrSlope{slope});
        }
    } else if (slope > max_slope_index) {
        return params_error(P::ParseSlope{slope});
    }
    // The cast relies on the bound checks above, which leave only indices the shape accepts.
    filter.slope = static_cast<Slope>(slope);
    switch (shape_byte) {
        case image_shape_bessel: {
            const auto normalisation = normalisation_from_code(b[6]);
            if (!normalisation) {
                return params_error(P::ParseBesselNormalisation{b[6]});
            }
            filter.shape = Bessel{*normalisation};
            break;
        }
        case image_shape_butterworth:
            filter.shape = Butterworth{};
            break;
        case image_shape_chebyshev1: {
            // Both Chebyshev shapes keep a 32-bit value in bytes 6 to 9 but test it against
            // different bounds. The limits themselves are accepted.
            const std::uint32_t ripple = read_u32(b, 6);
            if (ripple < min_chebyshev_ripple || ripple > max_chebyshev_ripple) {
                return params_error(P::ParseChebyRippleError{ripple});
            }
            filter.shape = Chebyshev1{ripple};
            break;
        }
        case image_shape_chebyshev2: {
            const std::uint32_t attenuation = read_u32(b, 6);
            if (attenuation < min_chebyshev_attenuation ||
                attenuation > max_chebyshev_attenuation) {
                return params_error(P::ParseChebyAttenuationError{attenuation});
            }
            filter.shape = Chebyshev2{attenuation};
            break;
        }
        // Only Linkwitz-Riley gets here, since codes above 4 were refused at the top.
        default:
            filter.shape = LinkwitzRiley{};
            break;
    }
    return filter;
}

// Step 10: the channel's band records, their sections and their parameters.
tl::expected<void, B> read_bands(Bytes image, ProfileVersion version, ChannelType type,
                                 std::size_t band_count, Cursors& cursors,
                                 ChannelFilters& filters) {
    // The first pass collects all record heads, because the number of sections must be known
    // before the coefficients are read. A bad type code in a late record is therefore reported
    // ahead of a bad parameter in an early one.
    std::vector<Record> records;
    records.reserve(band_count);
    std::size_t total_sections = 0;
    for (std::size_t i = 0; i < band_count; ++i) {
        const Bytes bytes = image.subspan(cursors.band, band_record_size);
        cursors.band += band_record_size;
        const std::uint8_t head = bytes[0];
        const auto code = static_cast<std::uint8_t>(head & 0x0F);
        if (code > max_type_code) {
            return tl::unexpected(band_error(B::ParseBandHeader{InvalidFilterType{code}}));
        }
        const bool v2 = version == ProfileVersion::V2;
        // V2 gives the top bit to the enable flag and leaves three for the count; V1 uses all four
        // for the count and has no flag. A head of 0xA0 means two sections and enabled in V2, but
        // ten sections in V1.
        const std::size_t sections = v2 ? (head >> 4) & 0x07U : std::size_t{head} >> 4;
        records.push_back(Record{code, sections, !v2 || (head & 0x80) != 0, bytes});
        total_sections += sections;
    }

    const std::size_t section_size =
        type == ChannelType::Input ? input_section_size : output_section_size;
    // What the side's earlier channels left over, not the whole region.
    const std::size_t available = cursors.coefficients_end - cursors.coefficients;
    // Guards the unchecked reads in read_sections. For a first output with 8192 bytes available,
    // 292 sections take 8176 and pass, while 293 would take 8204 and are refused.
    if (total_sections * section_size > available) {
        return tl::unexpected(
            band_error(B::SectionsExceedCoefficientRegion{total_sections, available}));
    }
    // The whole channel is read in one go, not band by band, because V1 pairs inputs' sections
    // across the channel and a pair may straddle two bands.
    auto sections = read_sections(image, cursors.coefficients, total_sections, type, version);
    if (!sections) {
        return tl::unexpected(sections.error());
    }

    auto next = sections->begin();
    for (const Record& record : records) {
        // The record counts add up to the number of sections read, so this cannot run past the
        // end.
        const auto own_end = next + static_cast<std::ptrdiff_t>(record.sections);
        std::vector<Section> own(next, own_end);
        // Has to advance for crossover records as well. Their sections are not kept, but they
        // occupy space ahead of the next record's.
        next = own_end;
        if (record.type == type_low_pass || record.type == type_high_pass) {
            auto side = decode_crossover(record);
            if (!side) {
                return tl::unexpected(side.error());
            }
            filters.crossover_present = true;
            // A later record of the same side wins.
            (record.type == type_low_pass ? filters.low_pass : filters.high_pass) = *side;
            continue;
        }
        auto kind = decode_eq_kind(record, std::move(own));
        if (!kind) {
            return tl::unexpected(kind.error());
        }
        // EQ filters keep the order of their records, with crossover records left out.
        filters.eq.push_back(EqFilter{record.enabled, std::move(*kind)});
    }
    return {};
}

// Steps 9 and 10 for one channel.
tl::expected<ChannelFilters, ChannelFilterError> read_channel_filters(
    Bytes image, ProfileVersion version, ChannelType type, std::size_t taps, std::size_t bands,
    bool fir_enabled, Cursors& cursors) {
    using CE = ChannelFilterError;
    // The taps are read before the bands, so a bad tap is reported ahead of a bad band of the same
    // channel.
    ChannelFilters filters;
    auto fir = read_taps(image, cursors.fir, taps);
    if (!fir) {
        return tl::unexpected(CE{CE::ParseFirFilter{fir.error()}});
    }
    // A filter without taps counts as enabled whatever its flag says. The emptiness test has to
    // come before the taps are moved out in the next line.
    filters.fir.enabled = fir_enabled || fir->empty();
    filters.fir.taps = std::move(*fir);
    if (auto read = read_bands(image, version, type, bands, cursors, filters); !read) {
        return tl::unexpected(CE{CE::ParseEqFilters{read.error()}});
    }
    // Tested after the bands were decoded, so a crossover record with bad parameters on an input
    // reports those parameters instead.
    if (type == ChannelType::Input && filters.crossover_present) {
        return tl::unexpected(CE{CE::CrossoverPresent{}});
    }
    return filters;
}

// Works for both header types through their common field names. The pair holds bands first and
// taps second, and the callers unpack it in that order.
template <class Header>
std::pair<std::size_t, std::size_t> totals(const std::vector<Header>& headers) {
    std::size_t bands = 0;
    std::size_t taps = 0;
    for (const Header& header : headers) {
        bands += header.bands;
        taps += header.taps;
    }
    return {bands, taps};
}

// Steps 1-4: the size, and what the image holds besides its channels.
struct Globals {
    // The later steps need this, because header flags, band heads and input sections are laid out
    // differently in V1 and V2.
    ProfileVersion version;
    SamplingRate rate;
    AudioOutput audio_output;
    DacFilterShape shape;
    ProfileName name;
};

tl::expected<Globals, E> read_globals(Bytes image, DeviceModel model) {
    using ME = ProfileMetaError;
    const auto meta_error = [](auto error) {
        return tl::unexpected(E{E::ParseProfileMeta{ME{std::move(error)}}});
    };
    // Must stay ahead of every other access: the offsets used from here on are constants that
    // assume the full image size.
    if (image.size() != profile_image_size) {
        return tl::unexpected(E{E::IncorrectBufferSize{profile_image_size, image.size()}});
    }
    const auto version = profile_version_from_code(image[version_offset]);
    if (!version) {
        return meta_error(ME::ParseProfileVersion{image[version_offset]});
    }
    // Bits 0 and 1 hold the audio output, bit 2 the rate and bits 3 to 5 the filter shape. A value
    // of 0x15 gives audio code 1, 192 kHz and shape 2.
    const std::uint8_t flags = image[flags_offset];
    const auto audio_code = static_cast<std::uint8_t>(flags & 0x03);
    const auto audio_output = audio_output_from_code(audio_code);
    if (!audio_output) {
        return meta_error(ME::ParseAudioOutput{audio_code});
    }
    const SamplingRate rate = (flags & 0x04) != 0 ? SamplingRate::Sr192 : SamplingRate::Sr96;
    // Three bits cover exactly the eight shapes, so the cast yields a valid one. Whether this
    // model offers it is a separate question, answered next.
    const auto shape = static_cast<DacFilterShape>((flags >> 3) & 0x07);
    if (!model_has_dac_filter_shape(model, shape)) {
        return meta_error(ME::InvalidDacFilterShape{});
    }
    // The 14 bytes end where the input headers begin.
    const auto name = ProfileName::from_bytes(image.subspan<name_offset, 14>());
    if (!name) {
        return meta_error(ME::ParseProfileName{name.error()});
    }
    return Globals{*version, rate, *audio_output, shape, *name};
}

// Steps 5-6: the channel headers.
tl::expected<std::vector<InputHeader>, E> read_input_headers(Bytes image, ProfileVersion version) {
    std::vector<InputHeader> inputs;
    // Every header is checked before a filter is touched, so a bad second header is reported ahead
    // of bad taps in the first channel.
    for (std::size_t i = 0; i < input_channel_count; ++i) {
        auto header = read_input_header(
            image.subspan(input_headers_offset + i * input_header_size, input_header_size),
            version);
        if (!header) {
            return tl::unexpected(E{E::ParseInputChannelHeader{header.error()}});
        }
        inputs.push_back(std::move(*header));
    }
    return inputs;
}

tl::expected<std::vector<OutputHeader>, E> read_output_headers(Bytes image, ProfileVersion version,
                                                               DeviceModel model) {
    // The model decides how many headers are read. Any bytes behind them, up to the FIR region,
    // are ignored.
    const std::size_t count = output_count(model);
    std::vector<OutputHeader> outputs;
    for (std::size_t i = 0; i < count; ++i) {
        auto header = read_output_header(
            image.subspan(output_headers_offset + i * output_header_size, output_header_size),
            version, i, count);
        if (!header) {
            return tl::unexpected(E{E::ParseOutputChannelHeader{header.error()}});
        }
        outputs.push_back(std::move(*header));
    }
    return outputs;
}

// Step 7: the inputs' filters, after their totals.
tl::expected<void, E> read_input_filters(Bytes image, ProfileVersion version,
                                         std::vector<InputHeader>& inputs, Cursors& cursors) {
    using CP = ChannelParseError;
    // The sums cover all inputs and are tested before any channel is read. That is what lets
    // read_taps and the band loop go without bounds checks. Bands are tested before taps.
    const auto [input_bands, input_taps] = totals(inputs);
    if (input_bands > max_input_band_records) {
        return tl::unexpected(
            E{E::ParseInputChannels{CP{CP::BiquadBandLimitExceeded{input_bands}}}});
    }
    if (input_taps > max_input_fir_taps) {
        return tl::unexpected(
            E{E::ParseInputChannels{CP{CP::FirCoefficientCountLimitExceeded{input_taps}}}});
    }
    // Channel order matters: the cursors say where each channel begins, so the data of one cannot
    // be found without reading those before it.
    for (InputHeader& header : inputs) {
        auto filters = read_channel_filters(image, version, ChannelType::Input, header.taps,
                                            header.bands, header.channel.fir.enabled, cursors);
        if (!filters) {
            return tl::unexpected(
                E{E::ParseInputChannels{CP{CP::ParseInputChannel{filters.error()}}}});
        }
        // Replaces the provisional FIR filter from the header. Its enable flag is not lost, as it
        // was passed in above.
        header.channel.fir = std::move(filters->fir);
        header.channel.eq = std::move(filters->eq);
    }
    return {};
}

// Step 8: the outputs' filters, after their totals; the band table runs on from the inputs'.
tl::expected<void, E> read_output_filters(Bytes image, ProfileVersion version,
                                          std::vector<OutputHeader>& outputs, Cursors& cursors) {
    using CP = ChannelParseError;
    // The output regions start at fixed offsets, however little of their own regions the inputs
    // used. The band cursor is left alone on purpose: the outputs' first record follows the
    // inputs' last.
    cursors.fir = output_fir_offset;
    cursors.coefficients = output_coefficients_offset;
    cursors.coefficients_end = output_coefficients_offset + output_coefficients_size;
    const auto [output_bands, output_taps] = totals(outputs);
    if (output_bands > max_output_band_records) {
        return tl::unexpected(
            E{E::ParseOutputChannels{CP{CP::BiquadBandLimitExceeded{output_bands}}}});
    }
    if (output_taps > max_output_fir_taps) {
        return tl::unexpected(
            E{E::ParseOutputChannels{CP{CP::FirCoefficientCountLimitExceeded{output_taps}}}});
    }
    for (OutputHeader& header : outputs) {
        auto filters = read_channel_filters(image, version, ChannelType::Output, header.taps,
                                            header.bands, header.channel.fir.enabled, cursors);
        if (!filters) {
            return tl::unexpected(
                E{E::ParseOutputChannels{CP{CP::ParseOutputChannel{filters.error()}}}});
        }
        header.channel.fir = std::move(filters->fir);
        header.channel.eq = std::move(filters->eq);
        // Both are copied as they are; a side without a record stays empty.
        header.channel.low_pass = filters->low_pass;
        header.channel.high_pass = filters->high_pass;
    }
    return {};
}

}  // namespace

// Runs the steps in sequence and returns the first error. The image is only read, and no partial
// profile comes out on failure. Each step rests on those before it: the version interprets the
// headers, the headers give the counts, and the counts locate the filters.
tl::expected<Profile, ProfileParseError> parse_profile_image(std::span<const std::uint8_t> image,
                                                             DeviceModel model) {
    const auto globals = read_globals(image, model);
    if (!globals) {
        return tl::unexpected(globals.error());
    }
    auto inputs = read_input_headers(image, globals->version);
    if (!inputs) {
        return tl::unexpected(inputs.error());
    }
    auto outputs = read_output_headers(image, globals->version, model);
    if (!outputs) {
        return tl::unexpected(outputs.error());
    }
    // Starts at the band table and at the input side's two regions; read_output_filters later
    // moves the last three fields to the output side.
    Cursors cursors{band_table_offset, input_fir_offset, input_coefficients_offset,
                    input_coefficients_offset + input_coefficients_size};
    if (auto read = read_input_filters(image, globals->version, *inputs, cursors); !read) {
        return tl::unexpected(read.error());
    }
    // Must follow the inputs, because it picks up the band cursor where they left it.
    if (auto read = read_output_filters(image, globals->version, *outputs, cursors); !read) {
        return tl::unexpected(read.error());
    }

    // 11-12: derived sections, then the profile.
    Profile profile;
    profile.inputs.reserve(inputs->size());
    for (InputHeader& header : *inputs) {
        // Moves the finished channel out and drops the two counts, which have no use once the
        // regions are read.
        profile.inputs.push_back(std::move(header.channel));
    }
    profile.outputs.reserve(outputs->size());
    for (OutputHeader& header : *outputs) {
        profile.outputs.push_back(std::move(header.channel));
    }
    // Needs the complete channels of both sides and the rate, so it comes after all the reading.
    // An image whose fields are each in range can still be refused here.
    if (auto valid = validate_derived_sections(profile.inputs, profile.outputs, globals->rate);
        !valid) {
        return tl::unexpected(valid.error());
    }
    // The global settings were checked at the very start but are copied last, once nothing can
    // fail any more.
    profile.name = globals->name;
    profile.sampling_rate = globals->rate;
    profile.audio_output = globals->audio_output;
    profile.dac_filter_shape = globals->shape;
    return profile;
}

}  // namespace dsp_protocol::profile
