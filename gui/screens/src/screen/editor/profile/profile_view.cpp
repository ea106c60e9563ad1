#include <atomic>
#include <functional>

#include <fmt/format.h>

#include <gui_widget/anchored_popover.hpp>
#include <quorvane/screen/editor/profile/profile_view.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/siphash.hpp>
#include <quorvane/styles.hpp>
#include <quorvane/widget/info_tooltip.hpp>
#include <quorvane/widget/profile_layout/profile_layout.hpp>
#include <ui/widget/button.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/mouse_area.hpp>
#include <ui/widget/responsive.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::editor::profile {

namespace {

using namespace ui::widget;
using gui_widget::TooltipPosition;
using normal_mode::ProfileEditorMessage;
using normal_mode::SlotEditorMessage;
using ui::Length;
using ui::Padding;

// Every message a lazily re-used column lets out; part of both columns' keys, so a message from
// either builds both again.
std::atomic<std::uint64_t> lazy_messages{0};

void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
template <class T>
void mix_value(std::size_t& seed, const T& value) {
    mix(seed, std::hash<T>{}(value));
}
void mix_model(std::size_t& seed, const SharedModel& model) {
    if (!model) {
        mix(seed, 0);
        return;
    }
    mix(seed, std::hash<const void*>{}(model.get()));
    mix_value(seed, model->value);
    mix_value(seed, model->parsed_value);
    for (const auto& g : model->text.entries()) {
        mix_value(seed, g);
    }
}
void mix_violations(std::size_t& seed, std::span<const LimitViolation> violations) {
    mix(seed, violations.size());
    for (const auto& v : violations) {
        mix_value(seed, dsp_protocol::profile::debug_text(v));
    }
}

ui::Element slot_tab(const SlotTab& tab, ProfileId slot, ProfileId selected, bool active,
                     bool is_demo) {
    const bool is_selected = slot == selected;
    ui::Element marker = text("\U0001F509")
                             .font(ui::Font::with_name(ui::icon_family))
                             .style(styles::marker_text(active));
    if (active) {
        marker =
            container(info_tooltip(std::move(marker),
                                   is_demo ? "Playing on the demo device" : "Playing on the device",
                                   TooltipPosition::Bottom))
                .id(Id("active-profile-marker"));
    }
    ui::text::Span name;
    name.text = tab.label;
    ui::text::Span star;
    star.text = " *";
    if (!tab.has_unsaved_changes) {
        star.color = ui::Color::transparent;
    }
    ui::Element label = rich_text({std::move(name), std::move(star)});
    ui::Element content = container(row(elements(std::move(marker), std::move(label))).spacing(4))
                              .padding(Padding{5, 10, 4, 10});
    ui::Element bar = container(Space(Length::fill(), Length::fixed(3)))
                          .width(Length::fill())
                          .style(styles::marker_fill(is_selected));
    return container(
               button(column(elements(std::move(bar), std::move(content))).width(Length::shrink()))
                   .width(Length::shrink())
                   .padding(0)
                   .style(styles::slot_tab(is_selected))
                   .on_press(ProfileEditorMessage{ProfileEditorMessage::SelectSlot{slot}}))
        .id(Id(fmt::format("profile-tab-{}", dsp_protocol::slot_number(slot))));
}

ui::Element slot_strip(const ProfileViewInput& input) {
    std::vector<ui::Element> tabs;
    const std::size_t shown = std::min<std::size_t>(input.tabs.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
        const ProfileId slot = dsp_protocol::all_profile_ids[i];
        tabs.push_back(slot_tab(input.tabs[i], slot, input.selected_slot,
                                input.active_slot == dsp_protocol::slot_number(slot),
                                input.is_demo));
    }
    return row(std::move(tabs));
}

ui::Element sentence(std::string s) {
    return container(text(std::move(s))).center(Length::fill());
}

ui::Element repair_offer(ProfileId slot) {
    return container(
               column(elements(text("This profile is damaged, but the device has a backup of it."),
                               text("Repairing takes about a minute, and the device cannot be used "
                                    "while it runs.")
                                   .style(styles::muted_text_style),
                               button(text("Repair and load"))
                                   .padding(Padding{5, 10, 5, 10})
                                   .on_press(ProfileEditorMessage{
                                       ProfileEditorMessage::RepairSlot{slot}})))
                   .spacing(16)
                   .align_items(ui::Alignment::Center))
        .center(Length::fill());
}

ui::Element notes_popover(const OutputNotesEditor& notes) {
    auto dim = [](const ui::Theme& theme) {
        return TextStyle{theme.palette().text.scale_alpha(0.7f)};
    };
    ui::Element info =
        gui_widget::Tooltip(
            text("\uF0F6").font(ui::Font::with_name(ui::icon_family)).size(13).style(dim),
            tip_bubble("Notes are kept on this computer and in exported "
                       "profiles, not on the device."),
            TooltipPosition::Left)
            .delay(std::chrono::milliseconds(500))
            .gap(0)
            .padding(5)
            .snap_within_viewport(true)
            .toggle_on_press(true)
            .style(gui_widget::tooltip_style::transparent);
    ui::Element head =
        row(elements(text(notes.title).size(13).style(dim), horizontal_space(),
                     mouse_area(std::move(info)).interaction(ui::mouse::Interaction::Pointer)))
            .align_items(ui::Alignment::Center);
    ui::Element editor = TextEditor(notes.content)
                             .id(Id("output-notes-editor"))
                             .height(Length::fixed(160))
                             .padding(5)
                             .on_action([](text_editor::Action a) {
                                 return ui::Message::make(ProfileEditorMessage{
                                     ProfileEditorMessage::OutputNotesEdit{std::move(a)}});
                             });
    return container(column(elements(std::move(head), std::move(editor))).spacing(6))
        .id(Id("output-notes-popover"))
        .width(Length::fixed(360))
        .padding(10)
        .style(styles::popover_style);
}

template <class Args>
ui::Element lazily(const Args& args, ui::Element (*build)(const Args&)) {
    if (!lazy_enabled()) {
        return build(args);
    }
    std::size_t key = hash_value(args);
    mix(key, lazy_messages.load());
    return Lazy(key, [args, build] {
        return build(args).template map<SlotEditorMessage>([](SlotEditorMessage m) {
            lazy_messages.fetch_add(1);
            return m;
        });
    });
}

ui::Element loaded_panel(const LoadedSlotView& view, const ProfileViewInput& input,
                         const DeviceId& device, std::optional<ui::Element> chart) {
    const ProfileId slot = input.selected_slot;
    auto to_slot = [slot](SlotEditorMessage m) {
        return ProfileEditorMessage{ProfileEditorMessage::Slot{slot, std::move(m)}};
    };
    ui::Element settings = lazily<SettingsPanelArgs>(view.settings, profile_settings_view)
                               .map<SlotEditorMessage>(to_slot);
    ui::Element outputs = lazily<OutputColumnArgs>(view.outputs, output_channels_view)
                              .map<SlotEditorMessage>(to_slot);

    const std::size_t anchor = input.notes_popover ? input.notes_popover->output_index : 0;
    gui_widget::AnchoredPopover anchored(Id(fmt::format("output-notes-{}", anchor)),
                                         std::move(outputs));
    auto with_popup = [&]() -> gui_widget::AnchoredPopover {
        if (!input.notes_popover) {
            return std::move(anchored);
        }
        return std::move(anchored).popup(notes_popover(*input.notes_popover));
    };
    ui::Element column_ =
        with_popup()
            .open(input.notes_popover != nullptr)
            .gap(4)
            .placement(gui_widget::PopoverPlacement::Auto)
            .on_dismiss(ProfileEditorMessage{ProfileEditorMessage::OutputNotesEdit{std::nullopt}});

    std::vector<ui::Element> children = elements(std::move(settings), std::move(column_));
    if (chart) {
        children.push_back(std::move(*chart));
    }
    return widget::profile_layout::ProfileLayout(layout_key(device, slot), std::move(children),
                                                 view.outputs.strips.size())
        .on_report([slot](widget::profile_layout::ProfileLayoutReport report) {
            return ui::Message::make(ProfileEditorMessage{ProfileEditorMessage::Slot{
                slot, SlotEditorMessage{SlotEditorMessage::LayoutMeasured{report}}}});
        })
        .style(styles::scrollbar_style);
}

}  // namespace

