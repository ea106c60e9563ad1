// The combined upgrade path and the machinery it shares with the rebase: polling rounds that
// follow the unit's status, chunked streaming of image halves, phase publication.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/capability/firmware/phases.hpp>
#include <dsp_device/connected_unit.hpp>

namespace dsp_device::capability::firmware {

inline constexpr std::size_t stream_chunk = 0x8000;

// What one upgrade or rebase remembers across its polling rounds.
struct UpgradeMemory {
    std::optional<std::uint8_t> attempt;
    std::optional<std::pair<UpgradeState, ImageHalf>> last_logged;
    bool adsp_sent = false;
    bool xu316_sent = false;
};

// When a polling round ends (besides errors).
enum class RoundEnd {
    UnsentHalfOrCommitted,  // the upgrade: ReadyForData for a half not yet sent, or Committed
    AnyReadyForData,        // the rebase's first round
    Committed,              // the rebase's second round
};

asio::awaitable<tl::expected<FirmwareUpgradeStatus, DeviceError>> poll_combined_status(
    const ConnectedUnit& unit, const PhaseSender& phases, bool rebase, RoundEnd end,
    UpgradeMemory& memory);

// Sends one half in chunks of 32768 bytes with Streaming progress.
asio::awaitable<tl::expected<void, DeviceError>> stream_image_chunks(
    const ConnectedUnit& unit, const PhaseSender& phases, std::span<const std::uint8_t> image,
    ImageHalf half);

asio::awaitable<tl::expected<void, DeviceError>> combined_upgrade(
    const ConnectedUnit& unit, const PhaseSender& phases, std::span<const std::uint8_t> xu316,
    std::optional<std::span<const std::uint8_t>> adsp);

}  // namespace dsp_device::capability::firmware
