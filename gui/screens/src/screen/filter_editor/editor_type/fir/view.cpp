/*
 * Builds the FIR coefficient page: an optional chart beside a fixed-width panel holding the text
 * editor, tap counter and action buttons, wrapped in a toast stack. The mutable fir_view fills in
 * the text content when it is missing and then hands over to the const overload, which lays out
 * the widgets. That overload first takes a snapshot of facts from the editor, and the warnings,
 * the undo button and the state of Apply follow from it. User input leaves as FirMessage values,
 * so the layout code changes no editor state itself.
 */
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <gui_widget/toast.hpp>
#include <quorvane/base/grouped.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/view.hpp>
#include <quorvane/screen/filter_editor/view_parts.hpp>
#include <quorvane/stop.hpp>
#include <quorvane/widget/chart/chart.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/rule.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/stack.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/toggle.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {
namespace {

using namespace ui::widget;
namespace te = ui::widget::text_editor;

const ui::Color warning_border = ui::Color::rgb8(210, 210, 45);

// Exact comparison with no tolerance. Writing it as !(a == b) makes a NaN in either list count as
// a difference.
bool differs(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        return true;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) {
            return true;
        }
    }
    return false;
}

// The stored taps are floats, so the doubles are narrowed before comparing. A typed 0.1 would
// otherwise differ from a stored 0.1F, which widens to about 0.1000000015, and an unchanged filter
// would look edited.
bool differs_as_f32(const std::vector<double>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) {
        return true;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(static_cast<float>(a[i]) == b[i])) {
            return true;
        }
    }
    return false;
}

// The background keeps 60% of its alpha, so the text under the cover stays readable but looks
// dimmed. The border has zero width and is there for its corner radius.
ContainerStyle cover_style(const ui::Theme& theme) {
    ContainerStyle s;
    s.background = ui::Background{theme.extended_palette().background.base.color.scale_alpha(0.6F)};
    s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(4.0F)};
    return s;
}

// An empty message gives a button with nothing to send on press; that is how Clear and Apply are
// switched off.
ui::Element fir_button(std::string label, std::optional<FirMessage> message) {
    return button(text(std::move(label)))
        .padding(ui::Padding{5, 10, 5, 10})
        .style(styles::text_button_style)
        .on_press_maybe(std::move(message));
}

ui::Element warning_glyph() {
    return icon_text("\u26a0", 12);
}

}  // namespace

// Compares three versions of the taps: the parsed text, the applied ones and the stored ones. The
// working value holds either a tap vector or a parse failure, and on failure the count stays
// empty.
FirViewFacts fir_view_facts(const FirEditor& editor, std::size_t tap_limit) {
    FirViewFacts facts;
    const auto* working = std::get_if<std::vector<double>>(&editor.working);
    if (working != nullptr) {
        facts.count = working->size();
        facts.over_limit = working->size() > tap_limit;
        facts.changed = differs(*working, *editor.applied_taps);
    }
    // The null test on the working taps must come before the last comparison, which dereferences
    // them. Text that does not parse counts as different from the stored filter, so Undo Changes
    // is offered for it.
    facts.differs_from_stored = editor.applied_enabled != editor.stored.enabled ||
                                differs_as_f32(*editor.applied_taps, editor.stored.taps) ||
                                working == nullptr || differs_as_f32(*working, editor.stored.taps);
    facts.text_warning = working == nullptr || facts.over_limit;
    // Apply needs text that parses, fits the limit and differs from the applied taps. With a limit
    // of 100, 100 changed taps pass and 101 do not. A count of zero still passes, because the
    // first test asks whether a count exists, not whether it is nonzero.
    facts.apply_enabled = facts.count && *facts.count <= tap_limit && facts.changed;
    return facts;
}

// Without a count, as when the text does not parse, a dash takes the place of the number.
std::string tap_counter_text(const std::optional<std::size_t>& count, std::size_t tap_limit) {
    return fmt::format("{} out of {} taps used", count ? grouped(*count) : std::string("-"),
                       grouped(tap_limit));
}

te::Style fir_editor_style(const ui::Theme& theme, te::Status status) {
    te::Style s = te::default_style(theme, status);
    s.border.width = 1.0F;
    s.border.radius = ui::Radius::all(2.0F);
    return s;
}

// Starts from the normal editor style and changes the border colour alone, so the text area keeps
// its shape when a warning comes or goes.
te::Style fir_warning_editor_style(const ui::Theme& theme, te::Status status) {
    te::Style s = fir_editor_style(theme, status);
    s.border.color = warning_border;
    return s;
}

ui::Element tooltip_button(ui::Element button_element, std::string tip) {
    return range_hint_tooltip(std::move(button_element), std::move(tip));
}

FirMessage fir_toast_closed_message(gui_widget::ToastId id) {
    return FirMessage{FirMessage::DismissToast{id}};
}

ui::Element fir_view(FirEditor& editor, bool enable_supported, std::size_t tap_limit,
                     const std::optional<FirChart>& chart) {
    // Content that already exists is kept, so drawing the page again does not replace the text
    // being edited.
    if (!editor.content) {
        editor.content = fir_editor_content(editor);
    }
    editor.shown = 1;
    // as_const selects the const overload; without it this call would resolve to this same
    // function and recurse without end.
    return fir_view(std::as_const(editor), enable_supported, tap_limit, chart);
}

