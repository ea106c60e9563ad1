// A firmware upgrade of a plugged unit from the Device menu, with images the test makes in place
// of the build's: the offer names them, the progress bar and its line move as the unit takes the
// two halves, the unit restarts into the new firmware and comes back, and the program shows the
// new version with nothing more to offer.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_device/testing/simulated_unit.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
namespace firmware = dsp_device::capability::firmware;
namespace testing = dsp_device::testing;
using namespace std::chrono_literals;

constexpr std::uint16_t release_1_9 = 0x0190;
constexpr std::uint16_t release_1_10 = 0x01A0;

// Images of the combined 1.10 release's sizes, each byte telling its place.
std::vector<std::uint8_t> made_image(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    }
    return bytes;
}

const quorvane::screen::normal_mode::PhaseBar* upgrade_bar(const quorvane::DeviceEntry* entry) {
    if (entry == nullptr || !entry->normal.progress ||
        entry->normal.progress->kind !=
            quorvane::screen::normal_mode::DeviceProgress::Kind::FirmwareUpgrade) {
        return nullptr;
    }
    return std::get_if<quorvane::screen::normal_mode::PhaseBar>(&entry->normal.progress->bar);
}

// The progress line under the bar, once it shows one of these.
std::string shown_line(const Driver& d, std::string_view start) {
    for (const auto& t : d.shown().texts) {
        if (t.text.starts_with(start)) {
            return t.text;
        }
    }
    return {};
}

std::optional<dp::FwVersion> unit_firmware(const quorvane::DeviceEntry* entry) {
    if (entry == nullptr) {
        return std::nullopt;
    }
    const auto* unit = std::get_if<dsp_device::session::UnitDescription>(&entry->unit);
    return unit != nullptr ? std::optional(unit->firmware) : std::nullopt;
}

using FirmwareUpgrade = Scenario;

