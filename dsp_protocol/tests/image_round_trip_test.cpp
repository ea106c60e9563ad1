/*
 * Checks that a profile written to a binary image and parsed back is the same profile, apart from
 * the flags the image does not keep. Two sources feed one shared check: a table of edge cases, run
 * in both image versions, and a seeded generator of valid profiles. The check writes, parses,
 * compares with a predicted result, then writes again and compares bytes. Two further tests look
 * at single bytes: a FIR flag that changes on a second V1 write, and a hand-patched image that has
 * to come back in the writer's own form.
 */
#include <random>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/profile/parse.hpp>

namespace dsp_protocol::profile {
namespace {

using Image = std::vector<std::uint8_t>;

// What reading back changes: a FIR without taps reads enabled, and V1 stores no enabled flags.
Profile as_read_back(Profile profile, ProfileVersion version) {
    const bool v1 = version == ProfileVersion::V1;
    // Flags are only raised, never cleared: a disabled FIR with two taps stays disabled in V2 but
    // reads enabled in V1, while a disabled one without taps reads enabled in both.
    const auto fir = [&](FirFilter& f) { f.enabled = f.enabled || f.taps.empty() || v1; };
    for (auto& input : profile.inputs) {
        fir(input.fir);
        for (auto& band : input.eq) {
            band.enabled = band.enabled || v1;
        }
    }
    for (auto& output : profile.outputs) {
        fir(output.fir);
        for (auto& band : output.eq) {
            band.enabled = band.enabled || v1;
        }
        // Iterates over pointers, since an initializer list of the optionals themselves would hold
        // copies. A side that is absent stays absent.
        for (auto* side : {&output.low_pass, &output.high_pass}) {
            if (*side) {
                (*side)->enabled = (*side)->enabled || v1;
            }
        }
    }
    return profile;
}

// The flags are mixed, so either argument gives both enabled and disabled bands, and calling it
// with both values covers each entry in both states. Custom comes with no, one and three sections
// to vary how much section space a band takes.
std::vector<EqFilter> every_eq_kind(bool enabled) {
    return {
        {enabled, Peq{100, -1200, 100}},
        {!enabled, Notch{400000, 50000}},
        {enabled, Shelf{12345, 300, Slope::Order8, ShelfSide::High}},
        {enabled, Shelf{999, -7, Slope::Order1, ShelfSide::Low}},
        {enabled, ShelfRbj{20000, 60, ShelfSide::High}},
        {!enabled, ShelfRbj{20000, -60, ShelfSide::Low}},
        {enabled, ShelfQ{5000, 15, 2500, ShelfSide::High}},
        {enabled, ShelfQ{5000, -15, 2500, ShelfSide::Low}},
        {enabled, AllPass1{3000, -0.75F}},
        {enabled, AllPass2{3000, 0.25F, -1.5F}},
        {!enabled, AllPassQ{100000, 707}},
        {enabled, LinkwitzTransform{300, 700, 150, 500}},
        {enabled, Custom{}},
        {enabled, Custom{{Section{0.5F, -0.25F, 0.125F, -1.9F, 0.95F}}}},
        {!enabled, Custom{{Section{1, 2, 3, 4, 5}, Section{-1, -2, -3, -0.0F, 1e-30F},
                           Section{6, 7, 8, 9, 10}}}},
    };
}

// One table row. The name only labels failures and need not be unique: the eight crossover cases
// share one.
struct Case {
    const char* name;
    DeviceModel model;
    Profile profile;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"blank ostrel", DeviceModel::Ostrel, blank_profile(DeviceModel::Ostrel)});
    out.push_back({"blank pellow", DeviceModel::Pellow, blank_profile(DeviceModel::Pellow)});

    for (const bool enabled : {true, false}) {
        Profile p = blank_profile(DeviceModel::Ostrel);
        // The two passes differ in channel as well as flags: input 0 and output 7 first, then
        // input 1 and output 3. The output gets the opposite argument, so one profile holds both
        // versions of the list.
        p.inputs[enabled ? 0 : 1].eq = every_eq_kind(enabled);
        p.outputs[enabled ? 7 : 3].eq = every_eq_kind(!enabled);
        p.sampling_rate = enabled ? SamplingRate::Sr192 : SamplingRate::Sr96;
        out.push_back(
            {enabled ? "every eq kind" : "every eq kind, flags flipped", DeviceModel::Ostrel, p});
    }

