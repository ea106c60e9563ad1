/*
 * Builds the plain-text system report and the list of connected units that goes into it.
 * connected_device_list reduces the normal and recovery units in the app state to one row per
 * serial number. system_information_text then joins those rows, the build's version, the operating
 * system and hardware details and, when there is a graphics session, its lines. That session is
 * shared behind a lock, which is held only while its lines are formatted.
 */
#include <set>

#include <fmt/format.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/device_selector.hpp>
#include <quorvane/app/system_information.hpp>
#include <quorvane/build_revision.hpp>
#include <quorvane/build_settings.hpp>

namespace quorvane {
namespace {

using dsp_device::session::DeviceId;
using dsp_protocol::DeviceModel;

std::string devices_part(std::span<const ConnectedDevice> devices) {
    if (devices.empty()) {
        return "Connected devices: None";
    }
    std::vector<std::string> blocks;
    const std::string inner(32, ' ');
    for (const ConnectedDevice& device : devices) {
        // Positional arguments let the 32-space indent be passed once and used for three lines,
        // while the closing brace gets its own 28 spaces. Doubled braces print as single literal
        // ones.
        blocks.push_back(fmt::format(
            "    {{\n{0}Model: {1},\n{0}Serial number: {2},\n{0}Core firmware: v{3}.{4},\n{5}}}",
            inner, dsp_protocol::to_string(device.model),
            dsp_protocol::format_serial_number(device.serial_number), device.firmware.major,
            device.firmware.minor, std::string(28, ' ')));
    }
    return fmt::format("Connected devices: [\n{}\n]", fmt::join(blocks, ",\n"));
}

std::string system_part(const ui::SystemInformation& info) {
    // Both divisions are done in double so the fraction survives: 1610612736 bytes over 2^30 gives
    // 1.5 and prints as "1.5GiB".
    const double gib = static_cast<double>(info.memory_total) / static_cast<double>(1ULL << 30);
    // An unknown amount of used memory counts as 0 and prints as "0.0MiB", so the report cannot
    // tell it from a real zero.
    const double mib =
        static_cast<double>(info.memory_used.value_or(0)) / static_cast<double>(1ULL << 20);
    // Optional fields without a value leave their label in place with nothing after it, so the
    // report keeps the same lines on every system.
    return fmt::format(
        "OS Name: {}\nKernel: {}\nOS version: {}\nCPU: {}\nCPU core count: {}\nRAM total: "
        "{:.1f}GiB\nRAM used: {:.1f}MiB\nGraphics adapter: {}\nGraphics backend: {}",
        info.os_name.value_or(""), info.kernel.value_or(""), info.os_version.value_or(""),
        info.cpu_brand, info.cpu_cores ? fmt::format("{}", *info.cpu_cores) : std::string(), gib,
        mib, info.graphics_adapter, info.graphics_backend);
}

}  // namespace

std::string graphics_session_lines(const graphics_fallback::GraphicsSession& session) {
    // The text starts with a line break because it is appended straight after system_part, whose
    // last line has none.
    std::string lines =
        fmt::format("\nGraphics started with: {}\nGraphics drivers: {}",
                    graphics_fallback::shown_text(session.running_backend),
                    session.adapters.empty() ? std::string("not readable") : session.adapters);
    const graphics_fallback::State& state = session.files.current;
    // The failure line appears once at least one of the three records has an entry; otherwise it
    // is left out altogether.
    if (!state.failures.empty() || !state.timeouts.empty() || !state.start_crashes.empty()) {
        lines += fmt::format("\nGraphics backends failed: {}", join_graphics_details(state));
    }
    return lines;
}

std::string system_information_text(const ui::SystemInformation& info,
                                    std::span<const ConnectedDevice> devices) {
    std::string graphics;
    // Without a published session, or when the lock yields nothing, the string stays empty and the
    // report ends with the graphics backend line.
    if (graphics_fallback::graphics_session_published()) {
        if (auto session = graphics_fallback::lock_graphics_session()) {
            graphics = graphics_session_lines(**session);
        }  // the lock is released here, before the text is put together
    }
    return fmt::format("{}\nGUI version: {} ({})\n{}{}", devices_part(devices),
                       build_settings::version_text, build_settings::revision_id, system_part(info),
                       graphics);
}

// Collects the ids from both maps, has them ordered as one list, then walks that order and keeps
// the first row for each serial number. The result therefore follows the selector's order, not
// that of the maps.
std::vector<ConnectedDevice> connected_device_list(const AppState& state) {
    std::vector<DeviceId> physical;
    for (const auto& [id, entry] : state.devices.normal_units) {
        physical.push_back(id);
    }
    for (const auto& [serial, unit] : state.devices.recovery_units) {
        // Recovery units are keyed by serial number alone, so a full physical id is built from the
        // model and the serial to let them be ordered together with the normal ones.
        physical.push_back({DeviceId::Physical{unit.model, serial}});
    }
    std::vector<ConnectedDevice> list;
    std::set<dsp_protocol::SerialNumber> listed;
    for (const DeviceId& id :
         device_selector::order_device_ids(std::move(physical), false, false)) {
        const auto* unit = std::get_if<DeviceId::Physical>(&id.value);
        // insert reports false for a serial number that was seen before, which drops a unit
        // present in both maps the second time. Ids that are not physical are dropped here too.
        if (unit == nullptr || !listed.insert(unit->serial_number).second) {
            continue;
        }
        std::optional<dsp_protocol::FwVersion> firmware;
        if (const auto entry = state.devices.normal_units.find(id);
            entry != state.devices.normal_units.end()) {
            // An entry holds firmware only when its unit is a UnitDescription; for any other
            // alternative the value stays empty and the recovery map is tried next.
            if (const auto* description =
                    std::get_if<dsp_device::session::UnitDescription>(&entry->second.unit)) {
                firmware = description->firmware;
            }
        }
        // The normal entry wins when a serial number is in both maps, as the recovery version is
        // read only if nothing was found above.
        if (!firmware) {
            if (const auto recovery = state.devices.recovery_units.find(unit->serial_number);
                recovery != state.devices.recovery_units.end()) {
                firmware = recovery->second.firmware_version;
            }
        }
        // A unit whose firmware is unknown in both maps gets no row, since each row needs a
        // version to print.
        if (firmware) {
            list.push_back({unit->model, unit->serial_number, *firmware});
        }
    }
    return list;
}

}  // namespace quorvane
