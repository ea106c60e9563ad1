/*
 * Checks the store of profile notes, from the text of its document up to sessions that share one
 * file. An edit changes the entries in memory and marks them unsaved; a save body takes a snapshot
 * of them as a background task; once that has run, a take-in step brings its outcome and what it
 * read from the file back into the store. The cases drive these steps by hand, so their order
 * matters. Those that touch the disk mostly work in a temporary configuration folder, and the
 * captured log shows which warnings were given.
 */
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quorvane/base/notes_store.hpp>
#include <unicode_text/utf8.hpp>

#include "base/src/file_ops_hooks.hpp"
#include "child_environment.hpp"
#include "hang_guard.hpp"
#include "log_capture.hpp"
#include "stopped_lock_holder.hpp"
#include "temp_dir.hpp"

namespace {

using namespace quorvane::notes_store;
using dsp_protocol::ProfileId;
using dsp_protocol::profile::document::Annotations;

// The serial behind this session's own slots. Keys use its display form in groups of four, so slot
// One is "ABCD-EF01-2345-6789/1".
const dsp_protocol::SerialNumber serial = *dsp_protocol::parse_serial_number("ABCDEF0123456789");

// Runs one save body and returns when it has finished. The task is moved into the vector with
// push_back, because building the vector from a braced list would copy it.
void run(quorvane::BackgroundTask task) {
    std::vector<quorvane::BackgroundTask> tasks;
    tasks.push_back(std::move(task));
    quorvane::run_to_completion(std::move(tasks));
}

TEST(NotesKey, IsTheSerialsDisplayFormAndTheSlot) {
    EXPECT_EQ(notes_key(serial, ProfileId::Three), "ABCD-EF01-2345-6789/3");
}

TEST(NotesDocument, IsWrittenInItsPlainForm) {
    // An empty store still gets its version line and the [profiles] header, so the file reads back
    // as a valid document without entries.
    EXPECT_EQ(*write_notes_document({}), "version = 1\n\n[profiles]\n");
    // Given out of order on purpose: the document lists the keys sorted, slot 1 before slot 3.
    // Empty notes and empty output lists write no line, the outputs {"", "b", "", ""} are cut to
    // ["", "b"], and a key with a slash is quoted where hello stays bare.
    const Entries entries = {
        {"ABCD-EF01-2345-6789/3", {"Living room\n\"main\" set-up", {"", "b", "", ""}}},
        {"ABCD-EF01-2345-6789/1", {"", {"", ""}}},
        {"hello", {"tab\there", {}}},
    };
    EXPECT_EQ(*write_notes_document(entries),
              "version = 1\n"
              "\n[profiles.\"ABCD-EF01-2345-6789/1\"]\n"
              "\n[profiles.\"ABCD-EF01-2345-6789/3\"]\n"
              "notes = \"Living room\\n\\\"main\\\" set-up\"\n"
              "output_notes = [\"\", \"b\"]\n"
              "\n[profiles.hello]\n"
              "notes = \"tab\\there\"\n");
}

// The size the store's bound is checked against is the written document's, byte for byte.
TEST(NotesDocument, ItsSizeIsTheLengthOfItsText) {
    // The rows hold what makes the written length differ from the text in memory: escapes, control
    // characters, multi-byte characters, quoted and bare keys, and trailing empty outputs that are
    // left out.
    const std::vector<Entries> documents = {
        {},
        {{"ABCD-EF01-2345-6789/1", {"", {"", ""}}}},
        {{"ABCD-EF01-2345-6789/3", {"Living room\n\"main\" set-up", {"", "b", "", ""}}},
         {"hello", {"tab\there \\ \b\f\r", {}}},
         {"bare_key-1", {"\x01\x1f\x7f ünïcödé \xF0\x9F\x98\x80", {"\x7f"}}},
         {"key \"with\" quotes.and.dots\n", {"", {"a", "", "c"}}},
         {std::string(5000, 'k'), {"x", {}}}},
        // Ill-formed bytes are written as U+FFFD, three bytes each, in a text and in a key.
        {{"bad \xC3 key", {"cut \xE2\x82 short \xFF\xFE", {"\x80"}}}},
    };
    for (const Entries& entries : documents) {
        EXPECT_EQ(notes_document_size(entries), write_notes_document(entries)->size());
    }
}

TEST(NotesDocument, WritingThenReadingGivesTheEntriesBackWithoutTrailingEmptyOutputs) {
    const Entries entries = {
        {"ABCD-EF01-2345-6789/2", {"ünïcödé ✓ \\ \"q\"", {"one", "", "three", ""}}},
        {"x y", {"", {"only an output"}}},
        {"empty", {}},
    };
    // The reader returns a variant, either Loaded or one of the reasons why the whole document was
    // refused. get_if gives null for a refusal, which the assertion catches before the entries are
    // used.
    const auto read = read_notes_document(*write_notes_document(entries));
    const auto* loaded = std::get_if<Loaded>(&read);
    ASSERT_NE(loaded, nullptr);
    Entries expected = entries;
    // Of the four outputs just the last, empty one is lost. The empty one in second place stays,
    // since it keeps "three" at its position, and the entry without any text survives as an entry.
    expected["ABCD-EF01-2345-6789/2"].output_notes.pop_back();
    EXPECT_EQ(loaded->entries, expected);
    EXPECT_FALSE(loaded->newer);
}

// Whatever reaches the writer, the file it renders reads back: one ill-formed byte never costs
// the whole file.
TEST(NotesDocument, IllFormedTextIsWrittenWithReplacementCharacters) {
    // A sequence cut short becomes one replacement character, while bytes that can't start or
    // continue a valid one are replaced singly. So \xE2\x82 gives one, \xFF\xC0\xAF gives three,
    // and the encoded surrogate \xED\xA0\x80 gives three as well.
    const Entries entries = {
        {"ABCD-EF01-2345-6789/1", {"pasted \xFF\xC0\xAF end", {"out \xE2\x82(", "\xED\xA0\x80"}}},
        {"key \xF0\x9F\x98", {"ok", {}}},
    };
    const auto text = write_notes_document(entries);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(unicode_text::is_valid_utf8(*text));
    const auto read = read_notes_document(*text);
    const auto* loaded = std::get_if<Loaded>(&read);
    ASSERT_NE(loaded, nullptr);
    const Entries expected = {
        {"ABCD-EF01-2345-6789/1",
         {"pasted \uFFFD\uFFFD\uFFFD end", {"out \uFFFD(", "\uFFFD\uFFFD\uFFFD"}}},
        {"key \uFFFD", {"ok", {}}},
    };
    EXPECT_EQ(loaded->entries, expected);
}

TEST(NotesDocument, ReadingAppliesItsToleranceRules) {
    struct Case {
        std::string text;
        std::vector<std::string> kept;  // keys, in order
        bool newer;
        std::vector<std::pair<std::string, std::string>> warnings;  // key and error or reason
    };
    // Exactly the limit of a text, so entry a is kept. Entry b adds an x and a control character,
    // which makes 1,000,002 characters, and it is reported for its length and not for the control
    // character.
    const std::string million(1'000'000, 'n');
    // A version counts as newer when it is a larger integer; the text "2" and the number 1.5 do
    // not. An entry may also be an array of notes and outputs, as in d, but not one of three
    // elements, as in e. A bad entry is dropped alone and its neighbours are kept.
    const std::vector<Case> cases = {
        {"", {}, false, {}},
        {"version = 1\n", {}, false, {}},
        {"version = 2\n[profiles.a]\nnotes = \"x\"\n", {"a"}, true, {}},
        {"version = \"2\"\n[profiles.a]\nnotes = \"x\"\n", {"a"}, false, {}},
        {"version = 1.5\n[profiles.a]\nnotes = \"x\"\n", {"a"}, false, {}},
        {"[profiles]\na = {}\nb = { notes = 7 }\nc = { output_notes = [\"x\", 1] }\n"
         "d = [\"notes\", [\"out\"]]\ne = [1, 2, 3]\nf = 1979-05-27\ng = { notes = 1979-05-27 }\n",
         {"a", "d", "g"},
         false,
         {{"b", "invalid type: integer `7`, expected a string"},
          {"c", "invalid type: integer `1`, expected a string"},
          {"e", "invalid length 3, expected struct Entry with at most 2 elements"},
          {"f", "invalid type: map, expected struct Entry"}}},
        {"[profiles.a]\noutput_notes = [\"\", \"\", \"bell\\u0007\"]\n"
         "[profiles.b]\nnotes = \"tab\\tand\\nline\"\n",
         {"b"},
         false,
         {{"a", "must not contain control characters"}}},
        {"[profiles.a]\nnotes = \"" + million + "\"\n[profiles.b]\nnotes = \"" + million +
             "x\\u0001\"\n",
         {"a"},
         false,
         {{"b", "at most 1000000 characters, found 1000002"}}},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        const auto read = read_notes_document(c.text);
        const auto* loaded = std::get_if<Loaded>(&read);
        ASSERT_NE(loaded, nullptr) << c.text.substr(0, 80);
        std::vector<std::string> keys;
        for (const auto& [key, entry] : loaded->entries) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys, c.kept) << c.text.substr(0, 80);
        EXPECT_EQ(loaded->newer, c.newer);
        std::vector<std::pair<std::string, std::string>> warnings;
        for (const auto& event : capture.events()) {
            EXPECT_EQ(event.message, "Profile notes entry dropped");
            EXPECT_EQ(event.target, "quorvane::notes_store");
            // A value of the wrong type is reported in the field "error", a text that breaks a
            // content rule in "reason". A captured event answers "<absent>" for a field it lacks,
            // so the one that is there gets compared.
            const std::string detail =
                event.field("error") != "<absent>" ? event.field("error") : event.field("reason");
            warnings.emplace_back(event.field("key"), detail);
        }
        EXPECT_EQ(warnings, c.warnings) << c.text.substr(0, 80);
    }
    // The control-character drop names the output's place.
    LogCapture capture;
    read_notes_document("[profiles.a]\noutput_notes = [\"\", \"\", \"bell\\u0007\"]\n");
    // The position counts from zero, so the third output is outputs[2].
    EXPECT_EQ(capture.events().at(0).field("field"), "outputs[2].notes");
}

