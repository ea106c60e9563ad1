// The chart state's computations: mappings, trace paths, the total response, the drawing list
// and the invalidation of drawing caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <quorvane/widget/chart/state.hpp>
#include <ui/color.hpp>

namespace quorvane::widget::chart {

// Rebuilds the four mappings and x_positions from the view, the ranges and the plot size.
void refresh_chart_transforms(ChartState& state);

// The magnitude line and phase runs of `response` in the state's view, clamped to −H..2H and
// thinned. A NaN magnitude logs "Chart path contained a non-finite value" and leaves the
// magnitude line empty. `out`'s storage is reused.
void build_trace_path_into(ChartState& state, const Response& response, TracePath& out);
TracePath build_trace_path(ChartState& state, const Response& response);

// The flat response (1 + 0i, 0 dB, 0°) over `frequencies`, in the buffers' storage.
Response unity_response(const FrequencyList& frequencies, TotalBuffers& buffers);

// The total of the traced responses and the extra response into total_path; empties the total
// trace's caches.
void evaluate_chart_responses(ChartState& state);

// Makes the list exactly `count` long; new records are empty with fresh cache ids.
void resize_filter_traces(std::vector<FilterTrace>& caches, std::size_t count);

// The default window of `range`, stored when it differs (or the flag byte is set) with the
// transforms refreshed and paths_dirty set; the drawing caches are emptied in every case.
void reset_chart_view(ChartCell& cell, FrequencyRange range);

// Empties the label geometry, the tick set, every trace cache, the legend and the hover tags.
void invalidate_chart_caches(ChartCell& cell, ChartState& state);
// Empties every trace record's geometry, marks its meshes stale, empties highlight_geometry.
void clear_trace_caches(TraceCaches& caches);
// Empties the caches that show the old and the new selection (each once).
void invalidate_highlight_caches(TraceCaches& caches, ChartSelection old_selection,
                                 ChartSelection new_selection);

// Rebuilds every path (filter paths only where needed), the total, the trace records' length,
// and clears paths_dirty.
void rebuild_all_paths(ChartState& state);
// Builds only the filter paths that are missing and now needed.
void rebuild_dirty_paths(ChartState& state);

void trace_list_into(const ChartState& state, std::vector<TraceSlot>& out);
std::vector<TraceSlot> trace_list(const ChartState& state);

// The path and the trace record a slot draws (null when it has none).
const TracePath* slot_path(const ChartState& state, const TraceSlot& slot);
FilterTrace* slot_record(ChartState& state, const TraceSlot& slot);
const FilterTrace* slot_record(const ChartState& state, const TraceSlot& slot);
// The colour a slot is drawn in: the total in the total colour, the extra in its own.
ui::Color slot_colour(const TraceSlot& slot, const TracePath& path);

// The mesh caches of the drawing list in order, empty and missing ones left out.
std::vector<ui::MeshCache> collect_trace_geometry(const ChartState& state);
void collect_trace_geometry_into(const ChartState& state, const std::vector<TraceSlot>& slots,
                                 std::vector<ui::MeshCache>& out);

struct LegendEntry {
    std::string label;
    ui::Color colour;
    friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};
std::vector<LegendEntry> legend_entries(const ChartState& state);

// Tessellates every slot of the drawing list whose mesh is missing or stale; translucent
// colours are blended over `plot_background` first.
void build_trace_meshes(ChartState& state, ui::Color plot_background);
// The same with the drawing list kept in `slots`.
void build_trace_meshes(ChartState& state, ui::Color plot_background,
                        std::vector<TraceSlot>& slots);

}  // namespace quorvane::widget::chart
