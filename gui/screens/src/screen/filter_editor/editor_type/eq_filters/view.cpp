/*
 * Builds the widgets of the EQ filter editor from its state and turns input into EqFiltersMessage
 * values; the editor itself is only read here. eq_filters_view puts an optional chart above a row
 * with the new-filter panel and the scrolling list of cards, then lays the import report and the
 * toasts over them. Messages from a card carry its index in editor.filters, so they fit only the
 * list that the card was drawn from. new_filter_budget counts biquads to decide whether the
 * proposed filter still fits, and the add button takes its state and tip from it.
 */
#include <array>

#include <fmt/format.h>

#include <gui_widget/pick_list/pick_list.hpp>
#include <gui_widget/toast.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/params_view.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/view.hpp>
#include <quorvane/screen/filter_editor/view_parts.hpp>
#include <quorvane/widget/chart/chart.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/opaque.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/stack.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/toggle.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {
namespace {

using namespace ui::widget;
namespace pick = gui_widget::pick_list;
using M = EqFiltersMessage;
using N = NewOrImportMessage;

// The types in the order the pick lists offer them.
constexpr std::array<std::uint8_t, 12> type_order{0, 1, 2, 3, 7, 8, 10, 11, 4, 5, 9, 6};
// Biquads used by a high or low shelf, indexed by its slope value: slopes 0 and 1 take one, slopes
// 6 and 7 take four.
constexpr std::array<std::size_t, 8> shelf_sections{1, 1, 2, 2, 3, 3, 4, 4};

const ui::Padding pick_padding{5, 10, 5, 10};
const ui::Color remove_colour = ui::Color::rgb8(216, 50, 30);

// The pick lists work on the raw enum value, so it is cast back to FilterType to find its name.
std::string type_label(std::uint8_t type) {
    return std::string(dsp::filter_design::label(static_cast<FilterType>(type)));
}

// A translucent white lightens whatever lies beneath it, so card and button backgrounds follow the
// theme.
ui::Color white_at(float alpha) {
    return ui::Color{1.0F, 1.0F, 1.0F, alpha};
}

ContainerStyle card_style(const ui::Theme& theme) {
    ContainerStyle s;
    s.text_color = theme.palette().text;
    s.background = ui::Background{white_at(0.10F)};
    s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(4.0F)};
    return s;
}

// The layer put over a disabled card. Its corner radius matches card_style, so the shading does
// not stick out at the card's corners.
ContainerStyle dim_style(const ui::Theme&) {
    ContainerStyle s;
    s.background = ui::Background{ui::Color{0.0F, 0.0F, 0.0F, 0.25F}};
    s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(4.0F)};
    return s;
}

// Outline only, with no fill, which sets the empty list's placeholder apart from a real card.
ContainerStyle no_filters_style(const ui::Theme& theme) {
    ContainerStyle s;
    s.border =
        ui::Border{theme.extended_palette().background.strong.color, 1.0F, ui::Radius::all(4.0F)};
    return s;
}

ContainerStyle report_lines_style(const ui::Theme&) {
    ContainerStyle s;
    s.border = ui::Border{ui::Color::white, 1.0F, ui::Radius::all(4.0F)};
    return s;
}

// Shared by the cards and the new-filter panel, so both offer the types in the same order. An
// empty selected value leaves the list without a choice, as in the panel before a type is picked.
template <class OnSelect>
auto type_pick_list(std::optional<FilterType> selected, OnSelect on_select) {
    std::optional<std::uint8_t> chosen;
    if (selected) {
        chosen = static_cast<std::uint8_t>(*selected);
    }
    return choices(type_order, chosen, type_label, std::move(on_select)).padding(pick_padding);
}

// The stability finding for one filter, or nothing if there are no findings or they cover fewer
// filters than the list has. The range check matters because findings and list arrive as separate
// arguments.
std::optional<StabilityWarning> filter_finding(const std::optional<EqFindings>& findings,
                                               std::size_t index) {
    if (!findings || index >= findings->filters.size()) {
        return std::nullopt;
    }
    return findings->filters[index];
}

