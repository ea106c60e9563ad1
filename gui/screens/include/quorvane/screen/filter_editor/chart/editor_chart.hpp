// The filter-editor window's chart refresh: after every message it designs what the open editor
// edits, compares it with what the chart was built for, and rebuilds only the stages whose
// inputs changed (the view reset, the options, the grid, the responses and stability, the focus).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <dsp/eval.hpp>
#include <dsp/fir_spectrum.hpp>
#include <dsp/grid.hpp>
#include <dsp_protocol/profile/section.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/filter_editor/chart/key.hpp>
#include <quorvane/screen/filter_editor/derived.hpp>
#include <quorvane/widget/chart/state.hpp>

namespace quorvane::widget::chart {

// The refresh writes the chart state under the chart's own field names. In the editor's words:
// the focus is `selection` (`selection_of`: the total → Total, the new filter → Extra, filter i
// → FilterAt i); the per-filter paths are `trace_paths`; the new filter's response and path are
// `extra_response` and `extra_path`, the channel chain's `underlay_response` and
// `underlay_path`; the signal-chain, total and new-filter caches are `trace_caches.underlay`,
// `.total` and `.extra`, the focused filter's `trace_caches.highlight_geometry`; the plot
// width and height are `plot_size`; the view window is `view` and the magnitude range
// `magnitude`, each with its flag; the option bytes in force are `options`.

// ---- Stability -----------------------------------------------------------------------------

enum class StabilityClass : std::uint8_t { Clear = 0, Marginal = 1, Unstable = 2 };

struct StabilityFinding {
    std::size_t index = 0;
    double radius = 0.0;
    StabilityClass cls = StabilityClass::Clear;
    friend bool operator==(const StabilityFinding&, const StabilityFinding&) = default;
};

// The worst section judged on its single-precision poles (ties go to the later section); none
// when every section is clear.
std::optional<StabilityFinding> least_stable_section(
    std::span<const dsp_protocol::profile::Section> sections);

struct SectionStability {
    static constexpr std::uint64_t on_circle = 0;  // marginal, or a pole exactly on the circle
    static constexpr std::uint64_t growing = 1;    // a pole outside the circle
    static constexpr std::uint64_t clear = 2;