    const CrossoverShape shapes[] = {Bessel{Normalisation::Magnitude},
                                     Bessel{Normalisation::Phase},
                                     Butterworth{},
                                     LinkwitzRiley{},
                                     Chebyshev1{1},
                                     Chebyshev1{500},
                                     Chebyshev2{200},
                                     Chebyshev2{1200}};
    for (const CrossoverShape& shape : shapes) {
        Profile p = blank_profile(DeviceModel::Ostrel);
        const bool lr = std::holds_alternative<LinkwitzRiley>(shape);
        for (std::uint8_t i = 0; i < 8; ++i) {
            // LinkwitzRiley is given only the first four slopes, so i = 5 becomes slope 1; the
            // other shapes run through all eight. The high pass counts down from the top, so at i
            // = 0 the sides use slopes 0 and 7, or 0 and 3 for LinkwitzRiley.
            const auto slope = static_cast<Slope>(lr ? i % 4 : i);
            const auto other = static_cast<Slope>(lr ? 3 - i % 4 : 7 - i);
            // The even outputs, which have both sides, cover all four flag pairs: both off at 0,
            // both on at 2, only the low pass on at 4, only the high pass on at 6. Adding or
            // subtracting i gives each output its own frequency, so swapped channels show up.
            p.outputs[i].low_pass = CrossoverFilter{i % 3 != 0, shape, slope, 400000U - i};
            if (i % 2 == 0) {
                p.outputs[i].high_pass = CrossoverFilter{i % 4 != 0, shape, other, 100U + i};
            }
            // A band at a different frequency per output, 1000 to 8000, puts EQ data beside the
            // crossover data of the same channel.
            p.outputs[i].eq = {{true, Peq{1000U * (i + 1), 10, 1000}}};
        }
        out.push_back({"crossover shape", DeviceModel::Ostrel, p});
    }

    {
        Profile p = blank_profile(DeviceModel::Ostrel);
        // The two inputs share 16384 taps unevenly, 10000 + 6384, and have opposite flags.
        p.inputs[0].fir = FirFilter{std::vector<float>(10000, 0.5F), false};
        p.inputs[1].fir = FirFilter{std::vector<float>(6384, -0.25F), true};
        // A last tap unlike the rest shows whether the end of the data was cut or shifted.
        p.inputs[1].fir.taps.back() = 3.0F;
        for (std::size_t i = 0; i < 8; ++i) {
            p.outputs[i].fir = FirFilter{std::vector<float>(4608), i % 2 == 0};
            for (std::size_t t = 0; t < 4608; ++t) {
                // A ramp with a per-channel offset, so that a tap read from the wrong place or
                // channel differs: tap 500 of output 2 is 0.5 - 2 = -1.5.
                p.outputs[i].fir.taps[t] = static_cast<float>(t) * 1e-3F - static_cast<float>(i);
            }
        }
        out.push_back({"fir taps at the region limits", DeviceModel::Ostrel, p});
        // The row above holds its own copy of p, so changing it here leaves that case alone. The
        // outputs now have 0, 23040, 4608 and 4608 taps, and the empty one is disabled to exercise
        // the rule that it reads back enabled.
        p.outputs.resize(4);
        p.outputs[0].fir = FirFilter{{}, false};
        p.outputs[1].fir = FirFilter{std::vector<float>(36864 - 3 * 4608, 1.0F), false};
        out.push_back({"fir taps, pellow", DeviceModel::Pellow, p});
    }