// True while a coefficient field that the given type uses is still marked as changed. Only Custom
// and AllPass are checked; the other types return false.
bool pending_coefficients(const EqFilterParams& params, FilterType type) {
    if (type == FilterType::Custom) {
        for (const auto& s : params.custom.sections) {
            if (s.b0.changed || s.b1.changed || s.b2.changed || s.a1.changed || s.a2.changed) {
                return true;
            }
        }
        return false;
    }
    if (type == FilterType::AllPass) {
        const auto& a = params.all_pass;
        // Only the fields of the chosen order count: a change left in a1 does not matter while
        // second_order is set.
        return a.second_order ? (a.second_a1.changed || a.second_b1.changed) : a.a1.changed;
    }
    return false;
}

// One filter's card. Titles and widget ids count from 1, while the messages carry the zero-based
// index: the first card is "Filter 1" and sends index 0.
ui::Element filter_card(const EqFilterEditor& filter, std::size_t index, bool enable_switches,
                        const std::optional<EqFindings>& findings) {
    const std::size_t n = index + 1;
    std::vector<ui::Element> actions;
    const auto finding = filter_finding(findings, index);
    // The warning is left out for a filter that is switched off. Without switches the enabled
    // state is not shown, so the warning appears regardless of it.
    if (finding && !(enable_switches && !filter.enabled)) {
        actions.push_back(stability_warning(*finding));
    }
    actions.push_back(
        hint_tooltip(icon_button(icon_text("\u2715", 21).center(), remove_colour,
                                 factory_of(M{M::Filter{index, {FilterMessage::Remove{}}}})),
                     "Remove filter"));
    FilterCardHeader header;
    header.swatch = true;
    header.colour_index = index;
    header.actions = std::move(actions);
    header.title = fmt::format("Filter {}", n);
    // 1 is on, 0 is off, and 2 means that the header shows no switch.
    header.enabled = enable_switches ? (filter.enabled ? 1 : 0) : 2;
    // The index is captured by value, because the callback runs long after this function has
    // returned.
    header.on_toggle = [index](bool on) {
        return ui::Message::make(M{M::Filter{index, {FilterMessage::SetEnabled{on}}}});
    };
    ui::Element type_row =
        row(elements(text("Type:").width(ui::Length::fill()),
                     type_pick_list(filter.filter_type,
                                    [index](std::uint8_t t) {
                                        return M{M::Filter{
                                            index,
                                            {FilterMessage::SetType{static_cast<FilterType>(t)}}}};
                                    })))
            .align_items(ui::Alignment::Center)
            .width(ui::Length::fill());
    // The parameter view knows nothing of the list, so its messages are wrapped here with the
    // index of the filter they belong to.
    ui::Element params = filter_type::filter_params_view(filter.params, filter.filter_type)
                             .map<FilterParamMessage>([index](FilterParamMessage m) {
                                 return M{M::Filter{index, {FilterMessage::Param{std::move(m)}}}};
                             });
    ui::Element card = container(column(elements(filter_card_header(std::move(header)),
                                                 std::move(type_row), std::move(params)))
                                     .spacing(14)
                                     .width(ui::Length::fill()))
                           .id(Id(fmt::format("filter-card-{}", n)))
                           .width(ui::Length::fixed(250))
                           .height(ui::Length::fixed(350))
                           .padding(12)
                           .style(card_style);
    // The shading has the same fixed 250 by 350 size as the card and must be changed along with
    // it. This path returns before the mouse area is added, so pointing at a disabled card does
    // not select it.
    if (enable_switches && !filter.enabled) {
        return stack(
            elements(std::move(card), container(Space(ui::Length::fill(), ui::Length::fill()))
                                          .width(ui::Length::fixed(250))
                                          .height(ui::Length::fixed(350))
                                          .style(dim_style)));
    }
    // Selection follows the pointer: entering the card selects the filter and leaving it clears
    // the selection.
    return mouse_area(std::move(card))
        .on_enter(M{M::Filter{index, {FilterMessage::Select{true}}}})
        .on_exit(M{M::Filter{index, {FilterMessage::Select{false}}}});
}

