/*
 * Runs one attached device as a single coroutine: it waits out an update already in progress,
 * loads the device's state, then loops over commands, background profile reads and telemetry
 * polls. The loop finishes one step before it picks the next, so the state in Task needs no lock
 * and device transfers from different steps do not interleave. Results leave by two routes,
 * replies through each request's responder and events through the EventSender. Setting changes can
 * outlive their command: they wait in pending_settings until a batch, a retry or a poll applies
 * them, or a restore to defaults supersedes them.
 */
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <async/interval.hpp>
#include <async/sleep.hpp>
#include <dsp_device/capability/calibration.hpp>
#include <dsp_device/capability/calibration_mode.hpp>
#include <dsp_device/capability/connect_summary.hpp>
#include <dsp_device/capability/firmware/rebase.hpp>
#include <dsp_device/capability/firmware/status.hpp>
#include <dsp_device/capability/firmware/upgrade.hpp>
#include <dsp_device/capability/full_dump.hpp>
#include <dsp_device/capability/profiles.hpp>
#include <dsp_device/capability/request.hpp>
#include <dsp_device/capability/reset.hpp>
#include <dsp_device/capability/settings.hpp>
#include <dsp_device/capability/siggen.hpp>
#include <dsp_device/device.hpp>
#include <dsp_device/log.hpp>
#include <dsp_device/session/device_task.hpp>
#include <dsp_device/session/settings.hpp>
#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/parse_error.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/stop.hpp>

#include "session/poll_health_tracker.hpp"
#include "session/profile_write_check.hpp"

namespace dsp_device::session {

namespace {

namespace fw = capability::firmware;
using Clock = std::chrono::steady_clock;

// Log targets are chosen by the kind of event rather than by this file, so messages about an
// update found at connect appear under the device and firmware targets.
constexpr std::string_view target = "dsp_device::session::device_task";
constexpr std::string_view device_target = "dsp_device::device";
constexpr std::string_view v2_target = "dsp_device::capability::firmware::v2";

// These sentences end up in DeviceError::RefusedParameters. They view literals, so the error can
// travel to the requester without the text going out of scope.
constexpr std::string_view profile_beyond_limits =
    "the profile is beyond this unit's processing limits";
constexpr std::string_view profile_wrong_model =
    "the profile's channels are not those of this unit";

std::string serial_text(const SerialNumber& serial) {
    return dsp_protocol::to_string(serial);
}

// The states in which an update still needs waiting for. settle_update_at_connect uses this both
// to decide whether to wait and to end its loop, so a new unfinished state has to be added here
// and given a time limit there.
bool in_progress(fw::UpgradeState state) {
    return state == fw::UpgradeState::Preparing || state == fw::UpgradeState::ReadyForData ||
           state == fw::UpgradeState::Receiving || state == fw::UpgradeState::Committing;
}

std::string debug_kind(const fw::FirmwareUpgradeStatus& status) {
    return std::string(dsp_protocol::debug_text(status.kind));
}

void emit_lines(const std::vector<PollLogLine>& lines) {
    for (const PollLogLine& line : lines) {
        log::emit(line.level, target, line.message, line.fields);
    }
}

// Holds what the run loop and its handlers share for one device. The handlers are member
// coroutines that refer to these fields across suspension points, so the Task must stay in place
// until the handler being awaited has ended; device_task_run keeps it in its own frame for that.
struct Task {
    Task(ConnectedUnit u, SerialNumber s, async::Receiver<DeviceRequest> r, EventSender e,
         std::optional<std::uint32_t> guard)
        : unit(std::move(u)),
          serial(s),
          requests(std::move(r)),
          events(std::move(e)),
          siggen_arm_guard(guard),
          poll_health(serial_text(s)) {}

    ConnectedUnit unit;
    SerialNumber serial;
    async::Receiver<DeviceRequest> requests;
    EventSender events;
    // Empty when no guard word was supplied, in which case signal generator commands are rejected
    // without contacting the unit.
    std::optional<std::uint32_t> siggen_arm_guard;
    // Holds one request that handle_set_batch took from the queue but could not put in its batch.
    // The run loop lists it ahead of the queue, which keeps requests in arrival order.
    std::optional<DeviceRequest> stash;
    // Profile slots still to be read in the background, with the state of the one stall retry.
    // take_load replaces the whole queue, so a reload also clears a retry that was waiting and
    // allows a new one.
    ReadQueue read_queue;
    // Setting changes accepted but not yet answered. Their responders live in here, so emptying it
    // without delivering or rejecting each entry would leave requesters without an answer.
    PendingSettings pending_settings;
    // Switched by the SetPolling command and read by the run loop before each wait. It stops
    // telemetry polls but not commands or background reads.
    bool polling = true;
    PollHealthTracker poll_health;
    SpdifLockTracker spdif;
    // Filled by take_load when the load brought a connect summary, otherwise empty. post_presence
    // turns the empty case into its own reported value.
    std::optional<HardwarePresence> hardware_presence;

    // Success and failure share this route because CommandResult can hold either. The responder is
    // moved in, so a handler can answer a request once and must return or finish afterwards.
    asio::awaitable<void> reply(Responder responder, RequestId request, CommandResult result) {
        Delivery delivery{Delivery::Reply{std::move(responder), request, std::move(result)}};
        co_await send_reply(std::move(delivery), events, serial);
    }
    // For requests turned down with a reason code instead of a device error, for example when the
    // unit lacks the capability or a change was superseded.
    asio::awaitable<void> reject(Responder responder, RequestId request, RejectReason reason) {
        Delivery delivery{Delivery::Rejection{std::move(responder), request, reason}};
        co_await send_reply(std::move(delivery), events, serial);
    }
    asio::awaitable<void> deliver(std::vector<Delivery> deliveries) {
        for (auto& delivery : deliveries) {
            co_await send_reply(std::move(delivery), events, serial);
        }
    }
    asio::awaitable<void> post(DeviceEvent event) {
        co_await events.post(serial, std::move(event));
    }

    // Resets both fields first, so nothing from an earlier load survives when the new one is a
    // recovery image or has no summary. It must run before the LoadResult is moved into a Loaded
    // event, since the move would leave it nothing to read.
    void take_load(const LoadResult& result) {
        read_queue = ReadQueue{};
        hardware_presence.reset();
        if (const auto* normal = std::get_if<std::shared_ptr<const LoadedState>>(&result.value)) {
            if ((*normal)->summary) {
                read_queue = background_read_order(*(*normal)->summary);
                hardware_presence = (*normal)->presence;
            }
        }
    }

    // Nothing is posted outside mode 0. In mode 0 one model counts as present whatever was read;
    // for the other the value kept by take_load is used, so that call has to come first.
    asio::awaitable<void> post_presence() {
        if (unit.mode != 0) {
            co_return;
        }
        const HardwarePresence presence =
            unit.model == DeviceModel::Pellow
                ? HardwarePresence::Present
                : hardware_presence.value_or(HardwarePresence::UnavailableNoFullDumpCapability);
        auto event = DeviceEvent{DeviceEvent::HardwarePresence{presence}};
        co_await post(std::move(event));
    }