TEST(NotesDocument, LineEndingsAreMadeUniform) {
    const auto read = read_notes_document(
        "[profiles.a]\nnotes = \"a\\r\\nb\\rc\"\noutput_notes = [\"x\\r\\r\\ny\", \"p\\n\\rq\"]\n");
    const auto& entry = std::get<Loaded>(read).entries.at("a");
    // A carriage return followed by a line feed becomes one line feed, and a lone carriage return
    // becomes one too. In "x\r\r\ny" that makes two, and "\n\r" is not a pair, so "p\n\rq" also
    // gets two.
    EXPECT_EQ(entry.notes, "a\nb\nc");
    EXPECT_EQ(entry.output_notes, (std::vector<std::string>{"x\n\ny", "p\n\nq"}));
}

TEST(NotesDocument, WholeDocumentFailures) {
    EXPECT_TRUE(std::holds_alternative<DoesNotParse>(read_notes_document("[profiles")));
    EXPECT_TRUE(std::holds_alternative<ProfilesNotATable>(read_notes_document("profiles = 5\n")));
    // The shape of profiles is judged even when the version is newer: the answer is
    // ProfilesNotATable and not a document with newer set.
    EXPECT_TRUE(std::holds_alternative<ProfilesNotATable>(
        read_notes_document("version = 7\nprofiles = 5\n")));
}

TEST(SetSlotNotes, ChangesTheEntriesAndFlagsOnlyOnARealChange) {
    NotesStore store;
    // Annotations without any text mean that the slot has no notes. It had none before either, so
    // nothing changes and neither flag is set.
    set_slot_notes(store, serial, ProfileId::One, Annotations{"", {"", ""}});
    EXPECT_FALSE(store.dirty);
    EXPECT_FALSE(store.changed_this_session);

    set_slot_notes(store, serial, ProfileId::One, Annotations{"notes", {"", "b", ""}});
    EXPECT_TRUE(store.dirty);
    EXPECT_TRUE(store.changed_this_session);
    // In memory the outputs are kept as they were given, with the trailing empty one; it is the
    // written document that leaves it out.
    EXPECT_EQ(store.entries.at("ABCD-EF01-2345-6789/1"), (Entry{"notes", {"", "b", ""}}));

    // The flag is reset by hand, so that the next edit alone decides its value. Repeating the same
    // annotations must leave it false.
    store.dirty = false;
    set_slot_notes(store, serial, ProfileId::One, Annotations{"notes", {"", "b", ""}});
    EXPECT_FALSE(store.dirty);
    set_slot_notes(store, serial, ProfileId::One, Annotations{"notes", {"", "b"}});
    EXPECT_TRUE(store.dirty);  // a different count of output notes is a change

    store.dirty = false;
    // Clearing a slot removes its entry instead of keeping an empty one, and that removal has to
    // be saved like any other change.
    set_slot_notes(store, serial, ProfileId::One, Annotations{"", {}});
    EXPECT_TRUE(store.dirty);
    EXPECT_TRUE(store.entries.empty());
}

// A store that holds as many slots as its file can refuses notes for one more, and says so once;
// the stored slots stay as they were and can still be changed or removed.
TEST(SetSlotNotes, ASlotBeyondTheMostTheFileHoldsIsRefusedAndNothingStoredIsDropped) {
    NotesStore store;
    // Filled directly and not through set_slot_notes, so the flags stay untouched. The zero-padded
    // numbers give distinct keys that can't collide with a key made from the serial.
    for (std::size_t i = 0; i < max_notes_entries; ++i) {
        store.entries.emplace(fmt::format("{:08}", i), Entry{"kept", {}});
    }
    const Entries before = store.entries;
    LogCapture capture;
    set_slot_notes(store, serial, ProfileId::One, Annotations{"one too many", {}});
    // A refusal sets its own flag and leaves dirty alone, so it doesn't cause a save of unchanged
    // entries.
    EXPECT_TRUE(store.refused);
    EXPECT_FALSE(store.dirty);
    EXPECT_EQ(store.entries, before);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "Profile notes not kept: the notes file holds as many slots as it can"}));
    EXPECT_EQ(capture.events().at(0).field("key"), "ABCD-EF01-2345-6789/1");

    store.refused = false;
    // An empty edit for a slot that isn't stored asks for no room, so a full store must not count
    // it as a refusal. The check of the flag comes after the next edit and covers both.
    set_slot_notes(store, serial, ProfileId::One, Annotations{"", {}});  // nothing to remove
    const std::string first = before.begin()->first;
    // One entry less makes room for exactly one new slot, and the edit refused before is now
    // accepted.
    store.entries.erase(first);
    set_slot_notes(store, serial, ProfileId::One, Annotations{"now there is room", {}});
    EXPECT_FALSE(store.refused);
    EXPECT_EQ(store.entries.at("ABCD-EF01-2345-6789/1").notes, "now there is room");
}

// One slot of an eight-output unit with every text at its limit of 1,000,000 four-byte
// characters: the most one edit can ask to keep.
Annotations largest_slot_notes() {
    // Each text is 1,000,000 characters of four bytes, so 4,000,000 bytes. With the notes and
    // eight outputs, nine such texts make 36,000,000 bytes before the quotes and keys.
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) {
        text += "\xF0\x9F\x98\x80";
    }
    return Annotations{text, std::vector<std::string>(8, text)};
}

// Notes whose entry brings the document of the store to exactly `size` bytes.
Annotations notes_filling_to(const NotesStore& store, dsp_protocol::ProfileId slot,
                             std::size_t size) {
    // Measured on a copy with a one-byte text in the slot, so that the cost of the key, the header
    // and the quotes is already counted and just the text has to grow.
    Entries with = store.entries;
    with[notes_key(serial, slot)] = Entry{"x", {}};
    // The difference is unsigned, so the store with this short entry must not be larger than the
    // wanted size. If 10 bytes are missing, the text gets 1 + 10 % 4 = 3 letters and 10 / 4 = 2
    // characters of four bytes. That is 11 bytes, one of which was already measured.
    const std::size_t short_by = size - notes_document_size(with);
    // Four-byte characters, so that the text stays within its character limit.
    std::string text(1 + short_by % 4, 'x');
    for (std::size_t i = 0; i < short_by / 4; ++i) {
        text += "\xF0\x9F\x98\x80";
    }
    return Annotations{text, {}};
}

