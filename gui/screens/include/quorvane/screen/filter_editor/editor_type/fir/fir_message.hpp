// The messages of a channel's FIR editor and the outcome of a coefficient import.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <gui_widget/toast.hpp>
#include <quorvane/file_ops/dialog_error.hpp>
#include <quorvane/file_ops/read.hpp>
#include <quorvane/widget/chart/options.hpp>
#include <ui/widget/text_editor.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {

// Carries a coefficient import from request to outcome as plain values held in variants.
// FirMessage::Import asks for a file, and the task of import_fir_task ends in one FirImportResult,
// which comes back wrapped in FirMessage::Imported. The decoders return a FirImportProblem, which
// Rejected pairs with the path so that the toast can name the file.
struct FirImportProblem {
    struct UnrecognisedExtension {
        friend bool operator==(const UnrecognisedExtension&,
                               const UnrecognisedExtension&) = default;
    };
    struct BadLength {
        // The size of one value in bytes: 4 for bin, 8 for dbl. A bin file of 10 bytes holds two
        // values and 2 bytes over.
        std::uint8_t multiple = 4;
        std::uint64_t length = 0;
        friend bool operator==(const BadLength&, const BadLength&) = default;
    };
    struct NotRepresentable {
        friend bool operator==(const NotRepresentable&, const NotRepresentable&) = default;
    };
    // Hides the namespace's own Unparsable inside this struct; that one has an error line, this
    // one has none.
    struct Unparsable {
        friend bool operator==(const Unparsable&, const Unparsable&) = default;
    };
    std::variant<UnrecognisedExtension, BadLength, NotRepresentable, Unparsable> value;
    friend bool operator==(const FirImportProblem&, const FirImportProblem&) = default;
};

struct FirImportResult {
    struct Imported {
        // Kept as double; fir_taps_from_editor narrows later and stops the process on a tap
        // outside f32, so such values must be refused before they get here.
        std::vector<double> taps;
        friend bool operator==(const Imported&, const Imported&) = default;
    };
    // The dialog was closed without a choice (no error) or the file could not be read.
    struct ReadFailed {
        std::optional<file_ops::SharedIoError> error;
    };
    struct Rejected {
        std::filesystem::path path;
        FirImportProblem problem;
        friend bool operator==(const Rejected&, const Rejected&) = default;
    };
    // No dialog could be shown (no desktop portal).
    struct DialogFailed {
        file_ops::DialogError error;
    };
    // A default-constructed result holds Imported with no taps, which reads as success, so set the
    // alternative explicitly.
    std::variant<Imported, ReadFailed, Rejected, DialogFailed> value;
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
    struct Imported {
        // Also delivered after a closed dialog or a failure; look at its variant before using
        // taps.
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
