/*
 * Checks the cost model line by line. Most tests take idle_ostrel, change a few fields, cost the
 * result with calibration A through model_a, and compare the cost lines, mix routes and limit rows
 * with figures built from the constants in namespace a. The core, iira and fira resources each
 * hold their own list of lines, in which order, label and detail text all count. The verdict and
 * totals tests fill a CostModel by hand through core_only instead. A block is 512 samples, so
 * factors such as 4096 are 512 times a number of taps, sections or channels.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sharc_cycles/cost_model.hpp>

namespace {

using sharc_cycles::BandSections;
using sharc_cycles::CostItem;
using sharc_cycles::CostModel;
using sharc_cycles::InputWorkload;
using sharc_cycles::MixRoute;
using sharc_cycles::OutputWorkload;
using sharc_cycles::ResourceCost;
using sharc_cycles::Verdict;
using sharc_cycles::Workload;

// Calibration A, copied from its table so the model is checked against the numbers themselves.
namespace a {
// The tests show how each constant scales: biquad_core_fixed is charged once per input,
// biquad_core_per_section_sample is multiplied by sections times 512, and the mix and delay block
// constants are charged once per output and block.
constexpr double biquad_core_fixed = 107.65419044816547;
constexpr double biquad_core_per_section_sample = 2.8857185272550216;
constexpr double firf_fixed = 9.880239365838975;
constexpr double firf_per_tap_sample = 0.500255107502049;
constexpr double fir_per_tap_sample = 0.5037974460106885;
constexpr double guard_per_word = 4.5486990738853175;
constexpr double mix_sum_block = 15772.568725069765;
constexpr double mix_l1_block = 3913.8079234826055;
// Equal to mix_l1_block in this calibration, so the detail text and the route, not the cycles,
// tell the two destinations apart.
constexpr double mix_l2_block = 3913.8079234826055;
constexpr double mix_nosource_block = 3425.6027743618133;
constexpr double delay_block = 8294.921893761995;
constexpr double delay_wrap_block = 38863.90790917323;
constexpr double vecvaddf_block = 654.4134177222555;
constexpr double fira_queue_per_channel = 60.268101424554025;
constexpr double tx_per_sample_channel = 50.72323097532409;
constexpr double clip_fixed = 162.35928039824876;
constexpr double fira_task_fixed = 3076.462910692129;
constexpr double fira_per_iteration_block = 15673.208434064734;
constexpr double fira_per_tap_sample = 0.3080957066851804;
constexpr double iira_task_fixed = 508.360074582921;
constexpr double iira_channel_fixed = 313.98675603532917;
constexpr double iira_per_biquad_sample = 6.0798648978969885;
constexpr double iira_out_dma_l1_block = 8552.070988812562;
constexpr double iira_out_dma_fira_block = 18900.0;
constexpr double fira_core_contention = 326.9954;
}  // namespace a

struct Line {
    std::string label;
    std::string detail;
    double cycles;
};

// Compares by position, so a line in the wrong place fails. The size check leaves this helper
// before the loop can index past a shorter list, but the calling test carries on. EXPECT_DOUBLE_EQ
// allows four units in the last place, which covers sums formed in a different order.
void expect_lines(const ResourceCost& resource, const std::vector<Line>& expected) {
    ASSERT_EQ(resource.items.size(), expected.size()) << resource.resource;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(resource.items[i].label, expected[i].label);
        EXPECT_EQ(resource.items[i].detail, expected[i].detail);
        EXPECT_DOUBLE_EQ(resource.items[i].cycles, expected[i].cycles);
    }
}

std::vector<std::string> labels(const ResourceCost& resource) {
    std::vector<std::string> out;
    for (const CostItem& item : resource.items) {
        out.push_back(item.label);
    }
    return out;
}

// Returns the first match, or null when there is none, which is how the tests check that a line
// was left out. The pointer refers into the resource's own list, so the model must outlive it and
// the list must not grow meanwhile.
const CostItem* find_line(const ResourceCost& resource, std::string_view label) {
    for (const CostItem& item : resource.items) {
        if (item.label == label) {
            return &item;
        }
    }
    return nullptr;
}

BandSections band(std::uint8_t sections, bool enabled = true) {
    return BandSections{.enabled = static_cast<std::uint8_t>(enabled ? 1 : 0),
                        .sections = sections};
}

// Codes 1, 2 and 3 mean left, right and both; 0 leaves the output without a source. The output has
// no bands, FIR or delay until a test adds them.
OutputWorkload fed_output(std::uint8_t source_code) {
    OutputWorkload out;
    out.source_code = source_code;
    return out;
}

// Eight outputs all fed from both inputs, nothing else: analogue, 96 kHz, Ostrel.
Workload idle_ostrel() {
    Workload w;
    w.name = "Idle";
    w.inputs.resize(2);
    w.outputs.assign(8, fed_output(3));
    w.model_outputs = 8;
    w.sample_rate = 96000;
    w.audio_output = 0;
    // With version 1 the enable flags of bands and FIRs are honoured. Tests that set another
    // version expect the flags to be ignored.
    w.profile_version = 1;
    return w;
}

// With the default warning ratio of 0.85, a 96 kHz block of 5333333 cycles counts as having little
// headroom above about 4533333 cycles.
CostModel model_a(const Workload& w, bool ignore_margins = false, double warning = 0.85) {
    return sharc_cycles::build_cost_model(w, sharc_cycles::calibration_a(), ignore_margins,
                                          warning);
}

TEST(CostModel, IdleOstrelCoreLines) {
    const CostModel m = model_a(idle_ostrel());
    // An input keeps its biquad line even with no sections, because the fixed part is still
    // charged. With neither accelerator in use, the outputs mix straight into tx_staging.
    std::vector<Line> expected = {
        {"in1 biquads", "0 sections, biquad_trans()", a::biquad_core_fixed},
        {"in2 biquads", "0 sections, biquad_trans()", a::biquad_core_fixed},
        {"mix sum", "left + right", a::mix_sum_block},
    };
    for (int i = 1; i <= 8; ++i) {
        expected.push_back(
            {"out" + std::to_string(i) + " mix", "-> tx_staging (L1)", a::mix_l1_block});
    }
    // 4096 is 8 channels times 512 samples.
    expected.push_back({"float -> PCM", "8 channels", a::tx_per_sample_channel * 4096});
    expected.push_back({"clip hold", "", a::clip_fixed});
    expect_lines(m.core, expected);
    EXPECT_TRUE(m.fira.items.empty());
    EXPECT_TRUE(m.iira.items.empty());
    EXPECT_EQ(m.core.resource, "core");
    EXPECT_EQ(m.fira.resource, "fira");
    EXPECT_EQ(m.iira.resource, "iira");

    const double total = 2 * a::biquad_core_fixed + a::mix_sum_block + 8 * a::mix_l1_block +
                         a::tx_per_sample_channel * 4096 + a::clip_fixed;
    EXPECT_NEAR(sharc_cycles::resource_total(m.core), total, 1e-9);
    // The parts are 215.31 for the inputs, 15772.57 for the sum, 31310.46 for eight mixes,
    // 207762.35 for the conversion and 162.36 for the clip hold.
    EXPECT_NEAR(sharc_cycles::resource_total(m.core), 255223.05, 0.005);
    EXPECT_DOUBLE_EQ(sharc_cycles::nominal_cycles(m), sharc_cycles::resource_total(m.core));
    EXPECT_DOUBLE_EQ(sharc_cycles::worst_case_cycles(m),
                     1.06 * sharc_cycles::resource_total(m.core));
    // The margin raises this to about 270536 of 5333333 cycles, or 5.1 percent of the block.
    EXPECT_NEAR(sharc_cycles::worst_case_cycles(m) / 5333333.0, 0.051, 0.0005);
    EXPECT_EQ(sharc_cycles::budget_verdict(m), Verdict::Fits);
}

TEST(CostModel, IdleOstrelCarriesLoadsMarginsAndUnmeasuredConstants) {
    const CostModel m = model_a(idle_ostrel());
    EXPECT_EQ(m.name, "Idle");
    ASSERT_EQ(m.inputs.size(), 2U);
    ASSERT_EQ(m.outputs.size(), 8U);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(m.outputs[i].index, i);
        EXPECT_EQ(m.outputs[i].route, MixRoute::TxStaging);
        // A delay line holds the delay plus one block, so an output without delay still takes 512
        // samples from the pool.
        EXPECT_EQ(m.outputs[i].delay_line, 512U);
        EXPECT_EQ(m.outputs[i].source_code, 3);
    }
    EXPECT_EQ(m.iir_outputs, 0U);
    EXPECT_EQ(m.fir_tasks, 0U);
    EXPECT_EQ(m.core_margin, 0.06);
    EXPECT_EQ(m.fira_margin, 0.02);
    EXPECT_EQ(m.iira_margin, 0.005);
    // The largest of the three margins above, here the one for the core.
    EXPECT_EQ(m.max_margin, 0.06);
    EXPECT_EQ(m.warning_ratio, 0.85);
    EXPECT_EQ(m.core_clock_hz, 1'000'000'000U);
    EXPECT_EQ(m.sample_rate, 96000U);
    // These are the names that calibration_other_keys lists for this table; checking the count and
    // both ends is enough here because the full list has its own test.
    EXPECT_EQ(m.unmeasured_constants.size(), 11U);
    EXPECT_EQ(m.unmeasured_constants.front(), "pcm_to_float_block");
    EXPECT_EQ(m.unmeasured_constants.back(), "clip_fixed");

    // Ignoring the margins sets all of them to zero, the maximum included, so the worst case
    // equals the nominal load.
    const CostModel bare = model_a(idle_ostrel(), true);
    EXPECT_EQ(bare.core_margin, 0.0);
    EXPECT_EQ(bare.iira_margin, 0.0);
    EXPECT_EQ(bare.fira_margin, 0.0);
    EXPECT_EQ(bare.max_margin, 0.0);
    EXPECT_DOUBLE_EQ(sharc_cycles::worst_case_cycles(bare), sharc_cycles::nominal_cycles(bare));
}

TEST(CostModel, MissingMarginFallsBackToDefault) {
    sharc_cycles::Calibration c = sharc_cycles::calibration_b();
    // The first core entry wins over the second. FIRA in capitals does not match fira, so both
    // accelerators fall back to the default of 0.07. That is also the maximum, since neither the
    // 0.5 nor the 0.9 is used.
    c.margins = {{"core", 0.01}, {"core", 0.5}, {"FIRA", 0.9}};
    const CostModel m = sharc_cycles::build_cost_model(idle_ostrel(), c, false, 0.85);
    EXPECT_EQ(m.core_margin, 0.01);
    EXPECT_EQ(m.fira_margin, 0.07);
    EXPECT_EQ(m.iira_margin, 0.07);
    EXPECT_EQ(m.max_margin, 0.07);
}

TEST(CostModel, OutputWithoutSourceIsMemset) {
    Workload w = idle_ostrel();
    w.outputs[2].source_code = 0;
    const CostModel m = model_a(w);
    const CostItem* mix = find_line(m.core, "out3 mix");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->detail, "no source (memset)");
    EXPECT_EQ(mix->cycles, a::mix_nosource_block);
}

TEST(CostModel, SlotsFollowTheModelOutputCount) {
    Workload w = idle_ostrel();
    w.outputs.resize(4);  // a four-output profile on an eight-output unit
    CostModel m = model_a(w);
    ASSERT_EQ(m.outputs.size(), 8U);
    // Slots 4 to 7 have no output in the profile. They still cost a memset and a conversion
    // channel and still reserve a block of delay line.
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(m.outputs[i].source_code, 0);
        EXPECT_EQ(m.outputs[i].delay_samples, 0U);
        EXPECT_EQ(m.outputs[i].delay_line, 512U);
        EXPECT_EQ(m.outputs[i].fir_on, 0);  // version 1: an absent FIR is off
    }
    EXPECT_EQ(find_line(m.core, "out8 mix")->detail, "no source (memset)");
    EXPECT_EQ(find_line(m.core, "float -> PCM")->detail, "8 channels");

    w.model_outputs = 4;
    m = model_a(w);
    EXPECT_EQ(m.outputs.size(), 4U);
    EXPECT_EQ(find_line(m.core, "float -> PCM")->detail, "4 channels");
    EXPECT_DOUBLE_EQ(find_line(m.core, "float -> PCM")->cycles, a::tx_per_sample_channel * 2048);
    // The pools depend on the model's output count: an eight-output model has 160896 samples and
    // 17 tasks, a four-output one 2048 samples and 4 tasks fewer.
    EXPECT_EQ(m.limits[6].max, 158848U);  // delay line pool
    EXPECT_EQ(m.limits[7].max, 13U);      // FIRA tasks

    // More profile outputs than the model has: every one gets a slot.
    w.outputs.resize(5, fed_output(1));
    m = model_a(w);
    EXPECT_EQ(m.outputs.size(), 5U);

    // Fewer inputs than two still give two input slots; with version 0 their FIR counts as on.
    w.inputs.clear();
    w.profile_version = 0;
    m = model_a(w);
    ASSERT_EQ(m.inputs.size(), 2U);
    EXPECT_EQ(m.inputs[1].index, 1U);
    EXPECT_EQ(m.inputs[1].fir_on, 1);
    EXPECT_EQ(m.outputs[4].fir_on, 1);
}

TEST(CostModel, DelayGoesThroughSinglePrecision) {
    struct Case {
        std::uint32_t delay_us;
        std::uint32_t rate;
        std::uint64_t samples;
        std::string detail;  // empty: no delay line
        double cycles;
    };
    // Exact arithmetic would give 10 ms times 96 kHz = 960 samples, but single precision lands
    // just below and truncation makes it 959. The model must keep that rounding. At 10.67 ms the
    // product is 1024.32, which gives 1024, two whole blocks and so no wrap within a block. The
    // other nonzero delays here are not multiples of 512 and cost the higher wrap figure.
    const Case cases[] = {
        {10000, 96000, 959, "959 samples, wraps mid-block", a::delay_wrap_block},
        {10670, 96000, 1024, "1024 samples", a::delay_block},
        {1000, 96000, 96, "96 samples, wraps mid-block", a::delay_wrap_block},
        {10, 96000, 0, "", 0.0},
        {19, 96000, 0, "", 0.0},  // 1 hundredth: the sub-hundredth part is dropped
        {10000, 192000, 1919, "1919 samples, wraps mid-block", a::delay_wrap_block},
        {500, 192000, 96, "96 samples, wraps mid-block", a::delay_wrap_block},
        {655350, 96000, 62913, "62913 samples, wraps mid-block", a::delay_wrap_block},
        {655350, 192000, 125827, "125827 samples, wraps mid-block", a::delay_wrap_block},
        // Beyond 65535 hundredths the delay is held at 65535.
        {std::numeric_limits<std::uint32_t>::max(), 96000, 62913, "62913 samples, wraps mid-block",
         a::delay_wrap_block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay_us << " us at " << c.rate);
        Workload w = idle_ostrel();
        w.sample_rate = c.rate;
        w.outputs[1].delay_us = c.delay_us;
        const CostModel m = model_a(w);
        EXPECT_EQ(m.outputs[1].delay_samples, c.samples);
        EXPECT_EQ(m.outputs[1].delay_line, c.samples + 512);
        const CostItem* line = find_line(m.core, "out2 delay");
        // A delay that truncates to zero samples, such as 0.01 ms times 96 kHz = 0.96, must leave
        // no line at all.
        if (c.detail.empty()) {
            EXPECT_EQ(line, nullptr);
        } else {
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->detail, c.detail);
            EXPECT_EQ(line->cycles, c.cycles);
        }
    }
}

TEST(CostModel, DelayLinesFollowAllMixLines) {
    Workload w = idle_ostrel();
    // Output 5 gets its delay before output 2, yet the lines must come out in output order. They
    // also stay together after the last mix line and do not follow each output's own mix.
    w.outputs[4].delay_us = 10670;
    w.outputs[1].delay_us = 10000;
    const CostModel m = model_a(w);
    const std::vector<std::string> got = labels(m.core);
    const std::vector<std::string> tail(got.end() - 5, got.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"out8 mix", "out2 delay", "out5 delay",
                                              "float -> PCM", "clip hold"}));
}

TEST(CostModel, FirHistoryPaddingAndRounding) {
    struct Case {
        std::uint64_t taps;
        std::uint8_t own_sections;
        std::uint8_t other_sections;  // on output 2
        std::uint64_t history;
    };
    // The figures fit ceil((taps - 1) / 512) + 2 blocks: 513 taps need 1 + 2 = 3 blocks, or 1536
    // samples, and 514 need 4, or 2048. One more block is added when the output has no sections
    // but another output has, so 1000 taps go from 2048 to 2560. An output with sections of its
    // own gets no such padding, and zero taps need no history.
    const Case cases[] = {
        {1000, 1, 0, 2048}, {1000, 0, 0, 2048},   {1000, 0, 1, 2560},    {1000, 1, 1, 2048},
        {0, 1, 1, 0},       {1, 0, 0, 1024},      {513, 0, 0, 1536},     {514, 0, 0, 2048},
        {1, 0, 2, 1536},    {65535, 0, 0, 66560}, {100000, 0, 0, 66560},  // stored taps held at
                                                                          // 65535
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << int{c.own_sections} << "/"
                                        << int{c.other_sections} << " sections");
        // The history is the same for analogue and digital output, even though the digital path
        // gives the accelerators no work.
        for (std::uint8_t audio_output : {std::uint8_t{0}, std::uint8_t{1}}) {
            Workload w = idle_ostrel();
            w.audio_output = audio_output;
            w.outputs[0].fir_taps = c.taps;
            w.outputs[0].fir_enabled = 1;
            if (c.own_sections > 0) {
                w.outputs[0].bands.push_back(band(c.own_sections));
            }
            if (c.other_sections > 0) {
                w.outputs[1].bands.push_back(band(c.other_sections));
            }
            const CostModel m = model_a(w);
            EXPECT_EQ(m.outputs[0].fir_history, c.history);
            // The pool adds up all outputs; here just one has a FIR, so the total equals its own
            // history.
            EXPECT_EQ(m.limits[5].used, c.history);  // FIRA history pool
        }
    }
}

TEST(CostModel, LongFirSplitsIntoPartials) {
    Workload w = idle_ostrel();
    // A partial holds at most 4096 taps, so 10000 splits into 4096 + 4096 + 1808.
    w.outputs[0].fir_taps = 10000;
    w.outputs[0].fir_enabled = 1;
    const CostModel m = model_a(w);
    EXPECT_EQ(m.outputs[0].fir_partials, (std::vector<std::uint64_t>{4096, 4096, 1808}));
    EXPECT_EQ(m.fir_tasks, 3U);
    // The chain start is charged once, not per partial. An iteration covers up to 1024 taps, so
    // the last partial needs ceil(1808 / 1024) = 2, while its per-tap cost still uses the exact
    // 1808 taps times 512 samples.
    expect_lines(m.fira,
                 {
                     {"chain start", "", a::fira_task_fixed},
                     {"out1 FIR (part 1)", "4096 taps, 4 MAC iterations",
                      a::fira_per_iteration_block * 4 + 4096.0 * 512 * a::fira_per_tap_sample},
                     {"out1 FIR (part 2)", "4096 taps, 4 MAC iterations",
                      a::fira_per_iteration_block * 4 + 4096.0 * 512 * a::fira_per_tap_sample},
                     {"out1 FIR (part 3)", "1808 taps, 2 MAC iterations",
                      a::fira_per_iteration_block * 2 + 1808.0 * 512 * a::fira_per_tap_sample},
                 });
    EXPECT_TRUE(m.iira.items.empty());

    const CostItem* sums = find_line(m.core, "split-filter sums");
    ASSERT_NE(sums, nullptr);
    // Three partial results take two additions, one fewer than the number of partials.
    EXPECT_EQ(sums->detail, "2 partial sums across 1 channels");
    EXPECT_DOUBLE_EQ(sums->cycles, 2 * a::vecvaddf_block);
    const CostItem* queue = find_line(m.core, "FIRA queue");
    ASSERT_NE(queue, nullptr);
    // The queue cost counts partials, not outputs: one output with three partials takes three
    // accelerator channels.
    EXPECT_EQ(queue->detail, "3 accelerator channels");
    EXPECT_DOUBLE_EQ(queue->cycles, 3 * a::fira_queue_per_channel);

    // The FIR output mixes into the accelerator's buffer; the others into the IIRA output.
    EXPECT_EQ(m.outputs[0].route, MixRoute::FiraInput);
    EXPECT_EQ(m.outputs[0].has_fir, 1);
    EXPECT_EQ(find_line(m.core, "out1 mix")->detail, "-> fira_input_buff (L2)");
    EXPECT_EQ(find_line(m.core, "out1 mix")->cycles, a::mix_l2_block);
    EXPECT_EQ(m.outputs[1].route, MixRoute::IiraOutput);
    EXPECT_EQ(find_line(m.core, "out2 mix")->detail, "-> iira_output_buff (L1)");
    // No input taps: no contention.
    EXPECT_EQ(find_line(m.core, "FIRA contention"), nullptr);
}

TEST(CostModel, SinglePartialFirLines) {
    struct Case {
        std::uint64_t taps;
        std::string detail;
        std::uint64_t iterations;
    };
    // The last two cases sit on both sides of the 1024-tap step: 1024 taps are still one iteration
    // and 1025 start a second. The wording switches between singular and plural with the count. A
    // filter with one partial keeps its plain label, without a part number.
    const Case cases[] = {{4096, "4096 taps, 4 MAC iterations", 4},
                          {100, "100 taps, 1 MAC iteration", 1},
                          {1024, "1024 taps, 1 MAC iteration", 1},
                          {1025, "1025 taps, 2 MAC iterations", 2}};
    for (const Case& c : cases) {
        Workload w = idle_ostrel();
        w.outputs[2].fir_taps = c.taps;
        w.outputs[2].fir_enabled = 1;
        const CostModel m = model_a(w);
        expect_lines(m.fira, {{"chain start", "", a::fira_task_fixed},
                              {"out3 FIR", c.detail,
                               a::fira_per_iteration_block * static_cast<double>(c.iterations) +
                                   static_cast<double>(c.taps * 512) * a::fira_per_tap_sample}});
        // One partial leaves nothing to add up, so there is no sums line.
        EXPECT_EQ(find_line(m.core, "split-filter sums"), nullptr);
    }
    // Calibration B charges a fixed cost per partial.
    Workload w = idle_ostrel();
    w.outputs[0].fir_taps = 100;
    w.outputs[0].fir_enabled = 1;
    const CostModel b =
        sharc_cycles::build_cost_model(w, sharc_cycles::calibration_b(), false, 0.85);
    ASSERT_EQ(b.fira.items.size(), 2U);
    // Item 1 is the filter, after the chain start. It is the fixed part, one iteration and 100
    // taps times 512 samples = 51200 tap-samples. The fixed part is zero in table A, which is why
    // the cases above have no term for it.
    EXPECT_DOUBLE_EQ(b.fira.items[1].cycles, 7.015888000156565 + 11158.31084715742 + 51200 * 0.25);
}

TEST(CostModel, IirAcceleratorChargesDmaBelowThePerBiquadThreshold) {
    struct Case {
        std::uint8_t sections;
        std::uint64_t taps;
        std::string detail;
        double cycles;
    };
    // A channel costs the larger of its processing and its output DMA. To the L1 ring, 2 sections
    // take 314 + 6226 = 6540 cycles, below the DMA's 8552, while 3 sections take 9653 and exceed
    // it. With a FIR behind it the DMA costs 18900, so the switch moves up: 5 sections take 15878
    // and 6 take 18991. The detail text names the DMA when it decides.
    const Case cases[] = {
        {1, 0, "1 sections, output DMA to the L1 ring dominates", a::iira_out_dma_l1_block},
        {2, 0, "2 sections, output DMA to the L1 ring dominates", a::iira_out_dma_l1_block},
        {3, 0, "3 sections", a::iira_channel_fixed + a::iira_per_biquad_sample * 1536},
        {5, 100, "5 sections, output DMA to the FIRA history slice dominates",
         a::iira_out_dma_fira_block},
        {6, 100, "6 sections", a::iira_channel_fixed + a::iira_per_biquad_sample * 3072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        Workload w = idle_ostrel();
        w.outputs[3].bands = {band(c.sections)};
        w.outputs[3].fir_taps = c.taps;
        // The flag is set even in the cases with 0 taps. Those still send their output to the L1
        // ring, so an enabled FIR without taps counts as no FIR.
        w.outputs[3].fir_enabled = 1;
        const CostModel m = model_a(w);
        expect_lines(
            m.iira, {{"task start", "", a::iira_task_fixed}, {"out4 biquads", c.detail, c.cycles}});
        EXPECT_EQ(m.iir_outputs, 1U);
        // Sections decide the route first: an output with both sections and a FIR mixes into the
        // IIRA input, not into the FIRA buffer.
        EXPECT_EQ(m.outputs[3].route, MixRoute::IiraInput);
        EXPECT_EQ(m.outputs[3].has_iir, 1);
        EXPECT_EQ(find_line(m.core, "out4 mix")->detail, "-> iira_input_buff (L1)");
        // An output without filters no longer mixes into tx_staging once another output uses an
        // accelerator; it joins the chain at the IIRA output.
        EXPECT_EQ(find_line(m.core, "out1 mix")->detail, "-> iira_output_buff (L1)");
        const CostItem* guard = find_line(m.core, "output biquad state guard");
        ASSERT_NE(guard, nullptr);
        EXPECT_EQ(guard->detail, std::to_string(c.sections) + " sections, one call each");
        // Each section has two state words, so 5 sections cost 10 times the per-word constant.
        EXPECT_DOUBLE_EQ(guard->cycles, 2 * a::guard_per_word * c.sections);
        // The queue constant is zero in the table, so its line is not stored.
        EXPECT_EQ(find_line(m.core, "IIRA queue"), nullptr);
    }
}

TEST(CostModel, InputLines) {
    struct Case {
        std::uint64_t taps;
        std::string detail;  // empty: no FIR line
        double cycles;
    };
    // The choices here fit a rule of firf() for tap counts divisible by 4 and fir() for the rest.
    // Only firf() adds a fixed cost; both charge taps times 512, so 8 taps give 4096. The tap
    // count is held at 65535 before the choice is made: 70000 is divisible by 4, yet it ends up in
    // fir().
    const Case cases[] = {
        {8, "8 taps, firf()", a::firf_fixed + 4096 * a::firf_per_tap_sample},
        {1024, "1024 taps, firf()", a::firf_fixed + 524288 * a::firf_per_tap_sample},
        {7, "7 taps, fir()", 3584 * a::fir_per_tap_sample},
        {9, "9 taps, fir()", 4608 * a::fir_per_tap_sample},
        {6, "6 taps, fir()", 3072 * a::fir_per_tap_sample},
        {70000, "65535 taps, fir()", 65535.0 * 512 * a::fir_per_tap_sample},
        {0, "", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taps);
        Workload w = idle_ostrel();
        w.inputs[1].fir_taps = c.taps;
        w.inputs[1].fir_enabled = 1;
        const CostModel m = model_a(w);
        const CostItem* fir = find_line(m.core, "in2 FIR");
        if (c.detail.empty()) {
            EXPECT_EQ(fir, nullptr);
            continue;
        }
        ASSERT_NE(fir, nullptr);
        EXPECT_EQ(fir->detail, c.detail);
        EXPECT_DOUBLE_EQ(fir->cycles, c.cycles);
        // Input FIR runs on the core and leaves the outputs' routes alone.
        EXPECT_EQ(m.fir_tasks, 0U);
        EXPECT_EQ(m.outputs[0].route, MixRoute::TxStaging);
    }

    Workload w = idle_ostrel();
    w.inputs[0].bands = {band(1), band(3)};
    w.inputs[1].bands = {band(1)};
    const CostModel m = model_a(w);
    EXPECT_EQ(labels(m.core)[0], "in1 biquads");
    // Just the first three core lines are copied out and compared. The guard follows both biquad
    // lines and covers the two inputs together: 4 + 1 = 5 sections with two state words each make
    // 10.
    expect_lines(
        ResourceCost{.items = {m.core.items.begin(), m.core.items.begin() + 3}, .resource = "core"},
        {{"in1 biquads", "4 sections, biquad_trans()",
          a::biquad_core_fixed + a::biquad_core_per_section_sample * 2048},
         {"in2 biquads", "1 sections, biquad_trans()",
          a::biquad_core_fixed + a::biquad_core_per_section_sample * 512},
         {"input biquad state guard", "10 state words over 2 calls", a::guard_per_word * 10}});
}

TEST(CostModel, ContentionBetweenInputAndOutputFir) {
    for (std::uint32_t rate : {96000U, 192000U}) {
        Workload w = idle_ostrel();
        w.sample_rate = rate;
        w.inputs[0].fir_taps = 60;
        w.inputs[1].fir_taps = 40;
        w.inputs[0].fir_enabled = w.inputs[1].fir_enabled = 1;
        w.outputs[5].fir_taps = 200;
        w.outputs[5].fir_enabled = 1;
        const CostModel m = model_a(w);
        // Written as literals so that the check does not depend on block_budget.
        const double budget = rate == 96000 ? 5333333.0 : 2666666.0;
        const std::vector<std::string> got = labels(m.core);
        // Contention is the last line before the conversion, after the mixes and the accelerator
        // queue.
        const std::vector<std::string> tail(got.end() - 3, got.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"FIRA contention", "float -> PCM", "clip hold"}));
        const CostItem* line = find_line(m.core, "FIRA contention");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->detail, "100 input x 200 output taps");
        // The cost grows with the product of input and output taps, 100 times 200 = 20000, and is
        // divided by the block budget. That gives about 1.23 cycles at 96 kHz and 2.45 at 192 kHz,
        // where the block is half as long.
        EXPECT_DOUBLE_EQ(line->cycles, a::fira_core_contention * 20000 / budget);
    }
}

TEST(CostModel, EnableFlagsCountOnlyWithVersionOne) {
    Workload w = idle_ostrel();
    // A mix of disabled and enabled bands: 4 + 1 = 5 sections are stored but just 1 runs. The FIR
    // and the output band are switched off altogether.
    w.inputs[0].bands = {band(4, false), band(1)};
    w.inputs[0].fir_taps = 100;
    w.inputs[0].fir_enabled = 0;
    w.outputs[0].bands = {band(3, false)};
    w.outputs[0].fir_taps = 200;
    w.outputs[0].fir_enabled = 0;

    const CostModel v1 = model_a(w);
    EXPECT_EQ(find_line(v1.core, "in1 biquads")->detail, "1 sections, biquad_trans()");
    EXPECT_EQ(find_line(v1.core, "in1 FIR"), nullptr);
    EXPECT_TRUE(v1.fira.items.empty());
    EXPECT_TRUE(v1.iira.items.empty());
    EXPECT_EQ(v1.inputs[0].fir_on, 0);
    EXPECT_EQ(v1.inputs[0].effective_taps, 0U);
    EXPECT_EQ(v1.inputs[0].stored_taps, 100U);
    EXPECT_EQ(v1.inputs[0].enabled_sections, 1U);
    EXPECT_EQ(v1.inputs[0].total_sections, 5U);
    EXPECT_EQ(v1.outputs[0].fir_history, 0U);
    EXPECT_EQ(v1.outputs[0].route, MixRoute::TxStaging);
    // The limits count what is stored, enabled or not.
    EXPECT_EQ(v1.limits[0].used, 100U);
    EXPECT_EQ(v1.limits[1].used, 200U);
    EXPECT_EQ(v1.limits[2].used, 5U);
    EXPECT_EQ(v1.limits[3].used, 3U);
    EXPECT_EQ(v1.limits[4].used, 3U);
    EXPECT_EQ(v1.limits[8].label, "out1 biquad sections");

    // Versions 0 and 2 must behave alike: the flags are ignored and everything stored runs, as if
    // it were enabled.
    for (std::uint8_t version : {std::uint8_t{0}, std::uint8_t{2}}) {
        w.profile_version = version;
        const CostModel other = model_a(w);
        EXPECT_EQ(other.profile_version, version);
        EXPECT_EQ(find_line(other.core, "in1 biquads")->detail, "5 sections, biquad_trans()");
        EXPECT_EQ(find_line(other.core, "in1 FIR")->detail, "100 taps, firf()");
        EXPECT_EQ(other.inputs[0].fir_on, 1);
        EXPECT_EQ(other.fir_tasks, 1U);
        EXPECT_EQ(other.iir_outputs, 1U);
        EXPECT_EQ(labels(other.iira), (std::vector<std::string>{"task start", "out1 biquads"}));
        EXPECT_EQ(labels(other.fira), (std::vector<std::string>{"chain start", "out1 FIR"}));
        // Only the FIR history pool and the task count follow what runs.
        for (std::size_t i = 0; i < v1.limits.size(); ++i) {
            // With its 200 taps running, the output needs ceil(199 / 512) + 2 = 3 blocks of
            // history, or 1536 samples, and one accelerator task. Its own sections save it the
            // extra padding block.
            const std::uint64_t expected = i == 5 ? 1536U : i == 7 ? 1U : v1.limits[i].used;
            EXPECT_EQ(other.limits[i].used, expected) << i;
        }
    }
}

TEST(CostModel, DigitalOutputKeepsEverythingOnTheCore) {
    Workload w = idle_ostrel();
    // Output 1 has sections and a FIR and output 2 a delay, but with digital output none of these
    // gets a cost line, nor do the mixes. The input filters still run, and two channels are
    // converted, which gives 2 times 512 = 1024 samples.
    w.audio_output = 1;
    w.inputs[0].bands = {band(2)};
    w.outputs[0].bands = {band(4)};
    w.outputs[0].fir_taps = 1000;
    w.outputs[0].fir_enabled = 1;
    w.outputs[1].delay_us = 10000;
    const CostModel m = model_a(w);
    expect_lines(m.core,
                 {{"in1 biquads", "2 sections, biquad_trans()",
                   a::biquad_core_fixed + a::biquad_core_per_section_sample * 1024},
                  {"in2 biquads", "0 sections, biquad_trans()", a::biquad_core_fixed},
                  {"input biquad state guard", "4 state words over 2 calls", a::guard_per_word * 4},
                  {"float -> PCM (S/PDIF)", "2 channels", a::tx_per_sample_channel * 1024},
                  {"clip hold", "", a::clip_fixed}});
    EXPECT_TRUE(m.fira.items.empty());
    EXPECT_TRUE(m.iira.items.empty());
    EXPECT_EQ(m.iir_outputs, 0U);
    EXPECT_EQ(m.fir_tasks, 0U);
    EXPECT_TRUE(m.outputs[0].fir_partials.empty());
    EXPECT_EQ(m.outputs[0].has_iir, 0);
    EXPECT_EQ(m.outputs[0].has_fir, 0);
    EXPECT_EQ(m.outputs[0].route, MixRoute::TxStaging);
    // The history is still worked out and counted against its pool, although no FIR task runs.
    EXPECT_EQ(m.outputs[0].fir_history, 2048U);
    EXPECT_EQ(m.limits[5].used, 2048U);  // FIRA history pool
    // Eight lines of one block each plus the 959 samples of output 2: the delay pool is counted
    // even though the delay costs no cycles.
    EXPECT_EQ(m.limits[6].used, 8 * 512U + 959U);
}

TEST(CostModel, BandCountsSaturate) {
    Workload w = idle_ostrel();
    // Band counts stop at 255, and sections are added up over those bands alone: 255 times 255 =
    // 65025. Counting all 300 bands would give 299 times 255 + 1 = 76246.
    w.inputs[0].bands.assign(300, band(255));
    w.inputs[0].bands[299] = band(1);  // beyond the 255th band: not counted
    const CostModel m = model_a(w);
    EXPECT_EQ(m.inputs[0].band_count, 255U);
    EXPECT_EQ(m.inputs[0].total_sections, 255U * 255U);
    EXPECT_EQ(m.inputs[0].enabled_sections, 255U * 255U);
    EXPECT_EQ(m.limits[4].used, 255U);
}

TEST(CostModel, IdleLimitTable) {
    const CostModel m = model_a(idle_ostrel());
    struct Row {
        std::string label, origin, unit;
        std::uint64_t used, max;
    };
    // Other tests address these rows by number, so a new row in between would shift what they
    // check. An idle profile already uses 8 times 512 = 4096 samples of delay line; every other
    // row starts at zero.
    const std::vector<Row> rows = {
        {"input FIR taps", "MAX_TAPS_INPUT_CHANNELS (src/main)", "taps", 0, 16384},
        {"output FIR taps", "MAX_TAPS_OUTPUT_CHANNELS (src/main)", "taps", 0, 36864},
        {"input biquad sections", "MAX_INPUT_BIQUAD_BANDS_TOTAL (src/main)", "sections", 0, 60},
        {"output biquad sections", "MAX_OUTPUT_BIQUAD_BANDS_TOTAL, the IIRA limit (src/main)",
         "sections", 0, 288},
        {"biquad bands", "the band table the profile carries (src/profile/profile)", "bands", 0,
         348},
        {"FIRA history pool",
         "FIRA_INPUT_BUFF_SIZE; rejected by parse_configuration(), which silences every channel",
         "samples", 0, 54000},
        {"delay line pool", "DELAY_LINE_SIZE (src/delay/delay)", "samples", 4096, 160896},
        {"FIRA tasks", "MAX_FIRA_CHANNELS (src/main); one accelerator task per 4096-tap partial",
         "tasks", 0, 17},
    };
    ASSERT_EQ(m.limits.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(m.limits[i].label, rows[i].label);
        EXPECT_EQ(m.limits[i].origin, rows[i].origin);
        EXPECT_EQ(m.limits[i].unit, rows[i].unit);
        EXPECT_EQ(m.limits[i].used, rows[i].used);
        EXPECT_EQ(m.limits[i].max, rows[i].max);
    }
    EXPECT_TRUE(sharc_cycles::model_exceeded_limits(m).empty());
}

TEST(CostModel, EachLimitProvokedAlone) {
    struct Case {
        std::string label;
        std::uint64_t used;
        std::function<void(Workload&)> change;
    };
    const auto with_fir = [](OutputWorkload& out, std::uint64_t taps) {
        out.fir_taps = taps;
        out.fir_enabled = 1;
    };
    // Each case pushes one limit over its maximum while all other rows stay within theirs, so
    // exactly one row may be reported. The first case leaves the FIR disabled, since the tap limit
    // counts stored taps.
    const Case cases[] = {
        {"input FIR taps", 16385, [](Workload& w) { w.inputs[0].fir_taps = 16385; }},
        {"output FIR taps", 36867,
         [&](Workload& w) {
             // 3 times 12289 = 36867 is just over 36864. Each filter splits into 4 partials, so
             // the 12 tasks stay below 17, and three histories of 13312 samples fit the pool.
             for (int i = 0; i < 3; ++i)
                 with_fir(w.outputs[static_cast<std::size_t>(i)], 12289);
         }},
        {"input biquad sections", 61, [](Workload& w) { w.inputs[1].bands.assign(61, band(1)); }},
        {"output biquad sections", 296,
         [](Workload& w) {
             // 8 times 37 = 296 is over 288, while 37 stays below the 64 allowed for one output.
             for (OutputWorkload& out : w.outputs)
                 out.bands = {band(37)};
         }},
        {"biquad bands", 352,
         [](Workload& w) {
             // Bands with no sections fill the band table, 8 times 44 = 352 against 348, without
             // touching the section limits.
             for (OutputWorkload& out : w.outputs)
                 out.bands.assign(44, band(0));
         }},
        {"FIRA history pool", 16 * 3584,
         [&](Workload& w) {
             // 16 times 2304 taps is exactly the 36864 allowed and 16 tasks fit in 17, but 16
             // histories of 3584 samples make 57344, over 54000.
             w.outputs.resize(16, fed_output(3));
             for (OutputWorkload& out : w.outputs)
                 with_fir(out, 2304);
         }},
        {"delay line pool", 3 * (62913 + 512) + 5 * 512,
         [](Workload& w) {
             // Three longest delays and five empty lines make 192835 samples against 160896; with
             // two long delays the total would be 129922 and fit.
             for (int i = 0; i < 3; ++i)
                 w.outputs[static_cast<std::size_t>(i)].delay_us = 655350;
         }},
        {"FIRA tasks", 18,
         [&](Workload& w) {
             // One tap each keeps taps and history small: 18 histories of 1024 samples are 18432,
             // so the task count alone goes over.
             w.outputs.resize(18, fed_output(3));
             for (OutputWorkload& out : w.outputs)
                 with_fir(out, 1);
         }},
        {"out3 biquad sections", 65, [](Workload& w) { w.outputs[2].bands = {band(65)}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workload w = idle_ostrel();
        c.change(w);
        const CostModel m = model_a(w);
        const auto exceeded = sharc_cycles::model_exceeded_limits(m);
        ASSERT_EQ(exceeded.size(), 1U);
        EXPECT_EQ(exceeded[0].get().label, c.label);
        EXPECT_EQ(exceeded[0].get().used, c.used);
        // A broken limit decides the verdict by itself, whatever the cycle load is.
        EXPECT_EQ(sharc_cycles::budget_verdict(m), Verdict::FirmwareLimit);
    }
}

TEST(CostModel, PerOutputSectionRowsOnlyForOutputsWithSections) {
    Workload w = idle_ostrel();
    // Disabled sections still get a row, because the limit counts stored ones. The 64 sections of
    // output 7 sit exactly on the limit, which is allowed; the outputs without sections get no
    // row.
    w.outputs[1].bands = {band(2, false)};
    w.outputs[6].bands = {band(64)};
    const CostModel m = model_a(w);
    ASSERT_EQ(m.limits.size(), 10U);
    EXPECT_EQ(m.limits[8].label, "out2 biquad sections");
    EXPECT_EQ(m.limits[8].used, 2U);
    EXPECT_EQ(m.limits[9].label, "out7 biquad sections");
    EXPECT_EQ(m.limits[9].max, 64U);
    EXPECT_EQ(m.limits[9].origin, "MAX_BIQUADS_PER_OUTPUT_CHANNEL, the IIRA per-channel limit");
    EXPECT_TRUE(sharc_cycles::model_exceeded_limits(m).empty());
}

// A model reduced to what the verdict reads: one core line, no margins, 96 kHz.
CostModel core_only(double cycles, double warning_ratio = 0.85) {
    // No limit rows are added, so the verdict rests on cycles alone.
    CostModel m;
    m.sample_rate = 96000;
    m.core_clock_hz = 1'000'000'000;
    m.warning_ratio = warning_ratio;
    m.core.resource = "core";
    sharc_cycles::push_cost_line(m.core.items, "load", cycles, {});
    return m;
}

TEST(Verdict, ThresholdsAreStrict) {
    struct Case {
        double cycles;
        double warning;
        Verdict verdict;
    };
    // Both comparisons are strict: a load equal to the budget is not over it, and 2666666.5,
    // exactly half of 5333333, does not exceed a warning ratio of 0.5. With a ratio of 1.0 the
    // little-headroom verdict cannot occur, because anything above it is already over budget.
    const Case cases[] = {
        {5333333.0, 0.85, Verdict::LittleHeadroom},  // exactly the budget
        {5333334.0, 0.85, Verdict::OverBudget},
        {2666666.5, 0.5, Verdict::Fits},  // exactly the warning ratio
        {2666667.0, 0.5, Verdict::LittleHeadroom},
        {1000.0, 0.85, Verdict::Fits},
        {5333333.0, 1.0, Verdict::Fits},  // the save-time ratio
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycles);
        EXPECT_EQ(sharc_cycles::budget_verdict(core_only(c.cycles, c.warning)), c.verdict);
    }
}

TEST(Verdict, MarginsScaleEachResource) {
    CostModel m = core_only(5'000'000.0);
    sharc_cycles::push_cost_line(m.iira.items, "load", 4'900'000.0, {});
    // Each load is scaled by its own margin before the largest is taken. The core gives 5.3
    // million and the IIRA 5.39 million against 5333333, so the smaller nominal load decides the
    // worst case while the core still decides the nominal one.
    m.core_margin = 0.06;  // 5.3e6: just fits
    m.iira_margin = 0.1;   // 5.39e6: over
    EXPECT_DOUBLE_EQ(sharc_cycles::worst_case_cycles(m), 5'390'000.0);
    EXPECT_EQ(sharc_cycles::budget_verdict(m), Verdict::OverBudget);
    EXPECT_DOUBLE_EQ(sharc_cycles::nominal_cycles(m), 5'000'000.0);
}

TEST(Verdict, DescriptionsAndCodes) {
    EXPECT_EQ(sharc_cycles::verdict_description(Verdict::Fits), "fits with room to spare");
    EXPECT_EQ(sharc_cycles::verdict_description(Verdict::LittleHeadroom),
              "fits, but with little headroom");
    EXPECT_EQ(sharc_cycles::verdict_description(Verdict::OverBudget),
              "over budget, the DSP cannot keep up");
    EXPECT_EQ(sharc_cycles::verdict_description(Verdict::FirmwareLimit),
              "exceeds a fixed limit in the firmware");
    // The numeric values are checked too, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(Verdict::FirmwareLimit), 3);
    EXPECT_EQ(sharc_cycles::mix_route_buffer(MixRoute::IiraInput), "iira_input_buff");
    EXPECT_EQ(sharc_cycles::mix_route_buffer(MixRoute::TxStaging), "tx_staging");
    EXPECT_EQ(static_cast<int>(MixRoute::IiraOutput), 2);
}

TEST(Totals, NeumaierCompensatedAndNanNeverWins) {
    ResourceCost r;
    EXPECT_EQ(sharc_cycles::resource_total(r), 0.0);
    // Adding 1 to 1e100 changes nothing in a double, so the compensation term has to hold that 1.
    // The last value brings the running sum back to 0, and adding the compensation at the end
    // gives 1.
    for (double x : {1e100, 1.0, -1e100}) {
        sharc_cycles::push_cost_line(r.items, "x", x, {});
    }
    EXPECT_EQ(sharc_cycles::resource_total(r), 1.0);  // a plain sum gives 0

    CostModel m = core_only(100.0);
    // NaN does not equal zero, so the line is kept and the FIRA total is NaN. The maximum over the
    // resources must pass over it and stay at 100.
    sharc_cycles::push_cost_line(m.fira.items, "nan", std::nan(""), {});
    EXPECT_EQ(m.fira.items.size(), 1U);
    EXPECT_EQ(sharc_cycles::nominal_cycles(m), 100.0);
    EXPECT_EQ(sharc_cycles::worst_case_cycles(m), 100.0);
}

TEST(PushCostLine, ExactZeroIsDropped) {
    std::vector<CostItem> items;
    // Zero and negative zero compare equal, so both are dropped. There is no tolerance and no sign
    // check: 1e-300 and -2 are kept. This is also why a constant that is zero in the calibration
    // leaves no line.
    sharc_cycles::push_cost_line(items, "zero", 0.0, "d");
    sharc_cycles::push_cost_line(items, "negative zero", -0.0, "d");
    sharc_cycles::push_cost_line(items, "tiny", 1e-300, "d");
    sharc_cycles::push_cost_line(items, "negative", -2.0, "d");
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].label, "tiny");
    EXPECT_EQ(items[1].label, "negative");
    EXPECT_EQ(items[1].detail, "d");
}

TEST(BlockBudget, WholeCyclesPerBlock) {
    // Clock times 512 divided by the rate, rounded down: 512000000000 / 96000 = 5333333.3 gives
    // 5333333.
    EXPECT_EQ(sharc_cycles::block_budget(1'000'000'000, 96000), 5333333U);
    EXPECT_EQ(sharc_cycles::block_budget(1'000'000'000, 192000), 2666666U);
    EXPECT_EQ(sharc_cycles::block_budget(1'000'000'000, 44100), 11609977U);
    // The largest clock times 512 does not fit 64 bits. The product must saturate, so that
    // dividing by 1 still gives the maximum and not a wrapped, smaller budget.
    EXPECT_EQ(sharc_cycles::block_budget(std::numeric_limits<std::uint64_t>::max(), 1),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(BlockBudgetDeathTest, ZeroRateIsABrokenInvariant) {
    EXPECT_DEATH(sharc_cycles::block_budget(1'000'000'000, 0), "sampling rate of 0 Hz");
    CostModel m = core_only(1.0);
    m.sample_rate = 0;
    EXPECT_DEATH(sharc_cycles::budget_verdict(m), "sampling rate of 0 Hz");

    // Contention divides by the budget.
    Workload w = idle_ostrel();
    w.sample_rate = 0;
    // Both FIRs are needed to reach the contention line. It divides by the budget while the model
    // is being built, so the process stops before a verdict is asked for.
    w.inputs[0].fir_taps = 10;
    w.inputs[0].fir_enabled = 1;
    w.outputs[0].fir_taps = 10;
    w.outputs[0].fir_enabled = 1;
    EXPECT_DEATH(model_a(w), "sampling rate of 0 Hz");

    // A clock too slow for one cycle per block leaves nothing to divide by.
    m = core_only(1.0);
    // 100 times 512 / 96000 is about 0.53, which rounds down to a budget of 0 cycles.
    m.core_clock_hz = 100;
    EXPECT_DEATH(sharc_cycles::budget_verdict(m), "block budget is zero");
}

TEST(CostModel, ZeroRateEmptyProfileIsOrdinary) {
    Workload w = idle_ostrel();
    // Without both an input and an output FIR nothing needs the block budget, so building the
    // model succeeds at 0 Hz. The 10 ms delay becomes 0 samples and adds no line, so the labels
    // match those of the idle model.
    w.sample_rate = 0;
    w.outputs[0].delay_us = 10000;
    const CostModel m = model_a(w);
    EXPECT_EQ(m.sample_rate, 0U);
    EXPECT_EQ(m.outputs[0].delay_samples, 0U);
    EXPECT_EQ(labels(m.core), labels(model_a(idle_ostrel()).core));
}

TEST(CycleBudgetExcess, NamesTheBottleneck) {
    struct Case {
        double core, iira, fira;
        const char* resource;  // nullptr: fits
        double cycles;
    };
    // The largest load is named if it is over the budget. On a tie the earlier of core, iira and
    // fira wins, so 7e6 on both accelerators names iira. A load equal to the budget still fits,
    // and one more cycle does not.
    const Case cases[] = {
        {6e6, 6e6, 0.0, "core", 6e6},
        {6e6, 6e6, 6e6, "core", 6e6},
        {6e6, 7e6, 7e6, "iira", 7e6},
        {6e6, 7e6, 8e6, "fira", 8e6},
        {1e6, 0.0, 6e6, "fira", 6e6},
        {5333333.0, 0.0, 0.0, nullptr, 0.0},
        {5333334.0, 0.0, 0.0, "core", 5333334.0},
        {1e6, 2e6, 3e6, nullptr, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.core << " " << c.iira << " " << c.fira);
        CostModel m = core_only(c.core, 1.0);
        sharc_cycles::push_cost_line(m.iira.items, "x", c.iira, {});
        sharc_cycles::push_cost_line(m.fira.items, "x", c.fira, {});
        // The second argument comes back as rate_192k and is not worked out from the model, which
        // runs at 96 kHz here and still yields 1.
        const auto excess = sharc_cycles::cycle_budget_excess(m, 1);
        if (c.resource == nullptr) {
            EXPECT_FALSE(excess.has_value());
            continue;
        }
        ASSERT_TRUE(excess.has_value());
        EXPECT_EQ(excess->resource, c.resource);
        EXPECT_EQ(excess->cycles, c.cycles);
        EXPECT_EQ(excess->budget, 5333333U);
        EXPECT_EQ(excess->rate_192k, 1);
    }
}

}  // namespace
