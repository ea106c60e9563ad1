// The supervisor's knowledge of units: which USB id is opening, attached, waiting out a back-off
// or given up, with the tickets that tell an open's outcome from a newer open's. Pure: no I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_device/session/handle.hpp>

namespace dsp_device::session {

using Instant = std::chrono::steady_clock::time_point;

struct RetryPolicy {
    Duration base_delay = std::chrono::milliseconds(250);
    Duration max_delay = std::chrono::seconds(30);
    std::uint32_t max_attempts = 6;
};

struct UnitState {
    struct Opening {
        DeviceModel model = DeviceModel::Ostrel;
        std::uint32_t attempts = 0;
        SerialNumber serial;
        std::uint64_t ticket = 0;
    };
    struct Attached {
        SerialNumber serial;
        OperatingMode mode = 0;
        DeviceModel model = DeviceModel::Ostrel;
    };
    struct WaitingRetry {
        DeviceModel model = DeviceModel::Ostrel;
        std::uint32_t attempts = 0;
        SerialNumber serial;
        Instant deadline;
    };
    struct GivenUp {
        SerialNumber serial;
    };
    std::variant<Opening, Attached, WaitingRetry, GivenUp> value;
};

struct DetachRecord {
    Instant detached_at;
    DeviceModel model = DeviceModel::Ostrel;
    OperatingMode mode = 0;
};

// The back-off before the next open after `attempts` failed ones.
Duration retry_delay(const RetryPolicy& policy, std::uint32_t attempts);

// How long after leaving a unit that comes back in another mode counts as a quick re-attach.
inline constexpr Duration reattach_window = std::chrono::seconds(5);

class Registry {
  public:
    explicit Registry(RetryPolicy policy) : policy_(policy) {}

    // Admits a unit as Opening with no attempts; returns its ticket.
    std::uint64_t admit(std::uint32_t usb_id, const SerialNumber& serial, DeviceModel model);

    // The event to post for a finished open, or nothing when the registry no longer waits on it.
    // `description` is only read on success.
    std::optional<SessionEvent> finish_open(std::uint32_t usb_id, std::uint64_t ticket,
                                            const tl::expected<UnitDescription, OpenError>& result,
                                            Instant now);

    // Every WaitingRetry unit whose deadline has come, turned into an open: (usb id, ticket).
    std::vector<std::pair<std::uint32_t, std::uint64_t>> collect_due_retries(Instant now);

    // A retry request: the ticket of the new open, or nothing.
    std::optional<std::pair<std::uint32_t, std::uint64_t>> retry_now(const SerialNumber& serial);

    // Forgets a unit that left; true when Detached is to be posted, with its serial.
    std::optional<SerialNumber> forget(std::uint32_t usb_id, Instant now);

    bool contains(std::uint32_t usb_id) const { return units_.contains(usb_id); }
    const UnitState* state(std::uint32_t usb_id) const;
    std::optional<Instant> earliest_deadline() const;
    std::optional<std::uint32_t> usb_id_of(const SerialNumber& serial) const;
    bool recently_detached(const SerialNumber& serial) const {
        return recently_detached_.contains(serial);
    }

  private:
    RetryPolicy policy_;
    std::map<std::uint32_t, UnitState> units_;
    std::map<SerialNumber, std::uint32_t> usb_ids_by_serial_;
    std::map<SerialNumber, DetachRecord> recently_detached_;
    std::uint64_t next_ticket_ = 0;
};

}  // namespace dsp_device::session