// The file's size bound: the largest slot is kept on an empty store; a store filled to the
// bound by edits keeps it; an edit that would pass it is refused and told once, nothing stored
// changes, and an edit that shrinks the file is still kept.
TEST(SetSlotNotes, AnEditThatWouldPassTheFilesSizeIsRefusedAndNothingStoredIsDropped) {
    NotesStore store;
    set_slot_notes(store, serial, ProfileId::One, largest_slot_notes());
    ASSERT_FALSE(store.refused_too_large);
    ASSERT_EQ(store.entries.size(), 1U);
    // The nine texts alone come to 36,000,000 bytes. With the bound at 40,000,000 less than
    // 4,000,000 bytes remain, so the text that fills the rest also stays within its limit of
    // 1,000,000 characters.
    EXPECT_GT(notes_document_size(store.entries), 36'000'000U);
    set_slot_notes(store, serial, ProfileId::Two,
                   notes_filling_to(store, ProfileId::Two, max_notes_file_bytes));
    ASSERT_FALSE(store.refused_too_large);
    EXPECT_EQ(write_notes_document(store.entries)->size(), max_notes_file_bytes);

    const Entries before = store.entries;
    store.dirty = false;
    LogCapture capture;
    // With the document exactly at the bound, a new slot can't fit, not even with one letter. The
    // edit after it lengthens a stored text by one byte and is refused too, which makes the two
    // warnings expected below.
    set_slot_notes(store, serial, ProfileId::Three, Annotations{"", {"y"}});
    const std::string& filler = before.at(notes_key(serial, ProfileId::Two)).notes;
    set_slot_notes(store, serial, ProfileId::Two, Annotations{filler + "x", {}});
    EXPECT_TRUE(store.refused_too_large);
    // The entry cap and the size bound have separate flags, so the user can be told which limit
    // was met.
    EXPECT_FALSE(store.refused);
    EXPECT_FALSE(store.dirty);
    EXPECT_EQ(store.entries, before);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>(
                  2, "Profile notes not kept: the notes file would pass its size limit"));
    EXPECT_EQ(capture.events().at(0).field("key"), "ABCD-EF01-2345-6789/3");
    EXPECT_EQ(capture.events().at(0).field("limit"), std::to_string(max_notes_file_bytes));

    // Cleared by hand to show that the shorter text does not set it again. The edit replaces the
    // large entry, so the document shrinks from the bound and is accepted.
    store.refused_too_large = false;
    set_slot_notes(store, serial, ProfileId::Two, Annotations{"shorter", {}});
    EXPECT_FALSE(store.refused_too_large);
    EXPECT_EQ(store.entries.at(notes_key(serial, ProfileId::Two)).notes, "shorter");
}

// a.a.a… of `parts` parts.
std::string deep_key(std::size_t parts) {
    // deep_key(3) gives "a.a.a". The cases use 20,000 parts, where a parser that recurses once per
    // level could run out of stack.
    std::string key = "a";
    for (std::size_t i = 1; i < parts; ++i) {
        key += ".a";
    }
    return key;
}

// Points the configuration folder at a temporary directory for the length of one case, so
// load_notes_store finds a file that the case has planted itself, or none.
class NotesFolder : public testing::Test {
  public:
    TempDir dir;
    // Declared after dir because its initialiser needs the path. Members are destroyed in reverse
    // order, so the variable is put back before the directory goes.
    ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path().c_str()};
    std::filesystem::path folder() const { return dir / "Quorvane"; }
    std::filesystem::path file() const { return folder() / "profile-notes.toml"; }
    // The names the store tries one after the other: number 0 is the plain
    // "profile-notes.toml.unreadable", number 1 adds ".1", and so on.
    std::filesystem::path aside(unsigned number = 0) const {
        const std::string name = "profile-notes.toml.unreadable";
        return folder() / (number == 0 ? name : name + "." + std::to_string(number));
    }
    // Makes the folder itself, since a case may plant a file before any store has been loaded. A
    // second call replaces the text, which is how the cases imitate a write by another copy of the
    // program.
    void plant(const std::string& text) {
        std::filesystem::create_directories(folder());
        write_text(file(), text);
    }
};

TEST_F(NotesFolder, LoadOutcomes) {
    struct Case {
        std::string name;
        std::function<void(NotesFolder&)> setup;
        std::vector<std::string> warnings;
        bool saving_disabled;
        std::size_t entries;
        bool moved_aside;
        unsigned aside_number = 0;  // the aside name the file goes to
    };
    const std::string parse_error = "The profile notes file does not parse";
    const std::string kept_aside =
        "The profile notes file could not be read; starting empty and keeping it aside";
    // Two kinds of trouble are told apart. A file whose content can't be used is moved aside and
    // saving goes on; one that is newer, can't be read or can't be moved stays in place, and
    // saving is switched off so that it is not replaced.
    const std::vector<Case> cases = {
        {"no file", [](NotesFolder&) {}, {}, false, 0, false},
        {"current",
         [](NotesFolder& f) { f.plant("version = 1\n[profiles.a]\nnotes = \"x\"\n"); },
         {},
         false,
         1,
         false},
        {"newer",
         [](NotesFolder& f) { f.plant("version = 2\n[profiles.a]\nnotes = \"x\"\n"); },
         {"The profile notes file is from a newer Quorvane; notes changed in this session will "
          "not be saved to it"},
         true,
         1,
         false},
        {"not text",
         [](NotesFolder& f) { f.plant("version = 1\n\xff\n"); },
         {"The profile notes file is not text", kept_aside},
         false,
         0,
         true},
        {"does not parse",
         [](NotesFolder& f) { f.plant("[profiles"); },
         {parse_error, kept_aside},
         false,
         0,
         true},
        {"profiles not a table",
         [](NotesFolder& f) { f.plant("profiles = 5\n"); },
         {"The profile notes file's `profiles` is not a table", kept_aside},
         false,
         0,
         true},
        {"a dotted key of 20,000 parts",
         [](NotesFolder& f) { f.plant(deep_key(20000) + " = 1\n"); },
         {parse_error, kept_aside},
         false,
         0,
         true},
        {"a table header of 20,000 parts",
         [](NotesFolder& f) { f.plant("version = 1\n[profiles." + deep_key(20000) + "]\n"); },
         {parse_error, kept_aside},
         false,
         0,
         true},
        {"an earlier aside file is kept, the file goes beside it",
         [](NotesFolder& f) {
             // The plain aside name is taken by a file and ".1" by a folder. The folder has
             // something in it, so a rename can't quietly replace it either, and the file has to
             // go to ".2".
             f.plant("[profiles");
             write_text(f.aside(), "older");
             std::filesystem::create_directories(f.aside(1) / "blocker");
         },
         {parse_error, kept_aside},
         false,
         0,
         true,
         2},
        {"cannot be moved aside",
         [](NotesFolder& f) {
             f.plant("[profiles");
             // Makes the step that moves the file aside fail. It stays set until the loop resets
             // it after the load, or the later rows would fail as well.
             quorvane::file_ops_hooks::fail_step(quorvane::file_ops_hooks::Step::Aside);
         },
         {parse_error, "The profile notes file could not be read, nor moved aside; starting empty",
          "Notes changed in this session will not be saved, so as not to replace the file that "
          "could not be moved aside"},
         true,
         0,
         false},
        {"cannot be read",
         [](NotesFolder& f) { std::filesystem::create_directories(f.file()); },
         {"Couldn't read the profile notes; notes changed in this session will not be saved"},
         true,
         0,
         false},
    };
    for (const auto& c : cases) {
        // The rows share one fixture, so the folder is removed to keep files of the row before
        // from deciding this one.
        std::filesystem::remove_all(folder());
        c.setup(*this);
        // Read before the load, because afterwards the file may stand under its aside name, where
        // it is compared with this text byte for byte.
        const std::string before = read_text(file());
        LogCapture capture;
        const NotesStore store = load_notes_store();
        quorvane::file_ops_hooks::fail_step(quorvane::file_ops_hooks::Step::None);
        EXPECT_EQ(capture.messages(), c.warnings) << c.name;
        EXPECT_EQ(store.path, file()) << c.name;
        EXPECT_EQ(store.saving_disabled, c.saving_disabled) << c.name;
        EXPECT_EQ(store.entries.size(), c.entries) << c.name;
        EXPECT_FALSE(store.dirty);
        EXPECT_FALSE(store.changed_this_session);
        if (c.moved_aside) {
            EXPECT_FALSE(std::filesystem::exists(file())) << c.name;
            EXPECT_EQ(read_text(aside(c.aside_number)), before) << c.name;
            EXPECT_EQ(capture.events().back().field("moved_to"), aside(c.aside_number).string());
        }
        // Found by the start of the row's name, so renaming that row in the table has to be
        // followed here.
        if (c.name.starts_with("an earlier aside")) {
            EXPECT_EQ(read_text(aside()), "older");
            EXPECT_TRUE(std::filesystem::is_directory(aside(1) / "blocker"));
        }
    }
}

