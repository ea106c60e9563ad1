/*
 * Turns a profile and a unit's firmware version into a yes-or-no answer on cycle cost: the profile
 * becomes a workload, the workload a cost model, and the model an excess report or nothing.
 */
#include <sharc_cycles/calibration.hpp>
#include <sharc_cycles/cost_model.hpp>
#include <sharc_cycles/workload.hpp>

namespace sharc_cycles {

std::optional<CycleBudgetExceeded> check_cycle_budget(const dsp_protocol::profile::Profile& profile,
                                                      std::uint8_t model,
                                                      std::uint8_t firmware_major,
                                                      std::uint8_t firmware_minor,
                                                      std::uint8_t profile_version) {
    // Margins are off, and cycle_budget_excess doesn't read the warning ratio passed as 1.0.
    const CostModel model_costs =
        build_cost_model(workload_from_profile(profile, model, profile_version),
                         select_calibration(model, firmware_major, firmware_minor), true, 1.0);
    const std::uint8_t rate_192k =
        profile.sampling_rate == dsp_protocol::profile::SamplingRate::Sr96 ? 0 : 1;
    return cycle_budget_excess(model_costs, rate_192k);
}

}  // namespace sharc_cycles
