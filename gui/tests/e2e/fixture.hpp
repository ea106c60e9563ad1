#pragma once
// What the end-to-end scenarios start from: private configuration and state folders, the
// application's start-up inputs without the first-start prompts, and simulated units whose
// flash holds named profiles.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/app/app_state.hpp>

#include "tests/temp_dir.hpp"

namespace e2e {

// A unit whose four slots hold blank profiles of its model; slot 1 is named `slot_one_name` and
// its outputs are fed from the inputs.
std::shared_ptr<dsp_device::testing::SimulatedUnit> unit_with_profiles(
    dsp_protocol::DeviceModel model, const std::string& slot_one_name,
    const std::string& serial = "0123456789ABCDEF");

// The profile a slot of the unit's flash parses to; none when it does not parse.
std::optional<dsp_protocol::profile::Profile> flash_profile(
    const dsp_device::testing::SimulatedUnit& unit, std::uint8_t slot);

class Scenario : public ::testing::Test {
  protected:
    void SetUp() override;

    [[nodiscard]] quorvane::StartupInputs inputs() const;
    [[nodiscard]] std::filesystem::path config_file() const;
    [[nodiscard]] std::filesystem::path notes_file() const;

    TempDir dir;
    std::optional<ScopedEnv> config_home;
    std::optional<ScopedEnv> state_home;
};

}  // namespace e2e