// A store filled to the bound by edits is saved and read back whole; a file one byte longer is
// set aside unread, and the session starts empty and saves.
TEST_F(NotesFolder, AFileAtTheBoundReadsBackWholeAndOneByteMoreIsSetAside) {
    NotesStore store = load_notes_store();
    set_slot_notes(store, serial, ProfileId::One, largest_slot_notes());
    set_slot_notes(store, serial, ProfileId::Two,
                   notes_filling_to(store, ProfileId::Two, max_notes_file_bytes));
    run(notes_save_body(store));
    // Compared with the bound itself, which shows that the size calculated for the edits and the
    // size on disk agree to the byte.
    ASSERT_EQ(std::filesystem::file_size(file()), max_notes_file_bytes);
    const NotesStore again = load_notes_store();
    EXPECT_EQ(again.entries, store.entries);
    EXPECT_FALSE(again.saving_disabled);

    // Growing the file adds a single zero byte at its end. The error expected further down names
    // the size and not the byte, so the length is judged before the content.
    std::filesystem::resize_file(file(), max_notes_file_bytes + 1);
    LogCapture capture;
    NotesStore refused = load_notes_store();
    EXPECT_EQ(
        capture.messages(),
        (std::vector<std::string>{
            "The profile notes file does not parse",
            "The profile notes file could not be read; starting empty and keeping it aside"}));
    EXPECT_EQ(capture.events().at(0).field("error"),
              "the file is larger than the 40000000 bytes a notes file holds");
    EXPECT_TRUE(refused.entries.empty());
    EXPECT_FALSE(refused.saving_disabled);
    EXPECT_EQ(std::filesystem::file_size(aside()), max_notes_file_bytes + 1);
    // The session goes on with an empty store, and its first save may write the usual name because
    // the large file has been moved away.
    set_slot_notes(refused, serial, ProfileId::Three, Annotations{"fresh", {}});
    run(notes_save_body(refused));
    EXPECT_NE(read_text(file()).find("notes = \"fresh\""), std::string::npos);
}

TEST_F(NotesFolder, AnUnreadableFileIsMovedAsideAndTheFirstChangeWritesANewOne) {
    plant("version = 1\n\xfe\xff");
    NotesStore store = load_notes_store();
    // The load moved the file aside but changed no notes, so there is nothing to save and no new
    // file is written until the first edit.
    EXPECT_TRUE(notes_save_body(store).empty());  // nothing changed yet
    set_slot_notes(store, serial, ProfileId::Two, Annotations{"fresh", {}});
    run(notes_save_body(store));
    EXPECT_EQ(read_text(file()),
              "version = 1\n\n[profiles.\"ABCD-EF01-2345-6789/2\"]\nnotes = \"fresh\"\n");
    EXPECT_EQ(read_text(aside()), "version = 1\n\xfe\xff");
}

TEST_F(NotesFolder, AFileWhoseLoadDroppedEntriesIsKeptAsReadByTheFirstSave) {
    const std::string as_read =
        "version = 1\n"
        "[profiles.\"ABCD-EF01-2345-6789/1\"]\nnotes = \"kept\"\n"
        "[profiles.\"ABCD-EF01-2345-6789/2\"]\nnotes = 7\n"
        "[profiles.\"ABCD-EF01-2345-6789/3\"]\nnotes = \"bell\\u0007\"\n";
    const std::string dropped_aside =
        "The profile notes file held entries that were dropped; keeping it aside before saving "
        "without them";
    plant(as_read);
    // Takes the plain aside name, so the file kept by this session has to go to ".1" and the older
    // one must stay as it is.
    write_text(aside(), "an earlier session's");
    NotesStore store = load_notes_store();
    EXPECT_EQ(store.entries.size(), 1u);
    EXPECT_FALSE(store.saving_disabled);
    // Dropping entries at load isn't a reason to touch the file. The two bad entries are still in
    // it until a save would lose them.
    EXPECT_EQ(read_text(file()), as_read);  // the load itself touches nothing

    set_slot_notes(store, serial, ProfileId::Four, Annotations{"new", {}});
    // Starts after the load, so the warnings it holds are those of the save and not those of the
    // start.
    LogCapture capture;
    run(notes_save_body(store));
    // The save's reading again warns of each entry it drops, as the start did.
    ASSERT_EQ(capture.messages(),
              (std::vector<std::string>{"Profile notes entry dropped",
                                        "Profile notes entry dropped", dropped_aside}));
    EXPECT_EQ(capture.events()[0].field("key"), "ABCD-EF01-2345-6789/2");
    EXPECT_EQ(capture.events()[1].field("key"), "ABCD-EF01-2345-6789/3");
    EXPECT_EQ(capture.events()[2].field("moved_to"), aside(1).string());
    EXPECT_EQ(read_text(aside(1)), as_read);
    EXPECT_EQ(read_text(aside()), "an earlier session's");
    EXPECT_EQ(read_text(file()),
              "version = 1\n"
              "\n[profiles.\"ABCD-EF01-2345-6789/1\"]\nnotes = \"kept\"\n"
              "\n[profiles.\"ABCD-EF01-2345-6789/4\"]\nnotes = \"new\"\n");

    // Later saves replace the file as usual, and a load that drops nothing keeps nothing aside.
    capture.clear();
    set_slot_notes(store, serial, ProfileId::Four, Annotations{"newer", {}});
    run(notes_save_body(store));
    EXPECT_TRUE(capture.messages().empty());
    store = load_notes_store();
    set_slot_notes(store, serial, ProfileId::Four, Annotations{"newest", {}});
    run(notes_save_body(store));
    EXPECT_TRUE(capture.messages().empty());
    // The file, its two asides and the saves' lock file: nothing more kept aside.
    EXPECT_EQ(count_entries(folder()), 4);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder() / "profile-notes.toml.lock"));
}

TEST_F(NotesFolder, ANewerFileWithDroppedEntriesIsNeitherWrittenNorKeptAside) {
    const std::string newer = "version = 2\n[profiles.a]\nnotes = 7\n[profiles.b]\nnotes = \"x\"\n";
    plant(newer);
    NotesStore store = load_notes_store();
    EXPECT_TRUE(store.saving_disabled);
    set_slot_notes(store, serial, ProfileId::One, Annotations{"edited", {}});
    // What the close of the application does: changes of the session count as unsaved again, even
    // if an earlier save has cleared the flag. With saving disabled this must still give an empty
    // task.
    store.dirty = store.dirty || store.changed_this_session;
    EXPECT_TRUE(notes_save_body(store).empty());
    EXPECT_EQ(read_text(file()), newer);
    // Just the planted file: the refused save has made neither a lock file nor an aside copy.
    EXPECT_EQ(count_entries(folder()), 1);
}

