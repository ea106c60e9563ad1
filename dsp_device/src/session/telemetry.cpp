/*
 * Decodes a unit's poll reply into a snapshot and logs changes in its S/PDIF receiver. The reply
 * holds global settings and USB fields, then an ADSP frame whose size is inferred from the total
 * length, then UART counters if there is room for them. A missing or short frame does not fail the
 * decoding but is recorded in adsp_status. The byte helpers check no bounds and take offsets from
 * the start of the whole reply, so decode_poll_reply must test the length first. SpdifLockTracker
 * compares successive frames and speaks up only when something differs.
 */
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include <dsp_device/log.hpp>
#include <dsp_device/session/telemetry.hpp>
#include <quorvane/build_settings.hpp>

namespace dsp_device::session {

namespace {

constexpr std::string_view spdif_target = "dsp_device::session::spdif_lock";

// Little-endian: the bytes 0x34 0x12 give 0x1234. The caller must ensure that at + 1 is within the
// span.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Reinterprets the four bytes as a float without converting the number: 00 00 80 3F gives 1.0.
float f32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::bit_cast<float>(u32(b, at));
}

// Unpacks the five bytes at offsets 78 to 82 of the reply.
ChannelStatus decode_channel_status(std::span<const std::uint8_t> b) {
    ChannelStatus cs;
    const std::uint8_t b0 = b[78];
    cs.professional = (b0 & 0x01) != 0;
    cs.non_audio = (b0 & 0x02) != 0;
    // The sense is inverted: a clear bit means the stream is copy protected.
    cs.copy_protection = (b0 & 0x04) == 0;
    // Takes bits 3 to 5 as one number. A byte of 0x20 gives 4, which counts as pre-emphasis, while
    // 0x18 gives 3, which does not.
    const auto emphasis = static_cast<std::uint8_t>((b0 >> 3) & 0x07);
    cs.pre_emphasis = emphasis == 2 || emphasis == 4 || emphasis == 6;
    cs.mode = static_cast<std::uint8_t>((b0 >> 6) & 0x03);
    cs.category_code = static_cast<std::uint8_t>(b[79] & 0x07);
    // One byte holds two numbers: 0x21 is source 1 and channel 2.
    cs.source_number = static_cast<std::uint8_t>(b[80] & 0x0F);
    cs.channel_number = static_cast<std::uint8_t>((b[80] >> 4) & 0x0F);
    cs.sampling_frequency = sampling_frequency_from_code(static_cast<std::uint8_t>(b[81] & 0x0F));
    cs.clock_accuracy = static_cast<std::uint8_t>((b[81] >> 4) & 0x03);
    cs.word_length = (b[82] & 0x01) != 0 ? 24 : 16;
    // professional takes precedence over non_audio. spdif_observation casts this number to
    // SpdifState, so the values have to agree with that enum.
    cs.stream_type = cs.professional ? 2 : (cs.non_audio ? 1 : 0);
    return cs;
}

// b is the whole reply and must hold at least 93 bytes, since the fixed part is read up to offset
// 92. frame_len only decides which trailing fields exist: 74 adds the lock-loss counter and 76
// also the ASRC ratio.
AdspData decode_adsp(std::span<const std::uint8_t> b, std::size_t frame_len) {
    AdspData d;
    d.block_number = u32(b, 20);
    d.total_cycles = u32(b, 24);
    d.fir_accelerator_cycles = u32(b, 28);
    d.iir_accelerator_cycles = u32(b, 32);
    for (std::size_t k = 0; k < 8; ++k) {
        // One bit for each output: 0x05 marks outputs 0 and 2 as clipped.
        d.output_clipped[k] = ((b[36] >> k) & 1) != 0;
        // Eight floats of four bytes fill offsets 37 to 68, which is why the input peaks start at
        // 69.
        d.output_peaks[k] = f32(b, 37 + 4 * k);
    }
    d.input_peaks[0] = f32(b, 69);
    d.input_peaks[1] = f32(b, 73);
    const std::uint8_t flags = b[77];
    // Either of the two low bits is enough to set this.
    d.flags.rate_192k = (flags & 0x03) != 0;
    d.flags.spdif_requested = (flags & 0x04) != 0;
    d.flags.spdif_locked = (flags & 0x08) != 0;
    d.flags.spdif_valid = (flags & 0x10) != 0;
    d.flags.valid_interrupt = (flags & 0x20) != 0;
    d.flags.lock_interrupt = (flags & 0x40) != 0;
    d.flags.lock_loss_interrupt = (flags & 0x80) != 0;
    d.channel_status = decode_channel_status(b);
    // The cast restores the sign, so 0xFFFE is read as -2.
    d.chip_temperature = static_cast<std::int16_t>(u16(b, 83));
    for (std::size_t k = 0; k < 8; ++k) {
        d.fault_counters[k] = b[85 + k];
    }
    // Left empty for a shorter frame, in which case spdif_reports does not compare the counters.
    if (frame_len >= 74) {
        d.spdif_lock_losses = b[93];
    }
    if (frame_len == 76) {
        d.asrc_ratio = u16(b, 94);
    }
    return d;
}

// Relies on the locked states being the enumerators up to 2, the same range that
// decode_channel_status gives stream_type.
bool is_locked(SpdifState state) {
    return static_cast<std::uint8_t>(state) <= 2;
}

// Reduces a state to 0 for disabled, 1 for unlocked and 2 for any locked kind, so that
// spdif_reports can tell transitions apart without listing each stream type.
int state_class(SpdifState state) {
    if (state == SpdifState::Disabled) {
        return 0;
    }
    return state == SpdifState::Unlocked ? 1 : 2;
}

// Two missing rates are equal, and one missing rate differs from any present one. Two unknown
// rates are compared by raw code, so codes 5 and 7 count as a change.
bool same_rate(const std::optional<SamplingFrequency>& a,
               const std::optional<SamplingFrequency>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    if (a->rate == ChannelStatusRate::Unknown && b->rate == ChannelStatusRate::Unknown) {
        return a->code == b->code;
    }
    return a->rate == b->rate;
}

}  // namespace

