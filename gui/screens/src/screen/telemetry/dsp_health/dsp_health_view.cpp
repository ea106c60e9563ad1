/*
 * Builds the telemetry window: a line with model and serial number, and below it a column of page
 * tabs beside the scrollable content of the chosen page. The overload taking a DeviceEntry
 * converts it to a TelemetrySource and forwards to the main one, which shows a centred notice when
 * there is no unit. A tab press only emits PageTabPressed, so the chosen page comes in from the
 * caller on each call.
 */
#include <fmt/format.h>

#include <quorvane/base/styles.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <quorvane/screen/telemetry/dsp_health/decode_diagnosis.hpp>
#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/lazy.hpp>
#include <ui/widget/responsive.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using ui::Length;
using ui::widget::Button;
using ui::widget::column;
using ui::widget::Container;
using ui::widget::row;
using ui::widget::Text;

std::string_view model_name(dsp_protocol::DeviceModel model) {
    return model == dsp_protocol::DeviceModel::Ostrel ? "Ostrel" : "Pellow";
}

ui::Color white_at(float alpha) {
    return ui::Color::rgba(1.0f, 1.0f, 1.0f, alpha);
}

ui::widget::ButtonStyle tab_style(const ui::Theme& theme, ui::widget::Status status,
                                  bool selected) {
    ui::widget::ButtonStyle s;
    s.text_color = theme.extended_palette().primary.base.text;
    s.border = ui::Border{ui::Color::transparent, 0.0f, ui::Radius::all(4.0f)};
    const bool over =
        status == ui::widget::Status::Hovered || status == ui::widget::Status::Pressed;
    // Selection is tested before hover, so the chosen tab keeps its own fill under the pointer; a
    // tab that is neither keeps the default background.
    if (selected) {
        s.background = ui::Background{white_at(0.05f)};
    } else if (over) {
        s.background = ui::Background{white_at(0.075f)};
    }
    return s;
}

ui::Element tab_column(TelemetryPage page) {
    std::vector<ui::Element> tabs;
    for (std::size_t i = 0; i < telemetry_page_labels.size(); ++i) {
        // Tabs are matched to pages by position: label i belongs to the TelemetryPage with value
        // i, and the press message carries the same number. Reordering the labels without the
        // enumerators would open the wrong pages.
        const bool selected = static_cast<std::size_t>(page) == i;
        tabs.emplace_back(Button(Text(std::string(telemetry_page_labels[i])))
                              .width(Length::fill())
                              .padding(ui::Padding{8, 12, 8, 12})
                              .style([selected](const ui::Theme& theme, ui::widget::Status status) {
                                  return tab_style(theme, status, selected);
                              })
                              .on_press(PageTabPressed{static_cast<std::uint8_t>(i)}));
    }
    return column(std::move(tabs)).width(Length::fixed(label_width));
}

ui::Element page_area(ui::Element content) {
    ui::widget::scrolling::Scrollbar bar;
    bar.width = 10;
    bar.scroller_width = 10;
    bar.margin = 0;
    return Container(ui::widget::Scrollable(
                         Container(std::move(content)).width(Length::fill()).padding(16))
                         .width(Length::fill())
                         .height(Length::fill())
                         .vertical_bar(bar)
                         .style(styles::scrollbar_style))
        .width(Length::fill())
        .height(Length::fill())
        .style(styles::panel_style);
}

ui::Element page_content(const TelemetrySource& unit, const TelemetryBaseline& baseline,
                         TelemetryPage page) {
    switch (page) {
        case TelemetryPage::Wire:
            return wire_page(unit);
        case TelemetryPage::DspHealth:
            return dsp_health_page(unit, baseline);
        case TelemetryPage::AudioIo:
            return audio_io_page(unit);
        case TelemetryPage::ProfileCost:
            return profile_cost_page(unit);
        case TelemetryPage::SignalGenerator:
            return signal_generator_page(unit);
        case TelemetryPage::Board:
            return board_page(unit);
    }
    // Needed for a value that matches no enumerator, since an enum can hold one after a cast; it
    // falls back to the same page as telemetry_page.
    return wire_page(unit);
}

}  // namespace

// Turns a stored number into a page that has a tab. Anything at or beyond the label count becomes
// the wire page, so the cast cannot produce a page without a label.
TelemetryPage telemetry_page(std::uint8_t stored) {
    return stored < telemetry_page_labels.size() ? static_cast<TelemetryPage>(stored)
                                                 : TelemetryPage::Wire;
}

ui::Element dsp_health_view(const std::optional<TelemetrySource>& unit,
                            const TelemetryBaseline& baseline, TelemetryPage page) {
    if (!unit) {
        return Container(role_text(std::string(no_unit_text), Role::Muted))
            .width(Length::fill())
            .height(Length::fill())
            .align_x(ui::Alignment::Center)
            .align_y(ui::Alignment::Center);
    }
    // The parameter may itself carry an out-of-range value, and it is about to serve as the tab
    // selection, the Lazy key and the page switch, so all three see the corrected one.
    page = telemetry_page(static_cast<std::uint8_t>(page));
    std::vector<ui::Element> body;
    body.push_back(ui::widget::Lazy(static_cast<std::size_t>(page), [page] {
        return tab_column(page);
    }));  // the same tabs at every reading
    body.push_back(page_area(page_content(*unit, baseline, page)));
    std::vector<ui::Element> window;
    window.push_back(role_text(fmt::format("{} · {}", model_name(unit->model),
                                           dsp_protocol::format_serial_number(unit->serial)),
                               Role::Muted));
    window.push_back(row(std::move(body)).height(Length::fill()));
    return column(std::move(window))
        .spacing(16)
        .padding(16)
        .width(Length::fill())
        .height(Length::fill());
}

// The source holds pointers into the entry, so the entry has to stay alive during the call; a null
// entry ends in the same notice as a missing unit.
ui::Element dsp_health_view(const DeviceEntry* entry, const TelemetryBaseline& baseline,
                            TelemetryPage page) {
    if (entry == nullptr) {
        return dsp_health_view(std::optional<TelemetrySource>{}, baseline, page);
    }
    return dsp_health_view(std::optional<TelemetrySource>{telemetry_source(*entry)}, baseline,
                           page);
}

}  // namespace quorvane::screen::telemetry::dsp_health
