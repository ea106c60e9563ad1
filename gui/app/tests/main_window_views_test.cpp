// The main window's views, headless: the start content and its menus, the device selector's
// menu, the unit header and its busy cover; the telemetry window's tabs.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/device_selector_view.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/app/telemetry_window.hpp>
#include <quorvane/app/unit_header.hpp>
#include <quorvane/screen/overview/overview.hpp>
#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>
#include <ui/testing/harness.hpp>

#include "main_window_views_fixture.hpp"
#include "view_probe.hpp"

namespace {

using namespace main_window_fixture;
using quorvane::Message;
using view_probe::Probe;

// Size for the views that fill a window; the menu tests use smaller sizes and the signal chain
// test a larger one.
const ui::Size window{1600, 1000};

TEST(MainWindow, NoUnitShowsMenuBarPromptAndSelectorOnly) {
    AppState state = empty_state();
    // The view function captures the state by reference, so a test can change the state and see
    // the result after h.rebuild().
    ui::testing::Harness h(window, [&] { return quorvane::main_window_view(state); });
    const Probe p = view_probe::probe(h);
    EXPECT_TRUE(p.has_text("Get started by plugging in your Vellquist DSP"));
    EXPECT_TRUE(p.has_text("\u2014 or \u2014"));
    EXPECT_TRUE(p.has_text("Try out a demo device:"));
    EXPECT_TRUE(p.has_id("demo-device-button"));
    EXPECT_TRUE(p.has_id("device-selector-button"));
    // The volume and profile controls belong to a unit's header, which must be absent while there
    // is no unit.
    EXPECT_FALSE(p.has_id("master-volume"));
    EXPECT_FALSE(p.has_id("active-profile"));

    const auto roots = quorvane::app_menu_roots(1.0f, false);
    std::vector<std::string> labels;
    for (const auto& r : roots) {
        labels.push_back(r.label);
    }
    // Comparing the whole list also catches an extra root or a changed order.
    EXPECT_EQ(labels, (std::vector<std::string>{"File", "View", "Help"}));
}

TEST(MainWindow, ZoomLimitsAndNotesMark) {
    struct Case {
        float zoom;
        bool zoom_in;
        bool zoom_out;
    };
    // The limits are 0.1 and 3.0, and reaching one disables only the step beyond it. At 2.95
    // zooming in stays enabled, although less than a tenth is left.
    for (const Case c : {Case{1.0f, true, true}, Case{3.0f, false, true}, Case{0.1f, true, false},
                         Case{2.95f, true, true}}) {
        const auto roots = quorvane::app_menu_roots(c.zoom, false);
        EXPECT_EQ(view_probe::item(roots, "View", "Zoom In").enabled(), c.zoom_in) << c.zoom;
        EXPECT_EQ(view_probe::item(roots, "View", "Zoom Out").enabled(), c.zoom_out) << c.zoom;
        EXPECT_FALSE(view_probe::item(roots, "View", "Fit Window to Content").enabled());
        EXPECT_FALSE(view_probe::item(roots, "View", "Show Notes").trailing.has_value());
    }
    const auto on = quorvane::app_menu_roots(1.0f, true);
    // The second argument of app_menu_roots alone makes the difference here: the mark stands in
    // the entry's trailing text, which has no value when notes are off.
    EXPECT_EQ(view_probe::item(on, "View", "Show Notes").trailing, "\u2713");

    // Each entry carries its action.
    using quorvane::MenuAction;
    // Builds the entry's message and unpacks the action from it. std::get throws if the message is
    // of another kind than Menu, which fails the test; a Menu request that is no MenuAction gives
    // nullopt, which then differs from the expected action.
    auto action = [](const gui_widget::MenuItem& item) -> std::optional<MenuAction> {
        ui::Message m = item.message();
        const auto& menu = std::get<Message::Menu>(m.get_if<Message>()->value);
        if (const auto* a = std::get_if<MenuAction>(&menu.request)) {
            return *a;
        }
        return std::nullopt;
    };
    const auto roots = quorvane::app_menu_roots(1.0f, false);
    EXPECT_EQ(action(view_probe::item(roots, "File", "Preferences")),
              MenuAction{MenuAction::Preferences{}});
    EXPECT_EQ(action(view_probe::item(roots, "File", "Exit")), MenuAction{MenuAction::Quit{}});
    EXPECT_EQ(action(view_probe::item(roots, "View", "Zoom Out")),
              MenuAction{MenuAction::Zoom{quorvane::ZoomStep::Out}});
    EXPECT_EQ(action(view_probe::item(roots, "View", "Reset Zoom")),
              MenuAction{MenuAction::ResetZoom{}});
    EXPECT_EQ(action(view_probe::item(roots, "Help", "About")), MenuAction{MenuAction::About{}});
}

TEST(MainWindow, NewDemoMenuOffersOstrelOnly) {
    ui::testing::Harness h({300, 200}, [] { return quorvane::demo_model_menu(); });
    const Probe p = view_probe::probe(h);
    // Equality with the full text list is what proves that no second model is offered; has_text
    // would miss one.
    EXPECT_EQ(p.texts, (std::vector<std::string>{"Select Model", "Ostrel"}));
    h.click(p.text_centre("Ostrel"));
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& menu = std::get<Message::Menu>(messages[0].get_if<Message>()->value);
    EXPECT_EQ(std::get<Message::Menu::CreateDemo>(menu.request).model, DeviceModel::Ostrel);
}

TEST(MainWindow, UpdateInProgressHidesTheStartContent) {
    AppState state = empty_state();
    state.modal = quorvane::AppModal{quorvane::AppModal::UpdateInProgress{}};
    ui::testing::Harness h(window, [&] { return quorvane::main_window_view(state); });
    EXPECT_FALSE(view_probe::probe(h).has_text("Try out a demo device:"));

    // Another modal can leave the start content visible: with not_reconnected set, it is back
    // although a modal is still present.
    state.modal = quorvane::AppModal{quorvane::AppModal::AwaitingReconnect{}};
    std::get<quorvane::AppModal::AwaitingReconnect>(state.modal->value).not_reconnected = true;
    h.rebuild();
    EXPECT_TRUE(view_probe::probe(h).has_text("Try out a demo device:"));
}

TEST(DeviceSelector, MenuOfNoUnitTwoOstrelsAPellowAndARecoveryUnit) {
    AppState state = empty_state();
    {
        // This harness lives only in the inner scope, so it is gone before the state is filled
        // below and a second harness is built for the full menu.
        ui::testing::Harness h({300, 600}, [&] { return quorvane::device_selector_menu(state); });
        const Probe p = view_probe::probe(h);
        // With no physical unit the "Connected Devices" heading is left out as well, and both demo
        // rows offer "New".
        EXPECT_EQ(p.texts, (std::vector<std::string>{"Demo Devices", "Demo Ostrel", "New",
                                                     "Demo Pellow", "New"}));
    }
    state.devices.normal_units.insert_or_assign(physical_id(DeviceModel::Ostrel, serial(2)),
                                                physical_entry(DeviceModel::Ostrel, serial(2)));
    state.devices.normal_units.insert_or_assign(physical_id(DeviceModel::Pellow, serial(3)),
                                                physical_entry(DeviceModel::Pellow, serial(3)));
    quorvane::RecoveryMode recovery;
    recovery.model = DeviceModel::Ostrel;
    recovery.serial_number = serial(1);
    // A unit in recovery is kept in its own map, keyed by the bare serial instead of a device id.
    // device_ids must still merge it with the normal units as a physical id made from its model
    // and serial.
    state.devices.recovery_units.insert_or_assign(serial(1), std::move(recovery));
    state.devices.normal_units.insert_or_assign(demo_id(DeviceModel::Pellow),
                                                demo_entry(DeviceModel::Pellow));
    state.selected_device = physical_id(DeviceModel::Ostrel, serial(1));

    const auto ids = quorvane::device_ids(state);
    ASSERT_EQ(ids.size(), 4u);
    // Sorted by serial across both maps: the recovery unit, serial 1, comes first although it was
    // added after serials 2 and 3. The demo unit stays last.
    EXPECT_EQ(ids[0], physical_id(DeviceModel::Ostrel, serial(1)));
    EXPECT_EQ(ids[1], physical_id(DeviceModel::Ostrel, serial(2)));
    EXPECT_EQ(ids[2], physical_id(DeviceModel::Pellow, serial(3)));
    EXPECT_EQ(ids[3], demo_id(DeviceModel::Pellow));

    ui::testing::Harness h({300, 800}, [&] { return quorvane::device_selector_menu(state); });
    const Probe p = view_probe::probe(h);
    // The recovery unit is counted like any other, which makes serial 2 "Ostrel (2)". The demo
    // Pellow exists, so its row offers "Close"; the demo Ostrel does not, so its row still offers
    // "New".
    EXPECT_EQ(p.texts, (std::vector<std::string>{"Connected Devices", "Ostrel (1)", "Ostrel (2)",
                                                 "Pellow", "Demo Devices", "Demo Ostrel", "New",
                                                 "Demo Pellow", "Close"}));
    // Presses a row other than the selected one, serial 1; the message must carry the id of the
    // row pressed.
    h.click(p.text_centre("Ostrel (2)"));
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& sel = std::get<Message::DeviceSelector>(messages[0].get_if<Message>()->value);
    EXPECT_EQ(std::get<quorvane::DeviceSelectorMessage::Select>(sel.message.value).device,
              physical_id(DeviceModel::Ostrel, serial(2)));
}

// Each model's "New" creates that model's demo unit, whose entry then takes the row's place.
TEST(DeviceSelector, EachDemoModelHasItsNewButton) {
    // Each model starts from an empty state, so the demo unit made in one round cannot change the
    // rows of the other.
    for (const DeviceModel model : {DeviceModel::Ostrel, DeviceModel::Pellow}) {
        const std::string label = model == DeviceModel::Ostrel ? "Demo Ostrel" : "Demo Pellow";
        SCOPED_TRACE(label);
        AppState state = empty_state();
        ui::testing::Harness h({300, 600}, [&] { return quorvane::device_selector_menu(state); });
        const Probe p = view_probe::probe(h);
        // The indices below rely on this exact list, so a mismatch has to end the test here.
        ASSERT_EQ(p.texts, (std::vector<std::string>{"Demo Devices", "Demo Ostrel", "New",
                                                     "Demo Pellow", "New"}));
        // The "New" on the model's own line.
        const std::size_t row = model == DeviceModel::Ostrel ? 2 : 4;
        // text_bounds runs parallel to texts, and a row's name comes just before its button:
        // entries 1 and 2 for the Ostrel, 3 and 4 for the Pellow.
        const ui::Rectangle name = p.text_bounds[row - 1];
        const ui::Rectangle button = p.text_bounds[row];
        // Matching heights confirm that this "New" stands beside the model's name and not on the
        // other row.
        EXPECT_NEAR(button.center().y, name.center().y, 2.0f);
        h.click(button.center());
        auto messages = h.take_messages();
        ASSERT_EQ(messages.size(), 1u);
        // Not const, because the message is moved into the update step below. What it holds must
        // be checked before that.
        auto* message = messages[0].get_if<Message>();
        ASSERT_NE(message, nullptr);
        const auto& sent = std::get<Message::DeviceSelector>(message->value);
        ASSERT_EQ(std::get<quorvane::DeviceSelectorMessage::NewDemo>(sent.message.value).model,
                  model);

        (void)state.update(std::move(*message));
        // The click only sent a message; the demo unit comes into being in update().
        ASSERT_TRUE(state.devices.normal_units.contains(demo_id(model)));
        EXPECT_EQ(state.devices.normal_units.at(demo_id(model)).model(), model);
        // Exactly one entry: the other model's demo unit must not have been created along with it.
        EXPECT_EQ(state.devices.normal_units.size(), 1u);
        h.rebuild();
        const Probe after = view_probe::probe(h);
        // The one "New" left belongs to the other model, while this model's row has switched to
        // "Close".
        EXPECT_EQ(after.count_text("New"), 1u);
        EXPECT_EQ(after.count_text("Close"), 1u);
        EXPECT_TRUE(after.has_text(label));
    }
}

// Input for a header with its settings available. Codes 6 and 1 are the ones that read 48kHz and
// 24-bit; mute, attenuation and busy keep their defaults unless a test sets them.
quorvane::unit_header::HeaderInput header(quorvane::unit_header::VolumeMode mode) {
    quorvane::unit_header::HeaderInput in;
    in.settings_available = true;
    in.mode = mode;
    in.input_rate = 6;
    in.input_bit_depth = 1;
    return in;
}

TEST(UnitHeader, VolumeAndFormatTexts) {
    using quorvane::unit_header::VolumeMode;
    struct Case {
        VolumeMode mode;
        bool muted;
        std::uint8_t attenuation;
        std::vector<std::string> expected;
    };
    // The expected texts must be present, but others may be too. The fixed case gives attenuation
    // 25 and still expects -0.0dB, and the muted digital case expects "Mute" where the adjustable
    // one says "Muted".
    const std::vector<Case> cases{
        {VolumeMode::Adjustable, false, 25, {"-12.5dB"}},
        {VolumeMode::Adjustable, false, 255, {"-127.5dB"}},
        {VolumeMode::Adjustable, true, 25, {"Muted"}},
        {VolumeMode::Fixed, false, 25, {"-0.0dB", "(Fixed)"}},
        {VolumeMode::Digital, true, 0, {"Mute", "(Dig. Out)"}},
        {VolumeMode::NoProfile, false, 0, {"-"}},
    };
    for (const auto& c : cases) {
        auto in = header(c.mode);
        in.muted = c.muted;
        in.attenuation = c.attenuation;
        ui::testing::Harness h(window, [&] { return quorvane::unit_header::unit_header_view(in); });
        const Probe p = view_probe::probe(h);
        for (const auto& t : c.expected) {
            EXPECT_TRUE(p.has_text(t)) << t;
        }
        // Rate and depth form one text with a line break, so neither half would be found alone by
        // an exact match.
        EXPECT_TRUE(p.has_text("48kHz\n24-bit"));
        EXPECT_TRUE(p.has_id("active-profile"));
        // Only the adjustable mode gives its value this id; the other modes show their text
        // without it.
        EXPECT_EQ(p.has_id("master-volume-value"), c.mode == VolumeMode::Adjustable);
    }
    // Missing settings win over the mode: even an adjustable volume gets no control.
    auto none = header(VolumeMode::Adjustable);
    none.settings_available = false;
    ui::testing::Harness h(window, [&] { return quorvane::unit_header::unit_header_view(none); });
    EXPECT_FALSE(view_probe::probe(h).has_id("master-volume"));
}

TEST(UnitHeader, BusyCoverAbsorbsInput) {
    auto in = header(quorvane::unit_header::VolumeMode::Adjustable);
    ui::testing::Harness h(window, [&] { return quorvane::unit_header::unit_header_view(in); });
    // The point is taken once, before the cover exists, so both clicks land on the same spot.
    const ui::Point mute = view_probe::probe(h).id_centre("master-volume-mute");
    h.click(mute);
    // Shows that the button answers a click here, without which the silence further down would
    // prove nothing. Taking the messages also empties the queue for the second half.
    ASSERT_EQ(h.take_messages().size(), 1u);

    in.busy = true;
    h.rebuild();
    EXPECT_TRUE(view_probe::probe(h).has_text("-0.0dB"));  // still shown
    h.click(mute);
    // The header is still drawn under the cover, but the click on the mute button sends nothing.
    EXPECT_TRUE(h.take_messages().empty());
}

// The telemetry view publishes its own tab message; the window hands the application its own.
TEST(TelemetryWindow, TabsBecomeTheApplicationsTabMessage) {
    AppState state = empty_state();
    const auto sn = serial(3);
    const DeviceId id = physical_id(DeviceModel::Ostrel, sn);
    state.devices.normal_units.insert_or_assign(id, physical_entry(DeviceModel::Ostrel, sn));
    state.selected_device = id;
    ui::testing::Harness h(window, [&] { return quorvane::telemetry_window_view(state); });
    const auto& labels = quorvane::screen::telemetry::dsp_health::telemetry_page_labels;
    // The same index picks the label to press and is expected back as the tab, so a tab's number
    // is its position in telemetry_page_labels.
    h.click(view_probe::probe(h).text_centre(labels[5]));
    auto messages = h.take_messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto* message = messages[0].get_if<Message>();
    // Fails here if the view's own message reaches the queue without being turned into an
    // application Message.
    ASSERT_NE(message, nullptr);
    const auto* tab = std::get_if<Message::TelemetryTab>(&message->value);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->tab, 5);
}

