// One unit's normal-mode screen over the simulated unit behind a real session, for the tests
// that drive the screen's update with messages and look at what reached the unit.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "normal_mode_support.hpp"
#include "session_harness.hpp"

namespace quorvane::screen::normal_mode::test {

namespace session = dsp_device::session;

// What the application's device bookkeeping does for this one unit: commands go to the session,
// and the unit's events come back as the screen's messages.
class Screen {
  public:
    Screen() {
        harness.start();
        unit = session::test::ready_unit();
        unit->with([](dsp_device::testing::UnitState& s) {
            s.summary_flag_word = 0x3;  // upgrade status and the combined upgrade path
        });
        harness.host->plug(unit);
        serial = session::test::serial_of(session::test::serial_a);
        EXPECT_TRUE(harness.wait_for([&] {
            return harness.count<session::DeviceEvent::Loaded>(serial) == 1 &&
                   harness.count<session::DeviceEvent::ProfileRead>(serial) == 4;
        }));
        std::scoped_lock lock(harness.mutex());
        const auto attached = harness.device_events<session::DeviceEvent::Attached>(serial).at(0);
        const auto loaded = harness.device_events<session::DeviceEvent::Loaded>(serial).at(0);
        const auto& state =
            std::get<std::shared_ptr<const session::LoadedState>>(loaded.result.value);
        entry = finish_firmware_upgrade(attached.unit, *state, false);
    }

    // Sends the update's request to the unit, if it made one.
    void perform(NormalModeUpdate update) {
        if (const Command* command = request_of(update)) {
            const auto kind = session::kind_of(*command);
            const auto id = harness.send(serial, *command);
            kinds[id.value] = kind;
            last_request = id;
        }
    }

    // Feeds every event not yet seen to the screen, answering with its follow-ups.
    void pump() {
        std::vector<NormalModeMessage> messages;
        {
            std::scoped_lock lock(harness.mutex());
            auto& events = harness.events();
            for (; seen < events.size(); ++seen) {
                const auto* device =
                    std::get_if<session::SessionEvent::Device>(&events[seen].value);
                if (device == nullptr || device->serial != serial) {
                    continue;
                }
                if (auto m = to_message(device->event)) {
                    messages.push_back(std::move(*m));
                }
            }
        }
        for (auto& m : messages) {
            perform(send(entry, std::move(m)));
        }
    }

    bool answered() { return last_request && harness.answered(serial, *last_request); }

    session::test::Harness harness;
    std::shared_ptr<dsp_device::testing::SimulatedUnit> unit;
    dsp_protocol::SerialNumber serial;
    DeviceEntry entry;

  private:
    std::optional<NormalModeMessage> to_message(const session::DeviceEvent& event) {
        if (const auto* read = std::get_if<session::DeviceEvent::ProfileRead>(&event.value)) {
            return NormalModeMessage{NormalModeMessage::ProfileLoaded{read->profile, read->slot}};
        }
        if (const auto* phase = std::get_if<session::DeviceEvent::UpgradePhase>(&event.value)) {
            return NormalModeMessage{NormalModeMessage::UpgradePhase{phase->phase}};
        }
        if (const auto* r = std::get_if<session::DeviceEvent::Reply>(&event.value)) {
            const auto kind = kinds.find(r->request.value);
            if (kind == kinds.end()) {
                return std::nullopt;
            }
            return NormalModeMessage{
                NormalModeMessage::CommandReply{result_of(r->result), kind->second}};
        }
        if (const auto* r = std::get_if<session::DeviceEvent::Rejected>(&event.value)) {
            const auto kind = kinds.find(r->request.value);
            if (kind == kinds.end()) {
                return std::nullopt;
            }
            return NormalModeMessage{NormalModeMessage::CommandRejected{r->reason, kind->second}};
        }
        return std::nullopt;
    }

    static CommandResult result_of(const session::CommandResult& result) {
        if (!result) {
            return {CommandResult::Failed{dsp_device::to_string(result.error())}};
        }
        if (const auto* upgraded = std::get_if<session::CommandOutput::Upgraded>(&result->value)) {
            return {CommandResult::UpgradeWritten{upgraded->outcome}};
        }
        return {CommandResult::Done{}};
    }

    std::size_t seen = 0;
    std::map<std::uint64_t, CommandKind> kinds;
    std::optional<session::RequestId> last_request;
};

}  // namespace quorvane::screen::normal_mode::test
