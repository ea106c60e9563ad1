/*
 * Replaces a unit's factory image in one transaction: local checks, announcement, wait for the
 * unit to ask for data, streaming, and wait for the commit. Every check on the unit and image that
 * can return an error comes before the first request, so such a refusal leaves the unit untouched.
 * One UpgradeMemory spans both polling rounds and ties them to the same attempt.
 */
#include <dsp_device/capability/firmware/rebase.hpp>
#include <dsp_device/capability/firmware/v2.hpp>
#include <dsp_device/capability/request.hpp>
#include <quorvane/stop.hpp>

namespace dsp_device::capability::firmware {

DeviceError no_image_for_half(ImageHalf half);

asio::awaitable<tl::expected<void, DeviceError>> rebase_factory_image(const ConnectedUnit& unit,
                                                                      const PhaseSender& phases,
                                                                      const RebaseImage& image) {
    if (!unit.capabilities.rebase) {
        co_return tl::unexpected(DeviceError{DeviceError::RebaseRefused{}});
    }
    if (image.len == 0 || image.len % 4096 != 0) {
        co_return tl::unexpected(DeviceError{DeviceError::RebaseNotWholeSectors{image.len}});
    }
    // A unit that reports no first user sector is refused just like one whose sector differs.
    const auto unit_sector = unit.first_user_sector();
    if (!unit_sector || *unit_sector != image.first_user_sector) {
        co_return tl::unexpected(
            DeviceError{DeviceError::RebaseWrongSector{image.first_user_sector, unit_sector}});
    }
    if (transport::below_high_speed(unit.link_speed)) {
        co_return tl::unexpected(DeviceError{DeviceError::ReducedSpeed{unit.link_speed}});
    }
    if (image.len > 0xFFFFFFFFu) {
        quorvane::stop_on_broken_invariant("a rebase image is far below 4 GiB");
    }
    std::vector<std::uint8_t> payload;
    // The announcement is 12 bytes, three values each lowest byte first: length, sector, loader
    // CRC. Sector 0x33000 goes out as 00 30 03 00.
    for (std::uint64_t value :
         {image.len, std::uint64_t{*unit_sector}, std::uint64_t{image.loader_crc}}) {
        for (int i = 0; i < 4; ++i) {
            payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    auto announced = co_await request_out(unit.interface, 35, 0, std::move(payload));
    if (!announced) {
        // A stall is the unit declining the request, so it gets the same error as a missing
        // capability; other errors pass through.
        if (announced.error().is_stall()) {
            co_return tl::unexpected(DeviceError{DeviceError::RebaseRefused{}});
        }
        co_return announced;
    }
    publish_phase(phases, {FirmwarePhase::Announced{}});

    UpgradeMemory memory;
    auto ready =
        co_await poll_combined_status(unit, phases, true, RoundEnd::AnyReadyForData, memory);
    if (!ready) {
        co_return tl::unexpected(std::move(ready.error()));
    }
    // Only the factory half may be answered with this image; a request for another half ends the
    // transfer before any data is sent.
    if (ready->half != ImageHalf::Factory) {
        co_return tl::unexpected(no_image_for_half(ready->half));
    }
    // Taking the first len bytes of a shorter span would be undefined behaviour, hence the check
    // beforehand.
    if (image.bytes().size() < image.len) {
        quorvane::stop_on_broken_invariant("a rebase image holds the bytes its length names");
    }
    const auto bytes = image.bytes().first(static_cast<std::size_t>(image.len));
    auto streamed = co_await stream_image_chunks(unit, phases, bytes, ImageHalf::Factory);
    if (!streamed) {
        co_return streamed;
    }
    // A second round from scratch: a repeated ReadyForData no longer ends it.
    auto committed = co_await poll_combined_status(unit, phases, true, RoundEnd::Committed, memory);
    if (!committed) {
        co_return tl::unexpected(std::move(committed.error()));
    }
    co_return tl::expected<void, DeviceError>{};
}

}  // namespace dsp_device::capability::firmware
