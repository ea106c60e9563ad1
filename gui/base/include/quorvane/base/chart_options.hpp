#pragma once

#include <cstdint>
#include <string_view>

// The display options of the filter editor's charts, one record per chart type, as the
// configuration keeps them in its `chart_options` table.
namespace quorvane::chart_options {

enum class EditorType : std::uint8_t { Eq = 0, Fir = 1, Crossover = 2 };
enum class FrequencyRange : std::uint8_t { Low = 0, Full = 1 };
enum class MagnitudeRange : std::uint8_t { Fine = 0, Standard = 1, Wide = 2 };

std::string_view to_string(EditorType type);         // "Eq", "Fir", "Crossover"
std::string_view stored_word(FrequencyRange range);  // "low", "full"
std::string_view stored_word(MagnitudeRange range);  // "fine", "standard", "wide"

struct ChartOptions {
    bool show_chain = false;  // meaningless inside ChartOptionsByType: the shared flag holds it
    bool show_phase = false;
    bool show_all_traces = false;
    FrequencyRange range = FrequencyRange::Full;
    MagnitudeRange magnitude = MagnitudeRange::Standard;
    friend bool operator==(const ChartOptions&, const ChartOptions&) = default;
};

struct ChartOptionsByType {
    bool show_chain = false;
    ChartOptions eq;
    ChartOptions crossover;
    ChartOptions fir;
    friend bool operator==(const ChartOptionsByType&, const ChartOptionsByType&) = default;
};

// The record of one chart type.
ChartOptions& options_of(ChartOptionsByType& all, EditorType type);
const ChartOptions& options_of(const ChartOptionsByType& all, EditorType type);

ChartOptions default_chart_options(EditorType type);
// show_chain off and each type's defaults.
ChartOptionsByType default_chart_options_by_type();

}  // namespace quorvane::chart_options