TEST(SignalChainPanel, ItsControlsReachTheOverviewThroughTheApplication) {
    // Pressed as a user presses them, in the main window: each control's message passes the
    // profile tab and the update step and changes the overview (none may stop the program).
    AppState state = demo_state();
    // The view reads the state that press() updates, so each press works on the result of the one
    // before.
    ui::testing::Harness h({2000, 1250}, [&] { return quorvane::main_window_view(state); });
    // The chart stands below the strips, whose source buttons say "Left" and "Right" too.
    const auto press = [&](std::string_view label) {
        // Probed anew for each press, because the rebuild after the last one may have moved the
        // controls.
        const Probe p = view_probe::probe(h);
        const auto last = std::find(p.texts.rbegin(), p.texts.rend(), label);
        // A failed ASSERT leaves only this lambda, not the test, so a missing label is reported
        // and the checks after the press still run.
        ASSERT_NE(last, p.texts.rend()) << label;
        // Turns the reverse iterator into an index from the front: with ten texts and the match at
        // index 7, rend() - last is 8, and one less gives 7.
        h.click(p.text_bounds[static_cast<std::size_t>(p.texts.rend() - last - 1)].center());
        (void)quorvane::app_update_step(state, h.take_messages());
        h.rebuild();
    };
    // Makes sure that the chart's controls are there at all before anything is pressed.
    ASSERT_TRUE(view_probe::probe(h).has_text("Phase"));
    press("Phase");
    EXPECT_TRUE(state.overview.show_phase);
    // Goes back as well, to show that the pair switches both ways and that "Magnitude" clears what
    // "Phase" set.
    press("Magnitude");
    EXPECT_FALSE(state.overview.show_phase);
    press("Left");
    EXPECT_EQ(state.overview.side, quorvane::screen::overview::ChainSide::Left);
    press("Both");
    EXPECT_EQ(state.overview.side, quorvane::screen::overview::ChainSide::Both);
}