    {
        Profile p = blank_profile(DeviceModel::Pellow);
        p.name = *ProfileName::from_text("Fourteen chars");
        p.audio_output = AudioOutput::Digital;
        p.dac_filter_shape = DacFilterShape::LinearPhaseFastRollOffLowRipple;
        p.inputs[0] = InputChannel{-1200, true, false, true, {}, {}};
        p.inputs[1] = InputChannel{300, false, true, false, {}, {}};
        const ChannelSource sources[] = {ChannelSource::Left, ChannelSource::Right,
                                         ChannelSource::Both, ChannelSource::None};
        for (std::size_t i = 0; i < 4; ++i) {
            OutputChannel& o = p.outputs[i];
            o.name = *ChannelName::from_text(i == 0 ? "Twelve bytes" : "Out");
            o.source = sources[i];
            o.gain = static_cast<std::int16_t>(-300 + 100 * static_cast<int>(i));
            // The cast keeps the value modulo 65536, so the delays are 0, 40000, 14464 and 54464.
            o.delay = static_cast<std::uint16_t>(40000 * i);
            o.muted = i % 2 == 1;
            o.inverted = i == 2;
            o.analogue_output_mode = i < 2 ? AnalogueOutputMode::Xlr : AnalogueOutputMode::Rca;
            // Gives the links 0 to 3, 1 to 2 and 2 to 1, and leaves output 3 unlinked.
            o.linked_to =
                i == 3 ? std::nullopt : std::optional<std::size_t>{3 - i == i ? 0 : 3 - i};
        }
        out.push_back({"header fields", DeviceModel::Pellow, p});
    }
    return out;
}

// Valid profiles of random shape: every kind, parameters anywhere in their ranges.
Profile random_profile(std::mt19937& rng, DeviceModel model, ProfileVersion version) {
    // Inclusive at both ends, and returns the type of lo. The draw goes through long long because
    // uniform_int_distribution is not defined for every integer type.
    const auto pick = [&](auto lo, auto hi) {
        return static_cast<decltype(lo)>(std::uniform_int_distribution<long long>(
            static_cast<long long>(lo), static_cast<long long>(hi))(rng));
    };
    const auto coefficient = [&] { return std::uniform_real_distribution<float>(-4, 4)(rng); };
    const auto frequency = [&] { return pick(std::uint32_t{100}, std::uint32_t{400000}); };
    const auto gain = [&] { return pick(std::int16_t{-1200}, std::int16_t{300}); };
    const auto q = [&] { return pick(std::uint16_t{100}, std::uint16_t{50000}); };
    const auto side = [&] { return pick(0, 1) == 0 ? ShelfSide::High : ShelfSide::Low; };
    const std::size_t max_custom = max_custom_sections(version);
    // Makes one band that fits the sections left in budget, but does not reduce budget itself;
    // fill does. The draws sit in braced lists, which evaluate left to right, so a seed gives the
    // same order of draws under any compiler.
    const auto band = [&](std::size_t& budget) -> EqFilter {
        const bool enabled = pick(0, 3) != 0;
        switch (pick(0, 9)) {
            case 0:
                return {enabled, Peq{frequency(), gain(), q()}};
            case 1:
                return {enabled, Notch{frequency(), q()}};
            case 2: {
                auto slope = static_cast<Slope>(pick(0, 7));
                // A steep shelf can take several sections, so with fewer than four left it falls
                // back to the lowest slope.
                if (budget < 4) {
                    slope = Slope::Order1;
                }
                return {enabled, Shelf{frequency(), gain(), slope, side()}};
            }
            case 3:
                return {enabled, ShelfRbj{frequency(), gain(), side()}};
            case 4:
                return {enabled, ShelfQ{frequency(), gain(), q(), side()}};
            case 5:
                return {enabled, AllPass1{frequency(), coefficient()}};
            case 6:
                return {enabled, AllPass2{frequency(), coefficient(), coefficient()}};
            case 7:
                return {enabled, AllPassQ{frequency(), q()}};
            case 8:
                return {enabled, LinkwitzTransform{frequency(), q(), frequency(), q()}};
            default: {
                Custom custom;
                // The draw is made before the cap, so a small budget shortens the band without
                // changing how many numbers this step takes from rng.
                const std::size_t n = std::min(budget, pick(std::size_t{0}, max_custom));
                for (std::size_t i = 0; i < n; ++i) {
                    custom.sections.push_back(Section{coefficient(), coefficient(), coefficient(),
                                                      coefficient(), coefficient()});
                }
                return {enabled, custom};
            }
        }
    };
    const auto fill = [&](std::vector<EqFilter>& eq, std::size_t bands, std::size_t& budget) {
        for (std::size_t i = 0; i < bands && budget > 0; ++i) {
            eq.push_back(band(budget));
            // Capped because the budget is unsigned: subtracting more than is left would wrap to a
            // huge value and the loop would go on.
            budget -= std::min(budget, section_count(eq.back()));
        }
    };
    Profile p = blank_profile(model);
    p.sampling_rate = pick(0, 1) == 0 ? SamplingRate::Sr96 : SamplingRate::Sr192;
    p.dac_filter_shape = static_cast<DacFilterShape>(model == DeviceModel::Ostrel ? 0 : pick(0, 7));
    // One pool for all inputs, so an early input with many sections leaves less for the next.
    std::size_t input_budget = 60;
    for (auto& input : p.inputs) {
        input.gain = gain();
        input.linked = pick(0, 1) == 1;
        fill(input.eq, pick(std::size_t{0}, std::size_t{12}), input_budget);
        input.fir = FirFilter{std::vector<float>(pick(std::size_t{0}, std::size_t{300}), 0.125F),
                              pick(0, 1) == 1};
    }
    std::size_t output_budget = 288 - 8 * 8;  // room kept for the crossover sides
    for (std::size_t i = 0; i < p.outputs.size(); ++i) {
        OutputChannel& o = p.outputs[i];
        o.gain = gain();
        o.delay = pick(std::uint16_t{0}, std::uint16_t{10000});
        o.source = static_cast<ChannelSource>(pick(0, 3));
        const std::size_t link = pick(std::size_t{0}, p.outputs.size() - 1);
        // Drawing the channel's own index stands for no link, so an output never links to itself.
        o.linked_to = link == i ? std::nullopt : std::optional<std::size_t>{link};
        // Takes up to 56 sections out of the pool and returns the unused part below. If the first
        // output uses 20, the pool goes 224, 168, then 204. Once it is empty, later outputs get no
        // bands.
        std::size_t channel_budget = std::min<std::size_t>(output_budget, 56);
        output_budget -= channel_budget;
        fill(o.eq, pick(std::size_t{0}, std::size_t{12}), channel_budget);
        output_budget += channel_budget;
        const auto shape_of = [&]() -> CrossoverShape {
            switch (pick(0, 4)) {
                case 0:
                    return Bessel{pick(0, 1) == 0 ? Normalisation::Magnitude
                                                  : Normalisation::Phase};
                case 1:
                    return Butterworth{};
                case 2:
                    return LinkwitzRiley{};
                case 3:
                    return Chebyshev1{pick(1U, 500U)};
                default:
                    return Chebyshev2{pick(200U, 1200U)};
            }
        };
        for (auto* crossover : {&o.low_pass, &o.high_pass}) {
            if (pick(0, 2) != 0) {
                const CrossoverShape shape = shape_of();
                // The shape has to be drawn first, because LinkwitzRiley allows only the first
                // four slopes here.
                const auto slope = static_cast<Slope>(
                    std::holds_alternative<LinkwitzRiley>(shape) ? pick(0, 3) : pick(0, 7));
                *crossover = CrossoverFilter{pick(0, 3) != 0, shape, slope, frequency()};
            }
        }
        o.fir = FirFilter{std::vector<float>(pick(std::size_t{0}, std::size_t{200}), -2.0F),
                          pick(0, 1) == 1};
    }
    return p;
}

