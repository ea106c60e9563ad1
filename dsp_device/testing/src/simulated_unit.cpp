/*
 * Stands in for a USB unit and the host it is plugged into, entirely in memory, so that code
 * written against the transport interfaces can run without hardware. A control request is
 * recorded, checked against the request catalogue and the firmware's capabilities, then answered
 * by a scripted reply or by the default behaviour. Requests that move bulk data only fill
 * `bulk_in` or choose a sink, so they must come before the bulk transfers that drain or feed it. A
 * unit's state is guarded by its own mutex, and transfer callbacks run after that mutex is
 * released. The host lists, opens and announces units by bus address.
 */
#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include <dsp_device/testing/simulated_unit.hpp>
#include <quorvane/build_settings.hpp>

namespace dsp_device::testing {

using transport::TransferCallback;
using transport::TransferResult;
using transport::UsbFailure;
using transport::UsbStatus;

namespace {

// Six strides of `slot_stride`. A slot's base is its number times the stride, so slots 1 to 4
// start at 0x40000 to 0x100000 and the backup slot takes the sixth stride, at 0x140000.
constexpr std::size_t flash_size = 0x180000;
constexpr std::size_t slot_stride = 0x40000;
constexpr std::size_t image_size = 0x37C00;
// Lies past the end of the image (0x37C00) but inside the stride, so image bytes never reach it.
// Zero means the last write finished; any other value, including erased 0xFF, means it did not.
constexpr std::size_t slot_marker = 0x3EF00;
constexpr std::size_t backup_slot = 0x140000;
// The byte right after the backup slot's marker, at 0x17EF01, holds the number of the slot the
// backup was copied from.
constexpr std::size_t backup_names = backup_slot + slot_marker + 1;

// A slot (or the backup slot) at `base` is complete: its write finished, its version byte is 0
// or 1 and its header is not all zero.
bool complete_at(const std::vector<std::uint8_t>& flash, std::size_t base) {
    return flash[base + slot_marker] == 0 && flash[base] <= 1 &&
           std::any_of(flash.begin() + static_cast<std::ptrdiff_t>(base),
                       flash.begin() + static_cast<std::ptrdiff_t>(base + 256),
                       [](std::uint8_t b) { return b != 0; });
}

// The slot is torn and the backup slot holds a complete copy of it.
bool repairable(const std::vector<std::uint8_t>& flash, std::size_t slot) {
    // The backup counts only for the slot it names: with slot 2 torn and a complete backup naming
    // slot 3, slot 2 stays torn.
    return !complete_at(flash, slot * slot_stride) && complete_at(flash, backup_slot) &&
           flash[backup_names] == slot;
}

// A transfer that completes once: at once, or when cancelled while hanging.
class SimTransfer : public transport::Transfer {
  public:
    explicit SimTransfer(TransferCallback done) : done_(std::move(done)) {}

    // Takes the callback out under the lock and calls it after unlocking. Of two racing
    // completions one finds the callback and the other does nothing, and the callback may use this
    // transfer again without deadlock.
    void complete(TransferResult result) {
        TransferCallback done;
        {
            std::scoped_lock lock(mutex_);
            done = std::move(done_);
            // A moved-from callback is not guaranteed to be empty, and completed() reads emptiness
            // as "already done", so it is cleared explicitly.
            done_ = nullptr;
        }
        if (done) {
            done(std::move(result));
        }
    }

    bool completed() const {
        std::scoped_lock lock(mutex_);
        return !done_;
    }

    // Ends a hanging transfer with Cancelled, or with Completed and the late data if some was
    // stored. On a transfer that has already completed it has no visible effect, because
    // complete() finds no callback.
    void cancel() override {
        TransferResult result;
        result.status = UsbStatus::Cancelled;
        {
            // This lock must end before complete() is called, since complete() locks the same
            // non-recursive mutex.
            std::scoped_lock lock(mutex_);
            if (!late_data_.empty()) {
                result.status = UsbStatus::Completed;
                result.transferred = late_data_.size();
                result.data = std::move(late_data_);
            }
        }
        complete(std::move(result));
    }

    // Delivered instead of the cancellation.
    void arrive_on_cancel(std::vector<std::uint8_t> data) {
        std::scoped_lock lock(mutex_);
        late_data_ = std::move(data);
    }

