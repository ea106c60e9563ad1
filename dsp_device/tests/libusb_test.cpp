// The real host on this machine: whatever USB it has, nothing may hang or crash.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <dsp_device/device.hpp>
#include <dsp_device/transport/libusb_host.hpp>
#include <quorvane/build_settings.hpp>

#include "support.hpp"

namespace dsp_device::transport {
namespace {

TEST(LibusbHost, ListsNoUnitsOrFailsWithAText) {
    // A machine without USB gives an error here; the skip macro also returns, so the dereference
    // of host below runs with a host in hand.
    auto host = make_libusb_host();
    if (!host) {
        // No USB subsystem: a clear error.
        EXPECT_FALSE(host.error().text.empty());
        GTEST_SKIP() << "no USB subsystem here: " << host.error().text;
    }
    auto devices = (*host)->list_devices();
    ASSERT_TRUE(devices) << devices.error().text;
    for (const auto& device : *devices) {
        // These machines have no units attached.
        EXPECT_NE(device.vendor_id, quorvane::build_settings::usb_vendor_id);
        // The device must carry the host that listed it, the same field the next test fills in by
        // hand for open_device.
        EXPECT_EQ(device.host, *host);
    }
}

TEST(LibusbHost, OpeningAnAbsentDeviceFailsAsAnOpenError) {
    auto host = make_libusb_host();
    if (!host) {
        GTEST_SKIP() << host.error().text;
    }
    // The identity is one that open_device recognises, with release 0x01A0 read as 1.10 and a
    // serial of sixteen hex digits. The failure must therefore come from the transport and not be
    // NotRecognised.
    DeviceInfo absent;
    absent.vendor_id = quorvane::build_settings::usb_vendor_id;
    absent.product_id = quorvane::build_settings::usb_product_id_ostrel;
    absent.release = 0x01A0;
    absent.serial = "0123456789ABCDEF";
    absent.link_speed = LinkSpeed::High;
    absent.bus_number = 255;
    // USB addresses are seven bits wide, so no attached device can answer at 255.
    absent.device_address = 255;
    absent.host = *host;
    auto opened = test::run(open_device(absent, false));
    ASSERT_FALSE(opened);
    const auto* transport = std::get_if<OpenError::Transport>(&opened.error().value);
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->error.kind, TransportError::Kind::Io);
    EXPECT_FALSE(transport->error.io_text.empty());
    EXPECT_TRUE(opened.error().retryable());
}

TEST(LibusbHost, HotplugRegistersAndStopsCleanly) {
    auto host = make_libusb_host();
    if (!host) {
        GTEST_SKIP() << host.error().text;
    }
    auto watch = (*host)->watch_hotplug([](HotplugNotice) {});
    // Refusing to watch is a valid outcome as long as the error says why.
    if (!watch) {
        EXPECT_FALSE(watch.error().text.empty());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watch->reset();  // stops without hanging
}

}  // namespace
}  // namespace dsp_device::transport
