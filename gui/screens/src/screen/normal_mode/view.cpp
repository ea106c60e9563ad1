/*
 * Turns the state of one connected or demo unit into the window of its normal mode: the menu bar,
 * the tabs of the profile slots, the two editor columns, the chart and a modal on top. The code
 * holds no state of its own between rebuilds beyond one cached default crossover side; it reads a
 * DeviceEntry and the ScreenSettings and builds plain argument structs from them. normal_mode_view
 * starts the work, profile_view_input picks what the selected slot can show, and settings_args and
 * output_args flatten a loaded editor for the columns. On the way back, messages from the menu,
 * the profile tab and the modal are wrapped into NormalModeMessage.
 */
#include <cmath>

#include <fmt/format.h>

#include <gui_widget/clock.hpp>
#include <quorvane/base/ascii_name.hpp>
#include <quorvane/base/shared_menus.hpp>
#include <quorvane/base/styles.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/screen/normal_mode/modal/modal_layer.hpp>
#include <quorvane/screen/normal_mode/view.hpp>
#include <quorvane/screen/overview/panel.hpp>
#include <quorvane/screens/device_entry.hpp>
#include <quorvane/widgets/cover.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::normal_mode {

namespace {

// A linear peak in dBFS, as the meters take it.
float decibels(float peak) {
    // Full scale, 1.0, gives 0 dB and 0.5 gives about -6.02 dB; a silent channel with peak 0 gives
    // minus infinity, so whatever takes the reading has to accept that.
    return 20.0f * std::log10(peak);
}

using namespace ui::widget;
using gui_widget::MenuItem;
using gui_widget::MenuRoot;
using gui_widget::MenuSeparator;
using screen::editor::SlotState;
using namespace screen::editor::profile;
using ui::Length;

// Wraps a screen message in the two outer layers that normal mode expects, so the menu code can
// name the bare message. A disabled item is built from its label alone and the message is dropped.
template <class S>
MenuItem screen_item(std::string label, S message, bool enabled) {
    if (!enabled) {
        return MenuItem::disabled(std::move(label));
    }
    return MenuItem::make(std::move(label),
                          NormalModeMessage{NormalModeMessage::Screen{ScreenMessage{message}}});
}

// Judges the applied filter: no taps and still enabled. A filter with no taps that has been
// switched off therefore counts as changed. applied_taps is dereferenced without a check, so it
// must be set.
bool fir_at_default(const screen::editor::FirEditor& fir) {
    return fir.applied_enabled && fir.applied_taps->empty();
}

// Every rebuild asks this of each output's two sides, so the default side is built once: its
// spin box models are not cheap to make.
bool side_at_default(screen::editor::CrossoverEditor side) {
    // A function-local static, so the default is built on the first call and shared by the later
    // ones; nothing may modify it.
    static const screen::editor::CrossoverEditor defaults =
        screen::editor::crossover_editor_from_filter(std::nullopt);
    // The side is taken by value so that this reset touches a copy. It keeps whatever is held in
    // stored from making an otherwise default side compare as changed.
    side.stored.reset();
    return side == defaults;
}

// Adds up the sections that the filters need, which is a different question from how many filters
// are listed. The callers pass on both facts, as eq_needs_sections and eq_has_filters.
std::size_t eq_sections(const screen::editor::EqFiltersEditor& eq) {
    std::size_t n = 0;
    for (const auto& f : eq.filters) {
        n += screen::filter_editor::editor_type::eq_filters::filter_type::section_count(f);
    }
    return n;
}

std::optional<std::string> preview(std::string_view text) {
    return screen::editor::notes_preview(text);
}

// Flattens a loaded editor into plain values for the settings column. Names and flags are copied
// out here, and the limit violations come from the caller so that both columns show the same
// result.
SettingsPanelArgs settings_args(const DeviceEntry& entry, const ScreenSettings& settings,
                                const ProfileEditor& editor,
                                const std::vector<dsp_protocol::profile::LimitViolation>& v) {
    SettingsPanelArgs a;
    a.violations = v;
    for (const auto& in : editor.inputs) {
        InputStripArgs s;
        s.label = in.label;
        s.gain = in.gain;
        s.linked = in.linked.current;
        s.eq_needs_sections = eq_sections(in.eq) != 0;
        s.fir_has_taps = !in.fir.applied_taps->empty();
        s.eq_has_filters = !in.eq.filters.empty();
        s.muted = in.muted.current;
        s.inverted = in.inverted.current;
        a.inputs.push_back(std::move(s));
    }
    // With notes switched off the icon stays unset. With notes switched on it is set even for a
    // slot without notes, with an empty preview and a false flag, so the two cases remain
    // distinct.
    if (settings.show_notes) {
        const auto& notes =
            screen::editor::shown_notes(entry.notes[dsp_protocol::slot_index(editor.slot)]);
        const auto p = preview(notes.notes);
        a.notes = NotesIcon{p.value_or(std::string()), p.has_value()};
    }
    a.name = std::string(editor.name.text());
    // Offers the filter shapes by their raw values 0 to 7. Value 3 is listed for just the one
    // model tested here, so the list has eight entries there and seven elsewhere; a position in
    // the list is therefore not the raw value from 3 onwards.
    for (std::uint8_t c = 0; c < 8; ++c) {
        if (c != 3 || entry.model() == DeviceModel::Pellow) {
            a.dac_filter_shapes.push_back(static_cast<dsp_protocol::profile::DacFilterShape>(c));
        }
    }
    a.sampling_rate = editor.sampling_rate.current;
    a.audio_output = editor.audio_output.current;
    a.dac_filter_shape = editor.dac_filter_shape.current;
    a.unsaved = screen::editor::has_unsaved_changes(editor);
    a.is_demo = is_demo(entry);
    a.slot = editor.slot;
    a.meter_key = dsp_protocol::slot_index(entry.selected_slot);
    // Three outcomes: hidden when the meters are switched off, level feeds when the displayed
    // state has meters, and otherwise the default value that the struct was created with.
    if (!entry.normal.meters_shown) {
        a.meters.value = SettingsPanelArgs::Meters::Hidden{};
    } else if (entry.normal.displayed.meters) {
        SettingsPanelArgs::Meters::Levels levels;
        for (std::size_t i = 0; i < levels.feeds.size(); ++i) {
            // The feed captures a reader and its index by value and converts the peak when it is
            // called, not when the view is built, so it can deliver a newer level without a
            // rebuild. Inputs report no clipping here, hence the fixed false.
            levels.feeds[i] = [live = entry.normal.live_meters.reader(), i] {
                return gui_widget::MeterReading{decibels(live->inputs[i]), false};
            };
        }
        a.meters.value = std::move(levels);
    }
    return a;
}

// The counterpart of settings_args for the outputs: one strip for each output in the editor's
// order, plus the meters. The strip also keeps out.index, which is what looks up its notes, so the
// notes do not depend on the position in the list.
OutputColumnArgs output_args(const DeviceEntry& entry, const ScreenSettings& settings,
                             const ProfileEditor& editor,
                             const std::vector<dsp_protocol::profile::LimitViolation>& v) {
    OutputColumnArgs a;
    a.violations = v;
    const auto& notes =
        screen::editor::shown_notes(entry.notes[dsp_protocol::slot_index(editor.slot)]);
    for (const auto& out : editor.outputs) {
        OutputStripArgs s;
        s.linked_to = out.linked_to.current;
        if (settings.show_notes) {
            // Views on both sides: a `std::string` against "" would copy it into a temporary
            // that the view outlives.
            const std::string_view text = out.index < notes.output_notes.size()
                                              ? std::string_view(notes.output_notes[out.index])
                                              : std::string_view();
            // An output past the end of output_notes arrives here as an empty view rather than an
            // out-of-range read.
            const auto p = preview(text);
            s.notes_preview = p.value_or(std::string());
            s.has_notes = p.has_value();
        }
        s.label = out.label;
        s.name = std::string(out.name.text());
        s.gain = out.gain;
        s.delay = out.delay;
        s.index = out.index;
        s.eq_needs_sections = eq_sections(out.eq) != 0;
        // Either side of the crossover is enough to set this flag. It asks about needed sections,
        // while crossover_active below asks whether a kind other than None is chosen on either
        // side.
        s.crossover_needs_sections = screen::editor::section_count(out.high_pass) != 0 ||
                                     screen::editor::section_count(out.low_pass) != 0;
        s.fir_has_taps = !out.fir.applied_taps->empty();
        s.eq_has_filters = !out.eq.filters.empty();
        s.crossover_active = out.high_pass.kind != screen::editor::CrossoverKind::None ||
                             out.low_pass.kind != screen::editor::CrossoverKind::None;
        s.muted = out.muted.current;
        s.inverted = out.inverted.current;
        s.xlr = out.analogue_output_mode.current == dsp_protocol::profile::AnalogueOutputMode::Xlr;
        s.source = static_cast<std::uint8_t>(out.source.current);
        a.strips.push_back(std::move(s));
    }
    // The same three outcomes as in settings_args; the two conditions must stay alike, or one
    // column would show meters while the other hides them.
    if (!entry.normal.meters_shown) {
        a.meters.value = OutputMeters::Hidden{};
    } else if (entry.normal.displayed.meters) {
        OutputMeters::Levels levels;
        for (std::size_t i = 0; i < 8; ++i) {
            // Unlike the inputs, an output carries its own clipped flag, read together with the
            // peak from the same entry.
            levels.feeds[i] = [live = entry.normal.live_meters.reader(), i] {
                const auto& m = live->outputs[i];
                return gui_widget::MeterReading{decibels(m.peak), m.clipped};
            };
        }
        a.meters.value = std::move(levels);
    }
    a.meter_key = dsp_protocol::slot_index(entry.selected_slot);
    return a;
}

}  // namespace

