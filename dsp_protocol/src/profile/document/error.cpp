/*
 * Renders the document error types as text, in two styles: debug_text gives the bare name and
 * values of a FieldProblem, and to_string gives the sentence for a whole DocumentError. Both visit
 * the variant with one lambda for each alternative and no catch-all, so a new alternative needs
 * its own lambda before the code compiles. Model and Legacy errors are passed on to
 * profile::to_string.
 */
#include <fmt/format.h>

#include <dsp_protocol/profile/document/error.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_protocol::profile::document {

// Alternatives without data print just their name. The others add their values, as in Biquads {
// used: 5, max: 4 }; doubled braces in the format strings stand for single ones.
std::string debug_text(const FieldProblem& problem) {
    using P = FieldProblem;
    return std::visit(
        quorvane::Overloaded{
            [](const P::OutOfRange&) { return std::string{"OutOfRange"}; },
            [](const P::LrSlope&) { return std::string{"LrSlope"}; },
            [](const P::Precision&) { return std::string{"Precision"}; },
            [](const P::NotANumber&) { return std::string{"NotANumber"}; },
            [](const P::UnknownName&) { return std::string{"UnknownName"}; },
            [](const P::Missing& p) { return fmt::format("Missing({:?})", p.member); },
            [](const P::Duplicate& p) { return fmt::format("Duplicate({:?})", p.member); },
            [](const P::TooLong& p) { return fmt::format("TooLong {{ max: {} }}", p.max); },
            [](const P::BadCharacters&) { return std::string{"BadCharacters"}; },
            [](const P::TooMany& p) { return fmt::format("TooMany {{ max: {} }}", p.max); },
            [](const P::InputCount&) { return std::string{"InputCount"}; },
            [](const P::Coefficient&) { return std::string{"Coefficient"}; },
            [](const P::Design&) { return std::string{"Design"}; },
            [](const P::Biquads& p) {
                return fmt::format("Biquads {{ used: {}, max: {} }}", p.used, p.max);
            },
            [](const P::TapsCorrupt&) { return std::string{"TapsCorrupt"}; },
            [](const P::TapsTruncated&) { return std::string{"TapsTruncated"}; },
            [](const P::TapsInvalid&) { return std::string{"TapsInvalid"}; },
            [](const P::TapsTooMany& p) { return fmt::format("TapsTooMany {{ max: {} }}", p.max); },
            [](const P::TapPool& p) {
                return fmt::format("TapPool {{ used: {}, max: {} }}", p.used, p.max);
            },
            [](const P::LinkedToItself&) { return std::string{"LinkedToItself"}; },
            [](const P::LinkedToMissing&) { return std::string{"LinkedToMissing"}; },
            [](const P::Malformed& p) { return fmt::format("Malformed {{ line: {} }}", p.line); },
        },
        problem.value);
}

// A Field error joins path and reason, so the reason should read well after a colon. Json text is
// returned as it stands, because reading_failure has already put the position into it.
std::string to_string(const DocumentError& error) {
    using E = DocumentError;
    return std::visit(
        quorvane::Overloaded{
            [](const E::NotAProfile&) { return std::string{"not a Quorvane profile"}; },
            [](const E::NewerFormat& e) {
                return fmt::format(
                    "written by a newer version of Quorvane (format version {}); update Quorvane "
                    "to import it",
                    e.found);
            },
            [](const E::Json& e) { return e.text; },
            [](const E::NotUtf8& e) { return fmt::format("not UTF-8 text: {}", e.description); },
            [](const E::Field& e) { return fmt::format("{}: {}", e.path, e.reason); },
            [](const E::Model& e) { return convert_error_text(e.error); },
            [](const E::Legacy& e) { return profile::to_string(e.error); },
            [](const E::TooLarge& e) {
                // The size is rounded up and the limit is rounded down, so a file slightly over
                // never seems to fit: with a limit of 2048 bytes, 2049 bytes reads as 3 KB against
                // at most 2 KB.
                return fmt::format(
                    "this file is {} KB besides its notes, and a profile is at most {} KB",
                    (e.bytes + 1023) / 1024, e.max / 1024);
            },
        },
        error.value);
}

std::string convert_error_text(const ConvertError& error) {
    return profile::to_string(error);
}

}  // namespace dsp_protocol::profile::document
