/*
 * Checks the USB transport against a simulated unit: control requests, bulk reads and writes,
 * opening and releasing the interface, and hotplug notices. The fixture plugs one unit into a host
 * and opens its interface; a test then scripts answers or faults in the unit's state, runs a
 * transfer coroutine to its end, and compares both the result and what the unit recorded. Tests of
 * the open itself, of the host and of the size rounding stand outside the fixture and build what
 * they need. The unit's state is reached through `with`, which passes it to a callable and hands
 * back the callable's result.
 */
#include <chrono>
#include <numeric>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <dsp_device/testing/simulated_unit.hpp>
#include <dsp_device/transport/transport.hpp>
#include <quorvane/build_settings.hpp>

#include "support.hpp"

namespace dsp_device::transport {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using test::run;
using testing::Fault;
using testing::SimulatedHost;
using testing::SimulatedUnit;
using testing::UnitState;

class TransportTest : public ::testing::Test {
  protected:
    // Plugging comes first because the open needs the device info it returns. A failed open ends
    // the set-up with a fatal failure, so no test body runs with an unopened interface.
    void SetUp() override {
        unit = std::make_shared<SimulatedUnit>();
        info = host->plug(unit);
        auto opened = run(open_configurator_interface(info));
        ASSERT_TRUE(opened.has_value());
        interface = *opened;
    }

    // Byte i holds i modulo 256, since the counter wraps; a test can thus work out the value
    // expected at any position.
    std::vector<std::uint8_t> pattern(std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
        return bytes;
    }

    std::shared_ptr<SimulatedHost> host = SimulatedHost::create(0.001);
    std::shared_ptr<SimulatedUnit> unit;
    DeviceInfo info;
    Interface interface;
};

TEST_F(TransportTest, ControlInSendsTheVendorSetupAndReturnsAShortReplyUnchanged) {
    unit->script(240, std::vector<std::uint8_t>(10, 0xAB));
    // The braces fill the request in the order timeout, interface, value, length, request: here
    // value 0, 16 bytes asked for, request 240. The unit answers with 10 bytes, and the reply must
    // be neither padded to 16 nor refused.
    auto reply = run(control_in({default_timeout, interface, 0, 16, 240}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::vector<std::uint8_t>(10, 0xAB));
    const auto setup = unit->with([](UnitState& s) { return s.controls.back().setup; });
    // 0xC1 is device-to-host (bit 7), vendor type (bits 5-6) and interface recipient (low bits).
    // With that recipient the index field carries the interface number, here 2.
    EXPECT_EQ(setup.request_type, 0xC1);
    EXPECT_EQ(setup.request, 240);
    EXPECT_EQ(setup.value, 0);
    EXPECT_EQ(setup.index, 2);
    EXPECT_EQ(setup.length, 16);

    // The value goes in the setup packet as given: a profile read names its slot.
    ASSERT_TRUE(run(control_in({default_timeout, interface, 4, 1, 2})));
    EXPECT_EQ(unit->with([](UnitState& s) { return s.controls.back().setup.value; }), 4);
}

TEST_F(TransportTest, ARequestOutOfTheCatalogueStallsWhateverIsScriptedForIt) {
    // A unit never answers a malformed request, so a scripted answer cannot hide one.
    unit->script(17, std::vector<std::uint8_t>(12, 0));
    // Asks for 12 bytes where the unit takes only 11 for request 17, so the length check has to
    // come before the scripted answer is used.
    auto reply = run(control_in({default_timeout, interface, 0, 12, 17}));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), TransportError::stalled());
    EXPECT_EQ(unit->with([](UnitState& s) { return s.malformed; }),
              (std::vector<std::string>{"request 17: length 12"}));
    // The scripted answer still waits for a well-formed request.
    auto good = run(control_in({default_timeout, interface, 0, 11, 17}));
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, std::vector<std::uint8_t>(11, 0));
}

