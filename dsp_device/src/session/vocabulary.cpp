/*
 * Turns the session's ids, setting kinds, commands, reject reasons and hardware states into text,
 * and builds the short descriptions of a command and of a connected unit. A Command first goes
 * through kind_of, which keeps its variant index and, for Set, the kind of setting; debug_text
 * then looks the index up in command_names. Most enum texts come from tables indexed by the
 * enumerator's value, so table order and enum order have to agree. The functions share no mutable
 * state.
 */
#include <array>

#include <fmt/format.h>

#include <dsp_device/session/vocabulary.hpp>

namespace dsp_device::session {

namespace {

// The assertion below compares only the counts. Moving an alternative within Command::value needs
// the same move here, or commands print under each other's names.
constexpr std::array<std::string_view, 18> command_names{"ReadProfile",
                                                         "RepairProfile",
                                                         "WriteProfile",
                                                         "ReloadActiveProfile",
                                                         "Set",
                                                         "UpgradeFirmware",
                                                         "RebaseFactory",
                                                         "ReadFlashImage",
                                                         "RestoreDefaultSettings",
                                                         "ResetDevice",
                                                         "ReadSettings",
                                                         "SetPolling",
                                                         "SignalGenerator",
                                                         "CalibrationMode",
                                                         "Calibration",
                                                         "OverrideAnalogueOutputMode",
                                                         "Reload",
                                                         "Retry"};
// Row i names alternative i: a command added without its name fails here.
static_assert(command_names.size() == std::variant_size_v<decltype(Command::value)>,
              "every Command alternative has its name");

}  // namespace

std::string debug_text(RequestId id) {
    return fmt::format("RequestId({})", id.value);
}

std::string debug_text(const DeviceId& id) {
    // Whatever is not Physical is taken to be Demo; std::get would throw std::bad_variant_access
    // if the variant held something else.
    if (const auto* physical = std::get_if<DeviceId::Physical>(&id.value)) {
        // Doubled braces are fmt's escape for one literal brace in the output.
        return fmt::format("Physical {{ model: {}, serial_number: {} }}",
                           dsp_protocol::debug_text(physical->model),
                           dsp_protocol::format_serial_number(physical->serial_number));
    }
    return fmt::format("Demo({})",
                       dsp_protocol::debug_text(std::get<DeviceId::Demo>(id.value).model));
}

std::string_view debug_text(SettingKind kind) {
    // Row order follows SettingKind's values, and at() throws std::out_of_range for a value above
    // 8. The returned view points at a string literal, so it stays valid after this local array is
    // gone.
    constexpr std::array<std::string_view, 9> names{
        "DisplayBrightness", "DisplayTimeout", "TargetFsVoltage",
        "VolumeMode",        "MasterVolume",   "ActiveProfile",
        "AudioSource",       "Mute",           "OverviewMode"};
    return names.at(static_cast<std::size_t>(kind));
}

// The setting's value is dropped: two Set commands for the same setting with different values give
// equal index and setting.
CommandKind kind_of(const Command& command) {
    CommandKind kind{command.value.index(), std::nullopt};
    if (const auto* set = std::get_if<Command::Set>(&command.value)) {
        kind.setting = set->setting.kind();
    }
    return kind;
}

// Index 4 with the setting Mute gives "Set(Mute)"; with alternate set, Mute stands indented on a
// line of its own, followed by a comma. Without a setting, alternate changes nothing.
std::string debug_text(const CommandKind& kind, bool alternate) {
    const std::string_view name = command_names.at(kind.index);
    if (!kind.setting) {
        return std::string(name);
    }
    if (alternate) {
        return fmt::format("{}(\n    {},\n)", name, debug_text(*kind.setting));
    }
    return fmt::format("{}({})", name, debug_text(*kind.setting));
}

std::string_view debug_text(RejectReason reason) {
    constexpr std::array<std::string_view, 5> names{"Superseded", "Backlogged", "Detached",
                                                    "Unsupported", "NotAccepted"};
    return names.at(static_cast<std::size_t>(reason));
}

// Runs parallel to the table in debug_text(RejectReason): value 1 is "Backlogged" there and "the
// device is busy" here. A new reason needs a row in both.
std::string_view to_string(RejectReason reason) {
    constexpr std::array<std::string_view, 5> texts{
        "superseded by a newer request", "the device is busy", "the device was disconnected",
        "not supported by this device", "the device did not accept the value"};
    return texts.at(static_cast<std::size_t>(reason));
}

std::string_view debug_text(HardwarePresence presence) {
    switch (presence) {
        case HardwarePresence::UnavailableNoFullDumpCapability:
            return "Unavailable(NoFullDumpCapability)";
        case HardwarePresence::UnavailableSettingsPageNotValid:
            return "Unavailable(SettingsPageNotValid)";
        case HardwarePresence::Unknown:
            return "Unknown";
        case HardwarePresence::Present:
            return "Present";
        case HardwarePresence::Absent:
            return "Absent";
    }
    // Reached only for a value that matches no enumerator. With no default label, compilers can
    // still warn when a new enumerator is left out of the switch.
    return "Unknown";
}

std::string debug_text(HardwarePresence presence, bool alternate) {
    const std::string_view text = debug_text(presence);
    const auto open = text.find('(');
    // Texts without a parenthesis, such as "Present", have nothing to spread over lines and are
    // returned as they are.
    if (!alternate || open == std::string_view::npos) {
        return std::string(text);
    }
    // Drops both parentheses: in "Unavailable(SettingsPageNotValid)" open is 11 and the size 33,
    // so 33 - 11 - 2 = 20 characters are taken from position 12.
    const std::string_view reason = text.substr(open + 1, text.size() - open - 2);
    return fmt::format("{}(\n    {},\n)", text.substr(0, open), reason);
}

UnitDescription describe(const ConnectedUnit& unit) {
    // Values are matched by position, so this order must follow UnitDescription; swapping two of
    // the same type would still compile.
    return UnitDescription{unit.capabilities,     unit.factory_fingerprint,
                           unit.serial_number,    unit.factory_release,
                           unit.upgrade_status,   unit.self_reset,
                           unit.firmware,         unit.model,
                           unit.restart_required, unit.mode,
                           unit.link_speed,       unit.trusted_above_table};
}

}  // namespace dsp_device::session
