// Faults injected once into a load or a save of a simulated unit: each ends as the application
// promises (retried and the operation completes, or a dialog that says what to do), the window
// keeps drawing, and the next save reaches the unit's flash.
#include <fstream>
#include <sstream>

#include <SDL.h>
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/base/logger.hpp>

#include "tests/e2e/driver.hpp"
#include "tests/e2e/fixture.hpp"

namespace e2e {
namespace {

namespace dp = dsp_protocol;
namespace testing = dsp_device::testing;
using quorvane::screen::editor::has_unsaved_changes;
using namespace std::chrono_literals;

constexpr std::string_view save_failed = "Error: failed to save profile to device";

enum class Ending {
    Retried,
    // The load failed: the connection-problem dialog, closed by its button, then the unit
    // replugged as it asks.
    LoadFailedDialog,
};

constexpr std::string_view ostrel_not_loaded =
    "A Ostrel has been detected, but its data could not be loaded. Try reconnecting the device, "
    "or booting it in Recovery Mode.";

struct FaultCase {
    std::string name;
    bool during_save = false;  // else during the load at plug-in
    std::function<void(testing::SimulatedUnit&)> inject;
    Ending ending = Ending::Retried;
    std::uint8_t request = 0;    // the request the fault hit, made once more than without it
    std::size_t load_count = 0;  // how often a load without the fault makes it
};

std::size_t count_of(const testing::SimulatedUnit& unit, std::uint8_t request) {
    return const_cast<testing::SimulatedUnit&>(unit).with([&](testing::UnitState& s) {
        const auto numbers = s.requests();
        return static_cast<std::size_t>(std::ranges::count(numbers, request));
    });
}

std::vector<FaultCase> cases() {
    return {
        {"StallOnAProfileRead", false,
         [](testing::SimulatedUnit& u) { u.script(2, testing::Fault::Stall); }, Ending::Retried, 2,
         4},
        {"TimeOutOnTheSave", true,
         [](testing::SimulatedUnit& u) { u.script(3, testing::Fault::TimeOut); }, Ending::Retried,
         3},
        {"BusyDuringTheSavesBulkWrite", true,
         [](testing::SimulatedUnit& u) {
             u.with([](testing::UnitState& s) {
                 s.bulk_fault = testing::BulkFault{false, 4096, testing::Fault::Busy};
             });
         },
         Ending::Retried, 3},
        // The open reads the summary whole; the load's own read gets half its 97 bytes. The load
        // fails as a whole and is not retried by itself.
        {"WrongLengthConnectSummaryInTheLoad", false,
         [](testing::SimulatedUnit& u) {
             u.script(28, u.connect_summary_reply());
             u.script(28, testing::Fault::Short);
         },
         Ending::LoadFailedDialog, 28, 2},
    };
}

// Picks `to` in the pick list that shows `from`, then saves and waits for the flash to hold it.
void edit_and_save(std::vector<Step>& steps, const std::shared_ptr<testing::SimulatedUnit>& unit,
                   std::string from, std::string to,
                   std::function<bool(const dp::profile::Profile&)> saved,
                   std::function<void()> before_save = {}) {
    steps.push_back({"the pick list showing " + from,
                     [from](Driver& d) {
                         const auto* editor = slot_one(first_physical(d.state()));
                         return editor != nullptr && !has_unsaved_changes(*editor) &&
                                !first_physical(d.state())->normal.progress && d.shown().has(from);
                     },
                     [from](Driver& d) { d.click_text(from); }});
    steps.push_back({"its option " + to, [to](Driver& d) { return d.shown().has(to); },
                     [to](Driver& d) { d.click_text(to); }});
    steps.push_back({"slot 1 edited",
                     [](Driver& d) {
                         const auto* editor = slot_one(first_physical(d.state()));
                         return editor != nullptr && has_unsaved_changes(*editor) &&
                                d.shown().has("Save Changes");
                     },
                     [before_save](Driver& d) {
                         if (before_save) {
                             before_save();
                         }
                         d.click_text("Save Changes");
                     }});
    steps.push_back({"the save done and in the flash", [unit, saved](Driver& d) {
                         const auto* entry = first_physical(d.state());
                         const auto* editor = slot_one(entry);
                         const auto flash = flash_profile(*unit, 1);
                         return editor != nullptr && !has_unsaved_changes(*editor) &&
                                !entry->normal.progress && flash && saved(*flash);
                     }});
}

class Faults : public Scenario, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EachEndsAsPromisedTheWindowKeepsDrawingAndTheNextSaveWorks) {
    const FaultCase& c = GetParam();
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    if (!c.during_save) {
        c.inject(*unit);
    }
    host->plug(unit);
    Driver driver(inputs(), host, nullptr);
    std::vector<Step> steps;
    std::size_t hit_before = 0;
    if (c.ending == Ending::LoadFailedDialog) {
        steps.push_back({"the connection-problem dialog, no slot loaded",
                         [](Driver& d) {
                             return d.shown().has("Connection Problem") &&
                                    d.shown().has(ostrel_not_loaded) &&
                                    slot_one(first_physical(d.state())) == nullptr;
                         },
                         [](Driver& d) { d.click_text("OK"); }});
        steps.push_back(
            {"the dialog closed",
             [](Driver& d) { return !d.state().modal && !d.shown().has("Connection Problem"); },
             [&](Driver&) { host->unplug(unit); }});
        steps.push_back({"the unit gone",
                         [](Driver& d) { return d.state().devices.attached_units.empty(); },
                         [&](Driver&) { host->plug(unit); }});
    }
    steps.push_back({"the unit loaded", [](Driver& d) {
                         const auto* entry = first_physical(d.state());
                         return entry != nullptr && all_slots_loaded(*entry);
                     }});
    if (c.during_save) {
        edit_and_save(
            steps, unit, "96kHz", "192kHz",
            [](const dp::profile::Profile& p) {
                return p.sampling_rate == dp::profile::SamplingRate::Sr192;
            },
            [&] {
                hit_before = count_of(*unit, c.request);
                c.inject(*unit);
            });
    }
    // The next operation: another save.
    edit_and_save(steps, unit, "Analogue", "S/PDIF", [](const dp::profile::Profile& p) {
        return p.audio_output == dp::profile::AudioOutput::Digital;
    });
    steps.push_back({"no request pending",
                     [](Driver& d) { return d.state().devices.pending_requests.empty(); },
                     [](Driver& d) { EXPECT_FALSE(toast_up(d.state(), save_failed)); }});
    driver.script(std::move(steps));
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    // The faulty request was made again: retried by the application, or after the replug.
    if (c.during_save) {
        EXPECT_GE(count_of(*unit, c.request), hit_before + 2);
    } else if (c.ending == Ending::LoadFailedDialog) {
        EXPECT_EQ(count_of(*unit, c.request), 2 * c.load_count);  // two whole loads, no retry
    } else {
        EXPECT_EQ(count_of(*unit, c.request), c.load_count + 1);
    }
    EXPECT_TRUE(unit->with([](testing::UnitState& s) {
        return !s.bulk_fault && std::ranges::all_of(s.scripted, [](const auto& entry) {
            return entry.second.empty();
        });
    })) << "an injected fault was never reached";
    EXPECT_LT(driver.longest_gap(), 5s) << "the window stood still";
    EXPECT_TRUE(driver.state().devices.pending_requests.empty());
}

INSTANTIATE_TEST_SUITE_P(Injected, Faults, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return test.param.name; });

