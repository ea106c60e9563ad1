// A channel's FIR filter as the filter editor holds it: the stored filter, the applied taps the
// profile carries (shared, never changed once built), and what the coefficient text reads as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <dsp_protocol/profile/channel.hpp>
#include <gui_widget/toast.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {

using SharedTaps = std::shared_ptr<const std::vector<double>>;

// The coefficient text does not read as numbers; the 1-based line of the first failure.
struct Unparsable {
    std::size_t error_line = 0;
    friend constexpr bool operator==(Unparsable, Unparsable) = default;
};
using Working = std::variant<std::vector<double>, Unparsable>;

// The applied taps narrowed to f32, built once per applied list (`source`).
struct NarrowedTaps {
    SharedTaps source;
    std::vector<float> taps;
};

struct FirEditor {
    std::optional<ui::widget::text_editor::Cursor> saved_cursor;
    std::optional<std::string> saved_text;
    Working working;
    std::optional<ui::widget::text_editor::Content> content;  // built on first need
    std::uint8_t click_flag = 0;
    std::uint8_t shown = 0;
    dsp_protocol::profile::FirFilter stored;
    std::vector<gui_widget::Toast> toasts;
    SharedTaps applied_taps = std::make_shared<const std::vector<double>>();
    bool applied_enabled = true;
    // Made on first need for the applied list it names; a new applied list makes it stale.
    mutable std::shared_ptr<const NarrowedTaps> narrowed;
};

// The taps widened into one new shared list, with the filter's flag (true without taps).
std::pair<SharedTaps, bool> arc_taps_from_vec(dsp_protocol::profile::FirFilter filter);

// The editor of a stored filter: applied and working from it, no text content yet.
FirEditor fir_editor_from_filter(dsp_protocol::profile::FirFilter stored);
FirEditor fir_editor_from_taps(std::vector<float> taps, bool enabled);

// The taps narrowed to f32; a tap that is not f32-finite stops the process ("coefficients are
// checked to fit an f32").
dsp_protocol::profile::FirFilter fir_taps_from_editor(const std::vector<double>& taps,
                                                      bool enabled);

// `fir_taps_from_editor` of the applied taps, made once per applied list.
const std::vector<float>& narrowed_applied_taps(const FirEditor& editor);

// One value per line, no line feed after the last; an empty list gives "".
std::string format_coefficients(const std::vector<double>& values);

// Makes the text follow `working` (nothing while it does not parse).
void refresh_fir_text(FirEditor& editor);

// The target holds the source's applied taps (the same list) and flag, working a copy of them.
void copy_fir_filter(FirEditor& target, const FirEditor& source);

// Applied and working back to the stored filter.
void fir_revert_to_stored(FirEditor& editor);

// Applied taps from a working list that differs from them (count, or a value, NaN included).
void commit_fir_text(FirEditor& editor);

}  // namespace quorvane::screen::filter_editor::editor_type::fir
