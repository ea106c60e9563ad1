// The image writer. Every byte it does not write stays zero; each region is filled by one cursor
// that runs across the channels of its side.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include <dsp_protocol/profile/derived_sections.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/stop.hpp>

#include "profile/parse/layout.hpp"

namespace dsp_protocol::profile {
namespace {

using namespace image;

// Writes inside one region of the image and stops the process rather than leave it.
class RegionWriter {
  public:
    // The cursor and the limit are both kept as offsets from the start of the image, not of the
    // region, so seek and position also speak in image offsets. The invariant text is held as a
    // bare pointer and must outlive the writer; the callers here pass string constants.
    RegionWriter(std::span<std::uint8_t> image, std::size_t begin, std::size_t size,
                 const char* invariant)
        : image_(image), at_(begin), end_(begin + size), invariant_(invariant) {}

    void u8(std::uint8_t value) { reserve(1)[0] = value; }
    // Multi-byte values go out lowest byte first, whatever the byte order of the host: 0x1234 is
    // stored as 34 12.
    void u16(std::uint16_t value) {
        auto* p = reserve(2);
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
    }
    // The conversion keeps the two's complement bits, so -2 becomes 0xFFFE and is stored as FE FF.
    void i16(std::int16_t value) { u16(static_cast<std::uint16_t>(value)); }
    // Stores the low 24 bits only. The top byte of the argument is dropped without a check, so
    // 0x01ABCDEF is stored as EF CD AB.
    void u24(std::uint32_t value) {
        auto* p = reserve(3);
        for (std::size_t i = 0; i < 3; ++i) {
            p[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    void u32(std::uint32_t value) {
        auto* p = reserve(4);
        for (std::size_t i = 0; i < 4; ++i) {
            p[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    // Stores the bit pattern of the float, not a converted number: 1.0F is 0x3F800000 and lands as
    // 00 00 80 3F.
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void bytes(std::span<const std::uint8_t> values) {
        std::copy(values.begin(), values.end(), reserve(values.size()));
    }
    // Steps over bytes without touching them, so they keep the zero they were cleared to, while
    // still counting against the region's limit.
    void skip(std::size_t count) { reserve(count); }
    // Moves to `offset` within the region, which must lie ahead of the cursor.
    void seek(std::size_t offset) {
        // Without this test the unsigned subtraction below would wrap to a huge count when moving
        // backwards. An offset equal to the cursor is allowed and moves nothing.
        if (offset < at_) {
            quorvane::stop_on_broken_invariant(invariant_);
        }
        skip(offset - at_);
    }
    std::size_t position() const { return at_; }

  private:
    // Every write, skip and seek ends up here, which makes this the one bounds check of the class.
    // It checks first and moves the cursor second, so the returned pointer covers exactly count
    // bytes inside the region.
    std::uint8_t* reserve(std::size_t count) {
        // Comparing with the space left, instead of adding count to the cursor, cannot overflow.
        // It relies on the cursor never passing the limit, which this same test maintains. Filling
        // the region to its last byte is allowed.
        if (count > end_ - at_) {
            quorvane::stop_on_broken_invariant(invariant_);
        }
        std::uint8_t* p = image_.data() + at_;
        at_ += count;
        return p;
    }

    std::span<std::uint8_t> image_;
    std::size_t at_;
    std::size_t end_;
    const char* invariant_;
};

constexpr const char* header_overrun = "profile image writes stay inside the header area";
constexpr const char* fir_overrun = "profile image writes stay inside the FIR regions";
constexpr const char* band_overrun = "profile image writes stay inside the band table";
constexpr const char* coefficient_overrun =
    "profile image writes stay inside the coefficient regions";
constexpr const char* unrepresentable =
    "every filter design of a written profile fits single precision";

// The maximum is inclusive and has to be 255 or less, otherwise the cast could still lose bits
// after the check has passed.
std::uint8_t checked_u8(std::size_t value, std::size_t max, const char* invariant) {
    if (value > max) {
        quorvane::stop_on_broken_invariant(invariant);
    }
    return static_cast<std::uint8_t>(value);
}

// Packs the first byte of a band record: the type code in the low four bits, the section count
// above it. V2 limits the count to three bits, which frees the top bit for the enabled flag; V1
// uses all four bits for the count, so the flag is not stored in its head. An enabled V2 band with
// 3 sections and code 1 gives 0x31 | 0x80 = 0xB1.
std::uint8_t band_head(ProfileVersion version, bool enabled, std::size_t sections,
                       std::uint8_t code) {
    const std::size_t max = max_custom_sections(version);
    const auto count = checked_u8(sections, max,
                                  version == ProfileVersion::V2
                                      ? "a band of a V2 profile image holds at most 7 sections"
                                      : "a band of a V1 profile image holds at most 15 sections");
    auto head = static_cast<std::uint8_t>(count << 4 | code);
    if (version == ProfileVersion::V2 && enabled) {
        head = static_cast<std::uint8_t>(head | 0x80);
    }
    return head;
}

// Each shelf type owns two neighbouring codes, the high side first and the low side one above it.
std::uint8_t side_code(ShelfSide side, std::uint8_t high_code) {
    return side == ShelfSide::High ? high_code : static_cast<std::uint8_t>(high_code + 1);
}

// Writes one band as a record of fixed size: the head byte, then the fields of the filter kind in
// an order peculiar to that kind. Field order and widths are the image format, so reordering the
// calls changes what a reader sees.
void write_eq_record(RegionWriter& out, const EqFilter& band, ProfileVersion version) {
    const std::size_t start = out.position();
    const auto head = [&](std::uint8_t code) {
        out.u8(band_head(version, band.enabled, section_count(band), code));
    };
    std::visit(quorvane::Overloaded{
                   [&](const Peq& f) {
                       head(type_peq);
                       out.u24(f.frequency);
                       out.i16(f.gain);
                       out.u16(f.q);
                   },
                   [&](const Notch& f) {
                       head(type_notch);
                       out.u24(f.frequency);
                       out.u16(f.q);
                   },
                   [&](const Shelf& f) {
                       head(side_code(f.side, type_shelf_high));
                       out.u24(f.frequency);
                       out.u8(slope_index(f.slope));
                       out.i16(f.gain);
                   },
                   [&](const ShelfRbj& f) {
                       head(side_code(f.side, type_shelf_rbj_high));
                       out.u24(f.frequency);
                       out.i16(f.gain);
                   },
                   [&](const ShelfQ& f) {
                       head(side_code(f.side, type_shelf_q_high));
                       out.u24(f.frequency);
                       out.i16(f.gain);
                       out.u16(f.q);
                   },
                   [&](const AllPass1& f) {
                       // First and second order all-pass share one type code; the byte after the
                       // head, 0 here and 1 for the second order, tells them apart.
                       head(type_all_pass);
                       out.u8(0);
                       out.u24(f.frequency);
                       out.f32(f.a1);
                   },
                   [&](const AllPass2& f) {
                       head(type_all_pass);
                       out.u8(1);
                       out.u24(f.frequency);
                       out.f32(f.a1);
                       out.f32(f.b1);
                   },
                   [&](const AllPassQ& f) {
                       head(type_all_pass_q);
                       out.u24(f.frequency);
                       out.u16(f.q);
                   },
                   [&](const LinkwitzTransform& f) {
                       head(type_linkwitz_transform);
                       out.u24(f.f_zero);
                       out.u16(f.q_zero);
                       out.u24(f.f_pole);
                       out.u16(f.q_pole);
                   },
                   [&](const Custom& f) {
                       // The record carries only the number of sections. No coefficient of a
                       // custom filter is written into the band table.
                       head(type_custom);
                       out.u8(static_cast<std::uint8_t>(f.sections.size()));
                   },
               },
               band.kind);
    // Pads the record to its full size with the zeros already there, so the next one starts on the
    // fixed stride. A kind whose fields outgrew the record would make this a backward seek and
    // stop the process.
    out.seek(start + band_record_size);
}

// The visitor has one case per shape and no catch-all, so a new crossover shape fails to compile
// until it is given a code here.
std::uint8_t image_shape_code(const CrossoverShape& shape) {
    return std::visit(quorvane::Overloaded{
                          [](const Bessel&) { return image_shape_bessel; },
                          [](const Butterworth&) { return image_shape_butterworth; },
                          [](const LinkwitzRiley&) { return image_shape_linkwitz_riley; },
                          [](const Chebyshev1&) { return image_shape_chebyshev1; },
                          [](const Chebyshev2&) { return image_shape_chebyshev2; },
                      },
                      shape);
}

void write_crossover_record(RegionWriter& out, const CrossoverFilter& side, std::uint8_t code,
                            ProfileVersion version) {
    const std::size_t start = out.position();
    out.u8(band_head(version, side.enabled, section_count(side), code));
    out.u8(image_shape_code(side.shape));
    out.u24(side.frequency);
    out.u8(slope_index(side.slope));
    // What follows the slope depends on the shape: one byte for Bessel, four for either Chebyshev.
    // Butterworth and Linkwitz-Riley have no parameter, and their bytes stay zero.
    if (const auto* bessel = std::get_if<Bessel>(&side.shape)) {
        out.u8(static_cast<std::uint8_t>(bessel->normalisation));
    } else if (const auto* cheby1 = std::get_if<Chebyshev1>(&side.shape)) {
        out.u32(cheby1->ripple);
    } else if (const auto* cheby2 = std::get_if<Chebyshev2>(&side.shape)) {
        out.u32(cheby2->attenuation);
    }
    out.seek(start + band_record_size);
}

// Taps are stored last to first: {a, b, c} becomes c, b, a. Nothing separates the channels, so one
// channel's taps begin right after the previous channel's, and the tap counts in the headers are
// what mark the boundaries.
void write_taps(RegionWriter& out, const FirFilter& fir) {
    std::for_each(fir.taps.rbegin(), fir.taps.rend(), [&](float tap) { out.f32(tap); });
}

void write_input_sections(RegionWriter& out, const std::vector<Section>& sections,
                          ProfileVersion version) {
    // The index is shared by both loops: the first consumes whole pairs, the second whatever is
    // left. With 5 sections, V1 writes 0-1 and 2-3 as pairs and section 4 alone; V2 skips the
    // first loop and writes all 5 singly.
    std::size_t i = 0;
    if (version == ProfileVersion::V1) {
        // Written as i + 1 < size because size - 1 would wrap for an empty list.
        for (; i + 1 < sections.size(); i += 2) {
            const Section& s1 = sections[i];
            const Section& s2 = sections[i + 1];
            // A pair is interleaved coefficient by coefficient, and takes the same 40 bytes as two
            // single sections. The feedback terms a1 and a2 are stored negated here and in the
            // other section layouts.
            for (const float value :
                 {s1.b0, s2.b0, s1.b1, s2.b1, s1.b2, s2.b2, -s1.a1, -s2.a1, -s1.a2, -s2.a2}) {
                out.f32(value);
            }
        }
    }
    for (; i < sections.size(); ++i) {
        const Section& s = sections[i];
        for (const float value : {s.b0, s.b1, s.b2, -s.a1, -s.a2}) {
            out.f32(value);
        }
    }
}

void write_output_sections(RegionWriter& out, const std::vector<Section>& sections) {
    for (const Section& s : sections) {
        // Output sections use their own order, with -a1 ahead of b2, and end in two zero floats
        // that keep every section at seven floats, 28 bytes.
        for (const float value : {s.b0, s.b1, -s.a1, s.b2, -s.a2, 0.0F, 0.0F}) {
            out.f32(value);
        }
    }
}

std::uint16_t checked_tap_count(const FirFilter& fir) {
    if (fir.taps.size() > 0xFFFF) {
        quorvane::stop_on_broken_invariant(fir_overrun);
    }
    return static_cast<std::uint16_t>(fir.taps.size());
}

// The flag is 0 only for a disabled filter that has taps. A filter without taps is always flagged
// 1, whether or not it is enabled.
std::uint8_t fir_flag(const FirFilter& fir) {
    return fir.enabled || fir.taps.empty() ? 1 : 0;
}

constexpr const char* band_count_invariant = "a channel of a profile image has at most 255 bands";

}  // namespace

std::vector<std::uint8_t> write_profile_image(const Profile& profile, ProfileVersion version) {
    std::vector<std::uint8_t> image(profile_image_size);
    write_profile_image_into(profile, version, std::span<std::uint8_t, profile_image_size>(image));
    return image;
}

void write_profile_image_into(const Profile& profile, ProfileVersion version,
                              std::span<std::uint8_t, profile_image_size> image) {
    // The caller's buffer may hold old data, and the skips and seeks below leave gaps that must
    // read as zero, so the clearing has to come before any write.
    std::memset(image.data(), 0, image.size());
    const SamplingRate rate = profile.sampling_rate;

    // One cursor serves the whole header area and cannot go back, so the fields must be written in
    // ascending offset: version and flags, name, input headers, output headers.
    RegionWriter header(image, 0, input_fir_offset, header_overrun);
    header.u8(static_cast<std::uint8_t>(version));
    // Audio output sits in bits 0-1, the sampling rate in bit 2 and the DAC filter shape from bit
    // 3 up. Shape 2, rate 1 and output 1 give 16 + 4 + 1 = 0x15.
    header.u8(static_cast<std::uint8_t>(static_cast<unsigned>(profile.dac_filter_shape) << 3 |
                                        static_cast<unsigned>(rate) << 2 |
                                        static_cast<unsigned>(profile.audio_output)));
    header.seek(name_offset);
    header.bytes(profile.name.bytes());

    // This cursor is shared by inputs and outputs. Records follow each other without gaps, inputs
    // first, so a channel's bands can be found only by adding up the band counts before it.
    RegionWriter bands(image, band_table_offset, band_table_size, band_overrun);

    RegionWriter input_taps(image, input_fir_offset, input_fir_size, fir_overrun);
    RegionWriter input_coefficients(image, input_coefficients_offset, input_coefficients_size,
                                    coefficient_overrun);
    if (profile.inputs.size() != input_channel_count) {
        quorvane::stop_on_broken_invariant("a Profile always has two inputs");
    }
    for (std::size_t i = 0; i < profile.inputs.size(); ++i) {
        const InputChannel& input = profile.inputs[i];
        header.seek(input_headers_offset + i * input_header_size);
        header.u16(checked_tap_count(input.fir));
        header.u8(checked_u8(input.eq.size(), max_channel_band_count, band_count_invariant));
        header.i16(input.gain);
        // Bit 0 is muted, bit 1 inverted, bit 3 linked and bit 4 the FIR flag; bit 2 stays zero. A
        // muted, linked input with the FIR flag set gives 0x19.
        header.u8(static_cast<std::uint8_t>((input.muted ? 0x01 : 0) | (input.inverted ? 0x02 : 0) |
                                            (input.linked ? 0x08 : 0) | fir_flag(input.fir) << 4));
        write_taps(input_taps, input.fir);
        for (const EqFilter& band : input.eq) {
            write_eq_record(bands, band, version);
        }
        const auto sections = input_sections(input.eq, rate);
        if (!sections) {
            quorvane::stop_on_broken_invariant(unrepresentable);
        }
        write_input_sections(input_coefficients, *sections, version);
    }

    RegionWriter output_taps(image, output_fir_offset, output_fir_size, fir_overrun);
    RegionWriter output_coefficients(image, output_coefficients_offset,
                                     output_section_capacity * output_section_size,
                                     coefficient_overrun);
    (void)profile_model(profile);  // stops unless the outputs are a model's worth
    for (std::size_t i = 0; i < profile.outputs.size(); ++i) {
        const OutputChannel& output = profile.outputs[i];
        // Crossover filters occupy records in the band table too, so they count as bands: 10 EQ
        // bands plus a low-pass make 11. The count has to match the records written further down.
        const std::size_t band_count = output.eq.size() + std::size_t{output.low_pass ? 1U : 0U} +
                                       std::size_t{output.high_pass ? 1U : 0U};
        // An output without a link stores its own index.
        const std::size_t linked = output.linked_to.value_or(i);
        header.seek(output_headers_offset + i * output_header_size);
        header.u16(checked_tap_count(output.fir));
        header.u8(checked_u8(band_count, max_channel_band_count, band_count_invariant));
        header.u16(output.delay);
        header.i16(output.gain);
        // From bit 0 up: muted, inverted, two bits of source plus one, the XLR mode, three bits of
        // linked output. The mask makes source value 3 wrap to 0. Source 0, XLR and link 2 give 4
        // + 16 + 64 = 0x54.
        header.u8(static_cast<std::uint8_t>(
            (output.muted ? 0x01 : 0) | (output.inverted ? 0x02 : 0) |
            ((static_cast<unsigned>(output.source) + 1) & 0x03) << 2 |
            (output.analogue_output_mode == AnalogueOutputMode::Xlr ? 0x10 : 0) |
            static_cast<unsigned>(checked_u8(linked, 7, "a linked-to output index fits three bits"))
                << 5));
        header.bytes(output.name.bytes());
        // Outputs keep the FIR flag in a byte of its own after the name, at bit 1, unlike the
        // inputs, where it shares the flag byte.
        header.u8(static_cast<std::uint8_t>(fir_flag(output.fir) << 1));
        write_taps(output_taps, output.fir);
        for (const EqFilter& band : output.eq) {
            write_eq_record(bands, band, version);
        }
        // The order within a channel is EQ bands, low-pass, high-pass; an absent crossover takes
        // no record.
        if (output.low_pass) {
            write_crossover_record(bands, *output.low_pass, type_low_pass, version);
        }
        if (output.high_pass) {
            write_crossover_record(bands, *output.high_pass, type_high_pass, version);
        }
        const auto sections = output_sections(output, rate);
        if (!sections) {
            quorvane::stop_on_broken_invariant(unrepresentable);
        }
        write_output_sections(output_coefficients, *sections);
    }
}

}  // namespace dsp_protocol::profile
