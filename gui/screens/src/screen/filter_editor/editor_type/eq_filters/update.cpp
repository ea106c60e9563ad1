/*
 * Applies the EQ filter editor's messages to its state and returns what the caller still has to
 * do: a task to run, an outcome to pass on, or neither. eq_filters_update sends each message to
 * the new-filter and import handler, to the handler for one listed filter, or deals with it on the
 * spot. Changes to the filter list are followed by mirror(), which keeps a linked channel's list
 * the same. An import takes two messages: Import sets the shared busy flag and starts the task,
 * and Imported clears the flag and takes in the result.
 */
#include <algorithm>
#include <array>
#include <utility>

#include <quorvane/base/logger.hpp>
#include <quorvane/modal/eq_editor/import_error.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/new_or_import/import_summary.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/update.hpp>
#include <ui/operation.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {
namespace {

constexpr std::string_view log_target = "quorvane::screen::filter_editor::editor_type::eq_filters";

// Block position (EqFilterParams order) to the type it holds.
constexpr std::array<FilterType, 12> type_of_position{FilterType::Peak,
                                                      FilterType::Notch,
                                                      FilterType::HighShelf,
                                                      FilterType::LowShelf,
                                                      FilterType::HighShelfRbj,
                                                      FilterType::LowShelfRbj,
                                                      FilterType::HighShelfQ,
                                                      FilterType::LowShelfQ,
                                                      FilterType::AllPass,
                                                      FilterType::AllPassQ,
                                                      FilterType::LinkwitzTransform,
                                                      FilterType::Custom};

// The defaults with block `position` replaced by the taken block.
EqFilterParams params_with_block(filter_type::FilterTypeParams block) {
    // Every block starts from its defaults, so the unused ones hold valid values if the user later
    // switches the filter to another type.
    EqFilterParams params = filter_type::default_eq_filter_params();
    // The case numbers follow the variant's order and must agree with type_of_position: index 6
    // fills high_shelf_q here and is HighShelfQ there. If the two drift apart, a filter shows the
    // parameters of a block that was never filled.
    switch (block.index()) {
        case 0:
            params.peq = std::get<0>(std::move(block));
            break;
        case 1:
            params.notch = std::get<1>(std::move(block));
            break;
        case 2:
            params.high_shelf = std::get<2>(std::move(block));
            break;
        case 3:
            params.low_shelf = std::get<3>(std::move(block));
            break;
        case 4:
            params.high_shelf_rbj = std::get<4>(std::move(block));
            break;
        case 5:
            params.low_shelf_rbj = std::get<5>(std::move(block));
            break;
        case 6:
            params.high_shelf_q = std::get<6>(std::move(block));
            break;
        case 7:
            params.low_shelf_q = std::get<7>(std::move(block));
            break;
        case 8:
            params.all_pass = std::get<8>(std::move(block));
            break;
        case 9:
            params.all_pass_q = std::get<9>(std::move(block));
            break;
        case 10:
            params.linkwitz_transform = std::get<10>(std::move(block));
            break;
        default:
            params.custom = std::get<11>(std::move(block));
            break;
    }
    return params;
}

// Copies the whole list to the linked channel, not just the filter that changed. Call it after the
// change is complete; without a linked channel it does nothing.
void mirror(const EqFiltersEditor& editor, const EqFiltersContext& context) {
    if (context.linked != nullptr) {
        clone_eq_filter_editors(*context.linked, editor.filters);
    }
}

// With no flag supplied the editor never counts as busy, and set_busy has no effect.
bool busy(const EqFiltersContext& context) {
    return context.file_dialog_open != nullptr && *context.file_dialog_open;
}

void set_busy(const EqFiltersContext& context, bool value) {
    if (context.file_dialog_open != nullptr) {
        *context.file_dialog_open = value;
    }
}

// Takes in the result of an import. Success replaces the current list instead of adding to it;
// failure leaves the filters as they were and changes only the report.
EqFiltersUpdate imported(EqFiltersEditor& editor, EqImportResult result,
                         const EqFiltersContext& context) {
    // Cleared before the result is looked at, so that the error path releases the flag as well.
    // Otherwise a failed import would block every later one.
    set_busy(context, false);
    if (!result) {
        if (auto text = modal::eq_editor::eq_import_error_message(result.error())) {
            editor.import_report = ImportReport{ImportReport::Error{std::move(*text)}};
        } else {
            // An error without a message text shows no dialog, and a report left from an earlier
            // import is removed.
            editor.import_report.reset();
        }
        return {};
    }
    file_ops::ImportedFilters& filters = *result;
    // Read before the next line moves the filters out, because both the summary and the success
    // toast need the number.
    const std::size_t count = filters.filters.size();
    editor.filters = eq_filter_editors_from_filters(std::move(filters.filters));
    mirror(editor, context);
    const bool high_pass = filters.high_pass.has_value();
    const bool low_pass = filters.low_pass.has_value();
    // Anything skipped calls for the dialog with its list of exceptions; a complete import gets by
    // with a toast.
    if (!filters.skipped.empty()) {
        auto summary = new_or_import::import_summary_text(
            count, low_pass, high_pass, std::move(filters.skipped), context.is_output);
        editor.import_report = ImportReport{
            ImportReport::Summary{std::move(summary.headline), std::move(summary.lines)}};
    } else {
        editor.toasts.push_back(gui_widget::Toast::make(new_or_import::import_success_text(count)));
    }
    EqFiltersUpdate update;
    // For an output the outcome is set even when both crossovers are empty, so the receiver must
    // cope with two empty optionals. The toast appears only if at least one was found.
    if (context.is_output) {
        if (high_pass || low_pass) {
            editor.toasts.push_back(
                gui_widget::Toast::make(std::string(new_or_import::crossover_imported_text)));
        }
        update.outcome.value =
            EqFiltersOutcome::CrossoversImported{filters.high_pass, filters.low_pass};
    }
    // The list is new, so the view goes back to its first card.
    update.task = scroll_eq_filter_list(0.0F, 0.0F);
    return update;
}

EqFiltersUpdate new_or_import_update(EqFiltersEditor& editor, NewOrImportMessage message,
                                     const EqFiltersContext& context) {
    using N = NewOrImportMessage;
    return std::visit(
        Overloaded{[&](N::Cancel) -> EqFiltersUpdate {
                       // The parameters in new_filter are kept, so the values entered so far are
                       // there again when a type is next chosen.
                       editor.new_filter_type.reset();
                       editor.selection.reset();
                       return {};
                   },
                   [&](N::SelectType m) -> EqFiltersUpdate {
                       // While a file dialog is open the panel must stay on its import choice, so
                       // a type picked then is dropped.
                       if (!busy(context)) {
                           editor.new_filter_type = m.type;
                           editor.selection = EqSelection{EqSelection::NewFilter{}};
                       }
                       return {};
                   },
                   [&](N::Show m) -> EqFiltersUpdate {
                       if (m.shown) {
                           editor.selection = EqSelection{EqSelection::NewFilter{}};
                       } else {
                           editor.selection.reset();
                       }
                       return {};
                   },
                   [&](N::Param& m) -> EqFiltersUpdate {
                       filter_type::filter_params_update(editor.new_filter, std::move(m.message));
                       return {};
                   },
                   [&](N::Add) -> EqFiltersUpdate {
                       // The parameters are taken and the defaults put back in one step, which
                       // leaves the panel ready for the next filter. This happens even if no type
                       // turns out to be chosen.
                       EqFilterParams taken = std::exchange(
                           editor.new_filter, filter_type::default_eq_filter_params());
                       const std::optional<FilterType> type =
                           std::exchange(editor.new_filter_type, {});
                       if (!type) {
                           return {};
                       }
                       // Reduces the full parameter set to the one block that the type uses. The
                       // stored type is then read from the block's position, so type and
                       // parameters cannot disagree: position 4 gives HighShelfRbj.
                       auto block = filter_type::editor_state_from_kind(std::move(taken), *type);
                       const FilterType block_type = type_of_position[block.index()];
                       editor.selection.reset();
                       editor.filters.push_back(
                           EqFilterEditor{params_with_block(std::move(block)), true, block_type});
                       mirror(editor, context);
                       // The new filter was appended, so the list scrolls to its far end to show
                       // it.
                       return {scroll_eq_filter_list(1.0F, 1.0F), {}};
                   },
                   [&](N::Import) -> EqFiltersUpdate {
                       // A second request during an open dialog is ignored; the flag is set before
                       // the task is created and stays set until Imported arrives.
                       if (busy(context)) {
                           return {};
                       }
                       set_busy(context, true);
                       // Without enable switches a disabled filter could not be turned on again
                       // here, so the import is told to skip those.
                       return {import_eq_filters(context.dialogs, !context.enable_switches), {}};
                   },
                   [&](N::Imported& m) { return imported(editor, std::move(m.result), context); }},
        message.value);
}

void filter_update(EqFiltersEditor& editor, std::size_t index, FilterMessage message,
                   const EqFiltersContext& context) {
    // A message carries the index its card had when it was drawn, and the list may have become
    // shorter since then.
    if (index >= editor.filters.size()) {
        log::debug(log_target, "ignoring a message for a filter that is no longer in the list",
                   {{"index", index}, {"filters", editor.filters.size()}});
        return;
    }
    // This reference is valid only until the list changes size, so the Remove branch must not
    // touch it after the erase.
    EqFilterEditor& filter = editor.filters[index];
    const auto select = [&](bool on) {
        if (on) {
            editor.selection = EqSelection{EqSelection::Filter{index}};
        } else {
            editor.selection.reset();
        }
    };
    using F = FilterMessage;
    std::visit(Overloaded{[&](F::SetEnabled m) {
                              filter.enabled = m.enabled;
                              // The selection follows the switch: a filter that is turned off
                              // stops being the selected one, and turning it on selects it.
                              select(m.enabled);
                              mirror(editor, context);
                          },
                          [&](F::Param& m) {
                              const auto type = filter_type::filter_params_update(
                                  filter.params, std::move(m.message));
                              // Mirrors only when a type comes back and it is the one the filter
                              // uses now. Other edits stay in this channel until the next mirror
                              // copies the list.
                              if (type && *type == filter.filter_type) {
                                  mirror(editor, context);
                              }
                          },
                          [&](F::Remove) {
                              // The selection holds an index, which would point at the following
                              // filter, or past the end, after the erase.
                              editor.selection.reset();
                              editor.filters.erase(editor.filters.begin() +
                                                   static_cast<std::ptrdiff_t>(index));
                              mirror(editor, context);
                          },
                          [&](F::SetType m) {
                              filter.filter_type = m.type;
                              mirror(editor, context);
                          },
                          [&](F::Select m) { select(m.selected); }},
               message.value);
}

}  // namespace