void expect_round_trip(const Profile& profile, DeviceModel model, ProfileVersion version) {
    const auto image = write_profile_image(profile, version);
    // A failed ASSERT returns from this helper only, so the caller goes on with its next profile.
    // The size is checked before the first byte is read.
    ASSERT_EQ(image.size(), profile_image_size);
    EXPECT_EQ(image[0], static_cast<std::uint8_t>(version));
    const auto read = parse_profile_image(image, model);
    ASSERT_TRUE(read) << debug_text(read.error());
    EXPECT_EQ(*read, as_read_back(profile, version));
    // Written again: byte for byte, except the FIR bits V1 reads back set.
    const Image again = write_profile_image(*read, version);
    // Compares with the image of the predicted profile, since a V1 image may differ from the first
    // one.
    EXPECT_EQ(again, write_profile_image(as_read_back(profile, version), version));
    // Holds even for a disabled FIR without taps, so the writer has to produce the same V2 bytes
    // for it whatever its flag.
    if (version == ProfileVersion::V2) {
        EXPECT_EQ(again, image);
    }
}

TEST(ImageRoundTrip, TableOfProfiles) {
    for (const Case& c : cases()) {
        for (const ProfileVersion version : {ProfileVersion::V1, ProfileVersion::V2}) {
            SCOPED_TRACE(std::string{c.name} + (version == ProfileVersion::V1 ? " V1" : " V2"));
            expect_round_trip(c.profile, c.model, version);
        }
    }
}

