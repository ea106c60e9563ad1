/*
 * Checks how a spin box turns scaled integers into decimal text and back, and how its model moves
 * between the two. Numbers are held as whole counts of tenths, hundredths or thousandths, so 123
 * with one decimal is 12.3. The lenient parser falls back to the model's committed value or clamps
 * to its range, while the exact reader refuses what does not fit. An edit of the text changes the
 * text and its reading first, and a later reclamp without a change commits that reading.
 */
#include <random>

#include <gtest/gtest.h>

#include <gui_widget/managed_spin_box/model.hpp>

namespace gui_widget::managed_spin_box {
namespace {

using text_input::Value;

TEST(FormatFixed, PadsAfterTheSignAndInsertsThePoint) {
    struct Case {
        std::int64_t v;
        Decimals d;
        const char* text;
    };
    // Zeros are filled in between the sign and the digits: -5 with one decimal becomes "-0.5", and
    // 7 with two becomes "0.07".
    const Case cases[] = {
        {0, 1, "0.0"},          {5, 1, "0.5"},        {123, 1, "12.3"},     {-5, 1, "-0.5"},
        {-1200, 1, "-120.0"},   {7, 2, "0.07"},       {65535, 2, "655.35"}, {-1, 2, "-0.01"},
        {707, 3, "0.707"},      {50000, 3, "50.000"}, {0, 3, "0.000"},      {-1, 3, "-0.001"},
        {100000, 1, "10000.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_fixed(c.v, c.d), c.text) << c.v << " d=" << c.d;
    }
    EXPECT_EQ(format_tenths(-5), "-0.5");
    EXPECT_EQ(format_hundredths(5), "0.05");
    EXPECT_EQ(format_thousandths(-5), "-0.005");
}

TEST(ParseFixed, TenthsTable) {
    // The committed value 42 marks refusal: a row below that expects 42 is text the parser could
    // not read. The range runs from -120.0 to 30.0, so "99" is read as 990 and clamped to 300.
    SpinBoxModel m = SpinBoxModel::tenths(42, -1200, 300, 1);
    struct Case {
        const char* text;
        std::int64_t result;
    };
    // Empty text and a lone sign read as 0. "1.25" has a digit too many for tenths and is refused,
    // though "0.00" passes because its extra digit is zero. The twenty-digit number does not fit
    // 64 bits and is refused, not clamped.
    const Case cases[] = {
        {"12.3", 123}, {"12", 120},  {"12.", 120},    {".5", 5},
        {"-.5", -5},   {"-0", 0},    {"", 0},         {"-", 0},
        {"--5", -50},  {"5-", 50},   {"+5", 50},      {"1.25", 42},
        {"0.00", 0},   {"99", 300},  {"-999", -1200}, {"1-2", 42},
        {"1.2.3", 42}, {"5 ", 42},   {" 5", 42},      {"-+5", 42},
        {"1,5", 42},   {"1e3", 42},  {"400", 300},    {"12345678901234567890", 42},
        {"-0.5", -5},  {"1.-5", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_tenths(m, Value(c.text)), c.result) << "'" << c.text << "'";
    }
}

TEST(ParseFixed, OtherDecimalsAndRanges) {
    const auto delay = SpinBoxModel::hundredths(7, 0, 65535, 1);
    EXPECT_EQ(parse_hundredths(delay, Value("1.5")), 150);
    EXPECT_EQ(parse_hundredths(delay, Value("1.500")), 7);
    EXPECT_EQ(parse_hundredths(delay, Value("0.000")), 0);
    EXPECT_EQ(parse_hundredths(delay, Value("655.36")), 65535);
    // Empty text reads as 0 and is then clamped, so with a minimum of 100 it gives 100.
    const auto q = SpinBoxModel::thousandths(707, 100, 50000, 100);
    EXPECT_EQ(parse_thousandths(q, Value("0.5")), 500);
    EXPECT_EQ(parse_thousandths(q, Value("")), 100);
    const auto frequency = SpinBoxModel::tenths(10000, 100, 400000, 10);
    EXPECT_EQ(parse_tenths(frequency, Value("")), 100);
    EXPECT_EQ(parse_tenths(frequency, Value("-")), 100);
}

TEST(ParseFixed, RoundTripsEveryValueInRange) {
    for (const Decimals d : {1, 2, 3}) {
        // The committed value is 0, so a refused text would come back as 0 and fail for any other
        // v.
        const SpinBoxModel m(0, -2500, 2500, 1, d);
        for (std::int64_t v = m.min; v <= m.max; ++v) {
            ASSERT_EQ(parse_fixed(m, Value(format_fixed(v, d)), d), v) << v << " d=" << d;
        }
    }
}

// Unlike the lenient parser, this reader wants digits on both sides of the point and reports
// failure as an empty result. The first two rows are the exact ends of the 64-bit range, and one
// step past the upper end is refused.
TEST(ReadFixed, ExactReaderEdges) {
    EXPECT_EQ(read_fixed("-9223372036854775.808", 3), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(read_fixed("9223372036854775.807", 3), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(read_fixed("9223372036854775.808", 3));
    EXPECT_EQ(read_fixed("1.5", 3), 1500);  // a shorter fraction is scaled
    EXPECT_FALSE(read_fixed("1", 1));
    EXPECT_FALSE(read_fixed("1.", 1));
    EXPECT_FALSE(read_fixed(".5", 1));
    EXPECT_EQ(read_fixed("0.0000000000000000000000", 1), 0);
}

TEST(SpinBoxModel, BuildsAndAppliesChanges) {
    SpinBoxModel gain = SpinBoxModel::tenths(400, -1200, 300, 1);
    EXPECT_EQ(gain.text.to_string(), "40.0");
    EXPECT_EQ(gain.value, 400);  // stored as given
    EXPECT_EQ(gain.parsed_value, 300);

    // A new value is clamped first, then the value, the text and the reading are all set from it.
    gain.reclamp(SpinBoxChange::Value{-5000});
    EXPECT_EQ(gain.value, -1200);
    EXPECT_EQ(gain.text.to_string(), "-120.0");
    EXPECT_EQ(gain.parsed_value, -1200);

    // Typing leaves the committed value at -1200. Just the text and its reading move until the
    // reclamp without a change.
    gain.reclamp(SpinBoxChange::Text{"-3.5"});
    EXPECT_EQ(gain.value, -1200);
    EXPECT_EQ(gain.parsed_value, -35);
    EXPECT_EQ(gain.text.to_string(), "-3.5");
    gain.reclamp();  // commits what the text reads
    EXPECT_EQ(gain.value, -35);
    EXPECT_EQ(gain.text.to_string(), "-3.5");

    // Unreadable text reads as the committed -35, so committing it puts "-3.5" back in the field.
    gain.reclamp(SpinBoxChange::Text{"abc"});
    EXPECT_EQ(gain.parsed_value, -35);
    gain.reclamp();
    EXPECT_EQ(gain.value, -35);
    EXPECT_EQ(gain.text.to_string(), "-3.5");

    SpinBoxModel frequency = SpinBoxModel::tenths(10000, 100, 400000, 10);
    // Clearing the field must not refill it while the user types: the text stays empty, the
    // reading is the minimum and the value is untouched.
    frequency.reclamp(SpinBoxChange::Text{""});
    EXPECT_TRUE(frequency.text.is_empty());
    EXPECT_EQ(frequency.parsed_value, 100);
    EXPECT_EQ(frequency.value, 10000);
}

TEST(SpinBoxModel, HundredthsReclampThroughTheirOwnDecimals) {
    SpinBoxModel delay = SpinBoxModel::hundredths(0, 0, 65535, 1);
    // Two fraction digits would be refused if the text were read as tenths.
    delay.reclamp(SpinBoxChange::Text{"12.34"});
    EXPECT_EQ(delay.parsed_value, 1234);
    delay.reclamp();
    EXPECT_EQ(delay.value, 1234);
    EXPECT_EQ(delay.text.to_string(), "12.34");
    delay.reclamp(SpinBoxChange::Value{70000});
    EXPECT_EQ(delay.text.to_string(), "655.35");
}

TEST(SpinBoxModel, RangeHintAndSharedModels) {
    EXPECT_EQ(range_hint(SpinBoxModel::tenths(0, -1200, 300, 1), "dB"), "-120.0 to 30.0dB");
    EXPECT_EQ(range_hint(SpinBoxModel::hundredths(0, 0, 65535, 1), "ms"), "0.00 to 655.35ms");

    auto mine = std::make_shared<SpinBoxModel>(SpinBoxModel::tenths(0, -1200, 300, 1));
    auto partner = mine;
    // The model is shared here, so this call gives mine its own copy and partner keeps 0. After
    // that mine is the sole owner, and the next change is made in place at the same address.
    make_mut_model(mine).reclamp(SpinBoxChange::Value{10});
    EXPECT_EQ(mine->value, 10);
    EXPECT_EQ(partner->value, 0);
    SpinBoxModel* before = mine.get();
    make_mut_model(mine).reclamp(SpinBoxChange::Value{20});
    EXPECT_EQ(mine.get(), before);
}

// Whatever the text, the reading is the committed value or a value in range.
TEST(ParseFixed, AnyTextReadsInRangeOrAsTheCommittedValue) {
    // Lengths up to 24 allow numbers too long for 64 bits, and the fixed seed starts each run from
    // the same generator state.
    const std::string alphabet = "0123456789.-+ x";
    std::mt19937 rng(11);
    for (const Decimals d : {1, 2, 3}) {
        const SpinBoxModel m(5000, -1200, 300, 1, d);  // a committed value outside the range
        for (int i = 0; i < 20000; ++i) {
            std::string t;
            const auto len = std::uniform_int_distribution<int>(0, 24)(rng);
            for (int k = 0; k < len; ++k) {
                t += alphabet[std::uniform_int_distribution<std::size_t>(0,
                                                                         alphabet.size() - 1)(rng)];
            }
            const auto r = parse_fixed(m, Value(t), d);
            ASSERT_TRUE(r == m.value || (r >= m.min && r <= m.max)) << t << " -> " << r;
        }
    }
}

TEST(SpinBoxModelDeathTest, ClampChecksTheLimits) {
    // The death test runs the statement in a child process and matches the message on its error
    // output. Here the minimum 5 exceeds the maximum 1.
    EXPECT_DEATH((void)clamp_checked(0, 5, 1), "assertion failed: min <= max");
    EXPECT_DEATH(SpinBoxModel::tenths(0, 5, 1, 1), "assertion failed: min <= max");
}

}  // namespace
}  // namespace gui_widget::managed_spin_box