  private:
    mutable std::mutex mutex_;
    // Also serves as the completion flag: non-empty while the transfer is pending, empty once the
    // callback has been taken.
    TransferCallback done_;
    std::vector<std::uint8_t> late_data_;
};

// Of the faults that fall through to Error, only Io is expected here. Both submit functions park a
// Hang, and Short and Empty become successful short results before failed() is reached.
UsbStatus status_of(Fault fault) {
    switch (fault) {
        case Fault::Stall:
            return UsbStatus::Stalled;
        case Fault::TimeOut:
            return UsbStatus::TimedOut;
        case Fault::Disconnect:
            return UsbStatus::Disconnected;
        case Fault::Busy:
            return UsbStatus::Busy;
        case Fault::Io:
        case Fault::Hang:
        case Fault::Short:
        case Fault::Empty:
            break;
    }
    return UsbStatus::Error;
}

TransferResult failed(Fault fault) {
    TransferResult result;
    result.status = status_of(fault);
    if (fault == Fault::Io) {
        result.error_text = "Input/Output Error";
    } else if (fault == Fault::Busy) {
        result.error_text = "Resource busy";
    }
    return result;
}

// Writes little-endian, so 0x1234 becomes 34 12 00 00. The caller must make sure that four bytes
// exist at `offset`.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Reads little-endian and takes bytes past the end as zero, so {0x00, 0x02} reads as 512 and an
// offset beyond the vector gives 0.
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

// The size is tested as well because get_u32() would pad a shorter payload with zeros and could
// still match.
bool guard_word(const std::vector<std::uint8_t>& payload, std::uint32_t guard) {
    return payload.size() == 4 && get_u32(payload, 0) == guard;
}

// What the units' firmware takes of each request: its direction, the value and the length the
// setup packet carries, and the payload where it is fixed. Empty when the request fits.
std::string catalogue_mismatch(const SetupPacket& setup, const std::vector<std::uint8_t>& payload,
                               std::uint32_t siggen_arm_guard) {
    const bool in = (setup.request_type & 0x80) != 0;
    const auto value = setup.value;
    const auto length = setup.length;
    // Checks direction, then value, then length, and names the first that does not fit. The length
    // here is what the host asks for, not how much the unit will answer.
    auto in_request = [&](bool value_ok, std::initializer_list<std::uint16_t> lengths) {
        if (!in) {
            return std::string("an IN request sent as OUT");
        }
        if (!value_ok) {
            return "value " + std::to_string(value);
        }
        if (std::find(lengths.begin(), lengths.end(), length) == lengths.end()) {
            return "length " + std::to_string(length);
        }
        return std::string();
    };
    // The payload must also be as long as the setup packet declares: a declared length of 8 with 4
    // bytes attached gives "payload of 4 bytes".
    auto out_request = [&](bool value_ok, std::initializer_list<std::uint16_t> lengths) {
        if (in) {
            return std::string("an OUT request sent as IN");
        }
        if (!value_ok) {
            return "value " + std::to_string(value);
        }
        if (std::find(lengths.begin(), lengths.end(), length) == lengths.end() ||
            payload.size() != length) {
            return "payload of " + std::to_string(payload.size()) + " bytes";
        }
        return std::string();
    };
    const bool zero = value == 0;
    // Later code multiplies this value by `slot_stride` to index the flash, so this range keeps
    // those offsets inside slots 1 to 4.
    const bool slot = value >= 1 && value <= 4;
    switch (setup.request) {
        case 1:
            return in_request(zero, {2});
        case 2:
            return in_request(slot, {1});
        case 3:
        case 4:
            return out_request(slot, {0});
        case 5:
            // The value is a count of 4096-byte blocks, which default_reply() turns into a size,
            // so no value is refused here.
            return out_request(true, {0});
        case 6:
        case 36:
            return out_request(zero, {8});
        case 7:
            return out_request(zero, {4});
        case 8:
        case 16:
        case 31:
            return out_request(zero, {32});
        case 9:
        case 26:
        case 29:
        case 177:
        case 193:
            return out_request(zero, {0});
        case 10:
            return out_request(value <= 1, {0});
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 22:
        case 23:
        case 24:
        case 33:
            // An out-of-range setting is not a mismatch. apply_setting_write() leaves the setting
            // alone and the request is still acknowledged.
            return out_request(true, {0});
        case 17:
            // Three lengths are allowed because the settings reply has three forms. The form sent
            // depends on `settings_reply_len`, and submit_control() can shorten it to the
            // requested length but does not pad it.
            return in_request(zero, {7, 10, 11});
        case 19:
            return in_request(zero, {100});
        case 21:
            return in_request(zero, {106});
        case 25:
            return out_request(zero, {7});
        case 28:
            return in_request(zero, {97, 113});
        case 30:
            return out_request(value >= 1, {4});
        case 34:
            return in_request(zero, {8});
        case 35:
            return out_request(zero, {12});
        case 176:
            // The form of the request is checked before the guard word, so a payload of the wrong
            // size is reported as such and not as a wrong guard.
            if (auto wrong = out_request(zero, {4}); !wrong.empty()) {
                return wrong;
            }
            return guard_word(payload, siggen_arm_guard) ? std::string()
                                                         : std::string("a wrong guard word");
        case 178:
            return out_request(zero, {7, 14});
        case 179:
            return in_request(zero, {17, 20});
        case 192:
            if (auto wrong = out_request(zero, {4}); !wrong.empty()) {
                return wrong;
            }
            return guard_word(payload, quorvane::build_settings::calibration_mode_enter_guard)
                       ? std::string()
                       : std::string("a wrong guard word");
        case 194:
            return out_request(zero, {6});
        case 195:
            return in_request(zero, {12});
        case 240:
            return in_request(zero, {16});
        case 255:
            return in_request(zero, {1});
        default:
            return "no such request";
    }
}

}  // namespace

// Lists requests in the order sent, including those that stalled or were sent after a disconnect,
// because submit_control() records before it decides anything. It takes no lock itself.
std::vector<std::uint8_t> UnitState::requests() const {
    std::vector<std::uint8_t> numbers;
    numbers.reserve(controls.size());
    for (const auto& record : controls) {
        numbers.push_back(record.setup.request);
    }
    return numbers;
}

// Builds the 8-byte reply to request 34. Bytes 2 to 5 stay zero for upgrade_status() to fill in.
// The last byte packs kind in bit 0, half in bits 2 and 3 and pending in bit 4: kind 1, half 3,
// pending gives 1 + 12 + 16 = 29.
std::vector<std::uint8_t> status_bytes(std::uint8_t state, std::uint8_t reason,
                                       std::uint8_t attempt, std::uint8_t half, std::uint8_t kind,
                                       bool pending) {
    return {
        state,   reason,
        0,       0,
        0,       0,
        attempt, static_cast<std::uint8_t>((kind & 1) | ((half & 3) << 2) | (pending ? 0x10 : 0))};
}

SimulatedUnit::SimulatedUnit(UnitConfig config) : config_(std::move(config)) {
    // Zero in either id means "use the default", so a configuration can leave them out. The
    // product then is the Ostrel one.
    if (config_.vendor_id == 0) {
        config_.vendor_id = quorvane::build_settings::usb_vendor_id;
    }
    if (config_.product_id == 0) {
        config_.product_id = quorvane::build_settings::usb_product_id_ostrel;
    }
    // Copied into the state because finishing an upgrade changes the release while the
    // configuration stays as it was given.
    state_.release = config_.release;
    // Starts as erased flash: the markers read 0xFF, so no slot is complete until set_slot_image()
    // or a full profile write clears its marker.
    state_.flash.assign(flash_size, 0xFF);
    state_.self_reset = {0, 0, 0x4C, 0x56, 0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // These zeroed replies have the longest length the catalogue admits for their requests (19,
    // 195, 179 and 21), so by default a full-length read is not cut short.
    state_.calibration_data.assign(100, 0);
    state_.calibration_mode_state.assign(12, 0);
    state_.siggen_state.assign(20, 0);
    state_.telemetry.assign(106, 0);
}

// Replies queue up per request number and are used one per request, oldest first. When the queue
// is empty the default behaviour returns. A request refused as malformed leaves its queue
// untouched.
void SimulatedUnit::script(std::uint8_t request, ScriptedReply reply) {
    std::scoped_lock lock(mutex_);
    state_.scripted[request].push_back(std::move(reply));
}

// The locking entry point for callers outside the unit. connect_summary() takes no lock, since it
// also runs inside handle_control() with the mutex already held.
std::vector<std::uint8_t> SimulatedUnit::connect_summary_reply() const {
    std::scoped_lock lock(mutex_);
    return connect_summary();
}

// Returns the image area only, without the marker. The slot is expected to be 1 to 4.
std::vector<std::uint8_t> SimulatedUnit::slot_image(std::uint8_t slot) const {
    std::scoped_lock lock(mutex_);
    const auto first = state_.flash.begin() + static_cast<std::ptrdiff_t>(slot * slot_stride);
    return {first, first + static_cast<std::ptrdiff_t>(image_size)};
}

void SimulatedUnit::set_slot_image(std::uint8_t slot, const std::vector<std::uint8_t>& image) {
    std::scoped_lock lock(mutex_);
    // A longer image is cut at `image_size`. A shorter one leaves the rest of the slot's earlier
    // contents in place.
    std::copy_n(image.begin(), std::min(image.size(), image_size),
                state_.flash.begin() + static_cast<std::ptrdiff_t>(slot * slot_stride));
    // Marks the write as finished. The slot still counts as complete only if its version byte and
    // header pass complete_at().
    state_.flash[slot * slot_stride + slot_marker] = 0;
}

// True for a slot that was never written as well, because erased flash has a non-zero marker.
bool SimulatedUnit::slot_write_unfinished(std::uint8_t slot) const {
    std::scoped_lock lock(mutex_);
    return state_.flash[slot * slot_stride + slot_marker] != 0;
}

// Drops transfers that were cancelled since they were parked, so the list does not keep growing.
// The caller must hold the unit's mutex. The cast relies on the submit functions parking nothing
// but SimTransfer objects.
void SimulatedUnit::prune_hanging() {
    std::erase_if(hanging_, [](const std::shared_ptr<transport::Transfer>& t) {
        return static_cast<const SimTransfer&>(*t).completed();
    });
}

// Marks the unit as gone first, so new submissions fail, then ends the parked transfers. They are
// completed outside the lock because their callbacks may submit again, which needs the same mutex.
void SimulatedUnit::disconnect() {
    std::vector<std::shared_ptr<transport::Transfer>> hanging;
    {
        std::scoped_lock lock(mutex_);
        state_.disconnected = true;
        hanging = std::move(hanging_);
        hanging_.clear();
    }
    for (auto& transfer : hanging) {
        static_cast<SimTransfer&>(*transfer).complete(failed(Fault::Disconnect));
    }
}

tl::expected<transport::EndpointInfo, UsbFailure> SimulatedUnit::endpoint(std::uint8_t address) {
    std::scoped_lock lock(mutex_);
    // Address 0x02 is the bulk OUT endpoint and 0x82 the bulk IN one. `missing_bulk_endpoints`
    // hides both at once.
    if (state_.missing_bulk_endpoints || (address != 0x02 && address != 0x82)) {
        return tl::unexpected(
            UsbFailure{UsbStatus::Error, "specified endpoint does not exist on this interface"});
    }
    return transport::EndpointInfo{address, config_.max_packet_size, true};
}

std::uint16_t SimulatedUnit::release() const {
    std::scoped_lock lock(mutex_);
    return state_.release;
}

std::shared_ptr<transport::Transfer> SimulatedUnit::submit_control(
    const SetupPacket& setup, const std::vector<std::uint8_t>& data, TransferCallback done,
    std::chrono::milliseconds timeout) {
    // The outcome is settled under the lock and delivered after it. Unless the request hangs,
    // `done` runs before this function returns, so a callback cannot count on the caller already
    // holding the returned transfer.
    auto transfer = std::make_shared<SimTransfer>(std::move(done));
    Outcome outcome;
    {
        std::scoped_lock lock(mutex_);
        // Recorded before the disconnect check, so a test also sees what was sent to a unit that
        // had gone.
        state_.controls.push_back({setup, data, timeout});
        if (state_.disconnected) {
            outcome.fault = Fault::Disconnect;
        } else {
            outcome = handle_control(setup, data);
            if (outcome.fault == Fault::Disconnect) {
                // A scripted disconnect lasts: later transfers fail too, until plug() clears the
                // flag.
                state_.disconnected = true;
            }
            if (outcome.fault == Fault::Hang) {
                // A hanging request is kept and returned uncompleted. Only cancel() or
                // disconnect() ends it; the timeout is recorded but does not run.
                prune_hanging();
                hanging_.push_back(transfer);
                return transfer;
            }
        }
    }
    if (outcome.fault) {
        transfer->complete(failed(*outcome.fault));
    } else {
        TransferResult result;
        if (setup.request_type & 0x80) {
            // The answer is trimmed to what the host asked for, so a 113-byte summary read with
            // length 97 delivers 97 bytes. A shorter answer stays short.
            if (outcome.data.size() > setup.length) {
                outcome.data.resize(setup.length);
            }
            result.transferred = outcome.data.size();
            result.data = std::move(outcome.data);
        } else {
            result.transferred = data.size();
        }
        transfer->complete(std::move(result));
    }
    return transfer;
}

std::shared_ptr<transport::Transfer> SimulatedUnit::submit_bulk(std::uint8_t endpoint,
                                                                std::vector<std::uint8_t> data,
                                                                TransferCallback done) {
    auto transfer = std::make_shared<SimTransfer>(std::move(done));
    // For an IN transfer only the size of `data` matters: it is the number of bytes asked for.
    const bool in = (endpoint & 0x80) != 0;
    std::optional<Fault> fault;
    TransferResult result;
    {
        std::scoped_lock lock(mutex_);
        state_.bulk.push_back({endpoint, data.size()});
        if (state_.disconnected) {
            fault = Fault::Disconnect;
        } else if (state_.bulk_fault && state_.bulk_fault->in == in &&
                   state_.bulk_fault->after_bytes < data.size()) {
            // The fault strikes inside this transfer: the bytes before it still count.
            const auto before = state_.bulk_fault->after_bytes;
            fault = state_.bulk_fault->fault;
            // The fault is used up here, so the next transfer in this direction runs normally.
            state_.bulk_fault.reset();
            if (!in) {
                // Bytes ahead of the fault still reach the flash or the upgrade, so a failed write
                // leaves partial progress behind, though the failed result carries no byte count.
                accept_bulk_out(std::span(data).first(before));
            }
            if (fault == Fault::Disconnect) {
                state_.disconnected = true;
            }
            if (fault == Fault::Short || fault == Fault::Empty) {
                // Ends early but without an error: what came before the fault is delivered, and
                // the unit sends nothing more.
                const std::size_t n = fault == Fault::Short && in
                                          ? std::min(before, state_.bulk_in.size())
                                          : std::size_t{0};
                result.data.assign(state_.bulk_in.begin(),
                                   state_.bulk_in.begin() + static_cast<std::ptrdiff_t>(n));
                if (in) {
                    result.transferred = n;
                    // Whatever was left of the answer is dropped, so a further IN transfer finds
                    // nothing there to read.
                    state_.bulk_in.clear();
                } else {
                    // For OUT transfers the rest is accepted too and the full size reported, so
                    // Short and Empty have no effect in this direction beyond being used up.
                    accept_bulk_out(std::span(data).subspan(before));
                    result.transferred = data.size();
                }
                // Cleared so that the result goes out through the success path below.
                fault.reset();
            }
        } else {
            if (state_.bulk_fault && state_.bulk_fault->in == in) {
                // Counts down the distance to the fault. With `after_bytes` at 1000 and transfers
                // of 512, the first lowers it to 488 and the second is struck after 488 bytes. It
                // cannot go below zero, because a transfer larger than the remainder took the
                // branch above.
                state_.bulk_fault->after_bytes -= data.size();
            }
            if (in) {
                // Stale data appears only when nothing fresh is queued, and is delivered once.
                if (state_.bulk_in.empty() && !state_.stale_bulk_in.empty()) {
                    state_.bulk_in.assign(state_.stale_bulk_in.begin(), state_.stale_bulk_in.end());
                    state_.stale_bulk_in.clear();
                }
                if (state_.bulk_in.empty()) {
                    // With nothing to send, an IN transfer waits as it would on a real bus and
                    // does not complete with zero bytes.
                    fault = Fault::Hang;
                    if (!state_.arrives_on_cancel.empty()) {
                        // Cut to the size asked for. The remainder is discarded by the clear
                        // below, so one hanging transfer uses up the whole supply.
                        const std::size_t n =
                            std::min(data.size(), state_.arrives_on_cancel.size());
                        transfer->arrive_on_cancel(
                            {state_.arrives_on_cancel.begin(),
                             state_.arrives_on_cancel.begin() + static_cast<std::ptrdiff_t>(n)});
                        state_.arrives_on_cancel.clear();
                    }
                } else {
                    // Hands out at most what was asked and keeps the rest. A slot image of 228352
                    // bytes read in transfers of 65536 gives three full ones and one of 31744; the
                    // next transfer then hangs unless stale data is waiting.
                    const std::size_t n = std::min(data.size(), state_.bulk_in.size());
                    result.data.assign(state_.bulk_in.begin(),
                                       state_.bulk_in.begin() + static_cast<std::ptrdiff_t>(n));
                    state_.bulk_in.erase(state_.bulk_in.begin(),
                                         state_.bulk_in.begin() + static_cast<std::ptrdiff_t>(n));
                    result.transferred = n;
                }
            } else {
                accept_bulk_out(data);
                result.transferred = data.size();
            }
        }
        // Parked while the unit's mutex is still held, since `hanging_` is shared with
        // disconnect().
        if (fault == Fault::Hang) {
            prune_hanging();
            hanging_.push_back(transfer);
            return transfer;
        }
    }
    if (fault) {
        transfer->complete(failed(*fault));
    } else {
        transfer->complete(std::move(result));
    }
    return transfer;
}

// Routes OUT data to wherever the last control request pointed the sink. The caller must hold the
// mutex. Bytes that nothing takes are dropped, and the transfer still reports them as sent.
void SimulatedUnit::accept_bulk_out(std::span<const std::uint8_t> bytes) {
    switch (state_.sink) {
        case UnitState::Sink::Discard:
            return;
        case UnitState::Sink::ProfileSlot: {
            const std::size_t base = state_.sink_slot * slot_stride;
            // The inner minimum keeps the unsigned subtraction from wrapping. Once the image is
            // full there is no room, and excess bytes are dropped.
            const std::size_t room = image_size - std::min(image_size, state_.sink_offset);
            const std::size_t n = std::min(room, bytes.size());
            std::copy_n(
                bytes.begin(), n,
                state_.flash.begin() + static_cast<std::ptrdiff_t>(base + state_.sink_offset));
            state_.sink_offset += n;
            // Only the last byte of the image finishes the slot. If the data stops earlier, the
            // marker stays at the 0xFF that request 3 wrote, and the slot counts as torn.
            if (state_.sink_offset == image_size) {
                state_.flash[base + slot_marker] = 0;  // the write completed
                state_.summary_slot_states.at(state_.sink_slot - 1U) = 0;
                state_.sink = UnitState::Sink::Discard;
            }
            return;
        }
        case UnitState::Sink::Upgrade: {
            auto& m = state_.upgrade;
            std::size_t offset = 0;
            while (offset < bytes.size() && m.current < m.halves.size()) {
                // The first bytes move the machine from state 2 to 3. An unset `stick_in_state`
                // compares unequal to 2, so only an explicit 2 holds it back.
                if (m.state == 2 && m.stick_in_state != std::uint8_t{2}) {
                    m.state = 3;  // Receiving
                }
                auto& half = m.halves[m.current];
                // Takes no more than the current half still lacks. With 3000 of 4096 bytes
                // received, a transfer of 2000 gives 1096; the next pass gets 0 and leaves the
                // loop, dropping 904. `current` advances only in upgrade_status(), so the host
                // must poll between halves.
                const std::size_t n =
                    std::min(bytes.size() - offset, half.bytes - std::min(half.bytes, m.received));
                if (m.received_data.size() <= m.current) {
                    m.received_data.resize(m.current + 1);
                }
                m.received_data[m.current].insert(
                    m.received_data[m.current].end(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
                m.received += n;
                offset += n;
                if (n == 0) {
                    break;
                }
            }
            return;
        }
    }
}

// Resets progress and points bulk OUT data at the upgrade machine. The failure and stick settings,
// `word` and `rebase_pending` are kept. `attempt` goes up each time, wrapping from 255 to 0, so a
// poll can tell a new upgrade from the previous one.
void SimulatedUnit::start_upgrade(std::uint8_t kind, std::vector<UpgradeMachine::Half> halves) {
    auto& m = state_.upgrade;
    m.kind = kind;
    m.attempt = static_cast<std::uint8_t>(m.attempt + 1);
    m.state = 1;  // Preparing
    m.reason = 0;
    m.half = 0;
    m.halves = std::move(halves);
    m.current = 0;
    m.received = 0;
    m.received_data.clear();
    m.finished = false;
    state_.sink = UnitState::Sink::Upgrade;
}

// The minor version is the second-lowest hex digit of the release: 0x0130 gives 3.
std::uint8_t SimulatedUnit::firmware_minor() const {
    return static_cast<std::uint8_t>((state_.release & 0xF0) >> 4);
}

dsp_protocol::FirmwareCapabilities SimulatedUnit::firmware_capabilities() const {
    // Any product id other than the Pellow one is treated as an Ostrel. The release comes from the
    // state, so capabilities change once a finished upgrade has installed a new one.
    const auto model = config_.product_id == quorvane::build_settings::usb_product_id_pellow
                           ? dsp_protocol::DeviceModel::Pellow
                           : dsp_protocol::DeviceModel::Ostrel;
    return dsp_protocol::capability_row(model, 1, firmware_minor());
}

std::string SimulatedUnit::firmware_refusal(const SetupPacket& setup,
                                            const std::vector<std::uint8_t>& payload) const {
    // Runs after catalogue_mismatch(), so the shape of the request is already known to fit. An
    // empty result means it is taken, which includes requests that the switch does not list.
    const auto caps = firmware_capabilities();
    // The flag word of the summary's tail says what the firmware's upgrade machinery takes.
    // Built only for those requests: the summary checks every flash slot, and every telemetry
    // poll passes here.
    const auto upgrade_flags = [&] {
        const auto summary = connect_summary();
        // The flag word counts only if the summary both is and declares itself at least 113 bytes
        // long. Otherwise the flags read as 0 and requests 34, 35 and 36 are refused. The size
        // test comes first so that a short override is not indexed.
        const bool tail = caps.connect_summary && summary.size() >= 113 && summary[1] >= 113;
        return tail ? get_u32(summary, 97) : 0U;
    };
    bool takes = true;
    switch (setup.request) {
        case 1:
            takes = caps.mode_query;
            break;
        case 6:
            takes = caps.two_part_upgrade;
            break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 22:
        case 23:
            takes = caps.settings_a && caps.settings_b && caps.settings_c;
            break;
        case 21:
            takes = caps.telemetry_poll;
            break;
        case 24:
            takes = caps.mute_control;
            break;
        case 25:
            takes = caps.settings_restore;
            break;
        case 28:
            takes = caps.connect_summary;
            break;
        case 29:
            takes = caps.restart;
            break;
        case 33:
            takes = caps.overview_mode;
            break;
        case 34:
            // Bit 0 of the flag word admits request 34, bit 1 request 36 and bit 2 request 35.
            takes = (upgrade_flags() & 1U) != 0;
            break;
        case 35:
            takes = (upgrade_flags() & 4U) != 0;
            break;
        case 36:
            takes = (upgrade_flags() & 2U) != 0;
            break;
        case 176:
        case 177:
        case 179:
            takes = caps.signal_generator || state_.narrow_signal_generator;
            break;
        case 178:
            // The catalogue admits 7 or 14 bytes, and here the firmware settles which: 7 in the
            // narrow case whatever the capabilities say, otherwise 14 with the extended generator
            // and 7 without it.
            takes =
                state_.narrow_signal_generator
                    ? payload.size() == 7U
                    : caps.signal_generator && payload.size() == (caps.siggen_extended ? 14U : 7U);
            break;
        case 192:
        case 193:
        case 194:
        case 195:
            takes = caps.calibration_mode;
            break;
        case 255:
            takes = caps.full_dump;
            break;
        default:
            break;
    }
    if (takes) {
        return {};
    }
    return "not taken by firmware 1." + std::to_string(firmware_minor());
}

void SimulatedUnit::apply_setting_write(std::uint8_t request, std::uint16_t value) {
    auto& g = state_.settings;
    // In standby or waiting for a restart the unit takes a write and ignores it.
    if (state_.ignore_settings_writes || g[8] != 0 || g[9] != 0) {
        return;
    }
    // Settings are judged and stored by the low byte of the value, except for a volume that
    // carries the mute flag.
    const auto byte = static_cast<std::uint8_t>(value);
    // An invalid value leaves the field as it was. The host gets no error, since default_reply()
    // acknowledges the request either way.
    auto set_if = [byte](std::uint8_t& field, bool valid) {
        if (valid) {
            field = byte;
        }
    };
    switch (request) {
        case 11:
            set_if(g[6], byte <= 3);
            break;
        case 12:
            // Accepts 0, 3, 6, 9, 12 and 15.
            set_if(g[5], byte <= 15 && byte % 3 == 0);
            break;
        case 13: {
            // Firmware that takes the mute flag with the volume reads volume * 256 + muted.
            if (firmware_capabilities().volume_with_mute) {
                // Value 0x1401 sets volume 20 and mutes; 0x1400 sets the same volume and unmutes.
                g[1] = static_cast<std::uint8_t>(value >> 8);
                g[0] = static_cast<std::uint8_t>(value & 1);
            } else {
                g[1] = byte;
            }
            break;
        }
        case 14:
            set_if(g[2], byte >= 1 && byte <= 4);
            break;
        case 15:
            set_if(g[3], byte <= 2);
            break;
        case 22:
            set_if(g[7], byte <= 10);
            break;
        case 23:
            set_if(g[4], byte <= 1);
            break;
        case 24:
            set_if(g[0], byte <= 1);
            break;
        case 33:
            set_if(state_.overview_mode, byte <= 1);
            break;
        default:
            break;
    }
}

std::vector<std::uint8_t> SimulatedUnit::upgrade_status() {
    // The machine moves on only when polled, by at most one step, and the reply shows the state
    // after that step. States 2, 5 and 6 do not move here: data leads out of 2, and a new upgrade
    // out of 5 or 6.
    auto& m = state_.upgrade;
    auto enter = [&m](std::uint8_t next, std::uint8_t half) {
        // A planned failure replaces entry into the chosen state: the machine lands in 6 with the
        // given reason and never shows the state it was heading for.
        if (m.fail_in_state && *m.fail_in_state == next) {
            m.state = 6;
            m.reason = m.fail_reason;
            m.half = half;
            return;
        }
        m.state = next;
        m.half = half;
    };
    const bool stuck = m.stick_in_state && *m.stick_in_state == m.state;
    if (!stuck) {
        switch (m.state) {
            case 1:  // Preparing
                if (!m.halves.empty()) {
                    enter(2, m.halves[0].half);
                }
                break;
            case 3:  // Receiving
                // With halves of 100 and 200 bytes, the poll after the first 100 returns to state
                // 2 for the second half. The poll after the next 200 goes to 4, and the one after
                // that to 5.
                if (m.current < m.halves.size() && m.received >= m.halves[m.current].bytes) {
                    const auto last = m.halves[m.current].half;
                    ++m.current;
                    m.received = 0;
                    if (m.current < m.halves.size()) {
                        enter(2, m.halves[m.current].half);
                    } else {
                        enter(4, last);
                    }
                }
                break;
            case 4:  // Committing
                enter(5, m.half);
                // The state is tested again because enter() may have diverted to 6, and a failed
                // commit must leave the pending flag set.
                if (m.state == 5 && m.kind == 1) {
                    m.rebase_pending = false;  // the recovery image is rewritten
                }
                break;
            default:
                break;
        }
    }
    auto bytes = status_bytes(m.state, m.reason, m.attempt, m.half, m.kind, m.rebase_pending);
    // Overwrites bytes 2 to 5, which status_bytes() left at zero.
    put_u32(bytes, 2, m.word);
    return bytes;
}

std::vector<std::uint8_t> SimulatedUnit::connect_summary() const {
    // An override is returned exactly as given, and firmware_refusal() reads its flag word from it
    // too. The caller must hold the mutex.
    if (state_.summary_override) {
        return *state_.summary_override;
    }
    std::vector<std::uint8_t> s(113, 0);
    s[0] = 1;
    // The declared length is set apart from the real one (`summary_len`), so a test can make the
    // two disagree.
    s[1] = state_.summary_declared_len;
    s[6] = state_.mode;
    s[8] = 0xFF;
    s[9] = 1;
    std::copy(state_.settings.begin(), state_.settings.end(), s.begin() + 10);
    s[22] = 1;
    s[23] = 1;
    s[24] = 10;
    s[25] = 1;
    s[26] = 1;
    s[27] = 10;
    for (std::size_t n = 0; n < 4; ++n) {
        // Slots 1 to 4 have their state bytes at 32, 48, 64 and 80. A torn slot with a usable
        // backup shows 2 whatever state was set for it.
        s[32 + 16 * n] = repairable(state_.flash, n + 1) ? 2 : state_.summary_slot_states[n];
    }
    s[96] = state_.overview_mode;
    put_u32(s, 97, state_.summary_flag_word);
    put_u32(s, 101, state_.factory_size);
    put_u32(s, 105, state_.factory_crc);
    put_u32(s, 109, state_.first_user_sector);
    // Resized last so that the fields above can be written at fixed offsets. A length of 97 cuts
    // off all four trailing words, and one above 113 pads with zeros.
    s.resize(state_.summary_len);
    return s;
}

SimulatedUnit::Outcome SimulatedUnit::handle_control(const SetupPacket& setup,
                                                     const std::vector<std::uint8_t>& payload) {
    const bool in = (setup.request_type & 0x80) != 0;
    // What the units accept: vendor requests to interface 2.
    if ((setup.request_type != 0xC1 && setup.request_type != 0x41) || setup.index != 2) {
        // Unlike the refusals below, this stall leaves no entry in `malformed`.
        return {Fault::Stall, {}};
    }
    // A request out of the catalogue, or one this firmware does not know, stalls whatever a
    // test scripted for its number.
    auto mismatch = catalogue_mismatch(setup, payload, state_.siggen_arm_guard);
    if (mismatch.empty()) {
        mismatch = firmware_refusal(setup, payload);
    }
    if (!mismatch.empty()) {
        state_.malformed.push_back("request " + std::to_string(setup.request) + ": " + mismatch);
        return {Fault::Stall, {}};
    }
    if (auto it = state_.scripted.find(setup.request);
        it != state_.scripted.end() && !it->second.empty()) {
        // Each scripted reply serves one request, so it is taken out of the queue before use.
        ScriptedReply reply = std::move(it->second.front());
        it->second.pop_front();
        if (auto* fault = std::get_if<Fault>(&reply)) {
            if (*fault == Fault::Short || *fault == Fault::Empty) {
                // The unit does what it was asked but its answer ends early.
                Outcome outcome = default_reply(setup, payload);
                // Short keeps half of the requested length, not half of the answer: a request for
                // 113 bytes keeps at most 56. Side effects such as a filled `bulk_in` have already
                // happened by then.
                const std::size_t keep = *fault == Fault::Short ? setup.length / 2U : 0U;
                outcome.data.resize(std::min(outcome.data.size(), keep));
                return outcome;
            }
            // The default behaviour is skipped here, so the request changes nothing in the unit
            // beyond what the fault itself implies.
            return {*fault, {}};
        }
        // Scripted bytes replace the default behaviour altogether. A scripted answer to request 2,
        // for instance, does not queue the slot image for bulk reading.
        return {std::nullopt, std::get<std::vector<std::uint8_t>>(std::move(reply))};
    }
    if (!in) {
        // Holds the latest payload that reached the default behaviour. Payloads of refused or
        // scripted requests are found only in `controls`.
        state_.last_payload[setup.request] = payload;
    }
    return default_reply(setup, payload);
}

SimulatedUnit::Outcome SimulatedUnit::default_reply(const SetupPacket& setup,
                                                    const std::vector<std::uint8_t>& payload) {
    const bool in = (setup.request_type & 0x80) != 0;
    // Success needs an explicit `return ok`. A `break` leads to the stall at the end of the
    // function.
    Outcome ok;
    switch (setup.request) {
        case 1:
            if (!in) {
                break;
            }
            ok.data = {state_.mode, state_.restart_required};
            ok.data.insert(ok.data.end(), state_.mode_reply_tail.begin(),
                           state_.mode_reply_tail.end());
            return ok;
        case 2:
            if (!in || setup.value < 1 || setup.value > 4) {
                break;
            }
            if (repairable(state_.flash, setup.value)) {
                // A torn slot is restored from the copy the unit took before writing it.
                std::copy_n(
                    state_.flash.begin() + static_cast<std::ptrdiff_t>(backup_slot), slot_stride,
                    state_.flash.begin() + static_cast<std::ptrdiff_t>(setup.value * slot_stride));
                ++state_.repairs;
            }
            // Replaces anything still queued, so unread data from an earlier request does not run
            // into this image. The image itself follows over bulk IN; the control answer is a
            // single byte.
            state_.bulk_in.assign(
                state_.flash.begin() + static_cast<std::ptrdiff_t>(setup.value * slot_stride),
                state_.flash.begin() +
                    static_cast<std::ptrdiff_t>(setup.value * slot_stride + image_size));
            ok.data = {0};
            return ok;
        case 3:
            if (in || setup.value < 1 || setup.value > 4) {
                break;
            }
            state_.sink = UnitState::Sink::ProfileSlot;
            state_.sink_slot = static_cast<std::uint8_t>(setup.value);
            state_.sink_offset = 0;
            // Must be tested before the marker is set below, or the slot would always look torn. A
            // torn slot is not copied, so an earlier backup of it survives a repeated failed
            // write.
            if (complete_at(state_.flash, setup.value * slot_stride)) {
                // The unit keeps a copy of a complete slot before it overwrites it.
                std::copy_n(
                    state_.flash.begin() + static_cast<std::ptrdiff_t>(setup.value * slot_stride),
                    slot_stride, state_.flash.begin() + static_cast<std::ptrdiff_t>(backup_slot));
                // Written after the copy, which covers the whole stride and would overwrite this
                // byte.
                state_.flash[backup_names] = static_cast<std::uint8_t>(setup.value);
            }
            // Only the marker changes now. The old image stays in place until bulk data overwrites
            // it.
            state_.flash[setup.value * slot_stride + slot_marker] = 0xFF;  // write in progress
            return ok;
        case 5:
        case 6:
            if (in || state_.upgrade.refuse_announcements) {
                break;
            }
            if (state_.upgrade.rebase_pending) {
                // The request stalls, but the reason stays readable through request 34. The
                // upgrade's state and attempt are not touched.
                state_.upgrade.reason = 11;  // retry the recovery-image update first
                break;
            }
            if (setup.request == 5) {
                // A value of 3 announces 3 * 4096 = 12288 bytes, all in half 2.
                start_upgrade(0, {{2, std::size_t{setup.value} * 4096}});
            } else {
                // The two lengths are added as std::size_t, so the sum does not wrap at 32 bits
                // where that type is wider. Both parts arrive as one half.
                start_upgrade(0, {{2, std::size_t{get_u32(payload, 0)} + get_u32(payload, 4)}});
            }
            return ok;
        case 17:
            if (!in) {
                break;
            }
            if (state_.settings_reply_len == 7) {
                // The 7-byte form carries settings 1 to 7 and leaves out setting 0, the mute flag.
                // Request 25 writes the same seven back.
                ok.data.assign(state_.settings.begin() + 1, state_.settings.begin() + 8);
            } else {
                ok.data.assign(state_.settings.begin(), state_.settings.end());
                if (state_.settings_reply_len >= 11) {
                    ok.data.push_back(state_.overview_mode);
                }
            }
            return ok;
        case 19:
            ok.data = state_.calibration_data;
            return ok;
        case 21:
            ok.data = state_.telemetry;
            return ok;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 22:
        case 23:
        case 24:
        case 33:
            if (in) {
                break;
            }
            apply_setting_write(setup.request, setup.value);
            return ok;
        case 25:
            if (!state_.ignore_settings_restore && payload.size() == 7) {
                // Copies the bytes as they are, without the range checks or the standby check of
                // apply_setting_write().
                std::copy(payload.begin(), payload.end(), state_.settings.begin() + 1);
            }
            return ok;
        case 26:
            state_.upgrade.finished = true;
            if (state_.upgrade_release && state_.upgrade.kind == 0 && state_.upgrade.state == 5) {
                // Told to finish a committed upgrade, the unit restarts into the new firmware.
                state_.release = *std::exchange(state_.upgrade_release, std::nullopt);
                state_.disconnected = true;
            }
            return ok;
        case 28:
            ok.data = connect_summary();
            return ok;
        case 29:
            // With `restart_stalls` at 2, the first two requests stall and the third is counted as
            // a restart.
            if (state_.restart_stalls > 0) {
                --state_.restart_stalls;
                return {Fault::Stall, {}};
            }
            ++state_.restarts;
            return ok;
        case 34:
            ok.data = upgrade_status();
            return ok;
        case 35:
            // Unlike requests 5, 6 and 36, this one goes ahead while `rebase_pending` is set,
            // because committing a kind 1 upgrade is what clears that flag.
            if (state_.upgrade.refuse_announcements) {
                break;
            }
            start_upgrade(1, {{3, get_u32(payload, 0)}});
            if (get_u32(payload, 4) != state_.first_user_sector) {
                // A loader built for another first user sector: the unit gives up at once.
                state_.upgrade.state = 6;
                state_.upgrade.reason = 8;
                state_.sink = UnitState::Sink::Discard;
            }
            return ok;
        case 36:
            if (state_.upgrade.refuse_announcements) {
                break;
            }
            if (state_.upgrade.rebase_pending) {
                state_.upgrade.reason = 11;
                break;
            }
            {
                std::vector<UpgradeMachine::Half> halves;
                // The second word is the length of half 1, which is transferred first. Lengths
                // {200, 100} give half 1 with 100 bytes, then half 2 with 200. A zero length
                // leaves half 1 out, so the upgrade begins with half 2.
                if (get_u32(payload, 4) > 0) {
                    halves.push_back({1, get_u32(payload, 4)});
                }
                halves.push_back({2, get_u32(payload, 0)});
                start_upgrade(0, std::move(halves));
            }
            return ok;
        case 179:
            ok.data = state_.siggen_state;
            return ok;
        case 195:
            ok.data = state_.calibration_mode_state;
            return ok;
        case 240:
            ok.data = state_.self_reset;
            return ok;
        case 255:
            if (!in) {
                break;
            }
            // Queues all 0x180000 bytes of flash, backup slot and markers included.
            state_.bulk_in.assign(state_.flash.begin(), state_.flash.end());
            ok.data = {0};
            return ok;
        case 4:
        case 7:
        case 8:
        case 9:
        case 10:
        case 16:
        case 30:
        case 31:
        case 176:
        case 177:
        case 178:
        case 192:
        case 193:
        case 194:
            if (in) {
                break;
            }
            // These requests are acknowledged without changing the simulated state; a test checks
            // them through `last_payload` or `controls`.
            return ok;
        default:
            break;
    }
    return {Fault::Stall, {}};
}

// ---------------------------------------------------------------------------------------------

namespace {

// Stands for a held claim on the interface and passes transfers on to the unit. claim_interface()
// sets `claimed` before creating it and its destructor clears it, so the claim lasts as long as
// the object. The shared pointer keeps the unit alive meanwhile.
class SimInterface : public transport::ClaimedInterface {
  public:
    SimInterface(std::shared_ptr<SimulatedUnit> unit, double scale)
        : unit_(std::move(unit)), scale_(scale) {}
    ~SimInterface() override {
        unit_->with([](UnitState& s) {
            s.claimed = false;
            ++s.releases;
        });
    }

    std::shared_ptr<transport::Transfer> submit_control(const SetupPacket& setup,
                                                        std::vector<std::uint8_t> data,
                                                        std::chrono::milliseconds timeout,
                                                        TransferCallback done) override {
        return unit_->submit_control(setup, data, std::move(done), timeout);
    }
    tl::expected<transport::EndpointInfo, UsbFailure> endpoint(std::uint8_t address) override {
        return unit_->endpoint(address);
    }
    std::shared_ptr<transport::Transfer> submit_bulk(std::uint8_t endpoint,
                                                     std::vector<std::uint8_t> data,
                                                     TransferCallback done) override {
        return unit_->submit_bulk(endpoint, std::move(data), std::move(done));
    }
    double time_scale() const override { return scale_; }

  private:
    std::shared_ptr<SimulatedUnit> unit_;
    double scale_;
};

// An opened unit that is not yet claimed. The interface it hands out has its own pointer to the
// unit and can outlive this object.
class SimOpened : public transport::OpenedDevice {
  public:
    SimOpened(std::shared_ptr<SimulatedUnit> unit, double scale)
        : unit_(std::move(unit)), scale_(scale) {}

    tl::expected<std::shared_ptr<transport::ClaimedInterface>, UsbFailure> claim_interface(
        int number) override {
        const bool ok = unit_->with([number](UnitState& s) {
            // The test and the claim sit in one with() call, so they form a single step. Every
            // refusal is reported as Busy, including a wrong interface number and a disconnected
            // unit.
            if (number != 2 || s.interface_busy || s.claimed || s.disconnected) {
                return false;
            }
            s.claimed = true;
            return true;
        });
        if (!ok) {
            return tl::unexpected(UsbFailure{UsbStatus::Busy, "Resource busy"});
        }
        return std::make_shared<SimInterface>(unit_, scale_);
    }

  private:
    std::shared_ptr<SimulatedUnit> unit_;
    double scale_;
};

// Holds the only lasting strong reference to a watcher, since the host keeps weak ones. Destroying
// the registration therefore ends the notices.
class SimRegistration : public transport::HotplugRegistration {
  public:
    explicit SimRegistration(std::shared_ptr<void> watcher) : watcher_(std::move(watcher)) {}

  private:
    std::shared_ptr<void> watcher_;
};

}  // namespace

std::shared_ptr<SimulatedHost> SimulatedHost::create(double time_scale) {
    // The host has to be owned by a shared pointer, because info() calls shared_from_this().
    return std::make_shared<SimulatedHost>(time_scale);
}

transport::DeviceInfo SimulatedHost::info(const SimulatedUnit& unit) {
    const auto& c = unit.config();
    transport::DeviceInfo info;
    info.vendor_id = c.vendor_id;
    info.product_id = c.product_id;
    // Read from the unit's state rather than its configuration, so a unit that restarted into new
    // firmware reports its new release.
    info.release = unit.release();
    info.serial = c.serial;
    info.link_speed = c.link_speed;
    info.bus_number = c.bus_number;
    info.device_address = c.device_address;
    info.host = shared_from_this();
    return info;
}

transport::DeviceInfo SimulatedHost::plug(const std::shared_ptr<SimulatedUnit>& unit) {
    // A unit plugged back in after `unplug` (or a restart) answers again, unclaimed.
    unit->with([](UnitState& s) {
        s.disconnected = false;
        s.claimed = false;
    });
    {
        // The lock covers only the check and the insertion. notify() locks the same mutex, so it
        // has to run after this block.
        std::scoped_lock lock(mutex_);
        // Opens find a unit by its bus and address, so a second one there would answer for both.
        for (const auto& other : units_) {
            // The unit itself is left out of the comparison, so plugging it in again does not
            // count as a clash with itself.
            if (other != unit && other->config().bus_number == unit->config().bus_number &&
                other->config().device_address == unit->config().device_address) {
                throw std::invalid_argument(
                    "two simulated units plugged at one bus address: give each its own "
                    "UnitConfig::device_address");
            }
        }
        units_.push_back(unit);
    }
    auto device = info(*unit);
    notify({transport::HotplugKind::Arrived, device});
    return device;
}

void SimulatedHost::unplug(const std::shared_ptr<SimulatedUnit>& unit) {
    // Hanging transfers fail before the unit leaves the list and before watchers hear of it.
    unit->disconnect();
    {
        std::scoped_lock lock(mutex_);
        std::erase(units_, unit);
    }
    notify({transport::HotplugKind::Left, info(*unit)});
}

tl::expected<std::vector<transport::DeviceInfo>, UsbFailure> SimulatedHost::list_devices() {
    std::vector<std::shared_ptr<SimulatedUnit>> units;
    {
        std::scoped_lock lock(mutex_);
        // Copied so that info(), which takes each unit's own lock, runs without the host's lock
        // held. A unit that disconnected itself is still listed until unplug() removes it.
        units = units_;
    }
    std::vector<transport::DeviceInfo> infos;
    infos.reserve(units.size());
    for (const auto& unit : units) {
        infos.push_back(info(*unit));
    }
    return infos;
}

tl::expected<std::unique_ptr<transport::OpenedDevice>, UsbFailure> SimulatedHost::open(
    const transport::DeviceInfo& device) {
    std::shared_ptr<SimulatedUnit> found;
    {
        std::scoped_lock lock(mutex_);
        for (const auto& unit : units_) {
            // The match uses bus and address only. plug() keeps that pair unique among different
            // units.
            if (unit->config().bus_number == device.bus_number &&
                unit->config().device_address == device.device_address) {
                found = unit;
            }
        }
    }
    if (!found) {
        return tl::unexpected(
            UsbFailure{UsbStatus::Disconnected, "No such device (it may have been disconnected)"});
    }
    // Only a set `open_failure` refuses the open. A plugged unit that is marked disconnected still
    // opens and is refused at the claim.
    if (auto failure = found->with([](UnitState& s) { return s.open_failure; })) {
        return tl::unexpected(*failure);
    }
    return std::make_unique<SimOpened>(found, time_scale_);
}

tl::expected<std::unique_ptr<transport::HotplugRegistration>, UsbFailure>
SimulatedHost::watch_hotplug(std::function<void(transport::HotplugNotice)> callback) {
    auto watcher = std::make_shared<Watcher>(Watcher{std::move(callback)});
    {
        std::scoped_lock lock(mutex_);
        // Stored as a weak reference. The caller must keep the returned registration for as long
        // as it wants notices.
        watchers_.push_back(watcher);
    }
    return std::make_unique<SimRegistration>(watcher);
}

void SimulatedHost::notify(const transport::HotplugNotice& notice) {
    // Live watchers are gathered under the lock and called after it, so a callback may list, open
    // or register without deadlock. The strong references keep each watcher alive during the
    // round, so one whose registration is dropped meanwhile can still get this notice.
    std::vector<std::shared_ptr<Watcher>> live;
    {
        std::scoped_lock lock(mutex_);
        for (auto& weak : watchers_) {
            if (auto w = weak.lock()) {
                live.push_back(std::move(w));
            }
        }
    }
    for (auto& watcher : live) {
        watcher->callback(notice);
    }
}

}  // namespace dsp_device::testing
