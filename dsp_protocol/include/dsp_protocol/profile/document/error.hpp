// Why a profile document could not be read or imported, with the sentence each failure shows.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <dsp_protocol/profile/import_error.hpp>

namespace dsp_protocol::profile::document {

// What is wrong with one place in a document; the import's messages choose their words by it.
struct FieldProblem {
    struct OutOfRange {
        friend bool operator==(const OutOfRange&, const OutOfRange&) = default;
    };
    struct LrSlope {
        friend bool operator==(const LrSlope&, const LrSlope&) = default;
    };
    struct Precision {
        friend bool operator==(const Precision&, const Precision&) = default;
    };
    struct NotANumber {
        friend bool operator==(const NotANumber&, const NotANumber&) = default;
    };
    struct UnknownName {
        friend bool operator==(const UnknownName&, const UnknownName&) = default;
    };
    struct Missing {
        std::string member;
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    struct Duplicate {
        std::string member;
        friend bool operator==(const Duplicate&, const Duplicate&) = default;
    };
    struct TooLong {
        std::uint64_t max = 0;
        friend bool operator==(const TooLong&, const TooLong&) = default;
    };
    struct BadCharacters {
        friend bool operator==(const BadCharacters&, const BadCharacters&) = default;
    };
    struct TooMany {
        std::uint64_t max = 0;
        friend bool operator==(const TooMany&, const TooMany&) = default;
    };
    struct InputCount {
        friend bool operator==(const InputCount&, const InputCount&) = default;
    };
    struct Coefficient {
        friend bool operator==(const Coefficient&, const Coefficient&) = default;
    };
    struct Design {
        friend bool operator==(const Design&, const Design&) = default;
    };
    struct Biquads {
        std::uint64_t used = 0;
        std::uint64_t max = 0;
        friend bool operator==(const Biquads&, const Biquads&) = default;
    };
    struct TapsCorrupt {
        friend bool operator==(const TapsCorrupt&, const TapsCorrupt&) = default;
    };
    struct TapsTruncated {
        friend bool operator==(const TapsTruncated&, const TapsTruncated&) = default;
    };
    struct TapsInvalid {
        friend bool operator==(const TapsInvalid&, const TapsInvalid&) = default;
    };
    struct TapsTooMany {
        std::uint64_t max = 0;
        friend bool operator==(const TapsTooMany&, const TapsTooMany&) = default;
    };
    struct TapPool {
        std::uint64_t used = 0;
        std::uint64_t max = 0;
        friend bool operator==(const TapPool&, const TapPool&) = default;
    };
    struct LinkedToItself {
        friend bool operator==(const LinkedToItself&, const LinkedToItself&) = default;
    };
    struct LinkedToMissing {
        friend bool operator==(const LinkedToMissing&, const LinkedToMissing&) = default;
    };
    struct Malformed {
        std::uint64_t line = 0;  // 0 when the reader reported no position
        friend bool operator==(const Malformed&, const Malformed&) = default;
    };

    std::variant<OutOfRange, LrSlope, Precision, NotANumber, UnknownName, Missing, Duplicate,
                 TooLong, BadCharacters, TooMany, InputCount, Coefficient, Design, Biquads,
                 TapsCorrupt, TapsTruncated, TapsInvalid, TapsTooMany, TapPool, LinkedToItself,
                 LinkedToMissing, Malformed>
        value;
    friend bool operator==(const FieldProblem&, const FieldProblem&) = default;
};

// OutOfRange, Missing("q"), TooMany { max: 8 }: for logs and test failures.
std::string debug_text(const FieldProblem& problem);

struct DocumentError {
    struct NotAProfile {
        friend bool operator==(const NotAProfile&, const NotAProfile&) = default;
    };
    struct NewerFormat {
        std::uint32_t found = 0;
        friend bool operator==(const NewerFormat&, const NewerFormat&) = default;
    };
    // A fault of the JSON text, or of the document as a whole; the reader's sentence with its
    // position.
    struct Json {
        std::string text;
        friend bool operator==(const Json&, const Json&) = default;
    };
    struct NotUtf8 {
        std::string description;
        friend bool operator==(const NotUtf8&, const NotUtf8&) = default;
    };
    struct Field {
        std::string path;    // outputs[2].eq[0].gain_db
        std::string reason;  // the sentence produced there
        FieldProblem problem;
        friend bool operator==(const Field&, const Field&) = default;
    };
    struct Model {
        ConvertError error;
        friend bool operator==(const Model&, const Model&) = default;
    };
    struct Legacy {
        LegacyImportError error;
        friend bool operator==(const Legacy&, const Legacy&) = default;
    };
    struct TooLarge {
        std::uint64_t bytes = 0;
        std::uint64_t max = 0;
        friend bool operator==(const TooLarge&, const TooLarge&) = default;
    };

    std::variant<NotAProfile, NewerFormat, Json, NotUtf8, Field, Model, Legacy, TooLarge> value;
    friend bool operator==(const DocumentError&, const DocumentError&) = default;
};

// "not a Quorvane profile", "outputs[1].gain_db: 30.1 dB is outside -120 to 30 dB", ...
std::string to_string(const DocumentError& error);

// The display text of a fitting failure ("a Pellow profile has 4 outputs, this file has 8").
std::string convert_error_text(const ConvertError& error);

}  // namespace dsp_protocol::profile::document
