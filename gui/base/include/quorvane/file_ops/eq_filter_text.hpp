// Reading EQ filters written by other tools: miniDSP "biquad" blocks, REW filter settings,
// formatted REW filter settings and Sigma Studio coefficient lists. Pure: text in, records out.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/crossover.hpp>
#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/base/file_ops.hpp>
#include <quorvane/file_ops/dialog_error.hpp>

namespace quorvane::file_ops {

// An entry that was read but not imported, for the summary.
struct SkippedFilter {
    struct ExtraHighPass {
        friend bool operator==(const ExtraHighPass&, const ExtraHighPass&) = default;
    };
    struct ExtraLowPass {
        friend bool operator==(const ExtraLowPass&, const ExtraLowPass&) = default;
    };
    // A filter type this import does not handle, as the file wrote it.
    struct Unsupported {
        std::string type;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    std::variant<ExtraHighPass, ExtraLowPass, Unsupported> value;
    friend bool operator==(const SkippedFilter&, const SkippedFilter&) = default;
};

struct ImportedFilters {
    std::vector<dsp_protocol::profile::EqFilter> filters;  // in file order
    // The two Extra entries at most once each, at the front (the later-needed first); then the
    // unsupported types in file order.
    std::vector<SkippedFilter> skipped;
    std::optional<dsp_protocol::profile::CrossoverFilter> high_pass;  // the first high-pass
    std::optional<dsp_protocol::profile::CrossoverFilter> low_pass;   // the first low-pass
    friend bool operator==(const ImportedFilters&, const ImportedFilters&) = default;
};

// The most filters (imported and skipped together), or biquad sections of a coefficient file,
// one import takes: over fifteen times the largest channel's 64 biquads, so that any file meant
// for a channel (with its disabled and unsupported entries) passes and the over-limit warning
// tells what to cut, while the editors built for each filter stay far below the memory a machine
// has.
inline constexpr std::size_t eq_import_filter_limit = 1'000;

struct EqImportError {
    struct MiniDspBiquads {
        friend bool operator==(const MiniDspBiquads&, const MiniDspBiquads&) = default;
    };
    struct SigmaStudioBiquads {
        friend bool operator==(const SigmaStudioBiquads&, const SigmaStudioBiquads&) = default;
    };
    // Malformed (no name), or made for another equaliser than the extended one (its line).
    struct RewSettings {
        std::optional<std::string> equaliser;
        friend bool operator==(const RewSettings&, const RewSettings&) = default;
    };
    struct FormattedRewSettings {
        friend bool operator==(const FormattedRewSettings&, const FormattedRewSettings&) = default;
    };
    struct UnrecognisedFormat {
        friend bool operator==(const UnrecognisedFormat&, const UnrecognisedFormat&) = default;
    };
    // More filters (or biquad sections) than `eq_import_filter_limit`.
    struct TooManyFilters {
        std::size_t count = 0;
        std::size_t limit = 0;
        bool sections = false;  // counted in biquad sections
        friend bool operator==(const TooManyFilters&, const TooManyFilters&) = default;
    };
    // The variants below come from the import task, not from the parser.
    struct Read {
        std::shared_ptr<const IoError> error;
        friend bool operator==(const Read& a, const Read& b) {
            return a.error == b.error || (a.error && b.error && *a.error == *b.error);
        }
    };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    struct NotUtf8 {
        friend bool operator==(const NotUtf8&, const NotUtf8&) = default;
    };
    // No file dialog could be shown (no desktop portal).
    struct DialogFailed {
        DialogError error;
        friend bool operator==(const DialogFailed&, const DialogFailed&) = default;
    };
    std::variant<MiniDspBiquads, SigmaStudioBiquads, RewSettings, FormattedRewSettings,
                 UnrecognisedFormat, TooManyFilters, Read, Cancelled, NotUtf8, DialogFailed>
        value;
    friend bool operator==(const EqImportError&, const EqImportError&) = default;
};

// The dialect is chosen by the text's first bytes. With `skip_disabled` the entries a file marks
// as switched off are left out; otherwise they are imported switched off. The first failure ends
// the parse; a file of more than `eq_import_filter_limit` filters is refused whole. Any byte
// sequence is safe to pass; the import hands over checked UTF-8.
tl::expected<ImportedFilters, EqImportError> parse_eq_filter_text(std::string_view text,
                                                                  bool skip_disabled);

// The text of the import's error dialog ("There was an error importing your filters.", an empty
// line, the detail); none for Cancelled.
std::optional<std::string> eq_import_error_text(const EqImportError& error);

// MiniDspBiquads, RewSettings(Some("Equaliser: Generic")), Read("..."): for logs and tests.
std::string debug_text(const EqImportError& error);

}  // namespace quorvane::file_ops