// A physical unit is identified by model and serial number, a demo unit by model alone, so two
// demo entries of the same model get equal ids. An entry that is not physical must hold a
// DemoUnit, since std::get throws otherwise.
dsp_device::session::DeviceId device_id_of(const DeviceEntry& entry) {
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        return {dsp_device::session::DeviceId::Physical{unit->model, unit->serial_number}};
    }
    return {dsp_device::session::DeviceId::Demo{std::get<DemoUnit>(entry.unit).model}};
}

// A physical unit needs all three settings capabilities; lacking one of them hides the Settings
// item. A demo unit has no capabilities to ask and passes.
bool settings_available(const DeviceEntry& entry) {
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        const auto& c = unit->capabilities;
        return c.settings_a && c.settings_b && c.settings_c;
    }
    return true;
}

// Busy means an operation in progress, or one of the three modals listed below. Other modals leave
// the unit free, so a new modal that must block the menu has to be added to this list.
bool unit_busy(const DeviceEntry& entry) {
    if (entry.normal.progress) {
        return true;
    }
    if (!entry.normal.modal) {
        return false;
    }
    const auto& m = entry.normal.modal->value;
    return std::holds_alternative<DeviceModal::FirmwareUpgrade>(m) ||
           std::holds_alternative<DeviceModal::FirmwareProgress>(m) ||
           std::holds_alternative<DeviceModal::Standby>(m);
}

