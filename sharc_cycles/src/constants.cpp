// The two built-in constants tables, cycles per 512-sample block unless the name says otherwise.
// Each value is the shortest decimal that reads back to the measured double.
#include <array>

#include <sharc_cycles/calibration.hpp>

namespace sharc_cycles {
namespace {

constexpr std::array<CalibrationConstant, 35> table_a = {{
    {"block_fixed", 0.0, "bench-lumped"},
    {"pcm_to_float_block", 0.0, "bench-lumped"},
    {"premul_block", 0.0, "bench-lumped"},
    {"biquad_core_fixed", 107.65419044816547, "estimate"},
    {"biquad_core_per_section_sample", 2.8857185272550216, "bench"},
    {"firf_fixed", 9.880239365838975, "bench-lumped"},
    {"firf_per_tap_sample", 0.500255107502049, "bench"},
    {"fir_fixed", 0.0, "bench"},
    {"fir_per_tap_sample", 0.5037974460106885, "bench"},
    {"peak_block", 0.0, "bench-lumped"},
    {"guard_fixed", 0.0, "bench"},
    {"guard_per_word", 4.5486990738853175, "bench-lumped"},
    {"mix_sum_block", 15772.568725069765, "bench-lumped"},
    {"mix_l1_block", 3913.8079234826055, "bench"},
    {"mix_l2_block", 3913.8079234826055, "bench"},
    {"mix_nosource_block", 3425.6027743618133, "bench-lumped"},
    {"delay_block", 8294.921893761995, "bench"},
    {"delay_wrap_block", 38863.90790917323, "bench"},
    {"vecvaddf_block", 654.4134177222555, "bench"},
    {"iira_queue_fixed", 0.0, "bench"},
    {"fira_queue_fixed", 0.0, "bench"},
    {"fira_queue_per_channel", 60.268101424554025, "estimate"},
    {"tx_fixed", 0.0, "bench-lumped"},
    {"tx_per_sample_channel", 50.72323097532409, "bench"},
    {"clip_fixed", 162.35928039824876, "estimate"},
    {"fira_task_fixed", 3076.462910692129, "bench"},
    {"fira_part_fixed", 0.0, "bench"},
    {"fira_per_iteration_block", 15673.208434064734, "bench"},
    {"fira_per_tap_sample", 0.3080957066851804, "bench"},
    {"iira_task_fixed", 508.360074582921, "bench"},
    {"iira_channel_fixed", 313.98675603532917, "bench"},
    {"iira_per_biquad_sample", 6.0798648978969885, "bench"},
    {"iira_out_dma_l1_block", 8552.070988812562, "bench"},
    {"iira_out_dma_fira_block", 18900.0, "bench"},
    {"fira_core_contention", 326.9954, "estimate"},
}};
// Holds the same names as table_a, with different measurements. The FIR accelerator differs most
// visibly: one 1024-tap output filter costs about 15673 + 161531 = 177204 cycles per block with
// table_a, but 7 + 11158 + 131072 = 142237 here, before the chain start is added.
constexpr std::array<CalibrationConstant, 35> table_b = {{
    {"block_fixed", 0.0, "bench-lumped"},
    {"pcm_to_float_block", 0.0, "bench-lumped"},
    {"premul_block", 0.0, "bench-lumped"},
    {"biquad_core_fixed", 109.53570733159552, "estimate"},
    {"biquad_core_per_section_sample", 2.8974321880135547, "bench"},
    {"firf_fixed", 5.430945287999066, "bench-lumped"},
    {"firf_per_tap_sample", 0.500110844392808, "bench"},
    {"fir_fixed", 0.0, "bench"},
    {"fir_per_tap_sample", 0.5038788092489194, "bench"},
    {"peak_block", 0.0, "bench-lumped"},
    {"guard_fixed", 0.0, "bench"},
    {"guard_per_word", 4.557669690390769, "bench-lumped"},
    {"mix_sum_block", 15763.877275020466, "bench-lumped"},
    {"mix_l1_block", 3907.7989825498676, "bench"},
    {"mix_l2_block", 3907.7989825498676, "bench"},
    {"mix_nosource_block", 3393.6405285581513, "bench-lumped"},
    {"delay_block", 8245.86736948333, "bench"},
    {"delay_wrap_block", 38927.804974003506, "bench"},
    {"vecvaddf_block", 907.1166354955435, "bench"},
    {"iira_queue_fixed", 0.0, "bench"},
    {"fira_queue_fixed", 0.0, "bench"},
    {"fira_queue_per_channel", 62.922759615730456, "estimate"},
    {"tx_fixed", 0.0, "bench-lumped"},
    {"tx_per_sample_channel", 50.75371239409969, "bench"},
    {"clip_fixed", 164.03173985036094, "estimate"},
    {"fira_task_fixed", 2911.7685000951806, "bench"},
    {"fira_part_fixed", 7.015888000156565, "bench"},
    {"fira_per_iteration_block", 11158.31084715742, "bench"},
    {"fira_per_tap_sample", 0.25, "bench"},
    {"iira_task_fixed", 512.7518979391526, "bench"},
    {"iira_channel_fixed", 314.308818056919, "bench"},
    {"iira_per_biquad_sample", 6.079899268009384, "bench"},
    {"iira_out_dma_l1_block", 8552.162215309127, "bench"},
    {"iira_out_dma_fira_block", 18900.0, "bench"},
    {"fira_core_contention", 326.9954303224696, "bench"},
}};

// Compares the entry counts only; a name that differs between the tables shows up later, when
// fetch_constants looks it up.
static_assert(table_a.size() == table_b.size());

}  // namespace

// The span points into a constant array that lives as long as the program, so a calibration may
// hold on to it without copying the entries.
std::span<const CalibrationConstant> constants_table_a() {
    return table_a;
}
// Has the same lifetime as the span over table_a.
std::span<const CalibrationConstant> constants_table_b() {
    return table_b;
}

}  // namespace sharc_cycles