TEST_F(NotesFolder, ANewerFileIsNeverWritten) {
    const std::string newer =
        "version = 2\nfuture = true\n[profiles.\"ABCD-EF01-2345-6789/1\"]\nnotes = \"x\"\n";
    plant(newer);
    NotesStore store = load_notes_store();
    // A newer file can still be shown to the user, since the entries this version understands are
    // loaded; only writing is ruled out.
    EXPECT_EQ(store.entries.at("ABCD-EF01-2345-6789/1").notes, "x");
    set_slot_notes(store, serial, ProfileId::One, Annotations{"edited", {}});
    EXPECT_TRUE(notes_save_body(store).empty());
    // Nor at close, when the session's changes are folded back in.
    store.dirty = store.dirty || store.changed_this_session;
    EXPECT_TRUE(notes_save_body(store).empty());
    EXPECT_EQ(read_text(file()), newer);
}

TEST_F(NotesFolder, SavesAreNumberedSoTheNewestSnapshotWins) {
    NotesStore store = load_notes_store();
    set_slot_notes(store, serial, ProfileId::One, Annotations{"first", {}});
    // The snapshot is taken when the body is made and not when it runs. This one holds "first" and
    // keeps it, although the store has moved on by the time it is run.
    auto older = notes_save_body(store);
    set_slot_notes(store, serial, ProfileId::One, Annotations{"second", {}});
    auto newer = notes_save_body(store);
    run(std::move(newer));
    // Run last on purpose. Writing by order of running would put "first" back over "second"; the
    // number in the body lets the older save see that it has been overtaken.
    run(std::move(older));
    EXPECT_NE(read_text(file()).find("notes = \"second\""), std::string::npos);
}

TEST_F(NotesFolder, AFailedSaveIsLoggedAndTheCloseSequenceSavesAgain) {
    NotesStore store = load_notes_store();
    set_slot_notes(store, serial, ProfileId::Four, Annotations{"kept", {}});
    // The replacing rename is made to fail, so the new text never gets to the file's name and the
    // check below finds no file there.
    quorvane::file_ops_hooks::fail_step(quorvane::file_ops_hooks::Step::Rename);
    LogCapture capture;
    run(notes_save_body(store));
    quorvane::file_ops_hooks::fail_step(quorvane::file_ops_hooks::Step::None);
    ASSERT_EQ(capture.messages(), std::vector<std::string>{"Couldn't save the profile notes"});
    EXPECT_EQ(capture.events()[0].field("path"), file().string());
    EXPECT_FALSE(std::filesystem::exists(file()));
    take_in_saved_notes(store);  // the reason, for the user
    EXPECT_EQ(store.save_failure, capture.events()[0].field("error"));
    // Making the body has already cleared dirty, and a failed save doesn't set it again. The
    // change isn't forgotten, because changed_this_session still holds it for the close.
    EXPECT_TRUE(notes_save_body(store).empty());              // the step does not retry
    store.dirty = store.dirty || store.changed_this_session;  // the close sequence
    run(notes_save_body(store));
    EXPECT_NE(read_text(file()).find("notes = \"kept\""), std::string::npos);
}

// Another copy's entries, written between this session's saves, are kept by them: this
// session's changed slots are written with its values, every other entry as the file holds it,
// and the store takes in what it read for the slots it has not changed since.
TEST_F(NotesFolder, ASaveKeepsWhatAnotherCopyWroteAndTakesItIn) {
    NotesStore store = load_notes_store();
    set_slot_notes(store, serial, ProfileId::One, Annotations{"ours", {}});
    set_slot_notes(store, serial, ProfileId::Two, Annotations{"ours, cleared later", {}});
    run(notes_save_body(store));
    take_in_saved_notes(store);

    // The other copy adds a slot, changes one of ours and clears another of ours.
    plant(
        "version = 1\n"
        "[profiles.\"ABCD-EF01-2345-6789/1\"]\nnotes = \"changed by the other\"\n"
        "[profiles.other]\nnotes = \"theirs\"\n");
    // An edit of a third slot, so that the save has a change of its own to write. The two slots
    // saved earlier are no longer pending, and for them the file's state wins.
    set_slot_notes(store, serial, ProfileId::Three, Annotations{"ours, new", {}});
    run(notes_save_body(store));
    // Slot 1 has the other copy's text. Slot 2 is gone, because a slot this session had already
    // saved and that is missing from the file counts as removed by the other copy.
    const Entries expected = {
        {"ABCD-EF01-2345-6789/1", Entry{"changed by the other", {}}},
        {"ABCD-EF01-2345-6789/3", Entry{"ours, new", {}}},
        {"other", Entry{"theirs", {}}},
    };
    EXPECT_EQ(std::get<Loaded>(read_notes_document(read_text(file()))).entries, expected);
    // A slot changed after the snapshot keeps its newer notes through the take-in.
    set_slot_notes(store, serial, ProfileId::Three, Annotations{"ours, newer", {}});
    take_in_saved_notes(store);
    Entries in_memory = expected;
    // Just the slot edited after the snapshot differs from what the save wrote; the entries of the
    // other copy are already in memory.
    in_memory["ABCD-EF01-2345-6789/3"].notes = "ours, newer";
    EXPECT_EQ(store.entries, in_memory);
    run(notes_save_body(store));
    EXPECT_EQ(std::get<Loaded>(read_notes_document(read_text(file()))).entries, in_memory);
}

// The file read again is judged as at start: a newer version's is never written and saving stops
// for the session; an unreadable one is set aside with the start's warnings and the whole store
// is written anew.
TEST_F(NotesFolder, AFileThatNoLongerReadsIsJudgedAsAtStart) {
    const std::string kept_aside =
        "The profile notes file could not be read; starting empty and keeping it aside";
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"newer",
         "version = 2\n[profiles.a]\nnotes = \"x\"\n",
         {"The profile notes file is from a newer Quorvane; notes changed in this session will "
          "not be saved to it"}},
        {"not text", "version = 1\n\xff\n", {"The profile notes file is not text", kept_aside}},
        {"does not parse", "[profiles", {"The profile notes file does not parse", kept_aside}},
        {"profiles not a table",
         "profiles = 5\n",
         {"The profile notes file's `profiles` is not a table", kept_aside}},
        {"above the bound", "", {"The profile notes file does not parse", kept_aside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        // No file exists yet, so each row begins with an empty store whose first save succeeds.
        // The trouble is planted afterwards, which makes the save and not the load meet it.
        NotesStore store = load_notes_store();
        set_slot_notes(store, serial, ProfileId::One, Annotations{"first", {}});
        run(notes_save_body(store));
        take_in_saved_notes(store);
        plant(c.text);
        if (c.name == "above the bound") {
            // The planted text is empty and is grown to one byte above the bound, so the length
            // alone is enough for the refusal.
            std::filesystem::resize_file(file(), max_notes_file_bytes + 1);
        }
        const std::string before = read_text(file());
        set_slot_notes(store, serial, ProfileId::Two, Annotations{"second", {}});
        LogCapture capture;
        run(notes_save_body(store));
        EXPECT_EQ(capture.messages(), c.warnings);
        take_in_saved_notes(store);
        if (c.name == "newer") {
            // Compared inside EXPECT_TRUE and not with EXPECT_EQ, so that a mismatch doesn't print
            // both texts; one row has 40,000,001 bytes.
            EXPECT_TRUE(read_text(file()) == before);
            EXPECT_FALSE(std::filesystem::exists(aside()));
            EXPECT_TRUE(store.saving_disabled);
            EXPECT_EQ(store.save_failure, "the notes file is from a newer Quorvane");
            // The edit still works in memory, but since the take-in switched saving off, no body
            // is made for it.
            set_slot_notes(store, serial, ProfileId::Three, Annotations{"third", {}});
            EXPECT_TRUE(notes_save_body(store).empty());
            continue;
        }
        EXPECT_EQ(capture.events().back().field("moved_to"), aside().string());
        EXPECT_TRUE(read_text(aside()) == before);
        EXPECT_FALSE(store.saving_disabled);
        EXPECT_FALSE(store.save_failure);
        // The set-aside file took the slots saved before: the next save writes every entry.
        run(notes_save_body(store));
        // Slot 1 was saved before the file was set aside and hasn't been edited since. Finding it
        // here shows that the save wrote the whole store and not just the pending slot.
        const Entries expected = {{"ABCD-EF01-2345-6789/1", Entry{"first", {}}},
                                  {"ABCD-EF01-2345-6789/2", Entry{"second", {}}}};
        EXPECT_EQ(std::get<Loaded>(read_notes_document(read_text(file()))).entries, expected);
        take_in_saved_notes(store);
        EXPECT_EQ(store.entries, expected);
    }
}