// The limits depend on the model, the firmware and the sampling rate currently set in the editor,
// so a result must not be kept across a change of rate. A demo unit has no firmware version and
// passes an empty optional.
LimitSet slot_limit_set(const DeviceEntry& entry, const ProfileEditor& editor) {
    std::optional<dsp_protocol::FwVersion> firmware;
    if (const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry.unit)) {
        firmware = unit->firmware;
    }
    return dsp_protocol::profile::firmware_limits(entry.model(), firmware,
                                                  editor.sampling_rate.current);
}

// Compares the editor field by field with an untouched profile and stops at the first difference.
// normal_mode_menu uses the answer to disable Reset Profile, so a reset must produce exactly these
// values, or the item would stay enabled after it. A newly added profile field needs a test here
// too, or a change to it would go unnoticed.
bool at_defaults(const ProfileEditor& editor, bool demo) {
    using dsp_protocol::profile::AnalogueOutputMode;
    using dsp_protocol::profile::AudioOutput;
    using dsp_protocol::profile::ChannelSource;
    using dsp_protocol::profile::DacFilterShape;
    using dsp_protocol::profile::SamplingRate;
    // The expected rate depends on the kind of unit: a profile at 96 kHz passes this test on a
    // physical unit and fails it on a demo unit, which starts at 192 kHz.
    if (editor.name.size() != 0 ||
        editor.sampling_rate.current != (demo ? SamplingRate::Sr192 : SamplingRate::Sr96) ||
        editor.audio_output.current != AudioOutput::Analogue ||
        editor.dac_filter_shape.current != DacFilterShape::MinimumPhase) {
        return false;
    }
    for (const auto& in : editor.inputs) {
        if (in.linked.current || !in.eq.filters.empty() || !fir_at_default(in.fir) ||
            in.gain->value != 0 || in.muted.current || in.inverted.current) {
            return false;
        }
    }
    // The expected output mode also differs, XLR for a demo unit and RCA for a physical one, so
    // the caller must pass the right flag for the entry.
    const AnalogueOutputMode mode = demo ? AnalogueOutputMode::Xlr : AnalogueOutputMode::Rca;
    for (const auto& out : editor.outputs) {
        if (out.name.size() != 0 || out.linked_to.current || !out.eq.filters.empty() ||
            !fir_at_default(out.fir) || !side_at_default(out.high_pass) ||
            !side_at_default(out.low_pass) || out.gain->value != 0 || out.delay->value != 0 ||
            out.muted.current || out.inverted.current || out.analogue_output_mode.current != mode ||
            out.source.current != ChannelSource::None) {
            return false;
        }
    }
    return true;
}

