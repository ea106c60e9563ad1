// The itemised per-block cycle cost of a workload on the core, the FIR accelerator ("fira") and
// the IIR accelerator ("iira"), the firmware's fixed limits, and the budget verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sharc_cycles/calibration.hpp>
#include <sharc_cycles/workload.hpp>

namespace sharc_cycles {

inline constexpr std::uint64_t block_samples = 512;

struct CostItem {
    std::string label;
    std::string detail;
    double cycles = 0.0;  // per block; never exactly zero

    friend bool operator==(const CostItem&, const CostItem&) = default;
};

struct ResourceCost {
    std::vector<CostItem> items;
    std::string resource;  // "core", "fira" or "iira"

    friend bool operator==(const ResourceCost&, const ResourceCost&) = default;
};

struct LimitCheck {
    std::string label;
    std::string origin;
    std::string unit;
    std::uint64_t used = 0;
    std::uint64_t max = 0;  // exceeded when used > max

    friend bool operator==(const LimitCheck&, const LimitCheck&) = default;
};

// Where an output's mixed input signal is written.
enum class MixRoute : std::uint8_t {
    IiraInput = 0,   // the output has enabled IIR sections
    FiraInput = 1,   // no enabled IIR sections, but FIR taps
    IiraOutput = 2,  // neither, while another output keeps an accelerator busy
    TxStaging = 3,   // neither, and no output has accelerator work (or the output is digital)
};

std::string_view mix_route_buffer(MixRoute route);

struct InputLoad {
    std::uint64_t index = 0;
    std::uint64_t effective_taps = 0;
    std::uint64_t stored_taps = 0;
    std::uint64_t enabled_sections = 0;
    std::uint64_t total_sections = 0;
    std::uint64_t band_count = 0;
    std::uint8_t fir_on = 0;

    friend bool operator==(const InputLoad&, const InputLoad&) = default;
};

struct OutputLoad {
    std::vector<std::uint64_t> fir_partials;  // at most 4096 taps each
    std::uint64_t index = 0;
    std::uint64_t effective_taps = 0;
    std::uint64_t stored_taps = 0;
    std::uint64_t enabled_sections = 0;
    std::uint64_t total_sections = 0;
    std::uint64_t band_count = 0;
    std::uint64_t delay_samples = 0;
    std::uint64_t delay_line = block_samples;
    std::uint64_t fir_history = 0;
    std::uint8_t fir_on = 0;
    std::uint8_t has_iir = 0;
    std::uint8_t has_fir = 0;
    std::uint8_t source_code = 0;
    MixRoute route = MixRoute::TxStaging;

    friend bool operator==(const OutputLoad&, const OutputLoad&) = default;
};

struct CostModel {
    std::string name;
    std::vector<InputLoad> inputs;
    std::vector<OutputLoad> outputs;
    std::uint64_t model_outputs = 0;
    std::uint64_t iir_outputs = 0;
    std::uint64_t fir_tasks = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t audio_output = 0;
    std::uint8_t profile_version = 0;
    ResourceCost core;
    ResourceCost fira;
    ResourceCost iira;
    std::vector<LimitCheck> limits;
    std::vector<std::string> unmeasured_constants;
    double max_margin = 0.0;
    double core_margin = 0.0;
    double iira_margin = 0.0;
    double fira_margin = 0.0;
    double warning_ratio = 0.0;
    std::uint64_t core_clock_hz = 0;

    friend bool operator==(const CostModel&, const CostModel&) = default;
};

enum class Verdict : std::uint8_t {
    Fits = 0,
    LittleHeadroom = 1,
    OverBudget = 2,
    FirmwareLimit = 3,
};

std::string_view verdict_description(Verdict verdict);

struct CycleBudgetExceeded {
    std::string resource;  // the bottleneck: "core", "fira" or "iira"
    double cycles = 0.0;   // the largest nominal resource total
    std::uint64_t budget = 0;
    std::uint8_t rate_192k = 0;

    friend bool operator==(const CycleBudgetExceeded&, const CycleBudgetExceeded&) = default;
};

CostModel build_cost_model(const Workload& workload, const Calibration& calibration,
                           bool ignore_margins, double warning_ratio);

// Cycles available per block: core clock x 512 / rate, truncated. A zero rate stops the process.
std::uint64_t block_budget(std::uint64_t core_clock_hz, std::uint32_t sample_rate);

// Compensated (Neumaier) sum of the items' cycles in item order.
double resource_total(const ResourceCost& resource);

double worst_case_cycles(const CostModel& model);
double nominal_cycles(const CostModel& model);
std::vector<std::reference_wrapper<const LimitCheck>> model_exceeded_limits(const CostModel& model);
Verdict budget_verdict(const CostModel& model);

// The save-time judgement of a model built without margins: the bottleneck when the largest
// nominal total is above the block budget. Ties name core before iira before fira.
std::optional<CycleBudgetExceeded> cycle_budget_excess(const CostModel& model,
                                                       std::uint8_t rate_192k);

// The save-time check: the profile's nominal cost without margins against the block budget of
// the unit (model code, firmware version, profile format version). Absent when it fits; the
// firmware limits are not consulted.
std::optional<CycleBudgetExceeded> check_cycle_budget(const dsp_protocol::profile::Profile& profile,
                                                      std::uint8_t model,
                                                      std::uint8_t firmware_major,
                                                      std::uint8_t firmware_minor,
                                                      std::uint8_t profile_version);

// Appends the line unless its cycles are exactly zero (a NaN is kept).
void push_cost_line(std::vector<CostItem>& items, std::string label, double cycles,
                    std::string detail);

}  // namespace sharc_cycles
