// The messages of a channel's FIR editor and the outcome of a coefficient import.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include <gui_widget/toast.hpp>
#include <quorvane/file_ops/read.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {

// Value-initialising this gives UnrecognisedExtension, the first alternative, so code that builds
// a problem must set the real reason.
struct FirImportProblem {
    struct UnrecognisedExtension {};
    // Both numbers travel together so the mismatch can be worked out later: a length of 10 with
    // multiple 4 leaves 2 bytes over.
    struct BadLength {
        std::uint8_t multiple = 4;  // 4 or 8
        std::uint64_t length = 0;   // of the file, in bytes
    };
    struct NotRepresentable {};
    std::variant<UnrecognisedExtension, BadLength, NotRepresentable> value;
};

// A default-constructed result holds Imported with no taps, which reads as a success rather than
// as "nothing happened yet".
struct FirImportResult {
    struct Imported {
        std::vector<double> taps;
    };
    // No error: the dialog was closed without a choice.
    struct ReadFailed {
        // Test this before reporting a failure, since a cancelled dialog arrives here too.
        std::optional<file_ops::SharedIoError> error;
    };
    struct Rejected {
        std::filesystem::path path;
        FirImportProblem problem;
    };
    std::variant<Imported, ReadFailed, Rejected> value;
};

struct FirMessage {
    struct Edit {
        ui::widget::text_editor::Action action;
    };
    struct EnabledToggled {
        bool enabled = false;
    };
    struct Clear {};
    struct Apply {};
    struct UndoChanges {};
    struct DismissToast {
        gui_widget::ToastId id;
    };
    struct Import {};
    // Wraps every import outcome, failures included; only FirImportResult::Imported inside it
    // carries taps.
    struct Imported {
        FirImportResult result;
    };
    struct ChartOptionsChanged {
        widget::chart::ChartOptions options;
    };
    struct ChartChanged {};
    std::variant<Edit, EnabledToggled, Clear, Apply, UndoChanges, DismissToast, Import, Imported,
                 ChartOptionsChanged, ChartChanged>
        value;
};

}  // namespace quorvane::screen::filter_editor::editor_type::fir
