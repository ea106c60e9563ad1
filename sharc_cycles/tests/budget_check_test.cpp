#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/profile.hpp>
#include <sharc_cycles/cost_model.hpp>

namespace {

namespace profile = dsp_protocol::profile;
using sharc_cycles::check_cycle_budget;

// Every output with one full 4096-tap accelerator partial: the FIR accelerator is the
// bottleneck, which fits a 96 kHz block but not a 192 kHz one.
profile::Profile fir_heavy(profile::SamplingRate rate) {
    profile::Profile p = profile::blank_profile(dsp_protocol::DeviceModel::Ostrel);
    p.sampling_rate = rate;
    for (profile::OutputChannel& out : p.outputs) {
        out.source = profile::ChannelSource::Both;
        out.fir = profile::FirFilter{.taps = std::vector<float>(4096, 0.0F), .enabled = true};
    }
    return p;
}

TEST(CheckCycleBudget, BlankProfilesFit) {
    EXPECT_FALSE(
        check_cycle_budget(profile::blank_profile(dsp_protocol::DeviceModel::Ostrel), 0, 1, 8, 1));
    EXPECT_FALSE(
        check_cycle_budget(profile::blank_profile(dsp_protocol::DeviceModel::Pellow), 1, 1, 0, 1));
}

TEST(CheckCycleBudget, NamesTheAcceleratorThatCannotKeepUp) {
    // Calibration B (Ostrel 1.8): chain start plus eight partials of four MAC iterations.
    const double b_fira =
        2911.7685000951806 + 8 * (7.015888000156565 + 11158.31084715742 * 4 + 2097152 * 0.25);
    const auto b = check_cycle_budget(fir_heavy(profile::SamplingRate::Sr192), 0, 1, 8, 1);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->resource, "fira");
    EXPECT_NEAR(b->cycles, b_fira, 1e-6);
    EXPECT_EQ(b->budget, 2666666U);
    EXPECT_EQ(b->rate_192k, 1);

    // Calibration A (Ostrel 1.6).
    const double a_fira =
        3076.462910692129 + 8 * (15673.208434064734 * 4 + 2097152 * 0.3080957066851804);
    const auto a = check_cycle_budget(fir_heavy(profile::SamplingRate::Sr192), 0, 1, 6, 1);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->resource, "fira");
    EXPECT_NEAR(a->cycles, a_fira, 1e-6);

    // The same work fits the longer 96 kHz block: about 4.55 million of 5333333 cycles.
    EXPECT_LT(b_fira, 5333333.0);
    EXPECT_FALSE(check_cycle_budget(fir_heavy(profile::SamplingRate::Sr96), 0, 1, 8, 1));
}

TEST(CheckCycleBudget, DisabledFirCostsNothingOnlyWithVersionOne) {
    profile::Profile p = fir_heavy(profile::SamplingRate::Sr192);
    for (profile::OutputChannel& out : p.outputs) {
        out.fir.enabled = false;
    }
    EXPECT_FALSE(check_cycle_budget(p, 0, 1, 8, 1));
    const auto other = check_cycle_budget(p, 0, 1, 8, 0);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->resource, "fira");
}

TEST(CheckCycleBudget, FirmwareLimitsAreNotConsulted) {
    // 16385 input taps break the input tap limit, yet the core still keeps up at 96 kHz.
    profile::Profile p = profile::blank_profile(dsp_protocol::DeviceModel::Ostrel);
    p.inputs[0].fir.taps.assign(8193, 0.0F);
    p.inputs[1].fir.taps.assign(8192, 0.0F);
    EXPECT_FALSE(check_cycle_budget(p, 0, 1, 8, 1));

    const sharc_cycles::CostModel model =
        sharc_cycles::build_cost_model(sharc_cycles::workload_from_profile(p, 0, 1),
                                       sharc_cycles::select_calibration(0, 1, 8), false, 0.85);
    EXPECT_EQ(sharc_cycles::budget_verdict(model), sharc_cycles::Verdict::FirmwareLimit);
    EXPECT_EQ(sharc_cycles::model_exceeded_limits(model).at(0).get().label, "input FIR taps");

    // At 192 kHz the same input FIR no longer fits, and the core is named.
    p.sampling_rate = profile::SamplingRate::Sr192;
    const auto excess = check_cycle_budget(p, 0, 1, 8, 1);
    ASSERT_TRUE(excess.has_value());
    EXPECT_EQ(excess->resource, "core");
    EXPECT_EQ(excess->budget, 2666666U);
}

}  // namespace
