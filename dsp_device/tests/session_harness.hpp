// A running session on its own thread over simulated units, with every event it delivers kept
// for the test and a check that every request is answered exactly once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <dsp_device/session/session.hpp>
#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <dsp_protocol/profile/profile.hpp>

namespace dsp_device::session::test {

using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so the text must be a valid serial number, as
// serial_a and serial_b are.
inline SerialNumber serial_of(std::string_view text) {
    return *dsp_protocol::parse_serial_number(text);
}

// A 106-byte poll reply for these settings with a valid frame.
inline std::vector<std::uint8_t> telemetry_reply(const dsp_protocol::GlobalSettings& settings) {
    std::vector<std::uint8_t> reply(106, 0);
    const auto bytes = dsp_protocol::global_settings_bytes(settings);
    // The settings fill the start of the reply, and the fields written below lie behind them.
    // Every byte not set here stays zero.
    std::copy(bytes.begin(), bytes.end(), reply.begin());
    // The rate is stored low byte first: 0x01 * 65536 + 0x77 * 256 + 0x00 = 65536 + 30464 = 96000.
    reply[10] = 0x00;  // 96000 Hz
    reply[11] = 0x77;
    reply[12] = 0x01;
    // Bytes 18 and 19 carry the magic, low byte first; this is what makes the frame valid.
    const auto magic = telemetry_magic();
    reply[18] = static_cast<std::uint8_t>(magic & 0xFF);
    reply[19] = static_cast<std::uint8_t>(magic >> 8);
    return reply;
}

// Simulated units and their state, shared by the session tests.
inline constexpr std::string_view serial_a = "0123456789ABCDEF";
inline constexpr std::string_view serial_b = "FEDCBA9876543210";

inline std::vector<std::uint8_t> blank_image() {
    return dsp_protocol::profile::write_profile_image(
        dsp_protocol::profile::blank_profile(DeviceModel::Ostrel),
        dsp_protocol::profile::ProfileVersion::V2);
}

// Copies the settings bytes out through with and parses the copy, so later changes in the unit do
// not show in the result.
inline dsp_protocol::GlobalSettings settings_of(
    const std::shared_ptr<testing::SimulatedUnit>& unit) {
    const auto bytes = unit->with([](testing::UnitState& s) { return s.settings; });
    return *dsp_protocol::parse_global_settings(bytes);
}

// The settings as bytes with one zero byte appended, so the reply is one byte longer than the
// record itself.
inline std::vector<std::uint8_t> settings_reply(const dsp_protocol::GlobalSettings& settings) {
    auto bytes = dsp_protocol::global_settings_bytes(settings);
    std::vector<std::uint8_t> reply(bytes.begin(), bytes.end());
    reply.push_back(0);
    return reply;
}

inline std::size_t requests_made(const std::shared_ptr<testing::SimulatedUnit>& unit,
                                 std::uint8_t request) {
    const auto seen = unit->with([](testing::UnitState& s) { return s.requests(); });
    return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), request));
}

// Works on a state the caller already has, so it can be used inside a with callback, as ready_unit
// does.
inline dsp_protocol::GlobalSettings settings_of_state(const testing::UnitState& s) {
    return *dsp_protocol::parse_global_settings(s.settings);
}

// A unit with four valid slots, the active one being slot 3, answering polls.
inline std::shared_ptr<testing::SimulatedUnit> ready_unit(std::string_view serial = serial_a,
                                                          std::uint8_t address = 7) {
    testing::UnitConfig config;
    config.serial = std::string(serial);
    config.device_address = address;
    auto unit = std::make_shared<testing::SimulatedUnit>(config);
    unit->with([](testing::UnitState& s) {
        s.summary_slot_states = {0, 0, 0, 0};
        s.settings[2] = 3;
        // 68 is the shorter of the two lengths the calibration parser accepts (68 or 100).
        s.calibration_data.assign(68, 0);
        s.calibration_mode_state.assign(12, 0);
    });
    // Slot numbers start at 1 here, while summary_slot_states is indexed from 0.
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        unit->set_slot_image(slot, blank_image());
    }
    // Comes last because the poll reply is built from the settings: made before settings[2] was
    // set to 3, it would report another active slot. It is a snapshot, so a test that changes the
    // settings by hand must rebuild it.
    unit->with([&](testing::UnitState& s) { s.telemetry = telemetry_reply(settings_of_state(s)); });
    return unit;
}

