// A new text laid out as a text widget lays it out: shaped for the room its parent offers, then
// fitted to the size it takes (a telemetry value that changed, a typed digit). A short value and
// a label fit on one line; a sentence wraps in the room and is laid out again at its width. At
// scale 1 and 2 (text sizes in pixels).
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <ui/fonts.hpp>
#include <ui/text.hpp>

namespace {

using namespace ui;

text::Text describe(std::string content, Size bounds, float scale) {
    text::Text t;
    t.content = std::move(content);
    t.bounds = bounds;
    t.size = 15.0F * scale;
    return t;
}

std::string content_of(std::int64_t kind, int n) {
    switch (kind) {
        case 0:
            return fmt::format("0.{:06d}   (-{:.1f} dBFS)", n % 1000000, (n % 600) / 10.0);
        case 1:
            return fmt::format("Linear peaks as received ({})", n);
        default:
            return fmt::format(
                "Linear peaks as received, with the dBFS the meters derive from them, and the "
                "clip flag of each output ({}).",
                n);
    }
}

void BM_NewTextShapedThenFitted(benchmark::State& state) {
    fonts::load_embedded();
    const float scale = static_cast<float>(state.range(0)) / 10.0F;
    int n = 0;
    for (auto _ : state) {
        // Another text each time, as a changing value gives: nothing is shaped before.
        std::string content = content_of(state.range(1), n++);
        text::Cached cached;
        (void)cached.update(describe(content, {400.0F * scale, infinity}, scale));
        const Size natural = cached.paragraph().min_bounds();
        (void)cached.update(describe(std::move(content), natural, scale));
        benchmark::DoNotOptimize(cached.paragraph().min_bounds());
    }
}
BENCHMARK(BM_NewTextShapedThenFitted)
    ->ArgNames({"scale_x10", "text"})
    ->ArgsProduct({{10, 20}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace
