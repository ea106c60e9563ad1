/*
 * Builds the filter editor window for one channel of the entry's selected slot: a header with the
 * pickers and the save button above the pane of the chosen editor type. The view reads the loaded
 * profile and changes nothing; the pickers send Target messages, while edits in the pane are
 * wrapped with their slot and channel into normal-mode messages. The FIR pane needs the content
 * that prepare_fir_editor puts into the entry, so that call has to come before the view. Toolbar
 * and chart share one state cell, so the toolbar is handed over as a function that runs later.
 */
#include <array>

#include <fmt/format.h>

#include <gui_widget/clock.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/controls/filter_editor_view.hpp>
#include <quorvane/screen/editor/profile/limit_lines.hpp>
#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/screen/filter_editor/editor_type/crossover/view.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/view.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/view.hpp>
#include <quorvane/screen/filter_editor/view_parts.hpp>
#include <quorvane/screen/normal_mode/modal/modal_layer.hpp>
#include <quorvane/widget/chart/toolbar.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::controls {
namespace {

using namespace ui::widget;
namespace pick = gui_widget::pick_list;
namespace nm = normal_mode;
namespace eq = filter_editor::editor_type::eq_filters;
namespace fir = filter_editor::editor_type::fir;
namespace xo = filter_editor::editor_type::crossover;
using dsp_protocol::ProfileId;
using filter_editor::choices;

// Shared by the pickers, the fixed "Output Channels" label and the save button, so that the boxes
// of the header row match.
const ui::Padding pick_padding{5, 10, 5, 10};
using filter_editor::editor_type::EditorType;
constexpr std::array<EditorType, 3> editor_types{EditorType::EqFilters, EditorType::Fir,
                                                 EditorType::Crossover};
// 0 is the inputs and 1 the outputs, the same numbering as Selection::group and the side of
// prepare_fir_editor.
constexpr std::array<std::uint8_t, 2> groups{0, 1};
// Zero-based, shown as "Input 1" and "Input 2". The list does not come from the profile, so the
// picker has its options while the slot is still unread.
constexpr std::array<std::uint64_t, 2> input_channels{0, 1};

FilterEditorMessage normal_message(nm::NormalModeMessage message) {
    return FilterEditorMessage{FilterEditorMessage::Normal{std::move(message)}};
}

// Wraps an edit from the inside out: slot, profile editor, profile tab, normal mode. The slot
// travels in the message, so an edit is addressed to the slot the window was built for, even if
// the selection has moved on since.
FilterEditorMessage slot_message(ProfileId slot, nm::SlotEditorMessage message) {
    return normal_message(nm::NormalModeMessage{nm::NormalModeMessage::ProfileTab{
        nm::ProfileEditorMessage{nm::ProfileEditorMessage::Slot{slot, std::move(message)}}}});
}

// The kind says what the value replaces: 0 the editor type, 1 the channel group, 2 the channel.
// The value is the enum number, the group or the zero-based channel.
FilterEditorMessage target(std::uint8_t kind, std::uint64_t value) {
    return FilterEditorMessage{FilterEditorMessage::Target{kind, value}};
}

ui::Element separator() {
    return text(">").size(18).font(
        ui::Font::with_name(ui::default_family).with_weight(ui::font::Weight::Semibold));
}

// The index is zero-based: index 2 with the name "Sub" gives "Output 3 (Sub)", and with an empty
// name "Output 3".
std::string output_label(const editor::OutputChannelEditor& output) {
    const std::string_view name = output.name.text();
    return name.empty() ? fmt::format("Output {}", output.index + 1)
                        : fmt::format("Output {} ({})", output.index + 1, name);
}

ui::Element link_text(std::string text_content) {
    ui::Font font = ui::Font::with_name(ui::default_family).with_weight(ui::font::Weight::Semibold);
    font.style = ui::font::Style::Italic;
    return text(std::move(text_content)).font(font);
}

// Stands in for a window or pane that has nothing to show.
ui::Element empty() {
    return Space(ui::Length::shrink(), ui::Length::shrink());
}

// The window's choice as it came in, not checked against the profile; code that indexes channels
// with it has to do its own range check.
struct Selection {
    EditorType editor_type = EditorType::EqFilters;
    std::uint8_t group = 0;
    std::uint64_t channel = 0;
};

std::vector<ui::Element> header_row(const Selection& s, const editor::ProfileEditor* profile) {
    std::vector<ui::Element> items;
    // Looked up by the enum's numeric value, so the order must follow EditorType; at() throws for
    // a type that has no label here.
    static constexpr std::array<std::string_view, 3> type_labels{"EQ Filters", "FIR Filter",
                                                                 "Crossover"};
    items.emplace_back(
        choices(
            editor_types, s.editor_type,
            [](EditorType t) { return std::string(type_labels.at(static_cast<std::size_t>(t))); },
            [](EditorType t) { return target(0, static_cast<std::uint8_t>(t)); })
            .padding(pick_padding));
    items.push_back(separator());
    // The pane builds a crossover for outputs alone, so there is no group to pick and a plain
    // label takes the picker's place. The group is not changed here: a crossover selection has to
    // arrive with group 1, or the channel picker below lists inputs and the pane stays empty.
    if (s.editor_type == EditorType::Crossover) {
        items.emplace_back(container(text("Output Channels"))
                               .width(ui::Length::fixed(155))
                               .padding(pick_padding)
                               .style([](const ui::Theme& theme) {
                                   ContainerStyle style = styles::panel_style(theme);
                                   style.text_color = theme.palette().text;
                                   return style;
                               }));
    } else {
        items.emplace_back(choices(
                               groups, s.group,
                               [](std::uint8_t g) {
                                   return std::string(g == 0 ? "Input Channels"
                                                             : "Output Channels");
                               },
                               [](std::uint8_t g) { return target(1, g); })
                               .padding(pick_padding));
    }
    items.push_back(separator());
    if (s.group == 0) {
        // Any channel other than 1 shows as Input 1, so the picker's selection is one of its two
        // options.
        const std::uint64_t shown = s.channel == 1 ? 1 : 0;
        items.emplace_back(pick::WrappedPickList(
                               choices(
                                   input_channels, shown,
                                   [](std::uint64_t c) { return fmt::format("Input {}", c + 1); },
                                   [](std::uint64_t c) { return target(2, c); })
                                   .padding(pick_padding))
                               .width(ui::Length::fixed(100)));
        // The first input's flag stands for the pair. With two inputs the partner is the other
        // one: Input 1 reads "Linked with Input 2" and the reverse.
        if (profile != nullptr && !profile->inputs.empty() && profile->inputs[0].linked.current) {
            items.push_back(link_text(fmt::format("Linked with Input {}", shown == 0 ? 2 : 1)));
        }
        return items;
    }
    std::vector<std::uint64_t> options;
    std::vector<std::string> labels;
    // Without a profile both lists stay empty, and the picker is drawn with no options and no
    // selection.
    if (profile != nullptr) {
        for (const auto& output : profile->outputs) {
            options.push_back(output.index);
            labels.push_back(output_label(output));
        }
    }
    std::optional<std::uint64_t> selected;
    const editor::OutputChannelEditor* shown = nullptr;
    if (!options.empty()) {
        // A channel past the end falls back to the last output: channel 9 of four outputs shows
        // Output 4. The check for an empty list comes first because size() - 1 would wrap around
        // at zero.
        const std::size_t at = std::min<std::size_t>(s.channel, options.size() - 1);
        selected = options[at];
        shown = &profile->outputs[at];
    }
    // The shown output's name decides the picker's width; longer names elsewhere in the list do
    // not widen it.
    const bool named = shown != nullptr && !shown->name.text().empty();
    items.emplace_back(pick::WrappedPickList(choices(
                                                 options, selected,
                                                 [labels](std::uint64_t c) {
                                                     // The option's value, an output's index, is used as
                                                     // a position in labels. This holds as long as the
                                                     // outputs are stored in index order; an index past
                                                     // the end gives an empty label instead of a bad
                                                     // access.
                                                     return c < labels.size() ? labels[c]
                                                                              : std::string();
                                                 },
                                                 [](std::uint64_t c) { return target(2, c); })
                                                 .padding(pick_padding))
                           .width(ui::Length::fixed(named ? 150 : 100)));
    // The link is a position in the profile's outputs and is checked before it is used as one; a
    // link past the end shows no text.
    if (shown != nullptr && shown->linked_to.current &&
        *shown->linked_to.current < profile->outputs.size()) {
        const auto& partner = profile->outputs[*shown->linked_to.current];
        const std::string_view partner_name = partner.name.text();
        items.push_back(link_text(fmt::format(
            "Linked with Output {}{}", partner.index + 1,
            partner_name.empty() ? std::string() : fmt::format(" ({})", partner_name))));
    }
    return items;
}

// A demo unit exports its profile and needs no unsaved changes, while a physical unit must have
// some. Exceeded limits block both, and both send the same SendToDevice message.
ui::Element save_block(const DeviceEntry& entry, const editor::ProfileEditor* profile) {
    const bool demo = std::holds_alternative<DemoUnit>(entry.unit);
    // Without a loaded profile this stays false, which keeps a physical unit's button disabled.
    bool dirty = false;
    std::vector<dsp_protocol::profile::LimitViolation> exceeded;
    if (profile != nullptr) {
        dirty = editor::has_unsaved_changes(*profile);
        // The limits depend on the sampling rate being edited, so a change of rate alone can block
        // or free the button.
        exceeded = editor::channel_biquad_usage(*profile,
                                                unit_limits(entry, profile->sampling_rate.current));
    }
    const bool enabled = exceeded.empty() && (demo || dirty);
    // Left empty when the button is disabled, so that no press can produce a message.
    MessageFactory on_press;
    if (enabled) {
        on_press = [] {
            return ui::Message::make(
                normal_message(nm::NormalModeMessage{nm::NormalModeMessage::SendToDevice{}}));
        };
    }
    ui::Element button_element =
        button(text(demo ? "Export Profile" : "Save Changes").center().width(ui::Length::fill()))
            .padding(pick_padding)
            .width(ui::Length::fill())
            .style(styles::action_button_style)
            .on_press_with(std::move(on_press));
    // The button is disabled in this case, and the tooltip tells the user which limits are
    // exceeded.
    if (!exceeded.empty()) {
        std::string lines;
        for (const auto& line : editor::profile::exceeded_limit_lines(exceeded)) {
            // Breaks go between lines, not after them: two violations give "a\nb", with no blank
            // row at the end of the tip.
            if (!lines.empty()) {
                lines += '\n';
            }
            lines += line;
        }
        button_element =
            gui_widget::Tooltip(std::move(button_element), filter_editor::tip_box(std::move(lines)),
                                gui_widget::TooltipPosition::Left)
                .delay(std::chrono::seconds(1))
                .gap(0)
                .padding(5)
                .snap_within_viewport(true)
                .style(gui_widget::tooltip_style::transparent);
    }
    // The button fills this fixed width, so "Export Profile" and "Save Changes" take the same room
    // in the header.
    return container(std::move(button_element))
        .id(Id("send-to-device"))
        .width(ui::Length::fixed(148));
}

// The dialogs that "Save Changes" can raise; the user answers them in this window too, since
// the save may have been pressed here.
bool raised_by_saving(const nm::DeviceModal& modal) {
    // A new dialog that saving can raise must be added here, or this window will not show it.
    return std::holds_alternative<nm::DeviceModal::UnappliedChanges>(modal.value) ||
           std::holds_alternative<nm::DeviceModal::UnstableFilters>(modal.value) ||
           std::holds_alternative<nm::DeviceModal::ProfileTooLarge>(modal.value) ||
           std::holds_alternative<nm::DeviceModal::SavingProfile>(modal.value);
}

namespace chart = widget::chart;

// The toolbar reads the view window when the pane builds it, before the chart borrows its state.
std::function<ui::Element()> chart_toolbar_of(const FilterEditorInputs& inputs,
                                              chart::EditorType type, bool rate_192k) {
    // The options are settled when the view is built; the frequency window is read on each call of
    // the returned function. The inputs themselves are not captured, so the function does not
    // depend on that reference staying valid.
    const chart::ChartOptions options = chart::options_in_force(inputs.chart_options, type);
    return [cell = inputs.chart.cell, options, type, rate_192k] {
        // The inner block ends the borrow before chart_toolbar runs. Only the copied view leaves
        // it, so the state is free again for the chart.
        chart::ViewWindow view;
        {
            const auto chart_state = cell->state.borrow();
            view = chart_state->view;
        }
        return chart::chart_toolbar(options, type, view.fmin, view.fmax, rate_192k);
    };
}

// Turns a clear verdict into no warning. Other verdicts carry the section, its radius and a flag
// that is true for the Unstable class and false for a milder one.
std::optional<xo::StabilityWarning> warning_of(const chart::SectionStability& stability) {
    if (stability.state == chart::SectionStability::clear) {
        return std::nullopt;
    }
    return xo::StabilityWarning{static_cast<std::size_t>(stability.section), stability.radius,
                                stability.cls == chart::StabilityClass::Unstable};
}

// The chart refresh's verdicts when they are of the EQ editor the window shows.
std::optional<eq::EqFindings> eq_findings(const chart::StabilityReport& report) {
    // A report of another editor type gives no findings at all, which differs from findings whose
    // entries are empty because the filters are clear.
    const auto* found = std::get_if<chart::StabilityReport::Eq>(&report.value);
    if (found == nullptr) {
        return std::nullopt;
    }
    eq::EqFindings findings{warning_of(found->new_filter), {}};
    findings.filters.reserve(found->filters.size());
    // Clear filters get an empty entry too, so positions still match the report: with three
    // filters and the second unstable, the result is none, warning, none.
    for (const auto& filter : found->filters) {
        findings.filters.push_back(warning_of(filter));
    }
    return findings;
}

// High-pass first, then low-pass, the order in which crossover_pane takes the two filters. A
// report of another type gives two empty entries, just as a clear one does.
std::array<std::optional<xo::StabilityWarning>, 2> crossover_findings(
    const chart::StabilityReport& report) {
    const auto* found = std::get_if<chart::StabilityReport::Crossover>(&report.value);
    if (found == nullptr) {
        return {};
    }
    return {warning_of(found->high_pass), warning_of(found->low_pass)};
}

}  // namespace

