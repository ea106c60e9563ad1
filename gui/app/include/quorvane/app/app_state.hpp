#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <dsp_device/session/handle.hpp>
#include <dsp_device/transport/usb.hpp>
#include <gui_widget/toast.hpp>
#include <quorvane/app/message.hpp>
#include <quorvane/base/notes_store.hpp>
#include <quorvane/base/smoke.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>
#include <quorvane/screen/filter_editor/chart/editor_chart.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>
#include <quorvane/screen/overview/overview.hpp>
#include <quorvane/screen/recovery_mode/state.hpp>
#include <quorvane/screen/telemetry/baseline.hpp>
#include <quorvane/screens/device_entry.hpp>
#include <quorvane/update/update.hpp>
#include <ui/desktop.hpp>
#include <ui/element.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/theme.hpp>
#include <ui/window.hpp>

// The application state: every window's, unit's and dialog's state, changed only by the update
// and the per-message step.
namespace quorvane {

using dsp_device::session::SessionConfig;
using dsp_device::session::SessionHandle;
using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;
using dsp_protocol::SerialNumber;

// Orders ids for the unit maps: physical units by model and serial, then demo units by model.
struct DeviceIdLess {
    bool operator()(const DeviceId& a, const DeviceId& b) const;
};

// A unit in recovery mode.
using screen::recovery_mode::RecoveryMode;

// What is kept of a request until its reply or rejection is routed.
struct PendingRequest {
    SerialNumber serial_number;
    dsp_device::session::CommandKind kind;
};

struct Devices {
    notes_store::NotesStore notes;
    std::uint64_t filter_channel = 0;
    std::uint8_t filter_editor_kind = 0;  // 0 EQ, 1 FIR, 2 crossover
    std::uint8_t filter_side = 0;         // 0 input, 1 output
    // Units the session reported attached and not yet detached.
    std::map<SerialNumber, dsp_device::session::UnitDescription> attached_units;
    std::map<DeviceId, DeviceEntry, DeviceIdLess> normal_units;
    std::map<SerialNumber, RecoveryMode> recovery_units;
    // Units that left after an upgrade was written: their next load continues it.
    std::set<SerialNumber> upgrade_continuation;
    // By request id.
    std::map<std::uint64_t, PendingRequest> pending_requests;
    // The firmware images the units' upgrades draw on; none: the build's own.
    std::shared_ptr<const std::vector<dsp_device::capability::firmware::CarriedFirmware>>
        firmware_images;
    // Whether the session has the units' signal generator arm guard word.
    bool siggen_drivable = false;
};

// A unit that could not be opened; at most one record per unit (one for units without a serial).
struct OpenFailure {
    std::string error;    // the open error's own text
    std::string message;  // what the user reads
    std::optional<SerialNumber> serial_number;
    bool firmware_too_new = false;
    dsp_protocol::FwVersion firmware;  // with firmware_too_new
    dsp_protocol::FwVersion max;       // with firmware_too_new
    std::optional<DeviceModel> model;
};

// What main hands to the application.
struct StartupInputs {
    std::optional<std::filesystem::path> log_dir;
    config::Config config;
    notes_store::NotesStore notes;
    bool usb_off = false;
    // USB is on but its library could not be started: demo units only, and one toast says so.
    bool usb_unavailable = false;
    // Firmware images in place of the build's own (a test's); none: the build's.
    std::shared_ptr<const std::vector<dsp_device::capability::firmware::CarriedFirmware>>
        firmware_images;
    // The units' signal generator arm guard the session sends (a test's; by default the build's).
    std::optional<std::uint32_t> siggen_arm_guard = build_settings::siggen_arm_guard;
};

inline constexpr std::string_view usb_unavailable_toast =
    "USB devices are unavailable; demo units still work.";

// The session's fixed options.
SessionConfig application_session_config();

struct AppState {
    // Windows.
    std::optional<ui::window::Id> filter_editor_window;
    std::optional<ui::window::Id> telemetry_window;
    ui::window::Id main_window = ui::window::Id::unique();

    Devices devices;
    std::optional<ui::SystemInformation> graphics_notice;
    std::vector<gui_widget::Toast> toasts;
    std::vector<OpenFailure> open_failures;
    screen::telemetry::TelemetryBaseline telemetry_baseline;
    std::vector<ui::window::Id> resize_echoes;
    std::optional<std::filesystem::path> log_file;
    smoke::SmokeRecord smoke;
    std::optional<AppModal> modal;
    std::optional<std::uint32_t> graphics_marker;  // main-window frames, while armed
    std::optional<ui::Instant> geometry_changed_at;
    std::array<float, 2> fit_size{};
    std::optional<ui::Instant> fit_requested_at;
    config::Config config;
    std::optional<SessionConfig> session_config;
    struct SessionInputState {
        SessionInput sender;
        std::uint8_t last_sent = 0;
    };
    std::optional<SessionInputState> session_input;
    std::optional<SessionHandle> session;
    // The downloaded update, the staging mark and the installer kept for the close.
    update::UpdateHandover update_handover;
    // The update dialog set aside while the Unsaved Changes prompt asks before the install.
    std::optional<update::UpdateDialog> set_aside_update;
    // Hosts, key and folders of the update tasks (tests point them elsewhere).
    update::UpdateSettings update_settings = update::build_update_settings();
    bool unapplied_prompt_open = false;
    bool file_dialog_open = false;
    bool main_geometry_dirty = false;
    bool filter_editor_geometry_dirty = false;
    bool graphics_logged = false;
    std::optional<DeviceId> selected_device;
    std::uint8_t telemetry_tab = 0;
    // Rises with every message that may change what the windows show.
    std::uint64_t view_version = 0;
    // Rises when only the main window's meter levels changed: it is drawn, not built, again.
    std::uint64_t redraw_version = 0;
    // The filter-editor window's chart, kept in step after every message.
    widget::chart::EditorChart editor_chart = widget::chart::initial_editor_chart();
    // The main window's overview chart, shared by every unit's screen.
    screen::overview::Overview overview;