// Uses the best name known for the slot: the editor's own when loaded, or the one that a running
// or failed read may already carry. The remaining states fall back to the plain slot text.
std::string slot_tab_label(const SlotState& slot, ProfileId id) {
    std::string plain = dsp_protocol::profile_id_text(id);
    std::string name;
    if (const auto* loaded = std::get_if<SlotState::Loaded>(&slot.value)) {
        name = std::string(loaded->editor.name.text());
    } else if (const auto* r = std::get_if<SlotState::Reading>(&slot.value)) {
        name = r->name.value_or(std::string());
    } else if (const auto* f = std::get_if<SlotState::ReadFailed>(&slot.value)) {
        name = f->name.value_or(std::string());
    }
    // Ends the name at its first NUL. "Live" followed by NULs becomes "Live" in brackets after the
    // slot text, and a name that starts with a NUL becomes empty and leaves the slot text alone.
    if (const auto zero = name.find('\0'); zero != std::string::npos) {
        name.resize(zero);
    }
    if (name.empty()) {
        return plain;
    }
    return fmt::format("{} ({})", plain, name);
}

// The tabs follow the order of all_profile_ids. A slot without a loaded editor has nothing to
// compare and is shown without the unsaved mark.
std::vector<SlotTab> slot_tabs(const DeviceEntry& entry) {
    std::vector<SlotTab> tabs;
    for (const ProfileId id : dsp_protocol::all_profile_ids) {
        const SlotState& slot = entry.slots[dsp_protocol::slot_index(id)];
        const ProfileEditor* editor = screen::editor::loaded_editor(entry.slots, id);
        tabs.push_back({slot_tab_label(slot, id),
                        editor != nullptr && screen::editor::has_unsaved_changes(*editor)});
    }
    return tabs;
}