// A file gone between two saves (removed, or set aside by another copy) gets the whole store back.
TEST_F(NotesFolder, AFileGoneBetweenSavesIsWrittenWhole) {
    NotesStore store = load_notes_store();
    set_slot_notes(store, serial, ProfileId::One, Annotations{"first", {}});
    run(notes_save_body(store));
    take_in_saved_notes(store);
    // A missing file is not read as "everything was removed by the other copy". That meaning
    // belongs to a file that exists without the entries, and there the slots are dropped from
    // memory too.
    std::filesystem::remove(file());
    set_slot_notes(store, serial, ProfileId::Two, Annotations{"second", {}});
    run(notes_save_body(store));
    take_in_saved_notes(store);
    // The edit concerned slot 2 alone. This further save, after the take-in, makes sure that slot
    // 1 is back in the file as well.
    run(notes_save_body(store));
    const Entries expected = {{"ABCD-EF01-2345-6789/1", Entry{"first", {}}},
                              {"ABCD-EF01-2345-6789/2", Entry{"second", {}}}};
    EXPECT_EQ(std::get<Loaded>(read_notes_document(read_text(file()))).entries, expected);
}

// Entries another copy made unreadable between this session's load and its save: each dropped
// with its warning, the file as read kept aside, every other entry kept.
TEST_F(NotesFolder, AnEntryMadeUnreadableBeforeASaveIsDroppedWithItsWarningAndKeptAside) {
    plant("version = 1\n[profiles.a]\nnotes = \"theirs\"\n[profiles.b]\nnotes = \"also\"\n");
    NotesStore store = load_notes_store();
    const std::string spoilt =
        "version = 1\n[profiles.a]\nnotes = \"theirs\"\n[profiles.b]\nnotes = 7\n"
        "[profiles.c]\noutput_notes = [\"bell\\u0007\"]\n";
    // Entry b was readable when the store was loaded and is broken now; entry c is new and has a
    // control character. Both are dropped by the reading that the save does before it writes.
    plant(spoilt);
    set_slot_notes(store, serial, ProfileId::One, Annotations{"ours", {}});
    LogCapture capture;
    run(notes_save_body(store));
    const std::vector<std::string> warnings = {
        "Profile notes entry dropped", "Profile notes entry dropped",
        "The profile notes file held entries that were dropped; keeping it aside before saving "
        "without them"};
    ASSERT_EQ(capture.messages(), warnings);
    const auto events = capture.events();
    EXPECT_EQ(events[0].field("key"), "b");
    EXPECT_EQ(events[0].field("error"), "invalid type: integer `7`, expected a string");
    EXPECT_EQ(events[1].field("key"), "c");
    EXPECT_EQ(events[1].field("field"), "outputs[0].notes");
    EXPECT_EQ(events[1].field("reason"), "must not contain control characters");
    EXPECT_EQ(read_text(aside()), spoilt);
    // The store had loaded b with the text "also", but that copy isn't written back. The file's
    // state decides for slots this session has not edited, and the broken text survives in the
    // aside file.
    const Entries expected = {{"ABCD-EF01-2345-6789/1", Entry{"ours", {}}},
                              {"a", Entry{"theirs", {}}}};
    EXPECT_EQ(std::get<Loaded>(read_notes_document(read_text(file()))).entries, expected);
    take_in_saved_notes(store);
    EXPECT_EQ(store.entries, expected);
}

// Another copy's file at the entry cap or at the size bound: this session's new slot is refused
// (told as an edit past them is), the other copy's entries are all kept.
TEST_F(NotesFolder, AMergePastTheCapOrTheBoundRefusesOnlyThisSessionsNewSlots) {
    // Exactly as many entries as the file may hold, so it is valid in itself and one more slot
    // can't be added.
    std::string at_cap = "version = 1\n";
    for (std::size_t i = 0; i < max_notes_entries; ++i) {
        at_cap += fmt::format("[profiles.k{}]\nnotes = \"x\"\n", i);
    }
    struct Case {
        std::string name;
        std::function<std::string()> other_file;
        // A pointer to the member that the row expects to be set, so one check at the end serves
        // both limits.
        bool NotesStore::*flag;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"entry cap", [&] { return at_cap; }, &NotesStore::refused,
         "Profile notes not kept: the notes file holds as many slots as it can"},
        {"size bound",
         [] {
             // Built in a store of its own under another serial, so that none of its keys is one
             // this session edits.
             NotesStore full;
             set_slot_notes(full, *dsp_protocol::parse_serial_number("FEDCBA9876543210"),
                            ProfileId::One, largest_slot_notes());
             return *write_notes_document(full.entries);
         },
         &NotesStore::refused_too_large,
         "Profile notes not kept: the notes file would pass its size limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        NotesStore store = load_notes_store();
        const std::string other = c.other_file();
        // Planted after the load, so the session knows nothing of these entries and accepts its
        // edit. The limit is met when the save merges the edit with the file.
        plant(other);
        // One text at its limit of four-byte characters: kept alone, past the bound beside the
        // other copy's largest slot.
        Annotations big = largest_slot_notes();
        // Without the outputs the notes are one text of 4,000,000 bytes. Beside the other copy's
        // 36,000,000 bytes, the keys and quotes take the sum past 40,000,000.
        big.output_notes.clear();
        set_slot_notes(store, serial, ProfileId::One, big);
        ASSERT_FALSE(store.refused || store.refused_too_large);
        LogCapture capture;
        run(notes_save_body(store));
        ASSERT_EQ(capture.messages(), std::vector<std::string>{c.warning});
        EXPECT_EQ(capture.events().at(0).field("key"), notes_key(serial, ProfileId::One));
        // The entries are compared and not the bytes: the refused slot is missing and those of the
        // other copy are as they were.
        EXPECT_EQ(std::get<Loaded>(read_notes_document(read_text(file()))).entries,
                  std::get<Loaded>(read_notes_document(other)).entries);
        take_in_saved_notes(store);
        EXPECT_TRUE(store.*c.flag);
        // The key is handed back along with the flag, so it can be told which slot was not kept.
        // The entry itself leaves the memory too, or later saves would offer it again.
        EXPECT_EQ(store.refused_keys, std::vector<std::string>{notes_key(serial, ProfileId::One)});
        EXPECT_FALSE(store.entries.contains(notes_key(serial, ProfileId::One)));
        EXPECT_EQ(stored_document_size(store), notes_document_size(store.entries));
        EXPECT_FALSE(store.saving_disabled);
    }
}

