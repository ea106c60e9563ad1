/*
 * Builds the control panel for the selected equaliser filter out of spin boxes, pick lists and
 * coefficient text inputs. filter_params_view picks the view for the type, and the views only read
 * their parameter block: an edit leaves as a message and changes nothing here. Messages are
 * wrapped twice on the way out, first into the view's own message type and then by tagged into
 * FilterParamMessage, which names the filter type. Coefficient inputs differ from the other
 * controls in that a changed one also brings up Undo and Apply buttons.
 */
#include <array>

#include <fmt/format.h>

#include <gui_widget/managed_spin_box/managed_spin_box.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <gui_widget/text_input/text_input.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/params_view.hpp>
#include <quorvane/screen/filter_editor/view_parts.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/space.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {
namespace {

using namespace ui::widget;
namespace pick = gui_widget::pick_list;
using gui_widget::managed_spin_box::ManagedSpinBox;

// Display text only. The limits a box works with come from the profile constants given to its
// SpinBoxModel, so a change of range has to be made in these hints as well.
constexpr std::string_view frequency_hint = "10.0 to 40,000Hz";
constexpr std::string_view gain_hint = "-120.0 to 30.0dB";
constexpr std::string_view q_hint = "0.001 to 50.000";

const ui::Padding pick_padding{5, 10, 5, 10};

// These are slope indices in the order the list shows them, not dB values: slope_label turns 7
// into 48dB/Oct and 0 into 6dB/Oct.
constexpr std::array<std::uint8_t, 8> slopes_steepest_first{7, 6, 5, 4, 3, 2, 1, 0};

ui::Color white_at(float alpha) {
    return ui::Color{1.0F, 1.0F, 1.0F, alpha};
}

// A spin box over the model, its range hint, in a container carrying the field's id.
template <class Wrap>
ui::Element spin_field(const SpinBoxModel& model, std::string_view id, std::string_view hint,
                       Wrap wrap) {
    // The views of different filter types reuse ids such as param-frequency. They do not meet
    // within one panel, because filter_params_view builds a single view per call.
    return container(range_hint_tooltip(ManagedSpinBox(model, std::move(wrap)), std::string(hint)))
        .id(Id(std::string(id)));
}

// Makes the function a spin box uses to turn its change into a message. wrap_as<PeakMessage,
// Gain>(), for example, yields PeakMessage{Gain{change}}. The lambda captures nothing, so it can
// outlive the view call.
template <class Message, class Field>
auto wrap_as() {
    return [](SpinBoxChange change) { return Message{Field{std::move(change)}}; };
}

// Message must be constructible from a Slope. Picking the entry 24dB/Oct sends Slope{3}, since (3
// + 1) * 6 = 24.
template <class Message>
ui::Element slope_row(std::uint8_t slope) {
    return param_row("Slope:",
                     pick::WrappedPickList(choices(slopes_steepest_first, slope, slope_label,
                                                   [](std::uint8_t s) { return Message{Slope{s}}; })
                                               .padding(pick_padding))
                         .id(Id("param-slope")));
}

// Shared by the views that have both a frequency and a gain. A null q leaves out the Q row.
template <class Message>
ui::Element frequency_gain_rows(const SpinBoxModel& frequency, const SpinBoxModel& gain,
                                const SpinBoxModel* q) {
    std::vector<ui::Element> rows;
    rows.push_back(param_row("Freq. (Hz):", spin_field(frequency, "param-frequency", frequency_hint,
                                                       wrap_as<Message, Frequency>())));
    rows.push_back(param_row("Gain (dB):",
                             spin_field(gain, "param-gain", gain_hint, wrap_as<Message, Gain>())));
    if (q != nullptr) {
        // The null test alone is not enough: the body is compiled for each Message, and wrap_as
        // with Q would not build for a message that cannot hold one. For such a message the row is
        // left out even if q is given.
        if constexpr (std::is_constructible_v<decltype(Message::field), Q>) {
            rows.push_back(
                param_row("Q Factor:", spin_field(*q, "param-q", q_hint, wrap_as<Message, Q>())));
        }
    }
    return column(std::move(rows)).spacing(7).width(ui::Length::fill());
}

ButtonStyle icon_action_style(const ui::Theme& theme, Status status) {
    return button_style::secondary(theme, status);
}

// A selected tab has the same 0.10 white as coefficient_box_style, so it matches the box below it,
// and it ignores hovering. The others are fainter at 0.05, rise to 0.075 under the pointer and
// have their text dimmed to 0.8.
ButtonStyle tab_style(const ui::Theme& theme, Status status, bool selected) {
    ButtonStyle s;
    const ui::Color text = theme.palette().text;
    if (selected) {
        s.background = ui::Background{white_at(0.10F)};
        s.text_color = text;
    } else {
        s.background = ui::Background{white_at(status == Status::Hovered ? 0.075F : 0.05F)};
        s.text_color = text.scale_alpha(0.8F);
    }
    s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius{4.0F, 4.0F, 0.0F, 0.0F}};
    return s;
}

