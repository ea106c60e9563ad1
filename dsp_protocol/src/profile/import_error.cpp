/*
 * Words the failures of converting a profile for another device and of importing a legacy file as
 * messages for the user. Each error type wraps a variant, and a visitor picks the sentence for the
 * alternative held. The visitors have no catch-all lambda, so adding an alternative to either
 * error stops the build until it gets a message here.
 */
#include <fmt/format.h>

#include <dsp_protocol/profile/import_error.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_protocol::profile {

std::string to_string(const ConvertError& error) {
    using E = ConvertError;
    return std::visit(
        quorvane::Overloaded{
            [](const E::OutputCount& e) {
                // The expected number is looked up from the model, so the error has to carry just
                // the number found.
                return fmt::format("a {} profile has {} outputs, this file has {}",
                                   to_string(e.model), output_count(e.model), e.found);
            },
            [](const E::DacFilterShape& e) {
                return fmt::format("the {} does not have the {} DAC filter", to_string(e.target),
                                   to_string(e.shape));
            },
            [](const E::ConfiguredChannels& e) {
                // Four fragments depend on this flag so that the sentence agrees in number.
                // Channel 3 alone gives "output channel 3 carries ... clear it", and channels 3
                // and 5 give "output channels 3, 5 carry ... clear them".
                const bool one = e.channels.size() == 1;
                return fmt::format(
                    "output channel{} {} carr{} configuration this device has no channel for; "
                    "clear {} in the profile on the DSP this file was exported from, then export "
                    "it again",
                    one ? "" : "s", fmt::join(e.channels, ", "), one ? "ies" : "y",
                    one ? "it" : "them");
            },
            [](const E::DanglingLink& e) {
                // Both indices are printed as stored, without shifting them to another base.
                return fmt::format(
                    "output {} is linked to output {}, which this device does not "
                    "have",
                    e.from, e.to);
            },
        },
        error.value);
}

std::string to_string(const LegacyImportError& error) {
    using E = LegacyImportError;
    return std::visit(quorvane::Overloaded{
                          [](const E::Parse& e) {
                              return fmt::format("unable to parse data: {}", debug_text(e.error));
                          },
                          [](const E::Decode&) { return std::string{"unable to decode data"}; },
                          [](const E::UnsupportedSchemaVersion& e) {
                              return fmt::format("unsupported schema version ({})", e.version);
                          },
                          [](const E::InvalidChannelCount& e) {
                              return fmt::format("incorrect channel count (found {})", e.count);
                          },
                          [](const E::IncorrectModel& e) {
                              // The file's model comes first and the connected device's second;
                              // swapping them would still compile and tell the user the reverse.
                              return fmt::format(
                                  "this is a {} profile, and the connected device is a {}",
                                  to_string(e.file), to_string(e.target));
                          },
                      },
                      error.value);
}

}  // namespace dsp_protocol::profile
