// The main window closed by its button while an output's notes editor is open with typed text,
// after the window was moved and resized: the run ends, the notes file holds the typed note and
// the configuration file holds the window's last geometry.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/config/config.hpp>

#include "stopped_lock_holder.hpp"
#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;

constexpr std::string_view serial = "0123456789ABCDEF";
constexpr std::string_view typed_note = "Sub left, 80 Hz corner";
constexpr ui::Point moved_to{140.0F, 60.0F};
constexpr ui::Size resized_to{1500.0F, 940.0F};

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const quorvane::screen::editor::OutputNotesEditor* open_output_notes(Driver& d) {
    const auto* entry = first_physical(d.state());
    return entry != nullptr && entry->output_notes_editor ? &*entry->output_notes_editor : nullptr;
}

// Once the unit has loaded with its output strips' notes buttons: output 1's notes editor opened
// and `typed_note` typed into it; the given step's wait holds once the editor shows it.
std::vector<Step> with_the_output_note_typed(std::string what, std::function<void(Driver&)> act) {
    return {
        {"the unit loaded with output 1's notes button",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) &&
                    d.shown().ids.contains("output-notes-0");
         },
         [](Driver& d) { d.click_id("output-notes-0"); }},
        {"output 1's notes editor open",
         [](Driver& d) { return d.shown().ids.contains("output-notes-editor"); },
         [](Driver& d) {
             d.click_id("output-notes-editor");
             d.type(typed_note);
         }},
        {std::move(what),
         [](Driver& d) {
             const auto* editor = open_output_notes(d);
             return editor != nullptr && editor->edited && editor->content.text() == typed_note;
         },
         std::move(act)},
    };
}

// The notes file, read as the next start reads it, holds the typed note as output 1's.
void expect_the_output_note_saved(const std::filesystem::path& file) {
    const auto notes = quorvane::notes_store::load_notes_store();
    const auto entry = notes.entries.find(
        quorvane::notes_store::notes_key(*dp::parse_serial_number(serial), dp::ProfileId::One));
    ASSERT_NE(entry, notes.entries.end()) << file_text(file);
    ASSERT_FALSE(entry->second.output_notes.empty());
    EXPECT_EQ(entry->second.output_notes[0], typed_note);
}

using Close = Scenario;

TEST_F(Close, AnOpenOutputNotesEditAndTheLastGeometryAreSavedByTheClose) {
    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E", std::string(serial));
    host->plug(unit);
    auto in = inputs();
    in.config.app.show_notes = true;  // the output strips carry their notes buttons
    Driver driver(std::move(in), host, nullptr);
    std::optional<ui::Rectangle> last_geometry;
    auto steps = with_the_output_note_typed(
        "the note typed into the open editor, and not yet in the notes file", [&](Driver& d) {
            EXPECT_EQ(file_text(notes_file()).find(typed_note), std::string::npos)
                << "typing into an open output-notes editor stores nothing";
            d.move_window(moved_to);
            d.resize_window(resized_to);
        });
    // The driver then presses the main window's close button.
    steps.push_back(
        {"the window moved and resized, the notes editor still open", [&](Driver& d) {
             const auto& window = d.state().config.window;
             const auto geometry = d.window_geometry();
             if (!geometry ||
                 window.position != quorvane::config::PositionTuple{moved_to.x, moved_to.y} ||
                 window.size != quorvane::config::SizeTuple{resized_to.width, resized_to.height}) {
                 return false;
             }
             last_geometry = geometry;
             return open_output_notes(d) != nullptr &&
                    d.shown().ids.contains("output-notes-editor");
         }});
    driver.script(std::move(steps));
    const auto failures = run(driver);
    ASSERT_TRUE(failures.empty()) << joined(failures);
    expect_the_output_note_saved(notes_file());

    // The configuration file holds the geometry the window had last.
    ASSERT_TRUE(last_geometry.has_value());
    EXPECT_EQ(last_geometry->x, moved_to.x);
    EXPECT_EQ(last_geometry->y, moved_to.y);
    EXPECT_EQ(last_geometry->width, resized_to.width);
    EXPECT_EQ(last_geometry->height, resized_to.height);
    const auto saved = quorvane::config::load_config(file_text(config_file())).window;
    EXPECT_EQ(saved.position.x, last_geometry->x);
    EXPECT_EQ(saved.position.y, last_geometry->y);
    EXPECT_EQ(saved.size.width, last_geometry->width);
    EXPECT_EQ(saved.size.height, last_geometry->height);
}

// Another copy that never lets go of the notes lock (a stopped process holding it): the close's
// save waits its shorter wait, writes the typed note without the lock, and the program ends. The
// time from the close request to the end is printed for the note, not asserted.
TEST_F(Close, AnOpenOutputNotesEditIsSavedByTheCloseWhileAStoppedCopyHoldsTheLock) {
    std::filesystem::create_directories(notes_file().parent_path());
    StoppedLockHolder holder(notes_file().string() + ".lock", StoppedLockHolder::Missing::is_made);
    ASSERT_TRUE(holder.holding());

    auto host = dsp_device::testing::SimulatedHost::create(0.01);
    host->plug(unit_with_profiles(dp::DeviceModel::Ostrel, "E2E", std::string(serial)));
    auto in = inputs();
    in.config.app.show_notes = true;
    Driver driver(std::move(in), host, nullptr);
    std::chrono::steady_clock::time_point closed_at;
    // The driver then presses the main window's close button.
    driver.script(with_the_output_note_typed("the note typed into the open editor", [&](Driver&) {
        closed_at = std::chrono::steady_clock::now();
    }));
    const auto failures = run(driver);
    const std::chrono::duration<double> after_close = std::chrono::steady_clock::now() - closed_at;
    holder.let_go();
    ASSERT_TRUE(failures.empty()) << joined(failures);
    std::printf("the exit took %.2f s after the close, the notes lock held by a stopped process\n",
                after_close.count());
    expect_the_output_note_saved(notes_file());
}

}  // namespace
}  // namespace e2e