// Binds the selection to the two-argument form a button style takes. The flag is captured by value
// because the style function is called after the view has returned.
ButtonStyleFn tab(bool selected) {
    return [selected](const ui::Theme& theme, Status status) {
        return tab_style(theme, status, selected);
    };
}

ContainerStyle coefficient_box_style(const ui::Theme& theme) {
    ContainerStyle s;
    s.text_color = theme.palette().text;
    s.background = ui::Background{white_at(0.10F)};
    s.border = ui::Border{ui::Color::transparent, 0.0F, ui::Radius{4.0F, 0.0F, 4.0F, 4.0F}};
    return s;
}

// A three-character label and a text input two fill portions wide.
template <class F>
ui::Element coefficient_row(std::string label, const CoefficientInput& input, F on_input) {
    // The input shows the text as typed rather than a formatted value, so an entry that is not yet
    // a valid number is not overwritten while the user is still typing.
    return row(elements(text(std::move(label)).width(ui::Length::fill()),
                        container(gui_widget::text_input::TextInput("", input.text)
                                      .padding(5)
                                      .on_input(std::move(on_input)))
                            .width(ui::Length::fill_portion(2))
                            .style(container_style::transparent)))
        .width(ui::Length::fill())
        .align_items(ui::Alignment::Center);
}

// The fill width is what makes the alignment visible: a container no wider than its content would
// have no room to push it to the end.
ui::Element right_aligned(ui::Element e) {
    return container(std::move(e)).width(ui::Length::fill()).align_x(ui::Alignment::End);
}

ui::Element peak_view(const PeqParams& p) {
    return frequency_gain_rows<PeakMessage>(p.frequency, p.gain, &p.q);
}

// Lays out its own rows because frequency_gain_rows always includes a gain, which a notch does not
// have.
ui::Element notch_view(const NotchParams& p) {
    return column(elements(param_row("Freq. (Hz):",
                                     spin_field(p.frequency, "param-frequency", frequency_hint,
                                                wrap_as<NotchMessage, Frequency>())),
                           param_row("Q Factor:", spin_field(p.q, "param-q", q_hint,
                                                             wrap_as<NotchMessage, Q>()))))
        .spacing(7)
        .width(ui::Length::fill());
}

// Has the same rows as the notch but sends AllPassQMessage, so the two cannot be told apart by
// their ids, only by their messages.
ui::Element all_pass_q_view(const AllPassQParams& p) {
    return column(elements(param_row("Freq. (Hz):",
                                     spin_field(p.frequency, "param-frequency", frequency_hint,
                                                wrap_as<AllPassQMessage, Frequency>())),
                           param_row("Q Factor:", spin_field(p.q, "param-q", q_hint,
                                                             wrap_as<AllPassQMessage, Q>()))))
        .spacing(7)
        .width(ui::Length::fill());
}

