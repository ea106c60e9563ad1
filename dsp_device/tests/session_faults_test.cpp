// Every operation family against every fault a unit or the host library can give, through the
// session on the simulated unit: each request is answered exactly once with the error the device
// layer gives, the unit's flash is whole (or the slot being written is marked unfinished, which
// the unit reports as damaged), and the device task goes on serving requests.
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_device/capability/firmware/bundle.hpp>
#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/profile/profile.hpp>

#include "session_harness.hpp"

namespace dsp_device::session::test {
namespace {

using testing::BulkFault;
using testing::Fault;
using testing::UnitState;
using transport::TransportError;

using Bytes = std::vector<std::uint8_t>;
// The backup slot, where the unit copies a slot before writing it.
constexpr std::ptrdiff_t backup_slot = 0x140000;
constexpr std::ptrdiff_t backup_end = 0x180000 - 0x100;
using Answer = std::variant<DeviceEvent::Reply, DeviceEvent::Rejected>;

std::string_view fault_name(Fault fault) {
    switch (fault) {
        case Fault::Stall:
            return "stall";
        case Fault::TimeOut:
            return "time-out";
        case Fault::Disconnect:
            return "disconnect";
        case Fault::Busy:
            return "busy";
        case Fault::Io:
            return "i/o";
        case Fault::Hang:
            return "hang";
        case Fault::Short:
            return "short reply";
        case Fault::Empty:
            return "empty reply";
    }
    return "?";
}

// What the transport makes of a failed transfer, as the device layer hands it on.
DeviceError transport_error(Fault fault) {
    switch (fault) {
        case Fault::Stall:
            return DeviceError::transport(TransportError::stalled());
        case Fault::TimeOut:
            return DeviceError::transport(TransportError::timed_out());
        case Fault::Disconnect:
            return DeviceError::transport(TransportError::disconnected());
        case Fault::Busy:  // not a time-out or a stall: an I/O error with the library's text
            return DeviceError::transport(TransportError::io("Resource busy"));
        default:
            break;
    }
    ADD_FAILURE() << "no transport error for " << fault_name(fault);
    return DeviceError::decode("");
}

// A synthetic recovery image in its stored form (nibbles exchanged), for a unit whose first user
// sector is 0x33000.
capability::firmware::RebaseImage rebase_image() {
    Bytes plain(204800, 0x5A);
    const auto put = [&plain](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            plain[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    put(0, 16);  // loader words
    put(4 + 4 * 16, 0xC0FFEE42);
    put(8 + 4 * 16, capability::firmware::rebase_image_tag);
    for (auto& b : plain) {
        b = static_cast<std::uint8_t>((b << 4) | (b >> 4));
    }
    auto stored = std::make_shared<const Bytes>(std::move(plain));
    return {stored, stored->size(), 0x33000, 0xC0FFEE42};
}

// Where a fault strikes: the next control request with this number, or the bulk stream after
// this many bytes.
struct Control {
    std::uint8_t request = 0;
    bool in = false;
};
struct Bulk {
    bool in = false;
    std::size_t after_bytes = 0;
};
using Point = std::variant<Control, Bulk>;

// One operation family: its command, the unit it needs, where faults strike, and the answers
// the device layer gives where they differ from the plain transport error.
struct Operation {
    std::string name;
    std::function<Command()> command;
    std::function<void(UnitState&)> setup;
    std::vector<Point> points;
    // A stall of this control request has its own answer (a refusal).
    std::optional<std::pair<std::uint8_t, DeviceError>> refused_by_stall;
    // The answer to a short or empty reply of a control IN request (none: the reply is not
    // examined and the command succeeds).
    std::function<std::optional<DeviceError>(std::uint8_t request, Fault fault)> ends_early;
    bool writes_slot_two = false;
};

// A settings record that ends early: the parser takes exactly 10 bytes.
std::optional<DeviceError> settings_read_ends_early(Fault) {
    return DeviceError::decode("GlobalSettings expects 10 bytes of data to parse");
}

// Calibration data that ends early: half of the 100 bytes asked for, or none.
std::optional<DeviceError> calibration_read_ends_early(Fault fault) {
    return DeviceError::decode(
        fmt::format("CalibrationData expects 68 or 100 bytes of data to parse, got {}",
                    fault == Fault::Short ? 50 : 0));
}

Operation settings_write(std::string name, std::function<Command()> command, std::uint8_t request) {
    return {std::move(name),
            std::move(command),
            {},
            {Control{request, false}, Control{17, true}},
            std::nullopt,
            [](std::uint8_t, Fault fault) { return settings_read_ends_early(fault); }};
}

std::vector<Operation> operations() {
    const auto image_bytes = std::size_t{0x37C00};
    std::vector<Operation> ops;
    ops.push_back({"ReadSettings",
                   [] { return Command{Command::ReadSettings{}}; },
                   {},
                   {Control{17, true}},
                   std::nullopt,
                   [](std::uint8_t, Fault fault) { return settings_read_ends_early(fault); }});
    ops.push_back(
        {"ReadCalibration",
         [] { return Command{Command::Calibration{{capability::CalibrationOperation::Read{}}}}; },
         {},
         {Control{19, true}},
         std::nullopt,
         [](std::uint8_t, Fault fault) { return calibration_read_ends_early(fault); }});
    ops.push_back({"ReadProfile",
                   [] { return Command{Command::ReadProfile{ProfileId::Two}}; },
                   {},
                   {Control{2, true}, Bulk{true, 100'000}},
                   std::nullopt,
                   [](std::uint8_t, Fault) { return std::nullopt; }});
    ops.push_back({"RepairProfile",
                   [] { return Command{Command::RepairProfile{ProfileId::Two}}; },
                   {},
                   {Control{2, true}, Bulk{true, image_bytes - 300}},  // in the last transfer
                   std::nullopt,
                   [](std::uint8_t, Fault) { return std::nullopt; }});
    ops.push_back({"ReadFlashImage",
                   [] { return Command{Command::ReadFlashImage{}}; },
                   {},
                   {Control{255, true}, Bulk{true, 1'000'000}},
                   std::nullopt,
                   [](std::uint8_t, Fault) { return std::nullopt; }});
    ops.push_back(
        {"WriteProfile",
         [] {
             return Command{Command::WriteProfile{
                 dsp_protocol::profile::blank_profile(DeviceModel::Ostrel), ProfileId::Two}};
         },
         {},
         {Control{3, false}, Bulk{false, 100'000}},
         std::nullopt,
         {},
         true});
    ops.push_back(settings_write(
        "Set(DisplayTimeout)", [] { return Command{Command::Set{{Setting::DisplayTimeout{3}}}}; },
        11));
    ops.push_back({"Calibration(Word)",
                   [] {
                       return Command{
                           Command::Calibration{{capability::CalibrationOperation::Word{0.5F}}}};
                   },
                   {},
                   {Control{7, false}, Control{19, true}},
                   std::nullopt,
                   [](std::uint8_t, Fault fault) { return calibration_read_ends_early(fault); }});
    ops.push_back(settings_write(
        "RestoreDefaultSettings", [] { return Command{Command::RestoreDefaultSettings{}}; }, 25));
    ops.push_back({"UpgradeFirmware",
                   [] {
                       capability::firmware::FirmwareImages images;
                       images.xu316.assign(0x10000, 0x5A);
                       images.adsp = Bytes(0x8000, 0xA5);
                       return Command{Command::UpgradeFirmware{std::move(images)}};
                   },
                   [](UnitState& s) { s.summary_flag_word = 0x3; },  // status, combined path
                   {Control{36, false}, Bulk{false, 40'000}},
                   std::pair{std::uint8_t{36}, DeviceError{DeviceError::UpgradeRefused{}}},
                   {}});
    ops.push_back({"RebaseFactory",
                   [] { return Command{Command::RebaseFactory{rebase_image()}}; },
                   [](UnitState& s) {
                       s.summary_flag_word = 0x1 | 0x4;  // status, rebase
                       s.first_user_sector = 0x33000;
                       s.factory_size = 202108;
                   },
                   {Control{35, false}, Bulk{false, 40'000}},
                   std::pair{std::uint8_t{35}, DeviceError{DeviceError::RebaseRefused{}}},
                   {}});
    return ops;
}

struct Case {
    Fault fault;
    std::optional<DeviceError> expected;  // none: the command succeeds
};

// The faults that apply at a point, with the answer each must give; the disconnect comes last,
// as nothing answers after it.
std::vector<Case> cases_of(const Operation& op, const Point& point) {
    std::vector<Case> cases;
    {
        const bool in = std::visit([](const auto& p) { return p.in; }, point);
        for (const auto fault : {Fault::Stall, Fault::TimeOut, Fault::Busy, Fault::Short,
                                 Fault::Empty, Fault::Disconnect}) {
            const bool ends_early = fault == Fault::Short || fault == Fault::Empty;
            if (ends_early && !in) {
                continue;  // nothing comes back to end early
            }
            std::optional<DeviceError> expected;
            if (const auto* control = std::get_if<Control>(&point)) {
                if (ends_early) {
                    expected = op.ends_early(control->request, fault);
                } else if (fault == Fault::Stall && op.refused_by_stall &&
                           op.refused_by_stall->first == control->request) {
                    expected = op.refused_by_stall->second;
                } else {
                    expected = transport_error(fault);
                }
            } else if (fault == Fault::Short) {
                // The rest never comes: the read waits out its deadline.
                expected = DeviceError::transport(TransportError::timed_out());
            } else if (fault == Fault::Empty) {
                expected = DeviceError::transport(TransportError::io("early eof"));
            } else {
                expected = transport_error(fault);
            }
            cases.push_back({fault, expected});
        }
    }
    return cases;
}

std::string point_name(const Point& point) {
    if (const auto* control = std::get_if<Control>(&point)) {
        return fmt::format("request {}", control->request);
    }
    const auto& bulk = std::get<Bulk>(point);
    return fmt::format("bulk {} after {} bytes", bulk.in ? "IN" : "OUT", bulk.after_bytes);
}

std::string answer_text(const Answer& answer) {
    if (const auto* rejected = std::get_if<DeviceEvent::Rejected>(&answer)) {
        return fmt::format("rejected: {}", to_string(rejected->reason));
    }
    const auto& reply = std::get<DeviceEvent::Reply>(answer);
    return reply.result ? std::string("done") : to_string(reply.result.error());
}

struct Param {
    Operation op;
    Point point;
};

std::vector<Param> params() {
    std::vector<Param> out;
    for (const auto& op : operations()) {
        for (const auto& point : op.points) {
            out.push_back({op, point});
        }
    }
    return out;
}

class SessionFaults : public ::testing::TestWithParam<Param> {
  protected:
    Harness harness;
    SerialNumber a = serial_of(serial_a);
    std::shared_ptr<testing::SimulatedUnit> unit;

    void SetUp() override {
        harness.start();
        unit = ready_unit();
        if (GetParam().op.setup) {
            unit->with(GetParam().op.setup);
        }
        harness.host->plug(unit);
        ASSERT_TRUE(harness.wait_for([&] {
            return harness.count<DeviceEvent::Loaded>(a) == 1 &&
                   harness.count<DeviceEvent::ProfileRead>(a) >= 4;
        }));
        // Polling off, so that every request at the unit after this is the test's own.
        const auto off = harness.send(a, {Command::SetPolling{false}});
        ASSERT_TRUE(harness.wait_for([&] { return harness.answered(a, off); }));
    }

    Answer ask(Command command) {
        const auto id = harness.send(a, std::move(command));
        EXPECT_TRUE(harness.wait_for([&] { return harness.answered(a, id); }, 30s));
        std::scoped_lock lock(harness.mutex());
        return *harness.answer(a, id);
    }

    void inject(const Point& point, Fault fault) {
        if (const auto* control = std::get_if<Control>(&point)) {
            unit->script(control->request, fault);
        } else {
            const auto& bulk = std::get<Bulk>(point);
            unit->with([&](UnitState& s) {
                s.bulk_fault = BulkFault{bulk.in, bulk.after_bytes, fault};
            });
        }
    }
};

// Each fault once, one after another on one running task.
TEST_P(SessionFaults, EachRequestIsAnsweredOnceWithItsErrorAndTheTaskGoesOn) {
    const Operation& op = GetParam().op;
    const Point& point = GetParam().point;
    const auto flash_before = unit->with([](UnitState& s) { return s.flash; });
    const auto slot_two_before = unit->slot_image(2);
    for (const auto& c : cases_of(op, point)) {
        SCOPED_TRACE(fmt::format("{} at {}", fault_name(c.fault), point_name(point)));
        inject(point, c.fault);
        const Answer answer = ask(op.command());
        std::printf("| %-22s | %-26s | %-11s | %s\n", op.name.c_str(), point_name(point).c_str(),
                    std::string(fault_name(c.fault)).c_str(), answer_text(answer).c_str());
        const auto* reply = std::get_if<DeviceEvent::Reply>(&answer);
        ASSERT_NE(reply, nullptr) << answer_text(answer);
        if (c.expected) {
            ASSERT_FALSE(reply->result.has_value()) << "a fault reported as success";
            EXPECT_EQ(reply->result.error(), *c.expected)
                << to_string(reply->result.error()) << " where " << to_string(*c.expected)
                << " was due";
        } else {
            EXPECT_TRUE(reply->result.has_value()) << to_string(reply->result.error());
        }
        // No fault is left over for a later request.
        EXPECT_TRUE(unit->with([](UnitState& s) {
            return !s.bulk_fault && std::ranges::all_of(s.scripted, [](const auto& entry) {
                return entry.second.empty();
            });
        }));
        // The unit's flash: whole, but for the slot being written, which is either untouched or
        // marked as a write that never finished.
        auto flash = unit->with([](UnitState& s) { return s.flash; });
        if (op.writes_slot_two) {
            EXPECT_TRUE(unit->slot_image(2) == slot_two_before || unit->slot_write_unfinished(2));
            unit->set_slot_image(2, slot_two_before);
            // The unit keeps the copy of slot 2 it took before writing it in its backup slot.
            flash = unit->with([&](UnitState& s) {
                std::copy(flash_before.begin() + backup_slot, flash_before.begin() + backup_end,
                          s.flash.begin() + backup_slot);
                return s.flash;
            });
        }
        EXPECT_TRUE(flash == flash_before) << "the unit's flash changed";

        // The task goes on: the next request is served (after a disconnect, with that error).
        const Answer next = ask({Command::ReadSettings{}});
        const auto* next_reply = std::get_if<DeviceEvent::Reply>(&next);
        ASSERT_NE(next_reply, nullptr) << answer_text(next);
        if (c.fault == Fault::Disconnect) {
            ASSERT_FALSE(next_reply->result.has_value());
            EXPECT_EQ(next_reply->result.error(), transport_error(Fault::Disconnect));
        } else {
            EXPECT_TRUE(next_reply->result.has_value()) << answer_text(next);
        }
    }
    harness.host->unplug(unit);
    ASSERT_TRUE(harness.wait_for([&] { return harness.count<DeviceEvent::Detached>(a) == 1; }));
    harness.stop();
    EXPECT_TRUE(harness.every_request_answered_once());
}

INSTANTIATE_TEST_SUITE_P(Operations, SessionFaults, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<Param>& param_info) {
                             std::string name;
                             for (const char ch : param_info.param.op.name + "_" +
                                                      point_name(param_info.param.point)) {
                                 if (std::isalnum(static_cast<unsigned char>(ch)) != 0 ||
                                     ch == '_') {
                                     name += ch;
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace dsp_device::session::test