// The log files of the scenario's private state folder, one after the other.
std::string logged_text(const std::filesystem::path& state) {
    std::string text;
    for (const auto& file : std::filesystem::directory_iterator(state / "Quorvane/logs")) {
        std::ifstream in(file.path());
        std::stringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    return text;
}

// A unit whose USB node the user may not open (no udev rule): the session retries, then the
// connection-problem dialog gives the transport failure's text and the log file the library's
// reason, as the README quotes them.
using InaccessibleUnit = Scenario;

TEST_F(InaccessibleUnit, TheDialogSaysTryAgainAndTheLogNamesTheAccessError) {
    std::optional<quorvane::LoggingGuard> logging(quorvane::init_logging());
    auto host = testing::SimulatedHost::create(0.01);
    auto unit = unit_with_profiles(dp::DeviceModel::Ostrel, "E2E");
    unit->with([](testing::UnitState& s) {
        s.open_failure = dsp_device::transport::UsbFailure{dsp_device::transport::UsbStatus::Error,
                                                           libusb_strerror(LIBUSB_ERROR_ACCESS)};
    });
    host->plug(unit);
    Driver driver(inputs(), host, nullptr);
    driver.script(
        {{"the connection-problem dialog",
          [](Driver& d) {
              return d.shown().has("Connection Problem") &&
                     d.shown().contains(
                         "A Ostrel has been detected but a connection "
                         "couldn't be made.") &&
                     d.shown().contains("Try again, or consult the logs for more details.");
          },
          [](Driver& d) { d.click_text("OK"); }},
         {"the dialog closed, no unit loaded",
          [](Driver& d) { return !d.state().modal && first_physical(d.state()) == nullptr; }}});
    const auto failures = run(driver);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    logging.reset();

    const std::string log = logged_text(dir / "state");
    const std::string reason = "error=\"usb i/o error: Access denied (insufficient permissions)\"";
    EXPECT_NE(log.find(" WARN main quorvane::quorvane: gui/app/src/app_state.cpp:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(": Failed to connect to DSP model=\"Ostrel\" " + reason + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(": Failed to connect to DSP; the session will retry model=\"Ostrel\" " +
                       reason + " retry_in="),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace e2e
