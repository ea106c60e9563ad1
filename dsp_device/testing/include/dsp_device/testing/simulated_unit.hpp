// A simulated unit behind the USB host interface: the units' side of every vendor request, flash
// contents, the settings record, the firmware-upgrade status machine, and injected faults. Test
// code only.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <dsp_device/transport/usb.hpp>
#include <dsp_protocol/capability.hpp>

namespace dsp_device::testing {

using transport::LinkSpeed;
using transport::SetupPacket;

// The arm guard word a simulated unit's firmware takes unless a test gives it another.
inline constexpr std::uint32_t default_siggen_arm_guard = 0x5167A11D;

// How a request or transfer is made to fail.
enum class Fault {
    Stall,       // the unit refuses (endpoint stall)
    TimeOut,     // the host library reports a time-out
    Disconnect,  // the unit goes away; every later transfer fails the same way
    Busy,        // the host library reports the interface busy
    Io,          // some other host-library failure
    Hang,        // never answers until cancelled
    // Answers that end early. A control IN request gets half the bytes it asked for (Short) or
    // none (Empty); a bulk IN transfer gets the bytes before the fault and then nothing more
    // (Short: the next transfer waits) or completes with no data at all (Empty). A control or
    // bulk OUT takes them as a success: the unit accepted what it was sent.
    Short,
    Empty,
};

struct ControlRecord {
    SetupPacket setup;
    std::vector<std::uint8_t> payload;  // OUT data
    // As the host library was given it: on the host's compressed clock (5 s at 0.001 is 5 ms).
    std::chrono::milliseconds timeout{0};
};

struct BulkRecord {
    std::uint8_t endpoint = 0;
    std::size_t length = 0;  // bytes asked for (IN) or sent (OUT)
};

// One scripted answer to the next request with a given number.
using ScriptedReply = std::variant<std::vector<std::uint8_t>, Fault>;

// Injected into the bulk stream: after `after_bytes` more bytes of bulk traffic in that
// direction, the transfer in progress fails with `fault`.
struct BulkFault {
    bool in = false;
    std::size_t after_bytes = 0;
    Fault fault = Fault::Disconnect;
};

// The unit's firmware-upgrade state machine. Each status read moves it one step: Preparing ->
// ReadyForData(first half) -> (bulk data) Receiving -> ReadyForData(next half) ... -> Committing
// -> Committed.
struct UpgradeMachine {
    std::uint8_t state = 0;
    std::uint8_t reason = 0;
    std::uint32_t word = 0;
    std::uint8_t attempt = 0;
    std::uint8_t half = 0;
    std::uint8_t kind = 0;
    // A recovery-image update is pending: upgrade announcements stall with reason 11 until a
    // rebase commits.
    bool rebase_pending = false;

    struct Half {
        std::uint8_t half = 0;
        std::size_t bytes = 0;
    };
    std::vector<Half> halves;
    std::size_t current = 0;
    std::size_t received = 0;
    std::vector<std::vector<std::uint8_t>> received_data;  // per half, in order

    // Faults: fail when the machine would enter `fail_in_state` (with `fail_reason`); stop
    // moving at `stick_in_state`; refuse announcements with a stall.
    std::optional<std::uint8_t> fail_in_state;
    std::uint8_t fail_reason = 0;
    std::optional<std::uint8_t> stick_in_state;
    bool refuse_announcements = false;

    bool finished = false;  // request 26 arrived
};

struct UnitConfig {
    std::uint16_t vendor_id = 0;   // 0: the build's vendor id
    std::uint16_t product_id = 0;  // 0: the build's Ostrel product id
    std::uint16_t release = 0x01A0;
    std::optional<std::string> serial = std::string("0123456789ABCDEF");
    std::optional<LinkSpeed> link_speed = LinkSpeed::High;
    std::uint8_t bus_number = 1;
    std::uint8_t device_address = 7;
    std::uint16_t max_packet_size = 512;
};

// Everything the unit holds; tests read and change it through SimulatedUnit::with.
struct UnitState {
    // The device release the running firmware reports (the configured one until an upgrade).
    std::uint16_t release = 0;
    // The release the firmware of an upgrade reports once committed: with it set, the finishing
    // request 26 after a committed upgrade restarts the unit into it, as a unit does: it leaves
    // the bus (every later transfer fails as disconnected) until it is plugged again.
    std::optional<std::uint16_t> upgrade_release;
    std::uint8_t mode = 0;
    std::uint8_t restart_required = 0;
    std::vector<std::uint8_t> mode_reply_tail;  // extra bytes after the two of UsbGetMode

