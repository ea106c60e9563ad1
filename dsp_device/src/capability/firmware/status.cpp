/*
 * Decodes the 8-byte firmware upgrade status and supplies the text forms used in logs and errors.
 * read_firmware_upgrade_status fetches the reply, decode_upgrade_status checks and unpacks it, and
 * a rejected reply becomes a decode DeviceError. Both the legacy and the combined upgrade loops
 * poll through that one reader.
 */
#include <fmt/format.h>

#include <dsp_device/capability/firmware/status.hpp>
#include <dsp_device/capability/request.hpp>

namespace dsp_device::capability::firmware {

std::string_view debug_text(UpgradeOutcome outcome) {
    return outcome == UpgradeOutcome::NeedsPowerCycle ? "NeedsPowerCycle" : "SelfResetting";
}

std::string_view to_string(UpgradeState state) {
    switch (state) {
        case UpgradeState::Idle:
            return "Idle";
        case UpgradeState::Preparing:
            return "Preparing";
        case UpgradeState::ReadyForData:
            return "ReadyForData";
        case UpgradeState::Receiving:
            return "Receiving";
        case UpgradeState::Committing:
            return "Committing";
        case UpgradeState::Committed:
            return "Committed";
        case UpgradeState::Failed:
            return "Failed";
    }
    // Reached only by a value outside the enumerators, which is then shown as Idle instead of
    // running off the end of the function.
    return "Idle";
}

std::string_view to_string(ImageHalf half) {
    switch (half) {
        case ImageHalf::None:
            return "None";
        case ImageHalf::Adsp:
            return "Adsp";
        case ImageHalf::Xu316:
            return "Xu316";
        case ImageHalf::Factory:
            return "Factory";
    }
    return "None";
}

// Byte 0 is the state, 1 the reason, 2 to 5 a word with its lowest byte first, 6 the attempt and 7
// the flags. The length is checked before any byte is read.
tl::expected<FirmwareUpgradeStatus, StatusDecodeError> decode_upgrade_status(
    std::span<const std::uint8_t> reply) {
    if (reply.size() != upgrade_status_size) {
        return tl::unexpected(StatusDecodeError{StatusDecodeError::Length{reply.size(), 8}});
    }
    // Values above 6 are rejected before the cast, so callers that switch on the state do not meet
    // an unknown one. The half needs no such check, as its two-bit mask yields only 0 to 3.
    if (reply[0] > 6) {
        return tl::unexpected(StatusDecodeError{StatusDecodeError::State{reply[0]}});
    }
    FirmwareUpgradeStatus status;
    status.state = static_cast<UpgradeState>(reply[0]);
    status.reason = reply[1];
    status.word =
        static_cast<std::uint32_t>(reply[2]) | (static_cast<std::uint32_t>(reply[3]) << 8) |
        (static_cast<std::uint32_t>(reply[4]) << 16) | (static_cast<std::uint32_t>(reply[5]) << 24);
    status.attempt = reply[6];
    const std::uint8_t flags = reply[7];
    // Bit 0 gives the kind, bits 2 and 3 the half, and bit 4 the pending flag. Flags of 0x1D
    // therefore decode as Rebase, half value 3, and rebase_pending true.
    status.kind = (flags & 1) ? dsp_protocol::FirmwareImageKind::Rebase
                              : dsp_protocol::FirmwareImageKind::Upgrade;
    status.half = static_cast<ImageHalf>((flags >> 2) & 3);
    status.rebase_pending = (flags & 0x10) != 0;
    return status;
}

// The branch is picked at compile time for the alternative held. Doubled braces in the formats
// print as single ones, as in "Streaming { half: Adsp, sent: 0, total: 512 }".
std::string debug_text(const FirmwarePhase& phase) {
    return std::visit(
        [](const auto& p) -> std::string {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, FirmwarePhase::Announced>) {
                return "Announced";
            } else if constexpr (std::is_same_v<P, FirmwarePhase::Preparing>) {
                return fmt::format("Preparing {{ half: {} }}", to_string(p.half));
            } else if constexpr (std::is_same_v<P, FirmwarePhase::Streaming>) {
                return fmt::format("Streaming {{ half: {}, sent: {}, total: {} }}",
                                   to_string(p.half), p.sent, p.total);
            } else if constexpr (std::is_same_v<P, FirmwarePhase::Committing>) {
                return fmt::format("Committing {{ half: {} }}", to_string(p.half));
            } else if constexpr (std::is_same_v<P, FirmwarePhase::Committed>) {
                return "Committed";
            } else {
                // This last branch takes whatever alternative is not named above, so a newly added
                // phase would land here and must have a reason member to compile.
                return fmt::format("Failed {{ reason: {} }}", p.reason);
            }
        },
        phase.value);
}

std::string debug_text(const RebaseImageError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RebaseImageError::LoaderTooShort>) {
                return fmt::format("LoaderTooShort {{ len: {} }}", e.len);
            } else if constexpr (std::is_same_v<E, RebaseImageError::LoaderCrcOutOfRange>) {
                return fmt::format(
                    "LoaderCrcOutOfRange {{ size_words: {}, size_bytes: {}, len: {} }}",
                    e.size_words, e.size_bytes, e.len);
            } else if constexpr (std::is_same_v<E, RebaseImageError::NoRoomForHeader>) {
                return fmt::format("NoRoomForHeader {{ base: {} }}", e.base);
            } else {
                return fmt::format("NoImageTag {{ base: {}, found: {} }}", e.base, e.found);
            }
        },
        error.value);
}

// Transfer errors and undecodable replies come back through the same error channel, so a polling
// caller that tolerates failures counts both alike.
asio::awaitable<tl::expected<FirmwareUpgradeStatus, DeviceError>> read_firmware_upgrade_status(
    const transport::Interface& interface) {
    auto reply = co_await request_in(interface, 34, 0, upgrade_status_size);
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    auto status = decode_upgrade_status(*reply);
    if (!status) {
        co_return tl::unexpected(DeviceError::decode(to_string(status.error())));
    }
    co_return *status;
}

}  // namespace dsp_device::capability::firmware
