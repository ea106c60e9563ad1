// Cycle constants of every processing stage on the unit's DSP, with their provenance and the
// safety margin of each resource. Two calibrations are built in; one is chosen per unit.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A: Ostrel firmware before 1.7. B: Ostrel 1.7 and later, and every Pellow.
Calibration calibration_a();
Calibration calibration_b();

Calibration select_calibration(std::uint8_t model, std::uint8_t firmware_major,
                               std::uint8_t firmware_minor);

// Overrides first, then the table; the first exact match wins. An unknown name means the model
// and the table have drifted apart: the process stops.
double calibration_constant(const Calibration& calibration, std::string_view name);

// Whether a table entry was not benched on its own: any source but "bench", except four keys
// whatever their source.
bool is_other_key(const CalibrationConstant& constant);

// The names, in table order, of the table entries for which `is_other_key` holds. A small
// hand-written range: the fuzzing compiler cannot use the standard library's range adaptors.
class OtherKeys {
  public:
    class iterator {
      public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(const CalibrationConstant* at, const CalibrationConstant* end)
            : at_(at), end_(end) {
            skip();
        }

        std::string_view operator*() const { return at_->name; }
        iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

      private:
        void skip() {
            while (at_ != end_ && !is_other_key(*at_)) {
                ++at_;
            }
        }

        const CalibrationConstant* at_ = nullptr;
        const CalibrationConstant* end_ = nullptr;
    };

    explicit OtherKeys(std::span<const CalibrationConstant> table) : table_(table) {}

    iterator begin() const { return {table_.data(), table_.data() + table_.size()}; }
    iterator end() const { return {table_.data() + table_.size(), table_.data() + table_.size()}; }

  private:
    std::span<const CalibrationConstant> table_;
};

// Borrows the calibration's static table, not the calibration itself.
inline OtherKeys calibration_other_keys(const Calibration& calibration) {
    return OtherKeys(calibration.table);
}

}  // namespace sharc_cycles
