// Cycle constants of every processing stage on the unit's DSP, with their provenance and the
// safety margin of each resource. Two calibrations are built in; one is chosen per unit.
#pragma once

#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sharc_cycles {

// Provenance texts of a constant.
inline constexpr std::string_view source_bench = "bench";
inline constexpr std::string_view source_bench_lumped = "bench-lumped";
inline constexpr std::string_view source_estimate = "estimate";

struct CalibrationConstant {
    std::string_view name;
    double cycles = 0.0;
    std::string_view source;
};

struct ResourceMargin {
    std::string resource;  // "core", "fira" or "iira"
    double margin = 0.0;

    friend bool operator==(const ResourceMargin&, const ResourceMargin&) = default;
};

struct CalibrationOverride {
    std::string name;
    double cycles = 0.0;

    friend bool operator==(const CalibrationOverride&, const CalibrationOverride&) = default;
};

struct Calibration {
    std::vector<ResourceMargin> margins;
    std::vector<CalibrationOverride> overrides;  // take precedence over `table`
    std::span<const CalibrationConstant> table;  // borrowed, static
    std::uint64_t core_clock_hz = 0;
    double default_margin = 0.0;
};

// The constants tables: the same names in the same order; the order is part of the data.
std::span<const CalibrationConstant> constants_table_a();
std::span<const CalibrationConstant> constants_table_b();

// Earlier Ostrel firmware, and everything newer (Ostrel 1.7 on, every Pellow).
Calibration calibration_a();
Calibration calibration_b();

Calibration select_calibration(std::uint8_t model, std::uint8_t firmware_major,
                               std::uint8_t firmware_minor);

// Overrides first, then the table; the first exact match wins. An unknown name means the model
// and the table have drifted apart: the process stops.
double calibration_constant(const Calibration& calibration, std::string_view name);

// Whether a table entry is one of the constants reported as not measured on their own.
bool is_other_key(const CalibrationConstant& constant);

// Names, in table order, of the constants that were not benched on their own.
inline auto calibration_other_keys(const Calibration& calibration) {
    std::span<const CalibrationConstant> table = calibration.table;
    return table | std::views::filter(is_other_key) |
           std::views::transform([](const CalibrationConstant& c) { return c.name; });
}

}  // namespace sharc_cycles
