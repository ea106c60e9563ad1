// The cycle-cost estimates of a unit's shown slot, as edited and as stored on the unit.
#pragma once

#include <cstdint>
#include <variant>

#include <sharc_cycles/cost_model.hpp>

namespace quorvane {

// Why an estimate could not be made.
enum class CostUnavailable : std::uint8_t {
    DraftExceedsLimit = 0,  // the draft is refused by a profile limit
    NoDevice = 1,           // nothing stored on a unit behind the profile
    StillReading = 2,       // the slot is still being read
    RateUnsupported = 3,    // the sample rate gives no block budget
};

using CostEstimate = std::variant<sharc_cycles::CostModel, CostUnavailable>;

struct ProfileCosts {
    CostEstimate draft = CostUnavailable::StillReading;
    CostEstimate on_device = CostUnavailable::StillReading;
    std::uint8_t slot = 1;
    friend bool operator==(const ProfileCosts&, const ProfileCosts&) = default;
};

}  // namespace quorvane
