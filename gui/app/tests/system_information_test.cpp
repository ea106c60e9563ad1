// The support text against a fixture, byte for byte, and the list of connected units.
#include <string>

#include <gtest/gtest.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/system_information.hpp>
#include <quorvane/build_revision.hpp>
#include <quorvane/build_settings.hpp>

namespace quorvane {
namespace {

using dsp_protocol::DeviceModel;
namespace gf = graphics_fallback;

// Fills the inputs by hand and compares the resulting text and list with exact expectations, so a
// changed label, space or comma fails a test. system_information_text writes the units, the
// version and the system block, while graphics_session_lines formats a session that the test
// passes in directly. connected_device_list reads an AppState whose normal and recovery maps share
// one serial. The helper here sets the first and last byte of a serial and leaves the rest, which
// the printed 1200-0000-0000-00AB shows as zero.
dsp_protocol::SerialNumber serial(std::uint8_t first, std::uint8_t last) {
    dsp_protocol::SerialNumber s;
    s.bytes.front() = first;
    s.bytes.back() = last;
    return s;
}

TEST(SystemInformationText, MatchesTheFixtureByteForByte) {
    ui::SystemInformation info;
    info.os_name = "Debian GNU/Linux";
    info.kernel = "6.1.0";
    info.cpu_brand = "Test CPU";
    info.cpu_cores = 8;
    // 16 shifted left by 30 is 17179869184 bytes, printed as 16.0GiB. The ULL suffix keeps the
    // shift in 64 bits, since a plain int would overflow.
    info.memory_total = 16ULL << 30;
    // Exactly 3 GiB, but used memory is printed in MiB: 3221225472 / 1048576 = 3072.0.
    info.memory_used = 3'221'225'472ULL;
    info.graphics_adapter = "llvmpipe";
    info.graphics_backend = "software";
    const std::vector<ConnectedDevice> units = {
        {DeviceModel::Ostrel, serial(0x12, 0xAB), {1, 4}},
        {DeviceModel::Pellow, serial(0, 1), {1, 10}},
    };
    // Taken from the build settings, so the expectation holds for whichever version and revision
    // is being built.
    const std::string version = fmt::format("GUI version: {} ({})\n", build_settings::version_text,
                                            build_settings::revision_id);
    const std::string system =
        "OS Name: Debian GNU/Linux\nKernel: 6.1.0\nOS version: \nCPU: Test CPU\nCPU core count: "
        "8\nRAM total: 16.0GiB\nRAM used: 3072.0MiB\nGraphics adapter: llvmpipe\nGraphics "
        "backend: software";
    // The layout is uneven and has to match: a unit opens after 4 spaces, its fields stand after
    // 32 and its closing brace after 28.
    const std::string pad32(32, ' ');
    EXPECT_EQ(system_information_text(info, units),
              "Connected devices: [\n    {\n" + pad32 + "Model: Ostrel,\n" + pad32 +
                  "Serial number: 1200-0000-0000-00AB,\n" + pad32 + "Core firmware: v1.4,\n" +
                  std::string(28, ' ') + "},\n    {\n" + pad32 + "Model: Pellow,\n" + pad32 +
                  "Serial number: 0000-0000-0000-0001,\n" + pad32 + "Core firmware: v1.10,\n" +
                  std::string(28, ' ') + "}\n]\n" + version + system)
        << "no graphics session in this process, so no graphics lines";
    // With nothing filled in, the core count stays blank like the text fields, while both memory
    // figures are still printed as zero.
    ui::SystemInformation bare;
    EXPECT_EQ(system_information_text(bare, {}),
              "Connected devices: None\n" + version +
                  "OS Name: \nKernel: \nOS version: \nCPU: \nCPU core count: \nRAM total: "
                  "0.0GiB\nRAM used: 0.0MiB\nGraphics adapter: \nGraphics backend: ");
}

TEST(SystemInformationText, GraphicsLinesOfAPublishedSession) {
    gf::GraphicsSession session;
    session.running_backend = gf::GraphicsBackend::Software;
    EXPECT_EQ(graphics_session_lines(session),
              "\nGraphics started with: software\nGraphics drivers: not readable");
    session.adapters = "i915 [8086:46a6] 6.1";
    gf::State& state = session.files.current;
    // A failure brings its own text; a timeout and a start crash carry just the backend and get
    // fixed wording. The three lists are joined in this order with semicolons.
    state.failures.push_back({gf::GraphicsBackend::Gl, "frame: the window stayed black"});
    state.timeouts.push_back(gf::GraphicsBackend::Dx12);
    state.start_crashes.push_back(gf::GraphicsBackend::Default);
    EXPECT_EQ(graphics_session_lines(session),
              "\nGraphics started with: software\nGraphics drivers: i915 [8086:46a6] 6.1\n"
              "Graphics backends failed: OpenGL: frame: the window stayed black; DX12: probe: no "
              "frame in time, once; default (Vulkan, DX12): start: closed before its first "
              "frame, once");
}

TEST(ConnectedDeviceList, ListsEachPhysicalUnitOnceWithItsFirmware) {
    AppState state;
    const auto add_normal = [&](DeviceModel model, dsp_protocol::SerialNumber s,
                                dsp_protocol::FwVersion firmware) {
        dsp_device::session::UnitDescription unit;
        unit.model = model;
        unit.serial_number = s;
        unit.firmware = firmware;
        DeviceEntry entry;
        entry.unit = unit;
        state.devices.normal_units.emplace(DeviceId{DeviceId::Physical{model, s}},
                                           std::move(entry));
    };
    // Added in the opposite order to the one expected below, so the list cannot simply follow
    // insertion.
    add_normal(DeviceModel::Pellow, serial(2, 0), {1, 2});
    add_normal(DeviceModel::Ostrel, serial(1, 0), {1, 4});
    // The demo unit is left out of the expected list, because it is no physical unit.
    DeviceEntry demo;
    demo.unit = DemoUnit{DeviceModel::Ostrel};
    state.devices.normal_units.emplace(DeviceId{DeviceId::Demo{DeviceModel::Ostrel}},
                                       std::move(demo));
    // In both maps: listed once, with the normal-mode firmware.
    screen::recovery_mode::RecoveryMode both;
    // Same serial as the normal-mode Ostrel but firmware 0.9, so the 1.4 expected below shows
    // which map wins.
    both.model = DeviceModel::Ostrel;
    both.firmware_version = {0, 9};
    state.devices.recovery_units.emplace(serial(1, 0), both);
    screen::recovery_mode::RecoveryMode recovering;
    recovering.model = DeviceModel::Ostrel;
    recovering.firmware_version = {1, 0};
    state.devices.recovery_units.emplace(serial(3, 0), recovering);
    EXPECT_EQ(connected_device_list(state),
              (std::vector<ConnectedDevice>{{DeviceModel::Ostrel, serial(1, 0), {1, 4}},
                                            {DeviceModel::Pellow, serial(2, 0), {1, 2}},
                                            {DeviceModel::Ostrel, serial(3, 0), {1, 0}}}));
}

}  // namespace
}  // namespace quorvane