// Swaps the two bytes of the id, because u16 reads little-endian while the frame carries the high
// byte first. An id of 0x1234 gives 0x3412, which matches the bytes 0x12 0x34.
std::uint16_t telemetry_magic() {
    const auto id = quorvane::build_settings::usb_vendor_id;
    return static_cast<std::uint16_t>(((id & 0xFF) << 8) | (id >> 8));
}

// Codes 0 to 2 are the 44.1 kHz family and 3 to 5 the 48 kHz family, each in rising order. Any
// other rate, zero included, becomes 6.
std::uint8_t usb_rate_code(std::uint32_t hertz) {
    switch (hertz) {
        case 44100:
            return 0;
        case 88200:
            return 1;
        case 176400:
            return 2;
        case 48000:
            return 3;
        case 96000:
            return 4;
        case 192000:
            return 5;
        default:
            return 6;
    }
}

// The raw code is kept beside the rate even when it is not recognised, so that it can still be
// named and compared.
SamplingFrequency sampling_frequency_from_code(std::uint8_t code) {
    using R = ChannelStatusRate;
    R rate = R::Unknown;
    switch (code) {
        case 0:
            rate = R::Khz44_1;
            break;
        case 1:
            rate = R::NotIndicated;
            break;
        case 2:
            rate = R::Khz48;
            break;
        case 3:
            rate = R::Khz32;
            break;
        case 4:
            rate = R::Khz22_05;
            break;
        case 6:
            rate = R::Khz24;
            break;
        case 8:
            rate = R::Khz88_2;
            break;
        case 10:
            rate = R::Khz96;
            break;
        case 12:
            rate = R::Khz176_4;
            break;
        case 14:
            rate = R::Khz192;
            break;
        default:
            break;
    }
    return {rate, code};
}