// Two threads meet here: the test's thread sends requests and waits, while thread_ runs io_ with
// the session and the consume coroutine. Events, handle and sent requests pass between them under
// mutex_.
class Harness {
  public:
    // The work guard keeps run() from returning while nothing is queued. The thread starts before
    // the members declared after it are constructed, so nothing that uses them may be posted
    // before start().
    Harness() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    ~Harness() {
        stop();
        // run() returns only once the guard is gone and no work is left; without this reset the
        // join would never end.
        work_.reset();
        thread_.join();
    }

    void start(SessionConfig config = {}) {
        started_ = true;
        // Posted so that the coroutine and the cancellation slot are set up on the io_ thread,
        // where stop() also emits the signal; a cancellation signal must not be used from two
        // threads at once.
        asio::post(io_, [this, config] {
            asio::co_spawn(io_, consume(config),
                           asio::bind_cancellation_slot(cancel_.slot(), asio::detached));
        });
        // send() and handle() dereference handle_, which stays empty until consume has seen the
        // Started event.
        ASSERT_TRUE(wait_for([&] { return handle_.has_value(); }));
    }

    // Drops the event stream, which ends the session.
    void stop() {
        // Tests may call stop() themselves and the destructor calls it again; the exchange lets
        // only the first call through. A harness never started has no consumer to wait for.
        if (!started_ || stopped_.exchange(true)) {
            return;
        }
        std::promise<void> done;
        asio::post(io_, [&] {
            // Ends the co_await at which consume is suspended. The coroutine then unwinds and
            // destroys its stream.
            cancel_.emit(asio::cancellation_type::terminal);
            done.set_value();
        });
        done.get_future().wait();
        // Bounded, and the result is not used: stop() returns after 10 s even if the consumer has
        // not ended.
        wait_for([&] { return consumer_ended_.load(); }, 10s);
    }

    // Takes effect between events: a consumer already waiting in next() still stores one more
    // event before it sees the flag.
    void pause(bool paused) { paused_ = paused; }

