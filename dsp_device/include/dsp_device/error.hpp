// The error of every device operation after the open; its text is the sentence users see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <dsp_device/transport/error.hpp>
#include <dsp_device/transport/usb.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_device {

// Carries one failure of a device operation as a tagged value: each nested struct is one kind of
// failure, and its fields are the facts that kind needs, such as a status byte or the lengths that
// disagreed. Failures with nothing more to tell are empty structs, so the alternative alone is the
// message. The factories cover the two kinds that wrap another layer's error or text. The
// variant's position doubles as the error's number, and to_string turns the whole value into text.
// StatusDecodeError follows the same pattern for a single reply.
struct DeviceError {
    struct Transport {
        transport::TransportError error;
        friend bool operator==(const Transport&, const Transport&) = default;
    };
    struct Decode {
        std::string text;
        friend bool operator==(const Decode&, const Decode&) = default;
    };
    struct UnexpectedLength {
        std::size_t expected = 0;
        std::size_t got = 0;
        friend bool operator==(const UnexpectedLength&, const UnexpectedLength&) = default;
    };
    struct RefusedParameters {
        // A view, not a copy: the text it points to must outlive every copy of this error, as a
        // string literal does.
        std::string_view sentence;
        friend bool operator==(const RefusedParameters&, const RefusedParameters&) = default;
    };
    struct NoCombinedUpgradePath {
        friend bool operator==(NoCombinedUpgradePath, NoCombinedUpgradePath) = default;
    };
    struct SettingsRestoreDeclined {
        friend bool operator==(SettingsRestoreDeclined, SettingsRestoreDeclined) = default;
    };
    struct ReducedSpeed {
        std::optional<transport::LinkSpeed> speed;
        friend bool operator==(const ReducedSpeed&, const ReducedSpeed&) = default;
    };
    struct UpgradeRefused {
        friend bool operator==(UpgradeRefused, UpgradeRefused) = default;
    };
    struct UpgradeFailed {
        std::uint8_t reason = 0;
        friend bool operator==(const UpgradeFailed&, const UpgradeFailed&) = default;
    };
    struct UpgradeTimedOut {
        friend bool operator==(UpgradeTimedOut, UpgradeTimedOut) = default;
    };
    struct RestartRefused {
        friend bool operator==(RestartRefused, RestartRefused) = default;
    };
    struct UpgradeUnfinished {
        friend bool operator==(UpgradeUnfinished, UpgradeUnfinished) = default;
    };
    struct RebaseRefused {
        friend bool operator==(RebaseRefused, RebaseRefused) = default;
    };
    struct RebaseWrongSector {
        std::uint32_t image = 0;
        // Kept apart from a number because 0 is itself a possible value; empty means there is no
        // sector to compare with image.
        std::optional<std::uint32_t> unit;
        friend bool operator==(const RebaseWrongSector&, const RebaseWrongSector&) = default;
    };
    struct RebaseFailed {
        std::uint8_t reason = 0;
        friend bool operator==(const RebaseFailed&, const RebaseFailed&) = default;
    };
    struct RebaseTimedOut {
        friend bool operator==(RebaseTimedOut, RebaseTimedOut) = default;
    };
    struct RebaseNotWholeSectors {
        std::uint64_t length = 0;
        friend bool operator==(const RebaseNotWholeSectors&,
                               const RebaseNotWholeSectors&) = default;
    };
    struct ReadAbandoned {
        dsp_protocol::ProfileId slot = dsp_protocol::ProfileId::One;
        friend bool operator==(const ReadAbandoned&, const ReadAbandoned&) = default;
    };

    // The order here is the numbering that code() returns: UpgradeFailed is 8 and RebaseFailed is
    // 14. Inserting or moving an alternative renumbers those after it, so a new one belongs at the
    // end.
    std::variant<Transport, Decode, UnexpectedLength, RefusedParameters, NoCombinedUpgradePath,
                 SettingsRestoreDeclined, ReducedSpeed, UpgradeRefused, UpgradeFailed,
                 UpgradeTimedOut, RestartRefused, UpgradeUnfinished, RebaseRefused,
                 RebaseWrongSector, RebaseFailed, RebaseTimedOut, RebaseNotWholeSectors,
                 ReadAbandoned>
        value;

    // Shares its name with the namespace; lookup before :: ignores functions, so the parameter
    // type still resolves to the namespace's TransportError.
    static DeviceError transport(transport::TransportError error) {
        return {Transport{std::move(error)}};
    }
    static DeviceError decode(std::string text) { return {Decode{std::move(text)}}; }

    // The variant's number (0 Transport .. 17 ReadAbandoned).
    std::size_t code() const { return value.index(); }
    bool is_stall() const;

    // Compares the alternative first, then its fields: UpgradeFailed with reason 3 differs from
    // reason 4, and also from RebaseFailed with reason 3.
    friend bool operator==(const DeviceError&, const DeviceError&) = default;
};

std::string to_string(const DeviceError& error);

// Sentences and advice of the reason byte of a failed upgrade or rebase status.
std::string_view upgrade_failure_sentence(std::uint8_t reason);
std::string_view upgrade_failure_advice(std::uint8_t reason);

// Why a UsbGetFirmwareUpgradeStatus reply does not decode.
struct StatusDecodeError {
    struct Length {
        std::size_t found = 0;
        // Reply length in bytes that decoding requires; a Length built with only found set to 5
        // reads as 5 against 8.
        std::size_t expected = 8;
        friend bool operator==(const Length&, const Length&) = default;
    };
    // Holds the raw byte, since a value outside the known states has no enumerator to name it.
    struct State {
        std::uint8_t raw = 0;
        friend bool operator==(const State&, const State&) = default;
    };
    std::variant<Length, State> value;
    friend bool operator==(const StatusDecodeError&, const StatusDecodeError&) = default;
};

std::string to_string(const StatusDecodeError& error);

}  // namespace dsp_device
