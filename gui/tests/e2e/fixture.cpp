/*
 * Supplies the end-to-end tests with their surroundings and their shared steps: simulated units
 * with profiles in flash, directories and X servers of a test's own, and file dialogs answered
 * from a queue. A test builds a unit, takes the startup inputs once SetUp has set the environment,
 * and hands the driver a list of steps, often with the opening steps from here put in front of its
 * own. The lookups return pointers into the application's state, null when nothing fits, so a step
 * can ask again each time it is tried.
 */
#include "tests/e2e/fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include <dsp_protocol/profile/parse.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/config/config.hpp>
#include <ui/runtime/platform.hpp>

namespace e2e {

namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;

// Slot 1 gets the named profile and slots 2 to 4 a blank one, written as images straight into the
// unit. The unit comes back unplugged; the caller plugs it into a host.
std::shared_ptr<testing::SimulatedUnit> unit_with_profiles(dp::DeviceModel model,
                                                           const std::string& slot_one_name,
                                                           const std::string& serial,
                                                           std::uint8_t address) {
    testing::UnitConfig config;
    config.serial = serial;
    config.device_address = address;
    // Any other model keeps the configuration's default product id. flash_profile tells the model
    // from this same id, so the two have to change together.
    if (model == dp::DeviceModel::Pellow) {
        config.product_id = quorvane::build_settings::usb_product_id_pellow;
    }
    auto unit = std::make_shared<testing::SimulatedUnit>(config);
    unit->with([](testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
    });
    const auto blank = dp::profile::blank_profile(model);
    // A copy, so that the name and the sources set below leave `blank` as it is for the other
    // three slots.
    dp::profile::Profile first = blank;
    // The name has to be one that ProfileName accepts, as the result is dereferenced straight
    // away.
    first.name = *dp::profile::ProfileName::from_text(slot_one_name);
    // Outputs fed alternately from the left and the right input, so the profile has a response.
    for (std::size_t i = 0; i < first.outputs.size(); ++i) {
        // Index 0 is Left, 1 is Right, 2 is Left again. Tests that click a source on output 1 rely
        // on it starting at Left.
        first.outputs[i].source =
            i % 2 == 0 ? dp::profile::ChannelSource::Left : dp::profile::ChannelSource::Right;
    }
    // Slots are numbered from 1 here and in flash_profile, unlike the notes in a device entry,
    // which are indexed from 0.
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        unit->set_slot_image(slot, dp::profile::write_profile_image(
                                       slot == 1 ? first : blank, dp::profile::ProfileVersion::V2));
    }
    return unit;
}

// Parses the slot's image anew on each call, so a test sees what the unit holds at that moment. An
// image that doesn't parse gives nullopt, which a waiting step can treat as not there yet.
std::optional<dp::profile::Profile> flash_profile(const testing::SimulatedUnit& unit,
                                                  std::uint8_t slot) {
    const auto image = unit.slot_image(slot);
    const auto model = unit.config().product_id == quorvane::build_settings::usb_product_id_pellow
                           ? dp::DeviceModel::Pellow
                           : dp::DeviceModel::Ostrel;
    auto parsed = dp::profile::parse_profile_image(image, model);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

// Every line ends in a newline, the last one too, so further text can be streamed after it; no
// lines give an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l + "\n";
    }
    return out;
}

// Compares parsed serial numbers, not their text. A serial that doesn't parse matches no unit and
// gives null, as does one that isn't connected.
const quorvane::DeviceEntry* physical_unit(const quorvane::AppState& state,
                                           std::string_view serial) {
    for (const auto& [id, entry] : state.devices.normal_units) {
        const auto* physical = std::get_if<quorvane::DeviceId::Physical>(&id.value);
        const auto wanted = dp::parse_serial_number(serial);
        if (physical != nullptr && wanted && physical->serial_number == *wanted) {
            return &entry;
        }
    }
    return nullptr;
}

// Takes the first in the order of normal_units and passes over demo units, so it is meant for
// tests with one physical unit; with several, use physical_unit.
const quorvane::DeviceEntry* first_physical(const quorvane::AppState& state) {
    for (const auto& [id, entry] : state.devices.normal_units) {
        if (std::holds_alternative<quorvane::DeviceId::Physical>(id.value)) {
            return &entry;
        }
    }
    return nullptr;
}

const quorvane::DeviceEntry* first_demo(const quorvane::AppState& state) {
    for (const auto& [id, entry] : state.devices.normal_units) {
        if (std::holds_alternative<quorvane::DeviceId::Demo>(id.value)) {
            return &entry;
        }
    }
    return nullptr;
}

// A slot counts as loaded once it has an editor. Steps wait for all of them before they open a
// menu or switch slots.
bool all_slots_loaded(const quorvane::DeviceEntry& entry) {
    for (const auto id : dp::all_profile_ids) {
        if (quorvane::screen::editor::loaded_editor(entry.slots, id) == nullptr) {
            return false;
        }
    }
    return true;
}

