// Fixed-point document numbers: exact from their own text, written back to the same count.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/document/decimal.hpp>
#include <json/number_text.hpp>

namespace {

using dsp_protocol::profile::document::coefficient_text;
using dsp_protocol::profile::document::DecimalRule;
using dsp_protocol::profile::document::fixed_point_text;
using dsp_protocol::profile::document::plain_number_text;
using dsp_protocol::profile::document::read_fixed_point;
using dsp_protocol::profile::document::scientific_number_text;
using json::float_description;

// A text that must be read, with the whole number of rule units it stands for: 12.3 by tenths is
// 123, and 0.707 by thousandths is 707.
struct Accepted {
    const char* text;
    DecimalRule rule;
    std::int64_t count;
};

// The count depends on the value and not on its spelling: 12.3, 12.30 and 1.23e1 all give 123.
// Negative zero gives plain 0, as an integer count has no signed zero. The largest magnitudes here
// stay just below 1e12, which the refusal test shows to be out of range.
TEST(DocumentDecimal, ReadsTheCountFromTheNumbersOwnText) {
    const Accepted cases[] = {
        {"12.3", DecimalRule::Tenths, 123},
        {"12.30", DecimalRule::Tenths, 123},
        {"1.23e1", DecimalRule::Tenths, 123},
        {"1.25", DecimalRule::Hundredths, 125},
        {"0.707", DecimalRule::Thousandths, 707},
        {"1000", DecimalRule::Tenths, 10000},
        {"1e3", DecimalRule::Tenths, 10000},
        {"-0", DecimalRule::Tenths, 0},
        {"-0.0", DecimalRule::Thousandths, 0},
        {"0e-400", DecimalRule::Tenths, 0},
        {"-3.5", DecimalRule::Tenths, -35},
        {"999999999999.9", DecimalRule::Tenths, 9999999999999},
        {"-999999999999.999", DecimalRule::Thousandths, -999999999999999},
        {"125E-2", DecimalRule::Hundredths, 125},
        {"0.01e2", DecimalRule::Tenths, 10},
        // Digits beyond what a double holds are lost before any check: these are the doubles
        // 0.3, 12.3 and 0.707 that tools printing 17 significant digits write.
        {"0.30000000000000001", DecimalRule::Tenths, 3},
        {"12.300000000000001", DecimalRule::Tenths, 123},
        {"0.70699999999999996", DecimalRule::Thousandths, 707},
        {"-3.5000000000000000001e0", DecimalRule::Tenths, -35},
        // Too small for a double is zero.
        {"1e-400", DecimalRule::Tenths, 0},
        {"-1e-999999999", DecimalRule::Hundredths, 0},
    };
    for (const Accepted& c : cases) {
        // The whole result is compared with the count, so a refused text fails its own row and the
        // remaining rows still run.
        EXPECT_EQ(read_fixed_point(c.text, c.rule), c.count) << c.text;
    }
}

// A text that must be refused, with the complete sentence, singular or plural "place" included.
struct Refused {
    const char* text;
    DecimalRule rule;
    const char* message;
};

// The sentence quotes the double that was read, not the spelling: 12.340 is reported as 12.34, and
// 999999999999.99999999 rounds up to 1e12 and so is out of range. 0.30000000000000004 is the
// double next above 0.3, so it is refused although 0.30000000000000001 is accepted. 4e-324 becomes
// the smallest double, whose shortest form ends in 5.
TEST(DocumentDecimal, RefusesWhatTheFieldCannotHoldExactly) {
    const Refused cases[] = {
        {"12.34", DecimalRule::Tenths,
         "12.34 has more precision than this field carries (at most 1 decimal place)"},
        {"1.255", DecimalRule::Hundredths,
         "1.255 has more precision than this field carries (at most 2 decimal places)"},
        {"0.7071", DecimalRule::Thousandths,
         "0.7071 has more precision than this field carries (at most 3 decimal places)"},
        {"0.30000000000000004", DecimalRule::Tenths,
         "0.30000000000000004 has more precision than this field carries (at most 1 decimal "
         "place)"},
        // Judged by the double it reads as: trailing zeros and spare digits do not hide precision.
        {"12.340", DecimalRule::Tenths,
         "12.34 has more precision than this field carries (at most 1 decimal place)"},
        {"1.2345678901234567890", DecimalRule::Thousandths,
         "1.2345678901234567 has more precision than this field carries (at most 3 decimal "
         "places)"},
        {"999999999999.99999999", DecimalRule::Tenths, "1e12 is out of range"},
        {"1e400", DecimalRule::Tenths, "1e400 is out of range"},
        {"4e-324", DecimalRule::Tenths,
         "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000005 is not a decimal number"},
        {"1e-20", DecimalRule::Tenths,
         "0.00000000000000000001 has more precision than this field carries (at most 1 decimal "
         "place)"},
        {"1e-29", DecimalRule::Tenths, "0.00000000000000000000000000001 is not a decimal number"},
        {"1e12", DecimalRule::Tenths, "1e12 is out of range"},
        {"-1e12", DecimalRule::Tenths, "-1e12 is out of range"},
        {"-25000000000000", DecimalRule::Tenths, "-2.5e13 is out of range"},
        {"1e20", DecimalRule::Thousandths, "1e20 is out of range"},
        {"1000000000000.0", DecimalRule::Hundredths, "1e12 is out of range"},
    };
    for (const Refused& c : cases) {
        const auto result = read_fixed_point(c.text, c.rule);
        // error() may be read only from a refusal, so an accepted text has to stop the test here.
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST(DocumentDecimal, AnAbsurdExponentReadsAsTheDoubleItMakes) {
    // 1e-999999999 underflows to zero; the sentence never expands an absurd exponent.
    EXPECT_EQ(read_fixed_point("1e-999999999", DecimalRule::Tenths), 0);
    // No finite double exists to be quoted here, so the sentence repeats the text as it was given.
    const auto huge = read_fixed_point("1e999999999", DecimalRule::Tenths);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), "1e999999999 is out of range");
}

// Trailing zeros are dropped but one decimal always stays: 250 hundredths is 2.5, not 2.50, and
// 1000 thousandths is 1.0, not 1.
TEST(DocumentDecimal, WritesCountsAsExactDecimals) {
    EXPECT_EQ(fixed_point_text(1000, DecimalRule::Tenths), "100.0");
    EXPECT_EQ(fixed_point_text(-35, DecimalRule::Tenths), "-3.5");
    EXPECT_EQ(fixed_point_text(0, DecimalRule::Tenths), "0.0");
    EXPECT_EQ(fixed_point_text(250, DecimalRule::Hundredths), "2.5");
    EXPECT_EQ(fixed_point_text(1, DecimalRule::Hundredths), "0.01");
    EXPECT_EQ(fixed_point_text(707, DecimalRule::Thousandths), "0.707");
    EXPECT_EQ(fixed_point_text(1000, DecimalRule::Thousandths), "1.0");
    // The largest unsigned 32-bit count, which would come out negative if it passed through a
    // signed 32-bit integer.
    EXPECT_EQ(fixed_point_text(4294967295, DecimalRule::Tenths), "429496729.5");
}

TEST(DocumentDecimal, EveryModelCountReadsBackToItself) {
    // Every 16-bit count and a sweep of 32-bit ones, by every rule.
    for (const DecimalRule rule :
         {DecimalRule::Tenths, DecimalRule::Hundredths, DecimalRule::Thousandths}) {
        // Covers the signed and the unsigned 16-bit range in one loop, 98304 counts for each rule.
        // ASSERT stops at the first mismatch, where EXPECT could print thousands.
        for (std::int64_t n = -32768; n <= 65535; ++n) {
            ASSERT_EQ(read_fixed_point(fixed_point_text(n, rule), rule), n);
        }
        // n must be wider than 32 bits: an unsigned 32-bit counter could never exceed the bound
        // and the loop would not end. The step is odd, so the low sixteen bits run through all
        // their values in the 65552 counts visited, the last being 4294967071.
        for (std::int64_t n = 0; n <= 4294967295; n += 65521) {
            ASSERT_EQ(read_fixed_point(fixed_point_text(n, rule), rule), n);
        }
    }
}

TEST(DocumentDecimal, CoefficientsAreShortestRoundTripText) {
    // 0.1F is not the double 0.1. Once widened it needs these digits to read back as the same
    // value, so a shorter "0.1" would change the coefficient.
    EXPECT_EQ(coefficient_text(static_cast<double>(0.1F)), "0.10000000149011612");
    EXPECT_EQ(coefficient_text(1.0), "1.0");
    // The sign of zero is kept here, unlike in a fixed-point count.
    EXPECT_EQ(coefficient_text(-0.0), "-0.0");
    EXPECT_EQ(coefficient_text(1e16), "1e+16");
    EXPECT_EQ(coefficient_text(1.5e-7), "1.5e-7");
    EXPECT_EQ(coefficient_text(1e-5), "0.00001");
    EXPECT_EQ(coefficient_text(123456789012345.6), "123456789012345.6");
    // JSON has no number for infinity or NaN, so both are written as null.
    EXPECT_EQ(coefficient_text(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(coefficient_text(std::numeric_limits<double>::quiet_NaN()), "null");
}

// Three forms that must not be swapped: plain_number_text writes a whole number without a decimal
// point (35), float_description keeps one (12.0), and scientific_number_text uses an exponent.
TEST(DocumentDecimal, ReasonAndDescriptionForms) {
    EXPECT_EQ(plain_number_text(35.0), "35");
    EXPECT_EQ(plain_number_text(12.5), "12.5");
    EXPECT_EQ(plain_number_text(-130.1), "-130.1");
    EXPECT_EQ(plain_number_text(655.36), "655.36");
    EXPECT_EQ(plain_number_text(0.099), "0.099");
    EXPECT_EQ(scientific_number_text(1e39), "1e39");
    EXPECT_EQ(scientific_number_text(-3.5e38), "-3.5e38");
    EXPECT_EQ(float_description(12.0), "12.0");
    EXPECT_EQ(float_description(96000.5), "96000.5");
    EXPECT_EQ(float_description(-0.0), "-0.0");
    EXPECT_EQ(float_description(1e300), "1e300");
    EXPECT_EQ(float_description(1e-7), "1e-7");
    EXPECT_EQ(float_description(0.0001), "0.0001");
    // The exponent form starts here, 1e15 still being written out in full. There is no plus sign,
    // whereas coefficient_text gives 1e+16 for the same value.
    EXPECT_EQ(float_description(1e16), "1e16");
    EXPECT_EQ(float_description(1e15), "1000000000000000.0");
    EXPECT_EQ(float_description(18446744073709551616.0), "1.8446744073709552e19");
}

}  // namespace
