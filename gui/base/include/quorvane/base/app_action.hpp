#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <dsp_device/connected_unit.hpp>
#include <dsp_device/error.hpp>
#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/base/chart_options.hpp>
#include <quorvane/base/menu_action.hpp>

// What a screen's update or the device bookkeeping asks of the application; `perform_action`
// carries it out. The action owns its payload.
namespace quorvane {

struct AppAction {
    struct Menu {
        MenuAction action;
    };
    // Copies the maker's support address to the clipboard.
    struct CopySupportAddress {};
    struct Toast {
        std::string text;
    };
    // A toast that replaces, in place, the earlier toast of the same setting.
    struct SettingToast {
        std::string text;
        dsp_device::session::SettingKind setting = dsp_device::session::SettingKind::MasterVolume;
    };
    struct OpenFilterEditor {};
    struct OpenTelemetry {};
    // The unit's screen has been laid out once (the first-launch fit waits for it).
    struct ScreenReady {
        dsp_device::session::DeviceId device;
    };
    struct ChartOptionsChanged {
        chart_options::ChartOptionsByType chart_options;
    };
    struct Request {
        dsp_device::session::Command command;
        dsp_protocol::SerialNumber serial_number;
    };
    struct SelfReset {
        std::uint32_t uptime_ms = 0;
        std::uint8_t count = 0;
        dsp_device::SelfResetReason reason;
    };
    // A unit's initial load has finished.
    struct DeviceConnected {
        std::uint32_t abandoned = 0;
        std::optional<SelfReset> self_reset;
        dsp_protocol::FwVersion firmware_version;
        dsp_device::session::DeviceId device;
    };
    struct DeviceDisconnected {
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    };
    struct RestartingIntoUpgrade {
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
        dsp_protocol::SerialNumber serial_number;
    };
    struct InitialLoadFailed {
        dsp_device::DeviceError error;
        dsp_protocol::SerialNumber serial_number;
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    };
    struct ProfileReadsRefused {
        std::string text;
    };
    struct UpdateInProgressAtAttach {
        dsp_protocol::SerialNumber serial_number;
    };
    struct DeviceStatusChanged {
        dsp_protocol::SerialNumber serial_number;
    };

    std::variant<Menu, CopySupportAddress, Toast, SettingToast, OpenFilterEditor, OpenTelemetry,
                 ScreenReady, ChartOptionsChanged, Request, DeviceConnected, DeviceDisconnected,
                 RestartingIntoUpgrade, InitialLoadFailed, ProfileReadsRefused,
                 UpdateInProgressAtAttach, DeviceStatusChanged>
        value;
};

}  // namespace quorvane
