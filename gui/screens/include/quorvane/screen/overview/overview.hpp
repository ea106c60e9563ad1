// The main window's overview chart: which side and view it shows, which output is emphasised or
// picked, the chain records and traces of the unit and slot on screen, and the user's per-slot
// choices of the outputs it shows.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <dsp/fir_spectrum.hpp>
#include <dsp/grid.hpp>
#include <dsp_device/session/vocabulary.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/screen/editor/chain.hpp>
#include <quorvane/screen/filter_editor/derived.hpp>
#include <ui/color.hpp>

namespace quorvane::screen::overview {

using dsp_device::session::DeviceId;
using dsp_protocol::ProfileId;
using dsp_protocol::profile::ChannelSource;
using OutputIndex = std::uint64_t;

enum class ChainSide : std::uint8_t { Left = 0, Right = 1, Both = 2 };

// The colour of output i is entry i mod 8.
inline constexpr std::array<ui::Color, 8> OUTPUT_COLOURS = {{
    {1.0F, 77.0F / 255.0F, 77.0F / 255.0F, 1.0F},
    {1.0F, 138.0F / 255.0F, 0.0F, 1.0F},
    {242.0F / 255.0F, 208.0F / 255.0F, 36.0F / 255.0F, 1.0F},
    {92.0F / 255.0F, 207.0F / 255.0F, 92.0F / 255.0F, 1.0F},
    {46.0F / 255.0F, 196.0F / 255.0F, 182.0F / 255.0F, 1.0F},
    {77.0F / 255.0F, 159.0F / 255.0F, 1.0F, 1.0F},
    {167.0F / 255.0F, 123.0F / 255.0F, 1.0F, 1.0F},
    {1.0F, 111.0F / 255.0F, 207.0F / 255.0F, 1.0F},
}};
ui::Color output_colour(OutputIndex index);

struct ChainTrace {
    std::optional<OutputIndex> output;  // none for a sum
    std::optional<double> delay_s;      // none for a sum
    std::vector<float> magnitude_db;
    std::vector<float> phase_deg;
    std::uint8_t sum_side = 2;  // 0 left sum, 1 right sum, 2 an output
    std::uint8_t source = 255;  // the output's ChannelSource; 255 in sums
    friend bool operator==(const ChainTrace&, const ChainTrace&) = default;
};

struct SignalChainTraces {
    std::vector<ChainTrace> outputs;
    std::vector<ChainTrace> sums;  // the left sum, then the right one; either may be missing
    std::shared_ptr<const std::vector<float>> frequencies =
        std::make_shared<const std::vector<float>>();
    std::uint64_t generation = 0;
    bool bypassed = false;
};

struct ChainOutput {
    std::string name;
    editor::ChannelChain chain;
    OutputIndex index = 0;
    bool muted = false;
    bool hidden_by_default = false;
    ChannelSource source = ChannelSource::None;
};

struct OverviewChain {
    std::vector<ChainOutput> outputs;
    std::set<OutputIndex> hidden;
    bool bypassed = false;
    DeviceId device{DeviceId::Demo{}};
    ProfileId slot = ProfileId::One;
};

using OutputOverride = config::OverviewExclusion;

struct OverviewExclusions {
    // Demo units are told apart by model alone.
    std::map<std::pair<dsp_protocol::DeviceModel, ProfileId>, OutputOverride> demo;
    config::OverviewExclusions stored;  // physical units, by "XXXX-XXXX-XXXX-XXXX/N"
    bool changed = false;
    // A choice for a profile beyond `config::max_overview_exclusions` was refused; cleared once
    // the user was told.
    bool refused = false;
};

// The toast of a refused choice.
inline constexpr std::string_view exclusions_refused_text =
    "This choice of outputs could not be kept: choices are kept for at most 20,000 device profiles";

// The per-output responses and the grid of the last computation.
struct OverviewCacheEntry {
    std::vector<std::complex<double>> response;
    editor::ChannelChain chain;
    std::shared_ptr<const std::vector<float>> frequencies;
    double delay_samples = 0.0;
};

struct OverviewKey {
    std::vector<ChainOutput> channels;
    std::set<OutputIndex> excluded;
    bool rate_192k = true;
    dsp_protocol::profile::AudioOutput audio_output = dsp_protocol::profile::AudioOutput::Analogue;
    DeviceId device{DeviceId::Demo{}};
    ProfileId slot = ProfileId::One;
};

struct OverviewWork {
    std::optional<OverviewKey> key;
    std::vector<std::optional<OverviewCacheEntry>> cache;  // by output index; only grows
    std::optional<dsp::LogGrid> grid;
    std::uint64_t generation = 0;
    std::optional<std::pair<DeviceId, ProfileId>> identity;
    filter_editor::derived::FirSpectrumCache fir_spectra{
        {}, filter_editor::derived::overview_fir_cache_limit};
    filter_editor::derived::DerivedCache derived_cache;
    std::unique_ptr<dsp::FftPlans> fft_plans;  // made on first use
    std::uint64_t evaluations = 0;             // channels derived anew, for tests
    // Storage of the last traces and sums, reused by the next recomputation.
    filter_editor::derived::DerivedScratch derived_scratch;
    dsp::EvalScratch eval_scratch;
    std::vector<ChainTrace> spare_traces;
    std::vector<std::complex<double>> left_sum;
    std::vector<std::complex<double>> right_sum;
};

struct Overview {
    std::optional<OutputIndex> highlight;
    std::optional<OutputIndex> selected;
    std::optional<OverviewChain> chain;
    std::optional<SignalChainTraces> traces;
    OverviewExclusions exclusions;
    bool legend_hover = false;
    bool show_phase = false;
    ChainSide side = ChainSide::Both;
    OverviewWork work;
};

// `stored` a copy of the configuration's table; `demo` empty; nothing changed.
Overview initial_overview(const config::OverviewExclusions& stored);

struct SelectSide {
    ChainSide side = ChainSide::Both;
};
struct ShowPhase {
    bool phase = false;
};
struct ToggleOutput {
    OutputIndex index = 0;
};
struct SelectOutput {
    OutputIndex index = 0;
};
struct HoverOutput {
    OutputIndex index = 0;
};
struct UnhoverOutput {
    OutputIndex index = 0;
};
struct OpenInFilterEditor {};
using OverviewMessage = std::variant<SelectSide, ShowPhase, ToggleOutput, SelectOutput, HoverOutput,
                                     UnhoverOutput, OpenInFilterEditor>;

// The panel's message as the two words the profile tab carries it in (its kind in the order
// above, then its side, flag or output), and back; words of no message give none.
struct ChainEventWords {
    std::uint64_t kind = 0;
    std::uint64_t value = 0;
};
ChainEventWords chain_event_words(const OverviewMessage& message);
std::optional<OverviewMessage> chain_event_message(std::uint64_t kind, std::uint64_t value);

// Applies one message; for OpenInFilterEditor the output whose EQ editor is to open.
std::optional<OutputIndex> overview_update(Overview& overview, const OverviewMessage& message);

// "0123-4567-89AB-CDEF/2".
std::string override_key_text(const dsp_protocol::SerialNumber& serial, ProfileId slot);
const OutputOverride* find_output_override(const OverviewExclusions& exclusions,
                                           const DeviceId& device, ProfileId slot);
void remove_output_override(OverviewExclusions& exclusions, const DeviceId& device, ProfileId slot);

// Hidden when excluded; else shown when included; else hidden by default decides.
bool output_hidden(const OutputOverride* override_, const ChainOutput& output);

// The slot's outputs as the overview sees them: one record per output whose chain can be built.
std::vector<ChainOutput> overview_channels(const editor::ProfileEditor& editor);

// What the overview refresh reads of the unit and slot on screen.
struct OverviewSource {
    DeviceId device{DeviceId::Demo{}};
    const editor::ProfileEditor* editor = nullptr;
};

// After every message: rebuilds the chain records, the hidden set and, when anything they are
// made of changed, the traces (one response per changed output, the rest from the cache).
// Without a source only the highlight is cleared.
void refresh_overview(Overview& overview, const std::optional<OverviewSource>& source);

}  // namespace quorvane::screen::overview
