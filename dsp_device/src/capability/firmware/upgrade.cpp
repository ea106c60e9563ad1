/*
 * Runs a firmware upgrade by the route the unit's capabilities allow. upgrade_firmware tries the
 * combined protocol first, then the legacy transfer with status polling, then the legacy transfer
 * that relies on timeouts alone. Both legacy routes share announcement, which pads the controller
 * image and picks the request, and write_image, which sends each image in one bulk write. Only the
 * combined route publishes phases. The coroutines hold references to the unit and images, so both
 * must outlive the awaited operation.
 */
#include <fmt/format.h>

#include <dsp_device/capability/firmware/status.hpp>
#include <dsp_device/capability/firmware/upgrade.hpp>
#include <dsp_device/capability/firmware/v2.hpp>
#include <dsp_device/capability/request.hpp>
#include <dsp_device/log.hpp>
#include <quorvane/stop.hpp>

namespace dsp_device::capability::firmware {
namespace {

constexpr std::string_view target = "dsp_device::capability::firmware";
constexpr std::size_t legacy_sector = 4096;
constexpr std::size_t two_part_unit = 512;
constexpr auto poll_interval = std::chrono::milliseconds(100);

// Appends four bytes, lowest first; a value that does not fit in 32 bits stops the program instead
// of being announced truncated.
void put_u32(std::vector<std::uint8_t>& payload, std::size_t value) {
    if (value > 0xFFFFFFFFu) {
        quorvane::stop_on_broken_invariant("firmware images are far below 4 GiB");
    }
    for (int i = 0; i < 4; ++i) {
        payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Holds what the announcing request needs together with the padded bytes to send after it, so that
// the announced size and the written size come from the same buffer.
struct Announcement {
    std::uint16_t value = 0;
    std::vector<std::uint8_t> payload;
    std::uint8_t request = 5;
    std::vector<std::uint8_t> controller;  // the padded controller image
};

Announcement announcement(const FirmwareImages& images, bool two_part) {
    Announcement a;
    if (!two_part) {
        a.controller = pad_to_multiple(images.xu316, legacy_sector);
        // The limit is 65,536 sectors of 4096 bytes, one more than the 16-bit value below can
        // hold.
        if (a.controller.size() >= 0x10000000) {
            quorvane::stop_on_broken_invariant(
                "firmware images are far below the legacy opcode's 65,535-sector ceiling");
        }
        a.request = 5;
        // The single-image request carries its size as a sector count and has no payload. An image
        // of 10,000 bytes is padded to 12,288 and announced as 3.
        a.value = static_cast<std::uint16_t>(a.controller.size() / legacy_sector);
    } else {
        a.controller = pad_to_multiple(images.xu316, two_part_unit);
        a.request = 6;
        put_u32(a.payload, a.controller.size());
        // The Adsp length is announced unpadded, because that image is written as it is; 0 stands
        // for no second image.
        put_u32(a.payload, images.adsp ? images.adsp->size() : 0);
    }
    return a;
}

// Only a stall is translated into a refusal. Success and other errors pass through, so a lost
// connection is not mistaken for the unit saying no.
tl::expected<void, DeviceError> refused_if_stalled(tl::expected<void, DeviceError> sent) {
    if (!sent && sent.error().is_stall()) {
        return tl::unexpected(DeviceError{DeviceError::UpgradeRefused{}});
    }
    return sent;
}

// The write refers to the caller's bytes without owning them here, so the buffer must stay alive
// until this has been awaited.
asio::awaitable<tl::expected<void, DeviceError>> write_image(const ConnectedUnit& unit,
                                                             std::span<const std::uint8_t> bytes,
                                                             transport::Timeout timeout) {
    transport::BulkOut write{timeout, unit.interface, bytes};
    auto written = co_await transport::bulk_write(std::move(write));
    if (!written) {
        co_return tl::unexpected(DeviceError::transport(std::move(written.error())));
    }
    co_return tl::expected<void, DeviceError>{};
}

// The caller must have ruled out an Adsp image on a unit without two-part support, since the mere
// presence of that image selects the two-part request here.
asio::awaitable<tl::expected<UpgradeOutcome, DeviceError>> legacy_with_status(
    const ConnectedUnit& unit, const FirmwareImages& images) {
    const bool has_dsp = images.adsp.has_value();
    auto a = announcement(images, has_dsp);
    auto announced = co_await request_out(unit.interface, a.request, a.value, std::move(a.payload));
    auto sent = refused_if_stalled(std::move(announced));
    if (!sent) {
        co_return tl::unexpected(std::move(sent.error()));
    }
    // Both are shared by the two waits below: the first status read fixes the attempt, and the
    // second wait then accepts only that attempt's Committed.
    std::optional<std::uint8_t> attempt;
    std::optional<UpgradeState> last_state;
    auto ready = co_await wait_for_status_change(unit, std::chrono::seconds(120), attempt,
                                                 last_state, UpgradeState::ReadyForData);
    if (!ready) {
        co_return tl::unexpected(std::move(ready.error()));
    }
    if (auto w = co_await write_image(unit, a.controller, std::chrono::seconds(15)); !w) {
        co_return tl::unexpected(std::move(w.error()));
    }
    // The controller image goes first and the Adsp image second, the same order as their lengths
    // in the announcement.
    if (has_dsp) {
        if (auto w = co_await write_image(unit, *images.adsp, std::chrono::seconds(15)); !w) {
            co_return tl::unexpected(std::move(w.error()));
        }
    }
    auto committed = co_await wait_for_status_change(unit, std::chrono::seconds(30), attempt,
                                                     last_state, UpgradeState::Committed);
    if (!committed) {
        co_return tl::unexpected(std::move(committed.error()));
    }
    // Sent only after Committed was seen; a failure here is returned as an error even though the
    // commit has been reported.
    auto finished = co_await request_out(unit.interface, 26, 0);
    if (!finished) {
        co_return tl::unexpected(std::move(finished.error()));
    }
    co_return UpgradeOutcome::RestartsItself;
}

// With no status to poll, a completed transfer is the only sign of success, and the announcement
// and each write get 60 seconds instead.
asio::awaitable<tl::expected<UpgradeOutcome, DeviceError>> legacy_without_status(
    const ConnectedUnit& unit, const FirmwareImages& images, bool two_part) {
    auto a = announcement(images, two_part);
    auto announced = co_await request_out(unit.interface, a.request, a.value, std::move(a.payload),
                                          std::chrono::seconds(60));
    auto sent = refused_if_stalled(std::move(announced));
    if (!sent) {
        co_return tl::unexpected(std::move(sent.error()));
    }
    if (auto w = co_await write_image(unit, a.controller, std::chrono::seconds(60)); !w) {
        co_return tl::unexpected(std::move(w.error()));
    }
    if (two_part && images.adsp && !images.adsp->empty()) {
        if (auto w = co_await write_image(unit, *images.adsp, std::chrono::seconds(60)); !w) {
            co_return tl::unexpected(std::move(w.error()));
        }
    }
    // Such a unit is not sent request 26; the outcome tells the caller that the user has to cycle
    // the power.
    if (!unit.capabilities.restarts_after_upgrade) {
        co_return UpgradeOutcome::NeedsPowerCycle;
    }
    // A fixed pause takes the place of the wait for Committed that the route with status has.
    co_await transport::sleep(*unit.interface, std::chrono::seconds(2));
    auto finished = co_await request_out(unit.interface, 26, 0);
    if (!finished) {
        co_return tl::unexpected(std::move(finished.error()));
    }
    co_return UpgradeOutcome::RestartsItself;
}

}  // namespace

// Fills up with zero bytes to the next multiple: 1000 bytes with a unit of 512 become 1024. Input
// that is empty or already a multiple keeps its size. The unit must not be zero, as it is used as
// a divisor.
std::vector<std::uint8_t> pad_to_multiple(std::span<const std::uint8_t> bytes, std::size_t unit) {
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
    const std::size_t rest = padded.size() % unit;
    if (rest != 0) {
        padded.resize(padded.size() + unit - rest, 0);
    }
    return padded;
}

// Polls until the pinned attempt reaches the wanted state, fails, or the limit runs out. A failed
// read ends the wait at once, without a retry. The limit counts only the pauses between polls, so
// 30 seconds means 300 pauses and up to 301 reads, plus the time the reads take.
asio::awaitable<tl::expected<FirmwareUpgradeStatus, DeviceError>> wait_for_status_change(
    const ConnectedUnit& unit, transport::Timeout limit, std::optional<std::uint8_t>& attempt,
    std::optional<UpgradeState>& last_state, UpgradeState wanted) {
    transport::Timeout waited{0};
    for (;;) {
        auto status = co_await read_firmware_upgrade_status(unit.interface);
        if (!status) {
            co_return tl::unexpected(std::move(status.error()));
        }
        const auto& s = *status;
        if (!attempt) {
            attempt = s.attempt;
        }
        // An empty last_state differs from every state, so the first status is always logged;
        // after that only changes are.
        if (last_state != s.state) {
            log::emit(log::Level::Info, target, "firmware upgrade status changed",
                      {{"state", std::string(to_string(s.state))},
                       {"attempt", fmt::format("{}", s.attempt)},
                       {"reason", fmt::format("{}", s.reason)}});
            last_state = s.state;
        }
        // A status from another attempt can neither satisfy nor fail this wait; polling goes on
        // until the limit.
        if (s.attempt == *attempt) {
            if (s.state == wanted) {
                co_return s;
            }
            if (s.state == UpgradeState::Failed) {
                co_return tl::unexpected(DeviceError{DeviceError::UpgradeFailed{s.reason}});
            }
        }
        if (waited >= limit) {
            co_return tl::unexpected(DeviceError{DeviceError::UpgradeTimedOut{}});
        }
        co_await transport::sleep(*unit.interface, poll_interval);
        waited += poll_interval;
    }
}

asio::awaitable<tl::expected<UpgradeOutcome, DeviceError>> upgrade_firmware(
    const ConnectedUnit& unit, const PhaseSender& phases, const FirmwareImages& images) {
    const auto& caps = unit.capabilities;
    if (transport::below_high_speed(unit.link_speed)) {
        co_return tl::unexpected(DeviceError{DeviceError::ReducedSpeed{unit.link_speed}});
    }
    if (caps.combined_upgrade) {
        std::optional<std::span<const std::uint8_t>> adsp;
        if (images.adsp) {
            adsp = std::span<const std::uint8_t>(*images.adsp);
        }
        auto done = co_await combined_upgrade(unit, phases, images.xu316, adsp);
        if (!done) {
            co_return tl::unexpected(std::move(done.error()));
        }
        // combined_upgrade has already sent the closing request 26 when it succeeds.
        co_return UpgradeOutcome::RestartsItself;
    }
    if (caps.upgrade_status) {
        // Refused before anything is announced, so the unit never receives half of a pair it
        // cannot take together.
        if (images.adsp && !caps.two_part_upgrade) {
            co_return tl::unexpected(DeviceError{DeviceError::NoCombinedUpgradePath{}});
        }
        co_return co_await legacy_with_status(unit, images);
    }
    if (!images.adsp) {
        co_return co_await legacy_without_status(unit, images, false);
    }
    if (caps.two_part_upgrade) {
        co_return co_await legacy_without_status(unit, images, true);
    }
    co_return tl::unexpected(DeviceError{DeviceError::NoCombinedUpgradePath{}});
}

}  // namespace dsp_device::capability::firmware