std::string channel_status_rate_name(const SamplingFrequency& frequency) {
    switch (frequency.rate) {
        case ChannelStatusRate::Khz22_05:
            return "22.05kHz";
        case ChannelStatusRate::Khz24:
            return "24kHz";
        case ChannelStatusRate::Khz32:
            return "32kHz";
        case ChannelStatusRate::Khz44_1:
            return "44.1kHz";
        case ChannelStatusRate::Khz88_2:
            return "88.2kHz";
        case ChannelStatusRate::Khz176_4:
            return "176.4kHz";
        case ChannelStatusRate::Khz48:
            return "48kHz";
        case ChannelStatusRate::Khz96:
            return "96kHz";
        case ChannelStatusRate::Khz192:
            return "192kHz";
        case ChannelStatusRate::NotIndicated:
            return "not indicated";
        case ChannelStatusRate::Unknown:
            break;
    }
    // Only an unknown rate gets here; code 5 reads "unknown (code 0x5)".
    return fmt::format("unknown (code {:#x})", frequency.code);
}

// The alternate form spreads the fields over indented lines; the other stays on one line, as in
// "Short { expected: 73, got: 60 }". The doubled braces in the format strings print as single
// ones.
std::string debug_text(const AdspStatus& status, bool alternate) {
    struct Visit {
        bool alternate;
        std::string operator()(const AdspStatus::Ok&) const { return "Ok"; }
        std::string operator()(const AdspStatus::MagicMismatch& m) const {
            if (alternate) {
                return fmt::format("MagicMismatch(\n    [\n        {},\n        {},\n    ],\n)",
                                   m.found[0], m.found[1]);
            }
            return fmt::format("MagicMismatch([{}, {}])", m.found[0], m.found[1]);
        }
        std::string operator()(const AdspStatus::Short& s) const {
            if (alternate) {
                return fmt::format("Short {{\n    expected: {},\n    got: {},\n}}", s.expected,
                                   s.got);
            }
            return fmt::format("Short {{ expected: {}, got: {} }}", s.expected, s.got);
        }
        std::string operator()(const AdspStatus::ParseError& p) const {
            if (alternate) {
                return fmt::format("ParseError(\n    {},\n)", dsp_protocol::debug_quoted(p.text));
            }
            return fmt::format("ParseError({})", dsp_protocol::debug_quoted(p.text));
        }
        std::string operator()(const AdspStatus::Absent&) const { return "Absent"; }
    };
    return std::visit(Visit{alternate}, status.value);
}

std::string debug_text(const std::optional<UartRxStats>& stats) {
    if (!stats) {
        return "None";
    }
    return fmt::format("UartRxStats {{ accepted: {}, rejected: {}, last_rejected: [{}, {}] }}",
                       stats->accepted, stats->rejected, stats->last_rejected[0],
                       stats->last_rejected[1]);
}

// Fails only when the reply is shorter than the minimum or its settings do not parse. Trouble with
// the ADSP frame leaves adsp unset and is described in adsp_status.
tl::expected<TelemetrySnapshot, std::string> decode_poll_reply(
    std::span<const std::uint8_t> reply) {
    const std::size_t length = reply.size();
    // The minimum must be no less than 20: the fixed fields end there, and length - 20 below is
    // unsigned and would wrap around.
    if (length < telemetry_min_reply) {
        return tl::unexpected(
            fmt::format("DspPollData expects at least {} bytes of data to parse, found {}",
                        telemetry_min_reply, length));
    }
    auto settings = dsp_protocol::parse_global_settings(reply.first(10));
    if (!settings) {
        return tl::unexpected(std::string(dsp_protocol::to_string(settings.error())));
    }
    TelemetrySnapshot s;
    s.settings = *settings;
    s.usb_rate = usb_rate_code(u32(reply, 10));
    s.usb_resolution = u32(reply, 14);

    // Before the frame come 20 bytes and after it 10 bytes of counters, so 106 is 20 + 76 + 10 and
    // 104 is 20 + 74 + 10. Every other length is taken to hold a 73-byte frame.
    const std::size_t frame_len = length == 106 ? 76 : (length == 104 ? 74 : 73);
    // Capped at the frame length so that the counter bytes after it are not taken for frame data.
    // A 60-byte reply has 40 bytes present.
    const std::size_t present = std::min(length - 20, frame_len);
    // Tested before the length, so a reply without the magic is reported as a mismatch even if it
    // is also short.
    if (u16(reply, 18) != telemetry_magic()) {
        s.adsp_status.value = AdspStatus::MagicMismatch{{reply[18], reply[19]}};
    } else if (length < 93) {
        s.adsp_status.value = AdspStatus::Short{adsp_frame_min, present};
    } else if (present < adsp_frame_min) {
        s.adsp_status.value = AdspStatus::ParseError{
            fmt::format("ADSPData expects at least {} bytes of data to parse, found {}",
                        adsp_frame_min, present)};
    } else {
        s.adsp = decode_adsp(reply, frame_len);
        s.adsp_status.value = AdspStatus::Ok{};
    }

    // The counters start where the frame ends: 20 + 76 = 96, 20 + 74 = 94 or 20 + 73 = 93. They
    // are read whatever the frame's status, and a reply too short for all ten bytes has none.
    std::optional<std::size_t> stats_at;
    if (length == 106) {
        stats_at = 96;
    } else if (length == 104) {
        stats_at = 94;
    } else if (length >= 103) {
        stats_at = 93;
    }
    if (stats_at) {
        s.rx_stats = UartRxStats{u32(reply, *stats_at),
                                 u32(reply, *stats_at + 4),
                                 {reply[*stats_at + 8], reply[*stats_at + 9]}};
    }
    s.raw.assign(reply.begin(), reply.end());
    return s;
}

