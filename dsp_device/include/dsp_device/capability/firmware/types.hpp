// Values of firmware upgrades and recovery-image rebases: the unit's upgrade status, the
// progress phases the GUI shows, the images and the outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_device/error.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_device::capability::firmware {

enum class UpgradeState : std::uint8_t {
    Idle = 0,
    Preparing = 1,
    ReadyForData = 2,
    Receiving = 3,
    Committing = 4,
    Committed = 5,
    Failed = 6,
};

enum class ImageHalf : std::uint8_t { None = 0, Adsp = 1, Xu316 = 2, Factory = 3 };

std::string_view to_string(UpgradeState state);  // Idle, Preparing, ...
std::string_view to_string(ImageHalf half);      // None, Adsp, Xu316, Factory

// The 8-byte reply of UsbGetFirmwareUpgradeStatus.
struct FirmwareUpgradeStatus {
    std::uint32_t word = 0;  // kept, not interpreted
    std::uint8_t reason = 0;
    std::uint8_t attempt = 0;
    UpgradeState state = UpgradeState::Idle;
    ImageHalf half = ImageHalf::None;
    dsp_protocol::FirmwareImageKind kind = dsp_protocol::FirmwareImageKind::Upgrade;
    bool rebase_pending = false;

    friend bool operator==(const FirmwareUpgradeStatus&, const FirmwareUpgradeStatus&) = default;
};

inline constexpr std::size_t upgrade_status_size = 8;

tl::expected<FirmwareUpgradeStatus, StatusDecodeError> decode_upgrade_status(
    std::span<const std::uint8_t> reply);

// Progress of an upgrade or rebase as the GUI sees it.
struct FirmwarePhase {
    struct Announced {
        friend bool operator==(Announced, Announced) = default;
    };
    struct Preparing {
        ImageHalf half = ImageHalf::None;
        friend bool operator==(const Preparing&, const Preparing&) = default;
    };
    struct Streaming {
        ImageHalf half = ImageHalf::None;
        std::uint32_t sent = 0;
        std::uint32_t total = 0;
        friend bool operator==(const Streaming&, const Streaming&) = default;
    };
    struct Committing {
        ImageHalf half = ImageHalf::None;
        friend bool operator==(const Committing&, const Committing&) = default;
    };
    struct Committed {
        friend bool operator==(Committed, Committed) = default;
    };
    struct Failed {
        std::uint8_t reason = 0;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Announced, Preparing, Streaming, Committing, Committed, Failed> value;

    friend bool operator==(const FirmwarePhase&, const FirmwarePhase&) = default;
};

// Preparing { half: Adsp }, Streaming { half: Xu316, sent: 0, total: 512 }, ...
std::string debug_text(const FirmwarePhase& phase);

// What the phase watch channel holds: nothing before the first phase.
using PhaseSlot = std::optional<FirmwarePhase>;

// The payload of an upgrade: the controller image always, the DSP image optionally.
struct FirmwareImages {
    std::vector<std::uint8_t> xu316;
    std::optional<std::vector<std::uint8_t>> adsp;
};

enum class UpgradeOutcome : std::uint8_t { RestartsItself = 0, NeedsPowerCycle = 1 };

// The words the log shows: SelfResetting, NeedsPowerCycle.
std::string_view debug_text(UpgradeOutcome outcome);

// A carried recovery image, sent as stored.
struct RebaseImage {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::uint64_t len = 0;
    std::uint32_t first_user_sector = 0;
    std::uint32_t loader_crc = 0;

    std::span<const std::uint8_t> bytes() const {
        return data ? std::span<const std::uint8_t>(*data) : std::span<const std::uint8_t>();
    }
};

struct RebaseImageError {
    struct LoaderTooShort {
        std::uint64_t len = 0;
        friend bool operator==(const LoaderTooShort&, const LoaderTooShort&) = default;
    };
    struct LoaderCrcOutOfRange {
        std::uint32_t size_words = 0;
        std::uint64_t size_bytes = 0;
        std::uint64_t len = 0;
        friend bool operator==(const LoaderCrcOutOfRange&, const LoaderCrcOutOfRange&) = default;
    };
    struct NoRoomForHeader {
        std::uint64_t base = 0;
        friend bool operator==(const NoRoomForHeader&, const NoRoomForHeader&) = default;
    };
    struct NoImageTag {
        std::uint64_t base = 0;
        std::uint32_t found = 0;
        friend bool operator==(const NoImageTag&, const NoImageTag&) = default;
    };
    std::variant<LoaderTooShort, LoaderCrcOutOfRange, NoRoomForHeader, NoImageTag> value;
    friend bool operator==(const RebaseImageError&, const RebaseImageError&) = default;
};

// NoRoomForHeader { base: 204548 }
std::string debug_text(const RebaseImageError& error);

}  // namespace dsp_device::capability::firmware
