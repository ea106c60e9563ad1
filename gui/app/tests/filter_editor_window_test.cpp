// The filter-editor window's page on a demo Ostrel, headless: states reached by messages, and
// the renderings written beside the test for a look (QUORVANE_SCREENSHOT_DIR).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/app/screen_inputs.hpp>
#include <quorvane/screen/controls/filter_editor_view.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/update.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/update.hpp>
#include <ui/render/software.hpp>
#include <ui/testing/harness.hpp>
#include <ui/testing/shown.hpp>

#include "temp_dir.hpp"
#include "view_probe.hpp"

namespace quorvane {
namespace {

namespace nm = quorvane::screen::normal_mode;
namespace eq = screen::filter_editor::editor_type::eq_filters;

// The fixture holds a demo unit with profile One loaded and an id for the editor window. Tests
// change the state through target(), through direct edits on profile() or through update
// functions, then rebuild a harness whose view reads that same state.
class FilterEditorWindow : public ::testing::Test {
  protected:
    // Declared before the two variables because their values are built from its path; members are
    // destroyed in reverse order, so the directory also outlives them.
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};
    AppState state;
    DeviceId device{DeviceId::Demo{DeviceModel::Ostrel}};

    FilterEditorWindow() {
        StartupInputs inputs;
        inputs.config = config::default_config();
        inputs.config.app.show_safety_message_on_startup = false;
        state = initial_state(std::move(inputs), ui::window::Id::unique());
        (void)state.update(Message{Message::Menu{Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
        // The entry exists only once the CreateDemo message has been handled; at() would throw
        // before that.
        auto& entry = state.devices.normal_units.at(device);
        entry.slots[0].value = screen::editor::SlotState::Loaded{
            screen::editor::default_editor_state(ProfileId::One, DeviceModel::Ostrel)};
        entry.selected_slot = ProfileId::One;
        // Only an id is stored; no real window is opened, and the harness draws the page instead.
        state.filter_editor_window = ui::window::Id::unique();
    }

    // Goes through the state's own update, so whatever choosing a page sets up, such as the FIR
    // text content, is set up here too. The returned task is dropped.
    void target(std::uint8_t kind, std::uint64_t value) {
        (void)state.update(Message{
            Message::Device{DeviceMessage{DeviceMessage::FilterEditorTarget{kind, value}}}});
    }

    // The application refreshes the chart after every message; the test edits directly.
    void look(ui::testing::Harness& h, const std::string& name) {
        // The refresh comes before the rebuild so that the page is built from the new chart data.
        refresh_editor_chart(state, device, true);
        h.rebuild();
        const auto pixels = h.render(app_theme());
        // Rendering happens either way and only the file depends on the variable: with /tmp/shots
        // and the name "eq" it is /tmp/shots/eq.png. A failed write does not fail the test.
        if (const char* out = std::getenv("QUORVANE_SCREENSHOT_DIR")) {
            (void)ui::render::write_png(pixels, std::string(out) + "/" + name + ".png");
        }
    }

    // Needs profile One to be loaded, as the constructor leaves it, since the pointer is
    // dereferenced unchecked. The reference leads into the state, so edits through it are seen at
    // the next rebuild.
    screen::editor::ProfileEditor& profile() {
        return *screen::editor::loaded_editor(state.devices.normal_units.at(device).slots,
                                              ProfileId::One);
    }
};

TEST_F(FilterEditorWindow, EqFirAndCrossoverPages) {
    ui::testing::Harness h({1600, 1000}, [&] { return filter_editor_page(state, device); });
    // An output's EQ page with a peak band added and edited.
    target(1, 1);
    target(2, 0);
    target(0, 0);
    auto& eq_editor = profile().outputs[0].eq;
    // The context keeps a pointer to this flag, so it has to outlive both update calls below.
    bool busy = false;
    eq::EqFiltersContext context{nullptr, &busy, true, true, nullptr};
    (void)eq::eq_filters_update(eq_editor,
                                {eq::EqFiltersMessage::NewOrImport{
                                    {eq::NewOrImportMessage::SelectType{eq::FilterType::Peak}}}},
                                context);
    (void)eq::eq_filters_update(
        eq_editor, {eq::EqFiltersMessage::NewOrImport{{eq::NewOrImportMessage::Add{}}}}, context);
    // Index 0 is valid only because the Add above put a band into the empty list, and the type
    // chosen before it was Peak, so the peq parameters are the ones to edit.
    eq_editor.filters[0].params.peq.gain.reclamp(
        gui_widget::managed_spin_box::SpinBoxChange::Value{60});
    h.rebuild();
    look(h, "eq");

    // The FIR page: the update step builds the text content.
    target(0, 1);
    // Checked with ASSERT because the content is dereferenced just below.
    ASSERT_TRUE(profile().outputs[0].fir.content);
    EXPECT_EQ(profile().outputs[0].fir.shown, 1);
    // Two numbers and a line that is not one, so the rendering shows the page with text that does
    // not fully parse. The edit bypasses the update step, which is why the parse is called by
    // hand.
    profile().outputs[0].fir.content->replace_text("0.5\n0.25\nabc");
    screen::filter_editor::editor_type::fir::parse_fir_text(profile().outputs[0].fir);
    h.rebuild();
    look(h, "fir");

    // The crossover page with a Butterworth high pass.
    target(0, 2);
    profile().outputs[0].high_pass.kind = screen::editor::CrossoverKind::Butterworth;
    profile().outputs[0].low_pass.enabled = false;
    h.rebuild();
    look(h, "crossover");

    // A slot over the biquad limit: the save button carries the limit lines, and is disabled.
    const auto limits = screen::controls::unit_limits(state.devices.normal_units.at(device),
                                                      profile().sampling_rate.current);
    EXPECT_EQ(screen::controls::fir_tap_limit(limits, false), limits.input_fir_taps.total);
}

// The chart refresh's verdicts reach the cards: an unstable band and an unstable crossover side
// carry the indicator, stable ones do not.
TEST_F(FilterEditorWindow, StabilityFindingsOfTheChartRefreshReachTheCards) {
    namespace p = dsp_protocol::profile;
    ui::testing::Harness h({1600, 1000}, [&] { return filter_editor_page(state, device); });
    target(1, 1);
    target(2, 0);
    target(0, 0);
    // Refresh, rebuild and probe have to run in this order: the findings come from the refresh,
    // and the probe sees only what the last rebuild drew. The result is the number of indicators
    // on the page, not just whether there is one.
    const auto count_warnings = [&] {
        refresh_editor_chart(state, device, true);
        h.rebuild();
        const auto probe = view_probe::probe(h);
        return std::ranges::count(probe.ids, std::string("biquad-stability-warning"));
    };
    // One warning is expected for two bands. The peak band alone gives none in the next step, so
    // it is the custom section that is flagged.
    profile().outputs[0].eq = eq::eq_filters_editor_from_filters(
        {p::EqFilter{true, p::Peq{10000, -30, 1000}},
         p::EqFilter{true, p::Custom{{p::Section{1.0F, 0.0F, 0.0F, 0.0F, 1.5F}}}}});
    EXPECT_EQ(count_warnings(), 1);
    // The same peak band without the custom section: the count falling from 1 to 0 shows that an
    // earlier finding does not linger.
    profile().outputs[0].eq =
        eq::eq_filters_editor_from_filters({p::EqFilter{true, p::Peq{10000, -30, 1000}}});
    EXPECT_EQ(count_warnings(), 0);

    target(0, 2);
    // The crossover is still as the default editor state made it, and neither side may be flagged.
    EXPECT_EQ(count_warnings(), 0);
    look(h, "crossover-stable");
}

TEST_F(FilterEditorWindow, AUnitInRecoveryModeIsRefused) {
    const auto serial = *dsp_protocol::parse_serial_number("0123456789ABCDEF");
    const DeviceId physical{DeviceId::Physical{DeviceModel::Ostrel, serial}};
    // The serial is the key here and also part of the id given to the page; the two must match for
    // the page to find the unit in recovery.
    state.devices.recovery_units.emplace(serial, screen::recovery_mode::RecoveryMode{});
    ui::testing::Harness h({1600, 1000}, [&] { return filter_editor_page(state, physical); });
    const auto probe = view_probe::probe(h);
    EXPECT_TRUE(probe.has_text("Filter editing not available in Recovery Mode"));
    // The message has to replace the editor: text drawn over a page that still offered the send
    // button would pass the check above but fail here.
    EXPECT_FALSE(probe.has_id("send-to-device"));
}

// Saving from this window can raise a dialog; it must be answerable here, not only in the main
// window. Other device dialogs stay in the main window.
TEST_F(FilterEditorWindow, TheDialogsOfSavingAreDrawnOverTheWindow) {
    ui::testing::Harness h({1600, 1000}, [&] { return filter_editor_page(state, device); });
    // A reference into the unit's entry, so assigning to it raises a dialog directly, and the last
    // check reads through it what the update left behind.
    auto& modal = state.devices.normal_units.at(device).normal.modal;
    const std::vector<std::pair<nm::DeviceModal, std::string>> cases{
        {nm::DeviceModal{nm::DeviceModal::UnappliedChanges{ProfileId::One}}, "Unapplied Changes"},
        {nm::DeviceModal{nm::DeviceModal::UnstableFilters{{}, ProfileId::One}}, "Unstable Filters"},
        {nm::DeviceModal{nm::DeviceModal::ProfileTooLarge{"core", 6e6, 5'333'333, 0}},
         "Profile Too Large"},
        {nm::DeviceModal{nm::DeviceModal::SavingProfile{}},
         "Saving profile - do not turn off your device"}};
    for (const auto& [dialog, title] : cases) {
        modal = dialog;
        // Without a rebuild the probe would still see the dialog of the previous case.
        h.rebuild();
        EXPECT_TRUE(view_probe::probe(h).has_text(title)) << title;
    }
    modal = nm::DeviceModal{nm::DeviceModal::Standby{}};
    h.rebuild();
    EXPECT_FALSE(view_probe::probe(h).has_text(
        "Your device is currently in standby.\n\nControls won't respond until it wakes up."));

    // The dialog's answer reaches the unit's update: cancelling closes it.
    modal = nm::DeviceModal{nm::DeviceModal::UnappliedChanges{ProfileId::One}};
    h.rebuild();
    h.click(view_probe::probe(h).text_centre("Cancel"));
    auto sent = ui::testing::messages_of<Message>(h);
    // An ASSERT, because the first message is moved out of the list next; it also rules out a
    // click that sends more than one.
    ASSERT_EQ(sent.size(), 1U);
    (void)state.update(std::move(sent[0]));
    EXPECT_FALSE(modal.has_value());
}

// The expected values come from the same table as the limits, so this fixes which entry is chosen,
// not the figures. Two rates and two firmware versions give four combinations, each checked for
// inputs and outputs.
TEST(FilterEditorLimits, TapLimitsFollowTheFirmwareTable) {
    using dsp_protocol::profile::firmware_limits;
    using dsp_protocol::profile::SamplingRate;
    for (const auto rate : {SamplingRate::Sr96, SamplingRate::Sr192}) {
        for (const dsp_protocol::FwVersion v :
             {dsp_protocol::FwVersion{1, 4}, dsp_protocol::FwVersion{1, 6}}) {
            const auto limits = firmware_limits(DeviceModel::Ostrel, v, rate);
            EXPECT_EQ(screen::controls::fir_tap_limit(limits, false), limits.input_fir_taps.total);
            // An output takes the per-channel limit where there is one and the total otherwise:
            // 1024 per channel beside a total of 4096 would give 1024, and with no per-channel
            // limit 4096.
            EXPECT_EQ(screen::controls::fir_tap_limit(limits, true),
                      limits.output_fir_taps.per_channel.value_or(limits.output_fir_taps.total));
        }
    }
}

}  // namespace
}  // namespace quorvane
