/*
 * Runs the session's central loop, which handles one event at a time: the event reader going away,
 * a retry falling due, hotplug news, a retry request or a finished open. Opens run as separate
 * coroutines and report back over an internal channel, tagged with the registry's ticket so that
 * outdated results are dropped. A successful open publishes a request queue for the unit and
 * starts its device task; a departure withdraws the queue. The registry and the private maps are
 * touched only from this loop and need no lock, unlike the maps shared with the session handle.
 */
#include <map>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <dsp_device/device.hpp>
#include <dsp_device/log.hpp>
#include <dsp_device/session/device_task.hpp>
#include <dsp_device/session/supervisor.hpp>

namespace dsp_device::session {

namespace {

constexpr std::string_view target = "dsp_device::session::supervisor";

// The ticket and USB id travel with the result so that on_outcome can tell which open it belongs
// to and whether that open still counts.
struct OpenOutcome {
    tl::expected<ConnectedUnit, OpenError> result;
    std::uint64_t ticket = 0;
    std::uint32_t usb_id = 0;
};

// The ticket shows whether the stored task is the one whose outcome has arrived or a newer one for
// the same unit.
struct OpenTask {
    std::shared_ptr<asio::cancellation_signal> cancel;
    std::uint64_t ticket = 0;
};

// Sets the flag from a destructor, so it is raised however the coroutine holding it ends, by
// return or by exception. Open tasks and the hotplug coroutine depend on it.
struct SetOnExit {
    std::shared_ptr<async::Flag> flag;
    ~SetOnExit() { flag->set(); }
};

// Opens one unit and hands the result to the supervisor. The parameters are taken by value because
// the coroutine runs on after the call that spawned it has returned.
asio::awaitable<void> open_task_body(transport::DeviceInfo info, bool trust_device,
                                     std::uint64_t ticket, async::Sender<OpenOutcome> outcomes,
                                     std::shared_ptr<async::Flag> supervisor_ended) {
    using namespace asio::experimental::awaitable_operators;
    const std::uint32_t usb_id = info.usb_id();
    auto result = co_await open_device(info, trust_device);
    if (supervisor_ended->is_set()) {
        co_return;  // releasing the result closes what the open opened
    }
    // The send races against the ended flag, because a full channel with no reader left would
    // otherwise hold this task, and the opened unit, forever.
    OpenOutcome outcome{std::move(result), ticket, usb_id};
    (void)co_await (outcomes.send(std::move(outcome)) || supervisor_ended->wait());
}

class Supervisor {
  public:
    explicit Supervisor(SupervisorInputs inputs, asio::any_io_executor own)
        : in_(std::move(inputs)), registry_(in_.policy), own_executor_(std::move(own)) {
        auto [tx, rx] = async::bounded_channel<OpenOutcome>(own_executor_, 16);
        outcome_tx_.emplace(std::move(tx));
        outcome_rx_.emplace(std::move(rx));
    }

    asio::awaitable<void> run() {
        SetOnExit on_exit{in_.ended};
        async::FlagSource closed(*in_.events.receiver_gone);
        async::ChannelSource<HotplugEvent> hotplug(in_.hotplug, false);
        async::ChannelSource<SerialNumber> retries(in_.retry_requests, false);
        async::ChannelSource<OpenOutcome> outcomes(*outcome_rx_, false);
        for (;;) {
            // Built anew on each pass, since handling an event can add, remove or move the
            // earliest deadline.
            async::DeadlineSource timer(registry_.earliest_deadline());
            std::array<async::SelectSource*, 5> sources{&closed, &timer, &hotplug, &retries,
                                                        &outcomes};
            // A random starting point keeps one busy source from starving those listed after it.
            const std::size_t start = async::random_start(sources.size());
            const std::size_t fired = co_await async::select_from(sources, start);
            // The case numbers are positions in the sources array, so the two must be changed
            // together.
            switch (fired) {
                case 0:
                    // Open tasks still running finish on their own and release what they opened.
                    open_tasks_.clear();
                    co_return;
                case 1:
                    due_retries();
                    break;
                case 2:
                    // Awaited in place: no other event is handled until this one is finished, so
                    // the maps do not change under it.
                    co_await on_hotplug(std::move(*hotplug.take()));
                    break;
                case 3:
                    retry_now(*retries.take());
                    break;
                case 4:
                    co_await on_outcome(std::move(*outcomes.take()));
                    break;
                default:
                    break;
            }
        }
    }