// Offsets are relative: 0 is the start and 1 the end, whatever the number of cards. The id must be
// the one that the view gives to the list's scrollable.
ui::Task scroll_eq_filter_list(float x, float y) {
    return ui::widget::operate(
        ui::operation::snap_to(ui::widget::Id(std::string(eq_filters_scrollable_id)),
                               ui::operation::RelativeOffset{x, y}));
}

EqFiltersUpdate eq_filters_update(EqFiltersEditor& editor, EqFiltersMessage message,
                                  const EqFiltersContext& context) {
    using M = EqFiltersMessage;
    return std::visit(
        Overloaded{[&](M::DismissToast m) -> EqFiltersUpdate {
                       const auto it = std::find_if(
                           editor.toasts.begin(), editor.toasts.end(),
                           [&](const gui_widget::Toast& toast) { return toast.id == m.id; });
                       // A toast that is already gone is no error, so a repeated dismissal does
                       // nothing.
                       if (it != editor.toasts.end()) {
                           editor.toasts.erase(it);
                       }
                       return {};
                   },
                   [&](M::NewOrImport& m) {
                       return new_or_import_update(editor, std::move(m.message), context);
                   },
                   [&](M::Filter& m) -> EqFiltersUpdate {
                       filter_update(editor, m.index, std::move(m.message), context);
                       return {};
                   },
                   [&](M::CloseImportReport) -> EqFiltersUpdate {
                       editor.import_report.reset();
                       return {};
                   },
                   [&](M::ChartOptions m) -> EqFiltersUpdate {
                       // The chart options are not stored in this editor; they go out to the
                       // caller as an outcome, with no task.
                       return {{}, {EqFiltersOutcome::ChartOptionsChanged{m.options}}};
                   },
                   [&](M::Noop) -> EqFiltersUpdate { return {}; }},
        message.value);
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