    std::vector<std::uint8_t> self_reset;  // reply of request 240

    std::array<std::uint8_t, 10> settings{0, 0x3C, 1, 0, 0, 12, 3, 10, 0, 0};
    std::uint8_t overview_mode = 0;
    std::size_t settings_reply_len = 11;
    bool ignore_settings_restore = false;
    // Settings writes (requests 11 to 15, 22, 23, 24, 33) change the record unless the unit is in
    // standby or waits for a restart, or the value is none the record can hold; with this set
    // the unit takes every write and changes nothing.
    bool ignore_settings_writes = false;
    // The unit's signal generator takes the narrow wire (7-byte parameters) whatever its row
    // says, as units between the table's rows do.
    bool narrow_signal_generator = false;
    // The firmware's arm guard word: request 176 with any other is malformed and stalls.
    std::uint32_t siggen_arm_guard = default_siggen_arm_guard;

    // Connect summary: generated from the fields below unless `summary_override` is set.
    std::optional<std::vector<std::uint8_t>> summary_override;
    std::uint8_t summary_declared_len = 113;
    std::size_t summary_len = 113;
    std::uint32_t summary_flag_word = 0;
    std::uint32_t factory_size = 0;
    std::uint32_t factory_crc = 0;
    std::uint32_t first_user_sector = 0;
    // As given, except that a torn slot whose copy the backup slot holds reads repairable (2),
    // and a slot written to the end reads valid (0).
    std::array<std::uint8_t, 4> summary_slot_states{1, 1, 1, 1};

    // 0x180000 bytes. Before a slot is written, a complete slot is copied to the backup slot
    // (0x140000, naming the slot at 0x17EF01); a read of a torn slot whose copy it holds restores
    // the slot from it first, as a unit does.
    std::vector<std::uint8_t> flash;
    int repairs = 0;  // slots restored from the backup slot
    std::vector<std::uint8_t> calibration_data;
    std::vector<std::uint8_t> calibration_mode_state;
    std::vector<std::uint8_t> siggen_state;
    std::vector<std::uint8_t> telemetry;

    UpgradeMachine upgrade;
    int restart_stalls = 0;  // the next n restart requests stall
    int restarts = 0;
    std::map<std::uint8_t, std::vector<std::uint8_t>> last_payload;  // by request

    std::map<std::uint8_t, std::deque<ScriptedReply>> scripted;  // consumed before the default
    std::optional<BulkFault> bulk_fault;
    std::vector<std::uint8_t> stale_bulk_in;  // delivered to the next bulk IN with nothing armed
    // Handed to the next bulk IN that waits for data, at the moment the host cancels it: a
    // packet that lands while the cancellation is under way.
    std::vector<std::uint8_t> arrives_on_cancel;
    bool missing_bulk_endpoints = false;

    std::optional<transport::UsbFailure> open_failure;
    bool interface_busy = false;
    bool claimed = false;
    int releases = 0;
    bool disconnected = false;

    std::vector<ControlRecord> controls;
    std::vector<BulkRecord> bulk;
    // Requests that departed from the units' catalogue (direction, value, length or guard word),
    // each described; the unit stalled them.
    std::vector<std::string> malformed;

    // Filled by the unit: what the next bulk IN reads and where the next bulk OUT goes.
    std::deque<std::uint8_t> bulk_in;
    enum class Sink { Discard, ProfileSlot, Upgrade } sink = Sink::Discard;
    std::uint8_t sink_slot = 0;
    std::size_t sink_offset = 0;

    // Requests seen, in order (numbers only), for quick checks.
    std::vector<std::uint8_t> requests() const;
};

class SimulatedUnit : public std::enable_shared_from_this<SimulatedUnit> {
  public:
    explicit SimulatedUnit(UnitConfig config = {});

    const UnitConfig& config() const { return config_; }
    // The device release it reports now.
    std::uint16_t release() const;

    // Runs `f` with the unit's state locked.
    template <class F>
    auto with(F&& f) {
        std::scoped_lock lock(mutex_);
        return f(state_);
    }

