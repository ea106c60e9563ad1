// The errors of fitting a profile from a file to the connected unit, and of reading a legacy
// binary profile file, with the texts the import dialogs show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/profile/parse_error.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol::profile {

struct ConvertError {
    // The file's profile has a number of outputs the model cannot take.
    struct OutputCount {
        DeviceModel model;
        std::size_t found;
        friend bool operator==(const OutputCount&, const OutputCount&) = default;
    };
    // The profile uses a DAC filter shape the target model lacks.
    struct DacFilterShape {
        profile::DacFilterShape shape;
        DeviceModel target;
        friend bool operator==(const DacFilterShape&, const DacFilterShape&) = default;
    };
    // Outputs beyond the model's count carry configuration; channel numbers as the user sees
    // them.
    struct ConfiguredChannels {
        std::vector<std::size_t> channels;
        friend bool operator==(const ConfiguredChannels&, const ConfiguredChannels&) = default;
    };
    // An output is linked to an output the model does not have.
    struct DanglingLink {
        std::size_t from;
        std::size_t to;
        friend bool operator==(const DanglingLink&, const DanglingLink&) = default;
    };
    std::variant<OutputCount, DacFilterShape, ConfiguredChannels, DanglingLink> value;
    friend bool operator==(const ConvertError&, const ConvertError&) = default;
};

std::string to_string(const ConvertError& error);

struct LegacyImportError {
    struct Parse {
        ProfileParseError error;
        friend bool operator==(const Parse&, const Parse&) = default;
    };
    // Too short, or its integrity tag does not match.
    struct Decode {
        friend bool operator==(const Decode&, const Decode&) = default;
    };
    struct UnsupportedSchemaVersion {
        std::uint8_t version;
        friend bool operator==(const UnsupportedSchemaVersion&,
                               const UnsupportedSchemaVersion&) = default;
    };
    struct InvalidChannelCount {
        std::uint8_t count;
        friend bool operator==(const InvalidChannelCount&, const InvalidChannelCount&) = default;
    };
    struct IncorrectModel {
        DeviceModel file;
        DeviceModel target;
        friend bool operator==(const IncorrectModel&, const IncorrectModel&) = default;
    };
    std::variant<Parse, Decode, UnsupportedSchemaVersion, InvalidChannelCount, IncorrectModel>
        value;
    friend bool operator==(const LegacyImportError&, const LegacyImportError&) = default;
};

std::string to_string(const LegacyImportError& error);

}  // namespace dsp_protocol::profile