dsp_protocol::profile::ProfileLimits unit_limits(const DeviceEntry& entry,
                                                 dsp_protocol::profile::SamplingRate rate) {
    // Stays empty for a demo unit, which has no firmware of its own in the variant.
    std::optional<dsp_protocol::FwVersion> firmware;
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        firmware = unit->firmware;
    }
    return dsp_protocol::profile::firmware_limits(entry.model(), firmware, rate);
}

// For inputs the limit is the total. For outputs a per-channel limit wins if there is one: 1024
// per channel out of 4096 gives 1024, and with none set the result is 4096.
std::size_t fir_tap_limit(const dsp_protocol::profile::ProfileLimits& limits, bool output) {
    if (!output) {
        return limits.input_fir_taps.total;
    }
    return limits.output_fir_taps.per_channel.value_or(limits.output_fir_taps.total);
}

// The result goes to all three editor panes. A physical unit must report the profile_v2
// capability; a demo unit has the switches in any case.
bool enable_switches(const DeviceEntry& entry) {
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        return unit->capabilities.profile_v2;
    }
    return true;  // demo units
}

// Readies the FIR editor of one channel, since the view itself cannot change the entry. An unread
// slot, an unknown side or a channel past the end leaves the entry as it was.
void prepare_fir_editor(DeviceEntry& entry, std::uint8_t side, std::uint64_t channel) {
    editor::ProfileEditor* profile = editor::loaded_editor(entry.slots, entry.selected_slot);
    if (profile == nullptr) {
        return;
    }
    const std::uint64_t c = channel;
    fir::FirEditor* editor = nullptr;
    if (side == 1 && c < profile->outputs.size()) {
        editor = &profile->outputs[c].fir;
    } else if (side == 0 && c < profile->inputs.size()) {
        editor = &profile->inputs[c].fir;
    }
    if (editor != nullptr) {
        // Content is made once and kept on later calls, so coming back to the channel does not
        // discard what the editor holds.
        if (!editor->content) {
            editor->content = fir::fir_editor_content(*editor);
        }
        editor->shown = 1;
    }
}

