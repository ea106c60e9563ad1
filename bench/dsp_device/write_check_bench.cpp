// What the write path adds before a profile is sent: the range check over a full profile and the
// read-back of its encoded image by the unit's reader (the encoding itself was always there).
#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/parse.hpp>

#include "session/profile_write_check.hpp"

namespace {

using namespace dsp_protocol;
using namespace dsp_protocol::profile;

Profile full_profile() {
    Profile p = blank_profile(DeviceModel::Ostrel);
    p.inputs[0].fir.taps.assign(8192, 0.25F);
    p.inputs[1].fir.taps.assign(8192, -0.25F);
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::uint32_t b = 0; b < 30; ++b) {
            p.inputs[i].eq.push_back(EqFilter{true, Peq{1000 + 500 * b, 30, 707}});
        }
    }
    for (std::size_t i = 0; i < 8; ++i) {
        OutputChannel& o = p.outputs[i];
        o.fir.taps.assign(4608, 0.125F);
        for (std::uint32_t b = 0; b < 30; ++b) {
            o.eq.push_back(EqFilter{true, ShelfQ{2000 + 700 * b, -20, 900, ShelfSide::Low}});
        }
        o.low_pass = CrossoverFilter{true, LinkwitzRiley{}, Slope::Order4, 30000};
        o.high_pass = CrossoverFilter{true, Chebyshev2{600}, Slope::Order2, 800};
    }
    return p;
}

void BM_WriteCheck(benchmark::State& state) {
    const Profile profile = full_profile();
    const auto image = write_profile_image(profile, ProfileVersion::V2);
    for (auto _ : state) {
        if (dsp_device::session::out_of_range_sentence(profile, DeviceModel::Ostrel)) {
            state.SkipWithError("the benchmark profile is out of range");
            break;
        }
        auto read_back = parse_profile_image(image, DeviceModel::Ostrel);
        if (!read_back) {
            state.SkipWithError("the benchmark image does not read back");
            break;
        }
        benchmark::DoNotOptimize(read_back);
    }
}
BENCHMARK(BM_WriteCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
