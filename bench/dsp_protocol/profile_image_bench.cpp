// Reading and writing a full profile image: every region in use (all taps, most band records and
// sections), so the cost of the design and of the byte work both show.
#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/parse.hpp>

#include "full_profile.hpp"

namespace {

using namespace dsp_protocol;
using namespace dsp_protocol::profile;

using dsp_protocol::profile::testing::full_profile;

void BM_WriteProfileImage(benchmark::State& state) {
    const Profile profile = full_profile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(write_profile_image(profile, ProfileVersion::V2));
    }
}
BENCHMARK(BM_WriteProfileImage)->Unit(benchmark::kMicrosecond);

void BM_ParseProfileImage(benchmark::State& state) {
    const auto image = write_profile_image(full_profile(), ProfileVersion::V2);
    for (auto _ : state) {
        auto parsed = parse_profile_image(image, DeviceModel::Ostrel);
        if (!parsed) {
            state.SkipWithError("the benchmark image does not parse");
            break;
        }
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseProfileImage)->Unit(benchmark::kMicrosecond);

}  // namespace
