/*
 * Builds the signal chain overview of a device profile: it collects the output chains from the
 * profile editor, decides which outputs are hidden, and turns the others into magnitude and phase
 * curves with left and right sums. refresh_overview drives this, replacing overview.chain and
 * calling recompute only when the OverviewKey differs from the last one computed. overview_update
 * applies user messages to the same Overview; a toggled output reaches the chain and curves at the
 * next refresh. OverviewExclusions holds only departures from the default visibility, keyed by
 * serial number and slot or, for demo units, by model and slot.
 */
#include <algorithm>

#include <dsp/eval.hpp>
#include <dsp/simd/complex.hpp>
#include <dsp/simd/level.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/member_count.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/overview/overview.hpp>
#include <quorvane/stop.hpp>

namespace quorvane::screen::overview {

namespace {

namespace derived = filter_editor::derived;

constexpr std::string_view log_target = "quorvane::screen::overview";
using dsp_protocol::profile::AudioOutput;

dsp_protocol::DeviceModel model_of(const DeviceId& device) {
    return std::visit([](const auto& d) { return d.model; }, device.value);
}

// With two inputs, one muted gives false and both muted give true. The empty check is needed
// because all_of is true for an empty range, and an output without a source is reported as not
// muted whatever its switches say.
bool muted_output(const editor::OutputChain& chain) {
    if (chain.source == ChannelSource::None) {
        return false;
    }
    return chain.muted || (!chain.inputs.empty() &&
                           std::all_of(chain.inputs.begin(), chain.inputs.end(),
                                       [](const editor::InputChain& i) { return i.muted; }));
}

// Compares every member of the key and of each of its channels.
static_assert(member_count<OverviewKey>() == 6);
// A member added to either struct stops the build at these counts until keys_equal is revisited; a
// field left out there would let refresh_overview keep stale curves.
static_assert(member_count<ChainOutput>() == 6);

// Comparing the channel counts first keeps b.channels[i] in range in the loop. Channels are
// matched by position, so the same outputs in another order count as different.
bool keys_equal(const OverviewKey& a, const OverviewKey& b) {
    if (a.audio_output != b.audio_output || !(a.device == b.device) || a.slot != b.slot ||
        a.rate_192k != b.rate_192k || a.excluded != b.excluded ||
        a.channels.size() != b.channels.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        const auto& x = a.channels[i];
        const auto& y = b.channels[i];
        if (x.muted != y.muted || x.hidden_by_default != y.hidden_by_default ||
            x.index != y.index || x.name != y.name || x.source != y.source ||
            !derived::chain_input_equals(x.chain, y.chain)) {
            return false;
        }
    }
    return true;
}

// A trace of `values` in the storage of one the last recomputation left.
ChainTrace trace_of(OverviewWork& work, std::span<const std::complex<double>> values) {
    ChainTrace trace;
    if (!work.spare_traces.empty()) {
        trace = std::move(work.spare_traces.back());
        work.spare_traces.pop_back();
        // A spare may have belonged to an output, and a sum sets neither of these fields, so old
        // values would otherwise stay on the sum's trace.
        trace.output.reset();
        trace.delay_s.reset();
    }
    dsp::to_db_phase(dsp::simd::simd_level(), values, work.eval_scratch, trace.magnitude_db,
                     trace.phase_deg);
    return trace;
}

// Hidden and muted outputs, and those without a source, get no trace and add to no sum. Responses
// are cached per output, so hiding one of four visible outputs evaluates no chain again: the other
// three come from work.cache, and only their decibel curves and the sums are redone.
void recompute(Overview& overview, OverviewKey&& key) {
    OverviewWork& work = overview.work;
    const std::pair<DeviceId, ProfileId> identity{key.device, key.slot};
    // A selection made before the first computation survives, as there is no earlier identity; a
    // later change of device or slot drops it, since output numbers then refer to another profile.
    if (work.identity && !(*work.identity == identity)) {
        overview.highlight.reset();
        overview.selected.reset();
    }
    work.identity = identity;

    const auto rate = key.rate_192k ? dsp::SampleRate::Sr192 : dsp::SampleRate::Sr96;
    if (!work.grid || work.grid->rate != rate) {
        work.grid = dsp::new_log_grid(20.0F, 20000.0F, 1024, rate);
    }
    if (!work.fft_plans) {
        work.fft_plans = std::make_unique<dsp::FftPlans>();
    }
    ++work.generation;
    const dsp::LogGrid& grid = *work.grid;

    // The old traces go to the spare list before new ones are built, so that trace_of can reuse
    // their buffers.
    if (overview.traces) {
        for (auto* list : {&overview.traces->outputs, &overview.traces->sums}) {
            for (auto& trace : *list) {
                work.spare_traces.push_back(std::move(trace));
            }
        }
    }
    SignalChainTraces traces;
    traces.frequencies = grid.frequencies;
    traces.generation = work.generation;
    if (key.audio_output == AudioOutput::Digital) {
        traces.bypassed = true;
    } else {
        const double fs = key.rate_192k ? 192000.0 : 96000.0;
        const std::size_t n = grid.size();
        bool left_used = false;
        bool right_used = false;
        for (const auto& channel : key.channels) {
            if (channel.source == ChannelSource::None || channel.muted ||
                key.excluded.contains(channel.index)) {
                continue;
            }
            const auto slot = static_cast<std::size_t>(channel.index);
            // The cache is indexed by output index, not by position in key.channels: if output 3
            // comes first, the cache grows to four entries and 0 to 2 stay empty until needed.
            if (work.cache.size() <= slot) {
                work.cache.resize(slot + 1);
            }
            auto& entry = work.cache[slot];
            // Visibility plays no part in this test, so an output that was hidden for a while can
            // still find its response here.
            const bool valid = entry && entry->frequencies == grid.frequencies &&
                               derived::chain_input_equals(entry->chain, channel.chain);
            if (!valid) {
                // Derived into the entry's own list, so a changed output keeps its storage.
                derived::DerivedTrace derived_trace;
                if (entry) {
                    derived_trace.values = std::move(entry->response);
                }
                derived::derived_traces_into(channel.chain, grid, work.fir_spectra,
                                             work.derived_cache, *work.fft_plans,
                                             work.derived_scratch, derived_trace);
                entry = OverviewCacheEntry{std::move(derived_trace.values), channel.chain,
                                           grid.frequencies, derived_trace.delay_samples};
                ++work.evaluations;
            }
            if (!entry) {
                stop_on_broken_invariant("filled just above");
            }
            ChainTrace trace = trace_of(work, entry->response);
            trace.output = channel.index;
            // Samples divided by samples per second give seconds: 96 samples at 96000 Hz are 0.001
            // s.
            trace.delay_s = entry->delay_samples / fs;
            // The value 2 marks a single output; append_sum uses 0 for the left sum and 1 for the
            // right.
            trace.sum_side = 2;
            trace.source = static_cast<std::uint8_t>(channel.source);
            traces.outputs.push_back(std::move(trace));
            // Adds complex responses, not decibels, so phase counts: 1 and 1 give 2, about 6 dB
            // more, while 1 and -1 cancel to 0. The buffer is zeroed at the first contribution
            // because it still holds the previous recomputation's sum.
            const auto add = [&](std::vector<std::complex<double>>& sum, bool& used) {
                if (!used) {
                    sum.assign(n, std::complex<double>(0.0, 0.0));
                    used = true;
                }
                dsp::simd::complex_add_assign(dsp::simd::simd_level(), sum, entry->response);
            };
            if (channel.source == ChannelSource::Left || channel.source == ChannelSource::Both) {
                add(work.left_sum, left_used);
            }
            if (channel.source == ChannelSource::Right || channel.source == ChannelSource::Both) {
                add(work.right_sum, right_used);
            }
        }
        const auto append_sum = [&](const std::vector<std::complex<double>>& sum, bool used,
                                    std::uint8_t side) {
            // A side that no output fed gets no trace; its buffer was not zeroed this time and may
            // hold an older sum.
            if (used) {
                ChainTrace trace = trace_of(work, sum);
                trace.sum_side = side;
                trace.source = 255;
                traces.sums.push_back(std::move(trace));
            }
        };
        append_sum(work.left_sum, left_used, 0);
        append_sum(work.right_sum, right_used, 1);
    }
    overview.traces = std::move(traces);
    // The key can be moved from only now, after the loop has read its channels and exclusions.
    work.key = std::move(key);
}

}  // namespace

// Colours repeat once the palette is used up: an index equal to its size gets the colour of output
// 0.
ui::Color output_colour(OutputIndex index) {
    return OUTPUT_COLOURS[static_cast<std::size_t>(index % OUTPUT_COLOURS.size())];
}

Overview initial_overview(const config::OverviewExclusions& stored) {
    Overview overview;
    overview.exclusions.stored = stored;
    return overview;
}

// For slot 2 the key is the formatted serial number followed by "/2". Lookup, removal and storing
// share this function, so a new format would no longer find choices saved under the old one.
std::string override_key_text(const dsp_protocol::SerialNumber& serial, ProfileId slot) {
    return dsp_protocol::format_serial_number(serial) + "/" +
           std::to_string(static_cast<unsigned>(slot));
}

// Returns null when the profile has no override. The pointer refers into one of the two tables and
// must not be kept across a change to them; toggle_output copies the value first.
const OutputOverride* find_output_override(const OverviewExclusions& exclusions,
                                           const DeviceId& device, ProfileId slot) {
    if (const auto* physical = std::get_if<DeviceId::Physical>(&device.value)) {
        const auto found = exclusions.stored.find(override_key_text(physical->serial_number, slot));
        return found == exclusions.stored.end() ? nullptr : &found->second;
    }
    // Demo units are told apart by model alone, so two of the same model share their choices for a
    // slot.
    const auto found = exclusions.demo.find({model_of(device), slot});
    return found == exclusions.demo.end() ? nullptr : &found->second;
}

void remove_output_override(OverviewExclusions& exclusions, const DeviceId& device,
                            ProfileId slot) {
    if (const auto* physical = std::get_if<DeviceId::Physical>(&device.value)) {
        // Removing an entry that does not exist leaves changed as it was, and so does a demo
        // unit's removal below.
        if (exclusions.stored.erase(override_key_text(physical->serial_number, slot)) > 0) {
            exclusions.changed = true;
        }
        return;
    }
    exclusions.demo.erase({model_of(device), slot});
}

// An explicit choice wins over the default: an output hidden by default is shown if included holds
// its index. If both sets held it, excluded would win.
bool output_hidden(const OutputOverride* override_, const ChainOutput& output) {
    if (override_ != nullptr) {
        if (override_->excluded.contains(output.index)) {
            return true;
        }
        if (override_->included.contains(output.index)) {
            return false;
        }
    }
    return output.hidden_by_default;
}

// Packs a message into two integers for chain_event_message to turn back. The kind is the
// alternative's position in OverviewMessage, so reordering that variant means renumbering the
// cases there. The pair {1, 1} decodes to ShowPhase{true}.
ChainEventWords chain_event_words(const OverviewMessage& message) {
    const std::uint64_t kind = message.index();
    const std::uint64_t value = std::visit(
        Overloaded{[](const SelectSide& m) { return static_cast<std::uint64_t>(m.side); },
                   [](const ShowPhase& m) { return std::uint64_t{m.phase ? 1U : 0U}; },
                   [](const ToggleOutput& m) { return std::uint64_t{m.index}; },
                   [](const SelectOutput& m) { return std::uint64_t{m.index}; },
                   [](const HoverOutput& m) { return std::uint64_t{m.index}; },
                   [](const UnhoverOutput& m) { return std::uint64_t{m.index}; },
                   [](const OpenInFilterEditor&) { return std::uint64_t{0}; }},
        message);
    return {kind, value};
}

// Unknown kinds and side values above 2 give nullopt. Output indices pass unchecked, so
// toggle_output and open_in_filter_editor look them up in the chain themselves.
std::optional<OverviewMessage> chain_event_message(std::uint64_t kind, std::uint64_t value) {
    const auto index = static_cast<OutputIndex>(value);
    switch (kind) {
        case 0:
            if (value > 2) {
                return std::nullopt;
            }
            return SelectSide{static_cast<ChainSide>(value)};
        case 1:
            return ShowPhase{value != 0};
        case 2:
            return ToggleOutput{index};
        case 3:
            return SelectOutput{index};
        case 4:
            return HoverOutput{index};
        case 5:
            return UnhoverOutput{index};
        case 6:
            return OpenInFilterEditor{};
        default:
            return std::nullopt;
    }
}

namespace {

std::optional<OutputIndex> hover_output(Overview& overview, const HoverOutput& hover) {
    overview.highlight = hover.index;
    overview.legend_hover = true;
    return std::nullopt;
}

std::optional<OutputIndex> select_output(Overview& overview, const SelectOutput& pick) {
    overview.highlight = pick.index;
    overview.legend_hover = false;
    overview.selected = pick.index;
    return std::nullopt;
}

// Clears the highlight only if it still belongs to the output being left. When the pointer moves
// from output 1 to 2 and the enter for 2 arrives first, the late exit for 1 leaves 2 highlighted.
std::optional<OutputIndex> unhover_output(Overview& overview, const UnhoverOutput& unhover) {
    if (overview.highlight == unhover.index) {
        overview.highlight.reset();
    }
    return std::nullopt;
}

// The output the filter editor opens on: the selected one while the chain still has it.
std::optional<OutputIndex> open_in_filter_editor(const Overview& overview) {
    if (!overview.selected) {
        return 0;
    }
    const OutputIndex k = *overview.selected;
    // Without a chain there is nothing to check the selection against, so it is passed on as it
    // is.
    if (!overview.chain) {
        return k;
    }
    const auto& outputs = overview.chain->outputs;
    const bool known = std::any_of(outputs.begin(), outputs.end(),
                                   [k](const ChainOutput& o) { return o.index == k; });
    return known ? k : 0;
}

// Keeps a physical unit's choice in the configuration's bounded table, a demo unit's in memory.
void store_output_override(OverviewExclusions& exclusions, const OverviewChain& chain,
                           OutputOverride next) {
    if (const auto* physical = std::get_if<DeviceId::Physical>(&chain.device.value)) {
        const std::string key = override_key_text(physical->serial_number, chain.slot);
        const auto existing = exclusions.stored.find(key);
        if (existing != exclusions.stored.end() && existing->second == next) {
            return;
        }
        // The limit applies to new keys only: with the table full, a profile already in it can
        // still be updated, while another is refused.
        if (existing == exclusions.stored.end() &&
            exclusions.stored.size() >= config::max_overview_exclusions) {
            log::warn(log_target,
                      "Overview outputs not kept: the configuration holds as many profiles' "
                      "choices as it can",
                      {{"key", key}, {"limit", config::max_overview_exclusions}});
            exclusions.refused = true;
            return;
        }
        exclusions.stored.insert_or_assign(key, std::move(next));
        exclusions.changed = true;
    } else {
        exclusions.demo.insert_or_assign({model_of(chain.device), chain.slot}, std::move(next));
    }
}

// Flips the visibility recorded in the current chain. A visible output that is shown by default
// goes into excluded; toggled again after a refresh, it is back at its default and in neither set.
std::optional<OutputIndex> toggle_output(Overview& overview, const ToggleOutput& toggle) {
    const OutputIndex k = toggle.index;
    overview.selected = k;
    if (!overview.chain) {
        return std::nullopt;
    }
    const OverviewChain& chain = *overview.chain;
    const auto found = std::find_if(chain.outputs.begin(), chain.outputs.end(),
                                    [k](const ChainOutput& o) { return o.index == k; });
    if (found == chain.outputs.end()) {
        return std::nullopt;
    }
    const bool shown = !chain.hidden.contains(k);
    auto& exclusions = overview.exclusions;
    OutputOverride next;
    if (const auto* current = find_output_override(exclusions, chain.device, chain.slot)) {
        next = *current;
    }
    next.included.erase(k);
    next.excluded.erase(k);
    if (shown != found->hidden_by_default) {
        // Hiding one shown by default, or showing one hidden by default.
        (shown ? next.excluded : next.included).insert(k);
    }
    // Two empty sets say nothing beyond the defaults, so the entry is removed, which also frees
    // room in the bounded table.
    if (next.included.empty() && next.excluded.empty()) {
        remove_output_override(exclusions, chain.device, chain.slot);
    } else {
        store_output_override(exclusions, chain, std::move(next));
    }
    return std::nullopt;
}

}  // namespace

// Only OpenInFilterEditor yields an index, the output to open; the other messages change the
// Overview and return nullopt.
std::optional<OutputIndex> overview_update(Overview& overview, const OverviewMessage& message) {
    using Opened = std::optional<OutputIndex>;
    return std::visit(
        Overloaded{[&](const SelectSide& m) -> Opened {
                       overview.side = m.side;
                       return std::nullopt;
                   },
                   [&](const ShowPhase& m) -> Opened {
                       overview.show_phase = m.phase;
                       return std::nullopt;
                   },
                   [&](const HoverOutput& m) { return hover_output(overview, m); },
                   [&](const SelectOutput& m) { return select_output(overview, m); },
                   [&](const UnhoverOutput& m) { return unhover_output(overview, m); },
                   [&](const OpenInFilterEditor&) { return open_in_filter_editor(overview); },
                   [&](const ToggleOutput& m) { return toggle_output(overview, m); }},
        message);
}

// Outputs for which output_chain yields no OutputChain are skipped, so a record's position may
// differ from its index and lookups must compare index.
std::vector<ChainOutput> overview_channels(const editor::ProfileEditor& editor) {
    std::vector<ChainOutput> channels;
    const auto rate = editor.sampling_rate.current;
    for (std::size_t k = 0; k < editor.outputs.size(); ++k) {
        auto chain = editor::output_chain(editor, true, k, rate);
        const auto* output_chain = std::get_if<editor::OutputChain>(&chain);
        if (output_chain == nullptr) {
            continue;
        }
        const auto& output = editor.outputs[k];
        ChainOutput record;
        record.name =
            output.name.empty() ? editor::output_label(k) : std::string(output.name.text());
        record.index = k;
        record.muted = muted_output(*output_chain);
        // Hidden by default means unconfigured: a name, an EQ filter, applied FIR taps or a high
        // or low pass is each enough to show the output.
        record.hidden_by_default = output.name.empty() && output.eq.filters.empty() &&
                                   (!output.fir.applied_taps || output.fir.applied_taps->empty()) &&
                                   !output_chain->high_pass && !output_chain->low_pass;
        record.source = output_chain->source;
        // output_chain points into chain, so this move has to follow the last read through it.
        record.chain = std::move(chain);
        channels.push_back(std::move(record));
    }
    return channels;
}

// Without a source only the highlight is dropped. Chain, traces and selection stay, so coming back
// to an unchanged profile needs no recomputation.
void refresh_overview(Overview& overview, const std::optional<OverviewSource>& source) {
    if (!source || source->editor == nullptr) {
        overview.highlight.reset();
        return;
    }
    const editor::ProfileEditor& editor = *source->editor;
    const ProfileId slot = editor.slot;

    OverviewChain chain;
    chain.outputs = overview_channels(editor);
    chain.bypassed = editor.audio_output.current == AudioOutput::Digital;
    chain.device = source->device;
    chain.slot = slot;
    const OutputOverride* override_ =
        find_output_override(overview.exclusions, source->device, slot);
    for (const auto& output : chain.outputs) {
        if (output_hidden(override_, output)) {
            chain.hidden.insert(output.index);
        }
    }
    // Must run before overview.chain is replaced below, since it compares the old device and slot
    // with the new ones.
    if (overview.chain &&
        (!(overview.chain->device == chain.device) || overview.chain->slot != slot)) {
        overview.highlight.reset();
        overview.selected.reset();
    }

    OverviewKey key;
    // Copied, not moved, because chain itself still goes into the Overview below.
    key.channels = chain.outputs;
    key.excluded = chain.hidden;
    key.rate_192k = editor.sampling_rate.current == dsp::SampleRate::Sr192;
    key.audio_output = editor.audio_output.current;
    key.device = source->device;
    key.slot = slot;
    overview.chain = std::move(chain);

    if (overview.work.key && keys_equal(*overview.work.key, key)) {
        return;
    }
    recompute(overview, std::move(key));
}

}  // namespace quorvane::screen::overview