TEST_F(TransportTest, ControlOutCarriesThePayload) {
    // For an OUT request the payload takes the third place, followed by the value (7) and the
    // request (30); the length in the setup packet comes from the payload's size.
    auto sent = run(control_out({default_timeout, interface, {1, 2, 3, 4}, 7, 30}));
    ASSERT_TRUE(sent);
    const auto record = unit->with([](UnitState& s) { return s.controls.back(); });
    // The same vendor and interface bits as 0xC1 with the direction bit clear, for host-to-device.
    EXPECT_EQ(record.setup.request_type, 0x41);
    EXPECT_EQ(record.setup.request, 30);
    EXPECT_EQ(record.setup.value, 7);
    EXPECT_EQ(record.setup.index, 2);
    EXPECT_EQ(record.setup.length, 4);
    EXPECT_EQ(record.payload, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// Pins both the error value and its text. Of the four, only the i/o error carries the underlying
// library's message along.
TEST_F(TransportTest, FailuresMapToTheFourTransportErrors) {
    struct Case {
        Fault fault;
        TransportError expected;
        const char* text;
    };
    const Case cases[] = {
        {Fault::Stall, TransportError::stalled(), "device stalled the request"},
        {Fault::TimeOut, TransportError::timed_out(), "transfer timed out"},
        {Fault::Io, TransportError::io("Input/Output Error"), "usb i/o error: Input/Output Error"},
        {Fault::Disconnect, TransportError::disconnected(), "device disconnected"},
    };
    for (const auto& c : cases) {
        unit->script(1, c.fault);
        auto reply = run(control_in({default_timeout, interface, 0, 2, 1}));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), c.expected);
        EXPECT_EQ(to_string(reply.error()), c.text);
    }
}

TEST_F(TransportTest, BulkReadReturnsExactlyTheLengthAndDropsTheSurplus) {
    unit->with([this](UnitState& s) {
        const auto bytes = pattern(1124);  // two whole transfers, then 100 of a third
        s.bulk_in.assign(bytes.begin(), bytes.end());
    });
    // Asks for 712 bytes. One transfer of 512 is too little, so two are made and 1024 bytes
    // arrive, of which 312 are surplus.
    auto first = run(bulk_read({15s, interface, 1124 - 412}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 712u);
    // The last byte wanted is number 711, which the pattern fills with 711 - 2 * 256 = 199.
    EXPECT_EQ((*first)[711], static_cast<std::uint8_t>(711));
    const auto bulk = unit->with([](UnitState& s) { return s.bulk; });
    ASSERT_EQ(bulk.size(), 2u);
    // Endpoint 2 with the direction bit set, for IN; the writes below use 0x02, the same number
    // for OUT.
    EXPECT_EQ(bulk[0].endpoint, 0x82);
    EXPECT_EQ(bulk[0].length, 512u);
    EXPECT_EQ(bulk[1].length, 512u);
    // The 312 surplus bytes of the second transfer are gone: the next read starts after them.
    unit->with([](UnitState& s) { s.bulk_in.assign({0xEE}); });
    auto next = run(bulk_read({15s, interface, 1}));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->at(0), 0xEE);
}

TEST_F(TransportTest, BulkReadThatRunsOutOfTimeIsATimeOutNotAShortImage) {
    unit->with([this](UnitState& s) {
        const auto bytes = pattern(1000);
        s.bulk_in.assign(bytes.begin(), bytes.end());
    });
    // Only 1000 of the 4096 bytes exist. The read must end in an error, since a caller given the
    // 1000 bytes could take them for a complete image.
    auto read = run(bulk_read({15s, interface, 4096}));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), TransportError::timed_out());
}

// 1000 bytes go out as 512 and 488. 1024 is an exact multiple and must end after the second piece,
// with no empty transfer behind it; an empty payload succeeds without any transfer.
TEST_F(TransportTest, BulkWriteCutsIntoPiecesWithoutAZeroLengthPacket) {
    for (const auto& [length, pieces] :
         std::vector<std::pair<std::size_t, std::vector<std::size_t>>>{
             {1000, {512, 488}}, {1024, {512, 512}}, {0, {}}}) {
        // The unit's record grows across calls, so it is emptied to leave just this case's
        // transfers for the comparison.
        unit->with([](UnitState& s) { s.bulk.clear(); });
        const auto bytes = pattern(length);
        ASSERT_TRUE(run(bulk_write({15s, interface, bytes})));
        const auto bulk = unit->with([](UnitState& s) { return s.bulk; });
        std::vector<std::size_t> sizes;
        for (const auto& b : bulk) {
            EXPECT_EQ(b.endpoint, 0x02);
            sizes.push_back(b.length);
        }
        EXPECT_EQ(sizes, pieces) << length;
    }
}

TEST_F(TransportTest, BulkFailuresMap) {
    unit->with([](UnitState& s) { s.bulk_fault = testing::BulkFault{false, 600, Fault::Stall}; });
    const auto bytes = pattern(2048);
    auto stalled = run(bulk_write({15s, interface, bytes}));
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), TransportError::stalled());

    unit->with([](UnitState& s) { s.missing_bulk_endpoints = true; });
    auto missing = run(bulk_read({15s, interface, 10}));
    ASSERT_FALSE(missing);
    // A missing endpoint has no error kind of its own: it arrives as an i/o error, and the text
    // alone tells it apart.
    EXPECT_EQ(to_string(missing.error()),
              "usb i/o error: specified endpoint does not exist on this interface");
}