    // Rechecks on every event and every 5 ms (some conditions are the simulated unit's state).
    // The default ceiling is generous: it only bounds a test that fails, on a loaded machine.
    template <class Pred>
    bool wait_for(Pred pred, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        // The predicate runs with mutex_ held, so it must not call send() or
        // every_request_answered_once(), which lock it again. It is tested before the deadline, so
        // a condition already true succeeds even with a zero limit.
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            // Releases the lock while waiting, which is when consume can store events.
            cv_.wait_for(lock, 5ms);
        }
        return true;
    }

    // Events of one kind for a serial (`Device` events only).
    template <class E>
    std::vector<E> device_events(const SerialNumber& serial) {
        // Copies matches in order of arrival. This takes no lock, nor do count, session_events,
        // answer and answered, which read the same list: the caller must hold mutex_ or run inside
        // a wait_for predicate.
        std::vector<E> out;
        for (const auto& event : events_) {
            if (const auto* device = std::get_if<SessionEvent::Device>(&event.value)) {
                if (device->serial == serial) {
                    if (const auto* e = std::get_if<E>(&device->event.value)) {
                        out.push_back(*e);
                    }
                }
            }
        }
        return out;
    }
    template <class E>
    std::size_t count(const SerialNumber& serial) {
        return device_events<E>(serial).size();
    }
    template <class E>
    std::vector<E> session_events() {
        std::vector<E> out;
        for (const auto& event : events_) {
            if (const auto* e = std::get_if<E>(&event.value)) {
                out.push_back(*e);
            }
        }
        return out;
    }

    // Only for use inside wait_for predicates or after the fact (the lock is held there).
    std::vector<SessionEvent>& events() { return events_; }
    // For reading events outside wait_for, as SessionFaults::ask does. Release it before calling
    // send() or wait_for().
    std::mutex& mutex() { return mutex_; }

    RequestId send(const SerialNumber& serial, Command command) {
        // The answer may arrive before the id is in sent_; that does no harm, as sent_ is read
        // only by the final check.
        const RequestId id = enqueue_request(*handle_, serial, std::move(command));
        std::scoped_lock lock(mutex_);
        sent_.push_back({serial, id});
        return id;
    }

    // The answer of a request, once it has come.
    std::optional<std::variant<DeviceEvent::Reply, DeviceEvent::Rejected>> answer(
        const SerialNumber& serial, RequestId id) {
        // Returns the first match, replies before rejections, so a second answer goes unnoticed
        // here; every_request_answered_once finds it.
        for (const auto& reply : device_events<DeviceEvent::Reply>(serial)) {
            if (reply.request == id) {
                return reply;
            }
        }
        for (const auto& rejected : device_events<DeviceEvent::Rejected>(serial)) {
            if (rejected.request == id) {
                return rejected;
            }
        }
        return std::nullopt;
    }
    bool answered(const SerialNumber& serial, RequestId id) {
        return answer(serial, id).has_value();
    }

    // Every request sent got exactly one answer.
    ::testing::AssertionResult every_request_answered_once() {
        std::scoped_lock lock(mutex_);
        // Counted by request id alone, without the serial, so ids must differ across units. A
        // reply and a rejection for one id add up to 2 and fail the check.
        std::map<std::uint64_t, int> answers;
        for (const auto& event : events_) {
            if (const auto* device = std::get_if<SessionEvent::Device>(&event.value)) {
                if (const auto* r = std::get_if<DeviceEvent::Reply>(&device->event.value)) {
                    ++answers[r->request.value];
                } else if (const auto* j =
                               std::get_if<DeviceEvent::Rejected>(&device->event.value)) {
                    ++answers[j->request.value];
                }
            }
        }
        for (const auto& [serial, id] : sent_) {
            // operator[] gives 0 for an id with no answer, so a lost request is reported as
            // answered 0 times.
            if (answers[id.value] != 1) {
                return ::testing::AssertionFailure()
                       << debug_text(id) << " answered " << answers[id.value] << " times";
            }
        }
        return ::testing::AssertionSuccess();
    }

    const SessionHandle& handle() { return *handle_; }
    std::shared_ptr<testing::SimulatedHost> host = testing::SimulatedHost::create(0.001);

  private:
    // The config is taken by value because the coroutine outlives the posted handler that starts
    // it.
    asio::awaitable<void> consume(SessionConfig config) {
        SessionEvents stream(io_.get_executor(), config, host);
        // Its destructor runs however the coroutine ends, by co_return or by cancellation. The
        // flag is set without mutex_, so a notification can fall between a waiter's test and its
        // sleep; the 5 ms recheck in wait_for covers that.
        struct Ended {
            Harness& self;
            ~Ended() {
                self.consumer_ended_ = true;
                self.cv_.notify_all();
            }
        } ended{*this};
        for (;;) {
            while (paused_) {
                // A timer rather than a sleep, as the session runs on this same thread and must go
                // on while the consumer is paused.
                asio::steady_timer timer(io_, 5ms);
                co_await timer.async_wait(asio::use_awaitable);
            }
            auto event = co_await stream.next();
            if (!event) {
                co_return;
            }
            // Locked only after the co_await, so mutex_ is never held while the coroutine is
            // suspended.
            std::scoped_lock lock(mutex_);
            if (auto* started = std::get_if<SessionEvent::Started>(&event->value)) {
                // Must precede the push_back below, which moves the event away.
                handle_ = started->handle;
            }
            events_.push_back(std::move(*event));
            cv_.notify_all();
        }
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
    asio::cancellation_signal cancel_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopped_{false};
    bool started_ = false;
    std::atomic<bool> consumer_ended_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<SessionEvent> events_;
    std::optional<SessionHandle> handle_;
    std::vector<std::pair<SerialNumber, RequestId>> sent_;
};

}  // namespace dsp_device::session::test