ui::Element filter_editor_view(const FilterEditorInputs& inputs) {
    // Tested before the entry, so the sentence also appears when there is no entry.
    if (inputs.in_recovery) {
        return container(text("Filter editing not available in Recovery Mode"))
            .center(ui::Length::fill());
    }
    if (inputs.entry == nullptr) {
        return empty();
    }
    const DeviceEntry& entry = *inputs.entry;
    const Selection s{inputs.editor_type, inputs.side, inputs.channel};
    const ProfileId slot = entry.selected_slot;
    // Null until the slot is loaded; the header is still drawn then, so the user can change the
    // selection meanwhile.
    const editor::ProfileEditor* profile = editor::loaded_editor(entry.slots, slot);

    std::vector<ui::Element> top = header_row(s, profile);
    top.emplace_back(horizontal_space());
    top.push_back(save_block(entry, profile));

    // Remains empty when there is no profile, the channel is out of range, the FIR content is not
    // ready or a crossover is asked for on an input.
    ui::Element pane = empty();
    if (profile != nullptr) {
        const bool output = s.group == 1;
        const std::size_t channels = output ? profile->outputs.size() : profile->inputs.size();
        const bool switches = enable_switches(entry);
        const auto limits = unit_limits(entry, profile->sampling_rate.current);
        const bool rate_192k =
            profile->sampling_rate.current == dsp_protocol::profile::SamplingRate::Sr192;
        const auto toolbar = chart_toolbar_of(
            inputs, filter_editor::editor_type::chart_type(s.editor_type), rate_192k);
        const auto& cell = inputs.chart.cell;
        // The selection belongs to the window, not the profile, so it can point past the end, such
        // as channel 3 with two inputs. The channel lookups below rely on this check.
        if (s.channel >= channels) {
            log::debug(output ? "quorvane::screen::editor::profile::channel::output"
                              : "quorvane::screen::editor::profile::channel::input",
                       "filter editor selection is past the device's channels",
                       {{"channel_index", s.channel}, {"channels", channels}});
        } else {
            const std::size_t c = s.channel;
            // Adds the channel and its side to an EQ message, then the slot. The captures are
            // copies because the message arrives after this function has returned.
            const auto wrap_eq = [slot, c, output](eq::EqFiltersMessage m) {
                nm::SlotEditorMessage inner =
                    output ? nm::SlotEditorMessage{nm::SlotEditorMessage::Output{
                                 c, {nm::OutputChannelMessage::Eq{std::move(m)}}}}
                           : nm::SlotEditorMessage{nm::SlotEditorMessage::Input{
                                 c, {nm::InputChannelMessage::Eq{std::move(m)}}}};
                return slot_message(slot, std::move(inner));
            };
            // The same wrapping for FIR messages, so both editors reach the channel by one path.
            const auto wrap_fir = [slot, c, output](fir::FirMessage m) {
                nm::SlotEditorMessage inner =
                    output ? nm::SlotEditorMessage{nm::SlotEditorMessage::Output{
                                 c, {nm::OutputChannelMessage::Fir{std::move(m)}}}}
                           : nm::SlotEditorMessage{nm::SlotEditorMessage::Input{
                                 c, {nm::InputChannelMessage::Fir{std::move(m)}}}};
                return slot_message(slot, std::move(inner));
            };
            switch (s.editor_type) {
                case EditorType::EqFilters: {
                    const eq::EqFiltersEditor& editor =
                        output ? profile->outputs[c].eq : profile->inputs[c].eq;
                    pane = eq::eq_filters_view(editor, switches, output ? 64 : 60,
                                               eq::EqChart{cell, toolbar},
                                               eq_findings(inputs.chart.stability))
                               .map<eq::EqFiltersMessage>(wrap_eq);
                    break;
                }
                case EditorType::Fir: {
                    const fir::FirEditor& editor =
                        output ? profile->outputs[c].fir : profile->inputs[c].fir;
                    // Without content there is nothing to draw; prepare_fir_editor creates it.
                    if (editor.content) {
                        pane = fir::fir_view(editor, switches, fir_tap_limit(limits, output),
                                             fir::FirChart{cell, toolbar})
                                   .map<fir::FirMessage>(wrap_fir);
                    }
                    break;
                }
                case EditorType::Crossover:
                    // Inputs carry no crossover here, so a selection with group 0 leaves the pane
                    // empty.
                    if (output) {
                        const auto& o = profile->outputs[c];
                        pane =
                            xo::crossover_pane(o.high_pass, o.low_pass, switches,
                                               crossover_findings(inputs.chart.stability),
                                               xo::CrossoverChart{cell, toolbar})
                                .map<nm::CrossoverMessage>([slot, c](nm::CrossoverMessage m) {
                                    return slot_message(
                                        slot,
                                        nm::SlotEditorMessage{nm::SlotEditorMessage::Output{
                                            c,
                                            {nm::OutputChannelMessage::Crossover{std::move(m)}}}});
                                });
                    }
                    break;
            }
        }
    }
    ui::Element body =
        column(elements(row(std::move(top)).spacing(12).align_items(ui::Alignment::Center),
                        container(std::move(pane))
                            .width(ui::Length::fill())
                            .height(ui::Length::fill())
                            .align_x(ui::Alignment::Center)
                            .align_y(ui::Alignment::Center)))
            .padding(16)
            .spacing(24)
            .width(ui::Length::fill())
            .height(ui::Length::fill());
    // The dialog is drawn over the finished body. Its answers are wrapped as normal-mode Modal
    // messages, so they carry the same message type as the rest of the window. Other open dialogs
    // are left out here.
    if (entry.normal.modal && raised_by_saving(*entry.normal.modal)) {
        body = nm::modal::with_device_modal(
            std::move(body),
            nm::modal::modal_layer_view(*entry.normal.modal, entry, gui_widget::now())
                .map<nm::DeviceModalMessage>([](nm::DeviceModalMessage m) {
                    return normal_message(
                        nm::NormalModeMessage{nm::NormalModeMessage::Modal{std::move(m)}});
                }));
    }
    return body;
}

}  // namespace quorvane::screen::controls