std::size_t hash_value(const SettingsPanelArgs& a) {
    std::size_t seed = 0x5e771;
    mix_violations(seed, a.violations);
    for (const auto& in : a.inputs) {
        mix_value(seed, in.label);
        mix_model(seed, in.gain);
        mix(seed, (in.linked ? 1u : 0u) | (in.eq_needs_sections ? 2u : 0u) |
                      (in.fir_has_taps ? 4u : 0u) | (in.eq_has_filters ? 8u : 0u) |
                      (in.muted ? 16u : 0u) | (in.inverted ? 32u : 0u));
    }
    mix(seed, a.notes ? 1 : 0);
    if (a.notes) {
        mix_value(seed, a.notes->text);
        mix_value(seed, a.notes->has_notes);
    }
    mix_value(seed, a.name);
    for (const auto s : a.dac_filter_shapes) {
        mix(seed, static_cast<std::size_t>(s));
    }
    mix(seed, static_cast<std::size_t>(a.sampling_rate));
    mix(seed, static_cast<std::size_t>(a.audio_output));
    mix(seed, static_cast<std::size_t>(a.dac_filter_shape));
    mix(seed, (a.unsaved ? 1u : 0u) | (a.is_demo ? 2u : 0u));
    mix(seed, dsp_protocol::slot_number(a.slot));
    mix_value(seed, a.meter_key);
    mix(seed, a.meters.value.index());
    if (const auto* l = std::get_if<SettingsPanelArgs::Meters::Levels>(&a.meters.value)) {
        mix_value(seed, l->peaks[0]);
        mix_value(seed, l->peaks[1]);
    }
    return seed;
}

