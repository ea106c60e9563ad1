// Why a unit could not be opened.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <dsp_device/transport/error.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_device {

// Says why an open ended without a usable unit, as one alternative of a variant with the details
// that kind needs. It is separate from DeviceError, which serves operations on a unit already
// opened, though both wrap the same transport error. Callers ask retryable() whether to try again
// and to_string for the text.
struct OpenError {
    struct InterfaceClaimed {
        friend bool operator==(InterfaceClaimed, InterfaceClaimed) = default;
    };
    struct FirmwareTooNew {
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Ostrel;
        dsp_protocol::FwVersion firmware;
        dsp_protocol::FwVersion max;
        friend bool operator==(const FirmwareTooNew&, const FirmwareTooNew&) = default;
    };
    struct UnsupportedModel {
        // The initializer only keeps a default-constructed value defined; it does not mean this
        // model was found.
        dsp_protocol::DeviceModel model = dsp_protocol::DeviceModel::Pellow;
        friend bool operator==(const UnsupportedModel&, const UnsupportedModel&) = default;
    };
    struct NotRecognised {
        friend bool operator==(NotRecognised, NotRecognised) = default;
    };
    struct ModeDecode {
        std::string text;
        friend bool operator==(const ModeDecode&, const ModeDecode&) = default;
    };
    struct Transport {
        transport::TransportError error;
        friend bool operator==(const Transport&, const Transport&) = default;
    };
    struct UsbDisabled {
        friend bool operator==(UsbDisabled, UsbDisabled) = default;
    };

    // InterfaceClaimed comes first, so a default-constructed OpenError holds it.
    std::variant<InterfaceClaimed, FirmwareTooNew, UnsupportedModel, NotRecognised, ModeDecode,
                 Transport, UsbDisabled>
        value;

    // Only a transport failure other than a stall is worth another attempt.
    bool retryable() const;

    friend bool operator==(const OpenError&, const OpenError&) = default;
};

std::string to_string(const OpenError& error);

}  // namespace dsp_device