// Without a rate, or with a state other than PCM and non-audio, the text falls back to "unknown
// rate" and "unknown type".
std::string spdif_status_text(SpdifState state, const std::optional<SamplingFrequency>& rate) {
    const std::string rate_text = rate ? channel_status_rate_name(*rate) : "unknown rate";
    std::string_view type = "unknown type";
    if (state == SpdifState::Pcm) {
        type = "lPCM";
    } else if (state == SpdifState::NonAudio) {
        type = "Non-audio";
    }
    return fmt::format("{} {}", rate_text, type);
}

std::string_view audio_source_name(std::uint8_t source) {
    switch (source) {
        case 0:
            return "USB Audio";
        case 1:
            return "S/PDIF Coaxial";
        default:
            return "S/PDIF Optical";
    }
}

namespace {

// Channel status is looked at only while the receiver is both requested and locked, and the rate
// is kept only for a known stream type. Leftover values from an unlocked receiver therefore cannot
// pass for a format change.
SpdifObservation spdif_observation(const AdspData& adsp) {
    SpdifObservation now;
    now.block_number = adsp.block_number;
    now.lock_losses = adsp.spdif_lock_losses;
    if (!adsp.flags.spdif_requested) {
        now.state = SpdifState::Disabled;
    } else if (!adsp.flags.spdif_locked) {
        now.state = SpdifState::Unlocked;
    } else {
        now.state = static_cast<SpdifState>(adsp.channel_status.stream_type);
        if (now.state != SpdifState::UnknownType) {
            now.rate = adsp.channel_status.sampling_frequency;
        }
    }
    return now;
}

// What changed since the last poll; a full report at the first poll or after the unit restarted.
std::vector<SpdifReport> spdif_reports(const std::optional<SpdifObservation>& old,
                                       const SpdifObservation& now) {
    using K = SpdifReport::Kind;
    std::vector<SpdifReport> reports;
    if (!old || now.block_number < old->block_number) {
        reports.push_back({K::Report, 0});
        return reports;
    }
    // Set when the transition itself already stands for one loss, so that the counter comparison
    // below does not report that loss twice.
    bool counted_loss = false;
    const int from = state_class(old->state);
    const int to = state_class(now.state);
    if (from == 0 && to == 1) {
        reports.push_back({K::Enabled, 0});
    } else if (from == 0 && to == 2) {
        // Enabling and locking both happened between two polls, so both are reported, in that
        // order.
        reports.push_back({K::Enabled, 0});
        reports.push_back({K::LockGained, 0});
    } else if (from == 1 && to == 0) {
        reports.push_back({K::Disabled, 0});
    } else if (from == 1 && to == 2) {
        reports.push_back({K::LockGained, 0});
    } else if (from == 2 && to == 0) {
        reports.push_back({K::Disabled, 0});
        counted_loss = true;
    } else if (from == 2 && to == 1) {
        reports.push_back({K::LockLost, 0});
        counted_loss = true;
    } else if (from == 2 && to == 2 &&
               (old->state != now.state || !same_rate(old->rate, now.rate))) {
        // Locked at both polls but with another stream type or rate, such as 48kHz turning into
        // 96kHz.
        reports.push_back({K::FormatChanged, 0});
    }
    if (old->lock_losses && now.lock_losses) {
        // The cast back to eight bits makes the difference survive a counter wrap: from 254 to 1
        // is 3 losses. If the transition already stands for one of them, 2 are left to report.
        auto d = static_cast<std::uint32_t>(
            static_cast<std::uint8_t>(*now.lock_losses - *old->lock_losses));
        if (counted_loss && d > 0) {
            --d;
        }
        if (d > 0) {
            reports.push_back({K::LostAndRegained, d});
        }
    }
    return reports;
}

// The texts every report of one poll shares.
struct SpdifLogContext {
    std::string serial;
    std::string source;
    std::string count;   // the receiver's lock-loss counter, "n/a" without one
    std::string status;  // "48kHz lPCM"
    SpdifState state = SpdifState::Disabled;
};

void log_spdif_report(const SpdifReport& report, const SpdifLogContext& context) {
    using K = SpdifReport::Kind;
    std::vector<log::Field> fields{{"serial", context.serial}, {"source", context.source}};
    // Has to run before the case moves fields into the log call.
    const auto with_count = [&] { fields.push_back({"lockloss_count", context.count}); };
    switch (report.kind) {
        case K::Report: {
            with_count();
            std::string what = "disabled";
            if (context.state == SpdifState::Unlocked) {
                what = "unlocked";
            } else if (is_locked(context.state)) {
                what = fmt::format("locked, {}", context.status);
            }
            log::emit(log::Level::Info, spdif_target, fmt::format("S/PDIF receiver {}", what),
                      std::move(fields));
            break;
        }
        case K::LockGained:
            with_count();
            log::emit(log::Level::Info, spdif_target,
                      fmt::format("S/PDIF lock gained, {}", context.status), std::move(fields));
            break;
        case K::LockLost:
            with_count();
            log::emit(log::Level::Warn, spdif_target, "S/PDIF lock lost", std::move(fields));
            break;
        case K::FormatChanged:
            log::emit(log::Level::Info, spdif_target,
                      fmt::format("S/PDIF stream format changed, {}", context.status),
                      std::move(fields));
            break;
        case K::Enabled:
            log::emit(log::Level::Info, spdif_target, "S/PDIF receiver enabled", std::move(fields));
            break;
        case K::Disabled:
            log::emit(log::Level::Info, spdif_target, "S/PDIF receiver disabled",
                      std::move(fields));
            break;
        case K::LostAndRegained:
            with_count();
            log::emit(
                log::Level::Warn, spdif_target,
                fmt::format("S/PDIF lost and regained lock {} time(s) between polls", report.count),
                std::move(fields));
            break;
    }
}

}  // namespace

// Expects the frames of a single unit in order, because last_ is not kept per serial.
std::vector<SpdifReport> SpdifLockTracker::observe(const dsp_protocol::SerialNumber& serial,
                                                   const AdspData& adsp,
                                                   const dsp_protocol::GlobalSettings& settings) {
    const SpdifObservation now = spdif_observation(adsp);
    // Stores the new observation before comparing, so the next call is measured against this frame
    // even when nothing is reported.
    const auto old = std::exchange(last_, now);
    std::vector<SpdifReport> reports = spdif_reports(old, now);
    if (reports.empty()) {
        return reports;  // the steady case, every frame: no texts to make
    }
    const SpdifLogContext context{dsp_protocol::to_string(serial),
                                  std::string(audio_source_name(settings.audio_source)),
                                  now.lock_losses ? fmt::format("{}", *now.lock_losses) : "n/a",
                                  spdif_status_text(now.state, now.rate), now.state};
    for (const auto& report : reports) {
        log_spdif_report(report, context);
    }
    return reports;
}

}  // namespace dsp_device::session