    void script(std::uint8_t request, ScriptedReply reply);
    // The connect summary the unit answers now (request 28, all 113 bytes), e.g. to script one
    // whole answer ahead of a faulty one.
    std::vector<std::uint8_t> connect_summary_reply() const;

    // Profile slot 1..4 image bytes in flash.
    std::vector<std::uint8_t> slot_image(std::uint8_t slot) const;
    // A write of the slot began and never completed: the unit reports the slot damaged.
    bool slot_write_unfinished(std::uint8_t slot) const;
    void set_slot_image(std::uint8_t slot, const std::vector<std::uint8_t>& image);

    // Host-side entry points (used by the simulated host).
    std::shared_ptr<transport::Transfer> submit_control(const SetupPacket& setup,
                                                        const std::vector<std::uint8_t>& data,
                                                        transport::TransferCallback done,
                                                        std::chrono::milliseconds timeout = {});
    std::shared_ptr<transport::Transfer> submit_bulk(std::uint8_t endpoint,
                                                     std::vector<std::uint8_t> data,
                                                     transport::TransferCallback done);
    tl::expected<transport::EndpointInfo, transport::UsbFailure> endpoint(std::uint8_t address);
    void disconnect();

  private:
    struct Outcome {
        std::optional<Fault> fault;
        std::vector<std::uint8_t> data;
    };
    Outcome handle_control(const SetupPacket& setup, const std::vector<std::uint8_t>& payload);
    Outcome default_reply(const SetupPacket& setup, const std::vector<std::uint8_t>& payload);
    void accept_bulk_out(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> connect_summary() const;
    std::vector<std::uint8_t> upgrade_status();
    void prune_hanging();
    void start_upgrade(std::uint8_t kind, std::vector<UpgradeMachine::Half> halves);
    void apply_setting_write(std::uint8_t request, std::uint16_t value);
    std::uint8_t firmware_minor() const;
    // The capability row of the firmware the unit runs.
    dsp_protocol::FirmwareCapabilities firmware_capabilities() const;
    // Why the running firmware does not take this request; empty when it does.
    std::string firmware_refusal(const SetupPacket& setup,
                                 const std::vector<std::uint8_t>& payload) const;

    UnitConfig config_;
    mutable std::mutex mutex_;
    UnitState state_;
    std::vector<std::shared_ptr<transport::Transfer>> hanging_;
};

// A USB host that holds simulated units.
class SimulatedHost : public transport::UsbHost {
  public:
    // `time_scale`: how fast the units' clock runs (sleeps and deadlines are multiplied by it).
    static std::shared_ptr<SimulatedHost> create(double time_scale = 0.001);

    // Attaches the unit and reports its arrival; returns its device information. A unit that was
    // unplugged comes back connected, as one plugged in again or back from a restart. Units
    // attached at once need addresses of their own (`std::invalid_argument` otherwise).
    transport::DeviceInfo plug(const std::shared_ptr<SimulatedUnit>& unit);
    // Disconnects the unit and reports its removal.
    void unplug(const std::shared_ptr<SimulatedUnit>& unit);

    transport::DeviceInfo info(const SimulatedUnit& unit);

    tl::expected<std::vector<transport::DeviceInfo>, transport::UsbFailure> list_devices() override;
    tl::expected<std::unique_ptr<transport::OpenedDevice>, transport::UsbFailure> open(
        const transport::DeviceInfo& device) override;
    tl::expected<std::unique_ptr<transport::HotplugRegistration>, transport::UsbFailure>
    watch_hotplug(std::function<void(transport::HotplugNotice)> callback) override;
    double time_scale() const override { return time_scale_; }

    explicit SimulatedHost(double time_scale) : time_scale_(time_scale) {}

  private:
    void notify(const transport::HotplugNotice& notice);

    double time_scale_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<SimulatedUnit>> units_;
    struct Watcher {
        std::function<void(transport::HotplugNotice)> callback;
    };
    std::vector<std::weak_ptr<Watcher>> watchers_;
};

// Upgrade status reply bytes.
std::vector<std::uint8_t> status_bytes(std::uint8_t state, std::uint8_t reason,
                                       std::uint8_t attempt, std::uint8_t half = 0,
                                       std::uint8_t kind = 0, bool pending = false);

}  // namespace dsp_device::testing