// Passes a null entry through as null, so the result of first_physical or first_demo can go in
// unchecked and one null test covers both a missing unit and an unloaded slot.
const quorvane::screen::editor::ProfileEditor* slot_editor(const quorvane::DeviceEntry* entry,
                                                           dp::ProfileId slot) {
    return entry == nullptr ? nullptr : quorvane::screen::editor::loaded_editor(entry->slots, slot);
}

const quorvane::screen::editor::ProfileEditor* slot_one(const quorvane::DeviceEntry* entry) {
    return slot_editor(entry, dp::ProfileId::One);
}

// The null test comes first because the later parts dereference the entry. "View" has to be on
// screen as well, since the fit tests click it next.
bool demo_laid_out(Driver& d) {
    const auto* demo = first_demo(d.state());
    return demo != nullptr && all_slots_loaded(*demo) && demo->normal.layout_report.has_value() &&
           d.shown().has("View");
}

// Gives 0 when there is no native handle yet; X uses 0 for "no window", so it can't be mistaken
// for a real one.
unsigned long main_xid(Driver& d) {
    return ui::runtime::native_window_handle(d.state().main_window).value_or(0);
}

bool toast_up(const quorvane::AppState& state, std::string_view text) {
    return std::ranges::any_of(state.toasts,
                               [&](const gui_widget::Toast& toast) { return toast.text == text; });
}

// Asks the editor which notes it shows, which after an import are the ones still staged and not
// yet saved.
std::string shown_profile_notes(const quorvane::DeviceEntry& entry, dp::ProfileId slot) {
    return quorvane::screen::editor::shown_notes(entry.notes.at(dp::slot_index(slot))).notes;
}

// Answers are used first in, first out, one for each dialog. Queuing nullopt has the same effect
// as queuing nothing: the application is told that no file was chosen.
void ScriptedDialogs::answer_open(std::optional<std::filesystem::path> path) {
    std::scoped_lock lock(mutex_);
    opens_.push_back(std::move(path));
}

void ScriptedDialogs::answer_save(std::optional<std::filesystem::path> path) {
    std::scoped_lock lock(mutex_);
    saves_.push_back(std::move(path));
}

void ScriptedDialogs::open_file(quorvane::file_ops::OpenFileRequest,
                                quorvane::file_ops::DialogDone done) {
    std::optional<std::filesystem::path> answer;
    {
        std::scoped_lock lock(mutex_);
        // Counted whether or not an answer is queued, so a dialog nobody expected shows up in
        // opened().
        ++opened_;
        if (!opens_.empty()) {
            answer = std::move(opens_.front());
            opens_.pop_front();
        }
    }
    // Called after the lock's scope has ended, so a callback that leads back to this object can
    // take the mutex again.
    done(std::move(answer));
}

void ScriptedDialogs::save_file(quorvane::file_ops::SaveFileRequest request,
                                quorvane::file_ops::DialogDone done) {
    std::optional<std::filesystem::path> answer;
    {
        std::scoped_lock lock(mutex_);
        // Recorded before `done` runs, so saved() counts requests, not finished files. A test that
        // needs the file has to look for it on disk.
        save_requests_.push_back(std::move(request));
        if (!saves_.empty()) {
            answer = std::move(saves_.front());
            saves_.pop_front();
        }
    }
    done(std::move(answer));
}

std::size_t ScriptedDialogs::opened() const {
    std::scoped_lock lock(mutex_);
    return opened_;
}

std::size_t ScriptedDialogs::saved() const {
    std::scoped_lock lock(mutex_);
    return save_requests_.size();
}

// Returns a copy made under the lock, so the caller can go through it while further requests come
// in.
std::vector<quorvane::file_ops::SaveFileRequest> ScriptedDialogs::save_requests() const {
    std::scoped_lock lock(mutex_);
    return save_requests_;
}

// GTEST_SKIP returns from SetUp and keeps the test's body from running, so nothing below is needed
// in that case.
void Scenario::SetUp() {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    // These have to be in place before inputs() loads the notes store and before the application
    // starts. config_file() counts on the same "config" directory.
    config_home.emplace("XDG_CONFIG_HOME", (dir / "config").c_str());
    state_home.emplace("XDG_STATE_HOME", (dir / "state").c_str());
}

// Doesn't look at DISPLAY, because the test brings its own server with a PrivateDesktop.
void OwnDisplayScenario::SetUp() {
    config_home.emplace("XDG_CONFIG_HOME", (dir / "config").c_str());
    state_home.emplace("XDG_STATE_HOME", (dir / "state").c_str());
}