  private:
    asio::awaitable<void> on_hotplug(HotplugEvent event) {
        if (auto* unit = std::get_if<HotplugEvent::Unit>(&event.value)) {
            if (auto* arrived = std::get_if<Sighting::Arrived>(&unit->sighting.value)) {
                admit(std::move(*arrived));
            } else if (auto* unknown = std::get_if<Sighting::Unidentified>(&unit->sighting.value)) {
                // Without a serial there is no telling whether this is the unit the filter asks
                // for, so a filtered session says nothing about it.
                if (!in_.serial_filter) {
                    auto failed = SessionEvent{
                        SessionEvent::OpenFailed{OpenError{OpenError::NotRecognised{}},
                                                 std::nullopt, std::nullopt, unknown->model}};
                    co_await in_.events.post(std::move(failed));
                }
            }
            co_return;
        }
        if (auto* unavailable = std::get_if<HotplugEvent::Unavailable>(&event.value)) {
            auto unavailable_event =
                SessionEvent{SessionEvent::HotplugUnavailable{unavailable->watch_error}};
            co_await in_.events.post(std::move(unavailable_event));
            co_return;
        }
        auto usb_id = std::get<HotplugEvent::Left>(event.value).usb_id;
        co_await on_left(usb_id);
    }

    // Takes on a newly seen unit and starts its first open, unless the serial filter excludes it.
    void admit(Sighting::Arrived arrived) {
        if (in_.serial_filter && *in_.serial_filter != arrived.serial) {
            log::emit(log::Level::Debug, target,
                      "Leaving a unit alone: the session is filtered to another serial",
                      {{"serial_number", dsp_protocol::to_string(arrived.serial)}});
            return;
        }
        // An id already known is left alone in whatever state it is. Admitting it again would
        // issue a new ticket and void the open that is running.
        if (registry_.contains(arrived.usb_id)) {
            return;
        }
        const auto ticket = registry_.admit(arrived.usb_id, arrived.serial, arrived.model);
        // Has to be stored before spawn_open_task, which looks it up there and starts nothing
        // without it.
        usb_infos_[arrived.usb_id] = std::move(arrived.info);
        spawn_open_task(arrived.usb_id, ticket);
    }

    // Undoes what arrival and opening set up: the USB info, a running open, the shared map entries
    // and the registry entry.
    asio::awaitable<void> on_left(std::uint32_t usb_id) {
        usb_infos_.erase(usb_id);
        if (auto task = open_tasks_.find(usb_id); task != open_tasks_.end()) {
            // The cancelled task may still deliver an outcome; the registry no longer knows the id
            // by then, or knows it under another ticket, and ignores it.
            task->second.cancel->emit(asio::cancellation_type::terminal);
            open_tasks_.erase(task);
        }
        if (auto attached = attached_serials_.find(usb_id); attached != attached_serials_.end()) {
            // Copied because the erase on the next line destroys the stored serial.
            const SerialNumber serial = attached->second;
            attached_serials_.erase(attached);
            {
                // Each lock has its own block, so the two mutexes are never held together and
                // neither is held across the await below.
                std::scoped_lock lock(in_.request_queues->mutex);
                in_.request_queues->value.erase(serial);
            }
            {
                std::scoped_lock lock(in_.trusted_units->mutex);
                in_.trusted_units->value.erase(serial);
            }
        }
        // forget returns no serial for a unit that was still opening, so no Detached event goes
        // out for it.
        if (auto serial = registry_.forget(usb_id, std::chrono::steady_clock::now())) {
            auto detached = DeviceEvent{DeviceEvent::Detached{}};
            co_await in_.events.post(*serial, std::move(detached));
        }
    }

    void retry_now(const SerialNumber& serial) {
        if (auto open = registry_.retry_now(serial)) {
            spawn_open_task(open->first, open->second);
        }
    }

    void due_retries() {
        for (const auto& [usb_id, ticket] :
             registry_.collect_due_retries(std::chrono::steady_clock::now())) {
            spawn_open_task(usb_id, ticket);
        }
    }

    // Starts the open the registry has issued a ticket for. It can be the first try or a retry,
    // and does nothing if the unit's USB info is gone.
    void spawn_open_task(std::uint32_t usb_id, std::uint64_t ticket) {
        auto info = usb_infos_.find(usb_id);
        if (info == usb_infos_.end()) {
            return;
        }
        auto cancel = std::make_shared<asio::cancellation_signal>();
        asio::co_spawn(
            own_executor_,
            open_task_body(info->second, in_.trust_device, ticket, *outcome_tx_, in_.ended),
            // The handler keeps the signal alive until the task has finished with it.
            asio::bind_cancellation_slot(cancel->slot(),
                                         [keep = cancel](const std::exception_ptr&) {}));
        // An earlier open for this id is asked to stop. Its ticket is already outdated, so its
        // result would not be used anyway.
        if (auto old = open_tasks_.find(usb_id); old != open_tasks_.end()) {
            old->second.cancel->emit(asio::cancellation_type::terminal);
        }
        open_tasks_[usb_id] = OpenTask{std::move(cancel), ticket};
    }

