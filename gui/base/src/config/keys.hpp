// The configuration file's keys, each spelled once: the reader, the writer, the migrations and the
// first layout's reader take them from here, so a key renamed or added is one edit.
#pragma once

// Arrays of char, so each converts to the std::string keys of the tables and the writer.
namespace quorvane::config::keys {

inline constexpr char version[] = "version";

namespace app {
inline constexpr char table[] = "app";
inline constexpr char show_safety_message_on_startup[] = "show_safety_message_on_startup";
inline constexpr char check_for_updates_on_startup[] = "check_for_updates_on_startup";
inline constexpr char log_level[] = "log_level";
inline constexpr char show_notes[] = "show_notes";
inline constexpr char chart_options[] = "chart_options";
inline constexpr char overview_exclusions[] = "overview_exclusions";
// The first layout's name of the safety message's flag, renamed by the third.
inline constexpr char show_startup_message[] = "show_startup_message";
}  // namespace app

// [app.chart_options] and its table per editor type.
namespace chart_options {
inline constexpr char show_chain[] = "show_chain";
inline constexpr char eq[] = "eq";
inline constexpr char crossover[] = "crossover";
inline constexpr char fir[] = "fir";
inline constexpr char show_phase[] = "show_phase";
inline constexpr char show_all_traces[] = "show_all_traces";
inline constexpr char range[] = "range";
inline constexpr char magnitude[] = "magnitude";
}  // namespace chart_options

// An entry of [app.overview_exclusions].
namespace overview_exclusion {
inline constexpr char included[] = "included";
inline constexpr char excluded[] = "excluded";
}  // namespace overview_exclusion

namespace window {
inline constexpr char table[] = "window";
inline constexpr char position[] = "position";
inline constexpr char size[] = "size";
inline constexpr char filter_editor_position[] = "filter_editor_position";
inline constexpr char filter_editor_size[] = "filter_editor_size";
inline constexpr char telemetry_position[] = "telemetry_position";
inline constexpr char telemetry_size[] = "telemetry_size";
inline constexpr char scale_factor[] = "scale_factor";
inline constexpr char fitted_once[] = "fitted_once";
}  // namespace window

}  // namespace quorvane::config::keys
