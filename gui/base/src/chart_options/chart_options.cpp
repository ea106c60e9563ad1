/*
 * Maps the chart editor's enumerations to words, picks the options record that belongs to an
 * editor type, and builds the default options for each type.
 */
#include <quorvane/base/chart_options.hpp>

namespace quorvane::chart_options {

std::string_view to_string(EditorType type) {
    switch (type) {
        case EditorType::Eq:
            return "Eq";
        case EditorType::Fir:
            return "Fir";
        case EditorType::Crossover:
            return "Crossover";
    }
    // Reached only by a value outside the enumeration, which is treated as Eq, as in options_of.
    return "Eq";
}

std::string_view stored_word(FrequencyRange range) {
    return range == FrequencyRange::Full ? "full" : "low";
}

std::string_view stored_word(MagnitudeRange range) {
    switch (range) {
        case MagnitudeRange::Fine:
            return "fine";
        case MagnitudeRange::Standard:
            return "standard";
        case MagnitudeRange::Wide:
            return "wide";
    }
    return "wide";
}

ChartOptions& options_of(ChartOptionsByType& all, EditorType type) {
    switch (type) {
        case EditorType::Eq:
            return all.eq;
        case EditorType::Fir:
            return all.fir;
        case EditorType::Crossover:
            return all.crossover;
    }
    return all.eq;
}

const ChartOptions& options_of(const ChartOptionsByType& all, EditorType type) {
    // Shares the switch above; the cast is harmless because that overload only selects a member
    // and the result is const again.
    return options_of(const_cast<ChartOptionsByType&>(all), type);
}

// Phase starts visible for Fir alone, and Crossover alone starts with the wide magnitude range;
// other fields keep their own initial values.
ChartOptions default_chart_options(EditorType type) {
    ChartOptions options;
    options.show_phase = type == EditorType::Fir;
    options.magnitude =
        type == EditorType::Crossover ? MagnitudeRange::Wide : MagnitudeRange::Standard;
    return options;
}

ChartOptionsByType default_chart_options_by_type() {
    // Filled by position: Crossover comes before Fir here, unlike in the switches.
    return {false, default_chart_options(EditorType::Eq),
            default_chart_options(EditorType::Crossover), default_chart_options(EditorType::Fir)};
}

}  // namespace quorvane::chart_options
