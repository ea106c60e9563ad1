// The main window's close: the configuration and the notes are saved by final tasks, whole and
// current; a notes file of a newer program is never written.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>

#include "temp_dir.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Closes the main window of an AppState that has no real window, then reads the saved files back
// from a temporary directory. Each test fills a notes store, builds a state from it, changes
// something, and lets close_and_wait poll the close's task to its end; files may be checked only
// after that. The configuration is found through the environment, while the notes path is set by
// hand. This serial number forms the first part of the keys in the notes file.
const auto serial = *dsp_protocol::parse_serial_number("0123456789ABCDEF");

// The members are built in this order for each test: the directory comes first because both
// environment overrides take their paths from it.
class Close : public ::testing::Test {
  protected:
    TempDir dir;
    ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv state_home{"XDG_STATE_HOME", (dir / "state").c_str()};

    // Takes the notes by value and moves them into the startup inputs. The window id is freshly
    // made and belongs to no open window; the close later names it through state.main_window.
    AppState state_with(notes_store::NotesStore notes) {
        StartupInputs inputs;
        inputs.config = config::default_config();
        inputs.notes = std::move(notes);
        return initial_state(std::move(inputs), ui::window::Id::unique());
    }

    // Runs the close's task as the runtime would after the last window: until it ends.
    // Returns whether the exit was asked for at once.
    static bool close_and_wait(AppState& state) {
        ui::Task task =
            state.update(Message{Message::Window{state.main_window, {WindowEvent::Closed{}}}});
        EXPECT_TRUE(task.is_final());
        bool exit_asked = false;
        // This waker wakes nobody, so a pending task is simply polled again after a 2 ms sleep.
        const ui::Waker nothing;
        // The limit turns a save that hangs into a failed test instead of a stuck run.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            auto p = task.poll(nothing);
            if (p.kind == ui::Task::Poll::Kind::Done) {
                return exit_asked;
            }
            if (p.kind == ui::Task::Poll::Kind::Pending) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            // Outputs other than actions give null here and are dropped; a message the task emits
            // is not fed back into the state.
            if (auto* a = std::get_if<ui::Action>(&*p.output)) {
                // Stays true once an exit was seen, whatever actions follow, because polling goes
                // on until the task is done.
                exit_asked = exit_asked || std::holds_alternative<ui::action::Exit>(a->kind());
            }
        }
        ADD_FAILURE() << "the saves did not finish";
        return exit_asked;
    }
};

TEST_F(Close, AfterAMoveAndANotesEditBothFilesAreWholeAndCurrent) {
    std::filesystem::create_directories(dir / "config/Quorvane");
    notes_store::NotesStore notes;
    notes.path = dir / "config/Quorvane/profile-notes.toml";
    AppState state = state_with(std::move(notes));
    // The task of the move is kept but not polled, so a save it may carry does not run, and the
    // new position has to be written by the close.
    auto moved =
        state.update(Message{Message::Window{state.main_window, {WindowEvent::Moved{321, 123}}}});
    // A notes edit stored earlier whose save already ran: only the close's fold saves it again.
    notes_store::set_slot_notes(state.devices.notes, serial, ProfileId::Two,
                                {"woofer tuning", {"left", "right"}});
    state.devices.notes.dirty = false;

    EXPECT_TRUE(close_and_wait(state));
    const auto config_text = read_text(dir / "config/Quorvane/Quorvane.toml");
    const auto saved = config::load_config(config_text);
    EXPECT_EQ(saved.window.position.x, 321.0f);
    EXPECT_EQ(saved.window.position.y, 123.0f);
    const auto notes_text = read_text(dir / "config/Quorvane/profile-notes.toml");
    const auto read = notes_store::read_notes_document(notes_text);
    const auto* loaded = std::get_if<notes_store::Loaded>(&read);
    ASSERT_NE(loaded, nullptr) << notes_text;
    // The key is the formatted serial number, a slash and the profile's number, so ProfileId::Two
    // ends in "/2". The count is asserted first because at() throws on a missing key.
    ASSERT_EQ(loaded->entries.count("0123-4567-89AB-CDEF/2"), 1u) << notes_text;
    EXPECT_EQ(loaded->entries.at("0123-4567-89AB-CDEF/2").notes, "woofer tuning");
}

TEST_F(Close, AnOpenOutputNotesEditorIsCommittedAndSaved) {
    std::filesystem::create_directories(dir / "config/Quorvane");
    notes_store::NotesStore notes;
    notes.path = dir / "config/Quorvane/profile-notes.toml";
    AppState state = state_with(std::move(notes));
    const DeviceId unit{DeviceId::Physical{DeviceModel::Ostrel, serial}};
    DeviceEntry entry;
    dsp_device::session::UnitDescription description;
    description.serial_number = serial;
    entry.unit = description;
    // Slots are indexed from 0, so index 2 goes with ProfileId::Three. The editor below must name
    // the same profile, and the key read back ends in "/3".
    entry.slots[2].value = screen::editor::SlotState::Loaded{
        screen::editor::default_editor_state(ProfileId::Three, DeviceModel::Ostrel)};
    // The text exists only in the open editor, not in the slot's stored notes, so it reaches the
    // file only if the close commits the editor first. Index 1 is "Output 2", read back below as
    // outputs[1].
    entry.output_notes_editor = screen::editor::OutputNotesEditor{
        "Output 2", 1, ui::widget::text_editor::Content("mid driver, rear"), ProfileId::Three,
        true};
    state.devices.normal_units.emplace(unit, std::move(entry));

    EXPECT_TRUE(close_and_wait(state));
    const auto read =
        notes_store::read_notes_document(read_text(dir / "config/Quorvane/profile-notes.toml"));
    const auto* loaded = std::get_if<notes_store::Loaded>(&read);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->entries.count("0123-4567-89AB-CDEF/3"), 1u);
    const auto& outputs = loaded->entries.at("0123-4567-89AB-CDEF/3").output_notes;
    ASSERT_GE(outputs.size(), 2u);
    EXPECT_EQ(outputs[1], "mid driver, rear");
}

TEST_F(Close, ANewerNotesFileIsNeverWritten) {
    std::filesystem::create_directories(dir / "config/Quorvane");
    const auto path = dir / "config/Quorvane/profile-notes.toml";
    const std::string newer = "version = 2\n[profiles]\n";
    write_text(path, newer);
    notes_store::NotesStore notes;
    notes.path = path;
    // Set by hand rather than by reading the file above, so this test covers how the close obeys
    // the flag, not how a newer version is recognised.
    notes.saving_disabled = true;
    AppState state = state_with(std::move(notes));
    // Gives the close an edit it could write; without one, an unchanged file would prove little.
    notes_store::set_slot_notes(state.devices.notes, serial, ProfileId::One, {"edited", {}});
    // The exit must still be asked for: notes that may not be saved do not hold the application
    // open.
    EXPECT_TRUE(close_and_wait(state));
    EXPECT_EQ(read_text(path), newer);
}

}  // namespace
}  // namespace quorvane
