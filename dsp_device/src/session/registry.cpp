/*
 * Keeps the state of each unit of a session, keyed by USB id, without doing any I/O itself: a unit
 * is opening, attached, waiting for a retry, or given up. Every open carries a ticket from one
 * rising counter, and finish_open accepts a result only while the entry still waits on that
 * ticket. A failure that may be retried sets a deadline, and collect_due_retries or retry_now
 * later turns the entry back into an open that the caller must start. A second map finds the USB
 * id for a serial number, and detach records let a unit that soon returns in another mode be
 * reported as reattached.
 */
#include <limits>

#include <dsp_device/session/registry.hpp>

namespace dsp_device::session {

// Doubles the base delay for each earlier failure and caps the result at max_delay. A base of 500
// after 3 failures gives 500 * 8 = 4000, or 3000 if that is the cap.
Duration retry_delay(const RetryPolicy& policy, std::uint32_t attempts) {
    // The shift stays below 32 because shifting a 64-bit value by 64 or more is undefined; from 32
    // on the factor is pinned instead.
    const std::uint64_t factor =
        attempts >= 32 ? std::numeric_limits<std::uint32_t>::max() : (std::uint64_t{1} << attempts);
    const auto base = static_cast<std::uint64_t>(policy.base_delay.count());
    const auto max_rep = static_cast<std::uint64_t>(std::numeric_limits<Duration::rep>::max());
    // The division tests for overflow before the multiplication can wrap, and the zero test keeps
    // it from dividing by zero.
    const std::uint64_t product = (base != 0 && factor > max_rep / base) ? max_rep : base * factor;
    const Duration delay{static_cast<Duration::rep>(std::min(product, max_rep))};
    return std::min(delay, policy.max_delay);
}

// Replaces whatever entry the id had and starts it at zero attempts, so an open running under an
// older ticket can no longer settle this unit.
std::uint64_t Registry::admit(std::uint32_t usb_id, const SerialNumber& serial, DeviceModel model) {
    usb_ids_by_serial_[serial] = usb_id;
    const std::uint64_t ticket = next_ticket_++;
    units_.insert_or_assign(usb_id, UnitState{UnitState::Opening{model, 0, serial, ticket}});
    return ticket;
}

// Gives nothing and changes nothing when the id is gone, is not opening, or waits on a different
// ticket. A result for ticket 4 is thus ignored once ticket 5 has been issued for the same unit.
std::optional<SessionEvent> Registry::finish_open(
    std::uint32_t usb_id, std::uint64_t ticket,
    const tl::expected<UnitDescription, OpenError>& result, Instant now) {
    auto found = units_.find(usb_id);
    if (found == units_.end()) {
        return std::nullopt;
    }
    auto* opening = std::get_if<UnitState::Opening>(&found->second.value);
    if (!opening || opening->ticket != ticket) {
        return std::nullopt;
    }
    // Copied because the assignments to found->second below destroy the Opening that the pointer
    // refers to.
    const UnitState::Opening state = *opening;

    if (!result) {
        const OpenError& error = result.error();
        // attempts counts the failures before this one. With max_attempts at 3, failures at 0, 1
        // and 2 schedule a retry and the fourth gives up.
        if (error.retryable() && state.attempts < policy_.max_attempts) {
            const Duration delay = retry_delay(policy_, state.attempts);
            found->second = UnitState{UnitState::WaitingRetry{state.model, state.attempts + 1,
                                                              state.serial, now + delay}};
            return SessionEvent{SessionEvent::OpenFailed{error, delay, state.serial, state.model}};
        }
        found->second = UnitState{UnitState::GivenUp{state.serial}};
        return SessionEvent{
            SessionEvent::OpenFailed{error, std::nullopt, state.serial, state.model}};
    }

    const UnitDescription& unit = *result;
    std::optional<OperatingMode> previous;
    if (auto record = recently_detached_.find(state.serial); record != recently_detached_.end()) {
        // The record is copied and then erased whether or not it leads to a reattachment, so one
        // detach is weighed against one successful open only.
        const DetachRecord detach = record->second;
        recently_detached_.erase(record);
        // A detach stamped later than now counts as no time away, not as a negative span.
        const Duration away = detach.detached_at > now
                                  ? Duration::zero()
                                  : std::chrono::duration_cast<Duration>(now - detach.detached_at);
        // A unit that returns in the mode it left with is a plain attach; only a changed mode
        // within the window is a reattachment.
        if (detach.model == state.model && detach.mode != unit.mode && away <= reattach_window) {
            previous = detach.mode;
        }
    }
    found->second = UnitState{UnitState::Attached{state.serial, unit.mode, state.model}};
    DeviceEvent event = previous ? DeviceEvent{DeviceEvent::Reattached{unit, *previous}}
                                 : DeviceEvent{DeviceEvent::Attached{unit}};
    return SessionEvent{SessionEvent::Device{state.serial, std::move(event)}};
}

// Each returned id is already back in the opening state, so the caller has to start an open for
// every pair or the unit stays there.
std::vector<std::pair<std::uint32_t, std::uint64_t>> Registry::collect_due_retries(Instant now) {
    std::vector<std::uint32_t> due;
    for (const auto& [usb_id, unit] : units_) {
        if (const auto* waiting = std::get_if<UnitState::WaitingRetry>(&unit.value);
            waiting && waiting->deadline <= now) {
            due.push_back(usb_id);
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint64_t>> opens;
    for (const auto usb_id : due) {
        auto& unit = units_.at(usb_id);
        if (const auto* waiting = std::get_if<UnitState::WaitingRetry>(&unit.value)) {
            const std::uint64_t ticket = next_ticket_++;
            // The new Opening is built in full before the assignment destroys the state that
            // waiting points into. The attempt count carries over, so the backoff keeps growing.
            unit = UnitState{
                UnitState::Opening{waiting->model, waiting->attempts, waiting->serial, ticket}};
            opens.emplace_back(usb_id, ticket);
        }
    }
    return opens;
}

// Skips the rest of the delay for a unit that waits for a retry; in any other state it does
// nothing. The attempt count is kept.
std::optional<std::pair<std::uint32_t, std::uint64_t>> Registry::retry_now(
    const SerialNumber& serial) {
    const auto usb_id = usb_id_of(serial);
    if (!usb_id) {
        return std::nullopt;
    }
    auto& unit = units_.at(*usb_id);
    const auto* waiting = std::get_if<UnitState::WaitingRetry>(&unit.value);
    if (!waiting) {
        return std::nullopt;
    }
    const std::uint64_t ticket = next_ticket_++;
    unit =
        UnitState{UnitState::Opening{waiting->model, waiting->attempts, waiting->serial, ticket}};
    return std::pair{*usb_id, ticket};
}

// Returns the serial when the departure should be announced; a unit still opening yields none.
std::optional<SerialNumber> Registry::forget(std::uint32_t usb_id, Instant now) {
    auto found = units_.find(usb_id);
    if (found == units_.end()) {
        return std::nullopt;
    }
    // Copied before the erase, since the visitor reads the state afterwards.
    const UnitState state = found->second;
    units_.erase(found);
    struct Visit {
        Registry& self;
        Instant now;
        std::optional<SerialNumber> operator()(const UnitState::Opening& s) const {
            self.usb_ids_by_serial_.erase(s.serial);
            return std::nullopt;
        }
        std::optional<SerialNumber> operator()(const UnitState::Attached& s) const {
            self.usb_ids_by_serial_.erase(s.serial);
            // Only an attached unit leaves a record, which finish_open consults when the serial
            // opens again.
            self.recently_detached_[s.serial] = DetachRecord{now, s.model, s.mode};
            return s.serial;
        }
        std::optional<SerialNumber> operator()(const UnitState::WaitingRetry& s) const {
            self.usb_ids_by_serial_.erase(s.serial);
            return s.serial;
        }
        std::optional<SerialNumber> operator()(const UnitState::GivenUp& s) const {
            self.usb_ids_by_serial_.erase(s.serial);
            return s.serial;
        }
    };
    return std::visit(Visit{*this, now}, state.value);
}

// The pointer refers to the registry's own entry and must not be kept past a change to it.
const UnitState* Registry::state(std::uint32_t usb_id) const {
    auto found = units_.find(usb_id);
    return found == units_.end() ? nullptr : &found->second;
}

// Empty when no unit waits for a retry.
std::optional<Instant> Registry::earliest_deadline() const {
    std::optional<Instant> earliest;
    for (const auto& [usb_id, unit] : units_) {
        if (const auto* waiting = std::get_if<UnitState::WaitingRetry>(&unit.value)) {
            if (!earliest || waiting->deadline < *earliest) {
                earliest = waiting->deadline;
            }
        }
    }
    return earliest;
}

std::optional<std::uint32_t> Registry::usb_id_of(const SerialNumber& serial) const {
    auto found = usb_ids_by_serial_.find(serial);
    if (found == usb_ids_by_serial_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace dsp_device::session
