/*
 * Implements the USB host interface with libusb for listing, opening and transfers, and with udev
 * for serial strings and hotplug notices. make_libusb_host creates a Context, whose thread handles
 * libusb events; opening a device leads to LibusbOpened, claiming to LibusbInterface, and
 * submitting to LibusbTransfer, whose callback normally runs on that event thread. Ownership runs
 * the other way: transfers and interfaces share the DeviceHandle, which shares the Context, so the
 * handle is closed before the context can go. UdevWatch is separate and runs its own thread.
 */
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <libudev.h>
#include <libusb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <dsp_device/transport/libusb_host.hpp>

namespace dsp_device::transport {
namespace {

std::string library_text(int code) {
    return libusb_strerror(code);
}

UsbStatus status_of_error(int code) {
    switch (code) {
        case LIBUSB_ERROR_NO_DEVICE:
            return UsbStatus::Disconnected;
        case LIBUSB_ERROR_BUSY:
            return UsbStatus::Busy;
        case LIBUSB_ERROR_PIPE:
            return UsbStatus::Stalled;
        case LIBUSB_ERROR_TIMEOUT:
            return UsbStatus::TimedOut;
        // Codes without a status of their own, such as LIBUSB_ERROR_ACCESS and LIBUSB_ERROR_IO,
        // both end up as Error; the text added by failure() still tells them apart.
        default:
            return UsbStatus::Error;
    }
}

UsbFailure failure(int code) {
    return UsbFailure{status_of_error(code), library_text(code)};
}

std::optional<LinkSpeed> speed_of(int speed) {
    switch (speed) {
        case LIBUSB_SPEED_LOW:
            return LinkSpeed::Low;
        case LIBUSB_SPEED_FULL:
            return LinkSpeed::Full;
        case LIBUSB_SPEED_HIGH:
            return LinkSpeed::High;
        case LIBUSB_SPEED_SUPER:
            return LinkSpeed::Super;
        case LIBUSB_SPEED_SUPER_PLUS:
            return LinkSpeed::SuperPlus;
        // An unknown speed, or one newer than this list, is reported as absent rather than as an
        // error.
        default:
            return std::nullopt;
    }
}

// sysfs "speed" in Mbit/s.
std::optional<LinkSpeed> speed_of(std::string_view mbits) {
    // The comparisons are exact, so the newline that ends a sysfs value has to be stripped first,
    // as info_from_udev does.
    if (mbits == "1.5") {
        return LinkSpeed::Low;
    }
    if (mbits == "12") {
        return LinkSpeed::Full;
    }
    if (mbits == "480") {
        return LinkSpeed::High;
    }
    if (mbits == "5000") {
        return LinkSpeed::Super;
    }
    if (mbits == "10000" || mbits == "20000") {
        return LinkSpeed::SuperPlus;
    }
    return std::nullopt;
}

// Accepts a whole number or nothing. "1a2b\n" in base 16 loses its newline and gives 6699; null,
// empty, overflowing or partly numeric text such as "12x" in base 10 gives nullopt.
std::optional<unsigned> parse_number(const char* text, int base) {
    if (text == nullptr) {
        return std::nullopt;
    }
    std::string_view view(text);
    while (!view.empty() && (view.back() == '\n' || view.back() == ' ')) {
        view.remove_suffix(1);
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value, base);
    // from_chars stops quietly at the first character it can't use, so the end position must be
    // checked as well as the error code.
    if (ec != std::errc{} || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

// The libusb context and the thread that completes its transfers.
class Context {
  public:
    static tl::expected<std::shared_ptr<Context>, UsbFailure> create() {
        libusb_context* ctx = nullptr;
        const int rc = libusb_init(&ctx);
        if (rc != 0) {
            return tl::unexpected(UsbFailure{UsbStatus::Error, library_text(rc)});
        }
        // The constructor is private, which rules out std::make_shared. From here on the shared
        // pointer owns ctx, and its last release shuts libusb down.
        return std::shared_ptr<Context>(new Context(ctx));
    }

    ~Context() {
        // The flag is set before the interrupt, so that the event thread finds it when it wakes.
        // The interrupt spares the destructor the rest of the 0.2 second wait.
        stop_.store(1);
        libusb_interrupt_event_handler(ctx_);
        if (events_.joinable()) {
            // The last holder can be a transfer finishing on the event thread itself.
            if (events_.get_id() == std::this_thread::get_id()) {
                events_.detach();
            } else {
                events_.join();
            }
        }
        libusb_exit(ctx_);
    }

    libusb_context* get() const { return ctx_; }

  private:
    explicit Context(libusb_context* ctx) : ctx_(ctx) {
        // Started in the constructor body, when ctx_ and stop_ are already initialised; the loop
        // reads both at once.
        events_ = std::thread([this] {
            while (stop_.load() == 0) {
                // 200000 microseconds, or 0.2 seconds, bounds the wait, so stop_ is looked at
                // again even when no USB event arrives.
                timeval tv{0, 200000};
                libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
            }
        });
    }

    libusb_context* ctx_;
    std::atomic<int> stop_{0};
    std::thread events_;
};

// Owns an open libusb handle. The destructor body closes it before the context member is released,
// as libusb needs the context alive for libusb_close. It is passed around by shared_ptr because a
// copy would close the same handle twice.
struct DeviceHandle {
    std::shared_ptr<Context> context;
    libusb_device_handle* handle = nullptr;
    ~DeviceHandle() {
        if (handle != nullptr) {
            libusb_close(handle);
        }
    }
};

// One transfer in flight; keeps itself alive until libusb has called back.
class LibusbTransfer : public Transfer, public std::enable_shared_from_this<LibusbTransfer> {
  public:
    // header is the number of bytes in front of the payload: 8 for a control transfer, whose
    // buffer starts with the setup packet, and 0 for bulk.
    LibusbTransfer(std::shared_ptr<DeviceHandle> device, TransferCallback done, std::size_t header)
        : device_(std::move(device)), done_(std::move(done)), header_(header) {
        // Zero is the number of isochronous packets; control and bulk transfers use none.
        transfer_ = libusb_alloc_transfer(0);
    }
    ~LibusbTransfer() override {
        // libusb forbids freeing a transfer in flight. self_ prevents it by keeping the object
        // alive from submission until the callback.
        if (transfer_ != nullptr) {
            libusb_free_transfer(transfer_);
        }
    }

    libusb_transfer* raw() { return transfer_; }
    std::vector<std::uint8_t>& buffer() { return buffer_; }

    // Call it after a libusb_fill function, since those write the callback and user_data that are
    // set here. The object must already be owned by a shared_ptr, or shared_from_this throws.
    void submit() {
        // Taken before submission because the callback may run on the event thread before
        // libusb_submit_transfer returns.
        self_ = shared_from_this();
        transfer_->user_data = this;
        transfer_->callback = &LibusbTransfer::on_complete;
        const int rc = libusb_submit_transfer(transfer_);
        if (rc != 0) {
            // After a failed submission libusb makes no callback, so the self-reference is dropped
            // here and the result is delivered on the caller's thread, before submit() returns.
            self_.reset();
            finish(TransferResult{status_of_error(rc), {}, 0, library_text(rc)});
        }
    }

    // Only asks for cancellation; the result still arrives through on_complete, and may be
    // Completed if the transfer got there first. Before submission and after the callback has
    // begun, self_ is empty and the call does nothing.
    void cancel() override {
        std::scoped_lock lock(mutex_);
        if (!finished_ && self_) {
            libusb_cancel_transfer(transfer_);
        }
    }

  private:
    static void LIBUSB_CALL on_complete(libusb_transfer* transfer) {
        auto* self = static_cast<LibusbTransfer*>(transfer->user_data);
        // Takes over the self-reference, which ends the object's ownership of itself, yet keeps it
        // alive until this function returns. Without it, finish() could run on a destroyed object.
        std::shared_ptr<LibusbTransfer> keep;
        {
            // cancel() reads self_ from the executor's thread.
            std::scoped_lock lock(self->mutex_);
            keep = std::move(self->self_);
        }
        TransferResult result;
        // actual_length is a signed int; clamping it at 0 keeps a negative value from becoming a
        // huge size.
        const auto actual = static_cast<std::size_t>(std::max(transfer->actual_length, 0));
        switch (transfer->status) {
            case LIBUSB_TRANSFER_COMPLETED:
                result.status = UsbStatus::Completed;
                // For control transfers libusb leaves the setup packet out of actual_length. With
                // header 8 and 18 bytes received, buffer bytes 8 to 25 are copied.
                result.data.assign(
                    self->buffer_.begin() + static_cast<std::ptrdiff_t>(self->header_),
                    self->buffer_.begin() + static_cast<std::ptrdiff_t>(self->header_ + actual));
                result.transferred = actual;
                break;
            // Data is passed on only for a completed transfer; bytes that arrived before a timeout
            // or cancellation are not reported.
            case LIBUSB_TRANSFER_TIMED_OUT:
                result.status = UsbStatus::TimedOut;
                break;
            case LIBUSB_TRANSFER_STALL:
                result.status = UsbStatus::Stalled;
                break;
            case LIBUSB_TRANSFER_NO_DEVICE:
                result.status = UsbStatus::Disconnected;
                break;
            case LIBUSB_TRANSFER_CANCELLED:
                result.status = UsbStatus::Cancelled;
                break;
            case LIBUSB_TRANSFER_OVERFLOW:
                result.status = UsbStatus::Error;
                result.error_text = "Overflow";
                break;
            case LIBUSB_TRANSFER_ERROR:
            default:
                result.status = UsbStatus::Error;
                result.error_text = "Input/Output Error";
                break;
        }
        self->finish(std::move(result));
    }

    // Common end of completed and failed submissions. The callback is moved out under the lock but
    // called after it is released, so it may call cancel() without deadlocking on the
    // non-recursive mutex.
    void finish(TransferResult result) {
        TransferCallback done;
        {
            std::scoped_lock lock(mutex_);
            finished_ = true;
            done = std::move(done_);
        }
        if (done) {
            done(std::move(result));
        }
    }

    // Keeps the handle open while the transfer is in flight, even if the interface and the opened
    // device are released meanwhile.
    std::shared_ptr<DeviceHandle> device_;
    TransferCallback done_;
    std::size_t header_;
    libusb_transfer* transfer_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    std::mutex mutex_;
    bool finished_ = false;
    // Non-null from submit() until the callback or a failed submission; while set, it is a
    // deliberate ownership cycle.
    std::shared_ptr<LibusbTransfer> self_;
};

class LibusbInterface : public ClaimedInterface {
  public:
    LibusbInterface(std::shared_ptr<DeviceHandle> device, int number)
        : device_(std::move(device)), number_(number) {}
    // The handle is still open here, because device_ is released only after the destructor body.
    ~LibusbInterface() override { libusb_release_interface(device_->handle, number_); }

    std::shared_ptr<Transfer> submit_control(const SetupPacket& setup,
                                             std::vector<std::uint8_t> data,
                                             std::chrono::milliseconds timeout,
                                             TransferCallback done) override {
        auto transfer =
            std::make_shared<LibusbTransfer>(device_, std::move(done), LIBUSB_CONTROL_SETUP_SIZE);
        auto& buffer = transfer->buffer();
        // Holds the setup packet and setup.length payload bytes. The zeros matter for outgoing
        // data shorter than setup.length: with length 4 and 2 data bytes, the last 2 of the 12
        // bytes are sent as zeros.
        buffer.assign(LIBUSB_CONTROL_SETUP_SIZE + setup.length, 0);
        libusb_fill_control_setup(buffer.data(), setup.request_type, setup.request, setup.value,
                                  setup.index, setup.length);
        // The direction bit is clear for host-to-device requests, and only these carry data out.
        // Data beyond setup.length is cut off; for incoming requests the data argument is ignored.
        if ((setup.request_type & LIBUSB_ENDPOINT_IN) == 0) {
            std::copy_n(data.begin(), std::min<std::size_t>(data.size(), setup.length),
                        buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE);
        }
        // libusb reads the transfer's length from the setup packet in the buffer, so the packet
        // has to be filled in first. A timeout of 0 means no limit.
        libusb_fill_control_transfer(transfer->raw(), device_->handle, buffer.data(), nullptr,
                                     nullptr, static_cast<unsigned>(timeout.count()));
        transfer->submit();
        // The transfer may already be finished here, with its callback run.
        return transfer;
    }

    // Searches the alternate settings of this interface in the active configuration and returns
    // the first endpoint with the address. The address includes the direction bit, so 0x81 and
    // 0x01 are different endpoints.
    tl::expected<EndpointInfo, UsbFailure> endpoint(std::uint8_t address) override {
        libusb_config_descriptor* config = nullptr;
        const int rc =
            libusb_get_active_config_descriptor(libusb_get_device(device_->handle), &config);
        if (rc != 0) {
            return tl::unexpected(failure(rc));
        }
        std::optional<EndpointInfo> found;
        for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
            const auto& interface = config->interface[i];
            for (int a = 0; a < interface.num_altsetting && !found; ++a) {
                const auto& alt = interface.altsetting[a];
                if (alt.bInterfaceNumber != number_) {
                    continue;
                }
                for (int e = 0; e < alt.bNumEndpoints; ++e) {
                    const auto& ep = alt.endpoint[e];
                    if (ep.bEndpointAddress == address) {
                        // Bits 0 to 10 of wMaxPacketSize are the packet size; the bits above them
                        // have other uses at high speed. The low two bits of bmAttributes are the
                        // transfer type.
                        found = EndpointInfo{address,
                                             static_cast<std::uint16_t>(ep.wMaxPacketSize & 0x7FF),
                                             (ep.bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_BULK};
                        break;
                    }
                }
            }
        }
        // found holds copied values, so the descriptor can be freed before the result is returned.
        libusb_free_config_descriptor(config);
        if (!found) {
            return tl::unexpected(UsbFailure{
                UsbStatus::Error, "specified endpoint does not exist on this interface"});
        }
        return *found;
    }

    // The endpoint's direction bit decides whether data is sent or received. For receiving, the
    // size of data is the number of bytes asked for and its contents are overwritten.
    std::shared_ptr<Transfer> submit_bulk(std::uint8_t endpoint, std::vector<std::uint8_t> data,
                                          TransferCallback done) override {
        auto transfer = std::make_shared<LibusbTransfer>(device_, std::move(done), 0);
        auto& buffer = transfer->buffer();
        // Moved in before its address is taken; resizing the buffer after the fill call would
        // leave libusb with a stale pointer.
        buffer = std::move(data);
        // The final 0 disables the timeout, so a transfer the device never answers ends only by
        // cancellation or an error such as disconnection.
        libusb_fill_bulk_transfer(transfer->raw(), device_->handle, endpoint, buffer.data(),
                                  static_cast<int>(buffer.size()), nullptr, nullptr, 0);
        transfer->submit();
        return transfer;
    }

  private:
    std::shared_ptr<DeviceHandle> device_;
    int number_;
};

class LibusbOpened : public OpenedDevice {
  public:
    explicit LibusbOpened(std::shared_ptr<DeviceHandle> device) : device_(std::move(device)) {}

    tl::expected<std::shared_ptr<ClaimedInterface>, UsbFailure> claim_interface(
        int number) override {
        const int rc = libusb_claim_interface(device_->handle, number);
        if (rc != 0) {
            return tl::unexpected(failure(rc));
        }
        // The interface shares the handle, so it stays usable after this LibusbOpened is gone.
        return std::make_shared<LibusbInterface>(device_, number);
    }

  private:
    std::shared_ptr<DeviceHandle> device_;
};

struct Udev {
    // udev_new returns null on failure, so users check handle before going on.
    udev* handle = udev_new();
    ~Udev() {
        if (handle != nullptr) {
            udev_unref(handle);
        }
    }
};

// The device information udev holds, read without opening the device.
std::optional<DeviceInfo> info_from_udev(udev_device* device) {
    auto property = [device](const char* name) {
        return udev_device_get_property_value(device, name);
    };
    const auto bus = parse_number(property("BUSNUM"), 10);
    const auto address = parse_number(property("DEVNUM"), 10);
    // Bus number and address are what serial_from_udev and open() match on, so a record without
    // them is dropped.
    if (!bus || !address) {
        return std::nullopt;
    }
    DeviceInfo info;
    info.bus_number = static_cast<std::uint8_t>(*bus);
    info.device_address = static_cast<std::uint8_t>(*address);
    // PRODUCT is "vendor/product/release" in hexadecimal.
    if (const char* product = property("PRODUCT")) {
        std::string_view text(product);
        const auto first = text.find('/');
        const auto second = text.find('/', first + 1);
        // For "1a2b/3c4d/100" the slashes are at 4 and 9, so the product is the 9 - 4 - 1 = 4
        // characters from position 5, and the release is 0x0100. With fewer than two slashes the
        // ids keep their defaults.
        if (first != std::string_view::npos && second != std::string_view::npos) {
            // Copied into strings because parse_number needs null-terminated text, which a part of
            // the view is not.
            const std::string vendor(text.substr(0, first));
            const std::string id(text.substr(first + 1, second - first - 1));
            const std::string release(text.substr(second + 1));
            info.vendor_id =
                static_cast<std::uint16_t>(parse_number(vendor.c_str(), 16).value_or(0));
            info.product_id = static_cast<std::uint16_t>(parse_number(id.c_str(), 16).value_or(0));
            info.release =
                static_cast<std::uint16_t>(parse_number(release.c_str(), 16).value_or(0));
        }
    }
    // The sysfs attribute comes first; the udev property is the fallback when sysfs gives none.
    // With neither, serial stays unset.
    if (const char* serial = udev_device_get_sysattr_value(device, "serial")) {
        info.serial = std::string(serial);
    } else if (const char* short_serial = property("ID_SERIAL_SHORT")) {
        info.serial = std::string(short_serial);
    }
    if (const char* speed = udev_device_get_sysattr_value(device, "speed")) {
        std::string_view text(speed);
        while (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
        }
        info.link_speed = speed_of(text);
    }
    return info;
}

// Serial strings of attached devices by bus and address, from udev.
std::optional<std::string> serial_from_udev(std::uint8_t bus, std::uint8_t address) {
    Udev u;
    if (u.handle == nullptr) {
        return std::nullopt;
    }
    udev_enumerate* e = udev_enumerate_new(u.handle);
    udev_enumerate_add_match_subsystem(e, "usb");
    // Restricts the scan to whole devices; the usb subsystem also lists their interfaces as
    // entries of type usb_interface.
    udev_enumerate_add_match_property(e, "DEVTYPE", "usb_device");
    udev_enumerate_scan_devices(e);
    std::optional<std::string> serial;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* device =
            udev_device_new_from_syspath(u.handle, udev_list_entry_get_name(entry));
        if (device == nullptr) {
            continue;
        }
        if (auto info = info_from_udev(device);
            info && info->bus_number == bus && info->device_address == address) {
            serial = info->serial;
        }
        udev_device_unref(device);
        // Tests the serial, not the match, and comes after the unref so that leaving the loop
        // early leaks no device.
        if (serial) {
            break;
        }
    }
    udev_enumerate_unref(e);
    return serial;
}

// Watches udev for USB devices coming and going, and calls back on its own thread. Destruction
// joins that thread, so no callback runs once the destructor has returned.
class UdevWatch : public HotplugRegistration {
  public:
    UdevWatch(std::shared_ptr<UsbHost> host, std::function<void(HotplugNotice)> callback)
        : host_(std::move(host)), callback_(std::move(callback)) {}

    // Must succeed before notices arrive. The thread starts last, when both descriptors it polls
    // exist; after an earlier failure the destructor releases whatever was already opened.
    tl::expected<void, UsbFailure> start() {
        if (udev_.handle == nullptr) {
            return tl::unexpected(UsbFailure{UsbStatus::Error, "udev is not available"});
        }
        // The "udev" source delivers events after the udev daemon has handled them, unlike
        // "kernel", which delivers them raw.
        monitor_ = udev_monitor_new_from_netlink(udev_.handle, "udev");
        if (monitor_ == nullptr) {
            return tl::unexpected(
                UsbFailure{UsbStatus::Error, "udev monitor could not be created"});
        }
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
        if (udev_monitor_enable_receiving(monitor_) != 0) {
            return tl::unexpected(UsbFailure{UsbStatus::Error, "udev monitor could not start"});
        }
        wake_ = eventfd(0, EFD_CLOEXEC);
        if (wake_ < 0) {
            return tl::unexpected(UsbFailure{UsbStatus::Error, std::strerror(errno)});
        }
        thread_ = std::thread([this] { run(); });
        return {};
    }

    ~UdevWatch() override {
        // Joinable only if start() reached its last step; otherwise there is no thread to wake.
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // Writing to the eventfd makes it readable, which ends the poll that otherwise waits
            // without limit. The join must come before the descriptors are closed, as run() still
            // uses them.
            [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) {
            close(wake_);
        }
        if (monitor_ != nullptr) {
            // Released in the body, and so before the udev_ context, which is destroyed with the
            // members.
            udev_monitor_unref(monitor_);
        }
    }

  private:
    void run() {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    // A signal interrupting the poll is no failure, so the wait just starts again.
                    continue;
                }
                return;
            }
            // Checked before the monitor, so a stop request wins over device events still queued.
            if (fds[1].revents != 0) {
                return;
            }
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (device == nullptr) {
                continue;
            }
            const char* action = udev_device_get_action(device);
            auto info = info_from_udev(device);
            udev_device_unref(device);
            if (!info || action == nullptr) {
                continue;
            }
            info->host = host_;
            const std::string_view what(action);
            if (what == "add") {
                callback_({HotplugKind::Arrived, std::move(*info)});
            } else if (what == "remove") {
                callback_({HotplugKind::Left, std::move(*info)});
            }
        }
    }

