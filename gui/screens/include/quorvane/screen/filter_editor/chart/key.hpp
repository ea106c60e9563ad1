// What the filter-editor chart was built for: the designed input of the open editor, the
// channel's chain while it is shown, and where the channel sits.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/screen/editor/chain.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <quorvane/widget/chart/state.hpp>

namespace quorvane::widget::chart {

using screen::editor::ChannelChain;
using screen::editor::DesignedSections;

struct EqInput {
    std::vector<DesignedSections> filters;  // every band, each with its enabled flag
    std::optional<DesignedSections> new_filter;
};
struct CrossoverInput {
    std::optional<DesignedSections> high_pass;  // absent when off or not designable
    std::optional<DesignedSections> low_pass;
};
struct FirInput {
    screen::filter_editor::editor_type::fir::SharedTaps taps;  // compared by identity
    bool enabled = true;
};
using EditorInput = std::variant<EqInput, CrossoverInput, FirInput>;

bool editor_input_equals(const EditorInput& a, const EditorInput& b);

// Which trace the editor puts in focus: a mode word and an index word (Filter only).
struct EditorFocus {
    static constexpr std::uint64_t total = 0;
    static constexpr std::uint64_t new_filter = 1;
    static constexpr std::uint64_t filter = 2;
    static constexpr std::uint64_t none = ~std::uint64_t{0};

    std::uint64_t mode = none;
    std::uint64_t index = 0;

    static EditorFocus filter_at(std::uint64_t i) { return {filter, i}; }
};
bool focus_equals(const EditorFocus& a, const EditorFocus& b);
// The chart's selection of a focus, and back.
ChartSelection selection_of(const EditorFocus& focus);

struct ChartKey {
    std::optional<ChannelChain> chain;  // only while show_chain is on
    EditorInput input;
    std::uint64_t channel = 0;
    std::uint8_t slot = 1;
    dsp_device::session::DeviceId device;
    EditorType editor_type = EditorType::Eq;
    bool output = true;
    bool rate_192k = true;
};

}  // namespace quorvane::widget::chart
