/*
 * Reads equaliser filters from text in one of four layouts and words the errors that can result.
 * parse_eq_filter_text picks a parser by the first bytes and then holds the result to the import
 * limit. The coefficient parsers collect biquad sections and hand them to custom_filters; the REW
 * parsers cut each entry into a type and numbered words, which EntryReader converts to scaled
 * integers. Unsupported types and surplus crossovers are noted as skipped, while a malformed entry
 * fails the whole import. Parsing works on views into the caller's text, which must outlive the
 * call.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include <quorvane/base/grouped.hpp>
#include <quorvane/file_ops/eq_filter_text.hpp>
#include <quorvane/overloaded.hpp>
#include <unicode_text/classes.hpp>

namespace quorvane::file_ops {
namespace {

namespace p = dsp_protocol::profile;
using Error = EqImportError;
using Result = tl::expected<ImportedFilters, EqImportError>;

// ---------------------------------------------------------------------------------------------
// Text pieces

// Lines end at a line feed (a carriage return just before it goes with it); a last line without
// one counts, and a final line feed starts no further line. A lone carriage return stays.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into text, so they hold only as long as the caller's buffer does. Empty text
    // gives no lines at all, so a caller must check the count before it indexes.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The lines up to (not including) the first empty one.
std::vector<std::string_view> lines_to_first_empty(std::string_view text) {
    // Because split_lines has already dropped the carriage return, a blank line in a CRLF file
    // counts as empty here too. A line of spaces doesn't.
    auto lines = split_lines(text);
    const auto empty = std::find_if(lines.begin(), lines.end(),
                                    [](std::string_view line) { return line.empty(); });
    lines.erase(empty, lines.end());
    return lines;
}

// Cuts text at runs of white space and yields no empty words, so the padding between columns
// doesn't shift the word numbers: "Fc   63.0 Hz" gives three words.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (at < text.size()) {
        // The length is in bytes, and 0 means that no white space starts here. Adding it to the
        // position steps over a multi-byte space as a whole.
        const std::size_t length = unicode_text::white_space_length(text, at);
        if (length > 0) {
            if (in_word) {
                words.push_back(text.substr(word_start, at - word_start));
                in_word = false;
            }
            at += length;
        } else {
            if (!in_word) {
                word_start = at;
                in_word = true;
            }
            ++at;
        }
    }
    if (in_word) {
        words.push_back(text.substr(word_start));
    }
    return words;
}

// UTF-8 continuation bytes have the form 10xxxxxx, so a cut is allowed before a byte of any other
// form, or at the end of the text. Callers check this before they take a substring at a fixed byte
// offset.
bool is_char_boundary(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U;
}

// Only A to Z are folded, independent of the locale. Sizes are compared first, which keeps
// std::equal from reading past the end of b.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// ---------------------------------------------------------------------------------------------
// Numbers

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Sign, digits with an optional fraction (one side may be empty), an optional exponent; or the
// words inf, infinity and nan in any case. Nothing else: no white space, no separators.
std::optional<double> parse_number(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off here because std::from_chars accepts no leading plus. Only one is
    // removed: "+-5" leaves "-5", which has no digit where the scan below needs one, and is
    // refused.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_ascii_case(body, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The shape is checked by hand before the conversion. One digit on either side of the point is
    // enough, so "5." and ".5" pass and "." alone doesn't.
    std::size_t at = 0;
    std::size_t integer_digits = 0;
    while (at < body.size() && is_digit(body[at])) {
        ++at;
        ++integer_digits;
    }
    std::size_t fraction_digits = 0;
    if (at < body.size() && body[at] == '.') {
        ++at;
        while (at < body.size() && is_digit(body[at])) {
            ++at;
            ++fraction_digits;
        }
    }
    if (integer_digits + fraction_digits == 0) {
        return std::nullopt;
    }
    const std::size_t mantissa_end = at;
    if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
        ++at;
        if (at < body.size() && (body[at] == '+' || body[at] == '-')) {
            ++at;
        }
        std::size_t exponent_digits = 0;
        while (at < body.size() && is_digit(body[at])) {
            ++at;
            ++exponent_digits;
        }
        // An exponent mark must be followed by a digit, so "1e" and "1e+" are refused instead of
        // being read as 1.
        if (exponent_digits == 0) {
            return std::nullopt;
        }
    }
    if (at != body.size()) {
        return std::nullopt;
    }

    double value = 0.0;
    const auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero: where a digit other than 0 stands decides.
        const std::string_view mantissa = body.substr(0, mantissa_end);
        // The magnitude is the decimal position of the first nonzero digit: 3 for "123", 0 for
        // "0.5" and -2 for "0.001". Added to the exponent it tells overflow from underflow:
        // "1e400" gives 1 + 400 and so infinity, "0.001e-400" gives -2 - 400 and so zero.
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t first = mantissa.find_first_of("123456789");
        long long magnitude = 0;
        if (first != std::string_view::npos) {
            magnitude = first < point ? static_cast<long long>(point - first)
                                      : -static_cast<long long>(first - point) + 1;
        }
        long long exponent = 0;
        if (mantissa_end < body.size()) {
            std::string_view digits = body.substr(mantissa_end + 1);
            const bool exponent_negative = !digits.empty() && digits.front() == '-';
            if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
                digits.remove_prefix(1);
            }
            for (const char c : digits) {
                // The cap keeps a very long exponent from overflowing the integer, and the sum
                // with the magnitude still has the right sign for text of ordinary length.
                exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
            }
            exponent = exponent_negative ? -exponent : exponent;
        }
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Finite, and finite once rounded to single precision.
std::optional<double> coefficient_value(std::string_view text) {
    const auto value = parse_number(text);
    // parse_number lets infinity and NaN through, so they are turned away here. A value such as
    // 1e39 is finite as a double but lies beyond single precision, hence the further check.
    if (!value || !std::isfinite(*value) || !p::finite_f32(*value)) {
        return std::nullopt;
    }
    return value;
}

// Converts to an integer type and clamps at its limits, so a huge number reaches the caller's
// range check as the type's largest value instead of wrapping round to one that might pass.
template <class Integer>
Integer saturate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto low = std::numeric_limits<Integer>::min();
    constexpr auto high = std::numeric_limits<Integer>::max();
    // Both limits are tested before the cast, because converting a double that the integer type
    // can't hold is undefined behaviour. NaN fails every comparison, which is why it is handled
    // first.
    if (value <= static_cast<double>(low)) {
        return low;
    }
    if (value >= static_cast<double>(high)) {
        return high;
    }
    return static_cast<Integer>(value);
}

// Gives the frequency in tenths, with further decimals cut off: "63.45" becomes 634. A leading
// minus is refused outright; otherwise "-0.01" would be truncated to 0 and lose its sign before
// the range check.
std::optional<std::uint32_t> frequency_word(std::string_view word) {
    if (word.starts_with('-')) {
        return std::nullopt;
    }
    const auto value = parse_number(word);
    if (!value) {
        return std::nullopt;
    }
    const auto tenths = saturate<std::uint32_t>(std::trunc(*value * 10.0));
    if (!p::frequency_in_range(tenths)) {
        return std::nullopt;
    }
    return tenths;
}

// Gives the gain in signed tenths, truncated towards zero: "-3.25" becomes -32, not -33. Unlike a
// frequency or a Q, a gain may start with a minus.
std::optional<std::int16_t> gain_word(std::string_view word) {
    const auto value = parse_number(word);
    if (!value) {
        return std::nullopt;
    }
    const auto tenths = saturate<std::int16_t>(std::trunc(*value * 10.0));
    if (!p::gain_in_range(tenths)) {
        return std::nullopt;
    }
    return tenths;
}

// Gives Q in thousandths, rounded to the nearest where frequency and gain are truncated: "0.7071"
// becomes 707. The result must fit 16 bits, and anything larger is clamped to 65535 before the
// range check.
std::optional<std::uint16_t> q_word(std::string_view word) {
    if (word.starts_with('-')) {
        return std::nullopt;
    }
    const auto value = parse_number(word);
    if (!value) {
        return std::nullopt;
    }
    const auto thousandths = saturate<std::uint16_t>(std::round(*value * 1000.0));
    if (!p::q_in_range(thousandths)) {
        return std::nullopt;
    }
    return thousandths;
}

// The slope in dB per octave, every trailing "dB/Oct" removed.
std::optional<int> slope_db(std::string_view word) {
    constexpr std::string_view unit = "dB/Oct";
    while (word.ends_with(unit)) {
        word.remove_suffix(unit.size());
    }
    // The remaining text has to match one of these numbers exactly, so "12dB/Oct" and "12" both
    // give 12, while "12.0", "+12" and a bare unit are refused.
    for (const int slope : {6, 12, 18, 24, 30, 36, 42, 48}) {
        if (word == fmt::format("{}", slope)) {
            return slope;
        }
    }
    return std::nullopt;
}

// Maps 6, 12, ... 48 dB per octave to the indexes 0 to 7; 24 gives 24 / 6 - 1 = 3. slope_db admits
// only multiples of 6 from that list, so the index can't go negative or leave a remainder.
std::optional<p::Slope> slope_word(std::string_view word) {
    const auto db = slope_db(word);
    if (!db) {
        return std::nullopt;
    }
    return p::slope_from_index(static_cast<std::uint8_t>(*db / 6 - 1));
}

// Shape and slope travel together because the meaning of the slope value depends on the shape, as
// crossover_shape_word shows.
struct CrossoverShapeAndSlope {
    p::CrossoverShape shape;
    p::Slope slope;
};

// Reads a shape code and its slope as a pair. An unknown code or a slope that the shape doesn't
// offer gives nullopt, which the reader reports as a malformed entry.
std::optional<CrossoverShapeAndSlope> crossover_shape_word(std::string_view shape,
                                                           std::string_view slope) {
    if (shape == "BU" || shape == "BE") {
        const auto index = slope_word(slope);
        if (!index) {
            return std::nullopt;
        }
        if (shape == "BU") {
            return CrossoverShapeAndSlope{p::Butterworth{}, *index};
        }
        return CrossoverShapeAndSlope{p::Bessel{p::Normalisation::Magnitude}, *index};
    }
    if (shape == "L-R") {
        const auto db = slope_db(slope);
        // Linkwitz-Riley slopes come in steps of 12 dB, so 6, 18, 30 and 42 are refused. The
        // stored value counts those steps from 0: 24 dB per octave is 1 here, whereas slope_word
        // would give index 3. The two mappings can't be exchanged.
        if (!db || *db % 12 != 0) {
            return std::nullopt;
        }
        return CrossoverShapeAndSlope{
            p::LinkwitzRiley{}, static_cast<p::Slope>(static_cast<std::uint8_t>(*db / 12 - 1))};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Coefficient dialects

struct RawSection {
    double b0, b1, b2, a1, a2;
    bool is_identity() const {
        // These are the coefficients that leave the signal unchanged. Exact comparison is intended
        // for values parsed from text, and -0.0 also equals 0.0.
        return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0;
    }
};

float to_single(double value) {
    // The range check keeps values finite in single precision; an overflow would saturate.
    if (value > static_cast<double>(std::numeric_limits<float>::max())) {
        // A double just above the largest float may still round down to it, so the cast is tried
        // before the value is clamped.
        const float rounded = static_cast<float>(value);
        return std::isfinite(rounded) ? rounded : std::numeric_limits<float>::max();
    }
    if (value < -static_cast<double>(std::numeric_limits<float>::max())) {
        const float rounded = static_cast<float>(value);
        return std::isfinite(rounded) ? rounded : std::numeric_limits<float>::lowest();
    }
    return static_cast<float>(value);
}

// Groups of four sections, each cut at its first identity section, become custom filters.
ImportedFilters custom_filters(const std::vector<RawSection>& sections) {
    ImportedFilters imported;
    // Groups are formed by position in the file, before identity sections are considered. Ten
    // sections therefore give groups of four, four and two.
    for (std::size_t group = 0; group < sections.size(); group += 4) {
        p::Custom custom;
        const std::size_t end = std::min(group + 4, sections.size());
        // The first identity section ends its group, and later sections of the same group are
        // dropped even if they aren't identities. With the third of four an identity, the filter
        // holds two sections.
        for (std::size_t i = group; i < end && !sections[i].is_identity(); ++i) {
            const RawSection& s = sections[i];
            custom.sections.push_back(p::Section{to_single(s.b0), to_single(s.b1), to_single(s.b2),
                                                 to_single(s.a1), to_single(s.a2)});
        }
        // A group that starts with an identity has nothing left to apply and adds no filter.
        if (!custom.sections.empty()) {
            imported.filters.push_back(p::EqFilter{true, std::move(custom)});
        }
    }
    return imported;
}

// Expects one bare number per line up to the first empty line. A single line that isn't a usable
// coefficient fails the whole file.
Result parse_sigma_studio(std::string_view text) {
    std::vector<double> values;
    for (const std::string_view line : lines_to_first_empty(text)) {
        const auto value = coefficient_value(line);
        if (!value) {
            return tl::unexpected(Error{Error::SigmaStudioBiquads{}});
        }
        values.push_back(*value);
    }
    std::vector<RawSection> sections;
    // Five values in a row form a section in the order b0, b1, b2, a1, a2, with the signs taken as
    // they stand. The bound i + 5 keeps the last reads inside the list.
    for (std::size_t i = 0; i + 5 <= values.size(); i += 5) {
        sections.push_back({values[i], values[i + 1], values[i + 2], values[i + 3], values[i + 4]});
    }
    return custom_filters(sections);
}

// Flips the sign but turns either zero into plain 0.0, so that no negative zero ends up in a
// section.
double negated(double value) {
    return value == 0.0 ? 0.0 : -value;
}

// Reads blocks of six lines: a heading, whose text isn't examined here, and five "name=value"
// lines. Values are taken by position, so the names before the equals sign don't affect the
// result.
Result parse_minidsp(std::string_view text) {
    const auto lines = split_lines(text);
    std::vector<RawSection> sections;
    constexpr std::size_t block = 6;
    for (std::size_t start = 0; start < lines.size(); start += block) {
        std::vector<double> values;
        const std::size_t end = std::min(start + block, lines.size());
        for (std::size_t i = start + 1; i < end; ++i) {
            const std::string_view line = lines[i];
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos) {
                return tl::unexpected(Error{Error::MiniDspBiquads{}});
            }
            // Everything after the first equals sign is the value. The commas that end a line must
            // go before the number is parsed, because parse_number takes no trailing characters.
            std::string_view value_text = line.substr(equals + 1);
            while (value_text.ends_with(',')) {
                value_text.remove_suffix(1);
            }
            const auto value = coefficient_value(unicode_text::trim_white_space(value_text));
            if (!value) {
                return tl::unexpected(Error{Error::MiniDspBiquads{}});
            }
            values.push_back(*value);
        }
        // Only the last block can be short. A file cut off inside a block is refused instead of
        // being filled up with zeros.
        if (values.size() != block - 1) {
            return tl::unexpected(Error{Error::MiniDspBiquads{}});
        }
        // This layout writes a1 and a2 with the opposite sign to the sections used here, so both
        // are negated; the b values are copied unchanged. Sigma Studio values need no such step.
        sections.push_back(
            {values[0], values[1], values[2], negated(values[3]), negated(values[4])});
    }
    return custom_filters(sections);
}

// ---------------------------------------------------------------------------------------------
// REW dialects

enum class CrossoverSide { HighPass, LowPass };

// The first high-pass and low-pass entries are kept; each later one is noted once, at the front.
void add_crossover(ImportedFilters& imported, CrossoverSide side, p::CrossoverFilter filter) {
    auto& slot = side == CrossoverSide::HighPass ? imported.high_pass : imported.low_pass;
    if (!slot) {
        slot = filter;
        return;
    }
    const SkippedFilter extra = side == CrossoverSide::HighPass
                                    ? SkippedFilter{SkippedFilter::ExtraHighPass{}}
                                    : SkippedFilter{SkippedFilter::ExtraLowPass{}};
    // The search limits the list to one note per side, however many surplus entries follow.
    // Inserting at the front puts these notes ahead of the unsupported types collected so far.
    if (std::find(imported.skipped.begin(), imported.skipped.end(), extra) ==
        imported.skipped.end()) {
        imported.skipped.insert(imported.skipped.begin(), extra);
    }
}

// Words (or fields) of one entry, counted from 1 as the formats' tables do.
class Words {
  public:
    explicit Words(std::vector<std::string_view> words) : words_(std::move(words)) {}
    std::size_t count() const { return words_.size(); }
    // There is no bounds check, and index 0 would wrap round to a huge one. Callers must compare
    // count() with the highest number they use first.
    std::string_view operator[](std::size_t one_based) const { return words_[one_based - 1]; }

  private:
    std::vector<std::string_view> words_;
};

// Where an entry's numbers stand, by record; 0 marks a number the record lacks.
struct EntryLayout {
    std::size_t frequency = 0;
    std::size_t gain = 0;
    std::size_t q = 0;
    std::size_t slope = 0;
};

using EntryResult = tl::expected<void, Error>;

// One entry of either REW dialect, once its type and the count of its words are known good.
struct EntryReader {
    // Both references must outlive the reader, which is therefore created inside one call and not
    // kept. The methods are const yet still add to imported, since the reference itself doesn't
    // change.
    ImportedFilters& imported;
    const Words& words;
    bool enabled;
    // The error of the dialect being read. It is the only difference in how the two dialects fail,
    // so the methods below can serve both.
    Error failure;

    EntryResult fail() const { return tl::unexpected(failure); }

    // Like the other readers, this converts all its numbers before it adds anything, so an entry
    // with one bad number leaves no partial filter behind.
    EntryResult peak(EntryLayout at) const {
        const auto f = frequency_word(words[at.frequency]);
        const auto g = gain_word(words[at.gain]);
        const auto q = q_word(words[at.q]);
        if (!f || !g || !q) {
            return fail();
        }
        imported.filters.push_back(p::EqFilter{enabled, p::Peq{*f, *g, *q}});
        return {};
    }
    EntryResult shelf_rbj(EntryLayout at, p::ShelfSide side) const {
        const auto f = frequency_word(words[at.frequency]);
        const auto g = gain_word(words[at.gain]);
        if (!f || !g) {
            return fail();
        }
        imported.filters.push_back(p::EqFilter{enabled, p::ShelfRbj{*f, *g, side}});
        return {};
    }
    EntryResult shelf_q(EntryLayout at, p::ShelfSide side) const {
        const auto f = frequency_word(words[at.frequency]);
        const auto g = gain_word(words[at.gain]);
        const auto q = q_word(words[at.q]);
        if (!f || !g || !q) {
            return fail();
        }
        imported.filters.push_back(p::EqFilter{enabled, p::ShelfQ{*f, *g, *q, side}});
        return {};
    }
    EntryResult shelf_slope(EntryLayout at, p::ShelfSide side) const {
        const auto f = frequency_word(words[at.frequency]);
        const auto g = gain_word(words[at.gain]);
        const auto s = slope_word(words[at.slope]);
        if (!f || !g || !s) {
            return fail();
        }
        imported.filters.push_back(p::EqFilter{enabled, p::Shelf{*f, *g, *s, side}});
        return {};
    }
    EntryResult notch(EntryLayout at) const {
        const auto f = frequency_word(words[at.frequency]);
        // An entry without a Q gets 30000 thousandths, that is a Q of 30. An index of 0 means
        // there is no such word, and it must not be used to look one up.
        std::optional<std::uint16_t> q = std::uint16_t{30000};
        if (at.q != 0) {
            q = q_word(words[at.q]);
        }
        if (!f || !q) {
            return fail();
        }
        imported.filters.push_back(p::EqFilter{enabled, p::Notch{*f, *q}});
        return {};
    }
    EntryResult all_pass(EntryLayout at) const {
        const auto f = frequency_word(words[at.frequency]);
        const auto q = q_word(words[at.q]);
        if (!f || !q) {
            return fail();
        }
        imported.filters.push_back(p::EqFilter{enabled, p::AllPassQ{*f, *q}});
        return {};
    }
    // Takes four positions of its own, since an entry of this type carries two frequency and Q
    // pairs, which EntryLayout has no room for.
    EntryResult linkwitz_transform(std::size_t f_zero, std::size_t q_zero, std::size_t f_pole,
                                   std::size_t q_pole) const {
        const auto fz = frequency_word(words[f_zero]);
        const auto qz = q_word(words[q_zero]);
        const auto fp = frequency_word(words[f_pole]);
        const auto qp = q_word(words[q_pole]);
        if (!fz || !qz || !fp || !qp) {
            return fail();
        }
        imported.filters.push_back(p::EqFilter{enabled, p::LinkwitzTransform{*fz, *qz, *fp, *qp}});
        return {};
    }
    EntryResult crossover(CrossoverSide side, std::size_t frequency, std::size_t shape,
                          std::size_t slope) const {
        const auto f = frequency_word(words[frequency]);
        const auto s = crossover_shape_word(words[shape], words[slope]);
        if (!f || !s) {
            return fail();
        }
        // Crossovers don't join the filter list. add_crossover decides whether this one fills the
        // free slot for its side or is only noted as surplus.
        add_crossover(imported, side, p::CrossoverFilter{enabled, s->shape, s->slope, *f});
        return {};
    }
    EntryResult unsupported(std::string_view type) const {
        // The type is copied into a string because it is a view into the file's text, while the
        // result may live longer. Success is returned so that reading goes on with the next entry.
        imported.skipped.push_back(SkippedFilter{SkippedFilter::Unsupported{std::string(type)}});
        return {};
    }
};

// Matches the type exactly, case included, and checks the word count before a reader touches any
// word. That order matters because Words doesn't check its index.
EntryResult rew_entry(ImportedFilters& imported, std::string_view type, const Words& words,
                      bool enabled) {
    const EntryReader read{imported, words, enabled, Error{Error::RewSettings{}}};
    const std::size_t n = words.count();
    const auto needs = [&](std::size_t count) { return n == count; };
    // Positions count from 1. "Fc 63.0 Hz Gain -5.0 dB Q 4.00" has eight words, with the numbers
    // at 2, 5 and 8, and becomes 630, -50 and 4000. Entries without a Q share the layout, as their
    // reader doesn't look at the third position.
    constexpr EntryLayout fgq{2, 5, 8, 0};
    if (type == "PK") {
        return needs(8) ? read.peak(fgq) : read.fail();
    }
    if (type == "LS" || type == "HS") {
        return needs(6) ? read.shelf_rbj(fgq, type == "LS" ? p::ShelfSide::Low : p::ShelfSide::High)
                        : read.fail();
    }
    if (type == "LS Q" || type == "HS Q") {
        return needs(8) ? read.shelf_q(fgq, type == "LS Q" ? p::ShelfSide::Low : p::ShelfSide::High)
                        : read.fail();
    }
    if (type == "Low shelf" || type == "High shelf") {
        // The slope is read from word 8 in both cases; a ninth word is allowed but not read.
        // slope_db accepts the number with or without its unit attached, which is what makes both
        // lengths work.
        return needs(8) || needs(9)
                   ? read.shelf_slope({2, 5, 0, 8},
                                      type == "Low shelf" ? p::ShelfSide::Low : p::ShelfSide::High)
                   : read.fail();
    }
    if (type == "Notch") {
        return needs(3) ? read.notch({2, 0, 0, 0}) : read.fail();
    }
    if (type == "Notch Q") {
        return needs(5) ? read.notch({2, 0, 5, 0}) : read.fail();
    }
    if (type == "All pass") {
        return needs(5) ? read.all_pass({2, 0, 5, 0}) : read.fail();
    }
    if (type == "L-T") {
        return needs(9) ? read.linkwitz_transform(2, 5, 7, 9) : read.fail();
    }
    if (type == "High pass" || type == "Low pass") {
        // Frequency, shape and slope stand at 2, 5 and 7. An eighth word may follow the slope and
        // isn't read.
        return needs(7) || needs(8) ? read.crossover(type == "High pass" ? CrossoverSide::HighPass
                                                                         : CrossoverSide::LowPass,
                                                     2, 5, 7)
                                    : read.fail();
    }
    return read.unsupported(type);
}

// Reads the settings file by fixed line positions: the eighth line must name the equaliser, the
// ninth is passed over, and the entries follow from the tenth.
Result parse_rew(std::string_view text, bool skip_disabled) {
    const auto lines = split_lines(text);
    if (lines.size() < 8) {
        return tl::unexpected(Error{Error::RewSettings{}});
    }
    if (lines[7] != "Equaliser: Extended") {
        // The line found is kept in the error so that the message can quote it. A file that is too
        // short has no such line and gets the general wording.
        return tl::unexpected(Error{Error::RewSettings{std::string(lines[7])}});
    }
    ImportedFilters imported;
    const Error malformed{Error::RewSettings{}};
    // The first line that doesn't start with "Filter" ends the list without an error, so whatever
    // follows the entries isn't parsed.
    for (std::size_t i = 9; i < lines.size() && lines[i].starts_with("Filter"); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return tl::unexpected(malformed);
        }
        const std::string_view entry = unicode_text::trim_white_space(line.substr(colon + 1));
        // Empty slots are passed over before any other check. "ON" is padded to the width of
        // "OFF", hence its two spaces.
        if (entry.starts_with("OFF None") || entry.starts_with("ON  None")) {
            continue;
        }
        // This comes before the layout checks, so with skip_disabled set a malformed entry that is
        // switched off doesn't fail the import. Without it, such entries are parsed and kept with
        // enabled set to false.
        if (skip_disabled && entry.starts_with("OFF")) {
            continue;
        }
        const bool enabled = entry.starts_with("ON");
        // The state column is four bytes wide, "OFF " or "ON  ". The check makes sure that the cut
        // neither runs past the end nor splits a multi-byte character.
        if (entry.size() < 4 || !is_char_boundary(entry, 4)) {
            return tl::unexpected(malformed);
        }
        const std::string_view rest = entry.substr(4);
        // Type names such as "Low shelf" contain single spaces, so only a double space ends the
        // type. "ON  LS Q  Fc ..." gives the type "LS Q" and words that start at "Fc".
        const std::size_t gap = rest.find("  ");
        if (gap == std::string_view::npos) {
            return tl::unexpected(malformed);
        }
        const std::string_view type = rest.substr(0, gap);
        const Words words(split_white_space(rest.substr(gap + 2)));
        if (auto read = rew_entry(imported, type, words, enabled); !read) {
            return tl::unexpected(read.error());
        }
    }
    return imported;
}

// The counterpart of rew_entry for the formatted layout: type names use underscores, the numbers
// stand in other fields, and the counts are exact, with no optional last field.
EntryResult formatted_entry(ImportedFilters& imported, std::string_view type, const Words& fields,
                            bool enabled) {
    const EntryReader read{imported, fields, enabled, Error{Error::FormattedRewSettings{}}};
    const std::size_t n = fields.count();
    // The first four fields describe the entry and its numbers follow. "1 True x PK 100 -3 1.4 y"
    // has eight fields and gives 1000, -30 and 1400; the eighth is required but not read.
    constexpr EntryLayout fgq{5, 6, 7, 0};
    if (type == "PK") {
        return n == 8 ? read.peak(fgq) : read.fail();
    }
    if (type == "LS" || type == "HS") {
        return n == 6 ? read.shelf_rbj(fgq, type == "LS" ? p::ShelfSide::Low : p::ShelfSide::High)
                      : read.fail();
    }
    if (type == "LS_Q" || type == "HS_Q") {
        return n == 7 ? read.shelf_q(fgq, type == "LS_Q" ? p::ShelfSide::Low : p::ShelfSide::High)
                      : read.fail();
    }
    if (type == "Low_shelf" || type == "High_shelf") {
        return n == 7 ? read.shelf_slope({5, 6, 0, 7}, type == "Low_shelf" ? p::ShelfSide::Low
                                                                           : p::ShelfSide::High)
                      : read.fail();
    }
    if (type == "Notch") {
        return n == 5 ? read.notch({5, 0, 0, 0}) : read.fail();
    }
    if (type == "Notch_Q") {
        // Q stands in field 7 here, and field 6 is counted but not read. The same holds for the
        // all-pass type below.
        return n == 7 ? read.notch({5, 0, 7, 0}) : read.fail();
    }
    if (type == "All_pass") {
        return n == 7 ? read.all_pass({5, 0, 7, 0}) : read.fail();
    }
    if (type == "L-T") {
        return n == 8 ? read.linkwitz_transform(5, 6, 7, 8) : read.fail();
    }
    if (type == "High_pass" || type == "Low_pass") {
        return n == 7 ? read.crossover(
                            type == "High_pass" ? CrossoverSide::HighPass : CrossoverSide::LowPass,
                            5, 6, 7)
                      : read.fail();
    }
    return read.unsupported(type);
}

// Reads a table with one entry per line. The second line must be exactly "Extended", entries start
// at the fourth, and the first empty line ends the table.
Result parse_formatted_rew(std::string_view text, bool skip_disabled) {
    const auto lines = lines_to_first_empty(text);
    const Error malformed{Error::FormattedRewSettings{}};
    if (lines.size() < 4 || lines[1] != "Extended") {
        return tl::unexpected(malformed);
    }
    ImportedFilters imported;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // The separator is chosen anew for each line: a comma if the line has one, otherwise a
        // space. With commas, spaces inside a field are kept.
        const char separator = line.find(',') != std::string_view::npos ? ',' : ' ';
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        while (true) {
            const std::size_t end = line.find(separator, start);
            const std::string_view piece = unicode_text::trim_white_space(
                line.substr(start, end == std::string_view::npos ? end : end - start));
            // Dropping empty pieces lets runs of spaces act as one separator. It also means that
            // an empty field between two commas holds no place, so the fields after it move down
            // by one.
            if (!piece.empty()) {
                pieces.push_back(piece);
            }
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
        const Words fields(std::move(pieces));
        // Fields 2 and 4 are read just below, before formatted_entry checks the exact count, so
        // four is the least that can be accepted.
        if (fields.count() < 4) {
            return tl::unexpected(malformed);
        }
        // Only the exact word "True" enables an entry; other text there counts as disabled and
        // isn't an error.
        const bool enabled = fields[2] == "True";
        const std::string_view type = fields[4];
        if (type == "None" || (skip_disabled && !enabled)) {
            continue;
        }
        if (auto read = formatted_entry(imported, type, fields, enabled); !read) {
            return tl::unexpected(read.error());
        }
    }
    return imported;
}

}  // namespace

namespace {

// Chooses the parser from the very first bytes, so leading white space makes a file unrecognised.
// Only the REW parsers get skip_disabled, since coefficient files carry no on or off state.
tl::expected<ImportedFilters, EqImportError> parse_dialect(std::string_view text,
                                                           bool skip_disabled) {
    if (text.starts_with("biquad")) {
        return parse_minidsp(text);
    }
    if (text.starts_with("Filter")) {
        return parse_rew(text, skip_disabled);
    }
    if (text.starts_with("Notes")) {
        return parse_formatted_rew(text, skip_disabled);
    }
    // Coefficient lists have no heading, so the first two bytes must form a number on their own,
    // as "0.", "-1" and ".5" do. The boundary check keeps the cut from splitting a character.
    if (text.size() < 2 || !is_char_boundary(text, 2) || !parse_number(text.substr(0, 2))) {
        return tl::unexpected(Error{Error::UnrecognisedFormat{}});
    }
    return parse_sigma_studio(text);
}

}  // namespace

// The entry point for text already in memory. It returns either the complete import or one error;
// going over the limit discards everything that was parsed instead of cutting the list short.
tl::expected<ImportedFilters, EqImportError> parse_eq_filter_text(std::string_view text,
                                                                  bool skip_disabled) {
    auto parsed = parse_dialect(text, skip_disabled);
    if (!parsed) {
        return parsed;
    }
    // Coefficient files are counted in sections: their filters are groups of four.
    const bool sections = !text.starts_with("Filter") && !text.starts_with("Notes");
    // Skipped entries count towards the limit as well. The crossovers kept in the high-pass and
    // low-pass slots don't, because only the skipped and filters lists are counted.
    std::size_t count = parsed->skipped.size();
    for (const auto& filter : parsed->filters) {
        const auto* custom = std::get_if<p::Custom>(&filter.kind);
        // Five miniDSP sections without an identity become two filters, of four and one, but count
        // as 5. In a REW file each filter counts as 1.
        count += sections && custom != nullptr ? custom->sections.size() : 1;
    }
    if (count > eq_import_filter_limit) {
        return tl::unexpected(
            Error{Error::TooManyFilters{count, eq_import_filter_limit, sections}});
    }
    return parsed;
}

// Gives the message for the user, or nullopt for a cancelled import, where there is nothing to
// report. Each kind of error has its own lambda, so a new kind needs one here and in debug_text
// before the visits compile. The return types are spelt out because std::visit needs them all to
// be the same.
std::optional<std::string> eq_import_error_text(const EqImportError& error) {
    using E = EqImportError;
    const std::optional<std::string> detail = std::visit(
        quorvane::Overloaded{
            [](const E::MiniDspBiquads&) -> std::optional<std::string> {
                return "Attempted to parse the file as raw biquad coefficients in miniDSP "
                       "format, but the file was malformed.";
            },
            [](const E::SigmaStudioBiquads&) -> std::optional<std::string> {
                return "Attempted to parse the file as raw biquad coefficients in Sigma Studio "
                       "format, but the file was malformed.";
            },
            [](const E::RewSettings& e) -> std::optional<std::string> {
                // Without an equaliser the layout itself was wrong. With one, the eighth line held
                // something other than the expected text and is quoted.
                if (!e.equaliser) {
                    return "Attempted to parse the file as EQ filter settings from REW, but the "
                           "file was malformed.";
                }
                return fmt::format(
                    "Attempted to parse the file as EQ filter settings from REW, but an invalid "
                    "equaliser was found: \"{}\".\n\nMake sure that you design your filters "
                    "specifiying a \"Generic\" manufacturer and \"Extended\" model.",
                    *e.equaliser);
            },
            [](const E::FormattedRewSettings&) -> std::optional<std::string> {
                return "Attempted to parse the file as formatted EQ filter settings from REW, but "
                       "the file was malformed.";
            },
            [](const E::UnrecognisedFormat&) -> std::optional<std::string> {
                return "Unable to identify the format of the given file.";
            },
            [](const E::TooManyFilters& e) -> std::optional<std::string> {
                return fmt::format("The file holds {} {}, but at most {} can be imported.",
                                   grouped(e.count), e.sections ? "biquad sections" : "filters",
                                   grouped(e.limit));
            },
            [](const E::Read&) -> std::optional<std::string> {
                return "Unable to read the filter file from disk";
            },
            [](const E::Cancelled&) -> std::optional<std::string> { return std::nullopt; },
            [](const E::NotUtf8&) -> std::optional<std::string> {
                return "Error parsing the file as valid UTF-8 text encoding.";
            },
            [](const E::DialogFailed& e) -> std::optional<std::string> {
                return dialog_error_text(e.error);
            },
        },
        error.value);
    if (!detail) {
        return std::nullopt;
    }
    return fmt::format("There was an error importing your filters.\n\n{}", *detail);
}

// Gives a compact form of the error that names its kind and its values. Unlike
// eq_import_error_text, it has text for a cancelled import and includes the underlying text of a
// read error.
std::string debug_text(const EqImportError& error) {
    using E = EqImportError;
    return std::visit(
        quorvane::Overloaded{
            [](const E::MiniDspBiquads&) { return std::string{"MiniDspBiquads"}; },
            [](const E::SigmaStudioBiquads&) { return std::string{"SigmaStudioBiquads"}; },
            [](const E::RewSettings& e) {
                // The {:?} format puts the string in quotes and escapes special characters, so
                // line breaks or quotes from the file can't blur where the value ends.
                return e.equaliser ? fmt::format("RewSettings(Some({:?}))", *e.equaliser)
                                   : std::string{"RewSettings(None)"};
            },
            [](const E::FormattedRewSettings&) { return std::string{"FormattedRewSettings"}; },
            [](const E::UnrecognisedFormat&) { return std::string{"UnrecognisedFormat"}; },
            [](const E::TooManyFilters& e) {
                return fmt::format("TooManyFilters({}, {}, {})", e.count, e.limit,
                                   e.sections ? "sections" : "filters");
            },
            [](const E::Read& e) {
                // A read error may come without a cause, in which case the result is Read("").
                return fmt::format("Read({:?})", e.error ? e.error->text : std::string{});
            },
            [](const E::Cancelled&) { return std::string{"Cancelled"}; },
            [](const E::NotUtf8&) { return std::string{"NotUtf8"}; },
            [](const E::DialogFailed& e) {
                return fmt::format("DialogFailed({:?})", dialog_error_text(e.error));
            },
        },
        error.value);
}

}  // namespace quorvane::file_ops
