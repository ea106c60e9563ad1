// The records of the JSON profile document (format "quorvane-profile", version 1) as read and
// written: every fixed-point number held as its signed 64-bit count (frequencies and gains in
// tenths, delays and ripple in hundredths, Q in thousandths), checked against the unit's limits
// only by validation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <dsp_protocol/profile/enums.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_protocol::profile::document {

// Holds a profile between its JSON text and the profile model, in plain value records that own
// their strings and vectors and run no checks. On the way in, read_header fills Header,
// read_document fills Document, and validate_document turns that Document into a Profile; on the
// way out, document_from_profile fills a Document and write_document_text lays it out. Where the
// JSON names a kind of filter, the active variant alternative stands for that name. Equality is
// memberwise, so it compares the values held and not the layout of the text they came from.
inline constexpr std::string_view format_tag = "quorvane-profile";
inline constexpr std::uint32_t format_version = 1;

// One biquad section of a custom band, coefficients as read.
struct SectionDoc {
    // The zero defaults describe a section with silent output, not one that passes the signal,
    // which would need b0 = 1. Doubles compare by value, so a NaN makes a section unequal even to
    // itself.
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    friend bool operator==(const SectionDoc&, const SectionDoc&) = default;
};

// One EQ band; "type" names the alternative.
struct EqBand {
    struct Peq {
        bool enabled = true;
        // 1 kHz is held as 10000. The default 0 lies below min_frequency (100), so a default band
        // has to be filled in before it can meet the limits.
        std::int64_t frequency_hz = 0;  // tenths
        std::int64_t gain_db = 0;       // tenths
        // Signed 64 bits keep an excessive value intact until it is checked. Q 70.0 is 70000 here;
        // cut to the model's 16-bit field too early, it would wrap to 4464 and pass as Q 4.464.
        std::int64_t q = 0;             // thousandths
        friend bool operator==(const Peq&, const Peq&) = default;
    };
    struct Notch {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::int64_t q = 0;
        friend bool operator==(const Notch&, const Notch&) = default;
    };
    struct HighShelf {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::int64_t gain_db = 0;
        // Plain dB per octave, whereas the model holds a Slope index: 24 here matches index 3,
        // since (3 + 1) x 6 = 24. The default 0 matches no index.
        std::uint8_t slope_db_per_octave = 0;
        friend bool operator==(const HighShelf&, const HighShelf&) = default;
    };
    struct LowShelf {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::int64_t gain_db = 0;
        std::uint8_t slope_db_per_octave = 0;
        friend bool operator==(const LowShelf&, const LowShelf&) = default;
    };
    struct HighShelfRbj {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::int64_t gain_db = 0;
        friend bool operator==(const HighShelfRbj&, const HighShelfRbj&) = default;
    };
    struct LowShelfRbj {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::int64_t gain_db = 0;
        friend bool operator==(const LowShelfRbj&, const LowShelfRbj&) = default;
    };
    struct HighShelfQ {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::int64_t gain_db = 0;
        std::int64_t q = 0;
        friend bool operator==(const HighShelfQ&, const HighShelfQ&) = default;
    };
    struct LowShelfQ {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::int64_t gain_db = 0;
        std::int64_t q = 0;
        friend bool operator==(const LowShelfQ&, const LowShelfQ&) = default;
    };
    struct AllPass1 {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        // Held as a double although the model's all-pass coefficients are floats, so reading
        // itself loses nothing to single precision.
        double a1 = 0.0;
        friend bool operator==(const AllPass1&, const AllPass1&) = default;
    };
    struct AllPass2 {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        double a1 = 0.0;
        double b1 = 0.0;
        friend bool operator==(const AllPass2&, const AllPass2&) = default;
    };
    struct AllPassQ {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::int64_t q = 0;
        friend bool operator==(const AllPassQ&, const AllPassQ&) = default;
    };
    struct LinkwitzTransform {
        bool enabled = true;
        std::int64_t f_zero_hz = 0;
        std::int64_t q_zero = 0;
        std::int64_t f_pole_hz = 0;
        std::int64_t q_pole = 0;
        friend bool operator==(const LinkwitzTransform&, const LinkwitzTransform&) = default;
    };
    struct Custom {
        bool enabled = true;
        // A custom band takes up as many biquad sections as this list has entries, unlike the one
        // to four of the other kinds.
        std::vector<SectionDoc> sections;
        friend bool operator==(const Custom&, const Custom&) = default;
    };

    // Thirteen alternatives face ten in EqKind, because the three shelf families are split here
    // into high and low where the model uses a ShelfSide. A high and a low shelf with the same
    // numbers are therefore unequal. A default band holds a Peq.
    std::variant<Peq, Notch, HighShelf, LowShelf, HighShelfRbj, LowShelfRbj, HighShelfQ, LowShelfQ,
                 AllPass1, AllPass2, AllPassQ, LinkwitzTransform, Custom>
        value;
    friend bool operator==(const EqBand&, const EqBand&) = default;
};

