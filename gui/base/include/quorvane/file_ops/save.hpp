// What a save started by the user ends with: the profile export and the raw image save.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/types.hpp>
#include <quorvane/file_ops/dialog_error.hpp>
#include <quorvane/file_ops/read.hpp>

namespace quorvane::file_ops {

struct SaveOutcome {
    struct Saved {
        std::filesystem::path path;
    };
    // The path that was to be written and the write's error.
    struct Failed {
        std::filesystem::path path;
        SharedIoError error;
    };
    struct Cancelled {};
    struct DialogFailed {
        DialogError error;
    };
    std::variant<Saved, Failed, Cancelled, DialogFailed> value;
};

// The unit and slot come back unchanged so the screen can match the outcome.
struct SaveResult {
    dsp_device::session::DeviceId device;
    dsp_protocol::ProfileId slot;
    SaveOutcome outcome;
};

// Milliseconds as whole seconds x 1000 plus nanoseconds / 1,000,000.
double duration_ms(std::chrono::nanoseconds duration);

// The default file names the screens propose: "Profile 3" (normal mode), "profile_3"
// (recovery mode); the dialog adds a dot and the extension.
std::string normal_mode_stem(dsp_protocol::ProfileId slot);
std::string recovery_mode_stem(dsp_protocol::ProfileId slot);

}  // namespace quorvane::file_ops
