/*
 * Pins the wording of the device, open and status-decode errors, plus the variant numbers and the
 * retry rule that callers can branch on. Error values are built by hand, turned into text by
 * to_string and compared with the whole sentence, so a changed comma fails as surely as a changed
 * meaning. The sentences for a device's failure codes are also checked on their own, since the
 * same wording appears inside the longer upgrade and recovery-image messages. No unit is opened
 * and the tests share no state.
 */
#include <gtest/gtest.h>

#include <dsp_device/error.hpp>
#include <dsp_device/open_error.hpp>

namespace dsp_device {
namespace {

using transport::TransportError;

// Code 11 matters most among the UpgradeFailed rows: its closing advice is to retry the recovery
// image, while codes 0 and 200 advise retrying the upgrade. Those two also show that a code
// without a sentence of its own still gives a complete message instead of an empty gap.
TEST(DeviceErrorText, EveryVariantHasItsSentence) {
    using E = DeviceError;
    // With repeated variants counted once, the rows stand in the order of code(): transport is 0,
    // ReducedSpeed comes seventh and is 6, ReadAbandoned comes eighteenth and is 17. A new variant
    // needs a row here, because nothing in the loop notices one that is absent.
    const std::vector<std::pair<DeviceError, std::string>> cases = {
        {E::transport(TransportError::timed_out()), "transfer timed out"},
        {E::transport(TransportError::io("Pipe error")), "usb i/o error: Pipe error"},
        {E::decode("dump length 3, expected 4"),
         "could not decode device response: dump length 3, expected 4"},
        {{E::UnexpectedLength{228352, 1000}}, "unexpected length: expected 228352, got 1000"},
        {{E::RefusedParameters{"a J-Test waveform is only defined at full scale"}},
         "parameters the device would refuse: a J-Test waveform is only defined at full scale"},
        {{E::NoCombinedUpgradePath{}},
         "device firmware predates the combined upgrade path and cannot receive an ADSP image"},
        {{E::SettingsRestoreDeclined{}},
         "device declined the settings restore: the settings read back are not the defaults"},
        {{E::ReducedSpeed{transport::LinkSpeed::Full}},
         "the DSP is connected at reduced USB speed - plug it directly into the computer with a "
         "different cable or port, not through a hub"},
        {{E::UpgradeRefused{}},
         "the firmware upgrade did not start - the device refused it and is unchanged; it is safe "
         "to try again"},
        {{E::UpgradeFailed{11}},
         "the firmware upgrade failed - an upgrade was refused because a recovery-image update is "
         "pending; retry that first - the DSP is still running its previous firmware; do not "
         "power off, retry the recovery image update from Quorvane"},
        {{E::UpgradeFailed{0}},
         "the firmware upgrade failed - an unrecognised failure - the DSP is still running its "
         "previous firmware; do not power off, retry the upgrade from Quorvane"},
        {{E::UpgradeFailed{200}},
         "the firmware upgrade failed - an unrecognised failure - the DSP is still running its "
         "previous firmware; do not power off, retry the upgrade from Quorvane"},
        {{E::UpgradeTimedOut{}},
         "the device did not confirm the firmware upgrade's progress in time"},
        {{E::RestartRefused{}},
         "the device would not restart - it may still be writing to flash, or a previous "
         "firmware upgrade may need to be retried first"},
        {{E::UpgradeUnfinished{}},
         "the last firmware upgrade did not finish - the DSP is still running its previous "
         "firmware; do not power off, retry the upgrade from Quorvane"},
        {{E::RebaseRefused{}}, "the DSP refused the recovery image update - nothing was changed"},
        {{E::RebaseWrongSector{0x33000, 0x3B000}},
         "the recovery image is for a unit whose first user sector is 0x33000, but this unit "
         "reports 0x3b000; nothing was changed"},
        {{E::RebaseWrongSector{0x33000, std::nullopt}},
         "the recovery image is for a unit whose first user sector is 0x33000, but this unit "
         "reports none; nothing was changed"},
        {{E::RebaseFailed{12}},
         "the recovery image update failed - an unrecognised failure - keep the DSP powered and "
         "try again"},
        {{E::RebaseFailed{8}},
         "the recovery image update failed - the rebase image's loader does not match this "
         "unit's (wrong first user sector or a different loader build) - keep the DSP powered and "
         "try again"},
        {{E::RebaseTimedOut{}},
         "the DSP did not confirm the recovery image update's progress in time - keep it powered"},
        {{E::RebaseNotWholeSectors{204801}},
         "the recovery image is 204801 bytes, not a whole number of 4096-byte sectors; nothing "
         "was changed"},
        {{E::ReadAbandoned{dsp_protocol::ProfileId::Three}},
         "not read: the read of Profile 3 failed first, and the reads queued behind it were "
         "abandoned"},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists each
    // sentence that differs.
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(to_string(error), text);
    }
}

// The numbers come from the position of a variant, so inserting or moving one shifts those behind
// it. Checking the first, one in the middle and ReadAbandoned catches such a shift; a variant
// added after ReadAbandoned leaves these three as they are.
TEST(DeviceErrorText, VariantNumbersFollowTheirOrder) {
    EXPECT_EQ(DeviceError::transport(TransportError::stalled()).code(), 0u);
    EXPECT_EQ((DeviceError{DeviceError::ReducedSpeed{}}).code(), 6u);
    EXPECT_EQ((DeviceError{DeviceError::ReadAbandoned{}}).code(), 17u);
}

// Code 12 has no sentence and falls back to the general one, which is also what RebaseFailed{12}
// shows in the table above.
TEST(UpgradeFailureReason, SentencesOfTheKnownCodes) {
    EXPECT_EQ(upgrade_failure_sentence(1), "the data-phase watchdog fired, or the host went away");
    EXPECT_EQ(upgrade_failure_sentence(9), "the upgrade slot is not valid, upgrade first");
    EXPECT_EQ(upgrade_failure_sentence(10),
              "the factory image does not fit under this unit's first user sector");
    EXPECT_EQ(upgrade_failure_sentence(12), "an unrecognised failure");
}

TEST(OpenErrorText, EveryVariantHasItsSentence) {
    using O = OpenError;
    using dsp_protocol::DeviceModel;
    EXPECT_EQ(to_string({O::InterfaceClaimed{}}),
              "configurator interface is already claimed by another process");
    // The first version is the one found on the unit, the second the supported limit. Minor
    // numbers print as plain decimals, so {1, 11} reads v1.11 and counts as newer than v1.10.
    EXPECT_EQ(to_string({O::FirmwareTooNew{DeviceModel::Ostrel, {1, 11}, {1, 10}}}),
              "Ostrel firmware v1.11 exceeds the v1.10 this library supports for that model");
    EXPECT_EQ(to_string({O::UnsupportedModel{DeviceModel::Pellow}}),
              "Pellow is not a model this build of the library supports");
    EXPECT_EQ(to_string({O::NotRecognised{}}), "device not recognised as a Ostrel or Pellow");
    EXPECT_EQ(to_string({O::ModeDecode{"unrecognised operating mode byte 3"}}),
              "could not decode UsbGetMode response: unrecognised operating mode byte 3");
    EXPECT_EQ(to_string({O::Transport{TransportError::disconnected()}}), "device disconnected");
    EXPECT_EQ(to_string({O::UsbDisabled{}}), "USB is turned off in this process");
}

// A stall is excluded although it is a transport failure too, so the decision depends on the
// wrapped TransportError and not just on the OpenError variant. A time-out is worth another
// attempt; a claimed interface is not.
TEST(OpenErrorRetry, OnlyTransportFailuresOtherThanStallsAreRetried) {
    EXPECT_TRUE((OpenError{OpenError::Transport{TransportError::timed_out()}}).retryable());
    EXPECT_FALSE((OpenError{OpenError::Transport{TransportError::stalled()}}).retryable());
    EXPECT_FALSE((OpenError{OpenError::InterfaceClaimed{}}).retryable());
}

TEST(StatusDecodeErrorText, BothVariants) {
    // Length takes the received size first and the expected size second, the reverse of
    // DeviceError::UnexpectedLength, where {228352, 1000} means 228352 expected. Swapped arguments
    // would still compile.
    EXPECT_EQ(to_string({StatusDecodeError::Length{4, 8}}),
              "UsbGetFirmwareUpgradeStatus reply is 4 bytes, expected 8");
    EXPECT_EQ(to_string({StatusDecodeError::State{7}}),
              "UsbGetFirmwareUpgradeStatus reported state 7, which this library has no value for");
}

}  // namespace
}  // namespace dsp_device