// Rebuilds the whole menu from the entry, so an item's enabled state is as fresh as the last
// rebuild. Slot items carry the slot selected at that moment in their message, so a later change
// of selection does not redirect them.
std::vector<MenuRoot> normal_mode_menu(const DeviceEntry& entry, const ScreenSettings& settings) {
    const ProfileId slot = entry.selected_slot;
    const ProfileEditor* editor = screen::editor::loaded_editor(entry.slots, slot);
    const bool loaded = editor != nullptr;
    // The order matters: loaded is tested first so that the null editor of an unloaded slot is not
    // dereferenced. The same guard comes first in the tests for Save Changes and Reset Profile.
    const bool unsaved = loaded && screen::editor::has_unsaved_changes(*editor);
    const bool demo = is_demo(entry);

    std::vector<gui_widget::MenuEntry> file;
    file.emplace_back(screen_item("Import Profile...", ScreenMessage::ImportProfile{slot}, loaded));
    file.emplace_back(screen_item("Export Profile...", ScreenMessage::ExportProfile{slot}, loaded));
    file.emplace_back(screen_item("Copy Profile...", ScreenMessage::OpenCopyProfile{slot}, loaded));
    file.emplace_back(
        screen_item("Profile Notes...", ScreenMessage::OpenProfileNotes{slot}, loaded));
    file.emplace_back(MenuSeparator{});
    // A demo unit has no hardware to write to, so Save Changes and its separator are left out
    // rather than disabled.
    if (!demo) {
        // An empty usage list means that no channel exceeds the biquad limits. Saving needs this
        // as well as unsaved changes, so an edited profile that is over the limit keeps the item
        // disabled until it is brought back within it.
        const bool fits =
            loaded &&
            screen::editor::channel_biquad_usage(*editor, slot_limit_set(entry, *editor)).empty();
        file.emplace_back(unsaved && fits
                              ? MenuItem::make("Save Changes",
                                               NormalModeMessage{NormalModeMessage::SendToDevice{}})
                              : MenuItem::disabled("Save Changes"));
        file.emplace_back(MenuSeparator{});
    }
    file.emplace_back(screen_item("Undo Changes", ScreenMessage::UndoSlotChanges{slot}, unsaved));
    file.emplace_back(screen_item("Reset Profile", ScreenMessage::ResetSlot{slot},
                                  loaded && !at_defaults(*editor, demo)));
    // Converts the actions of the shared menus into this screen's message type. The file tail,
    // View and Help menus all go through it.
    const auto to_message = [](MenuAction action) {
        return NormalModeMessage{
            NormalModeMessage::Screen{ScreenMessage{ScreenMessage::AppMenu{action}}}};
    };
    file.emplace_back(MenuSeparator{});
    for (auto& shared : menu_entries(shared_file_tail(), to_message)) {
        file.push_back(std::move(shared));
    }

    std::vector<gui_widget::MenuEntry> device;
    // A demo unit ends up with Settings alone, a physical one with Firmware and, if its
    // capabilities allow it, Settings before it.
    if (settings_available(entry)) {
        device.emplace_back(screen_item("Settings", ScreenMessage::OpenDeviceSettings{}, true));
    }
    if (!demo) {
        device.emplace_back(screen_item("Firmware\u2026", ScreenMessage::OpenFirmware{}, true));
    }

    // The layout report counts only while a profile is loaded, so a report left over from an
    // earlier slot does not switch on the entry that depends on it.
    const SharedMenuState shared{settings.zoom, settings.show_notes,
                                 loaded && entry.normal.layout_report.has_value()};
    std::vector<gui_widget::MenuEntry> view = menu_entries(shared_view_menu(shared), to_message);

    std::vector<MenuRoot> roots;
    roots.push_back({"File", std::move(file)});
    if (!device.empty()) {
        roots.push_back({"Device", std::move(device)});
    }
    roots.push_back({"View", std::move(view)});
    // The unit's own reports: only a physical unit sends telemetry and runs a signal generator.
    if (!demo) {
        roots.push_back(
            {"Debug",
             {screen_item("Device Telemetry", ScreenMessage::OpenTelemetry{}, true),
              screen_item("Signal Generator", ScreenMessage::OpenSignalGenerator{}, true)}});
    }
    roots.push_back({"Help", menu_entries(shared_help_menu(), to_message)});
    return roots;
}

// The index counts from 0 and wraps after eight colours: index 9 gets the same colour as index 1.
ui::Color trace_colour(std::size_t output) {
    static constexpr std::array<std::uint32_t, 8> colours{0xff4d4d, 0xff8a00, 0xf2d024, 0x5ccf5c,
                                                          0x2ec4b6, 0x4d9fff, 0xa77bff, 0xff6fcf};
    return ui::Color::hex(colours[output % 8]);
}