// The card for a filter that is not in the list yet. It has two states: without a type it offers
// the type list and the import button, and with one it shows the parameters along with cancel and
// add.
ui::Element new_filter_panel(const EqFiltersEditor& editor, std::size_t max_biquads,
                             const std::optional<EqFindings>& findings) {
    const auto select_type = [](std::uint8_t t) {
        return M{M::NewOrImport{{N::SelectType{static_cast<FilterType>(t)}}}};
    };
    std::optional<ui::Element> content;
    // The type alone decides the state, so Cancel and Add bring this first form back by clearing
    // new_filter_type.
    if (!editor.new_filter_type) {
        FilterCardHeader header;
        header.title = "New Filter";
        ui::Element choice =
            column(
                elements(
                    column(elements(text("Design a new filter:"),
                                    pick::WrappedPickList(type_pick_list(std::nullopt, select_type))
                                        .id(Id("new-filter-type"))))
                        .spacing(10)
                        .align_items(ui::Alignment::Center),
                    container(text("\u2014 or \u2014")).padding(ui::Padding{5, 0, 5, 0}),
                    button(text("Import..."))
                        .padding(ui::Padding{5, 10, 5, 10})
                        .on_press(M{M::NewOrImport{{N::Import{}}}})))
                .spacing(32)
                .align_items(ui::Alignment::Center);
        content.emplace(column(elements(filter_card_header(std::move(header)),
                                        container(std::move(choice))
                                            .width(ui::Length::fill())
                                            .height(ui::Length::fill())
                                            .align_x(ui::Alignment::Center)
                                            .align_y(ui::Alignment::Center)))
                            .spacing(12)
                            .width(ui::Length::fill()));
    } else {
        // Worked out afresh on each draw, so the add button reacts at once to a change of type,
        // slope or number of sections.
        const NewFilterBudget budget = new_filter_budget(editor, max_biquads);
        std::vector<ui::Element> actions;
        if (findings && findings->new_filter) {
            actions.push_back(stability_warning(*findings->new_filter));
        }
        actions.push_back(hint_tooltip(icon_button(icon_text("\u2715", 21).center(), remove_colour,
                                                   factory_of(M{M::NewOrImport{{N::Cancel{}}}})),
                                       "Cancel filter"));
        const bool can_add = budget.can_add();
        const ui::Color add_colour =
            ui::Color::rgb8(24, 255, 23).scale_alpha(can_add ? 0.8F : 0.4F);
        // An empty factory is what disables the button, and the fainter colour shows it. The
        // tooltip stays in place, so the user can still read why a filter does not fit.
        actions.push_back(
            container(hint_tooltip(icon_button(icon_text("+", 20).center(), add_colour,
                                               can_add ? factory_of(M{M::NewOrImport{{N::Add{}}}})
                                                       : MessageFactory{}),
                                   add_button_tip(budget, max_biquads)))
                .id(Id("new-filter-add"))
                .width(ui::Length::fixed(20))
                .height(ui::Length::fixed(19)));
        FilterCardHeader header;
        header.title = "New Filter";
        header.actions = std::move(actions);
        ui::Element type_row =
            row(elements(text("Type:").width(ui::Length::fill()),
                         pick::WrappedPickList(type_pick_list(editor.new_filter_type, select_type))
                             .id(Id("new-filter-type"))
                             .width(ui::Length::fill())))
                .align_items(ui::Alignment::Center)
                .width(ui::Length::fill());
        // Shows the draft in new_filter. Its messages need no index, since there is only one
        // draft.
        ui::Element params =
            filter_type::filter_params_view(editor.new_filter, *editor.new_filter_type)
                .map<FilterParamMessage>([](FilterParamMessage m) {
                    return M{M::NewOrImport{{N::Param{std::move(m)}}}};
                });
        content.emplace(column(elements(filter_card_header(std::move(header)), std::move(type_row),
                                        std::move(params)))
                            .spacing(14)
                            .width(ui::Length::fill()));
    }
    // Both states share this frame and its fixed size, so picking a type does not move the list
    // beside it. Pointing at the panel makes the new filter the selected one.
    return mouse_area(container(std::move(*content))
                          .id(Id("new-filter"))
                          .width(ui::Length::fixed(250))
                          .height(ui::Length::fixed(350))
                          .padding(12)
                          .style(card_style))
        .on_enter(M{M::NewOrImport{{N::Show{true}}}})
        .on_exit(M{M::NewOrImport{{N::Show{false}}}});
}