// Two frequencies and two Qs sit side by side here, so the shared Frequency and Q wrappers would
// not say which box changed. Each box has a wrapper of its own instead: F0, Q0, Fp or Qp.
ui::Element linkwitz_view(const LinkwitzTransformParams& p) {
    using L = LinkwitzTransformMessage;
    const auto field_row = [](std::string label, std::string help, ui::Element field) {
        return param_row(
            ui::Element(
                container(help_label(std::move(label), std::move(help))).width(ui::Length::fill())),
            std::move(field));
    };
    return column(elements(field_row("F0 (Hz):", "Frequency of the filter's zero.",
                                     spin_field(p.f0, "param-f0", frequency_hint,
                                                wrap_as<LinkwitzTransformMessage, L::F0>())),
                           field_row("Q0:", "Q factor of the filter's zero.",
                                     spin_field(p.q0, "param-q0", q_hint,
                                                wrap_as<LinkwitzTransformMessage, L::Q0>())),
                           field_row("FP (Hz):", "Frequency of the filter's pole.",
                                     spin_field(p.fp, "param-fp", frequency_hint,
                                                wrap_as<LinkwitzTransformMessage, L::Fp>())),
                           field_row("QP:", "Q factor of the filter's pole.",
                                     spin_field(p.qp, "param-qp", q_hint,
                                                wrap_as<LinkwitzTransformMessage, L::Qp>()))))
        .spacing(7)
        .width(ui::Length::fill());
}

// Puts frequency and order in the upper column and the coefficients of the active order in the
// lower one. Inputs of the other order are not shown, and do not count towards the buttons either.
ui::Element all_pass_view(const AllPassParams& p) {
    using A = AllPassMessage;
    // The same 0 or 1 is the selected entry of the order list and the argument of Undo and Apply,
    // which tells the receiver which set of coefficients is meant.
    const std::uint8_t order = p.second_order ? 1 : 0;
    static constexpr std::array<std::uint8_t, 2> orders{0, 1};
    ui::Element column_a =
        column(
            elements(
                param_row("Freq. (Hz):", spin_field(p.frequency, "param-frequency", frequency_hint,
                                                    wrap_as<AllPassMessage, Frequency>())),
                param_row(
                    "Order:",
                    pick::WrappedPickList(
                        choices(
                            orders, order,
                            [](std::uint8_t o) { return std::string(o == 0 ? "First" : "Second"); },
                            [](std::uint8_t o) { return AllPassMessage{A::Order{o}}; })
                            .padding(pick_padding))
                        .id(Id("param-order")))))
            .spacing(7)
            .width(ui::Length::fill());
    std::vector<ui::Element> column_b;
    bool changed = false;
    bool valid = true;
    if (p.second_order) {
        // The number after the text says which coefficient was edited: 0 is b1 and 1 is a1. Code
        // that handles SecondOrderText has to use the same numbering, since the text alone does
        // not tell them apart.
        column_b.push_back(coefficient_row("b1:", p.second_b1, [](std::string t) {
            return AllPassMessage{A::SecondOrderText{std::move(t), 0}};
        }));
        column_b.push_back(coefficient_row("a1:", p.second_a1, [](std::string t) {
            return AllPassMessage{A::SecondOrderText{std::move(t), 1}};
        }));
        // One changed input is enough to show the buttons, but both must be valid for Apply to
        // work.
        changed = p.second_a1.changed || p.second_b1.changed;
        valid = p.second_a1.valid && p.second_b1.valid;
    } else {
        column_b.push_back(coefficient_row("a1:", p.a1, [](std::string t) {
            return AllPassMessage{A::FirstOrderText{std::move(t)}};
        }));
        changed = p.a1.changed;
        valid = p.a1.valid;
    }
    // Without changes there is nothing to undo or apply, so the buttons are absent altogether.
    // With an invalid entry they appear with an empty factory for Apply, and Undo remains
    // available as the way back.
    if (changed) {
        column_b.push_back(right_aligned(filter_actions_view(
            factory_of(AllPassMessage{A::Undo{order}}),
            valid ? factory_of(AllPassMessage{A::Apply{order}}) : MessageFactory{})));
    }
    return column(elements(std::move(column_a),
                           column(std::move(column_b)).spacing(7).width(ui::Length::fill())))
        .spacing(12)
        .width(ui::Length::fill());
}