// This test program run again as the user "nobody" (the test runs as root), only `test` and its
// row `row`, with its temporary folders in a folder of its own; its exit status.
int run_row_as_nobody(const std::string& row, const std::string& test) {
    const TempDir shared;
    // The folder belongs to root, and the child has to create its own temporary folders in it as
    // another user, so access is opened to everyone.
    std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
    auto environment = desktop_test::changed_environment(
        {"TMPDIR=" + shared.path().string(), "QUORVANE_NOTES_LOCK_ROW=" + row});
    // Prepared before the fork, since between fork and exec the child should do no more than plain
    // system calls. The pointers lead into environment, which has to live until the exec.
    const auto pointers = desktop_test::exec_pointers(environment);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr gid_t nobody = 65534;
        // The order matters: the groups go first and the user last, because after setuid the
        // process no longer has the right to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(126);
        }
        char* const arguments[] = {program.data(), filter.data(), nullptr};
        ::execve(program.c_str(), arguments, pointers.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal is reported as 128 plus its number, for instance 134 for SIGABRT,
    // so it can't be taken for the 0 of a passed run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A lock file that cannot be used as the regular file it should be: each save takes the
// settings folder's lock instead and writes, the warning names the lock file and its reason once
// per session, and what stands at the lock's place (and any file a link leads to) is left as it is.
TEST_F(NotesFolder, ALockFileThatCannotBeUsedGivesWayAndIsLeftAsItIs) {
    // A second directory, because the folder under test is removed for each round. The file in it
    // shows whether a link was followed and its target written to.
    const TempDir elsewhere;
    const auto outside = elsewhere / "outside.txt";
    const auto lock = [this] { return folder() / "profile-notes.toml.lock"; };
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string reason;
        std::function<bool()> left_as_it_was;
    };
    // For the two links the expected reason is the system's text for ELOOP, which an open that
    // refuses to follow a link reports. For the folder and the FIFO the kind of the file is the
    // reason.
    const std::vector<Case> cases = {
        {"a folder", [&] { std::filesystem::create_directories(lock() / "the user's"); },
         "Is a directory", [&] { return std::filesystem::is_directory(lock() / "the user's"); }},
        {"a link to a file outside", [&] { std::filesystem::create_symlink(outside, lock()); },
         "Too many levels of symbolic links", [&] { return std::filesystem::is_symlink(lock()); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(folder() / "nowhere", lock()); },
         "Too many levels of symbolic links",
         [&] {
             return std::filesystem::is_symlink(lock()) &&
                    !std::filesystem::exists(folder() / "nowhere");
         }},
        {"no permission",
         [&] {
             write_text(lock(), "the user's");
             std::filesystem::permissions(lock(), std::filesystem::perms::none);
         },
         "Permission denied",
         [&] {
             return std::filesystem::status(lock()).permissions() == std::filesystem::perms::none;
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock().c_str(), 0600), 0); }, "not a regular file",
         [&] { return std::filesystem::is_fifo(lock()); }},
    };
    // Set by run_row_as_nobody in the child's environment. The child then runs that single row and
    // skips the others, while a normal run goes through all of them.
    const char* only_row = std::getenv("QUORVANE_NOTES_LOCK_ROW");
    for (const Case& c : cases) {
        if (only_row != nullptr && c.name != only_row) {
            continue;
        }
        if (c.name == "no permission" && ::geteuid() == 0) {
            // Root passes every permission: the row runs in this program again as "nobody".
            EXPECT_EQ(run_row_as_nobody(
                          c.name, "NotesFolder.ALockFileThatCannotBeUsedGivesWayAndIsLeftAsItIs"),
                      0)
                << "the row as an ordinary user failed";
            continue;
        }
        // Both kinds of save are tried, since they may wait for the lock for different lengths of
        // time but must give way in the same manner.
        for (const SaveOccasion occasion : {SaveOccasion::Running, SaveOccasion::Closing}) {
            SCOPED_TRACE(c.name + (occasion == SaveOccasion::Closing ? ", the close's save" : ""));
            std::filesystem::remove_all(folder());
            std::filesystem::create_directories(folder());
            write_text(outside, "outside\n");
            c.plant();
            NotesStore store = load_notes_store();
            LogCapture capture;
            // Two saves in one session, although the list expected below has one warning: the
            // second must fall back to the folder's lock again without repeating it.
            for (const auto& [slot, text] :
                 {std::pair{ProfileId::One, "typed"}, std::pair{ProfileId::Two, "and more"}}) {
                set_slot_notes(store, serial, slot, Annotations{text, {}});
                store.dirty = store.dirty || store.changed_this_session;
                run(notes_save_body(store, occasion));
                take_in_saved_notes(store);
            }
            ASSERT_EQ(capture.messages(),
                      std::vector<std::string>{"The profile notes lock file cannot be used; "
                                               "locking the settings folder instead"});
            EXPECT_EQ(capture.events()[0].field("path"), lock().string());
            EXPECT_THAT(capture.events()[0].field("reason"), testing::HasSubstr(c.reason));
            const Entries expected = {{"ABCD-EF01-2345-6789/1", Entry{"typed", {}}},
                                      {"ABCD-EF01-2345-6789/2", Entry{"and more", {}}}};
            EXPECT_EQ(std::get<Loaded>(read_notes_document(read_text(file()))).entries, expected);
            EXPECT_EQ(read_text(outside), "outside\n");
            EXPECT_TRUE(c.left_as_it_was());
            EXPECT_FALSE(store.save_failure);
        }
        std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
        // For the dangling link there is no target whose permissions could be set. The error code
        // takes that failure, which would otherwise be thrown.
        std::error_code ignored;
        std::filesystem::permissions(lock(), std::filesystem::perms::owner_all, ignored);
    }
}

// Another copy that never lets go of the lock (a stopped process holding it): a save waits once,
// then writes without the lock with a warning naming it; later saves of the session only try it;
// the close's save of a session waits less. No notes are lost.
TEST_F(NotesFolder, ALockNeverLetGoCostsOneWaitAndNeverTheNotes) {
    NotesStore store = load_notes_store();
    set_slot_notes(store, serial, ProfileId::One, Annotations{"first", {}});
    run(notes_save_body(store));
    const auto lock_path = folder() / "profile-notes.toml.lock";
    // Holds the lock from a process that is stopped, so it neither finishes nor releases it until
    // let_go is called.
    StoppedLockHolder holder(lock_path);
    ASSERT_TRUE(holder.holding());

    const std::string without =
        "Another copy of Quorvane held the profile notes lock; the notes are saved without it";
    set_slot_notes(store, serial, ProfileId::Two, Annotations{"second", {}});
    LogCapture capture;
    run(notes_save_body(store));
    ASSERT_EQ(capture.messages(), std::vector<std::string>{without});
    EXPECT_EQ(capture.events()[0].field("path"), lock_path.string());
    // The full wait of a running session's first save, five seconds. After it the notes are
    // written without the lock.
    EXPECT_EQ(capture.events()[0].field("waited"), "5000 ms");
    capture.clear();
    set_slot_notes(store, serial, ProfileId::Three, Annotations{"third", {}});
    store.dirty = true;
    run(notes_save_body(store, SaveOccasion::Closing));
    ASSERT_EQ(capture.messages(), std::vector<std::string>{without});
    // The session has already waited once in vain, so this save tries the lock a single time and
    // goes on.
    EXPECT_EQ(capture.events()[0].field("waited"), "0 ms");

    // A session whose first wait is its close's.
    NotesStore next = load_notes_store();
    // A fresh store counts as a session that hasn't waited yet. It has loaded the three slots
    // written so far, and its closing save waits 2000 ms instead of 5000.
    set_slot_notes(next, serial, ProfileId::Four, Annotations{"fourth", {}});
    next.dirty = true;
    capture.clear();
    run(notes_save_body(next, SaveOccasion::Closing));
    ASSERT_EQ(capture.messages(), std::vector<std::string>{without});
    EXPECT_EQ(capture.events()[0].field("waited"), "2000 ms");
    holder.let_go();

    // Slot 3 was saved with the closing occasion and slot 4 by the other store, so four writes
    // made in three different ways have added up in one file.
    const Entries expected = {{"ABCD-EF01-2345-6789/1", Entry{"first", {}}},
                              {"ABCD-EF01-2345-6789/2", Entry{"second", {}}},
                              {"ABCD-EF01-2345-6789/3", Entry{"third", {}}},
                              {"ABCD-EF01-2345-6789/4", Entry{"fourth", {}}}};
    EXPECT_EQ(std::get<Loaded>(read_notes_document(read_text(file()))).entries, expected);
    // Once the lock is free again it is taken, without a word.
    capture.clear();
    set_slot_notes(store, serial, ProfileId::One, Annotations{"first, again", {}});
    run(notes_save_body(store));
    EXPECT_TRUE(capture.messages().empty());
}

