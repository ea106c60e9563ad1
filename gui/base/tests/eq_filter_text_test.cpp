/*
 * Exercises parse_eq_filter_text, which picks a dialect from the text and yields either imported
 * filters or an error, and eq_import_error_text, which words that error for the user. Most tests
 * build a small text with a helper and pass it through filters_of or error_of, which record a
 * failure when the outcome is the wrong kind and still return something comparable. The fixture
 * tests read files below the directory named by QUORVANE_TEST_DATA. Expected frequencies and gains
 * are in tenths of a hertz and of a decibel, and Q is in thousandths, so 63.5 Hz, -4.2 dB and Q 4
 * read 635, -42 and 4000.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/file_ops/eq_filter_text.hpp>

#include "temp_dir.hpp"

namespace quorvane::file_ops {
namespace {

namespace p = dsp_protocol::profile;
using E = EqImportError;
using S = SkippedFilter;

// Without the environment variable the path becomes relative to the working directory. A missing
// or empty file is reported with EXPECT, since the ASSERT macros cannot be used in a function that
// returns a value; the caller then carries on with an empty text.
std::string fixture(const std::string& name) {
    const char* root = std::getenv("QUORVANE_TEST_DATA");
    const std::filesystem::path path = std::filesystem::path(root ? root : "") / "eq_import" / name;
    const std::string text = read_text(path);
    EXPECT_FALSE(text.empty()) << "missing fixture " << path;
    return text;
}

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". The input must have
// plain line feeds, or the carriage returns would be doubled.
std::string windows_line_ends(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

p::EqFilter custom(std::vector<p::Section> sections) {
    return p::EqFilter{true, p::Custom{std::move(sections)}};
}

// Narrows the values to single precision, the form in which sections are stored, so that expected
// and parsed coefficients can be compared for exact equality.
p::Section section(double b0, double b1, double b2, double a1, double a2) {
    return p::Section{static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2),
                      static_cast<float>(a1), static_cast<float>(a2)};
}

// Asking a successful result for its error is not allowed, so a text that unexpectedly parses
// yields Cancelled instead. No parsing test expects that variant, so the caller's comparison fails
// as well.
EqImportError error_of(std::string_view text, bool skip_disabled = false) {
    const auto result = parse_eq_filter_text(text, skip_disabled);
    EXPECT_FALSE(result.has_value()) << text;
    return result ? EqImportError{E::Cancelled{}} : result.error();
}

// The message after << is evaluated only when the check fails, so error() is not called on a
// successful result. A failed parse returns an empty import, which would equal an expected empty
// one; the recorded failure is what still fails such a test.
ImportedFilters filters_of(std::string_view text, bool skip_disabled = false) {
    auto result = parse_eq_filter_text(text, skip_disabled);
    EXPECT_TRUE(result.has_value()) << text << "\n-> " << debug_text(result.error());
    return result ? *result : ImportedFilters{};
}

// ---------------------------------------------------------------------------------------------
// Fixtures of each dialect, with both line ends

TEST(EqFilterTextFixtures, MiniDspBlocksCutIntoCustomFilters) {
    // Two filters of one section each, not one filter of two: sections are grouped by four and a
    // group is cut at its first identity section. The last two coefficients have the opposite sign
    // to the one in the file.
    const ImportedFilters expected{
        {custom({section(1.0012345, -1.9876543, 0.98765, -1.9876543, 0.98888)}),
         custom({section(0.997, -1.5, 0.75, 1.25, -0.5)})},
        {},
        std::nullopt,
        std::nullopt};
    const std::string unix_text = fixture("minidsp.txt");
    EXPECT_EQ(filters_of(unix_text), expected);
    EXPECT_EQ(filters_of(windows_line_ends(unix_text)), expected);
}

TEST(EqFilterTextFixtures, SigmaStudioValuesInGroupsOfFive) {
    // The second section is the identity: the group keeps only the first, the third is dropped
    // though it is not the identity; the two values left over and the lines after the empty
    // line are ignored.
    const ImportedFilters expected{
        {custom({section(1.0012345, -1.9876543, 0.98765, 1.9876543, -0.98888)})}, {}, {}, {}};
    EXPECT_EQ(filters_of(fixture("sigma_studio.txt")), expected);
    EXPECT_EQ(filters_of(fixture("sigma_studio_windows.txt")), expected);
}

// Builds an enabled crossover with the frequency in tenths of a hertz, so 300 stands for 30 Hz.
p::CrossoverFilter crossover(p::CrossoverShape shape, p::Slope slope, std::uint32_t frequency) {
    return p::CrossoverFilter{true, shape, slope, frequency};
}

TEST(EqFilterTextFixtures, RewSettingsEveryKind) {
    // Kinds that look alike in the text end up as different types, depending on whether the entry
    // gives a Q, a slope or neither. The notch at 500 shows the value used when the entry has no
    // Q, 30000, while the one at 600 has its own.
    const std::vector<p::EqFilter> filters{
        {true, p::Peq{635, -42, 4000}},
        {false, p::Peq{1200, 20, 1500}},
        {true, p::ShelfRbj{800, 30, p::ShelfSide::Low}},
        {true, p::ShelfQ{80000, -25, 707, p::ShelfSide::High}},
        {true, p::Shelf{1000, 30, p::Slope::Order2, p::ShelfSide::Low}},
        {true, p::Notch{500, 30000}},
        {true, p::AllPassQ{2000, 500}},
        {true, p::LinkwitzTransform{300, 707, 200, 500}},
        {true, p::Notch{600, 10000}},
    };
    // Crossovers go to their own high pass and low pass places and do not appear among the
    // filters. Entries that cannot be used are listed as skipped, yet do not fail the import.
    const ImportedFilters expected{filters,
                                   {S{S::ExtraHighPass{}}, S{S::Unsupported{"Modal"}}},
                                   crossover(p::Butterworth{}, p::Slope::Order4, 300),
                                   crossover(p::LinkwitzRiley{}, p::Slope::Order2, 25000)};
    EXPECT_EQ(filters_of(fixture("rew.txt")), expected);
    EXPECT_EQ(filters_of(fixture("rew_windows.txt")), expected);

    // Skipping disabled entries leaves the switched-off peak out.
    ImportedFilters skipping = expected;
    // Index 1 is the 120 Hz peak, the only disabled entry. The skipped list and both crossovers
    // must come out unchanged.
    skipping.filters.erase(skipping.filters.begin() + 1);
    EXPECT_EQ(filters_of(fixture("rew.txt"), true), skipping);
    EXPECT_EQ(filters_of(fixture("rew_windows.txt"), true), skipping);
}

TEST(EqFilterTextFixtures, FormattedRewSettingsEveryKind) {
    const std::vector<p::EqFilter> filters{
        {true, p::Peq{635, -42, 4000}},
        {false, p::Peq{1200, 20, 1500}},
        {true, p::ShelfRbj{800, 30, p::ShelfSide::Low}},
        {true, p::ShelfQ{80000, -25, 707, p::ShelfSide::High}},
        {true, p::Shelf{1000, 30, p::Slope::Order2, p::ShelfSide::Low}},
        {true, p::Notch{500, 30000}},
        {true, p::Notch{600, 10000}},
        {true, p::AllPassQ{2000, 500}},
        {true, p::LinkwitzTransform{300, 707, 200, 500}},
        {true, p::Peq{10000, -10, 1000}},
    };
    // Same two crossovers as in the other REW fixture, but here the surplus entry is a low pass.
    const ImportedFilters expected{filters,
                                   {S{S::ExtraLowPass{}}, S{S::Unsupported{"Modal"}}},
                                   crossover(p::Butterworth{}, p::Slope::Order4, 300),
                                   crossover(p::LinkwitzRiley{}, p::Slope::Order2, 25000)};
    const std::string text = fixture("formatted_rew.txt");
    EXPECT_EQ(filters_of(text), expected);
    EXPECT_EQ(filters_of(windows_line_ends(text)), expected);

    ImportedFilters skipping = expected;
    // Again the 120 Hz peak at index 1 is the only disabled entry.
    skipping.filters.erase(skipping.filters.begin() + 1);
    EXPECT_EQ(filters_of(text, true), skipping);
}

// ---------------------------------------------------------------------------------------------
// Dialect choice

TEST(EqFilterTextDialect, UnrecognisedTexts) {
    const std::string minidsp = fixture("minidsp.txt");
    // The choice rests on the very start of the text. "1\n0.5\n" is refused because its first two
    // bytes, a digit and a line feed, are no number, and a valid miniDSP file is refused once a
    // byte order mark or a space stands before it. "1\xC3\xA9" puts the second byte in the middle
    // of a character, which must end in this error too.
    for (const std::string& text :
         {std::string{}, std::string{"1"}, std::string{"1\n0.5\n"}, std::string{"x1\n"},
          std::string{"\xEF\xBB\xBF"} + minidsp, std::string{"\xC3\xA9"}, std::string{"1\xC3\xA9"},
          std::string{" biquad1,"}}) {
        EXPECT_EQ(error_of(text), E{E::UnrecognisedFormat{}}) << text;
    }
    // Two bytes forming a number pick the Sigma Studio reader, whatever follows.
    EXPECT_EQ(error_of("0.5x\n"), E{E::SigmaStudioBiquads{}});
    // Five values make one section, and so one filter. Both "0." and ".5" count as a number for
    // the choice.
    EXPECT_EQ(filters_of("0.5\n0\n0\n0\n0\n").filters.size(), 1U);
    EXPECT_EQ(filters_of(".5\n0\n0\n0\n0\n").filters.size(), 1U);
}

// ---------------------------------------------------------------------------------------------
// Coefficient dialects

std::string minidsp_block(const std::string& b0, const std::string& tail = ",") {
    // The tail follows all five coefficients but not the header line, so one argument can spoil
    // every value at once while b0 alone can be varied separately.
    return "biquad1,\nb0=" + b0 + tail + "\nb1=0.5" + tail + "\nb2=0.25" + tail + "\na1=-0.5" +
           tail + "\na2=0.1" + tail + "\n";
}

TEST(EqFilterTextMiniDsp, OneBlockNegatesTheFeedback) {
    // The text has a1=-0.5 and a2=0.1, which must come out as 0.5 and -0.1; the three b values
    // keep their signs.
    EXPECT_EQ(filters_of(minidsp_block("1.0")).filters,
              std::vector{custom({section(1.0, 0.5, 0.25, 0.5, -0.1)})});
}

TEST(EqFilterTextMiniDsp, MalformedBlocks) {
    for (const std::string& text : {
             minidsp_block("1.0") + "\n",              // a trailing empty line begins a short block
             minidsp_block("1.0", ", "),               // the comma before a space stays
             minidsp_block("1.0 0"),                   // not one number
             minidsp_block("nan"),                     // not finite
             minidsp_block("1e39"),                    // not finite in single precision
             std::string{"biquad1,\nb0 1.0,\n"},       // no "="
             std::string{"biquad1,\nb0=1,\nb1=0,\n"},  // short block
         }) {
        EXPECT_EQ(error_of(text), E{E::MiniDspBiquads{}}) << text;
    }
}

TEST(EqFilterTextCoefficients, SectionsGroupedByFour) {
    std::string twelve;
    for (int i = 0; i < 12; ++i) {
        // With b0 at 0.5 the section is not the identity, so no group is cut short and the counts
        // depend on the grouping by four alone: 12 sections give 3 full filters.
        twelve += "0.5\n0.25\n0\n0\n0\n";
    }
    const auto result = filters_of(twelve);
    ASSERT_EQ(result.filters.size(), 3U);
    for (const auto& filter : result.filters) {
        EXPECT_EQ(std::get<p::Custom>(filter.kind).sections.size(), 4U);
    }

    std::string five;
    for (int i = 0; i < 5; ++i) {
        five += "0.5\n0.25\n0\n0\n0\n";
    }
    const auto grouped = filters_of(five);
    // Five sections fill one group of four and leave a second filter with the single section left
    // over.
    ASSERT_EQ(grouped.filters.size(), 2U);
    EXPECT_EQ(std::get<p::Custom>(grouped.filters[0].kind).sections.size(), 4U);
    EXPECT_EQ(std::get<p::Custom>(grouped.filters[1].kind).sections.size(), 1U);

    // A group that starts with the identity gives nothing, and that is no failure.
    EXPECT_EQ(filters_of("1.0\n0\n0\n0\n0\n0.5\n0\n0\n0\n0\n").filters.size(), 0U);
}

TEST(EqFilterTextSigmaStudio, ValuesAsWritten) {
    // Lines must be a number and nothing else. A trailing space, a decimal comma and an infinite
    // value each spoil the whole file, not just their own section.
    EXPECT_EQ(error_of("0.5 \n0\n0\n0\n0\n"), E{E::SigmaStudioBiquads{}});  // trailing space
    EXPECT_EQ(error_of("0.5\n1,0\n0\n0\n0\n"), E{E::SigmaStudioBiquads{}});
    EXPECT_EQ(error_of("0.5\ninf\n0\n0\n0\n"), E{E::SigmaStudioBiquads{}});
    // Signs, exponents and a bare trailing point are all accepted. The feedback values stay as
    // written, so -3E0 remains -3, whereas the miniDSP reader would flip it.
    EXPECT_EQ(filters_of("-0.5\n+1.5e-1\n2.\n-3E0\n0.25\n").filters,
              std::vector{custom({section(-0.5, 0.15, 2.0, -3.0, 0.25)})});
}

// ---------------------------------------------------------------------------------------------
// REW filter settings

std::string rew_text(const std::string& entries, const std::string& equaliser =
                                                     "Equaliser: "
                                                     "Extended") {
    // Lays out nine header lines, with the equaliser on the eighth and entries from the tenth on.
    // The entries must bring their own line ends.
    return "Filter Settings file\n\nRoom EQ V5.20\nDated: today\n\nNotes:\n\n" + equaliser +
           "\ntoday\n" + entries;
}

TEST(EqFilterTextRew, HeaderChecks) {
    // The text stops before the equaliser line, so the error names none. A wrong equaliser is
    // quoted in full in the error, because the dialog shows it to the user.
    EXPECT_EQ(error_of("Filter Settings file\n\n\n\n\n\n\n"), E{E::RewSettings{}});
    EXPECT_EQ(error_of(rew_text("", "Equaliser: Generic")),
              E{E::RewSettings{"Equaliser: Generic"}});
    // A correct header without entries is a valid import that holds nothing.
    EXPECT_EQ(filters_of(rew_text("")), ImportedFilters{});
}

TEST(EqFilterTextRew, EntriesEndAtTheFirstOtherLine) {
    // "Notes" is not a filter line, so reading stops there without an error and the 60 Hz notch is
    // not imported. The first notch has no Q in the text and gets 30000.
    const auto result = filters_of(
        rew_text("Filter  1: ON  Notch    Fc   50.00 Hz\nNotes\nFilter  2: ON  Notch    Fc   "
                 "60.00 Hz\n"));
    EXPECT_EQ(result.filters, (std::vector<p::EqFilter>{{true, p::Notch{500, 30000}}}));
}

TEST(EqFilterTextRew, WordRules) {
    struct Case {
        std::string entry;
        std::optional<p::EqFilter> filter;  // none: the import fails
    };
    // Frequency and gain are cut to tenths: 9.99 Hz becomes 99 and falls below the range, and
    // 30.09 dB becomes 300 and passes, while 30.1 dB gives 301 and fails. Q is rounded to
    // thousandths instead, so 0.0995 becomes 100 and passes while 0.0994 becomes 99 and fails. A
    // gain that is not a number reads as 0. Slopes count 6 dB for each order, so 48 gives Order8
    // and 9 fits none. Only an exact "ON" enables an entry; "on" leaves it disabled.
    const Case cases[] = {
        {"ON  PK       Fc   9.99 Hz  Gain  0.0 dB  Q  1.0", std::nullopt},  // 99 tenths
        {"ON  PK       Fc   10.5 Hz  Gain  0.0 dB  Q  1.0",
         p::EqFilter{true, p::Peq{105, 0, 1000}}},
        {"ON  PK       Fc   -0 Hz  Gain  0.0 dB  Q  1.0", std::nullopt},
        {"ON  PK       Fc   40000 Hz  Gain  -120.05 dB  Q  0.1",
         p::EqFilter{true, p::Peq{400000, -1200, 100}}},
        {"ON  PK       Fc   40000.1 Hz  Gain  0 dB  Q  1", std::nullopt},
        {"ON  PK       Fc   100 Hz  Gain  30.09 dB  Q  50",
         p::EqFilter{true, p::Peq{1000, 300, 50000}}},
        {"ON  PK       Fc   100 Hz  Gain  30.1 dB  Q  1", std::nullopt},
        {"ON  PK       Fc   100 Hz  Gain  0 dB  Q  0.0995",
         p::EqFilter{true, p::Peq{1000, 0, 100}}},
        {"ON  PK       Fc   100 Hz  Gain  0 dB  Q  0.0994", std::nullopt},
        {"ON  PK       Fc   100 Hz  Gain  0 dB  Q  -1", std::nullopt},
        {"ON  PK       Fc   1e2 Hz  Gain  nan dB  Q  1", p::EqFilter{true, p::Peq{1000, 0, 1000}}},
        {"ON  PK       Fc   100 Hz  Gain  0 dB", std::nullopt},  // seven words
        {"ON  PK       Fc   1,000 Hz  Gain  0 dB  Q  1", std::nullopt},
        {"ON  Low shelf  Fc 100 Hz Gain 3 dB Slope 12dB/Oct",
         p::EqFilter{true, p::Shelf{1000, 30, p::Slope::Order2, p::ShelfSide::Low}}},
        {"ON  High shelf  Fc 100 Hz Gain 3 dB Slope 48dB/OctdB/Oct",
         p::EqFilter{true, p::Shelf{1000, 30, p::Slope::Order8, p::ShelfSide::High}}},
        {"ON  Low shelf  Fc 100 Hz Gain 3 dB Slope dB/Oct", std::nullopt},
        {"ON  Low shelf  Fc 100 Hz Gain 3 dB Slope 9dB/Oct", std::nullopt},
        {"ON", std::nullopt},      // shorter than four bytes
        {"ON  PK", std::nullopt},  // no two spaces after the state
        {"OFF PK       Fc   100 Hz  Gain  0 dB  Q  1", p::EqFilter{false, p::Peq{1000, 0, 1000}}},
        {"on  PK       Fc   100 Hz  Gain  0 dB  Q  1", p::EqFilter{false, p::Peq{1000, 0, 1000}}},
    };
    for (const auto& [entry, filter] : cases) {
        const auto result = parse_eq_filter_text(rew_text("Filter  1: " + entry + "\n"), false);
        if (filter) {
            ASSERT_TRUE(result.has_value()) << entry;
            EXPECT_EQ(result->filters, std::vector{*filter}) << entry;
        } else {
            // Compares the whole result, so the error must also carry no equaliser name.
            EXPECT_EQ(result, tl::unexpected(E{E::RewSettings{}})) << entry;
        }
    }
    // A filter line without the colon after its number fails the import; it does not merely end
    // the list as an unrelated line does.
    EXPECT_EQ(error_of(rew_text("Filter 1 ON  Notch  Fc 50 Hz\n")), E{E::RewSettings{}});
}

TEST(EqFilterTextRew, CrossoversKeepTheFirstOfEachSide) {
    // Butterworth at 24 dB per octave is 24 / 6 = Order4. The Linkwitz-Riley entry below gives 48
    // dB, order 8, but is stored as Order4, since that shape is two equal Butterworth halves in
    // series.
    const std::string hp = "ON  High pass  Fc 30 Hz Shape BU Slope 24dB/Oct\n";
    const std::string lp = "ON  Low pass  Fc 3000 Hz Shape L-R Slope 48 dB/Oct\n";
    const auto result =
        filters_of(rew_text("Filter 1: " + hp + "Filter 2: " + lp + "Filter 3: " + hp +
                            "Filter 4: ON  XO  x\nFilter 5: " + lp + "Filter 6: " + lp));
    // Skipped entries do not follow the order of the file: the extra high pass comes first there
    // but second here. Repeats are merged, so the two surplus low passes leave a single entry.
    EXPECT_EQ(result.skipped,
              (std::vector{S{S::ExtraLowPass{}}, S{S::ExtraHighPass{}}, S{S::Unsupported{"XO"}}}));
    EXPECT_EQ(result.high_pass, crossover(p::Butterworth{}, p::Slope::Order4, 300));
    EXPECT_EQ(result.low_pass, crossover(p::LinkwitzRiley{}, p::Slope::Order4, 30000));
    EXPECT_TRUE(result.filters.empty());

    // A dropped extra entry is still checked, and refused when wrong.
    EXPECT_EQ(error_of(rew_text("Filter 1: " + hp +
                                "Filter 2: ON  High pass  Fc 30 Hz Shape L-R Slope 18dB/Oct\n")),
              E{E::RewSettings{}});
    EXPECT_EQ(error_of(rew_text("Filter 1: ON  High pass  Fc 30 Hz Shape CH Slope 12dB/Oct\n")),
              E{E::RewSettings{}});
}

TEST(EqFilterTextRew, DisabledAndNoneEntries) {
    const std::string entries =
        "Filter 1: OFF PK       Fc 100 Hz  Gain 1 dB  Q 1\nFilter 2: OFF None\nFilter 3: ON  "
        "None\n";
    // "None" entries add no filter whether on or off, and they are not reported as skipped either,
    // since nothing was lost.
    const auto imported = filters_of(rew_text(entries));
    EXPECT_EQ(imported.filters, (std::vector<p::EqFilter>{{false, p::Peq{1000, 10, 1000}}}));
    EXPECT_TRUE(imported.skipped.empty());
    // A disabled entry is left out before it is examined when skipping; otherwise it is read.
    EXPECT_EQ(filters_of(rew_text("Filter 1: OFF Weird\n"), true), ImportedFilters{});
    // The same entry fails the import once it is read, because its type is not followed by the two
    // spaces that should end it.
    EXPECT_EQ(error_of(rew_text("Filter 1: OFF Weird\n")), E{E::RewSettings{}});
}

TEST(EqFilterTextRew, EmptyTypeIsUnsupported) {
    // The state takes four bytes, "ON" and two spaces. Two more spaces follow at once and end the
    // type, which is therefore empty; it is reported as unsupported and does not fail the import.
    const auto imported = filters_of(rew_text("Filter 1: ON    Fc 100 Hz\n"));
    EXPECT_EQ(imported.skipped, std::vector{S{S::Unsupported{""}}});
}

// ---------------------------------------------------------------------------------------------
// Formatted REW filter settings

std::string formatted_text(const std::string& entries) {
    // Three lines come before the entries: the notes, the equaliser model and the column names.
    return "Notes:x\nExtended\nNumber,Enabled,Control,Type\n" + entries;
}

TEST(EqFilterTextFormattedRew, Fields) {
    // The fourth field is the type, followed by frequency, gain and Q. The "x" in the third and
    // eighth fields shows that their content is not checked.
    EXPECT_EQ(filters_of(formatted_text("1,True,x,PK,100,-3,2,x\n")).filters,
              (std::vector<p::EqFilter>{{true, p::Peq{1000, -30, 2000}}}));
    // Only "True" with a capital enables the filter. "true" is no error but gives a disabled one,
    // which the skipping import then leaves out.
    EXPECT_EQ(filters_of(formatted_text("1,true,x,PK,100,-3,2,x\n")).filters,
              (std::vector<p::EqFilter>{{false, p::Peq{1000, -30, 2000}}}));
    EXPECT_TRUE(filters_of(formatted_text("1,true,x,PK,100,-3,2,x\n"), true).filters.empty());
    // Runs of spaces separate fields just as commas do, and spaces around a comma do not create
    // empty fields.
    EXPECT_EQ(filters_of(formatted_text("1  True x   PK 100 -3 2 x\n")).filters,
              (std::vector<p::EqFilter>{{true, p::Peq{1000, -30, 2000}}}));
    EXPECT_EQ(filters_of(formatted_text("1, True , x , PK , 100 , -3 , 2 , x\n")).filters,
              (std::vector<p::EqFilter>{{true, p::Peq{1000, -30, 2000}}}));
}

TEST(EqFilterTextFormattedRew, Malformed) {
    // A file with only the header lines is refused, unlike in the plain REW dialect, where it
    // gives an empty import. An empty line before "Extended" ends the search for the model. A peak
    // needs its eighth field to be present even though the content is ignored.
    for (const std::string& text : {
             std::string{"Notes\nExtended\nheader\n"},  // three lines
             std::string{"Notes\nGeneric\nh\n1,True,x,PK,100,-3,2,x\n"},
             std::string{"Notes\n\nExtended\nh\n1,True,x,PK,100,-3,2,x\n"},  // stops at empty
             formatted_text("1,True,PK\n"),             // fewer than four fields
             formatted_text("1,True,x,PK,100,-3,2\n"),  // seven fields for a peak
             formatted_text("1,True,x,PK,5,-3,2,x\n"),  // frequency below range
             formatted_text("1,True,x,High_pass,30,BU,7\n"),
         }) {
        EXPECT_EQ(error_of(text), E{E::FormattedRewSettings{}}) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Error dialog texts

TEST(EqImportErrorText, EveryVariant) {
    const std::string head = "There was an error importing your filters.\n\n";
    // Cancelled has no text at all, so no dialog is due. The read error keeps the system's message
    // out of the dialog. TooManyFilters is covered by the limit test below.
    const std::pair<EqImportError, std::optional<std::string>> cases[] = {
        {E{E::MiniDspBiquads{}},
         head + "Attempted to parse the file as raw biquad coefficients in miniDSP format, but "
                "the file was malformed."},
        {E{E::SigmaStudioBiquads{}},
         head + "Attempted to parse the file as raw biquad coefficients in Sigma Studio format, "
                "but the file was malformed."},
        {E{E::RewSettings{}}, head + "Attempted to parse the file as EQ filter settings from REW, "
                                     "but the file was malformed."},
        {E{E::RewSettings{"Equaliser: Generic"}},
         head + "Attempted to parse the file as EQ filter settings from REW, but an invalid "
                "equaliser was found: \"Equaliser: Generic\".\n\nMake sure that you design your "
                "filters specifiying a \"Generic\" manufacturer and \"Extended\" model."},
        {E{E::FormattedRewSettings{}},
         head + "Attempted to parse the file as formatted EQ filter settings from REW, but the "
                "file was malformed."},
        {E{E::UnrecognisedFormat{}}, head + "Unable to identify the format of the given file."},
        {E{E::Read{std::make_shared<const IoError>(IoError{2, "No such file"})}},
         head + "Unable to read the filter file from disk"},
        {E{E::Cancelled{}}, std::nullopt},
        {E{E::NotUtf8{}}, head + "Error parsing the file as valid UTF-8 text encoding."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(eq_import_error_text(error), text) << debug_text(error);
    }
}

// An import of more filters (or, for coefficient files, biquad sections) than the limit is
// refused whole; up to the limit it is read as before.
TEST(EqImportLimit, MoreFiltersOrSectionsThanTheLimitAreRefusedWithTheirCount) {
    const auto rew = [](std::size_t count) {
        std::string text =
            "Filter Settings file\n\nRoom EQ V5.20\nDated: Mar 12, 2024 10:15:00 AM\n\nNotes:\n\n"
            "Equaliser: Extended\nMar 12, 2024 10:15:00 AM\n";
        for (std::size_t i = 0; i < count; ++i) {
            text += fmt::format("Filter {}: ON  PK       Fc   63.50 Hz  Gain  -4.20 dB  Q  4.000\n",
                                i + 1);
        }
        return text;
    };
    const auto biquads = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            // None of these sections is the identity, so all of them survive the grouping and can
            // be counted in the result.
            text += fmt::format("biquad{},\nb0=0.5,\nb1=0.1,\nb2=0.1,\na1=0.1,\na2=0.1,\n", i + 1);
        }
        return text;
    };
    const std::size_t limit = eq_import_filter_limit;
    // The counts and dialog texts below are written out for a limit of 1,000 and would be wrong
    // for another.
    ASSERT_EQ(limit, 1'000U);
    const auto at_limit = parse_eq_filter_text(rew(limit), false);
    ASSERT_TRUE(at_limit) << debug_text(at_limit.error());
    EXPECT_EQ(at_limit->filters.size(), limit);
    const auto sections_at_limit = parse_eq_filter_text(biquads(limit), false);
    ASSERT_TRUE(sections_at_limit) << debug_text(sections_at_limit.error());
    // The limit applies to sections before they are grouped: 1,000 sections are allowed and become
    // 1,000 / 4 = 250 filters.
    EXPECT_EQ(sections_at_limit->filters.size(), limit / 4);

    const auto over = parse_eq_filter_text(rew(limit + 1), false);
    ASSERT_FALSE(over);
    // The error holds the number found and the limit; the false goes with a message that speaks of
    // filters and not of biquad sections.
    EXPECT_EQ(over.error(), (E{E::TooManyFilters{1'001, 1'000, false}}));
    EXPECT_EQ(eq_import_error_text(over.error()),
              "There was an error importing your filters.\n\nThe file holds 1,001 filters, but "
              "at most 1,000 can be imported.");
    // 12,500 * 4 = 50,000 sections. The message must give that full number, so counting may not
    // stop at the first one over the limit, and it must count sections, not the filters they would
    // form.
    const auto sections_over = parse_eq_filter_text(biquads(12'500 * 4), false);
    ASSERT_FALSE(sections_over);
    EXPECT_EQ(eq_import_error_text(sections_over.error()),
              "There was an error importing your filters.\n\nThe file holds 50,000 biquad "
              "sections, but at most 1,000 can be imported.");
}

}  // namespace
}  // namespace quorvane::file_ops