// Draws a row of section tabs, the five coefficients of the current section below it and, after a
// change, the Undo and Apply buttons.
ui::Element custom_view(const CustomParams& p) {
    using C = CustomMessage;
    std::vector<ui::Element> tabs;
    // Tabs are numbered from 1 while messages carry the index from 0, so the tab labelled 2 sends
    // SelectSection{1}. Sections past max_custom_sections get no tab.
    for (std::size_t i = 0; i < p.sections.size() && i < max_custom_sections; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        tabs.emplace_back(button(text(std::to_string(i + 1)).center())
                              .width(ui::Length::fixed(20))
                              .padding(4)
                              .style(tab(index == p.current_section))
                              .on_press(CustomMessage{C::SelectSection{index}}));
    }
    // With three sections the button still adds a fourth; from four on it is gone.
    if (p.sections.size() <= 3) {
        tabs.push_back(range_hint_tooltip(button(text("+").center())
                                              .width(ui::Length::fixed(20))
                                              .padding(4)
                                              .style(tab(false))
                                              .on_press(CustomMessage{C::AddSection{}}),
                                          "Add a new second order section"));
    }
    // The last remaining section cannot be deleted. The button stays in place then, but without a
    // message it is disabled, and tab(can_delete) gives it the fainter look of an unselected tab.
    const bool can_delete = p.sections.size() >= 2;
    std::optional<CustomMessage> delete_message;
    if (can_delete) {
        delete_message = CustomMessage{C::DeleteSection{p.current_section}};
    }
    tabs.push_back(range_hint_tooltip(button(text("\u00d7").center())
                                          .width(ui::Length::fixed(20))
                                          .height(ui::Length::fixed(23))
                                          .padding(4)
                                          .style(tab(can_delete))
                                          .on_press_maybe(std::move(delete_message)),
                                      "Delete current section"));

    std::vector<ui::Element> block;
    block.push_back(right_aligned(row(std::move(tabs))));
    // An index past the end, as with an empty list, leaves out the coefficient box instead of
    // reading outside the vector.
    if (p.current_section < p.sections.size()) {
        const CustomSectionInputs& section = p.sections[p.current_section];
        const std::uint8_t s = p.current_section;
        // The position in this array is the coefficient number sent with an edit, so reordering
        // the rows would change the meaning of the messages. Editing a1 of the second section
        // sends section 1, coefficient 3.
        const std::array<std::pair<const char*, const CoefficientInput*>, 5> inputs{
            {{"b0:", &section.b0},
             {"b1:", &section.b1},
             {"b2:", &section.b2},
             {"a1:", &section.a1},
             {"a2:", &section.a2}}};
        std::vector<ui::Element> rows;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto c = static_cast<std::uint8_t>(i);
            rows.push_back(
                coefficient_row(inputs[i].first, *inputs[i].second, [s, c](std::string t) {
                    return CustomMessage{C::CoefficientText{std::move(t), s, c}};
                }));
        }
        block.emplace_back(container(column(std::move(rows)).spacing(4).width(ui::Length::fill()))
                               .width(ui::Length::fill())
                               .padding(ui::Padding{10, 12, 10, 12})
                               .style(coefficient_box_style));
    }
    std::vector<ui::Element> panel;
    panel.emplace_back(column(std::move(block)).width(ui::Length::fill()));
    // Looks through all sections, not just the one on display, because Undo and Apply carry no
    // section index here. An invalid entry in a hidden section therefore disables Apply even when
    // the visible section is fine.
    bool changed = false;
    bool valid = true;
    for (const auto& section : p.sections) {
        for (const CoefficientInput* input :
             {&section.b0, &section.b1, &section.b2, &section.a1, &section.a2}) {
            changed = changed || input->changed;
            valid = valid && input->valid;
        }
    }
    if (changed) {
        panel.push_back(right_aligned(
            filter_actions_view(factory_of(CustomMessage{C::Undo{}}),
                                valid ? factory_of(CustomMessage{C::Apply{}}) : MessageFactory{})));
    }
    return column(std::move(panel)).spacing(7).width(ui::Length::fill());
}

// Consumes the panel and wraps its messages in Tag. High and low shelves use the same view and the
// same ShelfMessage, so the tag is what tells the receiver which of the two blocks was edited.
template <class Tag, class Inner>
ui::Element tagged(ui::Element panel) {
    return std::move(panel).map<Inner>(
        [](Inner m) { return FilterParamMessage{Tag{std::move(m)}}; });
}

}  // namespace

std::string slope_label(std::uint8_t slope) {
    return fmt::format("{}dB/Oct", (slope + 1) * 6);
}