    // Passes the result to the registry first and acts only if it still wants it; a unit from an
    // outdated open is destroyed on return.
    asio::awaitable<void> on_outcome(OpenOutcome outcome) {
        // With a different ticket the entry belongs to a newer open, whose cancellation signal
        // on_left may still need.
        if (auto task = open_tasks_.find(outcome.usb_id);
            task != open_tasks_.end() && task->second.ticket == outcome.ticket) {
            open_tasks_.erase(task);
        }
        const auto now = std::chrono::steady_clock::now();
        if (!outcome.result) {
            const tl::expected<UnitDescription, OpenError> failed =
                tl::unexpected(outcome.result.error());
            if (auto event = registry_.finish_open(outcome.usb_id, outcome.ticket, failed, now)) {
                co_await in_.events.post(std::move(*event));
            }
            co_return;
        }
        ConnectedUnit unit = std::move(*outcome.result);
        const tl::expected<UnitDescription, OpenError> described = describe(unit);
        auto event = registry_.finish_open(outcome.usb_id, outcome.ticket, described, now);
        // Copied now because the unit is moved into the device task below, in the same call that
        // passes the serial.
        const SerialNumber serial = unit.serial_number;
        if (!event) {
            log::emit(log::Level::Debug, target,
                      "An open the registry no longer waits on succeeded; dropping the device so "
                      "its interface is free for the open it does",
                      {{"serial_number", dsp_protocol::to_string(serial)}});
            co_return;
        }
        auto [queue_tx, queue_rx] =
            async::bounded_channel<DeviceRequest>(in_.executor, request_queue_capacity);
        {
            std::scoped_lock lock(in_.request_queues->mutex);
            // Published before the attach event is posted, so whoever reads that event can queue
            // requests at once; they wait until the device task starts reading.
            in_.request_queues->value.insert_or_assign(serial, std::move(queue_tx));
        }
        attached_serials_[outcome.usb_id] = serial;
        {
            std::scoped_lock lock(in_.trusted_units->mutex);
            if (unit.trusted_above_table) {
                log::emit(
                    log::Level::Warn, target,
                    "admitted under the trust-device policy: firmware above this build's "
                    "table, driven on its newest row",
                    {{"serial_number", dsp_protocol::to_string(serial)},
                     {"found", dsp_protocol::to_string(unit.trusted_above_table->found)},
                     {"table_max", dsp_protocol::to_string(unit.trusted_above_table->table_max)}});
                in_.trusted_units->value.insert_or_assign(serial, *unit.trusted_above_table);
            } else {
                // Clears an entry left from an earlier open of the same serial, so the map
                // reflects the latest one.
                in_.trusted_units->value.erase(serial);
            }
        }
        // Posted before the device task is spawned, so the attach event comes ahead of anything
        // that task posts.
        co_await in_.events.post(std::move(*event));
        // A strand for each unit keeps that unit's work in sequence while different units can run
        // side by side.
        asio::co_spawn(asio::make_strand(in_.executor),
                       device_task_run(std::move(unit), serial, std::move(queue_rx), in_.events,
                                       in_.siggen_arm_guard),
                       asio::detached);
    }

    // Declared before registry_, whose initialiser reads in_.policy; members are initialised in
    // the order of declaration.
    SupervisorInputs in_;
    Registry registry_;
    // The executor run() itself runs on. Opens are spawned on it too and so share the strand that
    // start_session made for the supervisor.
    asio::any_io_executor own_executor_;
    std::optional<async::Sender<OpenOutcome>> outcome_tx_;
    std::optional<async::Receiver<OpenOutcome>> outcome_rx_;
    // Kept from arrival to departure, because each retry opens from it again.
    std::map<std::uint32_t, transport::DeviceInfo> usb_infos_;
    // Holds only units whose open succeeded; on_left uses it to decide whether there are shared
    // entries to withdraw.
    std::map<std::uint32_t, SerialNumber> attached_serials_;
    std::map<std::uint32_t, OpenTask> open_tasks_;
};

}  // namespace

// The Supervisor lives in this coroutine's frame, so it stays in place for as long as run() refers
// to it.
asio::awaitable<void> supervisor_run(SupervisorInputs inputs) {
    Supervisor supervisor(std::move(inputs), co_await asio::this_coro::executor);
    co_await supervisor.run();
}

}  // namespace dsp_device::session