TEST_F(TransportTest, ADroppedTransferIsCancelledAndTheInterfaceStaysUsable) {
    unit->script(28, Fault::Hang);
    // The lambda is a temporary that lives until the end of this full expression. The coroutine
    // reads `this` through it, so it has to be run to its end within the same expression, as here.
    run([this]() -> asio::awaitable<void> {
        asio::steady_timer t(co_await asio::this_coro::executor, 5ms);
        ControlIn request{default_timeout, interface, 0, 113, 28};
        auto outcome =
            co_await (control_in(std::move(request)) || t.async_wait(asio::use_awaitable));
        // `||` waits for whichever side finishes first, cancels the other and returns a variant.
        // Index 1 is the timer; had the request been answered or stalled before 5 ms, the index
        // would be 0.
        EXPECT_EQ(outcome.index(), 1u);
    }());
    // A new request on the same interface must be answered in full, which shows that the cancelled
    // one left nothing pending that blocks it.
    auto mode = run(control_in({default_timeout, interface, 0, 2, 1}));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->size(), 2u);
}

// Each row breaks one rule of the simulated unit, and `why` is the exact entry expected at the end
// of its list of malformed requests.
TEST_F(TransportTest, SimulatedUnitStallsRequestsItsFirmwareDoesNotTake) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        bool in;
        std::uint8_t request;
        std::uint16_t value;
        std::uint16_t length;  // IN: asked for; OUT: payload bytes
        const char* why;
    };
    const Case cases[] = {
        {true, 34, 0, 9, "request 34: length 9"},
        {false, 34, 0, 0, "request 34: an IN request sent as OUT"},
        {true, 2, 5, 1, "request 2: value 5"},
        {false, 25, 0, 6, "request 25: payload of 6 bytes"},
        {false, 176, 0, 4, "request 176: a wrong guard word"},
        {false, 29, 1, 0, "request 29: value 1"},
        {true, 18, 0, 4, "request 18: no such request"},
        // Firmware 1.10 without the combined path in its summary's flag word.
        {false, 36, 0, 8, "request 36: not taken by firmware 1.10"},
    };
    unit->with([](UnitState& s) { s.summary_flag_word = 1; });  // upgrade status only
    for (const auto& c : cases) {
        // IN replies carry bytes and OUT results carry nothing, so both are reduced to one void
        // result that the checks below can share.
        tl::expected<void, TransportError> result;
        if (c.in) {
            auto reply =
                run(control_in({default_timeout, interface, c.value, c.length, c.request}));
            result = reply ? tl::expected<void, TransportError>{}
                           : tl::expected<void, TransportError>{tl::unexpect, reply.error()};
        } else {
            Bytes payload(c.length, 0xA5);
            if (c.request == 176) {  // one bit off the unit's guard word
                // Flipping the lowest bit keeps the payload at the right size of 4 bytes, so that
                // the guard word is all that is wrong. It is laid out with the lowest byte first.
                const auto wrong = testing::default_siggen_arm_guard ^ 1u;
                payload = {static_cast<std::uint8_t>(wrong), static_cast<std::uint8_t>(wrong >> 8),
                           static_cast<std::uint8_t>(wrong >> 16),
                           static_cast<std::uint8_t>(wrong >> 24)};
            }
            result = run(
                control_out({default_timeout, interface, std::move(payload), c.value, c.request}));
        }
        ASSERT_FALSE(result) << c.why;
        EXPECT_EQ(result.error(), TransportError::stalled()) << c.why;
        EXPECT_EQ(unit->with([](UnitState& s) { return s.malformed.back(); }), c.why);
    }
    // The catalogue's own forms go through.
    ASSERT_TRUE(run(control_in({default_timeout, interface, 0, 8, 34})));
    // These repeat two rows in their accepted form: 8 bytes instead of 9 for request 34, and 7
    // instead of 6 for request 25.
    ASSERT_TRUE(run(control_out({default_timeout, interface, Bytes(7, 0), 0, 25})));
    // One entry per row and none from the two good requests, so the list is as long as the table.
    EXPECT_EQ(unit->with([](UnitState& s) { return s.malformed.size(); }), std::size(cases));
}

TEST(TransportOpen, BusyInterfaceIsInterfaceClaimedAfterTheSettleDelay) {
    // Scale 1.0, unlike the other tests' 0.001, because the 500 ms below are measured on the real
    // clock.
    auto host = SimulatedHost::create(1.0);
    auto unit = std::make_shared<SimulatedUnit>();
    unit->with([](UnitState& s) { s.interface_busy = true; });
    const auto info = host->plug(unit);
    const auto start = std::chrono::steady_clock::now();
    auto opened = run(open_configurator_interface(info));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    ASSERT_FALSE(opened);
    EXPECT_EQ(to_string(opened.error()),
              "configurator interface is already claimed by another process");
}