// The bookkeeping of the entries' bytes follows every change the store takes (edits, removals,
// another copy's entries taken in), so the bound is checked exactly without measuring the store.
TEST_F(NotesFolder, TheSizeBookkeepingFollowsEveryChange) {
    plant("version = 1\n[profiles.a]\nnotes = \"from the file \\\"quoted\\\"\"\n");
    NotesStore store = load_notes_store();
    // Compares the running total with a full measurement of the entries. The step's name goes into
    // the message, since the same check is made after several changes.
    const auto check = [&](const std::string& step) {
        EXPECT_EQ(stored_document_size(store), notes_document_size(store.entries)) << step;
    };
    check("loaded");
    // Chosen so that counting characters would give a wrong size: the tab is escaped, \xFF is
    // written as three bytes, and the trailing empty output isn't written at all.
    set_slot_notes(store, serial, ProfileId::One, Annotations{"tab\tand \xFF", {"", "b", ""}});
    check("added");
    set_slot_notes(store, serial, ProfileId::One, Annotations{"longer \\ text", {"x"}});
    check("replaced");
    run(notes_save_body(store));
    take_in_saved_notes(store);
    // Three kinds of difference at once for the take-in: a is changed, z is new, and slot 1 is the
    // same as in memory and must not be counted a second time.
    plant(
        "version = 1\n[profiles.a]\nnotes = \"changed by the other copy\"\n"
        "[profiles.z]\noutput_notes = [\"theirs\"]\n"
        "[profiles.\"ABCD-EF01-2345-6789/1\"]\nnotes = \"longer \\\\ text\"\n"
        "output_notes = [\"x\"]\n");
    set_slot_notes(store, serial, ProfileId::Two, Annotations{"two", {}});
    run(notes_save_body(store));
    take_in_saved_notes(store);
    EXPECT_EQ(store.entries.at("a").notes, "changed by the other copy");
    EXPECT_EQ(store.entries.at("z").output_notes, std::vector<std::string>{"theirs"});
    check("taken in");
    // Two ways of saying that a slot is empty, with empty outputs and with none. Either has to
    // take the whole entry out of the total, its header included.
    set_slot_notes(store, serial, ProfileId::One, Annotations{"", {"", ""}});
    set_slot_notes(store, serial, ProfileId::Two, Annotations{"", {}});
    check("removed");
    // The file exists but has no entries, so the take-in removes the remaining ones from memory
    // and the total must fall back to the size of an empty document.
    plant("version = 1\n");
    run(notes_save_body(store));
    take_in_saved_notes(store);
    EXPECT_TRUE(store.entries.empty());
    check("emptied by the other copy");
    // Filled to the bound through the bookkeeping alone: exactly the bound is kept, a byte more
    // refused.
    set_slot_notes(store, serial, ProfileId::One, largest_slot_notes());
    set_slot_notes(store, serial, ProfileId::Two,
                   notes_filling_to(store, ProfileId::Two, max_notes_file_bytes));
    ASSERT_FALSE(store.refused_too_large);
    EXPECT_EQ(stored_document_size(store), max_notes_file_bytes);
    // A single letter more than the text that reaches the bound exactly. A total that had drifted
    // by one byte in the steps before would show here or in the check above.
    Annotations more = {store.entries.at(notes_key(serial, ProfileId::Two)).notes + "x", {}};
    set_slot_notes(store, serial, ProfileId::Two, more);
    EXPECT_TRUE(store.refused_too_large);
    run(notes_save_body(store));
    EXPECT_EQ(std::filesystem::file_size(file()), max_notes_file_bytes);
}

TEST(NotesStoreWithoutFolder, WarnsAndNeverSaves) {
    // With the first variable unset and HOME empty, no configuration folder can be derived.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "");
    LogCapture capture;
    NotesStore store = load_notes_store();
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{
                  "Couldn't find the configuration directory; profile notes will not be kept"});
    EXPECT_FALSE(store.path);
    set_slot_notes(store, serial, ProfileId::One, Annotations{"x", {}});
    // The store has an unsaved change but no path, so there is nowhere to write and the body is
    // empty.
    EXPECT_TRUE(notes_save_body(store).empty());

    TempDir dir;
    // A plain file stands where a directory is needed, so creating the folder below it fails. That
    // gives the additional first warning, which names the folder.
    write_text(dir / "file", "a file where the folder should be");
    ScopedEnv blocked("XDG_CONFIG_HOME", (dir / "file").c_str());
    capture.clear();
    store = load_notes_store();
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "Couldn't create the configuration directory",
                  "Couldn't find the configuration directory; profile notes will not be kept"}));
    EXPECT_EQ(capture.events()[0].field("dir"), (dir / "file/Quorvane").string());
    EXPECT_FALSE(store.path);
}

// Files no test of the normal layout writes: the parser is never handed one it mishandles, a
// text far larger in values than any notes file is refused as unreadable (kept in place, never
// saved over), and a FIFO neither blocks the start nor is opened.
TEST_F(NotesFolder, HostileFilesNeitherCrashNorBlockAndAreKept) {
    std::string many_values = "version = 1\n[profiles.a]\nnotes = \"x\"\nextra = [";
    // The loop runs to the limit inclusive, so the array alone has one element more than a
    // document may hold. TOML allows the comma left behind the last one.
    for (std::size_t i = 0; i <= notes_value_limit; ++i) {
        many_values += "1,";
    }
    many_values += "]\n";
    const std::string not_read =
        "Couldn't read the profile notes; notes changed in this session will not be saved";
    const std::string parse_error = "The profile notes file does not parse";
    const std::string kept_aside =
        "The profile notes file could not be read; starting empty and keeping it aside";
    struct Case {
        std::string name;
        std::function<void(NotesFolder&)> setup;
        std::vector<std::string> warnings;
        std::string error;  // part of the first warning's `error`
        bool saving_disabled;
    };
    // The rows end in two ways. A text the parser refuses is moved aside and saving continues,
    // while the one with too many values and the FIFO stay where they are and saving is disabled.
    const std::vector<Case> cases = {
        {"a byte-order mark, then a table header of 20,000 parts",
         [](NotesFolder& f) { f.plant("\xEF\xBB\xBF[profiles." + deep_key(20000) + "]\n"); },
         {parse_error, kept_aside},
         "nest deeper than 128 levels",
         false},
        {"more values than any notes file holds",
         [&](NotesFolder& f) { f.plant(many_values); },
         {not_read},
         fmt::format("the document holds more than {} keys and array elements", notes_value_limit),
         true},
        {"a character toml++ cannot take",
         [](NotesFolder& f) { f.plant("\xC4\xAEo*"); },
         {parse_error, kept_aside},
         "a character that cannot stand there",
         false},
        {"a FIFO",
         [](NotesFolder& f) {
             std::filesystem::create_directories(f.folder());
             ASSERT_EQ(::mkfifo(f.file().c_str(), 0600), 0);
         },
         {not_read},
         "not a regular file",
         true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder());
        c.setup(*this);
        const bool fifo = std::filesystem::is_fifo(file());
        // Reading a FIFO without a writer would block the test itself, so its content is not
        // fetched.
        const std::string before = fifo ? "" : read_text(file());
        LogCapture capture;
        // The load runs under a guard with a time limit, because a load that opened the FIFO could
        // wait forever and would hang the whole run instead of failing one row.
        NotesStore store = finish_or_end_the_test("loading the notes (" + c.name + ")",
                                                  [] { return load_notes_store(); });
        EXPECT_EQ(capture.messages(), c.warnings) << c.name;
        ASSERT_FALSE(capture.events().empty()) << c.name;
        EXPECT_THAT(capture.events()[0].field("error"), testing::HasSubstr(c.error)) << c.name;
        EXPECT_EQ(store.saving_disabled, c.saving_disabled) << c.name;
        EXPECT_TRUE(store.entries.empty()) << c.name;
        set_slot_notes(store, serial, ProfileId::One, Annotations{"edited", {}});
        // The edit above must not lead to a write in this branch: the FIFO has to remain a FIFO
        // and the oversized text has to stay as it was.
        if (c.saving_disabled) {
            EXPECT_TRUE(notes_save_body(store).empty()) << c.name;
            EXPECT_EQ(std::filesystem::is_fifo(file()), fifo) << c.name;
            if (!fifo) {
                EXPECT_EQ(read_text(file()), before) << c.name;
            }
        } else {
            EXPECT_EQ(read_text(aside()), before) << c.name;
        }
    }
}

}  // namespace