TEST(ImageRoundTrip, RandomProfiles) {
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distributions may give other values in another one.
    std::mt19937 rng(0x51C0DEC);
    for (int round = 0; round < 60; ++round) {
        // Multiples of six are even, so the ten Pellow rounds all use V2; the table covers Pellow
        // in V1.
        const DeviceModel model = round % 6 == 0 ? DeviceModel::Pellow : DeviceModel::Ostrel;
        const ProfileVersion version = round % 2 == 0 ? ProfileVersion::V2 : ProfileVersion::V1;
        const Profile profile = random_profile(rng, model, version);
        SCOPED_TRACE(round);
        // Guards the generator itself: a profile outside the limits ends the test here instead of
        // looking like a round-trip fault.
        ASSERT_TRUE(profile_limits(
            profile, model, version == ProfileVersion::V2 ? FwVersion{1, 10} : FwVersion{1, 1}))
            << "the generator made a profile beyond the unit's limits";
        expect_round_trip(profile, model, version);
    }
}

TEST(ImageRoundTrip, V1ReadsEverythingEnabledAndSetsTheFirBitsAgain) {
    Profile p = blank_profile(DeviceModel::Ostrel);
    // The FIR has taps, so its flag is raised by V1 alone and not by the rule for empty ones.
    p.inputs[0].fir = FirFilter{{1.0F, 2.0F}, false};
    p.inputs[0].eq = {{false, Peq{}}};
    p.outputs[1].low_pass = CrossoverFilter{false, Butterworth{}, Slope::Order2, 1000};
    const Image v1 = write_profile_image(p, ProfileVersion::V1);
    const auto read = parse_profile_image(v1, DeviceModel::Ostrel);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->inputs[0].fir.enabled);
    EXPECT_TRUE(read->inputs[0].eq[0].enabled);
    EXPECT_TRUE(read->outputs[1].low_pass->enabled);
    const Image again = write_profile_image(*read, ProfileVersion::V1);
    EXPECT_EQ(v1[0x14 + 5], 0x00);
    EXPECT_EQ(again[0x14 + 5], 0x10);
    Image patched = v1;
    patched[0x14 + 5] = 0x10;
    // With that one byte patched the images are equal, so the raised flags of the EQ band and the
    // crossover leave no trace in V1.
    EXPECT_EQ(again, patched);
}

TEST(ImageRoundTrip, ForeignImageIsNormalisedByTheWriter) {
    // Stale sections of a non-custom band, a wrong section count, a custom byte 1 and padding
    // come back as this writer makes them.
    Profile p = blank_profile(DeviceModel::Ostrel);
    // The Peq comes first so that its section count decides where the Custom band's section is
    // found.
    p.outputs[0].eq = {{true, Peq{10000, 30, 707}}, {true, Custom{{Section{2, 0, 0, 0, 0}}}}};
    const Image clean = write_profile_image(p, ProfileVersion::V2);
    Image foreign = clean;
    foreign[0x34100] = 0x80 | 0x20;     // the Peq says two sections
    foreign[0x34100 + 16 + 1] = 9;      // custom byte 1
    foreign[0x34100 + 15] = 0xAA;       // padding
    foreign[0x35C00 + 28 + 24] = 0x55;  // trailing float of a section: skipped
    // Shift the custom band's section one slot on: the Peq now takes two.
    const Image section(clean.begin() + 0x35C00 + 28, clean.begin() + 0x35C00 + 56);
    // Sections are 28 bytes apart, so the Custom one moves from slot 1 to slot 2. It is copied
    // from the clean image, and the old slot, with its 0x55, becomes the stale second section of
    // the Peq.
    std::copy(section.begin(), section.end(), foreign.begin() + 0x35C00 + 56);
    const auto read = parse_profile_image(foreign, DeviceModel::Ostrel);
    ASSERT_TRUE(read) << debug_text(read.error());
    // Compared with p directly: the bands are all enabled and V2 keeps their flags.
    EXPECT_EQ(*read, p);
    EXPECT_EQ(write_profile_image(*read, ProfileVersion::V2), clean);
}

}  // namespace
}  // namespace dsp_protocol::profile
