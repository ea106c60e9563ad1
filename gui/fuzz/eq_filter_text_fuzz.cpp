// Fuzzes the EQ filter text reader: any text gives filters or one of the reader's own errors,
// never a crash, and every filter it gives holds values the profile model accepts.
//
// Input: byte 0 sets skip_disabled (bit 0); the rest is the file's text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include <quorvane/file_ops/eq_filter_text.hpp>
#include <quorvane/overloaded.hpp>

namespace {

namespace p = dsp_protocol::profile;
using quorvane::file_ops::EqImportError;

// Turns a broken promise of the parser into an abort, which the fuzzer reports together with the
// input that caused it. The entry point splits the input into a flag and text and parses it, then
// follows one of two paths. An error must be of a kind the reader itself makes and have a dialog
// text; a result has its filters, crossover sides and skipped entries checked in turn. Nothing is
// kept between inputs.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "EQ text fuzz: %s\n", what);
    std::abort();
}

// Stays active in builds that define NDEBUG, where assert would vanish.
void check(bool condition, const char* what) {
    if (!condition) {
        broken(what);
    }
}

void check_filter(const p::EqFilter& filter) {
    // There is no catch-all handler, so a filter kind added to the variant stops this from
    // compiling until its rule is written here.
    std::visit(
        quorvane::Overloaded{
            [](const p::Peq& f) {
                check(p::frequency_in_range(f.frequency) && p::gain_in_range(f.gain) &&
                          p::q_in_range(f.q),
                      "peak out of range");
            },
            [](const p::Notch& f) {
                check(p::frequency_in_range(f.frequency) && p::q_in_range(f.q),
                      "notch out of range");
            },
            [](const p::Shelf& f) {
                check(p::frequency_in_range(f.frequency) && p::gain_in_range(f.gain),
                      "shelf out of range");
            },
            [](const p::ShelfRbj& f) {
                check(p::frequency_in_range(f.frequency) && p::gain_in_range(f.gain),
                      "RBJ shelf out of range");
            },
            [](const p::ShelfQ& f) {
                check(p::frequency_in_range(f.frequency) && p::gain_in_range(f.gain) &&
                          p::q_in_range(f.q),
                      "Q shelf out of range");
            },
            [](const p::AllPass1&) { broken("the import never makes a first-order all-pass"); },
            [](const p::AllPass2&) { broken("the import never makes a second-order all-pass"); },
            [](const p::AllPassQ& f) {
                check(p::frequency_in_range(f.frequency) && p::q_in_range(f.q),
                      "all-pass out of range");
            },
            [](const p::LinkwitzTransform& f) {
                // The transform has two frequency and Q pairs, and both must be in range.
                check(p::frequency_in_range(f.f_zero) && p::frequency_in_range(f.f_pole) &&
                          p::q_in_range(f.q_zero) && p::q_in_range(f.q_pole),
                      "Linkwitz transform out of range");
            },
            [](const p::Custom& f) {
                check(!f.sections.empty() && f.sections.size() <= 4,
                      "a custom filter holds 1 to 4 sections");
                for (const auto& s : f.sections) {
                    // Raw sections have no range to meet here; they are just required to be
                    // finite.
                    check(p::is_finite(s), "a section is not finite");
                }
            },
        },
        filter.kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no flag to read, and size - 1 would wrap round to a huge
    // length.
    if (size == 0) {
        return 0;
    }
    // The other seven bits are ignored: 0x02 reads as false and 0x03 as true.
    const bool skip_disabled = (data[0] & 1U) != 0;
    // The view borrows the fuzzer's buffer and has no terminating zero. An input of one byte gives
    // an empty text, which is parsed as well.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto result = quorvane::file_ops::parse_eq_filter_text(text, skip_disabled);
    if (!result) {
        using E = EqImportError;
        const auto& v = result.error().value;
        check(std::holds_alternative<E::MiniDspBiquads>(v) ||
                  std::holds_alternative<E::SigmaStudioBiquads>(v) ||
                  std::holds_alternative<E::RewSettings>(v) ||
                  std::holds_alternative<E::FormattedRewSettings>(v) ||
                  std::holds_alternative<E::UnrecognisedFormat>(v) ||
                  std::holds_alternative<E::TooManyFilters>(v),
              "the reader gave an error only its caller makes");
        // The text is optional, so an error kind without one would otherwise go unnoticed.
        check(quorvane::file_ops::eq_import_error_text(result.error()).has_value(),
              "a reader error has no dialog text");
        return 0;
    }
    for (const auto& filter : result->filters) {
        check_filter(filter);
    }
    // Pointers avoid copying the two optional sides; a side the text did not set is passed over.
    for (const auto* side : {&result->high_pass, &result->low_pass}) {
        if (*side) {
            check(p::frequency_in_range((*side)->frequency), "crossover frequency out of range");
            // The steepest slope allowed depends on the shape: Linkwitz-Riley has a limit of its
            // own, and the other shapes share the general one.
            check(std::holds_alternative<p::LinkwitzRiley>((*side)->shape)
                      ? p::slope_index((*side)->slope) <= p::max_linkwitz_riley_slope_index
                      : p::slope_index((*side)->slope) <= p::max_slope_index,
                  "crossover slope out of range");
        }
    }
    // Unsupported entries may be any number and are not counted. With five of them and a note for
    // each of the two sides, extras is 2 and passes; a third note would fail.
    std::size_t extras = 0;
    for (const auto& skipped : result->skipped) {
        if (!std::holds_alternative<quorvane::file_ops::SkippedFilter::Unsupported>(
                skipped.value)) {
            ++extras;
        }
    }
    check(extras <= 2, "each extra crossover side is noted once");
    return 0;
}
