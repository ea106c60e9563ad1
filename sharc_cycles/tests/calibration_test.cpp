/*
 * Pins the two built-in calibrations: names, order, values and provenance of their constants,
 * their margins and clock, and which device and firmware gets which table. The later tests look
 * constants up by name, with overrides tried before the table, and list the constants that do not
 * count as measured. Two tests compare table data pointers, so a Calibration has to refer to the
 * shared table and not to a copy. Small hand-made tables stand in where duplicates or unusual
 * sources are needed.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <sharc_cycles/calibration.hpp>

namespace {

using sharc_cycles::Calibration;
using sharc_cycles::CalibrationConstant;

// Copies the names in table order, so comparing two results checks the order as well as the names.
std::vector<std::string> names_of(std::span<const CalibrationConstant> table) {
    std::vector<std::string> names;
    for (const CalibrationConstant& c : table) {
        names.emplace_back(c.name);
    }
    return names;
}

TEST(ConstantsTables, SameThirtyFiveNamesInTheSameOrder) {
    const auto a = sharc_cycles::constants_table_a();
    const auto b = sharc_cycles::constants_table_b();
    // Stops the test on a wrong size, because front(), a[3] and back() below need a filled table.
    ASSERT_EQ(a.size(), 35U);
    EXPECT_EQ(names_of(a), names_of(b));
    EXPECT_EQ(a.front().name, "block_fixed");
    EXPECT_EQ(a[3].name, "biquad_core_fixed");
    EXPECT_EQ(a.back().name, "fira_core_contention");
}

// Rows copied from the calibration tables: cycles exact, with their provenance.
struct Row {
    // Position in both tables. The name is checked against it too, so a row that has moved shows
    // up as a name mismatch and not just as a wrong number.
    std::size_t index;
    std::string_view name;
    double a_cycles;
    std::string_view a_source;
    double b_cycles;
    std::string_view b_source;
};

TEST(ConstantsTables, ValuesAndSourcesAsMeasured) {
    // Twelve of the 35 rows. Cycles are compared without tolerance, so retuning one of these
    // constants fails the test until its row here is updated. The source can differ between
    // tables, as for the last row.
    const Row rows[] = {
        {0, "block_fixed", 0.0, "bench-lumped", 0.0, "bench-lumped"},
        {3, "biquad_core_fixed", 107.65419044816547, "estimate", 109.53570733159552, "estimate"},
        {5, "firf_fixed", 9.880239365838975, "bench-lumped", 5.430945287999066, "bench-lumped"},
        {12, "mix_sum_block", 15772.568725069765, "bench-lumped", 15763.877275020466,
         "bench-lumped"},
        {17, "delay_wrap_block", 38863.90790917323, "bench", 38927.804974003506, "bench"},
        {18, "vecvaddf_block", 654.4134177222555, "bench", 907.1166354955435, "bench"},
        {23, "tx_per_sample_channel", 50.72323097532409, "bench", 50.75371239409969, "bench"},
        {26, "fira_part_fixed", 0.0, "bench", 7.015888000156565, "bench"},
        {28, "fira_per_tap_sample", 0.3080957066851804, "bench", 0.25, "bench"},
        {31, "iira_per_biquad_sample", 6.0798648978969885, "bench", 6.079899268009384, "bench"},
        {33, "iira_out_dma_fira_block", 18900.0, "bench", 18900.0, "bench"},
        {34, "fira_core_contention", 326.9954, "estimate", 326.9954303224696, "bench"},
    };
    const auto a = sharc_cycles::constants_table_a();
    const auto b = sharc_cycles::constants_table_b();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(a[row.index].name, row.name);
        EXPECT_EQ(a[row.index].cycles, row.a_cycles);
        EXPECT_EQ(a[row.index].source, row.a_source);
        EXPECT_EQ(b[row.index].cycles, row.b_cycles);
        EXPECT_EQ(b[row.index].source, row.b_source);
    }
}

TEST(BuiltInCalibrations, MarginsClockAndTables) {
    const Calibration a = sharc_cycles::calibration_a();
    const Calibration b = sharc_cycles::calibration_b();
    // Comparing whole vectors makes the order of the margins count, not just the values.
    const std::vector<sharc_cycles::ResourceMargin> a_margins = {
        {"core", 0.06}, {"fira", 0.02}, {"iira", 0.005}};
    const std::vector<sharc_cycles::ResourceMargin> b_margins = {
        {"core", 0.07}, {"fira", 0.02}, {"iira", 0.015}};
    EXPECT_EQ(a.margins, a_margins);
    EXPECT_EQ(b.margins, b_margins);
    EXPECT_EQ(a.default_margin, 0.06);
    EXPECT_EQ(b.default_margin, 0.07);
    EXPECT_TRUE(a.overrides.empty());
    EXPECT_TRUE(b.overrides.empty());
    EXPECT_EQ(a.core_clock_hz, 1'000'000'000U);
    EXPECT_EQ(b.core_clock_hz, 1'000'000'000U);
    EXPECT_EQ(a.table.data(), sharc_cycles::constants_table_a().data());
    EXPECT_EQ(b.table.data(), sharc_cycles::constants_table_b().data());
}

TEST(SelectCalibration, OlderOstrelFirmwareGetsTableA) {
    struct Case {
        std::uint8_t model, major, minor;
        bool table_a;
    };
    // Table A is expected for model 0 below version 1.7. Major is compared before minor, so 0.255
    // is older than 1.7, and minor is a whole number, so 1.10 is newer than 1.7. Models 1 and 2
    // get table B even with versions 1.0 and 0.9.
    const Case cases[] = {
        {0, 1, 6, true},   {0, 0, 9, true},  {0, 0, 255, true}, {0, 1, 0, true},  {0, 1, 7, false},
        {0, 1, 10, false}, {0, 2, 0, false}, {1, 1, 0, false},  {1, 0, 9, false}, {2, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int{c.model} << " " << int{c.major} << "." << int{c.minor});
        const Calibration chosen = sharc_cycles::select_calibration(c.model, c.major, c.minor);
        const auto expected =
            c.table_a ? sharc_cycles::constants_table_a() : sharc_cycles::constants_table_b();
        EXPECT_EQ(chosen.table.data(), expected.data());
        EXPECT_EQ(chosen.default_margin, c.table_a ? 0.06 : 0.07);
    }
}

TEST(CalibrationConstant, TableThenOverrides) {
    EXPECT_EQ(
        sharc_cycles::calibration_constant(sharc_cycles::calibration_a(), "fira_core_contention"),
        326.9954);
    EXPECT_EQ(
        sharc_cycles::calibration_constant(sharc_cycles::calibration_b(), "fira_core_contention"),
        326.9954303224696);

    // The first override merely starts with the wanted name and must not match; the last one
    // repeats it. The first whole-name match wins, so the lookup gives 12.5 and not 1.0, 99.0 or
    // the table's 326.9954.
    Calibration tuned = sharc_cycles::calibration_a();
    tuned.overrides = {{"fira_core_contention_x", 1.0},
                       {"fira_core_contention", 12.5},
                       {"fira_core_contention", 99.0}};
    EXPECT_EQ(sharc_cycles::calibration_constant(tuned, "fira_core_contention"), 12.5);
    // The override list does not shadow other names.
    EXPECT_EQ(sharc_cycles::calibration_constant(tuned, "delay_block"), 8294.921893761995);
}

TEST(CalibrationConstant, FirstTableEntryWins) {
    // Duplicate names resolve to the earlier row, the same rule as for overrides. The array has
    // static storage because the calibration refers to it.
    static constexpr CalibrationConstant table[] = {{"mix_sum_block", 1.0, "bench"},
                                                    {"mix_sum_block", 2.0, "bench"}};
    Calibration c = sharc_cycles::calibration_a();
    c.table = table;
    EXPECT_EQ(sharc_cycles::calibration_constant(c, "mix_sum_block"), 1.0);
}

TEST(CalibrationConstantDeathTest, UnknownNameStopsTheProcess) {
    const Calibration a = sharc_cycles::calibration_a();
    // The child process must write this text to stderr before it dies. Here the name asked for is
    // the start of mix_sum_block; the second check is the reverse, where block_fixed is the start
    // of the name asked for.
    EXPECT_DEATH(sharc_cycles::calibration_constant(a, "mix_sum"),
                 "calibration has no constant 'mix_sum'; the model and the calibration file have "
                 "drifted apart");
    // Names match whole: a prefix is not a match.
    EXPECT_DEATH(sharc_cycles::calibration_constant(a, "block_fixed_"),
                 "no constant 'block_fixed_'");
}

TEST(CalibrationOtherKeys, NotBenchedAloneInTableOrder) {
    // Both tables must give this list, although fira_core_contention is an estimate in A and a
    // bench value in B: it is one of the names left out whatever its source.
    const std::vector<std::string> expected = {
        "pcm_to_float_block", "premul_block",       "biquad_core_fixed",
        "firf_fixed",         "peak_block",         "guard_per_word",
        "mix_sum_block",      "mix_nosource_block", "fira_queue_per_channel",
        "tx_fixed",           "clip_fixed"};
    for (const Calibration& c : {sharc_cycles::calibration_a(), sharc_cycles::calibration_b()}) {
        std::vector<std::string> keys;
        for (std::string_view name : sharc_cycles::calibration_other_keys(c)) {
            keys.emplace_back(name);
        }
        EXPECT_EQ(keys, expected);
    }
}

TEST(CalibrationOtherKeys, SkipsExactlyBenchAndTheFourNamedKeys) {
    // The first four rows are skipped by name and the row named a by its source. The source has to
    // equal bench exactly, so Bench with a capital and bench-lumped both stay in the list.
    static constexpr CalibrationConstant table[] = {{"block_fixed", 0.0, "estimate"},
                                                    {"iira_out_dma_l1_block", 0.0, "estimate"},
                                                    {"iira_out_dma_fira_block", 0.0, "estimate"},
                                                    {"fira_core_contention", 0.0, "estimate"},
                                                    {"a", 0.0, "bench"},
                                                    {"b", 0.0, "Bench"},
                                                    {"c", 0.0, "bench-lumped"},
                                                    {"d", 0.0, ""}};
    Calibration c;
    c.table = table;
    std::vector<std::string> keys;
    for (std::string_view name : sharc_cycles::calibration_other_keys(c)) {
        keys.emplace_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "c", "d"}));
}

}  // namespace
