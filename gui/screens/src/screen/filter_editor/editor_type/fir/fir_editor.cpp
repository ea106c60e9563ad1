/*
 * Keeps a FIR editor's draft (`working`), its applied taps and its stored filter in step with each
 * other. Taps are held as doubles and narrowed to float on the way out, where a value that doesn't
 * fit stops the program. Applied lists sit behind shared pointers to const and are replaced, not
 * edited, so two editors can share one and comparing pointers is enough to see a change. The
 * functions here that assign `working` call refresh_fir_text afterwards, so that the text follows
 * the numbers.
 */
#include <cmath>
#include <limits>
#include <utility>

#include <dsp_protocol/profile/section.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/coefficient_input.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_editor.hpp>
#include <quorvane/stop.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {

namespace profile = dsp_protocol::profile;

std::pair<SharedTaps, bool> arc_taps_from_vec(profile::FirFilter filter) {
    std::vector<double> widened(filter.taps.begin(), filter.taps.end());
    // An empty list counts as enabled whatever the flag says: no taps with `enabled` false gives
    // true.
    const bool enabled = filter.enabled || filter.taps.empty();
    return {std::make_shared<const std::vector<double>>(std::move(widened)), enabled};
}

FirEditor fir_editor_from_filter(profile::FirFilter stored) {
    FirEditor editor;
    auto [taps, enabled] = arc_taps_from_vec(stored);
    // Copied out before the next line moves the pointer away; `stored` is moved last, once its
    // taps have been read.
    editor.working = *taps;
    editor.applied_taps = std::move(taps);
    editor.applied_enabled = enabled;
    editor.stored = std::move(stored);
    refresh_fir_text(editor);
    return editor;
}

FirEditor fir_editor_from_taps(std::vector<float> taps, bool enabled) {
    return fir_editor_from_filter(profile::FirFilter{std::move(taps), enabled});
}

profile::FirFilter fir_taps_from_editor(const std::vector<double>& taps, bool enabled) {
    // Narrowed by the range constructor (no zero fill), then checked without an early exit so
    // both loops vectorise: every draft estimate narrows every tap.
    profile::FirFilter filter{std::vector<float>(taps.begin(), taps.end()), enabled};
    constexpr float max_f32 = std::numeric_limits<float>::max();
    int not_finite = 0;
    for (const float tap : filter.taps) {
        // Written as a negated <= so that NaN, for which the comparison is false, is caught along
        // with the infinities.
        not_finite |= static_cast<int>(!(std::fabs(tap) <= max_f32));
    }
    if (not_finite != 0) {
        quorvane::stop_on_broken_invariant("coefficients are checked to fit an f32");
    }
    return filter;
}

const std::vector<float>& narrowed_applied_taps(const FirEditor& editor) {
    // The memo holds its source list, so an equal pointer is the same, unchanged list.
    if (editor.narrowed == nullptr || editor.narrowed->source != editor.applied_taps) {
        editor.narrowed = std::make_shared<const NarrowedTaps>(NarrowedTaps{
            editor.applied_taps, fir_taps_from_editor(*editor.applied_taps, true).taps});
    }
    return editor.narrowed->taps;
}

std::string format_coefficients(const std::vector<double>& values) {
    std::string text;
    text.reserve(values.size() * 15);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text.push_back('\n');
        }
        text += eq_filters::filter_type::format_coefficient(values[i]);
    }
    return text;
}

void refresh_fir_text(FirEditor& editor) {
    const auto* values = std::get_if<std::vector<double>>(&editor.working);
    if (values == nullptr) {
        return;
    }
    if (editor.content) {
        editor.content->replace_text(format_coefficients(*values));
        return;
    }
    // With no live content, dropping the saved text makes fir_editor_content format `working`
    // afresh. The cursor position is kept, but a selection made in the old text need not fit the
    // new one.
    editor.saved_text.reset();
    if (editor.saved_cursor) {
        editor.saved_cursor->selection.reset();
    }
}

void copy_fir_filter(FirEditor& target, const FirEditor& source) {
    target.applied_taps = source.applied_taps;
    target.applied_enabled = source.applied_enabled;
    // Taken from the source's applied list, not its draft: unapplied edits don't cross over, and
    // the target's own draft is overwritten. `stored` stays as it is.
    target.working = *source.applied_taps;
    refresh_fir_text(target);
}

void fir_revert_to_stored(FirEditor& editor) {
    auto [taps, enabled] = arc_taps_from_vec(editor.stored);
    editor.working = *taps;
    editor.applied_taps = std::move(taps);
    editor.applied_enabled = enabled;
    refresh_fir_text(editor);
}

void commit_fir_text(FirEditor& editor) {
    const auto* working = std::get_if<std::vector<double>>(&editor.working);
    if (working == nullptr) {
        return;
    }
    const auto& applied = *editor.applied_taps;
    // The list is replaced only on a real change, so a commit without one keeps the pointer, and
    // with it the memo in narrowed_applied_taps.
    bool differs = working->size() != applied.size();
    for (std::size_t i = 0; !differs && i < working->size(); ++i) {
        // NaN differs from everything, itself included.
        differs = !((*working)[i] == applied[i]);
    }
    if (differs) {
        editor.applied_taps = std::make_shared<const std::vector<double>>(*working);
        refresh_fir_text(editor);
    }
}

}  // namespace quorvane::screen::filter_editor::editor_type::fir
