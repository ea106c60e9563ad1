// The record of an opened unit: what it is, what its firmware can do, what it said at connect,
// and the claimed interface every transfer goes through. Owned by the unit's device task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_device/transport/usb.hpp>
#include <dsp_protocol/capability.hpp>
#include <dsp_protocol/connect.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_device {

// Byte 0 of the UsbGetMode reply: 0 normal; 1 and 2 are treated as recovery mode.
using OperatingMode = std::uint8_t;

struct SelfResetReason {
    enum class Kind : std::uint8_t { Controller, Flash, Hold, Unknown };
    Kind kind = Kind::Unknown;
    std::uint8_t raw = 0;
    friend bool operator==(const SelfResetReason&, const SelfResetReason&) = default;
};

// What the unit reports about restarting itself since power-on. No reason and `abandoned` 0
// when the record could not be read.
struct SelfResetRecord {
    std::uint32_t abandoned = 0;
    std::uint32_t uptime_ms = 0;
    std::uint8_t count = 0;
    std::optional<SelfResetReason> reason;
    std::uint8_t raw_reason = 0;
    friend bool operator==(const SelfResetRecord&, const SelfResetRecord&) = default;
};

struct KnownFactoryImage {
    std::string_view release;
    dsp_protocol::FactoryFingerprint fingerprint;
};

// The two factory images this build knows (v1.5 and v1.6).
std::span<const KnownFactoryImage> known_factory_images();

// FactoryFingerprint { size: 202108, crc: 17, first_user_sector: 208896 }
std::string debug_text(const dsp_protocol::FactoryFingerprint& fingerprint);

// A unit admitted with firmware newer than the table allows.
struct TrustNote {
    dsp_protocol::FwVersion table_max;
    dsp_protocol::FwVersion found;
    friend bool operator==(const TrustNote&, const TrustNote&) = default;
};

// Facts learnt from a unit while it stays open, each behind its own lock (held for one read or
// write, never across a transfer).
class UnitCaches {
  public:
    std::optional<std::size_t> calibration_len() const;
    void set_calibration_len(std::size_t length);
    std::optional<bool> calibration_mode_present() const;
    void set_calibration_mode_present(bool present);
    std::optional<bool> legacy_calibration_block() const;
    void set_legacy_calibration_block(bool supported);

  private:
    mutable std::mutex calibration_mutex_;
    std::optional<std::size_t> calibration_len_;
    mutable std::mutex mode_mutex_;
    std::optional<bool> calibration_mode_present_;
    mutable std::mutex legacy_mutex_;
    std::optional<bool> legacy_calibration_block_;
};

struct ConnectedUnit {
    dsp_protocol::FirmwareCapabilities capabilities;
    std::optional<dsp_protocol::FactoryFingerprint> factory_fingerprint;
    dsp_protocol::SerialNumber serial_number;
    const KnownFactoryImage* factory_release = nullptr;
    std::optional<capability::firmware::FirmwareUpgradeStatus> upgrade_status;
    SelfResetRecord self_reset;
    dsp_protocol::FwVersion firmware;
    dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
    bool restart_required = false;
    OperatingMode mode = 0;
    std::optional<transport::LinkSpeed> link_speed;
    std::shared_ptr<transport::ClaimedInterface> interface;
    std::unique_ptr<UnitCaches> caches = std::make_unique<UnitCaches>();
    std::optional<TrustNote> trusted_above_table;

    // The first user sector the unit reported in its factory fingerprint.
    std::optional<std::uint32_t> first_user_sector() const {
        if (!factory_fingerprint) {
            return std::nullopt;
        }
        return factory_fingerprint->first_user_sector;
    }
};

// The process-wide USB switch, set once at start-up for --no-usb or QUORVANE_NO_USB.
void set_usb_turned_off(bool off);
bool usb_turned_off();

}  // namespace dsp_device