ui::Element filter_list(const EqFiltersEditor& editor, bool enable_switches,
                        const std::optional<EqFindings>& findings) {
    // The placeholder is as tall as a card, so the row keeps its height when the first filter is
    // added or the last one removed.
    if (editor.filters.empty()) {
        return container(text("No filters"))
            .width(ui::Length::fill())
            .height(ui::Length::fixed(350))
            .align_x(ui::Alignment::Center)
            .align_y(ui::Alignment::Center)
            .style(no_filters_style);
    }
    // Cards are built in list order, and the position serves as index, colour number and title.
    std::vector<ui::Element> cards;
    cards.reserve(editor.filters.size());
    for (std::size_t i = 0; i < editor.filters.size(); ++i) {
        cards.push_back(filter_card(editor.filters[i], i, enable_switches, findings));
    }
    scrolling::Scrollbar bar;
    bar.width = 10;
    bar.scroller_width = 10;
    bar.margin = 0;
    bar.spacing = 10;
    // The id is the target of scroll_eq_filter_list, so the two must use the same constant. The
    // scrollable exists only while the list has filters.
    return Scrollable(row(std::move(cards)).spacing(12))
        .id(Id(std::string(eq_filters_scrollable_id)))
        .direction(scrolling::Direction::Horizontal)
        .horizontal_bar(bar)
        .height(ui::Length::shrink())  // the cards keep 350, the bar goes below them
        .width(ui::Length::fill())
        .style(styles::scrollbar_style);
}

ui::Element ok_button() {
    return button(text("Ok"))
        .padding(ui::Padding{5, 10, 5, 10})
        .on_press(M{M::CloseImportReport{}});
}

// The dialog for a finished import: a plain text for an error, or the headline with its list of
// exceptions for a partial success. The close control and the Ok button send the same message,
// which clears the report.
ui::Element import_report_dialog(const ImportReport& report) {
    const modal::ModalCard error_card{"Import Error", factory_of(M{M::CloseImportReport{}}), {}};
    const modal::ModalCard warning_card{"Warning", factory_of(M{M::CloseImportReport{}}), {}};
    std::optional<ui::Element> frame;
    if (const auto* error = std::get_if<ImportReport::Error>(&report.value)) {
        Flex body = modal::modal_card(column().spacing(16), error_card);
        frame.emplace(modal::modal_frame(
            std::move(body).push(text(error->text)).push(ok_button()).width(ui::Length::fill()),
            350));
    } else {
        // The report holds either an Error or a Summary, so this get relies on the test above; a
        // third alternative would make it throw.
        const auto& summary = std::get<ImportReport::Summary>(report.value);
        std::vector<ui::Element> lines;
        for (const auto& line : summary.exceptions) {
            lines.emplace_back(text(line));
        }
        scrolling::Scrollbar bar;
        bar.spacing = 8;
        // The height is capped and the lines scroll inside the box, so a long list of exceptions
        // cannot push the Ok button out of the dialog.
        ui::Element box = container(Scrollable(column(std::move(lines)).spacing(4))
                                        .vertical_bar(bar)
                                        .style(styles::scrollbar_style))
                              .width(ui::Length::fill())
                              .max_height(450)
                              .padding(10)
                              .style(report_lines_style);
        Flex body = modal::modal_card(column().spacing(16), warning_card);
        frame.emplace(modal::modal_frame(
            std::move(body)
                .push(column(elements(text(summary.text), std::move(box))).spacing(12))
                .push(ok_button())
                .width(ui::Length::fill()),
            450));
    }
    // The backdrop fills the whole area and centres the frame; opaque keeps the pointer from
    // reaching the editor beneath it.
    return opaque(container(std::move(*frame))
                      .width(ui::Length::fill())
                      .height(ui::Length::fill())
                      .align_x(ui::Alignment::Center)
                      .align_y(ui::Alignment::Center)
                      .style(styles::backdrop_style));
}

}  // namespace