TEST(TransportOpen, AccessDeniedIsAnIoErrorWithTheLibrarysText) {
    auto host = SimulatedHost::create(0.001);
    auto unit = std::make_shared<SimulatedUnit>();
    unit->with([](UnitState& s) {
        s.open_failure = UsbFailure{UsbStatus::Error, "Access denied (insufficient permissions)"};
    });
    auto opened = run(open_configurator_interface(host->plug(unit)));
    ASSERT_FALSE(opened);
    EXPECT_EQ(to_string(opened.error()), "usb i/o error: Access denied (insufficient permissions)");
    // A refused open counts as worth trying again, so callers must not treat this error as final.
    EXPECT_TRUE(opened.error().retryable());
}

TEST(TransportOpen, ReleasingTheLastHolderReleasesTheInterface) {
    auto host = SimulatedHost::create(0.001);
    auto unit = std::make_shared<SimulatedUnit>();
    {
        // `opened` holds the interface and is destroyed at the closing brace. The checks after it
        // do not wait, so the release must be done by then, and exactly once.
        auto opened = run(open_configurator_interface(host->plug(unit)));
        ASSERT_TRUE(opened);
        EXPECT_TRUE(unit->with([](UnitState& s) { return s.claimed; }));
    }
    EXPECT_FALSE(unit->with([](UnitState& s) { return s.claimed; }));
    EXPECT_EQ(unit->with([](UnitState& s) { return s.releases; }), 1);
}

TEST(SimulatedHost, ReportsArrivalsAndRemovalsAndLists) {
    auto host = SimulatedHost::create(0.001);
    std::vector<HotplugNotice> notices;
    // The callback writes to `notices` by reference. The list is declared before the registration
    // and so outlives it.
    auto watch = host->watch_hotplug([&notices](HotplugNotice n) { notices.push_back(n); });
    ASSERT_TRUE(watch);
    auto unit = std::make_shared<SimulatedUnit>();
    const auto info = host->plug(unit);
    // 1 in the upper byte and 7 in the lower, which makes 263.
    EXPECT_EQ(info.usb_id(), (1u << 8) | 7u);
    EXPECT_EQ(host->list_devices()->size(), 1u);
    host->unplug(unit);
    EXPECT_TRUE(host->list_devices()->empty());
    // Checked without any wait: plug and unplug must have delivered their notices by the time they
    // return.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, HotplugKind::Arrived);
    EXPECT_EQ(notices[0].device.serial, "0123456789ABCDEF");
    EXPECT_EQ(notices[1].kind, HotplugKind::Left);
    watch->reset();
    host->plug(unit);
    EXPECT_EQ(notices.size(), 2u);  // nothing after the registration is gone
}

// Opens find a unit by bus and address: two units at one address would both open the later one.
TEST(SimulatedHost, UnitsAttachedAtOnceOpenEachItselfAndMayNotShareAnAddress) {
    auto host = SimulatedHost::create(0.001);
    auto first = std::make_shared<SimulatedUnit>();
    testing::UnitConfig elsewhere;
    elsewhere.serial = "FEDCBA9876543210";
    elsewhere.device_address = 8;
    auto second = std::make_shared<SimulatedUnit>(elsewhere);
    const auto first_info = host->plug(first);
    host->plug(second);
    EXPECT_EQ(host->list_devices()->size(), 2u);
    auto opened = run(open_configurator_interface(first_info));
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(first->with([](UnitState& s) { return s.claimed; }));
    EXPECT_FALSE(second->with([](UnitState& s) { return s.claimed; }));
    // A unit with the default configuration has the same address as `first`. The plug must throw
    // and leave the list at two units.
    EXPECT_THROW(host->plug(std::make_shared<SimulatedUnit>()), std::invalid_argument);
    EXPECT_EQ(host->list_devices()->size(), 2u);
}

// The result is the smallest multiple of the packet size that reaches 512. With packets of 100
// bytes, five give only 500, so six are taken and the result is 600; a packet of 1024 is already
// large enough alone.
TEST(BulkTransferSize, RoundsToWholePackets) {
    EXPECT_EQ(bulk_transfer_size(512), 512u);
    EXPECT_EQ(bulk_transfer_size(64), 512u);
    EXPECT_EQ(bulk_transfer_size(100), 600u);
    EXPECT_EQ(bulk_transfer_size(1024), 1024u);
}

}  // namespace
}  // namespace dsp_device::transport