    // The profile when this unit can take it: two inputs and its model's outputs, within its
    // firmware's limits and what its image holds.
    tl::expected<dsp_protocol::profile::Profile, DeviceError> checked_for_unit(
        dsp_protocol::profile::Profile profile) const {
        // The channel counts are checked first so that the later checks work on a profile of the
        // shape this model has.
        if (profile.inputs.size() != dsp_protocol::input_channel_count ||
            profile.outputs.size() != dsp_protocol::output_count(unit.model)) {
            log::emit(log::Level::Warn, target,
                      "Refusing to write a profile whose channels are not this unit's",
                      {{"serial", serial_text(serial)},
                       {"inputs", fmt::format("{}", profile.inputs.size())},
                       {"outputs", fmt::format("{}", profile.outputs.size())}});
            return tl::unexpected(DeviceError{DeviceError::RefusedParameters{profile_wrong_model}});
        }
        // Values outside the model's ranges would stop the image writer or be refused by the
        // unit's reader; they are refused before anything designs their filters.
        if (const auto sentence = out_of_range_sentence(profile, unit.model)) {
            log::emit(log::Level::Warn, target, "Refusing to write a profile the unit cannot read",
                      {{"serial", serial_text(serial)}, {"check", std::string(*sentence)}});
            return tl::unexpected(DeviceError{DeviceError::RefusedParameters{*sentence}});
        }
        // The profile is moved into profile_limits and handed back on success, so from here on the
        // returned value is the one to use. The result is what gets written, not the caller's
        // original.
        auto checked =
            dsp_protocol::profile::profile_limits(std::move(profile), unit.model, unit.firmware);
        if (!checked) {
            std::string violations;
            for (const auto& violation : checked.error()) {
                // Joins the violations with commas for the log: two of them read "first, second".
                // The requester gets the one general sentence instead.
                violations += (violations.empty() ? "" : ", ") + debug_text(violation);
            }
            log::emit(log::Level::Warn, target,
                      "Refusing to write a profile beyond this unit's limits",
                      {{"serial", serial_text(serial)}, {"violations", violations}});
            return tl::unexpected(
                DeviceError{DeviceError::RefusedParameters{profile_beyond_limits}});
        }
        // Moves the profile out of the local expected, which avoids copying it into the returned
        // one.
        return std::move(*checked);
    }

