/*
 * Restarts the unit, after checking for a failed firmware upgrade where the unit can report one. A
 * status that cannot be read or decoded is only logged, and the restart goes ahead. The restart
 * request is repeated for as long as the unit stalls it, up to a limit, while any other error is
 * returned at once.
 */
#include <dsp_device/capability/firmware/status.hpp>
#include <dsp_device/capability/request.hpp>
#include <dsp_device/capability/reset.hpp>
#include <dsp_device/log.hpp>

namespace dsp_device::capability {
namespace {

constexpr std::string_view target = "dsp_device::capability::reset";
// With a 250 ms pause between attempts, 21 attempts make 20 pauses, so a unit that keeps stalling
// is given about 5 seconds. No pause follows the last attempt.
constexpr int restart_attempts = 21;

}  // namespace

asio::awaitable<tl::expected<void, DeviceError>> reset_device(const ConnectedUnit& unit) {
    if (unit.capabilities.upgrade_status) {
        auto reply = co_await request_in(unit.interface, 34, 0, 8);
        if (!reply) {
            log::emit(log::Level::Warn, target,
                      "could not read the firmware upgrade status before a reset",
                      {{"error", to_string(reply.error())}});
        } else if (auto status = firmware::decode_upgrade_status(*reply); !status) {
            log::emit(log::Level::Warn, target,
                      "could not decode the firmware upgrade status before a reset",
                      {{"error", to_string(status.error())}});
        } else if (status->state == firmware::UpgradeState::Failed) {
            co_return tl::unexpected(DeviceError{DeviceError::UpgradeUnfinished{}});
        }
    }
    for (int attempt = 1;; ++attempt) {
        auto sent = co_await request_out(unit.interface, 29, 0);
        if (sent) {
            co_return sent;
        }
        if (!sent.error().is_stall()) {
            co_return sent;
        }
        // Still writing to flash, or waiting for an upgrade to be retried.
        if (attempt == restart_attempts) {
            co_return tl::unexpected(DeviceError{DeviceError::RestartRefused{}});
        }
        co_await transport::sleep(*unit.interface, std::chrono::milliseconds(250));
    }
}

}  // namespace dsp_device::capability