// Reports failure through `problem` instead of throwing. A test has to check that it is empty
// before it uses `x`, which stays unset if the server doesn't start or the layout can't be set.
PrivateDesktop::PrivateDesktop(int width, int height, std::string_view layout) {
    server = desktop_test::XServer::start(width, height, problem);
    if (!server) {
        return;
    }
    // Set before any client connects, as a session sets it before its programs start.
    if (!layout.empty() &&
        std::system(fmt::format("setxkbmap -display {} {}", server->display(), layout).c_str()) !=
            0) {
        // A shell that can't find the program also returns a non-zero status, so a missing tool
        // ends up here too.
        problem = "setxkbmap (x11-xkb-utils) is needed";
        return;
    }
    // From here on, whatever opens the default display reaches this server, so the desktop has to
    // be made before the driver.
    display.emplace("DISPLAY", server->display().c_str());
    x.emplace(server->display());
    if (!x->connected()) {
        problem = "no XTEST on " + server->display();
    }
}

// With the startup message and the update check off, the first screen is the one the scripts wait
// for. The notes are read at the time of the call, so a test that prepares a notes file has to do
// so beforehand.
quorvane::StartupInputs Scenario::inputs() const {
    quorvane::StartupInputs in;
    in.config = quorvane::config::default_config();
    in.config.app.show_safety_message_on_startup = false;
    in.config.app.check_for_updates_on_startup = false;
    in.config.window.position = {0, 0};
    in.config.window.size = {1600, 1000};
    in.notes = quorvane::notes_store::load_notes_store();
    return in;
}

std::filesystem::path Scenario::config_file() const {
    return dir / "config/Quorvane/Quorvane.toml";
}

std::filesystem::path Scenario::notes_file() const {
    return quorvane::notes_store::load_notes_store().path.value_or(std::filesystem::path());
}

// Null both when no dialog is open and when the open one is of another kind. The pointer leads
// into `entry` and is good only while that dialog stays open.
const quorvane::screen::normal_mode::DeviceModal::ProfileNotes* open_notes_dialog(
    const quorvane::DeviceEntry& entry) {
    const auto& modal = entry.normal.modal;
    return modal ? std::get_if<quorvane::screen::normal_mode::DeviceModal::ProfileNotes>(
                       &modal->value)
                 : nullptr;
}

// `act` runs once the notes editor is on screen. `also` is an extra condition on the first step,
// asked only after the unit has loaded; an empty function counts as met.
std::vector<Step> with_profile_notes_dialog(std::function<void(Driver&)> act,
                                            std::function<bool(Driver&)> also) {
    return {
        {"the unit loaded",
         [also = std::move(also)](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) && d.shown().has("File") &&
                    (!also || also(d));
         },
         [](Driver& d) { d.click_text("File"); }},
        {"the File menu", [](Driver& d) { return d.shown().has("Profile Notes..."); },
         [](Driver& d) { d.click_text("Profile Notes..."); }},
        {"the notes dialog",
         [](Driver& d) { return d.shown().ids.contains("profile-notes-editor"); }, std::move(act)},
    };
}

std::vector<Step> after_profile_notes_typed(const std::string& notes, std::vector<Step> then) {
    // The notes are captured by value because the steps run after this function has returned, when
    // the caller's string may be gone; the export test passes a temporary.
    std::vector<Step> steps = with_profile_notes_dialog([notes](Driver& d) {
        // The click puts the keyboard in the editor; without it the typed text would have nowhere
        // to go.
        d.click_id("profile-notes-editor");
        d.type(notes);
    });
    // Waits until the editor holds the whole text, since a "Save" clicked earlier could keep only
    // part of it.
    steps.push_back({"the notes typed",
                     [notes](Driver& d) {
                         const auto* open = open_notes_dialog(*first_physical(d.state()));
                         return open != nullptr && open->content && open->content->text() == notes;
                     },
                     [](Driver& d) { d.click_text("Save"); }});
    std::move(then.begin(), then.end(), std::back_inserter(steps));
    return steps;
}

Step open_filter_editor_once_loaded() {
    return {"the unit loaded with its menu bar",
            [](Driver& d) {
                const auto* entry = first_physical(d.state());
                return entry != nullptr && all_slots_loaded(*entry) &&
                       d.shown().has("EQ Filters") && d.shown().has("Debug");
            },
            [](Driver& d) { d.click_text("EQ Filters"); }};
}

// Ends on a click, so the first step of `then` has to wait for the demo itself, as demo_laid_out
// does. "Ostrel" is looked for inside the menu alone, so the same word elsewhere on the screen
// isn't clicked.
std::vector<Step> after_a_demo_ostrel(std::vector<Step> then) {
    std::vector<Step> steps{
        {"the first-start card's demo button",
         [](Driver& d) { return d.shown().ids.contains("demo-device-button"); },
         [](Driver& d) { d.click_id("demo-device-button"); }},
        {"the model menu",
         [](Driver& d) {
             return d.shown().centre_of_text_in("Ostrel", "demo-device-menu").has_value();
         },
         [](Driver& d) { d.click_text_in("Ostrel", "demo-device-menu"); }},
    };
    std::move(then.begin(), then.end(), std::back_inserter(steps));
    return steps;
}

}  // namespace e2e