// Gathers what the profile tab needs and translates the slot's state into the matching view state.
// The two argument structs are built just for a loaded slot, since the other states have no editor
// to read.
ProfileViewInput profile_view_input(const DeviceEntry& entry, const ScreenSettings& settings) {
    ProfileViewInput in;
    in.tabs = slot_tabs(entry);
    in.is_demo = is_demo(entry);
    in.selected_slot = entry.selected_slot;
    in.active_slot = dsp_protocol::slot_number(entry.normal.settings.active_profile);
    // The popover belongs to one slot and is passed on when that slot is the selected one, so
    // switching tabs hides it without closing the editor. The pointer refers into entry, which
    // must outlive the returned input.
    if (settings.show_notes && entry.output_notes_editor &&
        entry.output_notes_editor->slot == entry.selected_slot) {
        in.notes_popover = &*entry.output_notes_editor;
    }
    const SlotState& slot = entry.slots[dsp_protocol::slot_index(entry.selected_slot)];
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, SlotState::Loaded>) {
                // Computed once and given to both columns, so their warnings agree and the check
                // is not run twice.
                const auto violations =
                    screen::editor::channel_biquad_usage(s.editor, slot_limit_set(entry, s.editor));
                auto view = std::make_shared<LoadedSlotView>();
                view->settings = settings_args(entry, settings, s.editor, violations);
                view->outputs = output_args(entry, settings, s.editor, violations);
                in.slot.value = SlotView::Loaded{std::move(view)};
            } else if constexpr (std::is_same_v<S, SlotState::Reading>) {
                in.slot.value = SlotView::Reading{};
            } else if constexpr (std::is_same_v<S, SlotState::Empty>) {
                in.slot.value = SlotView::Empty{};
            } else if constexpr (std::is_same_v<S, SlotState::Damaged>) {
                in.slot.value = SlotView::Damaged{};
            } else {
                // Every state not named above lands here, at present a failed read. A new
                // alternative added to SlotState would compile and be shown as a failed read
                // unless it gets its own branch.
                in.slot.value = SlotView::ReadFailed{};
            }
        },
        slot.value);
    return in;
}

// Asks whether the chain held by the overview belongs to this device and slot, and passes the
// answer to the panel instead of leaving the panel out. settings.overview is dereferenced without
// a check and must be set.
ui::Element chart_area(const DeviceEntry& entry, const ScreenSettings& settings) {
    const bool matches = screen::overview::chain_matches(*settings.overview, device_id_of(entry),
                                                         entry.selected_slot);
    // The panel publishes its own messages; the profile tab carries them as two words.
    return screen::overview::overview_panel(*settings.overview, matches)
        .map<screen::overview::OverviewMessage>([](const screen::overview::OverviewMessage& m) {
            // Reduces the panel's message to a kind and a value, so ProfileEditorMessage does not
            // have to carry the overview's own message type.
            const auto words = screen::overview::chain_event_words(m);
            return ProfileEditorMessage{
                ProfileEditorMessage::SignalChainEvent{words.kind, words.value}};
        });
}

// Stacks the menu above the content. Both parts are mapped to NormalModeMessage before they are
// combined, so the column handles one message type.
ui::Element normal_mode_view(const DeviceEntry& entry, const ScreenSettings& settings) {
    ui::Element menu = gui_widget::Menu(normal_mode_menu(entry, settings));
    // The cover goes over the menu alone; the content below keeps its own appearance while the
    // unit is busy.
    if (unit_busy(entry)) {
        menu = with_busy_cover(std::move(menu));
    }
    const bool loaded = screen::editor::loaded_editor(entry.slots, entry.selected_slot) != nullptr;
    std::optional<ui::Element> chart;
    // The chart belongs to a loaded profile; in the other slot states the tab receives an empty
    // optional.
    if (loaded) {
        chart = chart_area(entry, settings);
    }
    ui::Element content =
        profile_view(profile_view_input(entry, settings), device_id_of(entry), std::move(chart))
            .map<ProfileEditorMessage>([](ProfileEditorMessage m) {
                return NormalModeMessage{NormalModeMessage::ProfileTab{std::move(m)}};
            });
    // The modal wraps the content, which has been mapped already, and leaves the menu outside;
    // that is why unit_busy covers the menu separately. The current time is read at each rebuild
    // and handed to the modal.
    if (entry.normal.modal) {
        content = modal::with_device_modal(
            std::move(content),
            modal::modal_layer_view(*entry.normal.modal, entry, gui_widget::now())
                .map<DeviceModalMessage>([](DeviceModalMessage m) {
                    return NormalModeMessage{NormalModeMessage::Modal{std::move(m)}};
                }));
    }
    return column(elements(std::move(menu), std::move(content)))
        .width(Length::fill())
        .height(Length::fill());
}

}  // namespace quorvane::screen::normal_mode
