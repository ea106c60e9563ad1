// The debug texts of the state types the normal-mode screen's log events carry.
#include <string>

#include <gtest/gtest.h>

#include <dsp_device/capability/firmware/types.hpp>
#include <dsp_device/session/telemetry.hpp>
#include <dsp_device/session/vocabulary.hpp>

namespace dsp_device::session {
namespace {

using capability::firmware::UpgradeOutcome;

// The printed text is pinned apart from the enumerator's name: RestartsItself prints as
// "SelfResetting", so renaming the enumerator must not change the text.
TEST(StateTexts, UpgradeOutcome) {
    EXPECT_EQ(capability::firmware::debug_text(UpgradeOutcome::RestartsItself), "SelfResetting");
    EXPECT_EQ(capability::firmware::debug_text(UpgradeOutcome::NeedsPowerCycle), "NeedsPowerCycle");
}

// Goes through the numeric codes, so reordering the enumerators fails here even if their texts
// stay right. Codes 0 and 1 are both Unavailable and differ only in the reason in brackets.
TEST(StateTexts, HardwarePresenceByCode) {
    struct Case {
        std::uint8_t code;
        std::string plain;
        std::string alternate;
    };
    const Case cases[] = {
        {0, "Unavailable(NoFullDumpCapability)", "Unavailable(\n    NoFullDumpCapability,\n)"},
        {1, "Unavailable(SettingsPageNotValid)", "Unavailable(\n    SettingsPageNotValid,\n)"},
        {2, "Unknown", "Unknown"},
        {3, "Present", "Present"},
        {4, "Absent", "Absent"},
    };
    for (const Case& c : cases) {
        const auto presence = static_cast<HardwarePresence>(c.code);
        // The code is widened to int for the failure message, because a std::uint8_t would be
        // streamed as a character.
        EXPECT_EQ(debug_text(presence), c.plain) << int{c.code};
        // The one-argument call must agree with an explicit false, which pins the plain form as
        // the default.
        EXPECT_EQ(debug_text(presence, false), c.plain) << int{c.code};
        EXPECT_EQ(debug_text(presence, true), c.alternate) << int{c.code};
    }
}

TEST(StateTexts, FrameDecodeOutcome) {
    struct Case {
        AdspStatus status;
        std::string plain;
        std::string alternate;
    };
    // The alternate form puts each nested value on its own line, four spaces deeper per level and
    // with a trailing comma: {18, 52} ends up eight spaces in. States without a payload print
    // alike in both forms, and quotes inside a parse error's text are escaped.
    const Case cases[] = {
        {AdspStatus{AdspStatus::Ok{}}, "Ok", "Ok"},
        {AdspStatus{AdspStatus::MagicMismatch{{18, 52}}}, "MagicMismatch([18, 52])",
         "MagicMismatch(\n    [\n        18,\n        52,\n    ],\n)"},
        {AdspStatus{AdspStatus::Short{20, 12}}, "Short { expected: 20, got: 12 }",
         "Short {\n    expected: 20,\n    got: 12,\n}"},
        {AdspStatus{AdspStatus::ParseError{"frame \"x\""}}, "ParseError(\"frame \\\"x\\\"\")",
         "ParseError(\n    \"frame \\\"x\\\"\",\n)"},
        {AdspStatus{AdspStatus::Absent{}}, "Absent", "Absent"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debug_text(c.status), c.plain);
        EXPECT_EQ(debug_text(c.status, true), c.alternate);
    }
}

}  // namespace
}  // namespace dsp_device::session
