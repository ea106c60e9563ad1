/*
 * Prices one block of audio processing in DSP cycles and judges whether it fits. build_cost_model
 * fills a single CostModel in a fixed order: input and output loads, FIR history, accelerator work
 * and mix routes, margins, and last the cost items and limit checks, which read those earlier
 * results. The item builders multiply the counts by calibration constants to give lines for the
 * core, FIRA and IIRA. The verdict functions only read the finished model: they sum the lines per
 * resource and compare the largest total with the block budget.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <quorvane/stop.hpp>
#include <sharc_cycles/cost_model.hpp>

#include "saturating.hpp"

namespace sharc_cycles {
namespace {

using detail::sat_add;
using detail::sat_mul;

// This cap lies above both tap limits in build_limits (16384 and 36864), so a channel cut down to
// it still counts as exceeding them.
constexpr std::uint64_t max_stored_taps = 65535;
// Bands past the 255th of a channel are left out of its section sums as well as its band count.
constexpr std::uint64_t max_counted_bands = 255;
// In hundredths of a millisecond, so the longest delay is 655.35 ms.
constexpr std::uint64_t max_delay_hundredths = 65535;
// The longest filter piece given to one accelerator task; longer filters are split and their
// partial results summed on the core.
constexpr std::uint64_t taps_per_partial = 4096;
constexpr std::uint64_t taps_per_mac_iteration = 1024;

double as_double(std::uint64_t value) {
    return static_cast<double>(value);
}

// Every constant the model reads, fetched once per model.
struct Constants {
    double block_fixed;
    double pcm_to_float_block;
    double premul_block;
    // Charged for every input slot, even one without sections.
    double biquad_core_fixed;
    double biquad_core_per_section_sample;
    double firf_fixed;
    double firf_per_tap_sample;
    double fir_fixed;
    double fir_per_tap_sample;
    double peak_block;
    double guard_fixed;
    // A biquad section counts as two state words, both on inputs and on outputs.
    double guard_per_word;
    double mix_sum_block;
    double mix_l1_block;
    double mix_l2_block;
    double mix_nosource_block;
    double delay_block;
    double delay_wrap_block;
    // Cost of adding one partial filter result to another, so a filter split in three pays it
    // twice.
    double vecvaddf_block;
    double iira_queue_fixed;
    double fira_queue_fixed;
    double fira_queue_per_channel;
    double tx_fixed;
    double tx_per_sample_channel;
    double clip_fixed;
    double fira_task_fixed;
    double fira_part_fixed;
    double fira_per_iteration_block;
    double fira_per_tap_sample;
    double iira_task_fixed;
    double iira_channel_fixed;
    double iira_per_biquad_sample;
    // Together with the next constant, this is the whole cost of a short IIR chain; it replaces
    // the per-section formula and isn't added to it.
    double iira_out_dma_l1_block;
    double iira_out_dma_fira_block;
    // Scaled by input taps times output taps over the block budget, so it isn't a per-block cost
    // by itself.
    double fira_core_contention;
};

// Looks up every constant whether or not the workload needs it, so an incomplete calibration stops
// the process at once and not only for certain profiles.
Constants fetch_constants(const Calibration& c) {
    const auto get = [&c](std::string_view name) { return calibration_constant(c, name); };
    return Constants{
        .block_fixed = get("block_fixed"),
        .pcm_to_float_block = get("pcm_to_float_block"),
        .premul_block = get("premul_block"),
        .biquad_core_fixed = get("biquad_core_fixed"),
        .biquad_core_per_section_sample = get("biquad_core_per_section_sample"),
        .firf_fixed = get("firf_fixed"),
        .firf_per_tap_sample = get("firf_per_tap_sample"),
        .fir_fixed = get("fir_fixed"),
        .fir_per_tap_sample = get("fir_per_tap_sample"),
        .peak_block = get("peak_block"),
        .guard_fixed = get("guard_fixed"),
        .guard_per_word = get("guard_per_word"),
        .mix_sum_block = get("mix_sum_block"),
        .mix_l1_block = get("mix_l1_block"),
        .mix_l2_block = get("mix_l2_block"),
        .mix_nosource_block = get("mix_nosource_block"),
        .delay_block = get("delay_block"),
        .delay_wrap_block = get("delay_wrap_block"),
        .vecvaddf_block = get("vecvaddf_block"),
        .iira_queue_fixed = get("iira_queue_fixed"),
        .fira_queue_fixed = get("fira_queue_fixed"),
        .fira_queue_per_channel = get("fira_queue_per_channel"),
        .tx_fixed = get("tx_fixed"),
        .tx_per_sample_channel = get("tx_per_sample_channel"),
        .clip_fixed = get("clip_fixed"),
        .fira_task_fixed = get("fira_task_fixed"),
        .fira_part_fixed = get("fira_part_fixed"),
        .fira_per_iteration_block = get("fira_per_iteration_block"),
        .fira_per_tap_sample = get("fira_per_tap_sample"),
        .iira_task_fixed = get("iira_task_fixed"),
        .iira_channel_fixed = get("iira_channel_fixed"),
        .iira_per_biquad_sample = get("iira_per_biquad_sample"),
        .iira_out_dma_l1_block = get("iira_out_dma_l1_block"),
        .iira_out_dma_fira_block = get("iira_out_dma_fira_block"),
        .fira_core_contention = get("fira_core_contention"),
    };
}

// Counts shared by input and output slots.
struct ChannelCounts {
    // Taps that cost cycles; zero while FIR is off. The stored count below is kept apart because
    // the firmware's tap limits apply to disabled filters too.
    std::uint64_t effective_taps = 0;
    std::uint64_t stored_taps = 0;
    std::uint64_t enabled_sections = 0;
    std::uint64_t total_sections = 0;
    std::uint64_t band_count = 0;
    std::uint8_t fir_on = 0;
};

// Counts twice over: what runs, for the cycle cost, and what is stored, for the limits. With flags
// honoured, an enabled 2-section band, a disabled 3-section band and 1000 disabled taps give 2
// enabled of 5 total sections and 0 effective of 1000 stored taps. With flags ignored the same
// channel gives 5 of 5 and 1000 of 1000.
ChannelCounts channel_counts(const std::vector<BandSections>& bands, std::uint64_t fir_taps,
                             std::uint8_t fir_enabled, bool flags_honoured) {
    ChannelCounts counts;
    const bool fir_on = flags_honoured ? fir_enabled != 0 : true;
    counts.fir_on = fir_on ? 1 : 0;
    counts.stored_taps = std::min(fir_taps, max_stored_taps);
    counts.effective_taps = fir_on ? counts.stored_taps : 0;
    counts.band_count = std::min<std::uint64_t>(bands.size(), max_counted_bands);
    for (std::size_t i = 0; i < counts.band_count; ++i) {
        const BandSections& band = bands[i];
        counts.total_sections = sat_add(counts.total_sections, band.sections);
        if (!flags_honoured || band.enabled != 0) {
            counts.enabled_sections = sat_add(counts.enabled_sections, band.sections);
        }
    }
    return counts;
}

// Matches what channel_counts returns for a channel with no bands, no taps and FIR disabled, so
// padded slots look like empty configured ones.
ChannelCounts empty_slot_counts(bool flags_honoured) {
    ChannelCounts counts;
    counts.fir_on = flags_honoured ? 0 : 1;
    return counts;
}

// Truncation toward zero into the unsigned range: negatives give 0, too large gives the maximum.
std::uint64_t truncate_to_u64(double value) {
    // Written as a negation so that NaN also gives 0; converting NaN or a negative value of -1 or
    // below to an unsigned integer is undefined.
    if (!(value > 0.0)) {
        return 0;
    }
    // The literal is 2 to the power 64. The largest 64-bit integer has no exact double, so the
    // test is against the first value that no longer fits.
    if (value >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

// The firmware converts the delay through single precision, so 10 ms at 96 kHz is 959 samples.
std::uint64_t delay_samples_of(std::uint32_t delay_us, std::uint32_t sample_rate) {
    // The integer division drops the last microsecond digit: 10009 us and 10000 us both become
    // 1000 hundredths.
    const std::uint64_t hundredths = std::min<std::uint64_t>(delay_us / 10, max_delay_hundredths);
    const float seconds = static_cast<float>(hundredths) / 100000.0f;
    if (sample_rate == 0) {
        // The period would be infinite and the delay 0 samples; no need to divide.
        return 0;
    }
    const double sample_period = 1.0 / static_cast<double>(sample_rate);
    // 0.01 in single precision is slightly below 0.01, so 10 ms at 96 kHz comes to about 959.99998
    // and is cut to 959. Rounding here, or doing the step above in double precision, would change
    // the result and with it the choice between the two delay costs.
    return truncate_to_u64(static_cast<double>(seconds) / sample_period);
}

// For example 1123 leaves a rest of 99, so 413 is added to reach 1536; an exact multiple is
// returned as it is.
std::uint64_t round_up_to_block(std::uint64_t value) {
    const std::uint64_t rest = value % block_samples;
    return rest == 0 ? value : sat_add(value, block_samples - rest);
}

// 10000 taps become 4096, 4096 and 1808. The strict comparison keeps exactly 4096 taps in one
// piece, and zero taps give an empty list, which later code reads as no accelerator work.
std::vector<std::uint64_t> split_into_partials(std::uint64_t taps) {
    std::vector<std::uint64_t> partials;
    partials.reserve(static_cast<std::size_t>(taps / taps_per_partial + 1));
    while (taps > taps_per_partial) {
        partials.push_back(taps_per_partial);
        taps -= taps_per_partial;
    }
    if (taps > 0) {
        partials.push_back(taps);
    }
    return partials;
}

// A resource missing from the margin list gets the default margin, not zero.
double margin_of(const Calibration& calibration, std::string_view resource) {
    for (const ResourceMargin& entry : calibration.margins) {
        if (entry.resource == resource) {
            return entry.margin;
        }
    }
    return calibration.default_margin;
}

// The model divides by the budget; a clock too slow for one cycle per block is a broken
// calibration.
std::uint64_t nonzero_block_budget(std::uint64_t core_clock_hz, std::uint32_t sample_rate) {
    // At 96 kHz a clock of 187 Hz gives 95744 / 96000, which truncates to 0 and stops here, while
    // 188 Hz gives 1.
    const std::uint64_t budget = block_budget(core_clock_hz, sample_rate);
    if (budget == 0) {
        quorvane::stop_on_broken_invariant(fmt::format(
            "block budget is zero: a core clock of {} Hz gives no whole cycle per block at {} Hz",
            core_clock_hz, sample_rate));
    }
    return budget;
}

// Starting from minus infinity with a strict comparison means a NaN is passed over and the largest
// real number wins.
double largest_of(double a, double b, double c) {
    double best = -std::numeric_limits<double>::infinity();
    for (double value : {a, b, c}) {
        if (value > best) {
            best = value;
        }
    }
    return best;
}

// Needs the finished loads, partials, routes and task counts in the model. Lines are added in
// processing order, and that order is also the order in which resource_total sums them.
void build_core_items(const CostModel& m, const Constants& k, std::vector<CostItem>& items) {
    push_cost_line(items, "main loop", k.block_fixed, "block bookkeeping and telemetry");
    push_cost_line(items, "PCM -> float", 2.0 * k.pcm_to_float_block, "2 input channels");

    std::uint64_t input_sections = 0;
    for (const InputLoad& in : m.inputs) {
        const std::uint64_t slot = in.index + 1;
        input_sections = sat_add(input_sections, in.enabled_sections);
        push_cost_line(items, fmt::format("in{} gain", slot), k.premul_block, {});
        // With the constants of table_a, 10 sections cost 107.65 + 2.8857 x 5120, about 14883
        // cycles.
        push_cost_line(
            items, fmt::format("in{} biquads", slot),
            k.biquad_core_fixed + k.biquad_core_per_section_sample *
                                      as_double(sat_mul(in.enabled_sections, block_samples)),
            fmt::format("{} sections, biquad_trans()", in.enabled_sections));
        // The block kernel needs an even count of at least 8 taps: 1000 taps are priced as firf(),
        // 1001 or 6 as fir(). Zero taps also take the fir() branch and cost just its fixed part.
        const bool block_kernel = in.effective_taps >= 8 && in.effective_taps % 2 == 0;
        const double fixed = block_kernel ? k.firf_fixed : k.fir_fixed;
        const double per_tap = block_kernel ? k.firf_per_tap_sample : k.fir_per_tap_sample;
        push_cost_line(
            items, fmt::format("in{} FIR", slot),
            fixed + as_double(sat_mul(in.effective_taps, block_samples)) * per_tap,
            fmt::format("{} taps, {}", in.effective_taps, block_kernel ? "firf()" : "fir()"));
        push_cost_line(items, fmt::format("in{} peak", slot), k.peak_block, {});
    }
    // Two inputs with 10 enabled sections each give 20 sections and 40 state words. The fixed part
    // is paid twice because there is one call per input channel.
    const std::uint64_t state_words = sat_mul(2, input_sections);
    push_cost_line(items, "input biquad state guard",
                   k.guard_per_word * as_double(state_words) + 2.0 * k.guard_fixed,
                   fmt::format("{} state words over {} calls", state_words, 2));

    // A digital output sends the two channels straight to S/PDIF, so mixing, delays, output
    // filters and accelerator queues add nothing. Returning here keeps the output loads from being
    // charged.
    if (m.audio_output != 0) {
        push_cost_line(items, "float -> PCM (S/PDIF)",
                       k.tx_fixed + k.tx_per_sample_channel * as_double(2 * block_samples),
                       "2 channels");
        push_cost_line(items, "clip hold", k.clip_fixed, {});
        return;
    }

    push_cost_line(items, "mix sum", k.mix_sum_block, "left + right");
    for (const OutputLoad& out : m.outputs) {
        const std::uint64_t slot = out.index + 1;
        // Tested before the route: an output without a source is only cleared, so it pays the
        // memset cost wherever its buffer lies.
        if (out.source_code == 0) {
            push_cost_line(items, fmt::format("out{} mix", slot), k.mix_nosource_block,
                           "no source (memset)");
        } else if (out.route == MixRoute::FiraInput) {
            push_cost_line(items, fmt::format("out{} mix", slot), k.mix_l2_block,
                           fmt::format("-> {} (L2)", mix_route_buffer(out.route)));
        } else {
            push_cost_line(items, fmt::format("out{} mix", slot), k.mix_l1_block,
                           fmt::format("-> {} (L1)", mix_route_buffer(out.route)));
        }
    }
    for (const OutputLoad& out : m.outputs) {
        if (out.delay_samples == 0) {
            continue;
        }
        // A delay of 1024 samples is two whole blocks and takes the cheaper constant; 959 samples
        // wrap inside a block and cost more than four times as much in both built-in tables.
        const bool whole_blocks = out.delay_samples % block_samples == 0;
        push_cost_line(items, fmt::format("out{} delay", out.index + 1),
                       whole_blocks ? k.delay_block : k.delay_wrap_block,
                       fmt::format("{} samples{}", out.delay_samples,
                                   whole_blocks ? "" : ", wraps mid-block"));
    }

    std::uint64_t output_sections = 0;
    std::uint64_t partial_sums = 0;
    std::uint64_t split_channels = 0;
    std::uint64_t input_taps = 0;
    std::uint64_t output_taps = 0;
    for (const InputLoad& in : m.inputs) {
        input_taps = sat_add(input_taps, in.effective_taps);
    }
    for (const OutputLoad& out : m.outputs) {
        output_sections = sat_add(output_sections, out.enabled_sections);
        output_taps = sat_add(output_taps, out.effective_taps);
        // Joining n partials takes n - 1 additions. The check for an empty list is needed because
        // size() - 1 is unsigned and would wrap to a huge number.
        if (!out.fir_partials.empty()) {
            partial_sums = sat_add(partial_sums, out.fir_partials.size() - 1);
        }
        if (out.fir_partials.size() > 1) {
            ++split_channels;
        }
    }
    // Unlike the input guard, which makes one call per channel, this pays the fixed part once per
    // section, plus two state words per section.
    push_cost_line(items, "output biquad state guard",
                   (k.guard_fixed + 2.0 * k.guard_per_word) * as_double(output_sections),
                   fmt::format("{} sections, one call each", output_sections));
    if (m.iir_outputs > 0) {
        push_cost_line(items, "IIRA queue", k.iira_queue_fixed, {});
    }
    if (m.fir_tasks > 0) {
        push_cost_line(items, "FIRA queue",
                       k.fira_queue_fixed + k.fira_queue_per_channel * as_double(m.fir_tasks),
                       fmt::format("{} accelerator channels", m.fir_tasks));
    }
    if (partial_sums > 0) {
        push_cost_line(
            items, "split-filter sums", k.vecvaddf_block * as_double(partial_sums),
            fmt::format("{} partial sums across {} channels", partial_sums, split_channels));
    }
    // Contention needs FIR work on both sides, the core's input filters and the accelerator's
    // output filters. With table_a, 1000 input taps and 4096 output taps at 1 GHz and 96 kHz give
    // 326.9954 x 4096000 / 5333333, about 251 cycles.
    if (input_taps > 0 && output_taps > 0) {
        const std::uint64_t budget = nonzero_block_budget(m.core_clock_hz, m.sample_rate);
        push_cost_line(items, "FIRA contention",
                       k.fira_core_contention * as_double(sat_mul(input_taps, output_taps)) /
                           as_double(budget),
                       fmt::format("{} input x {} output taps", input_taps, output_taps));
    }
    // Uses the unit's output count, not the number of load entries, so unconfigured outputs are
    // converted too: 8 channels make 4096 samples.
    push_cost_line(
        items, "float -> PCM",
        k.tx_fixed + k.tx_per_sample_channel * as_double(sat_mul(m.model_outputs, block_samples)),
        fmt::format("{} channels", m.model_outputs));
    push_cost_line(items, "clip hold", k.clip_fixed, {});
}

// The task count stays zero for a digital output, so the accelerator then has no lines and a total
// of zero. Otherwise the chain start is paid once and every partial adds its own line.
void build_fira_items(const CostModel& m, const Constants& k, std::vector<CostItem>& items) {
    if (m.fir_tasks == 0) {
        return;
    }
    push_cost_line(items, "chain start", k.fira_task_fixed, {});
    for (const OutputLoad& out : m.outputs) {
        const bool split = out.fir_partials.size() > 1;
        for (std::size_t part = 0; part < out.fir_partials.size(); ++part) {
            const std::uint64_t taps = out.fir_partials[part];
            // Rounds up to whole passes of 1024 taps: 1024 taps need 1, 1025 need 2 and a full
            // 4096-tap partial needs 4.
            const std::uint64_t iterations = std::max<std::uint64_t>(
                1, (taps + taps_per_mac_iteration - 1) / taps_per_mac_iteration);
            std::string label = split ? fmt::format("out{} FIR (part {})", out.index + 1, part + 1)
                                      : fmt::format("out{} FIR", out.index + 1);
            // With table_b a 1808-tap part costs 7 + 2 x 11158 + 1808 x 512 x 0.25, about 253748
            // cycles. The plain product can't overflow, since a partial has at most 4096 taps.
            push_cost_line(items, std::move(label),
                           k.fira_part_fixed + k.fira_per_iteration_block * as_double(iterations) +
                               as_double(taps * block_samples) * k.fira_per_tap_sample,
                           fmt::format("{} taps, {} MAC iteration{}", taps, iterations,
                                       iterations > 1 ? "s" : ""));
        }
    }
}

// Relies on has_fir being set already, because the destination of an output's IIR result decides
// its DMA cost.
void build_iira_items(const CostModel& m, const Constants& k, std::vector<CostItem>& items) {
    if (m.iir_outputs == 0) {
        return;
    }
    push_cost_line(items, "task start", k.iira_task_fixed, {});
    for (const OutputLoad& out : m.outputs) {
        const std::uint64_t sections = out.enabled_sections;
        if (sections == 0) {
            continue;
        }
        // Short chains finish before the output DMA does, so the DMA sets their cost.
        const std::uint64_t dma_bound_up_to = out.has_fir != 0 ? 5 : 2;
        std::string label = fmt::format("out{} biquads", out.index + 1);
        if (sections > dma_bound_up_to) {
            push_cost_line(items, std::move(label),
                           k.iira_channel_fixed + k.iira_per_biquad_sample *
                                                      as_double(sat_mul(sections, block_samples)),
                           fmt::format("{} sections", sections));
        } else {
            const bool to_fira = out.has_fir != 0;
            push_cost_line(items, std::move(label),
                           to_fira ? k.iira_out_dma_fira_block : k.iira_out_dma_l1_block,
                           fmt::format("{} sections, output DMA to {} dominates", sections,
                                       to_fira ? "the FIRA history slice" : "the L1 ring"));
        }
    }
}

LimitCheck limit(std::string label, std::string origin, std::string unit, std::uint64_t used,
                 std::uint64_t max) {
    return LimitCheck{.label = std::move(label),
                      .origin = std::move(origin),
                      .unit = std::move(unit),
                      .used = used,
                      .max = max};
}

// Taps and sections are summed from the stored counts, so switching a band or filter off doesn't
// free its share of those limits. History and accelerator tasks come from the effective taps and
// do shrink when a filter is off.
std::vector<LimitCheck> build_limits(const CostModel& m) {
    std::uint64_t input_taps = 0;
    std::uint64_t input_sections = 0;
    std::uint64_t bands = 0;
    for (const InputLoad& in : m.inputs) {
        input_taps = sat_add(input_taps, in.stored_taps);
        input_sections = sat_add(input_sections, in.total_sections);
        bands = sat_add(bands, in.band_count);
    }
    std::uint64_t output_taps = 0;
    std::uint64_t output_sections = 0;
    std::uint64_t history = 0;
    std::uint64_t delay_lines = 0;
    for (const OutputLoad& out : m.outputs) {
        output_taps = sat_add(output_taps, out.stored_taps);
        output_sections = sat_add(output_sections, out.total_sections);
        bands = sat_add(bands, out.band_count);
        history = sat_add(history, out.fir_history);
        delay_lines = sat_add(delay_lines, out.delay_line);
    }

    std::vector<LimitCheck> limits;
    limits.reserve(8 + m.outputs.size());
    limits.push_back(
        limit("input FIR taps", "MAX_TAPS_INPUT_CHANNELS (src/main)", "taps", input_taps, 16384));
    limits.push_back(limit("output FIR taps", "MAX_TAPS_OUTPUT_CHANNELS (src/main)", "taps",
                           output_taps, 36864));
    limits.push_back(limit("input biquad sections", "MAX_INPUT_BIQUAD_BANDS_TOTAL (src/main)",
                           "sections", input_sections, 60));
    limits.push_back(limit("output biquad sections",
                           "MAX_OUTPUT_BIQUAD_BANDS_TOTAL, the IIRA limit (src/main)", "sections",
                           output_sections, 288));
    limits.push_back(limit("biquad bands",
                           "the band table the profile carries (src/profile/profile)", "bands",
                           bands, 348));
    limits.push_back(limit(
        "FIRA history pool",
        "FIRA_INPUT_BUFF_SIZE; rejected by parse_configuration(), which silences every channel",
        "samples", history, 54000));
    // The 512 samples per output match the extra block that each delay line carries. With 8
    // outputs the maximum is 160896, of which 156800 remain for actual delay.
    limits.push_back(limit("delay line pool", "DELAY_LINE_SIZE (src/delay/delay)", "samples",
                           delay_lines, sat_add(156800, sat_mul(512, m.model_outputs))));
    // A unit with 8 outputs allows 17 tasks, so several long filters can be split without reaching
    // the limit.
    limits.push_back(limit("FIRA tasks",
                           "MAX_FIRA_CHANNELS (src/main); one accelerator task per 4096-tap "
                           "partial",
                           "tasks", m.fir_tasks, sat_add(m.model_outputs, 9)));
    // Outputs without sections get no line, which keeps the list short.
    for (const OutputLoad& out : m.outputs) {
        if (out.total_sections > 0) {
            limits.push_back(limit(fmt::format("out{} biquad sections", out.index + 1),
                                   "MAX_BIQUADS_PER_OUTPUT_CHANNEL, the IIRA per-channel limit",
                                   "sections", out.total_sections, 64));
        }
    }
    return limits;
}

}  // namespace

std::string_view mix_route_buffer(MixRoute route) {
    switch (route) {
        case MixRoute::IiraInput:
            return "iira_input_buff";
        case MixRoute::FiraInput:
            return "fira_input_buff";
        case MixRoute::IiraOutput:
            return "iira_output_buff";
        case MixRoute::TxStaging:
            return "tx_staging";
    }
    // Reached only when a number outside the enumerators was cast to the type. With no default
    // case, a compiler can warn when a new route isn't handled above.
    quorvane::stop_on_broken_invariant("mix route outside its four codes");
}

std::string_view verdict_description(Verdict verdict) {
    switch (verdict) {
        case Verdict::Fits:
            return "fits with room to spare";
        case Verdict::LittleHeadroom:
            return "fits, but with little headroom";
        case Verdict::OverBudget:
            return "over budget, the DSP cannot keep up";
        case Verdict::FirmwareLimit:
            return "exceeds a fixed limit in the firmware";
    }
    quorvane::stop_on_broken_invariant("verdict outside its four codes");
}

void push_cost_line(std::vector<CostItem>& items, std::string label, double cycles,
                    std::string detail) {
    // Constants measured as 0.0 would otherwise fill the report with empty lines. Negative zero
    // compares equal as well and is dropped.
    if (cycles == 0.0) {
        return;
    }
    items.push_back(
        CostItem{.label = std::move(label), .detail = std::move(detail), .cycles = cycles});
}

std::uint64_t block_budget(std::uint64_t core_clock_hz, std::uint32_t sample_rate) {
    if (sample_rate == 0) {
        quorvane::stop_on_broken_invariant(
            "block budget asked for a sampling rate of 0 Hz; a workload always carries 96000 or "
            "192000");
    }
    // Multiplying first keeps the precision: 1 GHz gives 5333333 cycles at 96 kHz and 2666666 at
    // 192 kHz.
    return sat_mul(core_clock_hz, block_samples) / sample_rate;
}

// Adding 1e16, 1 and -1e16 plainly gives 0, because the 1 is lost in the first addition; the
// compensation keeps it and the result is 1.
double resource_total(const ResourceCost& resource) {
    double sum = 0.0;
    double compensation = 0.0;
    for (const CostItem& item : resource.items) {
        const double x = item.cycles;
        const double t = sum + x;
        // The smaller operand is the one that loses low digits, so the error has to be recovered
        // from the larger one's side.
        if (std::fabs(sum) >= std::fabs(x)) {
            compensation += (sum - t) + x;
        } else {
            compensation += (x - t) + sum;
        }
        sum = t;
    }
    return sum + compensation;
}

// The margin is applied before the comparison, so the winner can change: a core total of 3000000
// with 6 % gives 3180000 and beats a FIRA total of 3100000 with 2 %, which gives 3162000. Taking
// the largest and not the sum treats the three resources as working in parallel.
double worst_case_cycles(const CostModel& model) {
    return largest_of((1.0 + model.core_margin) * resource_total(model.core),
                      (1.0 + model.iira_margin) * resource_total(model.iira),
                      (1.0 + model.fira_margin) * resource_total(model.fira));
}

double nominal_cycles(const CostModel& model) {
    return largest_of(resource_total(model.core), resource_total(model.iira),
                      resource_total(model.fira));
}

// The references point into the model's own list, so the model has to outlive the result and its
// limits must not be changed meanwhile.
std::vector<std::reference_wrapper<const LimitCheck>> model_exceeded_limits(
    const CostModel& model) {
    std::vector<std::reference_wrapper<const LimitCheck>> exceeded;
    for (const LimitCheck& check : model.limits) {
        if (check.used > check.max) {
            exceeded.emplace_back(check);
        }
    }
    return exceeded;
}

// Limits are judged first, so a model that breaks one reports that even when its cycles are over
// budget too.
Verdict budget_verdict(const CostModel& model) {
    if (!model_exceeded_limits(model).empty()) {
        return Verdict::FirmwareLimit;
    }
    const std::uint64_t budget = nonzero_block_budget(model.core_clock_hz, model.sample_rate);
    // 5000000 cycles of 5333333 give 0.9375: little headroom at a warning ratio of 0.9, a fit at
    // 0.95. A ratio of exactly 1.0 isn't over budget.
    const double ratio = worst_case_cycles(model) / as_double(budget);
    if (ratio > 1.0) {
        return Verdict::OverBudget;
    }
    if (ratio > model.warning_ratio) {
        return Verdict::LittleHeadroom;
    }
    return Verdict::Fits;
}

// Uses plain nominal totals whatever margins the model holds; rate_192k is only copied into the
// result and has no part in the budget.
std::optional<CycleBudgetExceeded> cycle_budget_excess(const CostModel& model,
                                                       std::uint8_t rate_192k) {
    const double core = resource_total(model.core);
    const double iira = resource_total(model.iira);
    const double fira = resource_total(model.fira);
    const double peak = largest_of(core, iira, fira);
    const std::uint64_t budget = block_budget(model.core_clock_hz, model.sample_rate);
    if (!(peak > as_double(budget))) {
        return std::nullopt;
    }
    // Strict comparisons let a later resource take over only when it is larger, which gives the
    // promised tie order and names a resource whose total equals the peak.
    std::string_view bottleneck = iira > core ? "iira" : "core";
    const double bottleneck_total = iira > core ? iira : core;
    if (fira > bottleneck_total) {
        bottleneck = "fira";
    }
    return CycleBudgetExceeded{.resource = std::string(bottleneck),
                               .cycles = peak,
                               .budget = budget,
                               .rate_192k = rate_192k};
}

// The numbered steps depend on each other and can't be reordered freely: history needs all output
// loads, routes need the accelerator totals, and the item lines need everything before them.
CostModel build_cost_model(const Workload& workload, const Calibration& calibration,
                           bool ignore_margins, double warning_ratio) {
    const Constants k = fetch_constants(calibration);
    const bool flags_honoured = workload.profile_version == 1;

    CostModel m;
    m.name = workload.name;
    m.model_outputs = workload.model_outputs;
    m.sample_rate = workload.sample_rate;
    m.audio_output = workload.audio_output;
    m.profile_version = workload.profile_version;
    m.core_clock_hz = calibration.core_clock_hz;
    m.warning_ratio = warning_ratio;
    m.core.resource = "core";
    m.fira.resource = "fira";
    m.iira.resource = "iira";

    // 1. Input loads.
    const std::size_t input_slots = std::max<std::size_t>(2, workload.inputs.size());
    m.inputs.reserve(input_slots);
    for (std::size_t i = 0; i < input_slots; ++i) {
        ChannelCounts c = empty_slot_counts(flags_honoured);
        if (i < workload.inputs.size()) {
            const InputWorkload& in = workload.inputs[i];
            c = channel_counts(in.bands, in.fir_taps, in.fir_enabled, flags_honoured);
        }
        m.inputs.push_back(InputLoad{.index = i,
                                     .effective_taps = c.effective_taps,
                                     .stored_taps = c.stored_taps,
                                     .enabled_sections = c.enabled_sections,
                                     .total_sections = c.total_sections,
                                     .band_count = c.band_count,
                                     .fir_on = c.fir_on});
    }

    // 2. Output loads.
    const std::size_t output_slots = static_cast<std::size_t>(
        std::max<std::uint64_t>(workload.model_outputs, workload.outputs.size()));
    m.outputs.reserve(output_slots);
    for (std::size_t i = 0; i < output_slots; ++i) {
        ChannelCounts c = empty_slot_counts(flags_honoured);
        OutputLoad out;
        out.index = i;
        if (i < workload.outputs.size()) {
            const OutputWorkload& w = workload.outputs[i];
            c = channel_counts(w.bands, w.fir_taps, w.fir_enabled, flags_honoured);
            out.delay_samples = delay_samples_of(w.delay_us, workload.sample_rate);
            out.source_code = w.source_code;
        }
        out.effective_taps = c.effective_taps;
        out.stored_taps = c.stored_taps;
        out.enabled_sections = c.enabled_sections;
        out.total_sections = c.total_sections;
        out.band_count = c.band_count;
        out.fir_on = c.fir_on;
        // Even an undelayed output needs room for one block.
        out.delay_line = sat_add(out.delay_samples, block_samples);
        m.outputs.push_back(std::move(out));
    }

    // 3. FIR history, padded and rounded up to whole blocks.
    const bool any_output_sections =
        std::any_of(m.outputs.begin(), m.outputs.end(),
                    [](const OutputLoad& o) { return o.enabled_sections > 0; });
    for (OutputLoad& out : m.outputs) {
        if (out.effective_taps == 0) {
            continue;
        }
        // An output without sections gets one more block of padding when another output has some.
        // For 4096 taps that is 5631, rounded up to 5632, in place of 5119, rounded up to 5120.
        const std::uint64_t pad = !any_output_sections || out.enabled_sections > 0 ? 1023 : 1535;
        out.fir_history = round_up_to_block(sat_add(out.effective_taps, pad));
    }

    // 4.-6. Accelerator work and routes; a digital output keeps everything on the core.
    if (workload.audio_output == 0) {
        // Routing has to wait for a second loop: an idle output's buffer depends on the totals
        // over all outputs, including later ones.
        for (OutputLoad& out : m.outputs) {
            if (out.enabled_sections > 0) {
                ++m.iir_outputs;
            }
            if (out.effective_taps > 0) {
                out.fir_partials = split_into_partials(out.effective_taps);
                m.fir_tasks = sat_add(m.fir_tasks, out.fir_partials.size());
            }
        }
        const MixRoute idle =
            m.iir_outputs == 0 && m.fir_tasks == 0 ? MixRoute::TxStaging : MixRoute::IiraOutput;
        for (OutputLoad& out : m.outputs) {
            out.has_iir = out.enabled_sections > 0 ? 1 : 0;
            out.has_fir = out.effective_taps > 0 ? 1 : 0;
            // IIR comes first, so an output with both filters is mixed into the IIRA input and
            // reaches the FIRA from there.
            out.route = out.has_iir != 0   ? MixRoute::IiraInput
                        : out.has_fir != 0 ? MixRoute::FiraInput
                                           : idle;
        }
    }

    // 7. Margins.
    if (!ignore_margins) {
        m.core_margin = margin_of(calibration, "core");
        m.iira_margin = margin_of(calibration, "iira");
        m.fira_margin = margin_of(calibration, "fira");
    }
    m.max_margin = largest_of(m.core_margin, m.iira_margin, m.fira_margin);

    // 8.-10. Items, limits and the constants that were not measured on their own.
    build_core_items(m, k, m.core.items);
    build_fira_items(m, k, m.fira.items);
    build_iira_items(m, k, m.iira.items);
    m.limits = build_limits(m);
    for (std::string_view name : calibration_other_keys(calibration)) {
        m.unmeasured_constants.emplace_back(name);
    }
    return m;
}

}  // namespace sharc_cycles
