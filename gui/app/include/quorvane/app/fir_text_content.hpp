// The FIR editor's coefficient box is one text content for the whole application: it lives in
// the channel the filter-editor window shows and moves when that channel changes.
#pragma once

#include <quorvane/app/app_state.hpp>

namespace quorvane {

// Takes the content out of every channel that is not the one shown (keeping its text, cursor
// and selection as plain values) and hands one of them to the shown channel when it has none.
// With the window closed, or showing no FIR editor, no content stays alive.
void move_fir_text_content(AppState& state);

// The number of FIR text contents held by all units' channels.
std::size_t live_fir_text_contents(const AppState& state);

}  // namespace quorvane
