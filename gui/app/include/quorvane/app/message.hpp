#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include <dsp_device/session/handle.hpp>
#include <gui_widget/toast.hpp>
#include <quorvane/app/app_modal.hpp>
#include <quorvane/app/session_input.hpp>
#include <quorvane/base/check_for_application_updates.hpp>
#include <quorvane/base/menu_action.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <quorvane/screen/recovery_mode/message.hpp>
#include <quorvane/update/download.hpp>
#include <quorvane/update/windows.hpp>
#include <ui/event.hpp>
#include <ui/system.hpp>
#include <ui/window.hpp>

// Every event the application's update handles arrives as one `Message`.
namespace quorvane {

using dsp_device::session::DeviceId;
using dsp_device::session::SessionEvent;

struct WindowEvent {
    struct Moved {
        float x = 0, y = 0;  // logical
    };
    struct Resized {
        float width = 0, height = 0;  // logical
    };
    struct CloseRequested {};
    struct Closed {};
    // The window system could not make the window; it stays closed.
    struct OpenFailed {
        std::string reason;
    };
    std::variant<Moved, Resized, CloseRequested, Closed, OpenFailed> value;
};

struct DeviceMessage {
    struct Normal {
        DeviceId device;
        screen::normal_mode::NormalModeMessage message;
    };
    struct Recovery {
        dsp_protocol::SerialNumber serial;
        screen::recovery_mode::RecoveryMessage message;
    };
    // Kind 0 editor kind (0 EQ, 1 FIR, 2 crossover), 1 side (0 input, 1 output), 2 channel.
    struct FilterEditorTarget {
        std::uint8_t kind = 0;
        std::uint64_t value = 0;
    };
    struct ProfileSavedToFile {
        struct Cancelled {};
        struct Saved {
            std::filesystem::path path;
            // What the file holds: a demo unit's editor counts as saved only while it still
            // shows these values.
            dsp_protocol::profile::Profile profile;
        };
        struct Failed {
            std::string error;
            std::filesystem::path path;
        };
        // No save dialog could be shown: the dialog error's sentence.
        struct DialogFailed {
            std::string sentence;
        };
        DeviceId device;
        dsp_protocol::ProfileId slot = dsp_protocol::ProfileId::One;
        std::variant<Cancelled, Saved, Failed, DialogFailed> outcome;
    };
    std::variant<Normal, Recovery, FilterEditorTarget, ProfileSavedToFile> value;
};

// The message of the open application dialog.
using ModalMessage = AppModalMessage;

struct DeviceSelectorMessage {
    struct Select {
        DeviceId device;
    };
    struct NewDemo {
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    };
    struct CloseDemo {
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    };
    std::variant<Select, NewDemo, CloseDemo> value;
};

// The application's three-part version.
using AppVersion = Version;

struct Message {
    struct Window {
        ui::window::Id window;
        WindowEvent event;
    };
    struct SystemInformation {
        ui::SystemInformation info;
    };
    struct FetchSystemInformation {};
    struct GraphicsBackendSelected {
        ui::SystemInformation info;
    };
    struct FramePresented {
        ui::window::Id window;
    };
    struct DisplayMetrics {
        bool monitor_known = false;
        float monitor_width = 0, monitor_height = 0;
        float window_width = 0, window_height = 0;
        float monitor_scale_factor = 1;
    };
    struct FitWindowToContent {
        std::uint32_t limit_present = 0;  // bit 0
        float limit_width = 0, limit_height = 0;
        float content_width = 0, content_height = 0;
        float margin_width = 0, margin_height = 0;
        float scale = 1;
        std::uint8_t maximized = 0;
    };
    struct Device {
        DeviceMessage message;
    };
    // A menu action, or the request to create the demo unit of a model.
    struct Menu {
        struct CreateDemo {
            dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
        };
        std::variant<MenuAction, CreateDemo> request;
    };
    struct Modal {
        ModalMessage message;
    };
    struct UnappliedChangesAnswer {
        std::uint8_t keep_editing = 0;
    };
    struct TelemetryTab {
        std::uint8_t tab = 0;
    };
    struct DismissToast {
        gui_widget::ToastId id;
    };
    // Shared so the toolkit may clone the message; the update is its only holder.
    struct Session {
        std::shared_ptr<SessionEvent> event;
    };
    struct SessionInput {
        std::optional<quorvane::SessionInput> sender;
    };
    struct Shortcut {
        enum class Kind : std::uint8_t { ZoomIn, ZoomOut, Escape };
        Kind kind = Kind::ZoomIn;
        ui::window::Id window;
    };
    struct UpdateCheckFinished {
        CheckResult result;
    };
    // Progress of the download, then its one end.
    struct UpdateDownload {
        update::DownloadEvent event;
    };
    struct UpdateStaged {
        update::StageResult result;
    };
    struct ClipboardWritten {
        tl::expected<std::string, std::string> label;  // the label, or the error
    };
    struct DeviceSelector {
        DeviceSelectorMessage message;
    };
    struct AnimationTick {};
    struct WindowGeometrySettled {};
    struct Tick {
        ui::Instant at;
    };
    struct BackgroundPanic {};

    std::variant<Window, SystemInformation, FetchSystemInformation, GraphicsBackendSelected,
                 FramePresented, DisplayMetrics, FitWindowToContent, Device, Menu, Modal,
                 UnappliedChangesAnswer, TelemetryTab, DismissToast, Session, SessionInput,
                 Shortcut, UpdateCheckFinished, UpdateDownload, UpdateStaged, ClipboardWritten,
                 DeviceSelector, AnimationTick, WindowGeometrySettled, Tick, BackgroundPanic>
        value;
};

}  // namespace quorvane
