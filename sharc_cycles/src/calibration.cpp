/*
 * Picks the calibration for a unit and looks up constants in it by name. A calibration pairs one
 * built-in table with per-resource margins, a core clock and an override list that is searched
 * before the table.
 */
#include <array>

#include <fmt/format.h>

#include <quorvane/stop.hpp>
#include <sharc_cycles/calibration.hpp>

namespace sharc_cycles {

Calibration calibration_a() {
    return Calibration{
        .margins = {{"core", 0.06}, {"fira", 0.02}, {"iira", 0.005}},
        .overrides = {},
        .table = constants_table_a(),
        .core_clock_hz = 1'000'000'000,
        .default_margin = 0.06,
    };
}

Calibration calibration_b() {
    return Calibration{
        .margins = {{"core", 0.07}, {"fira", 0.02}, {"iira", 0.015}},
        .overrides = {},
        .table = constants_table_b(),
        .core_clock_hz = 1'000'000'000,
        .default_margin = 0.07,
    };
}

// Model 0 on firmware 1.6 or 0.9 gets calibration A; the same model on 1.7 or 2.0, and every other
// model, gets B.
Calibration select_calibration(std::uint8_t model, std::uint8_t firmware_major,
                               std::uint8_t firmware_minor) {
    const bool older_than_1_7 = firmware_major == 0 || (firmware_major == 1 && firmware_minor < 7);
    return model == 0 && older_than_1_7 ? calibration_a() : calibration_b();
}

// The first matching override wins, then the first matching table entry. An unknown name stops the
// process, so a renamed constant can't pass as zero cost.
double calibration_constant(const Calibration& calibration, std::string_view name) {
    for (const CalibrationOverride& entry : calibration.overrides) {
        if (entry.name == name) {
            return entry.cycles;
        }
    }
    for (const CalibrationConstant& entry : calibration.table) {
        if (entry.name == name) {
            return entry.cycles;
        }
    }
    quorvane::stop_on_broken_invariant(fmt::format(
        "calibration has no constant '{}'; the model and the calibration file have drifted apart",
        name));
}

// The four names are left out whatever their source says.
bool is_other_key(const CalibrationConstant& constant) {
    static constexpr std::array<std::string_view, 4> reported_elsewhere = {
        "block_fixed", "iira_out_dma_l1_block", "iira_out_dma_fira_block", "fira_core_contention"};
    if (constant.source == source_bench) {
        return false;
    }
    for (std::string_view key : reported_elsewhere) {
        if (constant.name == key) {
            return false;
        }
    }
    return true;
}

}  // namespace sharc_cycles