// One crossover side; "shape" names the alternative.
struct CrossoverFilterDoc {
    struct Bessel {
        bool enabled = true;
        std::int64_t frequency_hz = 0;  // tenths
        std::uint8_t slope_db_per_octave = 0;
        Normalisation normalisation = Normalisation::Magnitude;
        friend bool operator==(const Bessel&, const Bessel&) = default;
    };
    struct Butterworth {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::uint8_t slope_db_per_octave = 0;
        friend bool operator==(const Butterworth&, const Butterworth&) = default;
    };
    struct LinkwitzRiley {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        // Steps are 12 dB per octave here, not 6: the four Linkwitz-Riley indices stand for 12,
        // 24, 36 and 48.
        std::uint8_t slope_db_per_octave = 0;
        friend bool operator==(const LinkwitzRiley&, const LinkwitzRiley&) = default;
    };
    struct Chebyshev1 {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::uint8_t slope_db_per_octave = 0;
        // The scale differs from the attenuation in Chebyshev2: 0.5 dB of ripple is 50, while 40
        // dB of attenuation is 400.
        std::int64_t ripple_db = 0;  // hundredths
        friend bool operator==(const Chebyshev1&, const Chebyshev1&) = default;
    };
    struct Chebyshev2 {
        bool enabled = true;
        std::int64_t frequency_hz = 0;
        std::uint8_t slope_db_per_octave = 0;
        std::int64_t attenuation_db = 0;  // tenths
        friend bool operator==(const Chebyshev2&, const Chebyshev2&) = default;
    };

    std::variant<Bessel, Butterworth, LinkwitzRiley, Chebyshev1, Chebyshev2> value;
    friend bool operator==(const CrossoverFilterDoc&, const CrossoverFilterDoc&) = default;
};

struct CrossoverDoc {
    // An empty optional means the side is absent, which is not the same as a side that is present
    // with enabled set to false; the two compare unequal.
    std::optional<CrossoverFilterDoc> high_pass;
    std::optional<CrossoverFilterDoc> low_pass;
    friend bool operator==(const CrossoverDoc&, const CrossoverDoc&) = default;
};

struct FirDoc {
    bool enabled = true;
    // Strict decoding demands canonical padding, so 8 bytes must appear as 12 characters ending in
    // one "=". Equality compares this text, not decoded taps.
    std::string taps_f32le_base64;  // kept as read; validation decodes it
    friend bool operator==(const FirDoc&, const FirDoc&) = default;
};

struct Input {
    std::int64_t gain_db = 0;  // tenths
    bool muted = false;
    bool inverted = false;
    bool linked = false;
    std::vector<EqBand> eq;
    std::optional<FirDoc> fir;
    friend bool operator==(const Input&, const Input&) = default;
};

struct Output {
    std::string name;
    ChannelSource source = ChannelSource::None;
    std::int64_t gain_db = 0;   // tenths
    std::int64_t delay_ms = 0;  // hundredths
    bool muted = false;
    bool inverted = false;
    AnalogueOutputMode analogue_output_mode = AnalogueOutputMode::Rca;
    std::string notes;
    // With four outputs, 0 to 3 name an output and 4 names none; nothing here enforces that. An
    // empty optional means no link, while 0 links to the first output.
    std::optional<std::uint64_t> linked_to;  // zero-based index into `outputs`
    std::vector<EqBand> eq;
    CrossoverDoc crossover;
    std::optional<FirDoc> fir;
    friend bool operator==(const Output&, const Output&) = default;
};

struct Document {
    std::string format{format_tag};
    // The qualified name is needed: a bare format_version here would mean the member itself and
    // initialise it from its own indeterminate value.
    std::uint32_t format_version = document::format_version;
    std::string generator;
    DeviceModel model = DeviceModel::Ostrel;
    std::string name;
    std::string notes;
    // Whole hertz, not tenths like the filter frequencies, so 96 kHz is 96000.
    std::uint32_t sampling_rate_hz = 96000;
    AudioOutput audio_output = AudioOutput::Analogue;
    DacFilterShape dac_filter_shape = DacFilterShape::MinimumPhase;
    std::vector<Input> inputs;
    // Order carries meaning, because linked_to refers to positions in this list: inserting or
    // removing an output shifts the targets of links to those after it.
    std::vector<Output> outputs;
    friend bool operator==(const Document&, const Document&) = default;
};

// The first reading pass: the two members that say whether the text is a profile at all.
struct HeaderValue {
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Integer {
        // Wider than Document's 32-bit version field, so a version number such as 5000000000 can
        // still be held and judged.
        std::uint64_t value = 0;
        friend bool operator==(const Integer&, const Integer&) = default;
    };
    // Keeps no content, so two values of this kind compare equal whatever they stood for.
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };
    std::variant<Text, Integer, Other> value;
    friend bool operator==(const HeaderValue&, const HeaderValue&) = default;
};

struct Header {
    // Empty when the member is absent; a member of an unexpected type can still be recorded
    // through HeaderValue, which keeps the two cases apart.
    std::optional<HeaderValue> format;
    std::optional<HeaderValue> format_version;
    friend bool operator==(const Header&, const Header&) = default;
};

// The notes of a document and nothing else, for texts over the size limit.
struct NotesOnly {
    // Holds no bands or taps, so notes can be kept from a text above document_size_limit without
    // building a full Document.
    std::string notes;
    std::vector<std::string> output_notes;
    friend bool operator==(const NotesOnly&, const NotesOnly&) = default;
};

}  // namespace dsp_protocol::profile::document