    std::uint64_t state = clear;
    double growth_time = 0.0;  // seconds to grow by 60 dB; state growing only
    std::uint64_t section = 0;
    double radius = 0.0;
    StabilityClass cls = StabilityClass::Clear;
    friend bool operator==(const SectionStability&, const SectionStability&) = default;
};

SectionStability section_stability(const std::optional<StabilityFinding>& finding,
                                   dsp::SampleRate rate);
SectionStability judge_sections(std::span<const dsp_protocol::profile::Section> sections,
                                dsp::SampleRate rate);

struct StabilityReport {
    struct Crossover {
        SectionStability high_pass;
        SectionStability low_pass;
        friend bool operator==(const Crossover&, const Crossover&) = default;
    };
    struct Eq {
        SectionStability new_filter;
        std::vector<SectionStability> filters;
        friend bool operator==(const Eq&, const Eq&) = default;
    };
    struct Fir {
        friend bool operator==(const Fir&, const Fir&) = default;
    };
    std::variant<Crossover, Eq, Fir> value = Eq{};
    friend bool operator==(const StabilityReport&, const StabilityReport&) = default;
};

// ---- Responses -----------------------------------------------------------------------------

struct CachedFilterResponse {
    DesignedSections sections;
    Response response;
    SectionStability stability;
};

// The three value lists of one response, kept with their storage.
struct ResponseLists {
    std::vector<dsp::Complex> values;
    std::vector<float> magnitude_db;
    std::vector<float> phase_deg;
};

struct ResponsePool {
    static constexpr std::size_t limit = 128;
    std::vector<ResponseLists> sets;  // last in, first out
    dsp::EvalScratch scratch;
};

// The pool's most recently returned lists, or new ones.
ResponseLists take_lists(ResponsePool& pool);
// Back to the pool while it holds fewer than 128 sets; freed otherwise.
void recycle_response(ResponsePool& pool, Response&& response);

// The trace palette: entry i mod 5 for EQ filter i.
ui::Color filter_palette(std::size_t index);
inline constexpr ui::Color high_pass_colour{1.0F, 30.0F / 255.0F, 30.0F / 255.0F, 1.0F};
inline constexpr ui::Color low_pass_colour{214.0F / 255.0F, 153.0F / 255.0F, 0.0F, 1.0F};
inline constexpr ui::Color chain_colour{232.0F / 255.0F, 224.0F / 255.0F, 208.0F / 255.0F, 0.85F};
inline constexpr ui::Color muted_chain_colour{232.0F / 255.0F, 224.0F / 255.0F, 208.0F / 255.0F,
                                              0.45F};

Response evaluate_pooled_response(const DesignedSections& sections, std::size_t index,
                                  const dsp::LogGrid& grid, ResponsePool& pool);
bool response_equals(const Response& a, const Response& b);
// An input's chain when `source` is none; an output's otherwise.
std::string chain_label(std::optional<dsp_protocol::profile::ChannelSource> source, bool muted);
inline constexpr char bypassed_chain_label[] = "Signal chain: bypassed (S/PDIF output)";

// ---- Grid ----------------------------------------------------------------------------------

struct GridRequest {
    std::uint64_t point_count = 0;
    ViewWindow window;
};

inline constexpr double marker_step_96k = 1.004149460304236;
inline constexpr double marker_step_192k = 1.00448953906483;
inline constexpr std::size_t notch_limit = 64;

// 2048 for a width that is not positive; else 2w raised to 1024, rounded up to a multiple of
// 256 and capped at 4096.
std::size_t grid_point_count(float width);

// ---- The record ----------------------------------------------------------------------------

struct EditorChart {
    EditorFocus focus;
    StabilityReport stability;
    std::vector<CachedFilterResponse> filter_cache;
    ResponsePool pool;
    dsp::GridScratch grid_scratch;
    std::vector<dsp::GridMarker> markers;
    screen::filter_editor::derived::FirSpectrumCache fir_spectra;
    screen::filter_editor::derived::DerivedCache derived_cache;
    screen::filter_editor::derived::DerivedScratch derived_scratch;
    std::optional<ChartKey> key;
    dsp::LogGrid grid;
    std::shared_ptr<ChartCell> cell;
    std::optional<dsp::LogGrid> spare_grid;
    GridRequest grid_request;
    dsp::FftPlans fft_plans;
};

// A chart cell holding `initial_chart_state` and the refresh's empty caches.
EditorChart initial_editor_chart();

// `initial_chart_state` with `plot_width` = width and its transforms computed, with new caches.
ChartCell fresh_chart_cell(float width);

bool collect_grid_markers(const ChartKey& key, EditorChart& chart);
ViewWindow target_window(const ChartState& state, dsp::SampleRate rate);
bool update_editor_grid(EditorChart& chart, dsp::SampleRate rate, bool markers_changed);
void rebuild_editor_grid(EditorChart& chart, float low, float high, std::size_t points,
                         dsp::SampleRate rate);
// Installs the grid and moves the view window with the rate (clamped otherwise).
void chart_set_grid(ChartCell& cell, const dsp::LogGrid& grid);

struct EditorTraces {
    std::vector<Response> responses;
    std::optional<Response> new_filter;
    std::optional<Response> chain;
    StabilityReport report;
};
EditorTraces evaluate_editor_traces(EditorChart& chart, const ChartKey& key);
void install_editor_traces(EditorChart& chart, EditorTraces&& traces);

// What the open editor edits, resolved by the caller; none when no channel is being edited.
struct EditorTarget {
    dsp_device::session::DeviceId device;
    const screen::editor::ProfileEditor* editor = nullptr;
    std::uint64_t channel = 0;
    EditorType editor_type = EditorType::Eq;
    bool output = true;
};

// Brings the chart in step with the target, its options and its focus.
void refresh_editor_chart(EditorChart& chart, const std::optional<EditorTarget>& target,
                          const ChartOptionsByType& options);

// The options in force for one editor type (the shared chain flag; no all-traces for FIR).
ChartOptions options_in_force(const ChartOptionsByType& options, EditorType type);

}  // namespace quorvane::widget::chart