// The five colours repeat: filter 0 and filter 5 share the first one, and index 7 gets the third.
// Any index is accepted.
ui::Color filter_colour(std::size_t index) {
    static constexpr std::array<std::array<std::uint8_t, 3>, 5> colours{
        {{255, 30, 30}, {233, 88, 16}, {214, 153, 0}, {63, 137, 150}, {54, 163, 231}}};
    const auto& c = colours[index % colours.size()];
    return ui::Color::rgb8(c[0], c[1], c[2]);
}

ui::Element filter_swatch(std::size_t colour_index) {
    const ui::Color colour = filter_colour(colour_index);
    // The colour is worked out first and captured by value, since the style callback runs later,
    // when the widget is drawn.
    return container(Space(ui::Length::fixed(12), ui::Length::fixed(12)))
        .width(ui::Length::fixed(12))
        .height(ui::Length::fixed(12))
        .style([colour](const ui::Theme&) {
            ContainerStyle s;
            s.background = ui::Background{colour};
            s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(3.0F)};
            return s;
        });
}

ui::Element icon_button(ui::Element glyph, ui::Color colour, MessageFactory on_press) {
    // Must be read before on_press is moved into the button at the end, as a moved-from factory no
    // longer tells whether there was one.
    const bool enabled = static_cast<bool>(on_press);
    return button(std::move(glyph))
        .width(ui::Length::fixed(20))
        .height(ui::Length::fixed(19))
        .padding(0)  // a 20 × 19 button has no room for padding around its glyph
        .style([colour, enabled](const ui::Theme&, Status status) {
            ButtonStyle s;
            s.text_color = colour;
            // Only a button that can be pressed lights up under the pointer; a disabled one keeps
            // its resting background.
            s.background =
                ui::Background{enabled && status == Status::Hovered ? ui::Color::rgb8(80, 80, 80)
                                                                    : white_at(0.10F)};
            s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(2.0F)};
            return s;
        })
        .on_press_with(std::move(on_press));
}

// Lays out switch, title and actions in one row above a rule. The left and right parts both fill
// the remaining width equally, which keeps the title in the middle however many actions there are.
ui::Element filter_card_header(FilterCardHeader header) {
    std::optional<ui::Element> left;
    // With no switch, an empty space of the same fill width stands in for it; without it the title
    // would slide to the left.
    if (header.enabled == 2) {
        left.emplace(Space(ui::Length::fill(), ui::Length::shrink()));
    } else {
        // The tip names what a click will do, not the present state.
        const bool on = header.enabled == 1;
        left.emplace(
            container(hint_tooltip(toggler("", on).size(16).spacing(8).on_toggle(header.on_toggle),
                                   on ? "Disable filter" : "Enable filter"))
                .width(ui::Length::fill())
                .align_x(ui::Alignment::Start));
    }
    std::vector<ui::Element> right;
    if (header.swatch) {
        right.push_back(filter_swatch(header.colour_index));
    }
    // The flexible space pushes the actions to the right edge and leaves the swatch next to the
    // title.
    right.emplace_back(horizontal_space());
    right.emplace_back(
        row(std::move(header.actions)).spacing(3).align_items(ui::Alignment::Center));
    ui::Element top =
        row(elements(std::move(*left), text(std::move(header.title)),
                     container(row(std::move(right)).align_items(ui::Alignment::Center))
                         .width(ui::Length::fill())
                         .align_x(ui::Alignment::End)))
            .spacing(8)
            .align_items(ui::Alignment::Center)
            .width(ui::Length::fill());
    return column(elements(std::move(top), horizontal_rule(1)))
        .spacing(12)
        .width(ui::Length::fill());
}

