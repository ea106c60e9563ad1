#pragma once

#include <cstdint>

#include <quorvane/app/app_state.hpp>

// The main window's one fit to its content in a configuration's life, and the selection kept
// valid when units go.
namespace quorvane {

enum class FitDecision : std::uint8_t { NotNow, Fit, SizedAlready };

FitDecision first_launch_fit_decision(AppState& state);

// The chain of main-window queries that ends in `Message::FitWindowToContent`; empty when the
// selected unit's screen has not been measured.
ui::Task fit_to_content_task(const AppState& state);

// Moves the selection from a unit that is gone to the first listed unit, or clears it and closes
// the filter-editor window.
ui::Task reselect_unit(AppState& state);

}  // namespace quorvane
