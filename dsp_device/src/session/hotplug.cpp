/*
 * Reports USB devices coming and going as HotplugEvent values sent to a supervisor through a
 * channel. hotplug_run registers for host notifications, sends one Unit per device already
 * attached, then forwards notices as they come, with accept_usb_device classifying each arrival.
 * If registration fails it sends Unavailable and, when given a period, hands over to polled_mode,
 * which compares successive listings instead. Sends and idle waits also watch the supervisor_gone
 * flag, so a full channel or a quiet bus cannot keep the coroutine running once that flag is set.
 */
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <async/blocking_pool.hpp>
#include <async/interval.hpp>
#include <dsp_device/log.hpp>
#include <dsp_device/session/hotplug.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/stop.hpp>

namespace dsp_device::session {

namespace {

constexpr std::string_view target = "dsp_device::session::hotplug";

WatchError watch_error_of(const transport::UsbFailure& failure) {
    return WatchError{failure.text, 0, failure.status};
}

// Waits for room; false when the supervisor is gone.
asio::awaitable<bool> send_event(const async::Sender<HotplugEvent>& sender, async::Flag& gone,
                                 HotplugEvent event) {
    using namespace asio::experimental::awaitable_operators;
    // Checked first so that nothing is sent after the flag is set, even if the channel has room.
    if (gone.is_set()) {
        co_return false;
    }
    // Whichever side finishes first cancels the other. Index 0 means the send finished, and its
    // own bool must also be true for the event to count as delivered.
    auto outcome = co_await (sender.send(std::move(event)) || gone.wait());
    co_return outcome.index() == 0 && std::get<0>(outcome);
}

asio::awaitable<tl::expected<std::vector<transport::DeviceInfo>, transport::UsbFailure>> list(
    std::shared_ptr<transport::UsbHost> host) {
    // Named, not a temporary inside co_await: g++ 12 destroys those twice.
    auto listing = [host] { return host->list_devices(); };
    co_return co_await async::run_blocking(std::move(listing));
}

asio::awaitable<void> polled_mode(std::shared_ptr<transport::UsbHost> host, Duration period,
                                  const async::Sender<HotplugEvent>& sender, async::Flag& gone) {
    if (period <= Duration::zero()) {
        quorvane::stop_on_broken_invariant("the hotplug poll period is above zero");
    }
    async::Interval ticks(std::chrono::duration_cast<async::Interval::Clock::duration>(period));
    SeenSet seen;
    for (;;) {
        async::DeadlineSource tick(ticks.next());
        async::FlagSource stop(gone);
        // Stop sits at index 0, so a result of 0 below means the supervisor is gone.
        std::array<async::SelectSource*, 2> sources{&stop, &tick};
        if (co_await async::select_in_order(sources) == 0) {
            co_return;
        }
        ticks.taken();
        auto listed = co_await list(host);
        // A failed listing leaves seen untouched, so a passing error does not report every device
        // as gone; the next good listing is compared with the last good one.
        if (!listed) {
            log::emit(log::Level::Warn, target,
                      "polled USB enumeration failed; will retry next tick",
                      {{"error", listed.error().text}});
            continue;
        }
        SeenSet current;
        for (const auto& info : *listed) {
            seen_set_insert(current, info.usb_id());
        }
        // Departures go out before arrivals. With seen {3, 5} and a listing of {5, 8}, this sends
        // Left for 3, then Unit for 8, and nothing for 5.
        for (const auto id : seen_set_difference(seen, current)) {
            HotplugEvent left{HotplugEvent::Left{id}};
            if (!co_await send_event(sender, gone, std::move(left))) {
                co_return;
            }
        }
        for (const auto& info : *listed) {
            // seen starts empty, so the first successful listing reports every attached device.
            if (!seen.contains(info.usb_id())) {
                HotplugEvent unit{HotplugEvent::Unit{accept_usb_device(info)}};
                if (!co_await send_event(sender, gone, std::move(unit))) {
                    co_return;
                }
            }
        }
        seen = std::move(current);
    }
}

}  // namespace

Sighting accept_usb_device(const transport::DeviceInfo& info) {
    namespace bs = quorvane::build_settings;
    if (info.vendor_id != bs::usb_vendor_id) {
        return {Sighting::NotOurs{}};
    }
    DeviceModel model = DeviceModel::Ostrel;
    if (info.product_id == bs::usb_product_id_ostrel) {
        model = DeviceModel::Ostrel;
    } else if (info.product_id == bs::usb_product_id_pellow) {
        model = DeviceModel::Pellow;
    } else {
        return {Sighting::NotOurs{}};
    }
    // The high byte of release is the major version and must be 1: 0x0123 passes, 0x0200 does not.
    if (info.serial && (info.release >> 8) == 1) {
        if (auto serial = dsp_protocol::parse_serial_number(*info.serial)) {
            return {Sighting::Arrived{info, *serial, info.usb_id(), model}};
        }
    }
    log::emit(log::Level::Debug, target,
              "A Vellquist device had an unreadable serial number or an unsupported firmware major "
              "version",
              {{"serial_number", log::optional_text(info.serial ? &*info.serial : nullptr)},
               {"device_version", fmt::format("{:#06x}", info.release)}});
    // Reached when the serial is missing or does not parse, or the major version is not 1; the
    // model is still known from the product id.
    return {Sighting::Unidentified{model}};
}

void seen_set_insert(SeenSet& set, std::uint32_t usb_id) {
    set.insert(usb_id);
}

// Argument order matters: (seen, current) yields departures, while the reverse would yield
// arrivals.
SeenSet seen_set_difference(const SeenSet& a, const SeenSet& b) {
    SeenSet out;
    for (const auto id : a) {
        if (!b.contains(id)) {
            out.insert(id);
        }
    }
    return out;
}

asio::awaitable<void> hotplug_run(std::shared_ptr<transport::UsbHost> host,
                                  std::optional<Duration> period,
                                  async::Sender<HotplugEvent> sender,
                                  std::shared_ptr<async::Flag> supervisor_gone) {
    auto& gone = *supervisor_gone;
    if (usb_turned_off() || !host) {
        log::emit(log::Level::Info, target,
                  "USB is turned off in this process: not watching or listing USB devices");
        // Waits instead of returning, so the coroutine still ends only when the supervisor does.
        co_await gone.wait();
        co_return;
    }

    // Notifications arrive on a host thread; the callback only queues them.
    auto [notice_tx, notice_rx] =
        async::unbounded_channel<transport::HotplugNotice>(co_await asio::this_coro::executor);
    // The callback keeps its own sender and the local one is dropped just below. When the host
    // destroys the callback, the channel can close and the final loop ends.
    auto registration = host->watch_hotplug([tx = notice_tx](transport::HotplugNotice notice) {
        (void)tx.try_send(std::move(notice));
    });
    { auto dropped = std::move(notice_tx); }
    if (!registration) {
        log::emit(log::Level::Warn, target, "USB hotplug watcher could not be started",
                  {{"error", registration.error().text}});
        HotplugEvent unavailable{HotplugEvent::Unavailable{watch_error_of(registration.error())}};
        if (!co_await send_event(sender, gone, std::move(unavailable))) {
            co_return;
        }
        if (period) {
            co_await polled_mode(host, *period, sender, gone);
        }
        co_return;
    }

    // Listing follows registration so that no arrival falls between the two. A device plugged in
    // at that moment can appear in both and produce two Unit events.
    auto listed = co_await list(host);
    if (!listed) {
        log::emit(
            log::Level::Warn, target,
            "Could not list already-connected USB devices; hotplug will still report new ones",
            {{"error", listed.error().text}});
    } else {
        for (const auto& info : *listed) {
            HotplugEvent unit{HotplugEvent::Unit{accept_usb_device(info)}};
            if (!co_await send_event(sender, gone, std::move(unit))) {
                co_return;
            }
        }
    }

    async::ChannelSource<transport::HotplugNotice> notices(notice_rx, true);
    async::FlagSource stop(gone);
    std::array<async::SelectSource*, 2> sources{&stop, &notices};
    for (;;) {
        if (co_await async::select_in_order(sources) == 0) {
            co_return;
        }
        auto notice = notices.take();
        if (!notice) {
            co_return;  // the host dropped the registration
        }
        // Any kind other than Arrived becomes Left, which carries only the id. No vendor check is
        // made here, so Left can name a device that was classified as NotOurs.
        HotplugEvent event =
            notice->kind == transport::HotplugKind::Arrived
                ? HotplugEvent{HotplugEvent::Unit{accept_usb_device(notice->device)}}
                : HotplugEvent{HotplugEvent::Left{notice->device.usb_id()}};
        if (!co_await send_event(sender, gone, std::move(event))) {
            co_return;
        }
    }
}

}  // namespace dsp_device::session
