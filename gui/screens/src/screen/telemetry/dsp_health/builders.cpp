/*
 * Builds the shared pieces of the telemetry pages: role-coloured text, labelled rows, titled
 * sections and number formatting. Text builders funnel through with_role, which picks the theme
 * style, and the row and section builders wrap finished elements in layout. Elements are taken by
 * value and moved into their parent, so a caller hands over what it passes in.
 */
#include <cmath>

#include <fmt/format.h>

#include <quorvane/base/styles.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using ui::Length;
using ui::widget::column;
using ui::widget::Container;
using ui::widget::row;
using ui::widget::Text;

constexpr float meter_floor_db = -60.0f;

ui::widget::TextStyle warning_style(const ui::Theme& theme) {
    return {theme.palette().warning};
}

ui::widget::TextStyle danger_style(const ui::Theme& theme) {
    return {theme.palette().danger};
}

// Default leaves the text unstyled so that it keeps the toolkit's own colour.
Text with_role(Text text, Role role) {
    switch (role) {
        case Role::Default:
            return text;
        case Role::Muted:
            return std::move(text).style(styles::muted_text_style);
        case Role::Warning:
            return std::move(text).style(warning_style);
        case Role::Danger:
            return std::move(text).style(danger_style);
    }
    // Reached only if role holds a value outside the four enumerators; the text is then returned
    // unstyled.
    return text;
}

ui::Font heading_font() {
    return ui::Font::with_name(ui::default_family).with_weight(ui::font::Weight::Semibold);
}

}  // namespace

ui::Element styled_text(StyledText text) {
    // Moving out the string leaves the role member intact, so it can still be read in the same
    // call.
    return with_role(Text(std::move(text.text)), text.role);
}

ui::Element role_text(std::string text, Role role) {
    return with_role(Text(std::move(text)), role);
}

ui::Element monospace_text(std::string text) {
    return Text(std::move(text)).font(ui::Font::monospace());
}

ui::Element labelled_row(std::string_view label, ui::Element value) {
    std::vector<ui::Element> cells;
    // The colon is added here, so callers pass the bare label. The fixed label width makes the
    // values of stacked rows line up.
    cells.emplace_back(Container(role_text(fmt::format("{}:", label), Role::Muted))
                           .width(Length::fixed(label_width)));
    cells.push_back(std::move(value));
    return row(std::move(cells)).spacing(12);
}

ui::Element labelled_row(std::string_view label, StyledText value) {
    return labelled_row(label, styled_text(std::move(value)));
}

ui::Element section(std::string_view title, ui::Element content) {
    std::vector<ui::Element> parts;
    parts.emplace_back(Text(std::string(title)).font(heading_font()).size(16));
    parts.push_back(std::move(content));
    return Container(column(std::move(parts)).spacing(12).width(Length::fill()))
        .width(Length::fill())
        .padding(16)
        .style(styles::panel_style);
}

// Lighter than section: no panel, padding or enlarged heading, so it can sit inside one.
ui::Element subsection(std::string_view heading, ui::Element content) {
    std::vector<ui::Element> parts;
    parts.emplace_back(Text(std::string(heading)).font(heading_font()));
    parts.push_back(std::move(content));
    return column(std::move(parts)).spacing(8);
}

std::string fixed(double value, int decimals) {
    // NaN is caught first to give one spelling, since fmt would print it in lower case and
    // possibly with a sign.
    if (std::isnan(value)) {
        return "NaN";
    }
    return fmt::format("{:.{}f}", value, decimals);
}

std::string peak_text(float peak) {
    std::string level;
    // NaN must be tested first because it fails every ordered comparison and would slip past the
    // silence test. Zero and negative peaks are then taken out before the logarithm, which has no
    // finite result for them.
    if (std::isnan(peak)) {
        level = "(not a number)";
    } else if (peak <= 0.0f) {
        level = fmt::format("(silent, drawn at the {} dBFS meter floor)",
                            static_cast<int>(meter_floor_db));
    } else {
        const float db = 20.0f * std::log10(peak);
        level = db >= meter_floor_db ? fmt::format("({} dBFS)", fixed(static_cast<double>(db), 1))
                                     : fmt::format("({} dBFS, below the {} dBFS meter floor)",
                                                   fixed(static_cast<double>(db), 1),
                                                   static_cast<int>(meter_floor_db));
    }
    return fmt::format("{}   {}", fixed(static_cast<double>(peak), 6), level);
}

std::string_view yes_no(bool value) {
    return value ? "Yes" : "No";
}

}  // namespace quorvane::screen::telemetry::dsp_health
