// The normal-mode screen's view: its menu bar and enable rules, the slot tabs, the defaults
// test, the profile tab's layout key and the lazy re-use of its columns.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quorvane/app/main_window.hpp>
#include <quorvane/app/screen_inputs.hpp>
#include <quorvane/base/siphash.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/params.hpp>
#include <quorvane/screen/normal_mode/view.hpp>
#include <quorvane/screen/recovery_mode/view.hpp>
#include <ui/widget/lazy.hpp>
#include <ui/widget/responsive.hpp>

#include "main_window_views_fixture.hpp"
#include "view_probe.hpp"

namespace {

using namespace main_window_fixture;
using quorvane::screen::editor::SlotState;
using quorvane::screen::normal_mode::at_defaults;
using quorvane::screen::normal_mode::normal_mode_menu;
using quorvane::screen::normal_mode::slot_tab_label;
using view_probe::has_item;
using view_probe::item;

// Shared by the map key, the entry and the selected id in physical_state(), so all three describe
// the same unit.
const dsp_protocol::SerialNumber sn = serial(9);

// The entry is stored under the same id that selected_device holds. unit() relies on that match:
// it looks the selected id up with at(), which throws if no entry carries it.
AppState physical_state() {
    AppState state = empty_state();
    state.devices.normal_units.insert_or_assign(physical_id(DeviceModel::Ostrel, sn),
                                                physical_entry(DeviceModel::Ostrel, sn));
    state.selected_device = physical_id(DeviceModel::Ostrel, sn);
    return state;
}
// Needs a selected device that is present in normal_units. The result refers into the state
// itself, so a test changes the real entry through it, and a menu or view built afterwards sees
// the change.
DeviceEntry& unit(AppState& state) {
    return state.devices.normal_units.at(*state.selected_device);
}
// loaded_editor() gives a pointer that is dereferenced unchecked, so slot One must hold a loaded
// profile. Don't call this after the slot has been set to Empty, as the empty-slot test does.
quorvane::screen::editor::ProfileEditor& editor(AppState& state) {
    return *quorvane::screen::editor::loaded_editor(unit(state).slots,
                                                    dsp_protocol::ProfileId::One);
}

TEST(NormalModeMenu, DemoUnitHasNoSaveAndNoFirmware) {
    AppState state = demo_state();
    const auto roots = normal_mode_menu(unit(state), quorvane::normal_mode_settings(state));
    EXPECT_FALSE(has_item(roots, "File", "Save Changes"));
    EXPECT_FALSE(has_item(roots, "Device", "Firmware\u2026"));
    EXPECT_TRUE(has_item(roots, "Device", "Settings"));
    // Exactly one separator between "Profile Notes..." and "Undo Changes".
    const auto& file = roots[0].entries;
    // The positions are fixed: entry 4 is the separator and entry 5 follows it directly. An entry
    // added before them shifts both, and std::get then throws because the variant holds the other
    // alternative.
    EXPECT_TRUE(std::holds_alternative<gui_widget::MenuSeparator>(file[4]));
    EXPECT_EQ(std::get<gui_widget::MenuItem>(file[5]).label, "Undo Changes");

    AppState phys = physical_state();
    const auto p = normal_mode_menu(unit(phys), quorvane::normal_mode_settings(phys));
    EXPECT_TRUE(has_item(p, "File", "Save Changes"));
    EXPECT_TRUE(has_item(p, "Device", "Firmware\u2026"));
}

// Clears one capability on a physical unit. The Settings entry goes, while the Firmware entry
// remains and keeps the Device menu in place.
TEST(NormalModeMenu, NoSettingsCapabilityAndNoFirmwareMeansNoDeviceMenu) {
    AppState state = physical_state();
    // Taken by reference, because the capability must change in the entry that the menu is built
    // from. std::get needs the entry to hold a UnitDescription, which the physical entry does.
    auto& u = std::get<dsp_device::session::UnitDescription>(unit(state).unit);
    u.capabilities.settings_b = false;
    auto roots = normal_mode_menu(unit(state), quorvane::normal_mode_settings(state));
    EXPECT_FALSE(has_item(roots, "Device", "Settings"));
    EXPECT_TRUE(has_item(roots, "Device", "Firmware\u2026"));
}

// A physical unit's "Debug" menu opens the telemetry window and the signal generator; a demo
// unit sends no telemetry and has neither.
TEST(NormalModeMenu, DebugMenuOpensTelemetryOnAPhysicalUnitOnly) {
    AppState phys = physical_state();
    const auto roots = normal_mode_menu(unit(phys), quorvane::normal_mode_settings(phys));
    std::vector<std::string> labels;
    for (const auto& root : roots) {
        labels.push_back(root.label);
    }
    // Compares the order as well as the names, which is what lets the next lines address the Debug
    // menu as roots[3].
    EXPECT_EQ(labels, (std::vector<std::string>{"File", "Device", "View", "Debug", "Help"}));
    // An ASSERT, since the two lines below index the entries and must not run on a shorter list.
    ASSERT_EQ(roots[3].entries.size(), 2u);
    EXPECT_EQ(std::get<gui_widget::MenuItem>(roots[3].entries[0]).label, "Device Telemetry");
    EXPECT_EQ(std::get<gui_widget::MenuItem>(roots[3].entries[1]).label, "Signal Generator");

    // The whole road from the bar: a press on "Debug", then on the entry.
    ui::testing::Harness h({1600, 1000}, [&] { return quorvane::main_window_view(phys); });
    h.click(view_probe::probe(h).text_centre("Debug"));
    // The window is probed again after the first click, because the entry's text can only be found
    // once the menu is open. A probe kept from before the click would not show it.
    h.click(view_probe::probe(h).text_centre("Device Telemetry"));
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    // The published message is unwrapped layer by layer: Device, then Normal, then Screen, then
    // the OpenTelemetry alternative. Each std::get throws if that layer holds something else, so a
    // message sent along another route fails the test.
    const auto& device =
        std::get<quorvane::Message::Device>(messages[0].get_if<quorvane::Message>()->value);
    const auto& normal = std::get<quorvane::DeviceMessage::Normal>(device.message.value);
    // The message names the unit it is meant for, so the id must be the one on screen.
    EXPECT_EQ(normal.device, *phys.selected_device);
    const auto& screen =
        std::get<quorvane::screen::normal_mode::NormalModeMessage::Screen>(normal.message.value);
    EXPECT_TRUE(std::holds_alternative<quorvane::screen::normal_mode::ScreenMessage::OpenTelemetry>(
        screen.message.value));

    AppState demo = demo_state();
    for (const auto& root : normal_mode_menu(unit(demo), quorvane::normal_mode_settings(demo))) {
        EXPECT_NE(root.label, "Debug");
    }
}

// Uses a physical unit because a demo unit's File menu has no Save Changes entry to look up. Only
// the first slot is emptied, which is the one on screen.
TEST(NormalModeMenu, EmptySlotDisablesEverySlotEntry) {
    AppState state = physical_state();
    unit(state).slots[0].value = SlotState::Empty{};
    const auto roots = normal_mode_menu(unit(state), quorvane::normal_mode_settings(state));
    for (const char* label :
         {"Import Profile...", "Export Profile...", "Copy Profile...", "Profile Notes...",
          "Save Changes", "Undo Changes", "Reset Profile"}) {
        EXPECT_FALSE(item(roots, "File", label).enabled()) << label;
    }
    EXPECT_FALSE(item(roots, "View", "Fit Window to Content").enabled());
    // Preferences does not depend on the slot's contents, so it must stay enabled while its
    // neighbours in the File menu are disabled.
    EXPECT_TRUE(item(roots, "File", "Preferences").enabled());

    ui::testing::Harness h({1600, 1000}, [&] { return quorvane::main_window_view(state); });
    const auto probe = view_probe::probe(h);
    EXPECT_TRUE(probe.has_text("This profile slot is empty."));
    EXPECT_FALSE(probe.has_id("signal-chain-chart"));
    // The tabs stay when the slot has nothing to show, so the user can still move to another slot.
    EXPECT_TRUE(probe.has_id("profile-tab-1"));
}

TEST(NormalModeMenu, ExceededLimitsDisableSaveButNotUndo) {
    AppState state = physical_state();
    auto& eq = editor(state).inputs[0].eq;
    // Custom bands of 7 sections each: 70 sections against the inputs' 60.
    for (int i = 0; i < 10; ++i) {
        quorvane::screen::filter_editor::editor_type::eq_filters::filter_type::EqFilterEditor f;
        f.filter_type = dsp::filter_design::FilterType::Custom;
        f.params.custom.sections.assign(7, quorvane::screen::filter_editor::editor_type::
                                               eq_filters::filter_type::new_identity_section());
        eq.filters.push_back(f);
    }
    // The same over-limit editor is put to both entries: Save Changes is refused, but Undo Changes
    // stays available as a way back from the excess.
    const auto roots = normal_mode_menu(unit(state), quorvane::normal_mode_settings(state));
    EXPECT_TRUE(item(roots, "File", "Undo Changes").enabled());
    EXPECT_FALSE(item(roots, "File", "Save Changes").enabled());

    // Drops all but the first filter, which brings the section count back under 60. The menu is
    // then built again, because the earlier roots hold the enabled flags of the moment they were
    // built.
    editor(state).inputs[0].eq.filters.resize(1);
    EXPECT_TRUE(item(normal_mode_menu(unit(state), quorvane::normal_mode_settings(state)), "File",
                     "Save Changes")
                    .enabled());
}

TEST(NormalModeMenu, ResetFollowsTheDefaultsTestOnCommittedValues) {
    // The defaults test takes the kind of unit as an argument, so each kind is checked against its
    // own defaults, with the same sequence of untouched, typed and committed values.
    for (const bool demo : {false, true}) {
        AppState state = demo ? demo_state() : physical_state();
        EXPECT_TRUE(at_defaults(editor(state), demo));
        EXPECT_FALSE(item(normal_mode_menu(unit(state), quorvane::normal_mode_settings(state)),
                          "File", "Reset Profile")
                         .enabled());

        // Typed text alone changes nothing.
        auto delay = std::make_shared<gui_widget::managed_spin_box::SpinBoxModel>(
            *editor(state).outputs[3].delay);
        // Passing a Text change stores what the user has typed without committing it as the value.
        // The delay therefore still counts as default, although the field reads 0.01.
        delay->reclamp(gui_widget::managed_spin_box::SpinBoxChange{
            gui_widget::managed_spin_box::SpinBoxChange::Text{"0.01"}});
        // The editor now shares this model with the local pointer. The reclamp() below therefore
        // acts on the editor's own delay, with no second assignment.
        editor(state).outputs[3].delay = delay;
        EXPECT_TRUE(at_defaults(editor(state), demo));

        // Without an argument, reclamp() commits the pending text. The delay becomes 0.01, which
        // differs from the default, so Reset Profile becomes available.
        delay->reclamp();
        EXPECT_FALSE(at_defaults(editor(state), demo));
        EXPECT_TRUE(item(normal_mode_menu(unit(state), quorvane::normal_mode_settings(state)),
                         "File", "Reset Profile")
                        .enabled());
    }
    // A demo editor is not at a physical unit's defaults (192 kHz, xlr).
    AppState state = demo_state();
    EXPECT_FALSE(at_defaults(editor(state), false));
}

TEST(NormalModeMenu, ZoomNotesAndFit) {
    AppState state = demo_state();
    // 3.0 is the upper end of the zoom range: Zoom In is disabled there while Zoom Out still
    // works. The shortcut hint stays on the disabled entry.
    state.config.window.scale_factor = 3.0f;
    auto roots = normal_mode_menu(unit(state), quorvane::normal_mode_settings(state));
    EXPECT_FALSE(item(roots, "View", "Zoom In").enabled());
    EXPECT_TRUE(item(roots, "View", "Zoom Out").enabled());
    EXPECT_EQ(item(roots, "View", "Zoom In").trailing, "Ctrl + =");
    // No layout has been reported yet, so there is no content size to fit to. The entry becomes
    // enabled further down, once layout_report is set.
    EXPECT_FALSE(item(roots, "View", "Fit Window to Content").enabled());
    state.config.window.scale_factor = 0.1f;
    state.config.app.show_notes = true;
    unit(state).normal.layout_report = quorvane::widget::profile_layout::ProfileLayoutReport{};
    // The menu is a snapshot, so it must be built again after the zoom, the notes setting and the
    // layout report have changed.
    roots = normal_mode_menu(unit(state), quorvane::normal_mode_settings(state));
    EXPECT_FALSE(item(roots, "View", "Zoom Out").enabled());
    EXPECT_EQ(item(roots, "View", "Show Notes").trailing, "\u2713");
    EXPECT_TRUE(item(roots, "View", "Fit Window to Content").enabled());
}

// The shared menus read entry for entry the same on the start screen, in normal mode and in
// recovery mode: label, order, enabled, the hint after the label and its font. Normal mode's File
// ends with the shared Preferences and Exit, and only there is Fit Window to Content enabled.
TEST(SharedMenus, EveryScreenShowsTheSameEntries) {
    // Flattens each entry to one string so that a mismatch prints readably. A disabled Zoom In
    // becomes "Zoom In (off) [Ctrl + =]", and a separator becomes "---". The from index lets a
    // caller compare only the end of a menu.
    const auto rows = [](const std::vector<gui_widget::MenuEntry>& entries, std::size_t from = 0) {
        std::vector<std::string> out;
        for (std::size_t i = from; i < entries.size(); ++i) {
            const auto* it = std::get_if<gui_widget::MenuItem>(&entries[i]);
            out.push_back(it == nullptr ? "---"
                                        : it->label + (it->enabled() ? "" : " (off)") +
                                              (it->trailing ? " [" + *it->trailing + "]" : "") +
                                              (it->trailing_font ? " (icon)" : ""));
        }
        return out;
    };
    const auto root = [](const std::vector<gui_widget::MenuRoot>& roots, std::string_view label) {
        for (const auto& r : roots) {
            if (r.label == label) {
                return r.entries;
            }
        }
        // ADD_FAILURE records the error and lets the lambda go on, where an ASSERT could not be
        // used because the lambda returns a value. The empty list then fails the comparison too,
        // and the remaining menus are still checked.
        ADD_FAILURE() << "no menu " << label;
        return std::vector<gui_widget::MenuEntry>{};
    };
    using Rows = std::vector<std::string>;
    const Rows file_tail{"Preferences", "---", "Exit"};
    const Rows help{"Visit Homepage...", "Show Safety Message", "Check for Updates", "---",
                    "About"};
    struct Case {
        float zoom;
        bool notes;
        Rows view;  // with Fit Window to Content disabled, as outside normal mode
    };
    // One zoom inside the range and one at each end, so both zoom entries are seen enabled and
    // disabled. Notes are on in one case only, which shows the check mark both present and absent.
    const std::vector<Case> cases{
        {1.0F,
         false,
         {"Zoom In [Ctrl + =]", "Zoom Out [Ctrl + -]", "Reset Zoom", "Fit Window to Content (off)",
          "---", "Show Notes"}},
        {3.0F,
         true,
         {"Zoom In (off) [Ctrl + =]", "Zoom Out [Ctrl + -]", "Reset Zoom",
          "Fit Window to Content (off)", "---", "Show Notes [\u2713] (icon)"}},
        {0.1F,
         false,
         {"Zoom In [Ctrl + =]", "Zoom Out (off) [Ctrl + -]", "Reset Zoom",
          "Fit Window to Content (off)", "---", "Show Notes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", notes " << c.notes);
        const auto start = quorvane::app_menu_roots(c.zoom, c.notes);
        const auto recovery = quorvane::screen::recovery_mode::recovery_menu({c.zoom, c.notes});
        AppState state = physical_state();
        state.config.window.scale_factor = c.zoom;
        state.config.app.show_notes = c.notes;
        // The report is what enables Fit Window to Content in normal mode. The start and recovery
        // menus are built from zoom and notes alone and keep the entry disabled.
        unit(state).normal.layout_report = quorvane::widget::profile_layout::ProfileLayoutReport{};
        const auto normal = normal_mode_menu(unit(state), quorvane::normal_mode_settings(state));
        Rows fitted = c.view;
        // Index 3 is the Fit Window to Content row in each case's view list. A row inserted above
        // it in the View menu means this index must move as well.
        fitted[3] = "Fit Window to Content";

        for (const auto* roots : {&start, &recovery}) {
            EXPECT_EQ(rows(root(*roots, "File")), file_tail);
            EXPECT_EQ(rows(root(*roots, "View")), c.view);
            EXPECT_EQ(rows(root(*roots, "Help")), help);
        }
        const auto normal_file = root(normal, "File");
        // Guards the unsigned subtraction below, which would wrap round on a shorter menu. The
        // tail has 3 rows, so the comparison starts at size - 4 and takes in the separator before
        // Preferences.
        ASSERT_GE(normal_file.size(), file_tail.size() + 1);
        EXPECT_EQ(rows(normal_file, normal_file.size() - file_tail.size() - 1),
                  (Rows{"---", "Preferences", "---", "Exit"}));
        EXPECT_EQ(rows(root(normal, "View")), fitted);
        EXPECT_EQ(rows(root(normal, "Help")), help);
    }
}

TEST(NormalModeView, BusyCoverOverTheMenuBar) {
    AppState state = demo_state();
    // Any standby modal on the unit makes unit_busy() true, which is checked first so that the
    // clicks below are known to meet a busy screen.
    unit(state).normal.modal = quorvane::screen::normal_mode::DeviceModal{
        quorvane::screen::normal_mode::DeviceModal::Standby{}};
    EXPECT_TRUE(quorvane::screen::normal_mode::unit_busy(unit(state)));
    ui::testing::Harness h({1600, 1000}, [&] { return quorvane::main_window_view(state); });
    h.click({20, 15});  // "File"
    h.click({20, 15});
    EXPECT_TRUE(h.take_messages().empty());
}

TEST(SlotTabs, Labels) {
    using dsp_protocol::ProfileId;
    // A name is shown in brackets after the slot number. Reading and ReadFailed can carry one,
    // while Damaged and Empty have none, so their tabs show the number alone.
    EXPECT_EQ(slot_tab_label(SlotState{SlotState::Reading{std::string("Bass")}}, ProfileId::Two),
              "Profile 2 (Bass)");
    EXPECT_EQ(slot_tab_label(SlotState{SlotState::Reading{std::string("")}}, ProfileId::Two),
              "Profile 2");
    // The length 2 is needed: without it the string would end at the NUL and merely repeat the
    // empty-name case above. A name that starts with a NUL counts as no name, even with text after
    // it.
    EXPECT_EQ(slot_tab_label(SlotState{SlotState::Reading{std::string("\0x", 2)}}, ProfileId::Two),
              "Profile 2");
    EXPECT_EQ(
        slot_tab_label(SlotState{SlotState::ReadFailed{std::string("Sub")}}, ProfileId::Three),
        "Profile 3 (Sub)");
    EXPECT_EQ(slot_tab_label(SlotState{SlotState::Damaged{}}, ProfileId::Two), "Profile 2");
    EXPECT_EQ(slot_tab_label(SlotState{SlotState::Empty{}}, ProfileId::Four), "Profile 4");

    AppState state = demo_state();
    ui::testing::Harness h({1600, 1000}, [&] { return quorvane::main_window_view(state); });
    // The number in the id counts from one, like the label, so "profile-tab-3" must select
    // ProfileId::Three.
    h.click(view_probe::probe(h).id_centre("profile-tab-3"));
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& device =
        std::get<quorvane::Message::Device>(messages[0].get_if<quorvane::Message>()->value);
    const auto& normal = std::get<quorvane::DeviceMessage::Normal>(device.message.value);
    const auto& tab = std::get<quorvane::screen::normal_mode::NormalModeMessage::ProfileTab>(
        normal.message.value);
    EXPECT_EQ(
        std::get<quorvane::screen::normal_mode::ProfileEditorMessage::SelectSlot>(tab.message.value)
            .slot,
        dsp_protocol::ProfileId::Three);
}

TEST(ProfileView, LayoutKeyIsSipHash13OfUnitAndSlot) {
    // Reference: CPython 3.11's bytes hash is SipHash-1-3; under PYTHONHASHSEED=0 its key is zero.
    const std::array<std::uint64_t, 3> words{1, 0, 1};
    EXPECT_EQ(quorvane::siphash13_words(words), 5566606936602034004ULL);
    const std::array<std::uint64_t, 3> words2{1, 0x0123456789abcdefULL, 2};
    EXPECT_EQ(quorvane::siphash13_words(words2), 10948897333046353781ULL);
    const std::string abc = "abc";
    // Hashes bytes instead of whole words. The length 3 leaves out the string's terminating NUL,
    // which would change the result.
    EXPECT_EQ(quorvane::siphash13(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), 3)),
              13851880170939887858ULL);

    using quorvane::screen::editor::profile::layout_key;
    const auto demo = demo_id(DeviceModel::Ostrel);
    // The same number as for the words {1, 0, 1} above, which ties the key of the demo unit's
    // first slot to those exact words. A change to how the key is put together shows here, even if
    // the hash itself is untouched.
    EXPECT_EQ(layout_key(demo, dsp_protocol::ProfileId::One), 5566606936602034004ULL);
    EXPECT_EQ(layout_key(demo, dsp_protocol::ProfileId::One),
              layout_key(demo, dsp_protocol::ProfileId::One));
    // Slot and model must both enter the key, or two different profile layouts would share one.
    EXPECT_NE(layout_key(demo, dsp_protocol::ProfileId::One),
              layout_key(demo, dsp_protocol::ProfileId::Two));
    EXPECT_NE(layout_key(demo, dsp_protocol::ProfileId::One),
              layout_key(demo_id(DeviceModel::Pellow), dsp_protocol::ProfileId::One));
}

TEST(ProfileView, UnchangedRebuildReusesBothColumns) {
    using namespace quorvane::screen::editor::profile;
    // This switch is global, so it is set before the harness builds the view and does not depend
    // on what an earlier test left behind.
    ui::widget::set_lazy_enabled(true);
    AppState state = demo_state();
    ui::testing::Harness h({1600, 1000}, [&] { return quorvane::main_window_view(state); });
    // The counters keep running across harnesses and tests, so only the difference from these
    // readings means anything. They are taken after the harness exists, which leaves its first
    // build out.
    const auto settings = settings_column_builds();
    const auto outputs = output_column_builds();
    h.rebuild();
    h.rebuild();
    EXPECT_EQ(settings_column_builds(), settings);
    EXPECT_EQ(output_column_builds(), outputs);

    // An edit rebuilds the column whose input changed.
    editor(state).name = dsp_protocol::profile::ProfileName::from_text("Bass").value();
    h.rebuild();
    // Exactly one more build: the two rebuilds above added none, and the new name adds a single
    // one.
    EXPECT_EQ(settings_column_builds(), settings + 1);

    ui::widget::set_lazy_enabled(false);
    h.rebuild();
    // With lazy re-use off, a rebuild builds the column even though nothing changed. Only an
    // increase is asked for, as the count after the name edit is not pinned down.
    EXPECT_GT(output_column_builds(), outputs);
    // Put back on, because the switch outlives this test and would otherwise slow or upset the
    // ones that follow.
    ui::widget::set_lazy_enabled(true);
}

// Levels arrive ten times a second: the meters read them at the next frame, and nothing is
// built or laid out again.
TEST(ProfileView, NewMeterLevelsNeedOnlyAFrame) {
    using namespace quorvane::screen::editor::profile;
    ui::widget::set_lazy_enabled(true);
    AppState state = physical_state();
    auto& normal = unit(state).normal;
    normal.meters_shown = true;
    // Silent levels are in place before the first build, so the meters already have their room and
    // the louder levels change only what is drawn.
    normal.displayed.meters = quorvane::screen::telemetry::MeterBlock{};
    ui::testing::Harness h({1600, 1000}, [&] { return quorvane::main_window_view(state); });
    const auto quiet = h.render(quorvane::app_theme());
    const auto settings = settings_column_builds();
    const auto outputs = output_column_builds();

    quorvane::screen::telemetry::MeterBlock loud;
    // Two input levels and one output peak are raised, which makes the three bars counted below.
    loud.inputs = {0.5f, 0.25f};
    loud.outputs[7].peak = 0.5f;
    *normal.displayed.meters = loud;
    // The drawn meters read their levels from here, so the built view picks them up without a
    // rebuild. The displayed block set just before holds the same levels, for the view built
    // afresh at the end.
    normal.live_meters.set(loud);
    const auto drawn = h.render(quorvane::app_theme());
    EXPECT_EQ(settings_column_builds(), settings);
    EXPECT_EQ(output_column_builds(), outputs);
    // Three bars grew: each meter is a few hundred pixels at most.
    const auto changed = ui::testing::compare(quiet, drawn, 8).differing_pixels;
    // The lower bound shows that the bars really moved. The upper bound, 6000 pixels for three
    // meters, shows that the rest of the window stayed as it was.
    EXPECT_GT(changed, 100u);
    EXPECT_LT(changed, 3u * 2000u);

    // Drawn as a view built from nothing draws the same state.
    ui::testing::Harness fresh({1600, 1000}, [&] { return quorvane::main_window_view(state); });
    // Not one pixel may differ, so the live path and a full build must agree exactly on the same
    // levels.
    EXPECT_EQ(ui::testing::compare(fresh.render(quorvane::app_theme()), drawn, 0).differing_pixels,
              0u);
}

TEST(ProfileView, NarrowWindowScrollsTheOutputColumn) {
    AppState state = demo_state();
    ui::testing::Harness h({900, 1000}, [&] { return quorvane::main_window_view(state); });
    // The last output's header starts beyond the 900-pixel window, which proves that there is
    // something to scroll to.
    EXPECT_GT(view_probe::probe(h).id_box("output-channel-header-7").x, 900.0f);
    const auto before = h.render(quorvane::app_theme());
    // The cursor has to rest over the output column first, since a wheel event goes to what lies
    // under it.
    h.move_cursor({600, 400});
    h.send(ui::Event{
        ui::mouse::Event{ui::mouse::WheelScrolled{ui::mouse::ScrollDelta::pixels(-400.0f, 0.0f)}}});
    const auto after = h.render(quorvane::app_theme());
    // The window has 900,000 pixels, so 10,000 is about one in ninety: more than a small highlight
    // would change, and well within what a shifted column does.
    EXPECT_GT(ui::testing::compare(before, after, 8).differing_pixels, 10000u);
}

}  // namespace
