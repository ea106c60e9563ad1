/*
 * Turns a processing cost estimate into the rows of a budget panel. cycle_budget_panel drives the
 * rest: an estimate without a model becomes one muted sentence, while a model yields a verdict,
 * then either the fixed limits it exceeds or its cycle figures, then channel totals and the cost
 * of the three stages. Stage totals and the verdict come from sharc_cycles; the code here picks
 * which stage to name, adds up the channels and formats the numbers. The number formatters accept
 * NaN, infinities and negative values.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <quorvane/base/grouped.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/telemetry/dsp_health/cycle_budget.hpp>
#include <ui/widget/flex.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using sharc_cycles::CostModel;
using sharc_cycles::Verdict;
using ui::widget::column;

// Unsigned addition wraps on overflow, and a wrapped sum is smaller than either operand, so
// comparing with one of them is enough to detect it. The largest value plus 1 wraps to 0 and is
// reported as the largest value, so a huge total stays huge instead of looking small.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

struct ChannelTotals {
    std::uint64_t taps = 0;
    std::uint64_t sections = 0;
    std::uint64_t bands = 0;
};

template <class Loads>
ChannelTotals channel_totals(const Loads& loads) {
    ChannelTotals totals;
    for (const auto& load : loads) {
        totals.taps = saturating_add(totals.taps, load.effective_taps);
        totals.sections = saturating_add(totals.sections, load.enabled_sections);
        totals.bands = saturating_add(totals.bands, load.band_count);
    }
    return totals;
}

std::string stage_name(std::string_view resource) {
    if (resource == "core") {
        return "the core";
    }
    if (resource == "iira") {
        return "the IIR accelerator";
    }
    if (resource == "fira") {
        return "the FIR accelerator";
    }
    return std::string(resource);
}

constexpr std::string_view stage_note =
    "Stage totals, nominal and before the margin. A block costs the slowest of the three, never "
    "their sum: the accelerators run concurrently with the core, a block behind it.";

}  // namespace

// NaN has to be caught first, because it fails each later comparison and would reach the integer
// cast. Halves round away from zero, so 2.5 becomes 3, and -0.4 becomes a negative zero that
// prints without a sign.
std::string format_cycles(double cycles) {
    if (std::isnan(cycles)) {
        return "(not a number)";
    }
    const double rounded = std::round(cycles);
    const double magnitude = std::abs(rounded);
    // 2^64 is the first double above the largest unsigned 64-bit value.
    constexpr double past_max = 18446744073709551616.0;
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such magnitudes,
    // infinity included, are pinned to the largest count. The sign is put back afterwards, which
    // is why the magnitude is converted and not the signed value.
    const std::uint64_t count = magnitude >= past_max ? std::numeric_limits<std::uint64_t>::max()
                                                      : static_cast<std::uint64_t>(magnitude);
    std::string text = grouped(count);
    if (rounded < 0.0 && count != 0) {
        text.insert(text.begin(), '-');
    }
    return text;
}

// Prints the margin as a percentage from its shortest round-trip digits, moving the decimal point
// in the text so that no multiplication by 100 can add rounding noise. For 0.125 the scientific
// form is 1.25e-01: digits 125, exponent -1, point 2, giving 12.5%.
std::string margin_percent_text(double margin) {
    if (std::isnan(margin)) {
        return "NaN%";
    }
    if (std::isinf(margin)) {
        return margin < 0 ? "-inf%" : "inf%";
    }
    if (margin == 0.0) {
        return "0%";
    }
    // The shortest scientific form: d.ddd e±x; the percentage moves the point two places.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            std::abs(margin), std::chars_format::scientific);
    (void)error;
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e + 1);
    // from_chars accepts a minus sign but no plus sign, so the plus of a form such as 2e+00 is
    // stepped over.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    const int point = exponent + 2 + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    std::string result;
    if (margin < 0) {
        result.push_back('-');
    }
    // The point can fall in three places. 0.00015 has digits 15 and point -1, so one zero is
    // padded in front and 0.015% results; 2.0 has digit 2 and point 3, so two zeros follow and
    // 200% results; otherwise the point splits the digits.
    if (point <= 0) {
        result += "0.";
        result.append(static_cast<std::size_t>(-point), '0');
        result += digits;
    } else if (point >= count) {
        result += digits;
        result.append(static_cast<std::size_t>(point - count), '0');
    } else {
        result += digits.substr(0, static_cast<std::size_t>(point));
        result += '.';
        result += digits.substr(static_cast<std::size_t>(point));
    }
    result.push_back('%');
    return result;
}

std::string_view cost_unavailable_text(CostUnavailable reason) {
    switch (reason) {
        case CostUnavailable::DraftExceedsLimit:
            return "cost unavailable: the draft exceeds a profile limit, so it is not a profile "
                   "the device could be sent";
        case CostUnavailable::NoDevice:
            return "cost unavailable: this profile has no device behind it to have been written "
                   "to";
        case CostUnavailable::StillReading:
            return "cost unavailable: this profile is still being read from the device";
        case CostUnavailable::RateUnsupported:
            return "cost unavailable: the profile carries a sampling rate the block budget "
                   "cannot be derived from";
    }
    return "cost unavailable";
}

double worst_case_margin(const CostModel& model) {
    const std::array<std::pair<double, double>, 3> stages{{
        {(1.0 + model.core_margin) * sharc_cycles::resource_total(model.core), model.core_margin},
        {(1.0 + model.iira_margin) * sharc_cycles::resource_total(model.iira), model.iira_margin},
        {(1.0 + model.fira_margin) * sharc_cycles::resource_total(model.fira), model.fira_margin},
    }};
    double best = -std::numeric_limits<double>::infinity();
    double margin = model.core_margin;
    for (const auto& [total, stage_margin] : stages) {
        if (total > best) {
            best = total;
            margin = stage_margin;
        }
    }
    return margin;
}

// Compares nominal totals, without margins, so it can name a different stage from the one that
// worst_case_margin picks: in the example there it names the core. Ties go to the core first, then
// to the IIR stage.
std::string limited_by_text(const CostModel& model) {
    const sharc_cycles::ResourceCost* stage = &model.core;
    double total = sharc_cycles::resource_total(model.core);
    if (const double iira = sharc_cycles::resource_total(model.iira); iira > total) {
        stage = &model.iira;
        total = iira;
    }
    if (const double fira = sharc_cycles::resource_total(model.fira); fira > total) {
        stage = &model.fira;
    }
    return stage_name(stage->resource);
}

StyledText verdict_text(const CostModel& model) {
    const Verdict verdict = sharc_cycles::budget_verdict(model);
    // A broken firmware limit is settled before any budget arithmetic, since a percentage of the
    // block would say nothing about it.
    if (verdict == Verdict::FirmwareLimit) {
        return {"exceeds a fixed limit in the firmware", Role::Danger};
    }
    const auto budget =
        static_cast<double>(sharc_cycles::block_budget(model.core_clock_hz, model.sample_rate));
    const double percent = sharc_cycles::worst_case_cycles(model) / budget * 100.0;
    const Role role = verdict == Verdict::Fits             ? Role::Default
                      : verdict == Verdict::LittleHeadroom ? Role::Warning
                                                           : Role::Danger;
    return {fmt::format("{} ({}% of the block budget)", sharc_cycles::verdict_description(verdict),
                        fixed(percent, 1)),
            role};
}

ui::Element cycle_budget_panel(const CostEstimate& estimate) {
    if (const auto* reason = std::get_if<CostUnavailable>(&estimate)) {
        return role_text(std::string(cost_unavailable_text(*reason)), Role::Muted);
    }
    const auto& model = std::get<CostModel>(estimate);
    std::vector<ui::Element> rows;
    rows.push_back(labelled_row("Verdict", verdict_text(model)));
    const auto exceeded = sharc_cycles::model_exceeded_limits(model);
    // Cycle figures are left out while a limit is exceeded, and the list of exceeded limits takes
    // their place; the rows after this branch appear in both cases.
    if (!exceeded.empty()) {
        std::vector<ui::Element> lines;
        lines.reserve(exceeded.size());
        for (const sharc_cycles::LimitCheck& check : exceeded) {
            lines.push_back(
                role_text(fmt::format("{}: {} of {} {} ({})", check.label, grouped(check.used),
                                      grouped(check.max), check.unit, check.origin),
                          Role::Danger));
        }
        rows.push_back(labelled_row("Exceeded limits", column(std::move(lines)).spacing(4)));
    } else {
        const std::uint64_t budget =
            sharc_cycles::block_budget(model.core_clock_hz, model.sample_rate);
        const double worst = sharc_cycles::worst_case_cycles(model);
        rows.push_back(labelled_row(
            "Worst case", StyledText{fmt::format("{} of {} cycles, with the model's {} margin",
                                                 format_cycles(worst), grouped(budget),
                                                 margin_percent_text(worst_case_margin(model)))}));
        rows.push_back(labelled_row(
            "Nominal",
            StyledText{fmt::format("{} cycles, before the margin",
                                   format_cycles(sharc_cycles::nominal_cycles(model)))}));
        // Subtracting as doubles lets the headroom go below zero: a budget of 1000 against a worst
        // case of 1200 shows -200, where unsigned arithmetic would wrap.
        rows.push_back(labelled_row(
            "Headroom", StyledText{fmt::format(
                            "{} cycles", format_cycles(static_cast<double>(budget) - worst))}));
    }
    const ChannelTotals in = channel_totals(model.inputs);
    const ChannelTotals out = channel_totals(model.outputs);
    rows.push_back(labelled_row(
        "FIR taps",
        StyledText{fmt::format("{} input, {} output", grouped(in.taps), grouped(out.taps))}));
    rows.push_back(labelled_row("Biquad sections",
                                StyledText{fmt::format("{} input, {} output", grouped(in.sections),
                                                       grouped(out.sections))}));
    rows.push_back(
        labelled_row("Bands used", StyledText{grouped(saturating_add(in.bands, out.bands))}));
    rows.push_back(labelled_row("Limited by", StyledText{limited_by_text(model)}));
    rows.push_back(role_text(std::string(stage_note), Role::Muted));
    rows.push_back(
        labelled_row("Core", StyledText{format_cycles(sharc_cycles::resource_total(model.core))}));
    rows.push_back(labelled_row(
        "IIR accelerator", StyledText{format_cycles(sharc_cycles::resource_total(model.iira))}));
    rows.push_back(labelled_row(
        "FIR accelerator", StyledText{format_cycles(sharc_cycles::resource_total(model.fira))}));
    return column(std::move(rows)).spacing(8);
}

}  // namespace quorvane::screen::telemetry::dsp_health
