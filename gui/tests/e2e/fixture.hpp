#pragma once
// What the end-to-end scenarios start from: private configuration and state folders, the
// application's start-up inputs without the first-start prompts, and simulated units whose
// flash holds named profiles.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/app/app_state.hpp>
#include <quorvane/file_ops/dialog.hpp>

#include "temp_dir.hpp"
#include "tests/e2e/driver.hpp"
#include "x_desktop.hpp"

namespace e2e {

// A unit whose four slots hold blank profiles of its model; slot 1 is named `slot_one_name` and
// its outputs are fed from the inputs. Units plugged at once need USB addresses of their own.
std::shared_ptr<dsp_device::testing::SimulatedUnit> unit_with_profiles(
    dsp_protocol::DeviceModel model, const std::string& slot_one_name,
    const std::string& serial = "0123456789ABCDEF", std::uint8_t address = 7);

// The profile a slot of the unit's flash parses to; none when it does not parse.
std::optional<dsp_protocol::profile::Profile> flash_profile(
    const dsp_device::testing::SimulatedUnit& unit, std::uint8_t slot);

// Lines joined for a failure message.
std::string joined(const std::vector<std::string>& lines);

// The unit with this serial among the normal-mode units (a physical unit's entry), if listed.
const quorvane::DeviceEntry* physical_unit(const quorvane::AppState& state,
                                           std::string_view serial);
const quorvane::DeviceEntry* first_physical(const quorvane::AppState& state);
const quorvane::DeviceEntry* first_demo(const quorvane::AppState& state);

// The first-start card's demo button and its model menu's "Ostrel", then the given steps.
std::vector<Step> after_a_demo_ostrel(std::vector<Step> then);
bool all_slots_loaded(const quorvane::DeviceEntry& entry);
// The first demo unit has loaded, its screen is laid out and measured, and the menu bar is shown.
bool demo_laid_out(Driver& d);
// Once the first physical unit has loaded with its menu bar: "EQ Filters" clicked.
Step open_filter_editor_once_loaded();
const quorvane::screen::editor::ProfileEditor* slot_editor(const quorvane::DeviceEntry* entry,
                                                           dsp_protocol::ProfileId slot);
const quorvane::screen::editor::ProfileEditor* slot_one(const quorvane::DeviceEntry* entry);
// The main window's X window id; 0 while it has none.
unsigned long main_xid(Driver& d);
// A toast with exactly this text is up (toasts are not shown to operations).
bool toast_up(const quorvane::AppState& state, std::string_view text);
// The profile notes of a slot as the editor shows them.
std::string shown_profile_notes(const quorvane::DeviceEntry& entry, dsp_protocol::ProfileId slot);
// The unit's open Profile Notes dialog, if one is open.
const quorvane::screen::normal_mode::DeviceModal::ProfileNotes* open_notes_dialog(
    const quorvane::DeviceEntry& entry);
// Once the first physical unit has loaded (and `also` holds, when given): File > Profile
// Notes..., then `act` once the dialog is open.
std::vector<Step> with_profile_notes_dialog(std::function<void(Driver&)> act,
                                            std::function<bool(Driver&)> also = nullptr);
// Once the first physical unit has loaded: File > Profile Notes..., `notes` typed into the
// dialog and "Save" clicked, then the given steps.
std::vector<Step> after_profile_notes_typed(const std::string& notes, std::vector<Step> then);

// File dialogs that answer from a script, on the caller's thread: each open or save takes the
// next answer (a path, or none for a dialog closed without a choice). A dialog with no answer
// left is closed without a choice. The requests are kept.
class ScriptedDialogs final : public quorvane::file_ops::FileDialogs {
  public:
    void answer_open(std::optional<std::filesystem::path> path);
    void answer_save(std::optional<std::filesystem::path> path);
    void open_file(quorvane::file_ops::OpenFileRequest request,
                   quorvane::file_ops::DialogDone done) override;
    void save_file(quorvane::file_ops::SaveFileRequest request,
                   quorvane::file_ops::DialogDone done) override;
    [[nodiscard]] std::size_t opened() const;
    [[nodiscard]] std::size_t saved() const;
    [[nodiscard]] std::vector<quorvane::file_ops::SaveFileRequest> save_requests() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::optional<std::filesystem::path>> opens_;
    std::deque<std::optional<std::filesystem::path>> saves_;
    std::size_t opened_ = 0;
    std::vector<quorvane::file_ops::SaveFileRequest> save_requests_;
};

class Scenario : public ::testing::Test {
  protected:
    void SetUp() override;

    [[nodiscard]] quorvane::StartupInputs inputs() const;
    [[nodiscard]] std::filesystem::path config_file() const;
    [[nodiscard]] std::filesystem::path notes_file() const;

    TempDir dir;
    std::optional<ScopedEnv> config_home;
    std::optional<ScopedEnv> state_home;
};

// A scenario on an X server of the test's own, which it starts itself: no shared display needed.
class OwnDisplayScenario : public Scenario {
  protected:
    void SetUp() override;
};

// The same for a test run once for each of a table of cases.
template <class Case>
class OwnDisplayScenarioWith : public OwnDisplayScenario,
                               public ::testing::WithParamInterface<Case> {};

// An X server of the test's own of `width` x `height` (with the keyboard layout `layout` set
// before any client connects, when one is named), DISPLAY at it and XTEST input into it; `problem`
// says what is missing, empty when all of it is there.
struct PrivateDesktop {
    PrivateDesktop(int width, int height, std::string_view layout = {});
    std::string problem;
    std::optional<desktop_test::XServer> server;
    std::optional<ScopedEnv> display;
    std::optional<desktop_test::XInput> x;
};

}  // namespace e2e
