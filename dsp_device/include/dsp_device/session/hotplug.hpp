// The hotplug watcher: reports which of the maker's units appear and leave, by notifications
// when the host offers them and by listing the bus on a period when it does not.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <variant>

#include <asio/awaitable.hpp>

#include <async/channel.hpp>
#include <async/select.hpp>
#include <dsp_device/session/vocabulary.hpp>
#include <dsp_device/transport/usb.hpp>

namespace dsp_device::session {

struct Sighting {
    struct Arrived {
        transport::DeviceInfo info;
        SerialNumber serial;
        std::uint32_t usb_id = 0;
        DeviceModel model = DeviceModel::Ostrel;
    };
    struct Unidentified {
        DeviceModel model = DeviceModel::Ostrel;
    };
    struct NotOurs {};
    std::variant<Arrived, Unidentified, NotOurs> value;
};

struct HotplugEvent {
    struct Unavailable {
        WatchError watch_error;
    };
    struct Unit {
        Sighting sighting;
    };
    struct Left {
        std::uint32_t usb_id = 0;
    };
    std::variant<Unavailable, Unit, Left> value;
};

Sighting accept_usb_device(const transport::DeviceInfo& info);

using SeenSet = std::unordered_set<std::uint32_t>;
void seen_set_insert(SeenSet& set, std::uint32_t usb_id);
SeenSet seen_set_difference(const SeenSet& a, const SeenSet& b);

// Runs until a send finds the supervisor gone, or `supervisor_gone` is set (the only way out
// when USB is turned off).
asio::awaitable<void> hotplug_run(std::shared_ptr<transport::UsbHost> host,
                                  std::optional<Duration> period,
                                  async::Sender<HotplugEvent> sender,
                                  std::shared_ptr<async::Flag> supervisor_gone);

}  // namespace dsp_device::session