    asio::awaitable<void> handle_command(DeviceRequest request);
    asio::awaitable<void> on_read_profile(Responder responder, RequestId id,
                                          const Command::ReadProfile& read);
    asio::awaitable<void> on_repair_profile(Responder responder, RequestId id,
                                            const Command::RepairProfile& repair);
    asio::awaitable<void> on_write_profile(Responder responder, RequestId id,
                                           Command::WriteProfile& write);
    asio::awaitable<void> on_reload_active_profile(Responder responder, RequestId id,
                                                   const Command::ReloadActiveProfile& reload);
    asio::awaitable<void> on_upgrade_firmware(Responder responder, RequestId id,
                                              const Command::UpgradeFirmware& upgrade);
    asio::awaitable<void> on_rebase_factory(Responder responder, RequestId id,
                                            const Command::RebaseFactory& rebase);
    asio::awaitable<void> on_read_flash_image(Responder responder, RequestId id);
    asio::awaitable<void> on_restore_default_settings(Responder responder, RequestId id);
    asio::awaitable<void> on_reset_device(Responder responder, RequestId id);
    asio::awaitable<void> on_read_settings(Responder responder, RequestId id);
    asio::awaitable<void> on_set_polling(Responder responder, RequestId id,
                                         const Command::SetPolling& set_polling);
    asio::awaitable<void> on_signal_generator(Responder responder, RequestId id,
                                              const Command::SignalGenerator& siggen);
    asio::awaitable<void> on_calibration_mode(Responder responder, RequestId id,
                                              const Command::CalibrationMode& cal_mode);
    asio::awaitable<void> on_calibration(Responder responder, RequestId id,
                                         const Command::Calibration& calibration);
    asio::awaitable<void> on_override_analogue_output_mode(
        Responder responder, RequestId id,
        const Command::OverrideAnalogueOutputMode& override_mode);
    asio::awaitable<void> on_reload(Responder responder, RequestId id);
    asio::awaitable<void> on_retry(Responder responder, RequestId id);
    asio::awaitable<void> handle_set_batch(DeviceRequest first);
    asio::awaitable<void> background_read();
    asio::awaitable<void> stall_retry();
    asio::awaitable<void> telemetry_step();
    template <class Operation>
    asio::awaitable<tl::expected<typename Operation::Value, DeviceError>> run_with_phases(
        Operation operation);
};

// The forwarder of one upgrade's phases: every new phase becomes an UpgradePhase event.
asio::awaitable<void> forward_phases(fw::PhaseReceiver receiver, EventSender events,
                                     SerialNumber serial) {
    // The loop ends when changed() yields false, after the sender is gone. The parameters are
    // taken by value, so this coroutine owns its receiver and event sender and does not depend on
    // the Task.
    while (co_await receiver.changed()) {
        auto phase = receiver.borrow();
        // No phase has been set yet, so there is nothing to post.
        if (!phase) {
            continue;
        }
        // With nobody listening the forwarder stops early. The upgrade itself is not cut short,
        // because run_with_phases still waits for the operation.
        if (events.gone()) {
            co_return;
        }
        auto event = DeviceEvent{DeviceEvent::UpgradePhase{*phase}};
        co_await events.post(serial, std::move(event));
    }
}

// Binds the arguments of one upgrade so that run_with_phases can treat upgrades and rebases alike.
// It holds references: the unit belongs to the Task and the images to the request, which
// handle_command keeps alive until the handler has ended.
struct UpgradeOperation {
    using Value = fw::UpgradeOutcome;
    const ConnectedUnit& unit;
    const fw::FirmwareImages& images;
    asio::awaitable<tl::expected<Value, DeviceError>> operator()(fw::PhaseSender phases) const {
        co_return co_await fw::upgrade_firmware(unit, phases, images);
    }
};

struct RebaseOperation {
    // An empty success type. It gives the shared template a real value to carry, since map_result
    // passes the value of a successful result to its converter.
    struct Value {};
    const ConnectedUnit& unit;
    const fw::RebaseImage& image;
    asio::awaitable<tl::expected<Value, DeviceError>> operator()(fw::PhaseSender phases) const {
        auto result = co_await fw::rebase_factory_image(unit, phases, image);
        if (!result) {
            co_return tl::unexpected(std::move(result.error()));
        }
        // The success value of the rebase call is dropped here; the caller needs to know only that
        // it succeeded.
        co_return Value{};
    }
};

// The operation owns the only phase sender and drops it as soon as it ends, which lets the
// forwarder deliver the last phase and stop.
template <class Operation>
asio::awaitable<tl::expected<typename Operation::Value, DeviceError>> run_operation(
    Operation operation, std::optional<fw::PhaseSender> phases) {
    // The operation is a parameter of this coroutine, so it lives in the frame for as long as its
    // own call operator is suspended. Calling it on a temporary that ended sooner would leave the
    // call with dangling members.
    auto result = co_await operation(*phases);
    // The sender is in an optional so that it can be destroyed here. A plain parameter would last
    // until this frame is destroyed, which the joined await does not promise to do before the
    // forwarder finishes, and the forwarder is waiting for exactly this.
    phases.reset();
    co_return result;
}

template <class Operation>
asio::awaitable<tl::expected<typename Operation::Value, DeviceError>> Task::run_with_phases(
    Operation operation) {
    using namespace asio::experimental::awaitable_operators;
    // The channel is made on the running coroutine's executor, so the operation and the forwarder
    // are both driven from there.
    auto [sender, receiver] = fw::phase_channel(co_await asio::this_coro::executor);
    std::optional<fw::PhaseSender> owned(std::move(sender));
    auto operation_run = run_operation(std::move(operation), std::move(owned));
    auto forwarding = forward_phases(std::move(receiver), events, serial);
    // Waits for both sides, so by the time a result is returned the forwarder has ended too and
    // the phase events precede the command's reply. The forwarder yields void, which leaves the
    // operation's expected as the combined result.
    auto result = co_await (std::move(operation_run) && std::move(forwarding));
    co_return result;
}

asio::awaitable<tl::expected<capability::CalibrationData, DeviceError>> calibration_send(
    const ConnectedUnit& unit, const capability::CalibrationOperation& operation) {
    using Op = capability::CalibrationOperation;
    // A default expected<void> counts as success. An operation that matches no branch below would
    // therefore go straight on to the read.
    tl::expected<void, DeviceError> sent;
    if (const auto* w = std::get_if<Op::Word>(&operation.value)) {
        sent = co_await capability::send_calibration_word(unit, w->value);
    } else if (const auto* iw = std::get_if<Op::IndexedWord>(&operation.value)) {
        sent = co_await capability::send_calibration_indexed_word(unit, iw->index, iw->value);
    } else if (const auto* b = std::get_if<Op::Block>(&operation.value)) {
        sent = co_await capability::send_calibration_block(unit, b->bytes);
    } else if (std::holds_alternative<Op::Action>(operation.value)) {
        sent = co_await capability::send_calibration_action(unit);
    } else if (const auto* ab = std::get_if<Op::AlternateBlock>(&operation.value)) {
        sent = co_await capability::send_calibration_block_alt(unit, ab->bytes);
    } else if (const auto* lb = std::get_if<Op::LegacyBlock>(&operation.value)) {
        sent = co_await capability::send_legacy_calibration_block(unit, lb->bytes);
    }
    if (!sent) {
        co_return tl::unexpected(std::move(sent.error()));
    }
    // After a successful send the calibration data is read back, so the requester receives what
    // the unit now reports rather than an echo of what was sent. A failed send returns before this
    // read.
    co_return co_await capability::read_calibration_data(unit);
}

// Passes an error through untouched, or moves the value into to_output and wraps what comes back.
// The converter therefore runs on success alone and may take ownership of large buffers without
// copying them.
template <class T, class F>
CommandResult map_result(tl::expected<T, DeviceError> result, F to_output) {
    if (!result) {
        return tl::unexpected(std::move(result.error()));
    }
    return CommandOutput{to_output(std::move(*result))};
}

// Counterpart of map_result for calls without a value. It takes the result by const reference, so
// an error is copied into the reply.
CommandResult done_or_error(const tl::expected<void, DeviceError>& result) {
    if (!result) {
        return tl::unexpected(result.error());
    }
    return CommandOutput{CommandOutput::Done{}};
}

// Dispatches by command type and answers through the chosen handler. The request is a by-value
// parameter and so part of this coroutine's frame; handlers may keep references into its command
// while they are suspended.
asio::awaitable<void> Task::handle_command(DeviceRequest request) {
    // Moved out before the visit. One arm runs per request, so the single move inside that arm is
    // the one use of the responder.
    Responder responder = std::move(request.responder);
    const RequestId id = request.request;
    using C = Command;
    // Each arm starts its handler; the request it refers to lives until the handler ends.
    auto handler = std::visit(
        quorvane::Overloaded{
            [&](C::Set&) -> asio::awaitable<void> {
                // Set requests are batched by handle_set_batch, and the run loop sends them there.
                // Getting here means that routing was broken, so it stops instead of leaving a
                // request unanswered.
                quorvane::stop_on_broken_invariant("a Set request is handled by the run loop");
            },
            [&](C::ReadProfile& c) { return on_read_profile(std::move(responder), id, c); },
            [&](C::RepairProfile& c) { return on_repair_profile(std::move(responder), id, c); },
            [&](C::WriteProfile& c) { return on_write_profile(std::move(responder), id, c); },
            [&](C::ReloadActiveProfile& c) {
                return on_reload_active_profile(std::move(responder), id, c);
            },
            [&](C::UpgradeFirmware& c) { return on_upgrade_firmware(std::move(responder), id, c); },
            [&](C::RebaseFactory& c) { return on_rebase_factory(std::move(responder), id, c); },
            [&](C::ReadFlashImage&) { return on_read_flash_image(std::move(responder), id); },
            [&](C::RestoreDefaultSettings&) {
                return on_restore_default_settings(std::move(responder), id);
            },
            [&](C::ResetDevice&) { return on_reset_device(std::move(responder), id); },
            [&](C::ReadSettings&) { return on_read_settings(std::move(responder), id); },
            [&](C::SetPolling& c) { return on_set_polling(std::move(responder), id, c); },
            [&](C::SignalGenerator& c) { return on_signal_generator(std::move(responder), id, c); },
            [&](C::CalibrationMode& c) { return on_calibration_mode(std::move(responder), id, c); },
            [&](C::Calibration& c) { return on_calibration(std::move(responder), id, c); },
            [&](C::OverrideAnalogueOutputMode& c) {
                return on_override_analogue_output_mode(std::move(responder), id, c);
            },
            [&](C::Reload&) { return on_reload(std::move(responder), id); },
            [&](C::Retry&) { return on_retry(std::move(responder), id); }},
        request.command.value);
    // The visit only creates the handler's coroutine; awaiting it here is what runs it while the
    // request is still in scope.
    co_await std::move(handler);
}

asio::awaitable<void> Task::on_read_profile(Responder responder, RequestId id,
                                            const Command::ReadProfile& read) {
    auto bytes = co_await capability::read_profile(unit, read.slot);
    // The bytes are moved into a shared const vector, so the reply can be passed on without
    // copying the image again.
    auto output = map_result(std::move(bytes), [](auto b) {
        return CommandOutput::ProfileImage{
            std::make_shared<const std::vector<std::uint8_t>>(std::move(b))};
    });
    co_await reply(std::move(responder), id, std::move(output));
}

// Reads and parses the slot, then publishes the profile as a ProfileRead event and answers a plain
// Done. The event goes out first, so the profile has been posted by the time the requester sees
// success. On failure no event is posted and the error goes to the requester.
asio::awaitable<void> Task::on_repair_profile(Responder responder, RequestId id,
                                              const Command::RepairProfile& repair) {
    auto profile = co_await capability::read_and_parse_profile(unit, repair.slot);
    if (profile) {
        auto event = DeviceEvent{DeviceEvent::ProfileRead{
            repair.slot,
            std::make_shared<const dsp_protocol::profile::Profile>(std::move(*profile))}};
        co_await post(std::move(event));
        auto output = CommandOutput{CommandOutput::Done{}};
        co_await reply(std::move(responder), id, std::move(output));
    } else {
        // The error is formatted for the log before it is moved into the reply below.
        log::emit(log::Level::Warn, target, "Could not repair and read a torn profile",
                  {{"serial", serial_text(serial)},
                   {"profile", std::string(dsp_protocol::debug_text(repair.slot))},
                   {"error", to_string(profile.error())}});
        auto failure = tl::unexpected(std::move(profile.error()));
        co_await reply(std::move(responder), id, std::move(failure));
    }
}

// Works in four steps: check the profile against this unit, build the image, parse that image
// again, then send it. The first two refusals leave the device untouched; only the last step
// transfers anything.
asio::awaitable<void> Task::on_write_profile(Responder responder, RequestId id,
                                             Command::WriteProfile& write) {
    // The image writer takes only profiles the unit can hold; anything else is refused here,
    // before a byte is sent, rather than reaching the writer.
    auto checked = checked_for_unit(std::move(write.profile));
    if (!checked) {
        auto refused = tl::unexpected(std::move(checked.error()));
        co_await reply(std::move(responder), id, std::move(refused));
        co_return;
    }
    // The layout follows the unit's capability and not the incoming profile, so one profile can be
    // written to units of either kind.
    const auto version = unit.capabilities.profile_v2 ? dsp_protocol::profile::ProfileVersion::V2
                                                      : dsp_protocol::profile::ProfileVersion::V1;
    // Uses the profile returned by the check, as the one in the command has been moved from.
    const auto image = dsp_protocol::profile::write_profile_image(*checked, version);
    // Only an image the unit's own reader takes is sent.
    if (auto read_back = dsp_protocol::profile::parse_profile_image(image, unit.model);
        !read_back) {
        const std::string_view sentence = unreadable_image_sentence(read_back.error());
        log::emit(log::Level::Warn, target, "Refusing to write a profile the unit cannot read",
                  {{"serial", serial_text(serial)},
                   {"check", std::string(sentence)},
                   {"error", debug_text(read_back.error())}});
        auto refused = tl::unexpected(DeviceError{DeviceError::RefusedParameters{sentence}});
        co_await reply(std::move(responder), id, std::move(refused));
        co_return;
    }
    // A failure from here on is a device error and not a refused parameter, because the transfer
    // has been attempted.
    auto written = co_await capability::write_profile(unit, write.slot, image);
    auto output = done_or_error(written);
    co_await reply(std::move(responder), id, std::move(output));
}

asio::awaitable<void> Task::on_reload_active_profile(Responder responder, RequestId id,
                                                     const Command::ReloadActiveProfile& reload) {
    auto result = co_await capability::reload_active_profile(unit, reload.slot);
    auto output = done_or_error(result);
    co_await reply(std::move(responder), id, std::move(output));
}

asio::awaitable<void> Task::on_upgrade_firmware(Responder responder, RequestId id,
                                                const Command::UpgradeFirmware& upgrade) {
    // Progress reaches listeners as UpgradePhase events during this await. The run loop handles
    // nothing else until it ends, so commands sent meanwhile wait in the queue and telemetry
    // pauses.
    auto result = co_await run_with_phases(UpgradeOperation{unit, upgrade.images});
    auto output = map_result(std::move(result),
                             [](auto outcome) { return CommandOutput::Upgraded{outcome}; });
    co_await reply(std::move(responder), id, std::move(output));
}

asio::awaitable<void> Task::on_rebase_factory(Responder responder, RequestId id,
                                              const Command::RebaseFactory& rebase) {
    // Checked before any phase channel exists, so a unit without the capability gets a rejection
    // and no phase events.
    if (!unit.capabilities.rebase) {
        co_await reject(std::move(responder), id, RejectReason::Unsupported);
        co_return;
    }
    auto result = co_await run_with_phases(RebaseOperation{unit, rebase.image});
    auto output = map_result(std::move(result), [](auto) { return CommandOutput::Rebased{}; });
    co_await reply(std::move(responder), id, std::move(output));
}

asio::awaitable<void> Task::on_read_flash_image(Responder responder, RequestId id) {
    if (!unit.capabilities.full_dump) {
        co_await reject(std::move(responder), id, RejectReason::Unsupported);
        co_return;
    }
    auto dump = co_await capability::read_full_dump(unit);
    auto output = map_result(std::move(dump), [](auto b) {
        return CommandOutput::FlashImage{
            std::make_shared<const std::vector<std::uint8_t>>(std::move(b))};
    });
    co_await reply(std::move(responder), id, std::move(output));
}

// Needs the restore capability and all three settings capabilities; with one missing the command
// is rejected. Waiting setting changes are dropped only after the restore has succeeded, so a
// failed restore leaves them queued.
asio::awaitable<void> Task::on_restore_default_settings(Responder responder, RequestId id) {
    const auto& caps = unit.capabilities;
    if (!(caps.settings_restore && caps.settings_a && caps.settings_b && caps.settings_c)) {
        co_await reject(std::move(responder), id, RejectReason::Unsupported);
        co_return;
    }
    auto restored = co_await capability::restore_default_settings(unit);
    if (restored) {
        // The restore overrides every change still waiting: each is answered, once.
        auto dropped = std::exchange(pending_settings, {});
        for (auto& [kind, change] : dropped) {
            co_await reject(std::move(change.responder), change.request, RejectReason::Superseded);
        }
    }
    auto output =
        map_result(std::move(restored), [](auto r) { return CommandOutput::Settings{r}; });
    co_await reply(std::move(responder), id, std::move(output));
}

asio::awaitable<void> Task::on_reset_device(Responder responder, RequestId id) {
    if (!unit.capabilities.restart) {
        co_await reject(std::move(responder), id, RejectReason::Unsupported);
        co_return;
    }
    auto output = done_or_error(co_await capability::reset_device(unit));
    co_await reply(std::move(responder), id, std::move(output));
}

asio::awaitable<void> Task::on_read_settings(Responder responder, RequestId id) {
    auto readout = co_await capability::read_settings(unit);
    auto output = map_result(std::move(readout), [](auto r) { return CommandOutput::Settings{r}; });
    co_await reply(std::move(responder), id, std::move(output));
}

// Touches no device. The run loop reads the flag when it builds its next wait, so a poll already
// due is held back as soon as this command ends.
asio::awaitable<void> Task::on_set_polling(Responder responder, RequestId id,
                                           const Command::SetPolling& set_polling) {
    polling = set_polling.enabled;
    auto output = CommandOutput{CommandOutput::Done{}};
    co_await reply(std::move(responder), id, std::move(output));
}

// Arms the unit, then carries out one action and answers with the resulting state. Each step runs
// only if the one before it succeeded, and the first error becomes the reply. A change of branch
// must keep result assigned on each path.
asio::awaitable<void> Task::on_signal_generator(Responder responder, RequestId id,
                                                const Command::SignalGenerator& siggen) {
    // Without the guard word the unit would only refuse the arm.
    if (!unit.capabilities.signal_generator || !siggen_arm_guard) {
        co_await reject(std::move(responder), id, RejectReason::Unsupported);
        co_return;
    }
    CommandResult result;
    // The arm comes before each action, including a stop or a plain state read.
    auto armed = co_await capability::siggen_arm(unit, *siggen_arm_guard);
    using A = capability::SignalGeneratorAction;
    const auto state_output = [](auto state) {
        return CommandOutput::SignalGenerator{std::optional(state)};
    };
    if (!armed) {
        result = tl::unexpected(std::move(armed.error()));
    } else if (const auto* configure = std::get_if<A::Configure>(&siggen.action.value)) {
        auto sent = co_await capability::siggen_configure(unit, configure->parameters);
        if (!sent) {
            result = tl::unexpected(std::move(sent.error()));
        } else {
            // The state is read back after configuring, so the reply shows what the unit reports
            // and not the parameters that were requested.
            result = map_result(co_await capability::siggen_read_state(unit), state_output);
        }
    } else if (std::holds_alternative<A::Stop>(siggen.action.value)) {
        auto stopped = co_await capability::siggen_stop(unit);
        // A stop answers with an empty state and does no further read, which tells it apart from
        // the other actions.
        result = stopped ? CommandResult{CommandOutput{CommandOutput::SignalGenerator{}}}
                         : CommandResult{tl::unexpected(std::move(stopped.error()))};
    } else {
        // Any action other than Configure and Stop lands here and just reads the state.
        result = map_result(co_await capability::siggen_read_state(unit), state_output);
    }
    co_await reply(std::move(responder), id, std::move(result));
}

// Enters calibration mode, performs the requested step, then reads the state back for the reply.
// The first failure ends the sequence and is reported in place of a state.
asio::awaitable<void> Task::on_calibration_mode(Responder responder, RequestId id,
                                                const Command::CalibrationMode& cal_mode) {
    // The capability alone is not enough: probe_capabilities also records whether the unit
    // answered a state request. Before a load has recorded that, value_or(false) makes the command
    // unsupported.
    if (!unit.capabilities.calibration_mode ||
        !unit.caches->calibration_mode_present().value_or(false)) {
        co_await reject(std::move(responder), id, RejectReason::Unsupported);
        co_return;
    }
    using A = capability::CalibrationModeAction;
    const auto to_output = [](auto state) { return CommandOutput::CalibrationMode{state}; };
    CommandResult result;
    auto entered = co_await capability::calibration_mode_enter(unit);
    if (!entered) {
        result = tl::unexpected(std::move(entered.error()));
    } else {
        // Starts as success, so an action that is neither Configure nor Leave skips straight to
        // the state read.
        tl::expected<void, DeviceError> step;
        if (const auto* configure = std::get_if<A::Configure>(&cal_mode.action.value)) {
            step = co_await capability::calibration_mode_configure(unit, configure->parameters);
        } else if (std::holds_alternative<A::Leave>(cal_mode.action.value)) {
            step = co_await capability::calibration_mode_leave(unit);
        }
        if (!step) {
            result = tl::unexpected(std::move(step.error()));
        } else {
            result = map_result(co_await capability::read_calibration_mode_state(unit), to_output);
        }
    }
    co_await reply(std::move(responder), id, std::move(result));
}

asio::awaitable<void> Task::on_calibration(Responder responder, RequestId id,
                                           const Command::Calibration& calibration) {
    using Op = capability::CalibrationOperation;
    const auto& operation = calibration.operation.value;
    // The format number splits units into two groups at 100: at 99 a Word is allowed and an
    // IndexedWord is rejected, at 100 it is the other way round. Read, Block, AlternateBlock and
    // Action pass whatever the format is.
    const std::size_t format = capability::calibration_format(unit);
    bool allowed = true;
    if (std::holds_alternative<Op::Word>(operation)) {
        allowed = format < 100;
    } else if (std::holds_alternative<Op::IndexedWord>(operation)) {
        allowed = format >= 100;
    } else if (std::holds_alternative<Op::LegacyBlock>(operation)) {
        // This check is awaited because its answer may need the device, so it is made only for the
        // operation that depends on it.
        allowed = co_await capability::supports_legacy_calibration_block(unit);
    }
    if (!allowed) {
        co_await reject(std::move(responder), id, RejectReason::Unsupported);
        co_return;
    }
    const auto to_output = [](auto data) { return CommandOutput::Calibration{data}; };
    // Reads go straight to the data. The other operations use calibration_send, which reads the
    // same data after sending, so both branches answer in one shape.
    if (std::holds_alternative<Op::Read>(operation)) {
        auto output = map_result(co_await capability::read_calibration_data(unit), to_output);
        co_await reply(std::move(responder), id, std::move(output));
    } else {
        auto output = map_result(co_await calibration_send(unit, calibration.operation), to_output);
        co_await reply(std::move(responder), id, std::move(output));
    }
}

asio::awaitable<void> Task::on_override_analogue_output_mode(
    Responder responder, RequestId id, const Command::OverrideAnalogueOutputMode& override_mode) {
    auto output =
        done_or_error(co_await capability::override_analogue_output_mode(unit, override_mode.flag));
    co_await reply(std::move(responder), id, std::move(output));
}

// Probes the device again and replaces what was known from the earlier load. If the probe fails,
// the old read queue and presence stay as they were and the error is the reply. On success the
// order is Loaded event, presence event, then Done.
asio::awaitable<void> Task::on_reload(Responder responder, RequestId id) {
    auto loaded = co_await probe_capabilities(unit);
    if (!loaded) {
        auto failure = tl::unexpected(std::move(loaded.error()));
        co_await reply(std::move(responder), id, std::move(failure));
        co_return;
    }
    // Has to come before the move below, and before post_presence, which reports the value stored
    // here.
    take_load(*loaded);
    auto event = DeviceEvent{DeviceEvent::Loaded{std::move(*loaded)}};
    co_await post(std::move(event));
    co_await post_presence();
    auto output = CommandOutput{CommandOutput::Done{}};
    co_await reply(std::move(responder), id, std::move(output));
}

// Tries the parked setting changes once more on request. They are applied only if a fresh readout
// succeeds and shows the unit out of standby with no restart required; otherwise they stay parked.
// Done answers the Retry itself, while the outcome of each change goes to that change's own
// responder.
asio::awaitable<void> Task::on_retry(Responder responder, RequestId id) {
    if (has_parked_changes(pending_settings)) {
        auto readout = co_await capability::read_settings(unit);
        if (readout && !readout->settings.in_standby && !readout->settings.restart_required) {
            auto deliveries = co_await apply_settings(unit, pending_settings);
            co_await deliver(std::move(deliveries));
        }
    }
    auto output = CommandOutput{CommandOutput::Done{}};
    co_await reply(std::move(responder), id, std::move(output));
}

// Collects a run of Set requests so that they are applied together. With Set, Set, ReadProfile
// waiting, both sets are queued, the read goes to the stash, the changes are applied once, and the
// run loop then takes the read from the stash.
asio::awaitable<void> Task::handle_set_batch(DeviceRequest first) {
    std::vector<Delivery> rejections;
    auto queue = [&](DeviceRequest request) {
        auto& set = std::get<Command::Set>(request.command.value);
        // A returned delivery means the change was not accepted, or that an answer is owed for it
        // now. It is kept until the end of the batch, so the queue can be drained without
        // suspending in between.
        if (auto rejection = queue_setting(unit.capabilities, pending_settings, request.request,
                                           std::move(request.responder), set.setting)) {
            rejections.push_back(std::move(*rejection));
        }
    };
    queue(std::move(first));
    // try_recv does not wait, so the batch holds what has already arrived and never delays a
    // change in hope of another.
    while (auto next = requests.try_recv()) {
        if (!std::holds_alternative<Command::Set>(next->command.value)) {
            // The request has already left the queue and cannot be put back at its head, so it is
            // kept for the next round. Reading past it would let later sets overtake it.
            stash = std::move(next);
            break;
        }
        queue(std::move(*next));
    }
    // The settings are applied before any reply of this batch is sent, so a slow delivery does not
    // hold up the device.
    auto applied = co_await apply_setting_change(unit, pending_settings);
    co_await deliver(std::move(rejections));
    co_await deliver(std::move(applied));
}

// Reads the front slot and leaves one of three outcomes: the profile is posted, the slot is put
// back for one later retry, or the whole queue is given up. The caller must make sure the queue is
// not empty. One slot is read per call, so commands get a turn between profiles.
asio::awaitable<void> Task::background_read() {
    const ProfileId slot = read_queue.slots.front();
    read_queue.slots.pop_front();
    // A placeholder, since an expected needs something to hold before the read. Each path below
    // overwrites it before it is looked at.
    tl::expected<dsp_protocol::profile::Profile, DeviceError> profile =
        tl::unexpected(DeviceError::decode(""));
    auto bytes = co_await capability::read_profile(unit, slot);
    if (bytes) {
        auto parsed = dsp_protocol::profile::parse_profile_image(*bytes, unit.model);
        if (parsed) {
            profile = std::move(*parsed);
        } else {
            profile = tl::unexpected(
                DeviceError::decode(dsp_protocol::profile::debug_text(parsed.error())));
        }
    } else {
        profile = tl::unexpected(std::move(bytes.error()));
    }
    if (profile) {
        auto read_event = DeviceEvent{DeviceEvent::ProfileRead{
            slot, std::make_shared<const dsp_protocol::profile::Profile>(std::move(*profile))}};
        co_await post(std::move(read_event));
        co_return;
    }
    // Refers into the local profile, which stays alive until this coroutine ends, so it can be
    // used across the awaits below.
    const DeviceError& error = profile.error();
    // Stalls get one retry per load, not one per slot, because the flag belongs to the queue. A
    // second stall, or another kind of error at any time, ends the background reads.
    if (error.is_stall() && !read_queue.stall_retry_used) {
        log::emit(log::Level::Warn, target,
                  "The device STALLed a background profile read, most likely an earlier host's "
                  "abandoned read still open; waiting out its transaction watchdog, then trying "
                  "once more",
                  {{"serial", serial_text(serial)},
                   {"profile", std::string(dsp_protocol::debug_text(slot))},
                   {"wait", "6s"}});
        // The slot goes back to the front, so the active profile keeps its place ahead of the
        // others.
        read_queue.slots.push_front(slot);
        read_queue.stall_retry_used = true;
        // While retry_at is set the run loop keeps background reads disabled and waits on this
        // deadline instead. Commands and polls carry on in the meantime.
        read_queue.retry_at = Clock::now() + stall_retry_wait;
        co_return;
    }
    log::emit(log::Level::Warn, target,
              "Could not read a profile in the background; abandoning the rest of this device's "
              "profile reads",
              {{"serial", serial_text(serial)},
               {"profile", std::string(dsp_protocol::debug_text(slot))},
               {"error", to_string(error)}});
    // Empties the queue before the first await, which also keeps the run loop from starting
    // another background read.
    auto abandoned = std::exchange(read_queue.slots, {});
    auto failed = DeviceEvent{DeviceEvent::ProfileReadFailed{slot, error}};
    co_await post(std::move(failed));
    // Each remaining slot gets an event of its own, so a listener is not left waiting for it. If 3
    // fails with 1 and 4 still queued, 3 reports its own error and 1 and 4 report that the read of
    // 3 failed first.
    for (const auto other : abandoned) {
        auto abandoned_event = DeviceEvent{
            DeviceEvent::ProfileReadFailed{other, DeviceError{DeviceError::ReadAbandoned{slot}}}};
        co_await post(std::move(abandoned_event));
    }
}

// Runs when the wait is over. It clears old data from the bulk pipe and then resets retry_at,
// which lets the run loop enable background reads again. The read itself happens in a later round.
asio::awaitable<void> Task::stall_retry() {
    co_await drain_stale_bulk_in(unit);
    read_queue.retry_at.reset();
}

// Performs one poll. A failed or undecodable reply updates the health tracker and ends the step. A
// good one updates health and lock tracking, may post the settings seen and apply parked changes,
// and finally publishes the snapshot.
asio::awaitable<void> Task::telemetry_step() {
    // Taken before the request goes out, so the tracker is given both ends of a failed poll.
    const auto start = Clock::now();
    auto reply_bytes =
        co_await capability::request_in(unit.interface, telemetry_request, 0, telemetry_reply_len);
    // Health is sent with the lossy post, so a listener that lags cannot hold up the device loop.
    // A lost health event is not reported.
    const auto post_health = [&] {
        (void)events.post_lossy(serial, DeviceEvent{DeviceEvent::PollHealth{poll_health.health()}});
    };
    // Used for the two failure paths, where health is posted only when the tracker asks for it.
    // The success path posts it after each decoded reply.
    const auto report = [&](const PollOutcome& outcome) {
        emit_lines(outcome.lines);
        if (outcome.post_health) {
            post_health();
        }
    };
    if (!reply_bytes) {
        report(poll_health.failed(start, Clock::now(), to_string(reply_bytes.error())));
        co_return;
    }
    auto decoded = decode_poll_reply(*reply_bytes);
    if (!decoded) {
        report(
            poll_health.undecodable(Clock::now(), to_string(DeviceError::decode(decoded.error()))));
        co_return;
    }
    // Shared and const, so the same snapshot can be inspected here and handed to listeners without
    // a copy.
    auto snapshot = std::make_shared<const TelemetrySnapshot>(std::move(*decoded));
    const PollOutcome outcome = poll_health.decoded(*snapshot);
    emit_lines(outcome.lines);
    if (snapshot->adsp) {
        (void)spdif.observe(serial, *snapshot->adsp, snapshot->settings);
    }
    post_health();
    // Sent with the waiting post, unlike the telemetry below, so a change of settings is not
    // dropped when the listener is behind.
    if (outcome.settings_seen) {
        auto seen = DeviceEvent{DeviceEvent::SettingsSeen{*outcome.settings_seen}};
        co_await post(std::move(seen));
    }
    // This is how parked changes get through without a new command: a poll that shows the settings
    // can be written triggers the attempt, and the answers go to the original requesters.
    if (outcome.settings_writable && has_parked_changes(pending_settings)) {
        auto deliveries = co_await apply_settings(unit, pending_settings);
        co_await deliver(std::move(deliveries));
    }
    // A false return means the frame was not taken. It is only counted by the tracker, which
    // decides whether a log line is due.
    if (!events.post_lossy(serial, DeviceEvent{DeviceEvent::Telemetry{snapshot}})) {
        if (const auto line = poll_health.frame_dropped()) {
            emit_lines({*line});
        }
    }
}

}  // namespace

// Puts the active profile first and then the other valid slots in the order of all_profile_ids. If
// that order ascends, active 3 with slots 1, 3 and 4 valid gives 3, 1, 4. An active profile whose
// slot is not valid is left out, and no valid slot gives an empty queue.
ReadQueue background_read_order(const dsp_protocol::ConnectSummary& summary) {
    ReadQueue queue;
    const auto valid = [&](ProfileId id) {
        // Profile ids start at 1 and the slots array at 0, hence the subtraction: id 1 looks at
        // slots[0].
        return std::holds_alternative<dsp_protocol::ValidSlot>(
            summary.slots[static_cast<std::size_t>(id) - 1].value);
    };
    const ProfileId active = summary.settings.active_profile;
    if (valid(active)) {
        queue.slots.push_back(active);
    }
    for (const auto id : dsp_protocol::all_profile_ids) {
        // Skips the active id, which was pushed above and would otherwise be read twice.
        if (id != active && valid(id)) {
            queue.slots.push_back(id);
        }
    }
    return queue;
}

asio::awaitable<tl::expected<LoadResult, DeviceError>> probe_capabilities(
    const ConnectedUnit& unit) {
    const auto& caps = unit.capabilities;
    // Runs before the first read, in either mode, so that leftovers of an earlier transfer are not
    // taken for the reply to this one.
    co_await drain_stale_bulk_in(unit);
    // Mode 0 leads to a LoadedState; any other value is treated as recovery and leads to a flash
    // dump instead.
    if (unit.mode == 0) {
        auto state = std::make_shared<LoadedState>();
        if (caps.connect_summary) {
            // With a connect summary, one read supplies settings, presence and slot validity. It
            // and the calibration read are both required: a failure of either fails the whole
            // load.
            auto summary = co_await capability::read_connect_summary(unit);
            if (!summary) {
                co_return tl::unexpected(std::move(summary.error()));
            }
            auto calibration = co_await capability::read_calibration_data(unit);
            if (!calibration) {
                co_return tl::unexpected(std::move(calibration.error()));
            }
            state->settings = summary->settings;
            // A settings page that is not valid is kept apart from a missing capability, which
            // post_presence reports when there is no summary at all.
            switch (summary->presence) {
                case dsp_protocol::PresenceReport::Absent:
                    state->presence = HardwarePresence::Absent;
                    break;
                case dsp_protocol::PresenceReport::Present:
                    state->presence = HardwarePresence::Present;
                    break;
                case dsp_protocol::PresenceReport::NotAvailable:
                    state->presence = HardwarePresence::UnavailableSettingsPageNotValid;
                    break;
            }
            state->summary = *summary;
            state->calibration = *calibration;
        } else {
            // Without a summary only the settings are filled in. take_load then queues no
            // background reads, since the valid slots are not known.
            auto readout = co_await capability::read_settings(unit);
            if (!readout) {
                co_return tl::unexpected(std::move(readout.error()));
            }
            state->settings = readout->settings;
        }
        if (caps.calibration_mode) {
            auto mode_state = co_await capability::read_calibration_mode_state(unit);
            if (!mode_state) {
                log::emit(log::Level::Debug, target,
                          "Device did not answer UsbCalModeGetState; treating calibration mode as "
                          "absent",
                          {{"error", to_string(mode_state.error())}});
            }
            // An error here does not fail the load; it is recorded as "not present", which makes
            // later calibration mode commands unsupported. A reload asks again and may change the
            // answer.
            unit.caches->set_calibration_mode_present(mode_state.has_value());
        }
        co_return LoadResult{std::shared_ptr<const LoadedState>(std::move(state))};
    }
    // The dump is the main content of a recovery load, so without that capability there is nothing
    // to return but an error.
    if (!caps.full_dump) {
        co_return tl::unexpected(
            DeviceError::decode("device reports recovery mode but lacks UsbGetFullDump"));
    }
    auto dump = co_await capability::read_full_dump(unit);
    if (!dump) {
        co_return tl::unexpected(std::move(dump.error()));
    }
    auto recovery = std::make_shared<RecoveryState>();
    recovery->dump = std::make_shared<const std::vector<std::uint8_t>>(std::move(*dump));
    if (caps.connect_summary) {
        auto summary = co_await capability::read_connect_summary(unit);
        // The boot data is an extra in recovery mode. If the summary cannot be read, the dump is
        // still returned and boot keeps its initial value.
        if (summary) {
            recovery->boot = summary->boot;
        } else {
            log::emit(log::Level::Warn, target,
                      "could not read the connect summary for ADSP boot metadata: " +
                          to_string(summary.error()));
        }
    }
    co_return LoadResult{std::shared_ptr<const RecoveryState>(std::move(recovery))};
}

// Polls an update that was already running when the device was opened, until it leaves the
// in-progress states, stops moving or cannot be read. It returns at once, without an event, if
// there was none. The unit is changed in place, so this has to run before the load that follows
// and before anything depends on restart_required.
asio::awaitable<void> settle_update_at_connect(ConnectedUnit& unit, const SerialNumber& serial,
                                               const EventSender& events) {
    if (!unit.upgrade_status || !in_progress(unit.upgrade_status->state)) {
        co_return;
    }
    fw::FirmwareUpgradeStatus last = *unit.upgrade_status;
    log::emit(log::Level::Warn, device_target,
              "an update is in progress on this device at connect; waiting for it to settle",
              {{"serial_number", serial_text(serial)},
               {"state", std::string(fw::to_string(last.state))},
               {"kind", debug_kind(last)}});
    // Adds up the pauses since the last change and not the real time, so slow status reads make
    // the wait longer than the limit. An 8 second limit means 80 pauses of 100 ms.
    auto waited = std::chrono::milliseconds(0);
    int failures = 0;
    while (in_progress(last.state)) {
        // The limit belongs to the current state and is chosen again on each round. Preparing gets
        // the longest, Committing a middle one, and the 8 seconds cover the remaining in-progress
        // states, ReadyForData and Receiving.
        const auto limit = last.state == fw::UpgradeState::Preparing    ? std::chrono::seconds(120)
                           : last.state == fw::UpgradeState::Committing ? std::chrono::seconds(30)
                                                                        : std::chrono::seconds(8);
        if (waited >= limit) {
            log::emit(
                log::Level::Warn, v2_target,
                "an update found open at connect did not settle in time",
                {{"state", std::string(fw::to_string(last.state))}, {"kind", debug_kind(last)}});
            break;
        }
        auto pause = std::chrono::milliseconds(100);
        co_await transport::sleep(*unit.interface, pause);
        waited += std::chrono::milliseconds(100);
        auto status = co_await fw::read_firmware_upgrade_status(unit.interface);
        if (status) {
            // Failures count only when consecutive, so one good read clears them.
            failures = 0;
            // A new state or a new half counts as progress and restarts the wait. An update that
            // keeps moving can thus take longer in total than any single limit.
            if (status->state != last.state || status->half != last.half) {
                log::emit(log::Level::Info, v2_target, "an update found open at connect moved on",
                          {{"state", std::string(fw::to_string(status->state))},
                           {"half", std::string(fw::to_string(status->half))},
                           {"kind", debug_kind(*status)},
                           {"reason", fmt::format("{}", status->reason)}});
                waited = std::chrono::milliseconds(0);
            }
            last = *status;
            continue;
        }
        ++failures;
        // The first three failures in a row are logged and polled again; the fourth ends the wait.
        // The last good status is kept.
        if (failures >= 4) {
            log::emit(log::Level::Warn, v2_target,
                      "could not read the status of an update found open at connect",
                      {{"error", to_string(status.error())}});
            break;
        }
        log::emit(log::Level::Warn, v2_target, "firmware upgrade status poll failed; polling again",
                  {{"error", to_string(status.error())},
                   {"consecutive_errors", fmt::format("{}", failures)}});
    }
    // Stores the latest status read, however the loop ended.
    unit.upgrade_status = last;
    // A finished update may have changed whether a restart is needed, so the mode is read again.
    // If the update is still open or the unit cannot be asked, restart_required keeps its value
    // from connect; a failed read leaves it too.
    if (!in_progress(last.state) && unit.capabilities.mode_query) {
        auto mode = co_await usb_get_mode(unit.interface);
        if (mode) {
            unit.restart_required = mode->restart_required;
        } else {
            log::emit(log::Level::Warn, device_target,
                      "could not read the mode again once the update settled",
                      {{"error", to_string(mode.error())}});
        }
    }
    log::emit(log::Level::Info, device_target, "the update found at connect has settled",
              {{"serial_number", serial_text(serial)},
               {"state", std::string(fw::to_string(last.state))},
               {"kind", debug_kind(last)},
               {"reason", fmt::format("{}", last.reason)},
               {"restart_required", unit.restart_required ? "true" : "false"}});
    // Posted before the first load begins, so listeners learn the update's status ahead of Loaded
    // or LoadFailed.
    auto changed = DeviceEvent{DeviceEvent::StatusChanged{unit.restart_required, last}};
    co_await events.post(serial, std::move(changed));
}

// Owns the device for the life of the task. It settles a running update, loads once, then serves
// requests until the request queue is closed and empty or the event receiver is gone. A failed
// first load does not end it, so a later Reload can still succeed.
asio::awaitable<void> device_task_run(ConnectedUnit unit, SerialNumber serial,
                                      async::Receiver<DeviceRequest> requests, EventSender events,
                                      std::optional<std::uint32_t> siggen_arm_guard) {
    Task task(std::move(unit), serial, std::move(requests), std::move(events), siggen_arm_guard);
    // Given the task's own unit and not the moved-from parameter, so the updated status is what
    // the probe and the handlers see.
    co_await settle_update_at_connect(task.unit, task.serial, task.events);

    auto loaded = co_await probe_capabilities(task.unit);
    if (!loaded) {
        log::emit(log::Level::Warn, target,
                  "Initial device load failed; device stays attached for a manual Command::Reload "
                  "retry",
                  {{"serial", serial_text(task.serial)}, {"error", to_string(loaded.error())}});
        // The error is moved here, after the log line above has formatted it.
        auto failed = DeviceEvent{DeviceEvent::LoadFailed{std::move(loaded.error())}};
        co_await task.post(std::move(failed));
    } else {
        // The read queue is filled before Loaded is posted, and the profiles are read later, one
        // per loop round.
        task.take_load(*loaded);
        auto loaded_event = DeviceEvent{DeviceEvent::Loaded{std::move(*loaded)}};
        co_await task.post(std::move(loaded_event));
        co_await task.post_presence();
    }

    // These live outside the loop so that the timer keeps its schedule while other work is
    // handled.
    async::Interval poll_timer(poll_period);
    async::ChannelSource<DeviceRequest> request_source(task.requests, true);
    async::FlagSource closed(*task.events.receiver_gone);

    // A source that is ready at once while enabled (the stash, the background read).
    struct Immediate final : async::SelectSource {
        bool enabled = false;
        async::Readiness poll() override {
            return enabled ? async::Readiness::Ready : async::Readiness::Disabled;
        }
        // Arming is empty because enabled is set before the wait and does not change during it.
        // The source is either ready at the first poll or not part of that wait.
        void arm(const std::shared_ptr<async::Signal>& /*waker*/) override {}
        void disarm() override {}
    };

    for (;;) {
        // The sources below depend on state that a handler may have changed, so they are built
        // afresh each round.
        Immediate stash_ready;
        stash_ready.enabled = task.stash.has_value();
        Immediate background;
        // Disabled while a stall retry is pending, so that the deadline source alone brings the
        // read back.
        background.enabled = !task.read_queue.retry_at && !task.read_queue.slots.empty();
        async::DeadlineSource stall(task.read_queue.retry_at);
        // Telemetry needs polling switched on, the capability, and mode 0. Without all three the
        // tick gets no deadline, so it cannot fire.
        const bool poll_enabled =
            task.polling && task.unit.capabilities.telemetry_poll && task.unit.mode == 0;
        async::DeadlineSource tick(poll_enabled ? std::optional(poll_timer.next()) : std::nullopt);
        // The position in this array is the index returned as fired, and the comparisons below
        // rely on it. Stash and requests stand ahead of background reads and polls, and the closed
        // flag comes last. Change the order and the branches together.
        std::array<async::SelectSource*, 6> sources{&stash_ready, &request_source, &background,
                                                    &stall,       &tick,           &closed};
        const std::size_t fired = co_await async::select_in_order(sources);
        if (fired <= 1) {
            // The exchange empties the stash before the request is handled, which leaves room for
            // the batch handler to fill it again and keeps the request from running twice.
            std::optional<DeviceRequest> request =
                fired == 0 ? std::exchange(task.stash, std::nullopt) : request_source.take();
            if (!request) {
                co_return;  // the queue is closed and empty
            }
            // Sets take the batching route; handle_command treats one as a broken invariant.
            if (std::holds_alternative<Command::Set>(request->command.value)) {
                co_await task.handle_set_batch(std::move(*request));
            } else {
                co_await task.handle_command(std::move(*request));
            }
        } else if (fired == 2) {
            co_await task.background_read();
        } else if (fired == 3) {
            co_await task.stall_retry();
        } else if (fired == 4) {
            // Marks the tick as used before the poll runs, so the time the poll takes does not
            // come between the tick and its bookkeeping.
            poll_timer.taken();
            co_await task.telemetry_step();
        } else {
            // The receiver of events is gone, so the task ends without draining the queue.
            co_return;
        }
    }
}

}  // namespace dsp_device::session
