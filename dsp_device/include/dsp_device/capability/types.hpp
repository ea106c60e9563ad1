// Values the capability operations take and return (no Asio here: the GUI includes this).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include <dsp_protocol/global_settings.hpp>

namespace dsp_device::capability {

// The result of a settings read.
struct SettingsReadout {
    dsp_protocol::GlobalSettings settings;
    std::optional<bool> overview_mode;  // absent when the reply has no eleventh byte
    friend bool operator==(const SettingsReadout&, const SettingsReadout&) = default;
};

// The settings the default restore writes.
dsp_protocol::GlobalSettings default_settings();

// Bytes 1 to 7 of the settings record: the payload of the settings apply request.
std::array<std::uint8_t, 7> settings_apply_payload(const dsp_protocol::GlobalSettings& settings);

// 0x40000000: full scale (0 dBFS); 1,073,742: -60 dBFS.
inline constexpr std::uint32_t siggen_full_scale = 0x40000000;
inline constexpr std::uint32_t siggen_minus_60_dbfs = 1073742;

struct SignalGeneratorParameters {
    std::uint32_t frequency = 0;
    std::uint32_t amplitude = siggen_full_scale;
    std::uint8_t fft_length = 0;
    std::uint8_t rate = 0;
    std::uint8_t waveform = 0;        // 0 Sine, 1 J-Test, 2 J-Test (carrier only), 3 J-Test 24-bit
    std::uint8_t frequency_mode = 0;  // 0 Exact 1 kHz, 1 Bin-locked, 2 Arbitrary
    std::uint8_t channels = 0;        // 0 Both, 1 Left, 2 Right
    friend bool operator==(const SignalGeneratorParameters&,
                           const SignalGeneratorParameters&) = default;
};

struct SignalGeneratorAction {
    struct Configure {
        SignalGeneratorParameters parameters;
        friend bool operator==(const Configure&, const Configure&) = default;
    };
    struct Stop {
        friend bool operator==(Stop, Stop) = default;
    };
    struct Query {
        friend bool operator==(Query, Query) = default;
    };
    std::variant<Configure, Stop, Query> value;
};

struct SignalGeneratorState {
    bool armed = false;
    bool enabled = false;
    bool host_streaming = false;
    std::uint8_t rate = 0;
    std::uint8_t frequency_mode = 0;
    std::uint8_t fft_length = 0;
    std::uint8_t channels = 0;
    std::uint8_t waveform = 0;
    std::uint32_t actual_rate = 0;       // Hz
    std::uint32_t actual_frequency = 0;  // mHz
    std::uint32_t amplitude = 0;
    friend bool operator==(const SignalGeneratorState&, const SignalGeneratorState&) = default;
};

// Display names of the generator's codes; "unrecognised" for codes outside them.
std::string_view siggen_waveform_name(std::uint8_t code);
std::string_view siggen_frequency_mode_name(std::uint8_t code);
std::string_view siggen_fft_length_name(std::uint8_t code);
std::string_view siggen_channels_name(std::uint8_t code);
std::string_view siggen_rate_name(std::uint8_t code);

struct CalibrationModeAction {
    struct Configure {
        std::array<std::uint8_t, 6> parameters{};  // p0..p5; p0 and p2 are flags
        friend bool operator==(const Configure&, const Configure&) = default;
    };
    struct Leave {
        friend bool operator==(Leave, Leave) = default;
    };
    struct Query {
        friend bool operator==(Query, Query) = default;
    };
    std::variant<Configure, Leave, Query> value;
};

// Reply of UsbCalModeGetState (12 bytes), carried as the unit defines it.
struct CalibrationModeState {
    bool flag0 = false;
    bool flag1 = false;
    std::uint8_t value2 = 0;
    bool flag3 = false;
    std::uint8_t value4 = 0;
    std::uint8_t value5 = 0;
    std::uint8_t value6 = 0;
    bool flag8 = false;
    std::uint32_t word = 0;  // byte 7, then bytes 9, 10, 11
    friend bool operator==(const CalibrationModeState&, const CalibrationModeState&) = default;
};

// The calibration record: basic (68 bytes) or extended (100 bytes), carried as read.
struct CalibrationData {
    std::uint32_t word0 = 0;
    std::array<std::uint8_t, 64> block0{};
    struct Extended {
        std::uint32_t word68 = 0;
        std::array<std::uint8_t, 16> block72{};
        std::uint64_t value88 = 0;
        std::uint32_t word96 = 0;
        friend bool operator==(const Extended&, const Extended&) = default;
    };
    std::optional<Extended> extended;
    friend bool operator==(const CalibrationData&, const CalibrationData&) = default;
};

struct CalibrationOperation {
    struct Read {};
    struct Word {
        float value = 0;
    };
    struct IndexedWord {
        std::uint8_t index = 0;
        float value = 0;
    };
    struct Block {
        std::array<std::uint8_t, 32> bytes{};
    };
    struct Action {};
    struct AlternateBlock {
        std::array<std::uint8_t, 32> bytes{};
    };
    struct LegacyBlock {
        std::array<std::uint8_t, 32> bytes{};
    };
    std::variant<Read, Word, IndexedWord, Block, Action, AlternateBlock, LegacyBlock> value;
};

}  // namespace dsp_device::capability
