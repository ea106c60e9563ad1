// The telemetry poll reply, its decoded snapshot, the device task's poll-health record and the
// S/PDIF lock tracker. No Asio here: the GUI includes this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_device::session {

inline constexpr std::uint8_t telemetry_request = 21;
inline constexpr std::uint16_t telemetry_reply_len = 106;
inline constexpr std::size_t telemetry_min_reply = 20;
inline constexpr std::size_t adsp_frame_min = 73;

// The magic word of the embedded frame: the vendor id with its two bytes swapped.
std::uint16_t telemetry_magic();

// 44100 -> 0, 88200 -> 1, 176400 -> 2, 48000 -> 3, 96000 -> 4, 192000 -> 5, else 6.
std::uint8_t usb_rate_code(std::uint32_t hertz);

enum class ChannelStatusRate : std::uint8_t {
    Khz22_05,
    Khz24,
    Khz32,
    Khz44_1,
    Khz88_2,
    Khz176_4,
    Khz48,
    Khz96,
    Khz192,
    NotIndicated,
    Unknown,
};

// A sampling-frequency value with the raw 4-bit code it was read from.
struct SamplingFrequency {
    ChannelStatusRate rate = ChannelStatusRate::Unknown;
    std::uint8_t code = 0;
    friend bool operator==(const SamplingFrequency&, const SamplingFrequency&) = default;
};

SamplingFrequency sampling_frequency_from_code(std::uint8_t code);

// "48kHz", ..., "not indicated", "unknown (code 0x9)".
std::string channel_status_rate_name(const SamplingFrequency& frequency);

struct ChannelStatus {
    bool professional = false;
    bool non_audio = false;
    bool copy_protection = false;
    bool pre_emphasis = false;
    std::uint8_t mode = 0;
    std::uint8_t category_code = 0;
    std::uint8_t source_number = 0;
    std::uint8_t channel_number = 0;
    SamplingFrequency sampling_frequency;
    std::uint8_t clock_accuracy = 0;
    std::uint8_t word_length = 16;
    // 0 linear PCM, 1 non-audio, 2 unknown (professional format).
    std::uint8_t stream_type = 0;
    friend bool operator==(const ChannelStatus&, const ChannelStatus&) = default;
};

struct AdspFlags {
    bool rate_192k = false;
    bool spdif_requested = false;
    bool spdif_locked = false;
    bool spdif_valid = false;
    bool valid_interrupt = false;
    bool lock_interrupt = false;
    bool lock_loss_interrupt = false;
    friend bool operator==(const AdspFlags&, const AdspFlags&) = default;
};

inline constexpr std::array<std::string_view, 8> fault_counter_names{
    "Overruns",      "SPORT errors",     "Last SPORT error", "Accelerator faults",
    "Biquad resets", "Unknown commands", "Biquad nudges",    "Profiles rejected"};

struct AdspData {
    std::uint32_t block_number = 0;
    std::uint32_t total_cycles = 0;
    std::uint32_t fir_accelerator_cycles = 0;
    std::uint32_t iir_accelerator_cycles = 0;
    std::array<bool, 8> output_clipped{};
    std::array<float, 8> output_peaks{};
    std::array<float, 2> input_peaks{};
    AdspFlags flags;
    ChannelStatus channel_status;
    std::int16_t chip_temperature = 0;  // 1/128 degree Celsius
    std::array<std::uint8_t, 8> fault_counters{};
    std::optional<std::uint8_t> spdif_lock_losses;
    std::optional<std::uint16_t> asrc_ratio;
    friend bool operator==(const AdspData&, const AdspData&) = default;
};

struct UartRxStats {
    std::uint32_t accepted = 0;
    std::uint32_t rejected = 0;
    std::array<std::uint8_t, 2> last_rejected{};
    friend bool operator==(const UartRxStats&, const UartRxStats&) = default;
};

