// The normal-mode update's edits, saving checks, device dialogs and the two mended faults: a copy
// that copied nothing, and an import into a slot that lost its editor.
#include <gtest/gtest.h>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>
#include <quorvane/screen/normal_mode/editor_helpers.hpp>

#include "log_capture.hpp"
#include "normal_mode_support.hpp"

namespace quorvane::screen::normal_mode::test {
namespace {

namespace profile = dsp_protocol::profile;
using gui_widget::managed_spin_box::SpinBoxChange;
using profile::ChannelSource;
using profile::LimitViolation;
using screen::editor::CrossoverKind;
using screen::editor::SlotState;
using V = LimitViolation;
using dsp_protocol::ChannelType;

// --- Copy Profile --------------------------------------------------------------------------

TEST(CopyProfile, TheProposedTargetIsTheNextSlotHoldingAProfile) {
    // Source and target count slots from 1, while the array counts from 0, so present[0] belongs
    // to slot 1.
    struct Case {
        std::uint8_t source;
        std::array<bool, 4> present;
        std::uint8_t target;
    };
    // The search starts after the source and wraps from 4 to 1, taking the first slot that holds a
    // profile. From 3 with only slot 2 filled it passes 4 and 1 and gives 2. If no other slot is
    // filled, the plain next slot is proposed: 2 gives 3, and 4 wraps to 1.
    for (const Case& c :
         {Case{2, {true, true, false, false}, 1}, Case{2, {false, true, false, false}, 3},
          Case{1, {false, false, false, true}, 4}, Case{4, {false, false, false, false}, 1},
          Case{3, {false, true, false, false}, 2}, Case{4, {true, false, true, false}, 1},
          Case{1, {true, false, false, false}, 2}}) {
        // The cast prints the source as a number; an eight-bit value would be streamed as a
        // character.
        EXPECT_EQ(default_copy_target(c.source, c.present), c.target) << int(c.source);
    }
}

// Slots are numbered from 1 here. The default of 0 serves kinds such as Apply, which name no slot.
NormalModeMessage copy_message(CopyProfileMessage::Kind kind, std::uint8_t slot = 0) {
    return modal_message({DeviceModalMessage::CopyProfile{{kind, slot}}});
}

TEST(CopyProfile, ChoosingTheTargetAsSourceMovesTheTarget) {
    DeviceEntry entry = physical_entry();
    (void)send(entry,
               {NormalModeMessage::Screen{{ScreenMessage::OpenCopyProfile{ProfileId::One}}}});
    auto& open = std::get<DeviceModal::CopyProfile>(entry.normal.modal->value);
    // With source 1, the next slot is proposed. Choosing 2 as the source then collides with this
    // target, which moves on to 3.
    EXPECT_EQ(open.target, 2);
    (void)send(entry, copy_message(CopyProfileMessage::Kind::SelectSource, 2));
    EXPECT_EQ(std::get<DeviceModal::CopyProfile>(entry.normal.modal->value).target, 3);
}

TEST(CopyProfile, ACopyCopiesEditorAndNotesAndIsReported) {
    DeviceEntry entry = physical_entry();
    (void)send(entry,
               settings_message(ProfileId::One, {ProfileSettingsMessage::NameEdited{"Left"}}));
    // Written straight into slot 1's current notes, so the copy has something besides the editor
    // to carry over.
    entry.notes[0].current.notes = "tuned for the den";
    (void)send(entry,
               {NormalModeMessage::Screen{{ScreenMessage::OpenCopyProfile{ProfileId::One}}}});
    (void)send(entry, copy_message(CopyProfileMessage::Kind::SelectTarget, 4));
    auto copied = send(entry, copy_message(CopyProfileMessage::Kind::Apply));
    ASSERT_TRUE(copied.action);
    // The report names both slots, so whoever receives the action can tell where the copy came
    // from and where it went.
    const auto& report = std::get<NormalModeAction::ProfileCopied>(copied.action->value);
    EXPECT_EQ(report.from, ProfileId::One);
    EXPECT_EQ(report.to, ProfileId::Four);
    EXPECT_EQ(editor(entry, ProfileId::Four).name.text(), "Left");
    // The slot number is the one field that must not come from the source: an editor still marked
    // One would belong to the wrong slot.
    EXPECT_EQ(editor(entry, ProfileId::Four).slot, ProfileId::Four);
    // The copy is an unsaved edit of slot 4, so the notes wait for it to be written.
    EXPECT_EQ(screen::editor::shown_notes(entry.notes[3]).notes, "tuned for the den");
    // The copied text is visible through shown_notes while the current notes stay empty, so the
    // notes that belong to the unit's present profile are not overwritten early.
    EXPECT_EQ(entry.notes[3].current.notes, "");
    EXPECT_FALSE(entry.notes[3].edited) << "nothing for the notes store yet";
    EXPECT_FALSE(entry.normal.modal);
    // The slots share no spin box.
    EXPECT_NE(editor(entry, ProfileId::Four).inputs[0].gain,
              editor(entry, ProfileId::One).inputs[0].gain);
}

// The unit's target slot still holds its own profile until the copy is written, so the copy
// must show as unsaved there, and saving it must write the source's values.
TEST(CopyProfile, TheCopyIsUnsavedOnTheTargetUntilWritten) {
    DeviceEntry entry = physical_entry();
    // Name, gain and source all differ from a blank profile, so a copy that carried nothing would
    // fail the comparisons below.
    profile::Profile source = profile::blank_profile(DeviceModel::Ostrel);
    // from_text gives an empty result for a name it refuses, so the dereference needs a valid name
    // such as this one.
    source.name = *profile::ProfileName::from_text("Den");
    source.outputs[0].gain = -60;
    source.outputs[0].source = ChannelSource::Both;
    // Loading through replace_slot_editor also makes these values the slot's baseline. Slot 1
    // therefore has no unsaved changes, and the unsaved mark on slot 2 can only come from the
    // copy.
    screen::editor::replace_slot_editor(entry.slots, ProfileId::One, source);
    // Equal to what slot 2 holds before the copy; used both for the baseline and for the undo at
    // the end.
    const profile::Profile held = profile::blank_profile(DeviceModel::Ostrel);
    (void)send(entry,
               {NormalModeMessage::Screen{{ScreenMessage::OpenCopyProfile{ProfileId::One}}}});
    (void)send(entry, copy_message(CopyProfileMessage::Kind::SelectTarget, 2));
    ASSERT_TRUE(send(entry, copy_message(CopyProfileMessage::Kind::Apply)).action);

    auto& target = editor(entry, ProfileId::Two);
    EXPECT_TRUE(screen::editor::has_unsaved_changes(target));
    EXPECT_FALSE(screen::editor::has_unsaved_changes(editor(entry, ProfileId::One)));
    // The stored name and the loaded profile describe the unit's slot, so a copy changes neither.
    // They are also what revert_editor goes back to.
    EXPECT_EQ(target.stored_name.text(), "");
    EXPECT_EQ(target.loaded_profile, held) << "what the unit's slot holds";
    // The editors are turned into profiles before comparing, because their spin boxes are separate
    // objects even when the values agree.
    EXPECT_EQ(screen::editor::unchecked_profile_from_editor(target),
              screen::editor::unchecked_profile_from_editor(editor(entry, ProfileId::One)));

    const auto saved =
        send(entry, settings_message(ProfileId::Two, {ProfileSettingsMessage::SaveChanges{}}));
    // request_of returns a pointer into the result, so the result is kept in a variable for as
    // long as the request is read.
    ASSERT_NE(request_of(saved), nullptr);
    const auto* write = std::get_if<Command::WriteProfile>(&request_of(saved)->value);
    ASSERT_NE(write, nullptr);
    // The write carries the source's values but names the target's slot.
    EXPECT_EQ(write->profile, source);
    EXPECT_EQ(write->slot, ProfileId::Two);

    // Undoing on the target goes back to what the unit holds.
    screen::editor::revert_editor(target);
    EXPECT_EQ(screen::editor::unchecked_profile_from_editor(target), held);
}

TEST(CopyProfile, WithOnlyTheSourceLoadedApplyOnlyCloses) {
    DeviceEntry entry = physical_entry();
    // Indexes 1 to 3 are slots 2 to 4, which leaves slot 1 as the only loaded one.
    for (std::size_t i = 1; i < 4; ++i) {
        entry.slots[i].value = SlotState::Reading{};
    }
    entry.notes[1].current.notes = "kept";
    (void)send(entry,
               {NormalModeMessage::Screen{{ScreenMessage::OpenCopyProfile{ProfileId::One}}}});
    // No other slot is loaded, so the proposal falls back to the plain next slot, as in the table
    // case with source 1 and only slot 1 filled.
    EXPECT_EQ(std::get<DeviceModal::CopyProfile>(entry.normal.modal->value).target, 2)
        << "the proposal stays";
    auto applied = send(entry, copy_message(CopyProfileMessage::Kind::Apply));
    EXPECT_FALSE(applied.action) << "no copy, so no report and no forgotten notes";
    EXPECT_FALSE(entry.normal.modal);
    // The target must stay in its reading state: an editor placed here would stand for a slot
    // whose contents have not arrived yet.
    EXPECT_TRUE(std::holds_alternative<SlotState::Reading>(entry.slots[1].value));
    EXPECT_EQ(entry.notes[1].current.notes, "kept");

    // The same source and target: nothing copied, nothing reported.
    DeviceEntry same = physical_entry();
    (void)send(same, {NormalModeMessage::Screen{{ScreenMessage::OpenCopyProfile{ProfileId::Two}}}});
    (void)send(same, copy_message(CopyProfileMessage::Kind::SelectTarget, 2));
    // Selecting the source's own slot as the target is accepted by the dialog, so it is Apply that
    // has to notice that both are slot 2.
    EXPECT_FALSE(send(same, copy_message(CopyProfileMessage::Kind::Apply)).action);
}

// --- Import ---------------------------------------------------------------------------------

NormalModeMessage imported(ProfileId slot, std::string name, std::string notes) {
    // Builds the message that ends an import: a blank profile with the given name, plus notes. The
    // name must be one from_text accepts, since the result is dereferenced unchecked.
    file_ops::ImportedProfile file;
    file.path = "/tmp/den.dspprofile";
    file.profile = profile::blank_profile(DeviceModel::Ostrel);
    file.profile.name = *profile::ProfileName::from_text(name);
    file.annotations = profile::document::new_annotations(8);
    file.annotations.notes = std::move(notes);
    return {NormalModeMessage::ImportFinished{std::move(file), slot}};
}

TEST(ProfileImport, AnImportAfterAReattachIsRefusedAndChangesNothing) {
    DeviceEntry entry = physical_entry();
    entry.slots[1].value = SlotState::Reading{};  // the unit came back while the dialog was open
    entry.notes[1].current.notes = "the old notes";
    bool dialog_open = true;
    // Calls update directly instead of through send, because the flag for the open file dialog is
    // passed in and its new value is checked.
    auto result =
        NormalMode::update(entry, imported(ProfileId::Two, "Import", "file notes"), dialog_open);
    // The flag is cleared even when the import is refused, so the next file dialog is not blocked
    // by this one.
    EXPECT_FALSE(dialog_open);
    EXPECT_EQ(toast_of(result), "Error: Profile 2 is not loaded; nothing was imported");
    EXPECT_TRUE(std::holds_alternative<SlotState::Reading>(entry.slots[1].value));
    EXPECT_EQ(entry.notes[1].current.notes, "the old notes");
    // The file's notes must not wait as staged notes either, or a later save of the slot could
    // bring them in without the profile they describe.
    EXPECT_FALSE(entry.notes[1].staged);
    EXPECT_FALSE(entry.notes[1].edited) << "nothing for the store";
    EXPECT_FALSE(entry.normal.modal);
}

TEST(ProfileImport, AnImportLoadsCurrentValuesAndOpensItsNotes) {
    DeviceEntry entry = physical_entry();
    bool dialog_open = true;
    auto result =
        NormalMode::update(entry, imported(ProfileId::Two, "Import", "file notes"), dialog_open);
    ASSERT_TRUE(result.action);
    const auto& finished = std::get<NormalModeAction::ImportFinished>(result.action->value);
    // The action reports two things apart: whether the import worked, and whether limits were
    // exceeded. Here it worked and nothing was exceeded.
    EXPECT_TRUE(finished.result.has_value());
    EXPECT_FALSE(finished.exceeded);
    EXPECT_EQ(editor(entry, ProfileId::Two).name.text(), "Import");
    // An import only fills the editor. The unit still holds its old profile, so the slot counts as
    // changed until it is saved.
    EXPECT_TRUE(screen::editor::has_unsaved_changes(editor(entry, ProfileId::Two)));
    // The notes dialog opens by itself after the import and shows the text that came with the
    // file.
    const auto& notes = std::get<DeviceModal::ProfileNotes>(entry.normal.modal->value);
    EXPECT_EQ(notes.title, "Profile 2 Notes");
    EXPECT_EQ(notes.content->text(), "file notes");
}

// --- Saving ---------------------------------------------------------------------------------

TEST(Saving, LimitTextsAreJoined) {
    // TotalLimit takes the maximum first and the used count second, so 60 and 61 read as used 61,
    // max 60. The parts are joined with a semicolon, and the bullet belongs to the limit line, not
    // to the sentence about the filter shape.
    const std::vector<LimitViolation> two{{V::TotalLimit{60, 61, profile::LimitKind::InputBiquads}},
                                          {V::UnsupportedDacFilterShape{3}}};
    EXPECT_EQ(
        persist_error_text(two),
        "Failed to persist profile: \u2022 Shared biquads limit exceeded (used: 61; max: 60); "
        "its DAC filter shape (\"Linear Phase Fast Roll Off Low Ripple\") isn't supported on "
        "this model");
    // Channel and filter indexes count from 0 and are shown from 1, so output 3 reads as channel
    // 4. In the last case, output 0 and filter 2 read as channel 1 and filter 3, and here too the
    // maximum 7 comes before the used 9.
    EXPECT_EQ(persist_error_text(
                  std::vector<LimitViolation>{{V::Unrepresentable{ChannelType::Output, 3}}}),
              "Failed to persist profile: a filter on output channel 4 has coefficients too large "
              "to store");
    // The image writer's own limits read as the limit lines do.
    EXPECT_EQ(persist_error_text(std::vector<LimitViolation>{
                  {V::CustomBandSections{ChannelType::Output, 0, 2, 7, 9}}}),
              "Failed to persist profile: \u2022 Output Channel 1 filter 3 sections limit exceeded "
              "(used: 9; max: 7)");
}

TEST(Saving, ExceededLimitsToastAndSendNothing) {
    DeviceEntry entry = physical_entry();
    profile::Profile p = profile::blank_profile(DeviceModel::Ostrel);
    // All 61 bands sit on one input, which is enough for the save check to refuse the profile.
    p.inputs[0].eq.assign(61, profile::EqFilter{true, profile::Peq{}});
    screen::editor::replace_slot_editor(entry.slots, ProfileId::One, p);
    auto result =
        send(entry, settings_message(ProfileId::One, {ProfileSettingsMessage::SaveChanges{}}));
    // A refused save must leave no request behind; the toast is its only visible result.
    EXPECT_EQ(request_of(result), nullptr);
    ASSERT_TRUE(toast_of(result));
    EXPECT_TRUE(toast_of(result)->starts_with("Failed to persist profile: \u2022 "));
    EXPECT_EQ(editor(entry, ProfileId::One).inputs[0].eq.filters.size(), 61U)
        << "the editor keeps its values";
}

TEST(Saving, AProfileBeyondTheCycleBudgetOpensProfileTooLarge) {
    DeviceEntry entry = physical_entry();
    // 192 kHz with long input FIRs: the core cannot keep up, though every limit holds.
    profile::Profile p = profile::blank_profile(DeviceModel::Ostrel);
    // The cost of a profile depends on its sampling rate, so the rate is set together with the
    // long filters.
    p.sampling_rate = profile::SamplingRate::Sr192;
    for (auto& input : p.inputs) {
        input.fir.taps.assign(4608, 0.0F);
        input.eq.assign(30, profile::EqFilter{true, profile::Peq{}});
    }
    // Four of the outputs get a source and taps; the others stay as the blank profile has them.
    for (std::size_t o = 0; o < 4; ++o) {
        p.outputs[o].source = ChannelSource::Both;
        p.outputs[o].fir.taps.assign(4096, 0.0F);
    }
    screen::editor::replace_slot_editor(entry.slots, ProfileId::One, p);
    auto result =
        send(entry, settings_message(ProfileId::One, {ProfileSettingsMessage::SaveChanges{}}));
    EXPECT_EQ(request_of(result), nullptr);
    // The dialog carries the figures it shows: the region that is too slow, what it has, what the
    // profile needs and the rate. The need has only to be above the available amount, so no exact
    // cost is fixed here.
    const auto& large = std::get<DeviceModal::ProfileTooLarge>(entry.normal.modal->value);
    EXPECT_EQ(large.region, "core");
    EXPECT_EQ(large.available, 2666666U);
    EXPECT_GT(large.needed, 2666666.0);
    EXPECT_EQ(large.rate, 1);
    // The check runs before the save is started, so no operation is left pending and a later save
    // is not held up.
    EXPECT_TRUE(std::holds_alternative<PendingOperation::Idle>(entry.normal.pending.value));
    (void)send(entry, modal_message({DeviceModalMessage::ProfileTooLargeDismiss{}}));
    EXPECT_FALSE(entry.normal.modal);
}

// With the middle coefficient 0 and the last 1.5, the poles solve z squared = -1.5, which puts
// them about 1.22 from the centre. The caller chooses whether the band is enabled.
profile::EqFilter unstable_band(bool enabled) {
    // Poles at radius sqrt(1.5): outside the unit circle.
    return profile::EqFilter{enabled,
                             profile::Custom{{profile::Section{1.0F, 0.0F, 0.0F, 0.0F, 1.5F}}}};
}

TEST(Saving, AnUnstableBandIsCheckedOnlyWhenEnabledAndSaveAnywayWrites) {
    DeviceEntry off = physical_entry();
    profile::Profile p = profile::blank_profile(DeviceModel::Ostrel);
    // The band is present but switched off, so the save goes through at once.
    p.outputs[2].eq.push_back(unstable_band(false));
    screen::editor::replace_slot_editor(off.slots, ProfileId::One, p);
    auto saved =
        send(off, settings_message(ProfileId::One, {ProfileSettingsMessage::SaveChanges{}}));
    ASSERT_NE(request_of(saved), nullptr) << "a disabled band is not checked";

    // A second entry is used because the first one already has a save under way. Its profile
    // differs only in the enabled flag.
    DeviceEntry on = physical_entry();
    p.outputs[2].eq.back().enabled = true;
    screen::editor::replace_slot_editor(on.slots, ProfileId::One, p);
    auto held = send(on, settings_message(ProfileId::One, {ProfileSettingsMessage::SaveChanges{}}));
    EXPECT_EQ(request_of(held), nullptr);
    const auto& unstable = std::get<DeviceModal::UnstableFilters>(on.normal.modal->value);
    // The size is asserted first because the next lines read element 0.
    ASSERT_EQ(unstable.sections.size(), 1U);
    // The dialog keeps the zero-based index, so outputs[2] is reported as 2 and not as the shown
    // channel 3.
    EXPECT_EQ(unstable.sections[0].channel_index, 2U);
    EXPECT_EQ(unstable.sections[0].channel_type, ChannelType::Output);
    EXPECT_EQ(unstable.slot, ProfileId::One);

    // The true is the answer to save anyway. The write goes out from the dialog, with no second
    // SaveChanges.
    auto anyway = send(on, modal_message({DeviceModalMessage::UnstableFilters{true}}));
    ASSERT_NE(request_of(anyway), nullptr);
    // The unstable band is sent along with the rest; saving anyway does not remove it.
    EXPECT_EQ(
        std::get<Command::WriteProfile>(request_of(anyway)->value).profile.outputs[2].eq.size(),
        1U);
    // The saving banner takes the place of the question, which is why a repeated answer finds no
    // dialog to act on.
    EXPECT_TRUE(std::holds_alternative<DeviceModal::SavingProfile>(on.normal.modal->value));
    // A late second answer belongs to no open dialog.
    EXPECT_EQ(request_of(send(on, modal_message({DeviceModalMessage::UnstableFilters{true}}))),
              nullptr);
}

TEST(Saving, ADemoUnitExportsWithoutAnyCheck) {
    DeviceEntry entry = demo_entry();
    // 70 bands are more than the 61 that a physical unit's save refuses above, so this shows that
    // the limit check is left out.
    editor(entry, ProfileId::Two).inputs[0].eq.filters.resize(70);
    auto result =
        send(entry, settings_message(ProfileId::Two, {ProfileSettingsMessage::SaveChanges{}}));
    ASSERT_TRUE(result.action);
    // The same SaveChanges message becomes an export action for a demo unit, naming the slot to
    // export.
    EXPECT_EQ(std::get<NormalModeAction::ExportProfile>(result.action->value).slot, ProfileId::Two);
}

TEST(Saving, ALearnedWriteDurationIsFlooredAtAQuarterSecond) {
    TestClock clock;
    DeviceEntry entry = physical_entry();
    // 100 ms is below the floor, so the bar must expect 250 ms. A longer learned time would not
    // show whether the floor is applied.
    entry.normal.phase_durations.entries[0] = 100ms;
    (void)send(entry, settings_message(ProfileId::One, {ProfileSettingsMessage::NameEdited{"x"}}));
    (void)send(entry, settings_message(ProfileId::One, {ProfileSettingsMessage::SaveChanges{}}));
    EXPECT_EQ(std::get<TimedBar>(entry.normal.progress->bar).expected, 250ms);
}

// --- Edits ----------------------------------------------------------------------------------

TEST(Edits, InputsLinkBothWaysAndShareCommittedGain) {
    DeviceEntry entry = physical_entry();
    (void)send(entry, input_message(ProfileId::One, 0, {InputCommonMessage::Link{true}}));
    // The reference is kept across all the sends below, which works because edits change the
    // slot's editor in place and do not replace it.
    auto& e = editor(entry, ProfileId::One);
    EXPECT_TRUE(e.inputs[0].linked.current);
    EXPECT_TRUE(e.inputs[1].linked.current);

    (void)send(entry, input_message(ProfileId::One, 1,
                                    {InputCommonMessage::Gain{SpinBoxChange::Text{"-3.5"}}}));
    // Text is what has been typed so far and Value is a finished entry. Only the second one
    // reaches the linked input.
    EXPECT_EQ(e.inputs[1].gain->text.to_string(), "-3.5");
    EXPECT_NE(e.inputs[0].gain->text.to_string(), "-3.5") << "typed text stays in its strip";
    (void)send(entry, input_message(ProfileId::One, 1,
                                    {InputCommonMessage::Gain{SpinBoxChange::Value{-35}}}));
    // This compares the spin box handles, not the numbers: after the commit both inputs hold the
    // same spin box. The next line checks the number itself.
    EXPECT_EQ(e.inputs[0].gain, e.inputs[1].gain) << "a committed value is shared";
    EXPECT_EQ(e.inputs[0].gain->value, -35);
    (void)send(entry, input_message(ProfileId::One, 0,
                                    {InputCommonMessage::Gain{SpinBoxChange::Value{-50}}}));
    // The edit comes from the other input this time, so sharing does not depend on which side was
    // linked first.
    EXPECT_EQ(e.inputs[1].gain->value, -50);

    (void)send(entry, input_message(ProfileId::One, 1, {InputCommonMessage::ToggleMute{}}));
    EXPECT_TRUE(e.inputs[0].muted.current);
    EXPECT_TRUE(e.inputs[1].muted.current);
    (void)send(entry, input_message(ProfileId::One, 1, {InputCommonMessage::Link{false}}));
    // Unlinking from either input clears the flag on both, so no input is left linked to one that
    // is not linked back.
    EXPECT_FALSE(e.inputs[0].linked.current);
    EXPECT_FALSE(e.inputs[1].linked.current);
}

TEST(Edits, ProfileNamesOfFifteenBytesOrNonAsciiAreRefused) {
    DeviceEntry entry = physical_entry();
    // The first name is 15 bytes long. The second is only 5 bytes, so it is refused for its
    // accented letter and not for its length.
    for (const std::string& refused : {std::string("fifteen-letters"), std::string("Caf\u00e9")}) {
        (void)send(entry,
                   settings_message(ProfileId::One, {ProfileSettingsMessage::NameEdited{refused}}));
        // A refused edit is dropped whole: the name stays empty and is not cut to fit.
        EXPECT_EQ(editor(entry, ProfileId::One).name.text(), "") << refused;
    }
    (void)send(entry, settings_message(ProfileId::One,
                                       {ProfileSettingsMessage::NameEdited{"fourteen chars"}}));
    // At 14 bytes this is the longest name that passes, one byte below the refused one.
    EXPECT_EQ(editor(entry, ProfileId::One).name.text(), "fourteen chars");

    (void)send(entry, output_message(ProfileId::One, 0, {OutputCommonMessage::LinkToggled{true}}));
    (void)send(entry, output_message(ProfileId::One, 0,
                                     {OutputCommonMessage::NameEdited{"thirteen char"}}));
    // Output names have a tighter limit than profile names: these 13 bytes are refused here,
    // though a profile name may have 14.
    EXPECT_EQ(editor(entry, ProfileId::One).outputs[0].name.text(), "");
    (void)send(entry,
               output_message(ProfileId::One, 0, {OutputCommonMessage::NameEdited{"Woofer"}}));
    EXPECT_EQ(editor(entry, ProfileId::One).outputs[0].name.text(), "Woofer");
    // The outputs were linked before the edit, so this shows that names are left out of what
    // linked outputs share.
    EXPECT_EQ(editor(entry, ProfileId::One).outputs[1].name.text(), "")
        << "the partner keeps its name";
}

TEST(Edits, SourceTogglesFollowTheTable) {
    struct Case {
        ChannelSource from;
        // Side 0 is left and side 1 is right. A toggle adds the side if it is missing and removes
        // it if it is there.
        std::uint8_t side;
        ChannelSource to;
    };
    DeviceEntry entry = physical_entry();
    auto& output = editor(entry, ProfileId::One).outputs[4];
    for (const Case& c : {Case{ChannelSource::Left, 1, ChannelSource::Both},
                          Case{ChannelSource::Both, 0, ChannelSource::Right},
                          Case{ChannelSource::Right, 1, ChannelSource::None},
                          Case{ChannelSource::None, 0, ChannelSource::Left},
                          Case{ChannelSource::Left, 0, ChannelSource::None},
                          Case{ChannelSource::Right, 0, ChannelSource::Both}}) {
        // Set directly before each toggle, so no case depends on the result of the one before.
        // Both with side 0 loses the left and leaves Right; Right with side 1 loses its last side
        // and leaves None.
        output.source.current = c.from;
        (void)send(entry,
                   output_message(ProfileId::One, 4, {OutputCommonMessage::SourceToggled{c.side}}));
        EXPECT_EQ(output.source.current, c.to);
    }
}

TEST(Edits, LinkTogglesPickTheFirstFreeOutput) {
    DeviceEntry entry = physical_entry();
    auto& outputs = editor(entry, ProfileId::One).outputs;
    (void)send(entry, output_message(ProfileId::One, 2, {OutputCommonMessage::LinkToggled{true}}));
    // The lowest free output is taken, not the neighbour: output 2 gets 0 although 3 is free as
    // well. The link is stored on both sides.
    EXPECT_EQ(outputs[2].linked_to.current, 0U);
    EXPECT_EQ(outputs[0].linked_to.current, 2U);

    DeviceEntry crowded = physical_entry();
    auto& all = editor(crowded, ProfileId::One).outputs;
    for (std::size_t o : {0U, 1U, 3U, 4U, 6U, 7U}) {
        // Flipping the lowest bit pairs 0 with 1 and 6 with 7, but would point 3 at 2 and 4 at 5.
        all[o].linked_to.current = o ^ 1U;
    }
    // Outputs 3 and 4 are paired with each other instead, so that 2 and 5 are the only free ones
    // and 2 has to get 5.
    all[3].linked_to.current = 4U;
    all[4].linked_to.current = 3U;
    all[6].linked_to.current = 7U;
    all[7].linked_to.current = 6U;
    (void)send(crowded,
               output_message(ProfileId::One, 2, {OutputCommonMessage::LinkToggled{true}}));
    EXPECT_EQ(all[2].linked_to.current, 5U);
    EXPECT_EQ(all[5].linked_to.current, 2U);

    // A partner is chosen; the old links of both break.
    (void)send(crowded,
               output_message(ProfileId::One, 2, {OutputCommonMessage::LinkPartnerSelected{0}}));
    // Before this, 2 was linked to 5 and 0 to 1. Choosing 0 for output 2 makes one new pair and
    // leaves 1 and 5 with no partner.
    EXPECT_EQ(all[2].linked_to.current, 0U);
    EXPECT_EQ(all[0].linked_to.current, 2U);
    // False here means that no partner is stored. A link to output 0 would still count as set.
    EXPECT_FALSE(all[1].linked_to.current);
    EXPECT_FALSE(all[5].linked_to.current);
    // Edits reach the partner.
    (void)send(crowded, output_message(ProfileId::One, 2, {OutputCommonMessage::ToggleInvert{}}));
    EXPECT_TRUE(all[0].inverted.current);
}

TEST(Edits, CrossoverMessagesThatDoNotFitTheShapeAreDropped) {
    DeviceEntry entry = physical_entry();
    auto& output = editor(entry, ProfileId::One).outputs[0];
    const auto hp = CrossoverSide::HighPass;
    // A copy of the whole side, so the check below notices a change in any of its fields.
    const auto before = output.high_pass;
    (void)send(entry,
               crossover_message(ProfileId::One, 0,
                                 {CrossoverMessage::Frequency{hp, SpinBoxChange::Value{20000}}}));
    EXPECT_EQ(output.high_pass, before) << "no frequency without a shape";

    (void)send(entry, crossover_message(ProfileId::One, 0, {CrossoverMessage::SetShape{hp, 5}}));
    // The shape is chosen by number: 5 gives Linkwitz-Riley here, and 2 gives Butterworth in the
    // mirroring test below.
    EXPECT_EQ(output.high_pass.kind, CrossoverKind::LinkwitzRiley);
    EXPECT_EQ(output.crossover_focus, 0);
    // Each shape keeps its own values side by side, so a slope sent for the wrong shape could
    // change the stored Butterworth slope unseen. It is noted here to rule that out.
    const std::uint8_t butterworth_slope = output.high_pass.butterworth.slope;
    (void)send(entry, crossover_message(ProfileId::One, 0, {CrossoverMessage::SetSlope{hp, 6}}));
    EXPECT_EQ(output.high_pass.butterworth.slope, butterworth_slope)
        << "no slope for Linkwitz-Riley";
    (void)send(entry, crossover_message(ProfileId::One, 0,
                                        {CrossoverMessage::SetLinkwitzRileySlope{hp, 3}}));
    // Linkwitz-Riley has a slope message of its own, and this one is accepted because it fits the
    // current shape.
    EXPECT_EQ(output.high_pass.linkwitz_riley.slope, 3);
    (void)send(entry, crossover_message(ProfileId::One, 0,
                                        {CrossoverMessage::Ripple{hp, SpinBoxChange::Value{200}}}));
    // The Chebyshev value stays at 10 although it is not in use, so choosing that shape later
    // would not bring up a stray 200.
    EXPECT_EQ(output.high_pass.chebyshev1.ripple.value, 10) << "ripple is Chebyshev I's";

    (void)send(entry,
               crossover_message(ProfileId::One, 0, {CrossoverMessage::SetEnabled{hp, false}}));
    // Choosing a shape put the focus on the high-pass side as 0; switching that side off moves it
    // to 2.
    EXPECT_EQ(output.crossover_focus, 2);
    (void)send(entry, crossover_message(ProfileId::One, 0, {CrossoverMessage::Select{hp, true}}));
    EXPECT_EQ(output.crossover_focus, 2) << "a disabled side takes no focus";
}

TEST(Edits, LinkedOutputsMirrorCommittedCrossoverChanges) {
    DeviceEntry entry = physical_entry();
    (void)send(entry, output_message(ProfileId::One, 0, {OutputCommonMessage::LinkToggled{true}}));
    auto& outputs = editor(entry, ProfileId::One).outputs;
    const auto lp = CrossoverSide::LowPass;
    (void)send(entry, crossover_message(ProfileId::One, 0, {CrossoverMessage::SetShape{lp, 2}}));
    // Linking output 0 takes output 1, the first free one. Choosing a shape is a finished change,
    // so it is mirrored at once.
    EXPECT_EQ(outputs[1].low_pass.kind, CrossoverKind::Butterworth);
    (void)send(entry,
               crossover_message(ProfileId::One, 0,
                                 {CrossoverMessage::Frequency{lp, SpinBoxChange::Text{"250.0"}}}));
    EXPECT_NE(outputs[1].low_pass.butterworth.frequency.text.to_string(), "250.0")
        << "typed text is not carried";
    (void)send(entry,
               crossover_message(ProfileId::One, 0,
                                 {CrossoverMessage::Frequency{lp, SpinBoxChange::Value{2500}}}));
    // The number is compared here, not the spin box handle as with the linked input gains.
    EXPECT_EQ(outputs[1].low_pass.butterworth.frequency.value, 2500);
}

TEST(Edits, AnEditForASlotBeingReadIsDropped) {
    DeviceEntry entry = physical_entry();
    entry.slots[0].value = SlotState::Reading{};
    auto result =
        send(entry, settings_message(ProfileId::One, {ProfileSettingsMessage::SaveChanges{}}));
    // With no editor in the slot there is nothing to save, so the message produces no action and
    // the slot goes on reading.
    EXPECT_FALSE(result.action);
    EXPECT_TRUE(std::holds_alternative<SlotState::Reading>(entry.slots[0].value));
}

// --- Dialogs --------------------------------------------------------------------------------

NormalModeMessage siggen(SignalGeneratorMessage message) {
    return modal_message({DeviceModalMessage::SignalGenerator{std::move(message)}});
}

TEST(SignalGenerator, JTestForcesFullScaleAndReportsAreAdoptedByPayload) {
    // Run once with the short report payload and once with the wide one, because the two differ in
    // which reported values are taken over.
    for (const bool wide : {false, true}) {
        DeviceEntry entry = physical_entry();
        entry.normal.siggen_drivable = true;  // a build with the arm guard word
        // Set before the dialog opens, since the dialog takes its wide_payload flag from this
        // capability.
        std::get<dsp_device::session::UnitDescription>(entry.unit).capabilities.siggen_extended =
            wide;
        auto opened =
            send(entry, {NormalModeMessage::Screen{{ScreenMessage::OpenSignalGenerator{}}}});
        // Opening the dialog also asks the unit for its present state, which the reply further
        // down answers.
        ASSERT_NE(request_of(opened), nullptr);
        EXPECT_TRUE(std::holds_alternative<dsp_device::capability::SignalGeneratorAction::Query>(
            std::get<Command::SignalGenerator>(request_of(opened)->value).action.value));
        // The reference stays good through the sends below because they change the open dialog in
        // place.
        auto& g = std::get<DeviceModal::SignalGenerator>(entry.normal.modal->value).generator;
        EXPECT_EQ(g.amplitude, siggen_minus_60_dbfs);
        EXPECT_EQ(g.wide_payload, wide);

        (void)send(entry, siggen({SignalGeneratorMessage::Waveform{1}}));
        // Waveform 1 is the J-Test. Choosing it raises the amplitude from -60 dBFS to full scale
        // without a separate amplitude message.
        EXPECT_EQ(g.amplitude, siggen_full_scale);

        dsp_device::capability::SignalGeneratorState state;
        state.amplitude = siggen_minus_20_dbfs;
        state.rate = 1;
        state.frequency_mode = 2;  // "Arbitrary" is not taken
        state.enabled = true;
        (void)send(entry, reply({CommandResult::SignalGeneratorState{state}},
                                kind_of(Command{Command::SignalGenerator{}})));
        // With the short payload the reported amplitude is ignored and the dialog keeps full
        // scale. With the wide one the unit's -20 dBFS is taken over, even though the J-Test had
        // forced full scale.
        EXPECT_EQ(g.amplitude, wide ? siggen_minus_20_dbfs : siggen_full_scale);
        EXPECT_EQ(g.rate, 1);
        // The reported mode 2 is skipped while the rate from the same report is adopted, so each
        // value is judged by itself.
        EXPECT_EQ(g.frequency_mode, 0);
        ASSERT_TRUE(g.state);

        // While it runs, a choice is applied at once.
        auto changed = send(entry, siggen({SignalGeneratorMessage::Channels{2}}));
        // The state adopted above says the generator is enabled, so a change of channels sends a
        // Configure without waiting for a separate apply.
        ASSERT_NE(request_of(changed), nullptr);
        const auto& configure = std::get<dsp_device::capability::SignalGeneratorAction::Configure>(
            std::get<Command::SignalGenerator>(request_of(changed)->value).action.value);
        EXPECT_EQ(configure.parameters.channels, 2);
    }
}

TEST(DeviceSettings, ApplyAfterChoosingAVolumeModeSendsOneChange) {
    DeviceEntry entry = physical_entry();
    (void)send(entry, {NormalModeMessage::Screen{{ScreenMessage::OpenDeviceSettings{}}}});
    // The value defaults to 0 for kinds such as ApplyVolumeMode, which use the choice already made
    // in the dialog.
    const auto settings = [](DeviceSettingsMessage::Kind kind, std::uint8_t value = 0) {
        return modal_message({DeviceModalMessage::DeviceSettings{{kind, value}}});
    };
    // Selecting a mode changes the dialog's choice and nothing else; the unit hears of it on
    // apply.
    EXPECT_EQ(request_of(send(entry, settings(DeviceSettingsMessage::Kind::VolumeModeSelected, 1))),
              nullptr);
    auto applied = send(entry, settings(DeviceSettingsMessage::Kind::ApplyVolumeMode));
    ASSERT_NE(request_of(applied), nullptr);
    EXPECT_EQ(std::get<Command::Set>(request_of(applied)->value).setting,
              (dsp_device::session::Setting{dsp_device::session::Setting::VolumeMode{1}}));
    // The entry already shows mode 1 here, although no reply from the unit has been fed in.
    EXPECT_EQ(entry.normal.settings.volume_mode, 1);
}

TEST(FirmwareNotice, ARetryOnTheFourOutputModelNeverStartsAnUpgrade) {
    DeviceEntry entry = physical_entry();
    auto& unit = std::get<dsp_device::session::UnitDescription>(entry.unit);
    // The model is changed on an otherwise ordinary unit, so the refusal below comes from the
    // model.
    unit.model = DeviceModel::Pellow;
    // The notice is put in place directly, as if an upgrade had been interrupted, so that the
    // retry has a dialog to answer.
    entry.normal.modal = DeviceModal{
        DeviceModal::FirmwareProgress{{ResetRequired::Kind::UpgradeInterrupted, false}}};
    auto retried = send(entry, modal_message({DeviceModalMessage::FirmwareProgress{
                                   FirmwareProgressMessage::RetryUpgrade}}));
    EXPECT_EQ(request_of(retried), nullptr);
    EXPECT_EQ(toast_of(retried),
              "Error: this version of Quorvane carries no firmware for this device. Keep it "
              "powered and update Quorvane.");
    // No bar may appear, because no request was sent whose answer could ever finish it.
    EXPECT_FALSE(entry.normal.progress);
}

TEST(NotesEditor, TitlesInstancesAndAnActionWhileAnotherDialogIsOpen) {
    DeviceEntry entry = physical_entry();
    open_notes_editor(entry, ProfileId::Two, false, 0);
    // Copied, not referenced, because opening the second editor replaces the dialog that holds it.
    const auto first = std::get<DeviceModal::ProfileNotes>(entry.normal.modal->value);
    EXPECT_EQ(first.title, "Profile 2 Notes");
    open_notes_editor(entry, ProfileId::Two, true, 2);
    const auto& second = std::get<DeviceModal::ProfileNotes>(entry.normal.modal->value);
    // The flag selects an output's notes over the profile's, and the index counts from 0, so 2 is
    // titled Output 3.
    EXPECT_EQ(second.title, "Output 3 Notes");
    // Each opening gets its own instance number, even for the same slot, so two editors can be
    // told apart.
    EXPECT_NE(first.instance, second.instance);

    using ui::widget::text_editor::Edit;
    (void)send(entry, modal_message({DeviceModalMessage::NotesEdit{
                          Edit{ui::widget::text_editor::edit::Insert{"a"}}}}));
    (void)send(entry, modal_message({DeviceModalMessage::NotesSave{}}));
    // The text was typed after the second opening, so it is saved under output index 2 of slot 2
    // and not as the profile's notes.
    EXPECT_EQ(screen::editor::shown_notes(entry.notes[1]).output_notes.at(2), "a");

    // Another dialog takes the editor's place without closing it first. The late save must then
    // find no notes editor and leave the new dialog open.
    entry.normal.modal = DeviceModal{DeviceModal::FirmwareChoice{}};
    (void)send(entry, modal_message({DeviceModalMessage::NotesSave{}}));
    EXPECT_TRUE(std::holds_alternative<DeviceModal::FirmwareChoice>(entry.normal.modal->value));
}

}  // namespace
}  // namespace quorvane::screen::normal_mode::test