TEST(SignalChainPanel, EveryMessageSurvivesItsTwoWords) {
    namespace ov = quorvane::screen::overview;
    // The values differ from message to message, so a payload that is lost or mixed up on the way
    // shows.
    const ov::OverviewMessage messages[] = {ov::SelectSide{ov::ChainSide::Right},
                                            ov::ShowPhase{true},
                                            ov::ToggleOutput{5},
                                            ov::SelectOutput{7},
                                            ov::HoverOutput{2},
                                            ov::UnhoverOutput{3},
                                            ov::OpenInFilterEditor{}};
    for (const auto& m : messages) {
        // A round trip: the message becomes a kind and a value, and these two words must rebuild
        // it.
        const auto words = ov::chain_event_words(m);
        const auto back = ov::chain_event_message(words.kind, words.value);
        ASSERT_TRUE(back.has_value()) << "kind " << words.kind;
        // The index compares the kind of message. The payload is compared by encoding the rebuilt
        // message again, which needs no equality operator on the messages.
        EXPECT_EQ(back->index(), m.index());
        EXPECT_EQ(ov::chain_event_words(*back).value, words.value) << "kind " << words.kind;
    }
    // Words that match no message must give an empty result, both for a value out of range under a
    // known kind and for an unknown kind.
    EXPECT_FALSE(ov::chain_event_message(0, 3).has_value());  // no fourth side
    EXPECT_FALSE(ov::chain_event_message(40, 2).has_value());
}

}  // namespace