struct AdspStatus {
    struct Ok {
        friend bool operator==(Ok, Ok) = default;
    };
    struct MagicMismatch {
        std::array<std::uint8_t, 2> found{};
        friend bool operator==(const MagicMismatch&, const MagicMismatch&) = default;
    };
    struct Short {
        std::size_t expected = adsp_frame_min;
        std::size_t got = 0;
        friend bool operator==(const Short&, const Short&) = default;
    };
    struct ParseError {
        std::string text;
        friend bool operator==(const ParseError&, const ParseError&) = default;
    };
    struct Absent {
        friend bool operator==(Absent, Absent) = default;
    };
    std::variant<Ok, MagicMismatch, Short, ParseError, Absent> value = Absent{};
    bool is_ok() const { return std::holds_alternative<Ok>(value); }
    friend bool operator==(const AdspStatus&, const AdspStatus&) = default;
};

// Ok, MagicMismatch([18, 52]), Short { expected: 73, got: 40 }, ParseError("..."), Absent.
// With `alternate`, every field on its own indented line with a trailing comma.
std::string debug_text(const AdspStatus& status, bool alternate = false);
// UartRxStats { accepted: 1, rejected: 2, last_rejected: [0, 0] }, or None.
std::string debug_text(const std::optional<UartRxStats>& stats);

struct TelemetrySnapshot {
    std::vector<std::uint8_t> raw;
    dsp_protocol::GlobalSettings settings;
    std::uint8_t usb_rate = 6;
    std::uint32_t usb_resolution = 0;
    AdspStatus adsp_status;
    std::optional<AdspData> adsp;
    std::optional<UartRxStats> rx_stats;
    friend bool operator==(const TelemetrySnapshot&, const TelemetrySnapshot&) = default;
};

tl::expected<TelemetrySnapshot, std::string> decode_poll_reply(std::span<const std::uint8_t> reply);

struct PollHealth {
    AdspStatus last_status;
    std::optional<UartRxStats> last_rx_stats;
    std::size_t last_response_len = 0;
    std::uint64_t unreadable_responses = 0;
    std::uint64_t successful_polls = 0;
    std::uint32_t consecutive_failures = 0;
    std::uint32_t consecutive_bad_frames = 0;
    bool not_answering = false;
    bool bad_frame_warned = false;
    friend bool operator==(const PollHealth&, const PollHealth&) = default;
};

// S/PDIF state: 0 linear PCM, 1 non-audio, 2 unknown type, 3 disabled, 4 unlocked.
enum class SpdifState : std::uint8_t {
    Pcm = 0,
    NonAudio = 1,
    UnknownType = 2,
    Disabled = 3,
    Unlocked = 4
};

// "48kHz lPCM", "unknown rate Non-audio", ...
std::string spdif_status_text(SpdifState state, const std::optional<SamplingFrequency>& rate);

// "USB Audio", "S/PDIF Coaxial", "S/PDIF Optical".
std::string_view audio_source_name(std::uint8_t source);

struct SpdifReport {
    enum class Kind {
        Report,
        LockGained,
        LockLost,
        FormatChanged,
        Enabled,
        Disabled,
        LostAndRegained
    };
    Kind kind = Kind::Report;
    std::uint32_t count = 0;  // LostAndRegained only
    friend bool operator==(const SpdifReport&, const SpdifReport&) = default;
};

// What one poll says of the S/PDIF receiver.
struct SpdifObservation {
    std::uint32_t block_number = 0;
    std::optional<std::uint8_t> lock_losses;
    SpdifState state = SpdifState::Disabled;
    std::optional<SamplingFrequency> rate;
};

// One unit's memory of the S/PDIF receiver between polls; logs every report it makes.
class SpdifLockTracker {
  public:
    std::vector<SpdifReport> observe(const dsp_protocol::SerialNumber& serial, const AdspData& adsp,
                                     const dsp_protocol::GlobalSettings& settings);

  private:
    std::optional<SpdifObservation> last_;
};

}  // namespace dsp_device::session
