// The session's pure parts: registry back-off and re-attach, telemetry decoding, S/PDIF
// tracking, settings writes, read order and the vocabulary's texts.
#include <bit>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <async/interval.hpp>
#include <dsp_device/session/device_task.hpp>
#include <dsp_device/session/hotplug.hpp>
#include <dsp_device/session/registry.hpp>
#include <dsp_device/session/settings.hpp>
#include <dsp_device/session/telemetry.hpp>
#include <dsp_protocol/capability.hpp>
#include <quorvane/build_settings.hpp>

#include "support.hpp"

namespace dsp_device::session {
namespace {

using namespace std::chrono_literals;

// Checks the session's decision logic by passing in structs, byte buffers and time points, so no
// test waits or opens a unit. The registry tests follow one path: admit hands out a ticket,
// finish_open takes it together with the result of the open, and collect_due_retries or retry_now
// hands out the next ticket. The telemetry tests build a reply with reply_of, patch single bytes
// and decode it. The S/PDIF test feeds one tracker a sequence of frames, where each result depends
// on the frame before. The remaining tests compare tables, texts and classifications with fixed
// expectations.
const SerialNumber serial = *dsp_protocol::parse_serial_number("0123456789ABCDEF");

// A timeout is the failure the registry retries. A stall, also a transport error, gives up at
// once, so the back-off tests need this one.
OpenError timed_out() {
    return OpenError{OpenError::Transport{transport::TransportError::timed_out()}};
}

// Sets the identity fields that the re-attach test depends on and leaves the rest at their
// defaults.
UnitDescription unit_in(OperatingMode mode, DeviceModel model = DeviceModel::Ostrel) {
    UnitDescription unit;
    unit.serial_number = serial;
    unit.mode = mode;
    unit.model = model;
    return unit;
}

// The event must be present and hold OpenFailed, since std::get throws on another alternative. An
// empty result means the registry has given up, not that there was no event.
std::optional<Duration> retry_in(const std::optional<SessionEvent>& event) {
    return std::get<SessionEvent::OpenFailed>(event->value).retry_in;
}

TEST(Registry, BackOffDoublesUpToTheCapAndGivesUpAfterTheLastAttempt) {
    struct Case {
        // Counts the retries after the first open: with 6, the first six failures each schedule a
        // retry and the seventh gives up.
        std::uint32_t max_attempts;
        std::vector<Duration> delays;
    };
    // The eighth delay would double from 16 s to 32 s, so the 30 s cap replaces it and holds from
    // there on.
    const Case cases[] = {
        {6, {250ms, 500ms, 1s, 2s, 4s, 8s}},
        {10, {250ms, 500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}},
    };
    for (const auto& c : cases) {
        Registry registry({250ms, 30s, c.max_attempts});
        auto now = std::chrono::steady_clock::now();
        auto ticket = registry.admit(7, serial, DeviceModel::Ostrel);
        for (const auto expected : c.delays) {
            const auto event = registry.finish_open(7, ticket, tl::unexpected(timed_out()), now);
            ASSERT_TRUE(event);
            EXPECT_EQ(retry_in(event), std::optional(expected));
            // Moves the clock to exactly the deadline, which shows that a retry is due at that
            // instant and not only after it.
            now += expected;
            const auto due = registry.collect_due_retries(now);
            ASSERT_EQ(due.size(), 1U);
            // A retry comes with its own ticket, and the next finish_open has to present that one
            // to be heard.
            ticket = due[0].second;
        }
        const auto last = registry.finish_open(7, ticket, tl::unexpected(timed_out()), now);
        EXPECT_FALSE(retry_in(last).has_value());
        // The unit stays in the registry under its key with a final state; giving up does not
        // remove it.
        EXPECT_TRUE(std::holds_alternative<UnitState::GivenUp>(registry.state(7)->value));
    }
    // From 32 attempts on the factor stays at 2^32 - 1; the product saturates.
    EXPECT_EQ(retry_delay({250ms, Duration::max(), 100}, 40), 250ms * 4'294'967'295LL);
    // In nanoseconds 10 s times 4,294,967,295 is about 4.3e19, beyond the 9.2e18 a signed 64-bit
    // count holds. The 250 ms case gives about 1.07e18 and still fits.
    EXPECT_EQ(retry_delay({10s, Duration::max(), 100}, 40), Duration::max());
}

TEST(Registry, RetryNowKeepsTheAttemptsAndAStaleTicketChangesNothing) {
    Registry registry({250ms, 30s, 6});
    const auto now = std::chrono::steady_clock::now();
    auto ticket = registry.admit(7, serial, DeviceModel::Ostrel);
    // These three failures use up the delays of 250 ms, 500 ms and 1 s. retry_now skips the wait
    // but leaves the count, so the fourth failure below gets 2 s instead of starting again at 250
    // ms.
    for (int n = 0; n < 3; ++n) {
        registry.finish_open(7, ticket, tl::unexpected(timed_out()), now);
        ticket = registry.retry_now(serial)->second;
    }
    // A ticket that is not the current one yields no event. Had it counted as a failure, the next
    // check would see 4 s.
    EXPECT_FALSE(registry.finish_open(7, ticket + 1, tl::unexpected(timed_out()), now));
    EXPECT_EQ(retry_in(registry.finish_open(7, ticket, tl::unexpected(timed_out()), now)),
              std::optional<Duration>(2s));
    // No unit with this serial was admitted, so there is nothing to retry.
    EXPECT_FALSE(registry.retry_now(*dsp_protocol::parse_serial_number("FFFFFFFFFFFFFFFF")));
}

TEST(Registry, NonTransportFailuresAndStallsGiveUpAtOnce) {
    const OpenError errors[] = {
        OpenError{OpenError::Transport{transport::TransportError::stalled()}},
        OpenError{OpenError::InterfaceClaimed{}},
        OpenError{OpenError::ModeDecode{"bad"}},
    };
    for (const auto& error : errors) {
        // Six retries are allowed, so a missing delay after the first failure comes from the kind
        // of error and not from a spent allowance.
        Registry registry({250ms, 30s, 6});
        const auto ticket = registry.admit(7, serial, DeviceModel::Ostrel);
        const auto event = registry.finish_open(7, ticket, tl::unexpected(error),
                                                std::chrono::steady_clock::now());
        EXPECT_FALSE(retry_in(event).has_value());
    }
}

TEST(Registry, AQuickReturnInAnotherModeIsAReattach) {
    struct Case {
        // Time from forget to the end of the next open, which is the moment finish_open compares.
        Duration away;
        OperatingMode back_in;
        DeviceModel model;
        bool reattached;
    };
    // A re-attach needs another mode, the same model and at most 5 s away. Exactly 5 s still
    // counts and one nanosecond more does not; returning in mode 1, the mode it left in, or as
    // another model does not count either.
    const Case cases[] = {
        {4900ms, 0, DeviceModel::Ostrel, true},    {5s, 0, DeviceModel::Ostrel, true},
        {5s + 1ns, 0, DeviceModel::Ostrel, false}, {1s, 1, DeviceModel::Ostrel, false},
        {1s, 0, DeviceModel::Pellow, false},
    };
    for (const auto& c : cases) {
        Registry registry({250ms, 30s, 6});
        const auto t0 = std::chrono::steady_clock::now();
        auto ticket = registry.admit(7, serial, DeviceModel::Ostrel);
        registry.finish_open(7, ticket, unit_in(1), t0);
        // forget hands back the serial of the unit that left and remembers its departure for a
        // later open to match.
        ASSERT_EQ(registry.forget(7, t0), std::optional(serial));
        // The unit returns under a new key, 8 instead of 7, so only the serial links it to the
        // earlier one.
        ticket = registry.admit(8, serial, c.model);
        const auto event =
            registry.finish_open(8, ticket, unit_in(c.back_in, c.model), t0 + c.away);
        const auto& device = std::get<SessionEvent::Device>(event->value);
        // A return that is no re-attach still produces a Device event, only with another
        // alternative inside, so this pointer is null then.
        const auto* reattached = std::get_if<DeviceEvent::Reattached>(&device.event.value);
        EXPECT_EQ(reattached != nullptr, c.reattached) << c.away.count();
        if (reattached) {
            EXPECT_EQ(reattached->previous_mode, 1);
        }
        // The open uses up the departure record whether or not it matched; a record left behind
        // could turn a later arrival into a false re-attach.
        EXPECT_FALSE(registry.recently_detached(serial));
    }
}

// Builds a poll reply that decodes, provided it is long enough. Length must be at least 6, because
// bytes up to index 5 are written unconditionally.
std::vector<std::uint8_t> reply_of(std::size_t length) {
    std::vector<std::uint8_t> r(length, 0);
    r[1] = 0x3C;
    // The active profile: 1 is accepted, while a value such as 9 makes the whole reply fail to
    // decode.
    r[2] = 1;
    r[5] = 12;
    // A 19-byte reply has no room for the magic at 18 and 19. The magic is stored low byte first.
    if (length >= 20) {
        const auto magic = telemetry_magic();
        r[18] = static_cast<std::uint8_t>(magic & 0xFF);
        r[19] = static_cast<std::uint8_t>(magic >> 8);
    }
    // Each byte past the 93-byte frame holds its own index, so a decoded value reveals the offset
    // it was read from.
    for (std::size_t i = 93; i < length; ++i) {
        r[i] = static_cast<std::uint8_t>(i);
    }
    return r;
}

TEST(Telemetry, TheReplyLengthDecidesTheFrameAndTheCounters) {
    struct Case {
        std::size_t length;
        bool lock_losses;
        bool asrc;
        // Offset of the first counter byte. The counters are little-endian and the tail is filled
        // with indexes, so the low byte of accepted equals this offset.
        std::optional<std::size_t> stats_at;
    };
    // The length selects a layout and is not a minimum: 104 bytes carry a lock-loss count but the
    // longer 105 do not. The counters therefore start at 94, 93 and 96 for lengths 104, 105 and
    // 106.
    const Case cases[] = {{93, false, false, std::nullopt},
                          {104, true, false, 94},
                          {105, false, false, 93},
                          {106, true, true, 96}};
    for (const auto& c : cases) {
        const auto reply = reply_of(c.length);
        const auto snapshot = decode_poll_reply(reply);
        ASSERT_TRUE(snapshot) << snapshot.error();
        ASSERT_TRUE(snapshot->adsp_status.is_ok()) << c.length;
        EXPECT_EQ(snapshot->adsp->spdif_lock_losses.has_value(), c.lock_losses) << c.length;
        EXPECT_EQ(snapshot->adsp->asrc_ratio.has_value(), c.asrc) << c.length;
        ASSERT_EQ(snapshot->rx_stats.has_value(), c.stats_at.has_value()) << c.length;
        if (c.stats_at) {
            EXPECT_EQ(snapshot->rx_stats->accepted & 0xFF, *c.stats_at) << c.length;
        }
        EXPECT_EQ(snapshot->raw, reply);
    }
}

TEST(Telemetry, ShortAndForeignRepliesKeepTheirStatus) {
    EXPECT_EQ(decode_poll_reply(reply_of(19)).error(),
              "DspPollData expects at least 20 bytes of data to parse, found 19");
    // The frame follows the first 20 bytes: 60 - 20 leaves 40 of the 73 it needs. 20 + 73 = 93 is
    // the shortest reply with a whole frame.
    EXPECT_EQ(decode_poll_reply(reply_of(60))->adsp_status,
              (AdspStatus{AdspStatus::Short{73, 40}}));
    EXPECT_EQ(decode_poll_reply(reply_of(20))->adsp_status, (AdspStatus{AdspStatus::Short{73, 0}}));
    auto foreign = reply_of(106);
    const auto id = quorvane::build_settings::usb_vendor_id;
    foreign[18] = static_cast<std::uint8_t>(id & 0xFF);  // the id unswapped
    foreign[19] = static_cast<std::uint8_t>(id >> 8);
    // A wrong magic does not fail the decoding; the reply is still returned, with the mismatch and
    // the two bytes found kept in its status.
    const auto status = decode_poll_reply(foreign)->adsp_status;
    EXPECT_EQ(debug_text(status), fmt::format("MagicMismatch([{}, {}])", foreign[18], foreign[19]));
    auto bad_settings = reply_of(106);
    // Bad settings, unlike a bad frame, fail the whole reply, even though the frame behind them is
    // intact.
    bad_settings[2] = 9;
    EXPECT_EQ(decode_poll_reply(bad_settings).error(), "invalid active profile");
}

TEST(Telemetry, ChannelStatusDecodesAsTheUnitSendsIt) {
    auto reply = reply_of(106);
    reply[78] = 0x10;  // consumer, PCM, copy bit clear, pre-emphasis code 2
    // The low nibble is the source number and the high nibble the channel number, so 0x21 gives
    // source 1 and channel 2.
    reply[80] = 0x21;
    reply[81] = 0x2A;  // 96 kHz, accuracy 2
    reply[82] = 0x01;
    const auto cs = decode_poll_reply(reply)->adsp->channel_status;
    // The sense is inverted: a clear copy bit means that copying is restricted.
    EXPECT_TRUE(cs.copy_protection);
    EXPECT_TRUE(cs.pre_emphasis);
    EXPECT_EQ(cs.source_number, 1);
    EXPECT_EQ(cs.channel_number, 2);
    EXPECT_EQ(cs.sampling_frequency.rate, ChannelStatusRate::Khz96);
    EXPECT_EQ(cs.clock_accuracy, 2);
    EXPECT_EQ(cs.word_length, 24);
    EXPECT_EQ(cs.stream_type, 0);
    // A code without a known rate is printed in hex, whereas a missing code, as in the last check,
    // reads as an unknown rate.
    EXPECT_EQ(spdif_status_text(SpdifState::Pcm, sampling_frequency_from_code(9)),
              "unknown (code 0x9) lPCM");
    EXPECT_EQ(spdif_status_text(SpdifState::Pcm, sampling_frequency_from_code(2)), "48kHz lPCM");
    EXPECT_EQ(spdif_status_text(SpdifState::UnknownType, std::nullopt),
              "unknown rate unknown type");
}

// With lock false the receiver is still requested, so the tracker sees a wanted signal without
// lock and not an input that is switched off. Frequency code 2 is 48 kHz.
AdspData locked(std::uint32_t block, std::optional<std::uint8_t> losses, bool lock = true) {
    AdspData d;
    d.block_number = block;
    d.flags.spdif_requested = true;
    d.flags.spdif_locked = lock;
    d.channel_status.sampling_frequency = sampling_frequency_from_code(2);
    d.spdif_lock_losses = losses;
    return d;
}

TEST(SpdifLock, TransitionsAndCountedLossesAreReportedAndLogged) {
    test::LogCapture logs;
    SpdifLockTracker tracker;
    const dsp_protocol::GlobalSettings settings{};
    using K = SpdifReport::Kind;
    // The first locked frame is reported as a new lock. Its count of 250 is only a starting point
    // and is not taken as 250 losses.
    EXPECT_EQ(tracker.observe(serial, locked(10, 250), settings),
              (std::vector<SpdifReport>{{K::Report, 0}}));
    // The loss count is one byte and wraps: from 250 to 3 is 3 + 256 - 250 = 9 losses while both
    // polls saw a lock.
    EXPECT_EQ(tracker.observe(serial, locked(11, 3), settings),
              (std::vector<SpdifReport>{{K::LostAndRegained, 9}}));
    // The count also rises from 3 to 4 here, but the missing lock decides and a single LockLost is
    // reported.
    EXPECT_EQ(tracker.observe(serial, locked(12, 4, false), settings),
              (std::vector<SpdifReport>{{K::LockLost, 0}}));
    // The count stays at 4, so only the regained lock is reported, even though the block number
    // falls from 12 to 5.
    EXPECT_EQ(tracker.observe(serial, locked(5, 4), settings),
              (std::vector<SpdifReport>{{K::Report, 0}}));
    const auto report = logs.find("S/PDIF receiver locked, 48kHz lPCM");
    // One line for the first lock and one for the regained lock; the nine losses between polls are
    // logged with their own text.
    ASSERT_EQ(report.size(), 2U);
    EXPECT_EQ(test::field(report[0], "source"), "USB Audio");
    EXPECT_EQ(test::field(report[0], "lockloss_count"), "250");
    EXPECT_EQ(logs.find("S/PDIF lost and regained lock 9 time(s) between polls").size(), 1U);
    EXPECT_EQ(logs.find("S/PDIF lock lost").size(), 1U);
}

TEST(Settings, WritesCarryTheirValuesAndSupportFollowsTheRow) {
    auto caps = dsp_protocol::capability_row(DeviceModel::Ostrel, 1, 10);
    // Set by hand so that the packing below does not depend on what the row says.
    caps.volume_with_mute = true;
    const auto write = setting_write(caps, Setting{Setting::MasterVolume{true, 40}});
    EXPECT_EQ(write.request, 13);
    // The volume is the high byte and the mute flag the low one: 40 * 256 + 1.
    EXPECT_EQ(write.value, 10241);
    EXPECT_EQ(setting_write(caps, Setting{Setting::OverviewMode{true}}).request, 33);
    EXPECT_FALSE(
        supports(dsp_protocol::capability_row(DeviceModel::Ostrel, 1, 4), SettingKind::Mute));
    // Overview mode starts between these two rows: 1.6 lacks it and 1.7 has it.
    EXPECT_FALSE(supports(dsp_protocol::capability_row(DeviceModel::Ostrel, 1, 6),
                          SettingKind::OverviewMode));
    EXPECT_TRUE(supports(dsp_protocol::capability_row(DeviceModel::Ostrel, 1, 7),
                         SettingKind::OverviewMode));
}

TEST(Settings, ALaterChangeSupersedesAndKeepsTheParkedMark) {
    const auto caps = dsp_protocol::capability_row(DeviceModel::Ostrel, 1, 10);
    PendingSettings table;
    // The first change of its kind displaces nothing, so there is no delivery to send.
    EXPECT_FALSE(queue_setting(caps, table, {1}, Responder::event(),
                               Setting{Setting::MasterVolume{false, 1}}));
    table.at(SettingKind::MasterVolume).parked = true;
    // The table keeps one entry per setting kind. Request 2 takes the entry over, and the delivery
    // returned answers request 1, which would otherwise never hear back.
    const auto superseded = queue_setting(caps, table, {2}, Responder::event(),
                                          Setting{Setting::MasterVolume{false, 2}});
    ASSERT_TRUE(superseded);
    const auto& rejection = std::get<Delivery::Rejection>(superseded->value);
    EXPECT_EQ(rejection.request.value, 1U);
    EXPECT_EQ(rejection.reason, RejectReason::Superseded);
    // The mark belongs to the entry and not to the request; without it has_parked_changes would no
    // longer find the waiting change.
    EXPECT_TRUE(table.at(SettingKind::MasterVolume).parked);
    EXPECT_TRUE(has_parked_changes(table));
}

// Slot i belongs to profile i + 1. A slot that is not valid is made Repairable, which the read
// order must leave out.
dsp_protocol::ConnectSummary summary_with(ProfileId active, std::array<bool, 4> valid) {
    dsp_protocol::ConnectSummary summary;
    summary.settings.active_profile = active;
    for (std::size_t i = 0; i < 4; ++i) {
        summary.slots[i] = valid[i]
                               ? dsp_protocol::SlotStatus{dsp_protocol::ValidSlot{}}
                               : dsp_protocol::SlotStatus{dsp_protocol::SlotStatus::Repairable{}};
    }
    return summary;
}

TEST(ReadOrder, TheValidActiveSlotComesFirst) {
    using P = ProfileId;
    // Profile Two is active but its slot is not valid, so it is skipped and the rest follow in
    // slot order.
    EXPECT_EQ(background_read_order(summary_with(P::Two, {true, false, true, true})).slots,
              (std::deque{P::One, P::Three, P::Four}));
    // Three is active and valid, so it moves to the front and is not listed a second time.
    EXPECT_EQ(background_read_order(summary_with(P::Three, {true, false, true, true})).slots,
              (std::deque{P::Three, P::One, P::Four}));
    EXPECT_TRUE(
        background_read_order(summary_with(P::One, {false, false, false, false})).slots.empty());
}

// Each alternative by its type, with the name its kind reads in the log: a name table out of step
// with the variant names the wrong command.
template <class Alternative>
struct Named {
    using Type = Alternative;
    std::string_view name;
};

template <class... Alternative>
void expect_names(Named<Alternative>... rows) {
    // Stops the build when the number of rows differs from the number of alternatives, so a
    // command added to the variant needs a row here.
    static_assert(sizeof...(Alternative) == std::variant_size_v<decltype(Command::value)>);
    (
        [&](auto row) {
            using A = typename decltype(row)::Type;
            const CommandKind kind = CommandKind::of<A>();
            EXPECT_EQ(debug_text(kind), row.name);
            EXPECT_TRUE(kind.is<A>()) << row.name;
            // The index must equal the alternative's position in the variant, or lookups by index
            // would reach another command's name.
            EXPECT_EQ(kind.index, command_index<A>) << row.name;
        }(rows),
        ...);
}

TEST(Vocabulary, EachCommandKindIsNamedByItsAlternative) {
    using C = Command;
    expect_names(Named<C::ReadProfile>{"ReadProfile"}, Named<C::RepairProfile>{"RepairProfile"},
                 Named<C::WriteProfile>{"WriteProfile"},
                 Named<C::ReloadActiveProfile>{"ReloadActiveProfile"}, Named<C::Set>{"Set"},
                 Named<C::UpgradeFirmware>{"UpgradeFirmware"},
                 Named<C::RebaseFactory>{"RebaseFactory"},
                 Named<C::ReadFlashImage>{"ReadFlashImage"},
                 Named<C::RestoreDefaultSettings>{"RestoreDefaultSettings"},
                 Named<C::ResetDevice>{"ResetDevice"}, Named<C::ReadSettings>{"ReadSettings"},
                 Named<C::SetPolling>{"SetPolling"}, Named<C::SignalGenerator>{"SignalGenerator"},
                 Named<C::CalibrationMode>{"CalibrationMode"}, Named<C::Calibration>{"Calibration"},
                 Named<C::OverrideAnalogueOutputMode>{"OverrideAnalogueOutputMode"},
                 Named<C::Reload>{"Reload"}, Named<C::Retry>{"Retry"});
    // A command's kind is its alternative's, whatever it carries.
    const CommandKind set = kind_of(Command{Command::Set{{Setting::Mute{true}}}});
    EXPECT_TRUE(set.is<Command::Set>());
    EXPECT_FALSE(set.is<Command::SetPolling>());
    // A Set kind also records which setting it changes, so equality needs the same SettingKind as
    // well as the same alternative.
    EXPECT_EQ(set, CommandKind::of<Command::Set>(SettingKind::Mute));
}

TEST(Vocabulary, DebugTexts) {
    EXPECT_EQ(debug_text(RequestId{7}), "RequestId(7)");
    EXPECT_EQ(debug_text(DeviceId{DeviceId::Demo{DeviceModel::Pellow}}), "Demo(Pellow)");
    const Command set{Command::Set{{Setting::DisplayTimeout{1}}}};
    EXPECT_EQ(debug_text(kind_of(set)), "Set(DisplayTimeout)");
    // The second argument asks for the multi-line form, with a four-space indent and a trailing
    // comma.
    EXPECT_EQ(debug_text(kind_of(set), true), "Set(\n    DisplayTimeout,\n)");
    EXPECT_EQ(debug_text(kind_of(Command{Command::Reload{}})), "Reload");
    EXPECT_EQ(debug_text(RejectReason::NotAccepted), "NotAccepted");
    EXPECT_EQ(to_string(RejectReason::Backlogged), "the device is busy");
    EXPECT_EQ(to_string(RejectReason::Detached), "the device was disconnected");
    EXPECT_EQ(debug_text(HardwarePresence::UnavailableNoFullDumpCapability),
              "Unavailable(NoFullDumpCapability)");
}

TEST(Hotplug, DevicesAreClassifiedByIdsSerialAndMajor) {
    namespace bs = quorvane::build_settings;
    transport::DeviceInfo info;
    info.vendor_id = bs::usb_vendor_id;
    info.product_id = bs::usb_product_id_pellow;
    info.release = 0x0100;
    info.serial = "0123456789abcdef";
    EXPECT_TRUE(std::holds_alternative<Sighting::Arrived>(accept_usb_device(info).value));
    // The high byte is the major release. With major 2 the unit is seen but not accepted, and its
    // model is still known from the product id.
    info.release = 0x0200;
    EXPECT_EQ(std::get<Sighting::Unidentified>(accept_usb_device(info).value).model,
              DeviceModel::Pellow);
    info.release = 0x0100;
    // Four digits do not make a serial number, so the unit cannot be identified even though its
    // ids and release fit.
    info.serial = "0123";
    EXPECT_TRUE(std::holds_alternative<Sighting::Unidentified>(accept_usb_device(info).value));
    // A foreign vendor id outranks the bad serial: the result is NotOurs and not Unidentified.
    info.vendor_id = static_cast<std::uint16_t>(bs::usb_vendor_id + 1);
    EXPECT_TRUE(std::holds_alternative<Sighting::NotOurs>(accept_usb_device(info).value));
    EXPECT_EQ(seen_set_difference({1, 2, 3}, {2}), (SeenSet{1, 3}));
}

TEST(Interval, ALateTickDoesNotBurst) {
    const auto t0 = std::chrono::steady_clock::time_point{};
    async::Interval ticks(100ms, t0);
    ticks.taken(t0);
    EXPECT_EQ(ticks.next(), t0 + 100ms);
    ticks.taken(t0 + 550ms);  // four ticks missed
    // After a long delay the next tick is one period from the moment taken, 550 + 100, and not the
    // overdue 200 ms, which would fire at once.
    EXPECT_EQ(ticks.next(), t0 + 650ms);
    ticks.taken(t0 + 651ms);
    // A tick taken 1 ms late keeps the schedule: it was due at 650, so the next is 750 and not
    // 751.
    EXPECT_EQ(ticks.next(), t0 + 750ms);
}

}  // namespace
}  // namespace dsp_device::session