ui::Element fir_view(const FirEditor& editor, bool enable_supported, std::size_t tap_limit,
                     const std::optional<FirChart>& chart) {
    // The content is dereferenced below without another test, so an empty one must not get past
    // this point.
    if (!editor.content) {
        quorvane::stop_on_broken_invariant("the FIR text content is built before it is shown");
    }
    const FirViewFacts facts = fir_view_facts(editor, tap_limit);

    ui::Element text_editor =
        TextEditor(*editor.content)
            .placeholder("Enter your FIR coefficients here")
            .padding(5)
            .height(ui::Length::fill())
            .style(facts.text_warning ? fir_warning_editor_style : fir_editor_style)
            .on_action([](te::Action action) {
                return ui::Message::make(FirMessage{FirMessage::Edit{std::move(action)}});
            });
    // A filter that is switched off gets a translucent cover stretched over the editor. Where the
    // enable switch is not supported, the cover is left out whatever the flag says, as the user
    // would have no checkbox to remove it.
    if (enable_supported && !editor.applied_enabled) {
        text_editor = stack(elements(std::move(text_editor),
                                     container(Space(ui::Length::fill(), ui::Length::fill()))
                                         .width(ui::Length::fill())
                                         .height(ui::Length::fill())
                                         .style(cover_style)))
                          .width(ui::Length::fill())
                          .height(ui::Length::fill());
    }
    std::vector<ui::Element> counter;
    if (facts.over_limit) {
        counter.push_back(warning_glyph());
    }
    counter.emplace_back(text(tap_counter_text(facts.count, tap_limit)).size(12));
    std::vector<ui::Element> text_area;
    text_area.push_back(std::move(text_editor));
    text_area.emplace_back(row(std::move(counter)).spacing(6).align_items(ui::Alignment::Center));
    // The error row exists only while the text fails to parse; the counter above it then shows a
    // dash.
    if (const auto* bad = std::get_if<Unparsable>(&editor.working)) {
        text_area.emplace_back(
            row(elements(warning_glyph(),
                         text(fmt::format("Error on line {}", bad->error_line)).size(12)))
                .spacing(6)
                .align_items(ui::Alignment::Center));
    }

    std::vector<ui::Element> buttons;
    if (facts.differs_from_stored) {
        buttons.push_back(tooltip_button(
            fir_button("Undo Changes", FirMessage{FirMessage::UndoChanges{}}),
            "Revert back to the original filter which is currently stored on the DSP."));
    }
    // Clear looks at the applied taps, not at the text, so it stays off while nothing is applied
    // even if coefficients have been typed.
    std::optional<FirMessage> clear;
    if (!editor.applied_taps->empty()) {
        clear = FirMessage{FirMessage::Clear{}};
    }
    buttons.push_back(tooltip_button(fir_button("Clear Filter", std::move(clear)),
                                     "Remove the current filter from this channel."));
    buttons.push_back(fir_button("Import...", FirMessage{FirMessage::Import{}}));
    std::optional<FirMessage> apply;
    if (facts.apply_enabled) {
        apply = FirMessage{FirMessage::Apply{}};
    }
    // Apply is kept out of the button list so that the vertical rule can stand between it and the
    // other actions.
    ui::Element apply_part =
        container(tooltip_button(fir_button("Apply", std::move(apply)),
                                 "Apply the current coefficients to this channel."))
            .id(Id("fir-apply"));

    std::vector<ui::Element> bottom;
    if (enable_supported) {
        bottom.emplace_back(
            checkbox("Enabled", editor.applied_enabled).size(16).spacing(8).on_toggle([](bool on) {
                return ui::Message::make(FirMessage{FirMessage::EnabledToggled{on}});
            }));
    }
    // The flexible space pushes the buttons to the right edge, with or without the checkbox before
    // it.
    bottom.emplace_back(horizontal_space());
    bottom.emplace_back(row(elements(row(std::move(buttons)).spacing(10),
                                     container(vertical_rule(1)).height(ui::Length::fixed(20)),
                                     std::move(apply_part)))
                            .spacing(16)
                            .align_items(ui::Alignment::Center));

    ui::Element panel =
        container(column(elements(column(std::move(text_area))
                                      .spacing(6)
                                      .width(ui::Length::fill())
                                      .height(ui::Length::fill()),
                                  row(std::move(bottom))
                                      .align_items(ui::Alignment::Center)
                                      .width(ui::Length::fill())))
                      .spacing(12)
                      .width(ui::Length::fill())
                      .height(ui::Length::fill()))
            .padding(16)
            .width(ui::Length::fixed(520))  // 400 leaves the bottom bar no room for Apply
            .height(ui::Length::fill());

    std::vector<ui::Element> page;
    if (chart && chart->cell) {
        // The toolbar is an optional callable. An element that shrinks to nothing stands in when
        // it is unset, since the chart takes one either way.
        ui::Element toolbar = chart->toolbar
                                  ? chart->toolbar()
                                  : ui::Element(Space(ui::Length::shrink(), ui::Length::shrink()));
        page.emplace_back(widget::chart::Chart<FirMessage>::create(
                              chart->cell, std::move(toolbar),
                              [](widget::chart::ChartOptions o) {
                                  return FirMessage{FirMessage::ChartOptionsChanged{o}};
                              })
                              .on_view_change(FirMessage{FirMessage::ChartChanged{}}));
    } else {
        // Without a chart, this space takes up the free width and keeps the panel at the right
        // edge.
        page.emplace_back(horizontal_space());
    }
    page.push_back(std::move(panel));
    return gui_widget::ToastStack(
               row(std::move(page))
                   .spacing(24)
                   .width(ui::Length::fill())
                   .height(ui::Length::fill()),
               editor.toasts, [](gui_widget::ToastId id) { return fir_toast_closed_message(id); })
        .bottom_offset(60);
}

}  // namespace quorvane::screen::filter_editor::editor_type::fir