// Serves both slope shelves and does not know which side it shows; filter_params_view adds that
// through the tag.
ui::Element freq_gain_slope_view(const ShelfParams& params) {
    return column(elements(param_row("Freq. (Hz):",
                                     spin_field(params.frequency, "param-frequency", frequency_hint,
                                                wrap_as<ShelfMessage, Frequency>())),
                           param_row("Gain (dB):", spin_field(params.gain, "param-gain", gain_hint,
                                                              wrap_as<ShelfMessage, Gain>())),
                           slope_row<ShelfMessage>(params.slope)))
        .spacing(7)
        .width(ui::Length::fill());
}

// The null pointer drops the Q row, as an RBJ shelf block has only frequency and gain.
ui::Element freq_gain_view(const ShelfRbjParams& params) {
    return frequency_gain_rows<ShelfRbjMessage>(params.frequency, params.gain, nullptr);
}

ui::Element freq_q_gain_view(const ShelfQParams& params) {
    return frequency_gain_rows<ShelfQMessage>(params.frequency, params.gain, &params.q);
}

// Takes factories, so a message is made when a button is pressed, not when the view is built. The
// filter-apply id sits on the container around the button and is there even while Apply is
// disabled.
ui::Element filter_actions_view(MessageFactory undo, MessageFactory apply) {
    ui::Element undo_button = range_hint_tooltip(
        button(icon_text("\u27f2", 13).line_height(ui::LineHeight::relative(1.0F)))
            .padding(ui::Padding{3, 4, 3, 4})
            .style(icon_action_style)
            .on_press_with(std::move(undo)),
        "Undo changes");
    ui::Element apply_button = button(icon_text("\U0001F4BE", ui::default_text_size)
                                          .line_height(ui::LineHeight::relative(1.0F)))
                                   .padding(ui::Padding{2, 4, 2, 4})
                                   .style(button_style::primary)
                                   .on_press_with(std::move(apply));  // none: disabled
    return row(elements(std::move(undo_button),
                        container(range_hint_tooltip(std::move(apply_button), "Apply changes"))
                            .id(Id("filter-apply"))))
        .spacing(3);
}

// Each case must pair the block with its own tag. The high and low variants have matching types,
// so a mix-up would compile and send edits to the wrong block.
ui::Element filter_params_view(const EqFilterParams& params, FilterType type) {
    using M = FilterParamMessage;
    switch (type) {
        case FilterType::Peak:
            return tagged<M::Peak, PeakMessage>(peak_view(params.peq));
        case FilterType::Notch:
            return tagged<M::Notch, NotchMessage>(notch_view(params.notch));
        case FilterType::HighShelf:
            return tagged<M::HighShelf, ShelfMessage>(freq_gain_slope_view(params.high_shelf));
        case FilterType::LowShelf:
            return tagged<M::LowShelf, ShelfMessage>(freq_gain_slope_view(params.low_shelf));
        case FilterType::AllPass:
            return tagged<M::AllPass, AllPassMessage>(all_pass_view(params.all_pass));
        case FilterType::AllPassQ:
            return tagged<M::AllPassQ, AllPassQMessage>(all_pass_q_view(params.all_pass_q));
        case FilterType::Custom:
            return tagged<M::Custom, CustomMessage>(custom_view(params.custom));
        case FilterType::HighShelfRbj:
            return tagged<M::HighShelfRbj, ShelfRbjMessage>(freq_gain_view(params.high_shelf_rbj));
        case FilterType::LowShelfRbj:
            return tagged<M::LowShelfRbj, ShelfRbjMessage>(freq_gain_view(params.low_shelf_rbj));
        case FilterType::LinkwitzTransform:
            return tagged<M::LinkwitzTransform, LinkwitzTransformMessage>(
                linkwitz_view(params.linkwitz_transform));
        case FilterType::HighShelfQ:
            return tagged<M::HighShelfQ, ShelfQMessage>(freq_q_gain_view(params.high_shelf_q));
        case FilterType::LowShelfQ:
            return tagged<M::LowShelfQ, ShelfQMessage>(freq_q_gain_view(params.low_shelf_q));
    }
    // A value outside the enum falls back to the peak panel, whereas the conversions in params.cpp
    // stop the program in that case.
    return tagged<M::Peak, PeakMessage>(peak_view(params.peq));
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type
