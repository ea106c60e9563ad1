#pragma once

#include <cstdint>

#include <quorvane/app/app_state.hpp>

// The main window's one fit to its content in a configuration's life.
namespace quorvane {

enum class FitDecision : std::uint8_t { NotNow, Fit, SizedAlready };

FitDecision first_launch_fit_decision(AppState& state);

// The chain of main-window queries that ends in `Message::FitWindowToContent`; empty when the
// selected unit's screen has not been measured.
ui::Task fit_to_content_task(const AppState& state);

}  // namespace quorvane
