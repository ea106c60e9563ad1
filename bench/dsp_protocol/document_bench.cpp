// Writing and reading the document of a full eight-output profile with 4096 FIR taps on every
// output: the export builds this text before asking for a destination, the import reads it.
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>

#include <dsp_protocol/profile/document/load.hpp>
#include <dsp_protocol/profile/document/writer.hpp>

namespace {

using namespace dsp_protocol;
using namespace dsp_protocol::profile;
using namespace dsp_protocol::profile::document;

Profile full_profile() {
    Profile p = blank_profile(DeviceModel::Ostrel);
    // Any replacement text must be one that from_text accepts, because the result is dereferenced
    // directly.
    p.name = *ProfileName::from_text("Benchmark");
    for (InputChannel& in : p.inputs) {
        in.eq = {{true, Peq{10000, -35, 707}}, {true, ShelfQ{200, 30, 900, ShelfSide::Low}}};
    }
    for (std::size_t i = 0; i < p.outputs.size(); ++i) {
        OutputChannel& out = p.outputs[i];
        out.name = *ChannelName::from_text("Output " + std::to_string(i + 1));
        out.source = ChannelSource::Both;
        // Gives each output its own delay: 0, 125, 250 and so on up to 875 for the eighth.
        out.delay = static_cast<std::uint16_t>(125 * i);
        for (std::uint32_t k = 0; k < 10; ++k) {
            out.eq.push_back({true, Peq{1000 + 1000 * k, -20, 1414}});
        }
        out.high_pass = CrossoverFilter{true, Butterworth{}, Slope::Order4, 800};
        out.low_pass = CrossoverFilter{true, LinkwitzRiley{}, Slope::Order2, 30000};
        out.fir.taps.resize(4096);
        for (std::size_t t = 0; t < out.fir.taps.size(); ++t) {
            // Adding i shifts the sine so that outputs get different taps: tap 0 is 0 on the first
            // output and sin(0.01) on the second. Dividing by t + 1 makes the taps decay and
            // avoids a zero divisor at t = 0.
            out.fir.taps[t] = static_cast<float>(std::sin(0.01 * static_cast<double>(t + i)) /
                                                 static_cast<double>(t + 1));
        }
    }
    return p;
}

void BM_WriteFullOstrelDocument(benchmark::State& state) {
    const Profile profile = full_profile();
    const Annotations annotations = new_annotations(8);
    // Holds the size of the last text written; the inputs do not change between iterations, so it
    // serves for the total below.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = write_document(profile, annotations, "Quorvane bench");
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteFullOstrelDocument)->Unit(benchmark::kMillisecond);

void BM_LoadFullOstrelDocument(benchmark::State& state) {
    // Written once before timing, so only loading is measured.
    const std::string text = write_document(full_profile(), new_annotations(8), "Quorvane bench");
    for (auto _ : state) {
        auto loaded = load_document(text, DeviceModel::Ostrel);
        if (!loaded) {
            state.SkipWithError(to_string(loaded.error()).c_str());
            // SkipWithError does not end the loop by itself, and the error must not be
            // dereferenced as a loaded document.
            break;
        }
        benchmark::DoNotOptimize(loaded);
    }
    // Throughput is counted in bytes of document text read, not in the size of the loaded profile.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadFullOstrelDocument)->Unit(benchmark::kMillisecond);

}  // namespace