    // The clock the update reads (tests drive their own).
    std::function<ui::Instant()> now = [] { return ui::Clock::now(); };
    // Hands an address to the desktop's browser (tests put their own).
    std::function<tl::expected<void, std::string>(std::string_view)> open_url =
        ui::desktop::open_url;
    // The USB host the session bridge runs on; none with USB off.
    std::shared_ptr<dsp_device::transport::UsbHost> usb_host;
    // The file dialogs the screens' exports ask with; none in tests that show none.
    std::shared_ptr<file_ops::FileDialogs> file_dialogs;

    ui::Task update(Message message);
    ui::Subscription subscription() const;
    std::string title(ui::window::Id window) const;
    // The window's element tree, borrowing from the state (main_window.cpp).
    ui::Element view(ui::window::Id window) const;
    ui::Theme theme(ui::window::Id window) const;

  private:
    ui::Task shortcut(const Message::Shortcut& m);
    ui::Task window_event(ui::window::Id window, WindowEvent event);
    ui::Task window_closed(ui::window::Id window);
    void window_open_failed(ui::window::Id window, const std::string& reason);
    ui::Task session_event(std::shared_ptr<SessionEvent> event);
    ui::Task device_message(DeviceMessage message);
    ui::Task modal_message(ModalMessage message);
};

// The state when the GUI loop starts (main window id given by the boot).
AppState initial_state(StartupInputs inputs, ui::window::Id main_window);

// Appends a toast with a fresh identifier.
void push_toast(AppState& state, std::string text);
// A toast for each store that refused an edit since (it held as many entries as its file can).
void tell_refused_edits(AppState& state);

// A save that yields no message, marked final so that it holds the exit.
ui::Task background(BackgroundTask task);

// The configuration save of a copy of the configuration.
ui::Task save_config(const AppState& state);

// Closes the secondary windows, then the main window.
ui::Task close_all_windows(const AppState& state);

// Whether a unit's editors await the main window's close with unsaved edits (none yet: the
// profile editor brings them).
bool any_unit_busy(const Devices& devices);

// Applies the unit's edited notes dialog (as if saved) and its open output-notes editor, then
// stores a physical unit's edited slots: for a unit whose editors go without their buttons.
void commit_open_notes(notes_store::NotesStore& store, const DeviceId& device, DeviceEntry& entry);

// For every unit, commits its open notes dialog and editor and stores edited slots of physical
// units.
void collect_edited_notes(Devices& devices);

// After every message: commits the notes editors that are not shown (`keep` names the unit whose
// editor the main window shows, if any) and stores the edited slots of physical units.
void commit_notes_edits(Devices& devices, const std::optional<DeviceId>& keep);

// Takes and clears the unit's edited marks; a physical unit's marked slots go to the store.
void store_edited_notes(notes_store::NotesStore& store, const DeviceId& device, DeviceEntry& entry);

// One batch of queued messages: each through the update and the step's follow-ups; messages
// its task yields at once are handled in the same call, after the queued ones.
std::vector<ui::Task> app_update_step(AppState& state, std::vector<ui::Message> queue);

// Keeps the filter-editor window's chart in step with the channel its open editor edits.
void refresh_editor_chart(AppState& state, const std::optional<DeviceId>& selected,
                          bool editor_open);

// Copies changed overview exclusions into the configuration (true when it did, so the caller
// saves it) and rebuilds the overview of the unit and slot on screen.
bool refresh_overview(AppState& state);

// Once the main window has opened: its size, scale and monitor, the monitor asked once more
// after 250 ms when the toolkit cannot tell it yet; ends in `Message::DisplayMetrics`.
ui::Message display_metrics_query(ui::window::Id window);

// Sends the telemetry-window flag to the session when it changed.
void publish_telemetry_window_state(AppState& state);

// While the telemetry window shows a unit whose cost estimates are stale: estimates its selected
// slot as edited and as stored on the unit.
void estimate_profile_costs(AppState& state);

// Wraps an application message for the toolkit.
inline ui::Message wrap(Message message) {
    return ui::Message::make(std::move(message));
}

}  // namespace quorvane