    std::shared_ptr<UsbHost> host_;
    std::function<void(HotplugNotice)> callback_;
    Udev udev_;
    udev_monitor* monitor_ = nullptr;
    int wake_ = -1;
    std::thread thread_;
};

// Must be owned by a shared_ptr, since listing and watching call shared_from_this();
// make_libusb_host sees to that.
class LibusbHost : public UsbHost {
  public:
    explicit LibusbHost(std::shared_ptr<Context> context) : context_(std::move(context)) {}

    tl::expected<std::vector<DeviceInfo>, UsbFailure> list_devices() override {
        libusb_device** list = nullptr;
        const auto count = libusb_get_device_list(context_->get(), &list);
        // libusb returns the number of devices or, if negative, an error code in the same value.
        if (count < 0) {
            return tl::unexpected(failure(static_cast<int>(count)));
        }
        std::vector<DeviceInfo> devices;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device* device = list[i];
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(device, &descriptor) != 0) {
                // A device whose descriptor can't be read is left out, and the rest are still
                // listed.
                continue;
            }
            DeviceInfo info;
            info.vendor_id = descriptor.idVendor;
            info.product_id = descriptor.idProduct;
            info.release = descriptor.bcdDevice;
            info.link_speed = speed_of(libusb_get_device_speed(device));
            info.bus_number = libusb_get_bus_number(device);
            info.device_address = libusb_get_device_address(device);
            // The USB descriptor holds only an index for the serial string, and reading the string
            // through libusb would mean opening the device; udev already has it.
            info.serial = serial_from_udev(info.bus_number, info.device_address);
            info.host = shared_from_this();
            devices.push_back(std::move(info));
        }
        // The 1 also drops the list's reference on each device. That is fine here because the
        // records hold copied values, not libusb pointers.
        libusb_free_device_list(list, 1);
        return devices;
    }

    tl::expected<std::unique_ptr<OpenedDevice>, UsbFailure> open(
        const DeviceInfo& wanted) override {
        libusb_device** list = nullptr;
        const auto count = libusb_get_device_list(context_->get(), &list);
        if (count < 0) {
            return tl::unexpected(failure(static_cast<int>(count)));
        }
        libusb_device_handle* handle = nullptr;
        // Stays in place when no device matches, so one unplugged since it was listed is reported
        // as Disconnected.
        int rc = LIBUSB_ERROR_NO_DEVICE;
        for (ssize_t i = 0; i < count; ++i) {
            // Bus number and address alone pick the device; the ids and serial in wanted are not
            // compared.
            if (libusb_get_bus_number(list[i]) == wanted.bus_number &&
                libusb_get_device_address(list[i]) == wanted.device_address) {
                rc = libusb_open(list[i], &handle);
                break;
            }
        }
        // A successful libusb_open holds its own reference to the device, so the list can go while
        // the handle stays in use.
        libusb_free_device_list(list, 1);
        if (rc != 0) {
            return tl::unexpected(failure(rc));
        }
        auto device = std::make_shared<DeviceHandle>();
        device->context = context_;
        device->handle = handle;
        return std::make_unique<LibusbOpened>(std::move(device));
    }

    tl::expected<std::unique_ptr<HotplugRegistration>, UsbFailure> watch_hotplug(
        std::function<void(HotplugNotice)> callback) override {
        auto watch = std::make_unique<UdevWatch>(shared_from_this(), std::move(callback));
        if (auto started = watch->start(); !started) {
            // Leaving here destroys the watch, which frees whatever start() had opened.
            return tl::unexpected(started.error());
        }
        return watch;
    }

  private:
    std::shared_ptr<Context> context_;
};

}  // namespace

// Each call sets up a separate libusb context with its own event thread; it lives as long as the
// host or a device opened through it.
tl::expected<std::shared_ptr<UsbHost>, UsbFailure> make_libusb_host() {
    auto context = Context::create();
    if (!context) {
        return tl::unexpected(context.error());
    }
    return std::make_shared<LibusbHost>(std::move(*context));
}

}  // namespace dsp_device::transport