namespace quorvane::screen::normal_mode::test {
namespace {

TEST(Edits, FilterEditorMessagesReachTheChannelsEditors) {
    DeviceEntry entry = physical_entry();
    widget::chart::ChartOptions options;
    // One option is changed from its default, so equality with the reported options shows that the
    // sent values were passed on.
    options.show_phase = true;
    auto charted = send(
        entry, slot_message(ProfileId::One,
                            SlotEditorMessage{SlotEditorMessage::Output{
                                3, OutputChannelMessage{OutputChannelMessage::Eq{EqFiltersMessage{
                                       EqFiltersMessage::ChartOptions{options}}}}}}));
    // Chart options are handed out as an action, so the caller can use them beyond this one
    // output.
    ASSERT_TRUE(charted.action);
    EXPECT_EQ(std::get<NormalModeAction::ChartOptionsChanged>(charted.action->value).options,
              options);

    // A FIR edit lands in its channel's editor and nowhere else.
    (void)send(entry, input_message(ProfileId::One, 0, {InputCommonMessage::Link{true}}));
    (void)send(entry, slot_message(ProfileId::One,
                                   SlotEditorMessage{SlotEditorMessage::Input{
                                       1, InputChannelMessage{InputChannelMessage::Fir{
                                              FirMessage{FirMessage::EnabledToggled{false}}}}}}));
    // The message goes to input 1 after both inputs were linked, so the change has to arrive at
    // the addressed input and not at its partner.
    EXPECT_FALSE(editor(entry, ProfileId::One).inputs[1].fir.applied_enabled);
}

}  // namespace
}  // namespace quorvane::screen::normal_mode::test