TEST_F(FirmwareUpgrade, ProgressMovesAndTheUnitReturnsWithTheNewVersion) {
    // The real-time clock: the unit is held in a phase while the window shows it, and the
    // upgrade's own time limits then stay far above a loaded machine's frame time.
    auto host = testing::SimulatedHost::create(1.0);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    unit->with([](testing::UnitState& s) {
        s.release = release_1_9;
        s.summary_flag_word = 0x3;  // upgrade status and the combined upgrade path
        s.upgrade_release = release_1_10;
    });
    const auto xu316 = made_image(0x31000, 0x11);
    const auto adsp = made_image(0x17710, 0x5C);
    auto inputs_with_images = inputs();
    inputs_with_images.firmware_images =
        std::make_shared<const std::vector<firmware::CarriedFirmware>>(
            std::vector<firmware::CarriedFirmware>{
                {dp::DeviceModel::Ostrel,
                 {1, 10},
                 std::make_shared<const firmware::FirmwareImages>(
                     firmware::FirmwareImages{xu316, adsp})}});
    host->plug(unit);
    Driver driver(std::move(inputs_with_images), host, nullptr);

    float first_fraction = 0.0F;
    std::string first_line;
    float second_fraction = 0.0F;
    std::string second_line;
    driver.script({
        {"the unit loaded at v1.9 with the made image offered",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) &&
                    unit_firmware(entry) == dp::FwVersion{1, 9} &&
                    toast_up(d.state(),
                             "Firmware 1.10 is available for your Ostrel - open \"Device > "
                             "Firmware\u2026\" to install it") &&
                    d.shown().has("Device");
         },
         [](Driver& d) { d.click_text("Device"); }},
        {"the Device menu", [](Driver& d) { return d.shown().has("Firmware\u2026"); },
         [](Driver& d) { d.click_text("Firmware\u2026"); }},
        {"the Firmware dialog offering v1.10",
         [](Driver& d) {
             return d.shown().has("Firmware Version:") && d.shown().has("v1.9") &&
                    d.shown().has("Upgrade to v1.10");
         },
         [](Driver& d) { d.click_text("Upgrade to v1.10"); }},
        {"the confirmation",
         [](Driver& d) {
             return d.shown().has("Upgrade Firmware") &&
                    d.shown().contains("Quorvane will install v1.10 on this device") &&
                    d.shown().has("Upgrade");
         },
         [&](Driver& d) {
             // The unit holds on once it has the DSP half, until the window has shown it.
             unit->with([](testing::UnitState& s) { s.upgrade.stick_in_state = 3; });
             d.click_text("Upgrade");
         }},
        {"the DSP half sent, shown on the bar and its line",
         [&](Driver& d) {
             const auto* bar = upgrade_bar(first_physical(d.state()));
             first_line = shown_line(d, "Sending");
             return bar != nullptr && bar->fraction > 0.0F &&
                    d.shown().has(
                        "Firmware upgrade in progress - do not turn off or disconnect "
                        "your device") &&
                    first_line.starts_with("Sending DSP firmware") &&
                    unit->with([](testing::UnitState& s) { return s.upgrade.state == 3; });
         },
         [&](Driver& d) {
             first_fraction = upgrade_bar(first_physical(d.state()))->fraction;
             // Then it takes the controller half and holds on while committing.
             unit->with([](testing::UnitState& s) { s.upgrade.stick_in_state = 4; });
         }},
        {"the controller half sent and the unit committing, the bar further on",
         [&](Driver& d) {
             const auto* bar = upgrade_bar(first_physical(d.state()));
             second_line = shown_line(d, "Verifying");
             return bar != nullptr && bar->fraction > first_fraction && !second_line.empty();
         },
         [&](Driver& d) {
             second_fraction = upgrade_bar(first_physical(d.state()))->fraction;
             unit->with([](testing::UnitState& s) { s.upgrade.stick_in_state.reset(); });
         }},
        {"the upgrade written and the unit gone to restart",
         [&](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && entry->normal.upgrade_written &&
                    d.shown().has(
                        "Firmware installed. Your device is restarting itself and will "
                        "reconnect in a moment to finish the upgrade. Keep it "
                        "connected.") &&
                    unit->with([](testing::UnitState& s) { return s.disconnected; });
         },
         [&](Driver&) { host->unplug(unit); }},
        {"the program waiting for the unit",
         [](Driver& d) {
             return first_physical(d.state()) == nullptr &&
                    d.shown().has("An update is in progress on this device. Keep it powered.");
         },
         [&](Driver&) { host->plug(unit); }},
        {"the unit back at v1.10 and loaded",
         [](Driver& d) {
             const auto* entry = first_physical(d.state());
             return entry != nullptr && all_slots_loaded(*entry) &&
                    unit_firmware(entry) == dp::FwVersion{1, 10} && !d.state().modal &&
                    !entry->normal.modal && d.shown().contains("Profile 1 (E2E)") &&
                    d.shown().has("Device");
         },
         [](Driver& d) { d.click_text("Device"); }},
        {"the Device menu again", [](Driver& d) { return d.shown().has("Firmware\u2026"); },
         [](Driver& d) { d.click_text("Firmware\u2026"); }},
        {"the Firmware dialog showing v1.10 and nothing to offer",
         [](Driver& d) {
             return d.shown().has("Firmware Version:") && d.shown().has("v1.10") &&
                    d.shown().has("No Upgrade Available") && !d.shown().contains("Upgrade to v");
         },
         [](Driver& d) { d.click_text("\u00D7"); }},
        {"the dialog closed and no request pending",
         [](Driver& d) {
             return !d.shown().has("Firmware Version:") &&
                    d.state().devices.pending_requests.empty();
         }},
    });
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_GT(second_fraction, first_fraction) << first_line << " then " << second_line;
    EXPECT_LT(driver.longest_gap(), 5s) << "the window stood still";
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
    // The unit took both halves as they were made, the DSP half first, and runs the new release.
    unit->with([&](testing::UnitState& s) {
        EXPECT_EQ(s.release, release_1_10);
        EXPECT_TRUE(s.upgrade.finished);
        EXPECT_EQ(s.upgrade.state, 5);
        ASSERT_EQ(s.upgrade.received_data.size(), 2U);
        EXPECT_TRUE(s.upgrade.received_data[0] == adsp);
        EXPECT_TRUE(s.upgrade.received_data[1] == xu316);
        EXPECT_TRUE(s.malformed.empty()) << s.malformed.front();
    });
    // Its profiles came through the restart untouched.
    const auto slot_one_profile = flash_profile(*unit, 1);
    ASSERT_TRUE(slot_one_profile.has_value());
    EXPECT_EQ(slot_one_profile->name.text(), "E2E");
}

}  // namespace
}  // namespace e2e
