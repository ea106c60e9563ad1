// What the write path adds before a profile is sent: the range check over a full profile and the
// read-back of its encoded image by the unit's reader (the encoding itself was always there).
#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/parse.hpp>

#include "full_profile.hpp"
#include "session/profile_write_check.hpp"

namespace {

using namespace dsp_protocol;
using namespace dsp_protocol::profile;

using dsp_protocol::profile::testing::full_profile;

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