// How many biquads a filter takes up. Shelves depend on their slope and a custom filter on its
// list of sections; every other type counts as one.
std::size_t filter_sections(FilterType type, const EqFilterParams& params) {
    switch (type) {
        case FilterType::HighShelf:
            // The mask keeps the index inside the table of eight: a slope of 5 gives 3 sections,
            // and 9 would wrap to entry 1.
            return shelf_sections[params.high_shelf.slope & 7U];
        case FilterType::LowShelf:
            return shelf_sections[params.low_shelf.slope & 7U];
        case FilterType::Custom:
            return params.custom.sections.size();
        default:
            return 1;
    }
}

// Adds up the biquads of the listed filters, switched off or not, and then those of the draft.
// With no type chosen there is no proposal, and only the used count is filled in.
NewFilterBudget new_filter_budget(const EqFiltersEditor& editor, std::size_t max_biquads) {
    NewFilterBudget budget;
    for (const auto& filter : editor.filters) {
        budget.used += filter_sections(filter.filter_type, filter.params);
    }
    if (editor.new_filter_type) {
        budget.proposed = budget.used + filter_sections(*editor.new_filter_type, editor.new_filter);
        // Reaching the limit is allowed. With a limit of 8, a peak (1) and a high shelf of slope 5
        // (3) use 4; a low shelf of slope 7 adds 4 and just fits, while one more biquad would not.
        budget.exceeded = *budget.proposed > max_biquads;
        budget.pending = pending_coefficients(editor.new_filter, *editor.new_filter_type);
    }
    return budget;
}

std::string add_button_tip(const NewFilterBudget& budget, std::size_t max_biquads) {
    // Both tests are needed: the text reads the proposed count, which is empty while no type is
    // chosen. With 9 proposed and a limit of 8 the tip gives both numbers.
    if (!budget.exceeded || !budget.proposed) {
        return "Add filter";
    }
    return fmt::format("Max number of biquads exceeded (proposed: {}; max : {})", *budget.proposed,
                       max_biquads);
}

ui::Element eq_filters_view(const EqFiltersEditor& editor, bool enable_switches,
                            std::size_t max_biquads, const std::optional<EqChart>& chart,
                            const std::optional<EqFindings>& findings) {
    std::vector<ui::Element> main;
    // The chart is left out if none is supplied or its cell is empty, and the filter row then
    // stands alone.
    if (chart && chart->cell) {
        // The toolbar is a callable that may be empty; a space without size takes its place.
        ui::Element toolbar = chart->toolbar
                                  ? chart->toolbar()
                                  : ui::Element(Space(ui::Length::shrink(), ui::Length::shrink()));
        // A change of view sends Noop, which leaves the editor's state untouched, whereas changed
        // options are passed on to the caller.
        main.emplace_back(widget::chart::Chart<M>::create(
                              chart->cell, std::move(toolbar),
                              [](widget::chart::ChartOptions o) { return M{M::ChartOptions{o}}; })
                              .on_view_change(M{M::Noop{}}));
    }
    main.emplace_back(
        container(row(elements(new_filter_panel(editor, max_biquads, findings), vertical_rule(2),
                               filter_list(editor, enable_switches, findings)))
                      .spacing(20)
                      .height(ui::Length::shrink())
                      .width(ui::Length::fill()))
            .width(ui::Length::fill()));
    // Order is depth: the report comes after the editor, so it is drawn on top of it.
    std::vector<ui::Element> layers;
    layers.emplace_back(
        column(std::move(main)).spacing(24).width(ui::Length::fill()).height(ui::Length::fill()));
    if (editor.import_report) {
        layers.push_back(import_report_dialog(*editor.import_report));
    }
    // The toasts wrap the whole stack, so they stay visible above an open report. Each one is
    // dismissed by its id, not its position, because the list can change in the meantime.
    return gui_widget::ToastStack(
               stack(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fill()),
               editor.toasts, [](gui_widget::ToastId id) { return M{M::DismissToast{id}}; })
        .bottom_offset(60);
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
