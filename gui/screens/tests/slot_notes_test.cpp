/*
 * Follows the notes of a profile slot from their stored entry to the screen and through edits.
 * Each slot has current notes, optional staged ones that wait for the profile to be written, and
 * an edited flag; the array index is the profile's number less one. Offered notes go to current or
 * to staged depending on the slot's editor, and later edits go to the staged set if there is one.
 * The tests run these functions on plain state, so the order of calls within a test matters: later
 * steps start from what earlier ones left.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/base/ascii_name.hpp>
#include <quorvane/screen/editor/operations.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>

namespace quorvane::screen::editor {
namespace {

namespace profile = dsp_protocol::profile;
using dsp_device::session::DeviceId;

// The preview is the first line that isn't blank, trimmed. An ellipsis is added if that line is
// cut or if more text follows it, so "a\n\nb" gets one, but "a" followed by blank lines does not.
// Text with nothing but white space has no preview.
TEST(NotesPreview, FirstNonBlankLineCutAtEightyCharacters) {
    const std::string eighty(80, 'x');
    // 80 characters but 81 bytes in UTF-8, which shows that the cut counts characters: adding "b"
    // drops just that letter, and the accented one stays whole.
    const std::string accented = "\u00e9" + std::string(79, 'a');
    const struct {
        std::string text;
        std::optional<std::string> preview;
    } cases[] = {
        {"", std::nullopt},
        {"\n \t\n\r\n  ", std::nullopt},
        {"  word  ", "word"},
        {"a\n\nb", "a\u2026"},
        {"a\r\n  \r\n", "a"},
        {"\n\n  first line \nsecond", "first line\u2026"},
        {eighty, eighty},
        {eighty + "y", eighty + "\u2026"},
        {accented + "b", accented + "\u2026"},
        {"\u00a0nbsp\u3000", "nbsp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notes_preview(c.text), c.preview) << c.text;
    }
}

// Tab and line feed are the control characters accepted here; carriage return, escape, delete and
// U+0085 are refused. The limit is 1,000,000 characters, not bytes, so the two-byte text of
// 2,000,000 bytes still passes and one more ASCII letter does not.
TEST(NotesEdit, RefusedTextsChangeNothing) {
    const std::string long_ascii(1'000'000, 'n');
    std::string long_multibyte;
    for (int i = 0; i < 1'000'000; ++i) {
        long_multibyte += "\u00e9";
    }
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"tab\tand\nline feed", true},
        {"caf\u00e9 \u2192", true},
        {"carriage\rreturn", false},
        {"escape\x1b", false},
        {"c1\u0085", false},
        {"del\x7f", false},
        {long_ascii, true},
        {long_ascii + "n", false},
        {long_multibyte, true},
        {"", true},
    };
    for (const auto& c : cases) {
        std::array<SlotNotes, 4> notes;
        // Differs from every text in the table, so equality after the call proves that the edit
        // was taken. The empty text is accepted and clears it.
        notes[0].current = Annotations{"before", {}};
        notes_edit(notes, DeviceModel::Pellow, ProfileId::One, NotesKind::Profile, 0, c.text);
        EXPECT_EQ(notes[0].current.notes == c.text, c.accepted) << c.text.substr(0, 20);
        EXPECT_EQ(notes[0].edited, c.accepted) << c.text.substr(0, 20);
    }
}

// Writing output 7 into a list of two fills the gap with empty strings, giving seven entries.
TEST(NotesEdit, OutputNotesGrowTheListAndStagedNotesTakeTheEdit) {
    std::array<SlotNotes, 4> notes;
    notes[3].current = Annotations{"", {"a", "b"}};
    notes_edit(notes, DeviceModel::Ostrel, ProfileId::Four, NotesKind::Output, 6, "seven");
    EXPECT_EQ(notes[3].current.output_notes,
              (std::vector<std::string>{"a", "b", "", "", "", "", "seven"}));
    EXPECT_TRUE(notes[3].edited);
    notes[3].edited = false;
    // Index 4 is past the Pellow's four outputs, and the next call writes the text already there.
    // Neither may set the edited flag.
    notes_edit(notes, DeviceModel::Pellow, ProfileId::Four, NotesKind::Output, 4, "fifth");
    notes_edit(notes, DeviceModel::Ostrel, ProfileId::Four, NotesKind::Output, 0, "a");
    EXPECT_FALSE(notes[3].edited);
    // With staged notes present the edit goes to them, and both the current notes and the edited
    // flag stay as they were.
    notes[3].staged = Annotations{"staged", {}};
    notes_edit(notes, DeviceModel::Ostrel, ProfileId::Four, NotesKind::Profile, 0, "new");
    EXPECT_EQ(notes[3].staged->notes, "new");
    EXPECT_EQ(notes[3].current.notes, "");
    EXPECT_FALSE(notes[3].edited);
}

// Offered output notes are first fitted to the model: three become four on a Pellow, with an empty
// one added, and ten are cut to eight on an Ostrel.
TEST(OfferSlotNotes, ResizedThenShownOrStagedByTheSlotsEditor) {
    const Annotations three{"n", {"1", "2", "3"}};
    const Annotations ten{"n", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}};
    SlotStates slots;
    std::array<SlotNotes, 4> notes;
    replace_slot_editor(slots, ProfileId::One, profile::blank_profile(DeviceModel::Pellow));
    offer_slot_notes(slots, notes, ProfileId::One, false, DeviceModel::Pellow, three);
    EXPECT_EQ(notes[0].current.output_notes, (std::vector<std::string>{"1", "2", "3", ""}));
    EXPECT_TRUE(notes[0].edited);
    EXPECT_FALSE(notes[0].staged);

    notes[0].edited = false;
    // The same three notes equal the current ones once padded to four, so offering them again does
    // not count as an edit.
    offer_slot_notes(slots, notes, ProfileId::One, false, DeviceModel::Pellow, three);
    EXPECT_FALSE(notes[0].edited);

    // Slot 2 has no editor loaded, so there are no unsaved changes to wait for and the notes are
    // shown directly.
    offer_slot_notes(slots, notes, ProfileId::Two, false, DeviceModel::Ostrel, ten);
    EXPECT_EQ(notes[1].current.output_notes.size(), 8U);
    EXPECT_EQ(notes[1].current.output_notes.back(), "8");

    // Unsaved edits keep the notes waiting until the write is confirmed.
    auto* editor = loaded_editor(slots, ProfileId::One);
    editor->outputs[0].muted.current = true;
    offer_slot_notes(slots, notes, ProfileId::One, false, DeviceModel::Pellow,
                     Annotations{"x", {}});
    ASSERT_TRUE(notes[0].staged);
    EXPECT_EQ(notes[0].current.notes, "n");
    EXPECT_EQ(shown_notes(notes[0]).notes, "x");
    // The editor still has its unsaved mute, so the staged notes must survive this call.
    drop_staged_notes(notes, slots);
    EXPECT_TRUE(notes[0].staged);
    // Moves the staged notes into current and leaves nothing staged.
    apply_pending_notes(notes[0]);
    EXPECT_EQ(notes[0].current.notes, "x");
    EXPECT_FALSE(notes[0].staged);

    // A demo unit shows them at once.
    offer_slot_notes(slots, notes, ProfileId::One, true, DeviceModel::Pellow, Annotations{"d", {}});
    EXPECT_EQ(notes[0].current.notes, "d");
    EXPECT_FALSE(notes[0].staged);

    // Undo drops them; so does an editor that became clean.
    offer_slot_notes(slots, notes, ProfileId::One, false, DeviceModel::Pellow,
                     Annotations{"u", {}});
    ASSERT_TRUE(notes[0].staged);
    // Takes back the mute along with the staged notes, but not the notes already shown, so "d"
    // remains.
    discard_slot_changes(slots, notes, ProfileId::One);
    EXPECT_FALSE(notes[0].staged);
    EXPECT_EQ(notes[0].current.notes, "d");
    // Staged by hand, because an offer to the now clean editor would not be held back.
    notes[0].staged = Annotations{"s", {}};
    drop_staged_notes(notes, slots);
    EXPECT_FALSE(notes[0].staged);
}

// The store's key is the serial in groups of four, a slash and the slot number counted from 1. A
// demo unit has no serial to look up, so it finds nothing even for the same model and slot.
TEST(NotesEntryFor, PhysicalUnitsBySerialAndSlotDemoUnitsNone) {
    const auto serial = *dsp_protocol::parse_serial_number("ABCDEF0123456789");
    notes_store::NotesStore store;
    store.entries["ABCD-EF01-2345-6789/2"] = {"two", {"o"}};
    const DeviceId physical{DeviceId::Physical{DeviceModel::Ostrel, serial}};
    const auto* entry = notes_entry_for(store, physical, ProfileId::Two);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->notes, "two");
    EXPECT_EQ(notes_entry_for(store, physical, ProfileId::Three), nullptr);
    EXPECT_EQ(notes_entry_for(store, DeviceId{DeviceId::Demo{DeviceModel::Ostrel}}, ProfileId::Two),
              nullptr);
}

// Opening the output that is already open works as a toggle: it applies the text and closes.
TEST(OutputNotesEditor, OpensWithTheShownNotesAndAClickAgainClosesAndApplies) {
    Profile p = profile::blank_profile(DeviceModel::Pellow);
    p.outputs[1].name = *ChannelName::from_text("Twelve bytes");
    SlotStates slots;
    replace_slot_editor(slots, ProfileId::One, p);
    std::array<SlotNotes, 4> notes;
    notes[0].current = Annotations{"", {"", "woofer"}};
    std::optional<OutputNotesEditor> open;
    // With no editor open there is nothing to commit, and the call reports false.
    EXPECT_FALSE(commit_output_notes_editor(open, notes, DeviceModel::Pellow));
    (void)open_output_notes_editor(open, notes, slots, DeviceModel::Pellow, ProfileId::One, 1);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title, "Output 2: Twelve bytes");
    EXPECT_EQ(output_channel_label(loaded_editor(slots, ProfileId::One)->outputs[1]),
              "Twelve bytes");
    EXPECT_EQ(output_channel_label(loaded_editor(slots, ProfileId::One)->outputs[0]), "Output 1");
    EXPECT_EQ(open->content.text(), "woofer");
    // The cursor starts behind the last of the six letters of "woofer".
    EXPECT_EQ(open->content.cursor().position.column, 6U);
    // The line ending is turned into a plain line feed and the bell character is dropped on
    // commit; notes_edit by itself refuses a carriage return.
    open->content.replace_text("woofer\r\nleft\x07");
    open->edited = true;
    (void)open_output_notes_editor(open, notes, slots, DeviceModel::Pellow, ProfileId::One, 1);
    EXPECT_FALSE(open);
    EXPECT_EQ(notes[0].current.output_notes[1], "woofer\nleft");
    EXPECT_TRUE(notes[0].edited);

    (void)open_output_notes_editor(open, notes, slots, DeviceModel::Pellow, ProfileId::One, 0);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title, "Output 1");
    (void)open_output_notes_editor(open, notes, slots, DeviceModel::Pellow, ProfileId::Two, 0);
    EXPECT_FALSE(open);  // slot 2 holds no editor
    (void)open_output_notes_editor(open, notes, slots, DeviceModel::Pellow, ProfileId::One, 4);
    // Output index 4 does not exist on a Pellow, so nothing opens.
    EXPECT_FALSE(open);
}

// A default-constructed name gives an empty text.
TEST(AsciiNameText, TheBytesBeforeTheFirstNul) {
    EXPECT_EQ(ascii_name_text(*ProfileName::from_text("Fourteen chars")), "Fourteen chars");
    EXPECT_EQ(ascii_name_text(ChannelName{}), "");
}

}  // namespace
}  // namespace quorvane::screen::editor
