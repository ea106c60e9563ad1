/*
 * Implements the combined transfer, in which the unit reports which image half it wants and the
 * host answers with that half. combined_upgrade announces both lengths, then alternates between
 * poll_combined_status and stream_image_chunks until the unit reports Committed. UpgradeMemory
 * carries the attempt number, the last logged status and the halves already sent from one round to
 * the next, so one instance must serve a whole transaction. The rebase transfer uses the same
 * polling and streaming with different end conditions.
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

constexpr std::string_view target = "dsp_device::capability::firmware::v2";
constexpr auto poll_interval = std::chrono::milliseconds(100);

// Packs two 32-bit lengths, lowest byte first, into 8 bytes: 1024 and 0 become 00 04 00 00 00 00
// 00 00.
std::vector<std::uint8_t> two_lengths(std::uint64_t first, std::uint64_t second) {
    if (first > 0xFFFFFFFFu || second > 0xFFFFFFFFu) {
        quorvane::stop_on_broken_invariant("firmware images are far below 4 GiB");
    }
    std::vector<std::uint8_t> payload;
    for (std::uint64_t value : {first, second}) {
        for (int i = 0; i < 4; ++i) {
            payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    return payload;
}

}  // namespace

// Reported as a decode error, since the unit's request does not fit what was announced to it.
DeviceError no_image_for_half(ImageHalf half) {
    return DeviceError::decode(fmt::format(
        "the device asked for the {} half, which this transfer has no image for", to_string(half)));
}

// Polls until the condition in end is met, the attempt fails or progress stops. The rebase flag
// only selects which failure and timeout errors are returned. The caller's memory is updated with
// the attempt and the last logged status, but marking a half as sent is left to the caller.
asio::awaitable<tl::expected<FirmwareUpgradeStatus, DeviceError>> poll_combined_status(
    const ConnectedUnit& unit, const PhaseSender& phases, bool rebase, RoundEnd end,
    UpgradeMemory& memory) {
    std::chrono::milliseconds elapsed{0};
    // Local to the round, unlike memory.last_logged: each round starts its own timeout, while an
    // unchanged status is not logged a second time.
    std::optional<std::pair<UpgradeState, ImageHalf>> last_seen;
    int failures = 0;
    for (;;) {
        auto status = co_await read_firmware_upgrade_status(unit.interface);
        if (!status) {
            // Three failed polls in a row are logged and tolerated; the fourth returns its error.
            // One good reply resets the count.
            if (failures == 3) {
                co_return tl::unexpected(std::move(status.error()));
            }
            ++failures;
            log::emit(log::Level::Warn, target,
                      "firmware upgrade status poll failed; polling again",
                      {{"error", to_string(status.error())},
                       {"consecutive_errors", fmt::format("{}", failures)}});
        } else {
            failures = 0;
            const auto& s = *status;
            if (!memory.attempt) {
                memory.attempt = s.attempt;
            }
            const std::pair pair{s.state, s.half};
            if (memory.last_logged != pair) {
                log::emit(log::Level::Info, target, "firmware upgrade status changed",
                          {{"state", std::string(to_string(s.state))},
                           {"half", std::string(to_string(s.half))},
                           {"kind", std::string(dsp_protocol::debug_text(s.kind))},
                           {"attempt", fmt::format("{}", s.attempt)},
                           {"reason", fmt::format("{}", s.reason)}});
                memory.last_logged = pair;
            }
            // The timeout measures time without change, not the whole round: a new state or half
            // restarts it. This happens before the attempt is compared, so a change in another
            // attempt's status restarts it too.
            if (last_seen != pair) {
                last_seen = pair;
                elapsed = std::chrono::milliseconds(0);
            }
            // Statuses of another transaction neither move phases nor end the round.
            if (s.attempt == *memory.attempt) {
                switch (s.state) {
                    case UpgradeState::Preparing:
                        publish_phase(phases, {FirmwarePhase::Preparing{s.half}});
                        break;
                    case UpgradeState::Committing:
                        publish_phase(phases, {FirmwarePhase::Committing{s.half}});
                        break;
                    case UpgradeState::Committed:
                        publish_phase(phases, {FirmwarePhase::Committed{}});
                        // A round that waits for a data request does not accept Committed as its
                        // end and keeps polling.
                        if (end != RoundEnd::AnyReadyForData) {
                            co_return s;
                        }
                        break;
                    case UpgradeState::Failed:
                        publish_phase(phases, {FirmwarePhase::Failed{s.reason}});
                        if (rebase) {
                            co_return tl::unexpected(
                                DeviceError{DeviceError::RebaseFailed{s.reason}});
                        }
                        co_return tl::unexpected(DeviceError{DeviceError::UpgradeFailed{s.reason}});
                    case UpgradeState::ReadyForData:
                        if (end == RoundEnd::AnyReadyForData) {
                            co_return s;
                        }
                        if (end == RoundEnd::UnsentHalfOrCommitted) {
                            // The unit may still report ReadyForData for a half that was just
                            // streamed; ending the round on that would send the half twice. Halves
                            // other than these two count as unsent and are returned, so the caller
                            // can reject them.
                            const bool sent = (s.half == ImageHalf::Adsp && memory.adsp_sent) ||
                                              (s.half == ImageHalf::Xu316 && memory.xu316_sent);
                            if (!sent) {
                                co_return s;
                            }
                        }
                        break;
                    case UpgradeState::Idle:
                    case UpgradeState::Receiving:
                        break;
                }
            }
        }
        // Receiving and Committing may stand still for 30 seconds, other states for 120. Before
        // the first good status the longer limit applies.
        const bool slow_phase = last_seen && (last_seen->first == UpgradeState::Receiving ||
                                              last_seen->first == UpgradeState::Committing);
        const auto limit = slow_phase ? std::chrono::seconds(30) : std::chrono::seconds(120);
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= limit) {
            if (rebase) {
                co_return tl::unexpected(DeviceError{DeviceError::RebaseTimedOut{}});
            }
            co_return tl::unexpected(DeviceError{DeviceError::UpgradeTimedOut{}});
        }
        co_await transport::sleep(*unit.interface, poll_interval);
        // Added after failed polls as well, so read errors do not extend the limit.
        elapsed += poll_interval;
    }
}

// Sends the image in pieces of at most stream_chunk bytes, the last being whatever remains. An
// empty image publishes a single phase with 0 of 0 and writes nothing. Callers have already
// checked that the length fits in 32 bits, which the counters here depend on.
asio::awaitable<tl::expected<void, DeviceError>> stream_image_chunks(
    const ConnectedUnit& unit, const PhaseSender& phases, std::span<const std::uint8_t> image,
    ImageHalf half) {
    const auto total = static_cast<std::uint32_t>(image.size());
    std::uint32_t sent = 0;
    publish_phase(phases, {FirmwarePhase::Streaming{half, sent, total}});
    while (sent < image.size()) {
        const auto piece = image.subspan(sent, std::min(stream_chunk, image.size() - sent));
        // The 15 seconds apply to each piece, so a large image is not bound by one overall
        // deadline.
        transport::BulkOut write{std::chrono::seconds(15), unit.interface, piece};
        auto written = co_await transport::bulk_write(std::move(write));
        if (!written) {
            co_return tl::unexpected(DeviceError::transport(std::move(written.error())));
        }
        // Progress advances only after a successful write, so the published count never includes
        // bytes of a failed piece.
        sent += static_cast<std::uint32_t>(piece.size());
        publish_phase(phases, {FirmwarePhase::Streaming{half, sent, total}});
    }
    co_return tl::expected<void, DeviceError>{};
}

asio::awaitable<tl::expected<void, DeviceError>> combined_upgrade(
    const ConnectedUnit& unit, const PhaseSender& phases, std::span<const std::uint8_t> xu316,
    std::optional<std::span<const std::uint8_t>> adsp) {
    // This buffer supplies both the announced length and the streamed bytes, and it lives in the
    // coroutine frame for as long as pieces refer to it. Only this half is padded.
    const auto padded = pad_to_multiple(xu316, 512);
    // A missing Adsp image and an empty one are treated alike from here on, both announced as
    // length 0.
    const std::span<const std::uint8_t> dsp = adsp ? *adsp : std::span<const std::uint8_t>();
    auto lengths = two_lengths(padded.size(), dsp.size());
    auto announced = co_await request_out(unit.interface, 36, 0, std::move(lengths));
    if (!announced) {
        if (!announced.error().is_stall()) {
            co_return tl::unexpected(std::move(announced.error()));
        }
        // The unit refused: ask it why, once.
        auto why = co_await read_firmware_upgrade_status(unit.interface);
        // Only reason 11 replaces the general refusal with a specific error. Any other reason, or
        // a failed read, still ends in UpgradeRefused.
        if (why && why->reason == 11) {
            log::emit(log::Level::Error, target,
                      "the device refused the upgrade: a recovery image update is pending",
                      {{"reason", std::string(upgrade_failure_sentence(11))}});
            co_return tl::unexpected(DeviceError{DeviceError::UpgradeFailed{11}});
        }
        if (!why) {
            log::emit(log::Level::Warn, target, "could not read why the device refused the upgrade",
                      {{"error", to_string(why.error())}});
        }
        co_return tl::unexpected(DeviceError{DeviceError::UpgradeRefused{}});
    }
    publish_phase(phases, {FirmwarePhase::Announced{}});

    UpgradeMemory memory;
    for (;;) {
        auto status = co_await poll_combined_status(unit, phases, false,
                                                    RoundEnd::UnsentHalfOrCommitted, memory);
        if (!status) {
            co_return tl::unexpected(std::move(status.error()));
        }
        if (status->state == UpgradeState::Committed) {
            // Committed counts only if each announced half was streamed in this run; otherwise
            // request 26 is withheld and the mismatch is returned as an error.
            if (memory.xu316_sent && (dsp.empty() || memory.adsp_sent)) {
                co_return co_await request_out(unit.interface, 26, 0);
            }
            co_return tl::unexpected(DeviceError::decode(
                "the device reported the upgrade committed before receiving every half it was "
                "announced with"));
        }
        // The unit decides the order of the halves. If it asks for Adsp when none was announced,
        // this test fails and the request ends in the error branch below.
        if (status->half == ImageHalf::Adsp && !dsp.empty()) {
            auto streamed = co_await stream_image_chunks(unit, phases, dsp, ImageHalf::Adsp);
            if (!streamed) {
                co_return streamed;
            }
            // Set only after the whole half went out; from then on the next round skips a repeated
            // request for it.
            memory.adsp_sent = true;
        } else if (status->half == ImageHalf::Xu316) {
            auto streamed = co_await stream_image_chunks(unit, phases, padded, ImageHalf::Xu316);
            if (!streamed) {
                co_return streamed;
            }
            memory.xu316_sent = true;
        } else {
            co_return tl::unexpected(no_image_for_half(status->half));
        }
    }
}

}  // namespace dsp_device::capability::firmware