std::size_t hash_value(const OutputColumnArgs& a) {
    std::size_t seed = 0x0c01;
    mix_violations(seed, a.violations);
    for (const auto& s : a.strips) {
        mix(seed, s.linked_to ? *s.linked_to + 1 : 0);
        mix(seed, s.notes_preview ? 1 : 0);
        if (s.notes_preview) {
            mix_value(seed, *s.notes_preview);
        }
        mix_value(seed, s.label);
        mix_value(seed, s.name);
        mix_model(seed, s.gain);
        mix_model(seed, s.delay);
        mix(seed, s.index);
        mix(seed, s.chain_colour ? 1 : 0);
        if (s.chain_colour) {
            mix_value(seed, s.chain_colour->r);
            mix_value(seed, s.chain_colour->g);
            mix_value(seed, s.chain_colour->b);
        }
        mix(seed, (s.has_notes ? 1u : 0u) | (s.eq_needs_sections ? 2u : 0u) |
                      (s.crossover_needs_sections ? 4u : 0u) | (s.fir_has_taps ? 8u : 0u) |
                      (s.eq_has_filters ? 16u : 0u) | (s.crossover_active ? 32u : 0u) |
                      (s.muted ? 64u : 0u) | (s.inverted ? 128u : 0u) | (s.xlr ? 256u : 0u) |
                      (s.hover_messages ? 512u : 0u) | (s.highlighted ? 1024u : 0u));
        mix(seed, s.source);
    }
    mix(seed, a.meters.value.index());
    if (const auto* l = std::get_if<OutputMeters::Levels>(&a.meters.value)) {
        for (const auto& [peak, flag] : l->outputs) {
            mix_value(seed, peak);
            mix(seed, flag);
        }
    }
    mix_value(seed, a.meter_key);
    return seed;
}

std::uint64_t layout_key(const DeviceId& device, ProfileId slot) {
    std::uint64_t unit = 0;
    if (const auto* p = std::get_if<DeviceId::Physical>(&device.value)) {
        for (std::size_t i = 0; i < 8; ++i) {
            unit |= std::uint64_t{p->serial_number.bytes[i]} << (8 * i);
        }
    } else {
        unit = static_cast<std::uint64_t>(std::get<DeviceId::Demo>(device.value).model);
    }
    const std::array<std::uint64_t, 3> words{1, unit, dsp_protocol::slot_number(slot)};
    return siphash13_words(words);
}

ui::Element profile_view(ProfileViewInput input, const DeviceId& device,
                         std::optional<ui::Element> chart) {
    ui::Element panel = std::visit(
        [&](const auto& slot) -> ui::Element {
            using S = std::decay_t<decltype(slot)>;
            if constexpr (std::is_same_v<S, SlotView::Loaded>) {
                return loaded_panel(*slot.view, input, device, std::move(chart));
            } else if constexpr (std::is_same_v<S, SlotView::Reading>) {
                return sentence("Reading profile from the device\u2026");
            } else if constexpr (std::is_same_v<S, SlotView::Empty>) {
                return sentence("This profile slot is empty.");
            } else if constexpr (std::is_same_v<S, SlotView::Damaged>) {
                return repair_offer(input.selected_slot);
            } else {
                return sentence("This profile could not be read from the device.");
            }
        },
        input.slot.value);
    return column(elements(slot_strip(input), container(std::move(panel))
                                                  .width(Length::fill())
                                                  .height(Length::fill())
                                                  .style(styles::panel_style)))
        .padding(Padding{16, 0, 0, 0})
        .width(Length::fill())
        .height(Length::fill());
}

}  // namespace quorvane::screen::editor::profile
