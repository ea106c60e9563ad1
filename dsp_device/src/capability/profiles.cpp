/*
 * Moves profile images between host and unit: a control request names the slot, then one bulk
 * transfer carries the image. Both directions refuse a link below high speed before they send
 * anything. The plain and the parsing read share one reader, each with its own bulk timeout, and
 * the parser also needs the unit's model. The reload request has no bulk phase and is not tied to
 * the link speed.
 */
#include <dsp_device/capability/profiles.hpp>
#include <dsp_device/capability/request.hpp>
#include <dsp_protocol/profile/parse.hpp>

namespace dsp_device::capability {

asio::awaitable<tl::expected<std::vector<std::uint8_t>, DeviceError>> read_profile_image(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot, transport::Timeout bulk_timeout) {
    // Checked ahead of the control request, so a refused read never leaves the unit with a bulk
    // phase started.
    if (transport::below_high_speed(unit.link_speed)) {
        co_return tl::unexpected(DeviceError{DeviceError::ReducedSpeed{unit.link_speed}});
    }
    // The one-byte reply only starts the bulk phase.
    auto started = co_await request_in(unit.interface, 2, dsp_protocol::slot_number(slot), 1);
    if (!started) {
        co_return tl::unexpected(std::move(started.error()));
    }
    transport::BulkIn read{bulk_timeout, unit.interface, profile_image_bytes};
    auto image = co_await transport::bulk_read(std::move(read));
    if (!image) {
        co_return tl::unexpected(DeviceError::transport(std::move(image.error())));
    }
    co_return std::move(*image);
}

asio::awaitable<tl::expected<std::vector<std::uint8_t>, DeviceError>> read_profile(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot) {
    // Not a coroutine itself: the awaitable it passes on keeps the reference to `unit`, so the
    // unit must outlive it.
    return read_profile_image(unit, slot, profile_bulk_timeout);
}

asio::awaitable<tl::expected<dsp_protocol::profile::Profile, DeviceError>> read_and_parse_profile(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot) {
    auto image = co_await read_profile_image(unit, slot, parse_read_bulk_timeout);
    if (!image) {
        co_return tl::unexpected(std::move(image.error()));
    }
    auto profile = dsp_protocol::profile::parse_profile_image(*image, unit.model);
    if (!profile) {
        co_return tl::unexpected(
            DeviceError::decode(dsp_protocol::profile::debug_text(profile.error())));
    }
    co_return std::move(*profile);
}

asio::awaitable<tl::expected<void, DeviceError>> write_profile(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot, std::span<const std::uint8_t> image) {
    // Checked before request 3 goes out, so an image of the wrong size never reaches the unit.
    // This error also wins when the link is too slow as well.
    if (image.size() != profile_image_bytes) {
        co_return tl::unexpected(
            DeviceError{DeviceError::UnexpectedLength{profile_image_bytes, image.size()}});
    }
    if (transport::below_high_speed(unit.link_speed)) {
        co_return tl::unexpected(DeviceError{DeviceError::ReducedSpeed{unit.link_speed}});
    }
    auto announced = co_await request_out(unit.interface, 3, dsp_protocol::slot_number(slot));
    if (!announced) {
        co_return tl::unexpected(std::move(announced.error()));
    }
    // `image` is a view and is first used here, after the announcement was awaited, so the caller
    // must keep its bytes alive across that wait.
    transport::BulkOut write{profile_bulk_timeout, unit.interface, image};
    auto written = co_await transport::bulk_write(std::move(write));
    if (!written) {
        co_return tl::unexpected(DeviceError::transport(std::move(written.error())));
    }
    co_return tl::expected<void, DeviceError>{};
}

asio::awaitable<tl::expected<void, DeviceError>> reload_active_profile(
    const ConnectedUnit& unit, dsp_protocol::ProfileId slot) {
    return request_out(unit.interface, 4, dsp_protocol::slot_number(slot));
}

}  // namespace dsp_device::capability
