// Parsers meet bytes straight from a unit: any length and any content must give a value or a
// typed error, never a crash or a read outside the input.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <dsp_protocol/connect.hpp>
#include <dsp_protocol/global_settings.hpp>
#include <dsp_protocol/types.hpp>

namespace {

using namespace dsp_protocol;

using Bytes = std::vector<std::uint8_t>;

// A reply that parses, so that mutations reach the later checks.
Bytes valid_summary() {
    // 113 is the longest length the parser accepts, and byte 1 repeats it. The slot bytes set
    // below are 32, 48, 64 and 80.
    Bytes b(113, 0);
    b[0] = 1;
    b[1] = 113;
    b[12] = 1;  // active profile
    for (std::size_t slot = 1; slot <= 4; ++slot) {
        b[16 + 16 * slot] = 1;  // empty
    }
    return b;
}

TEST(ParserRobustness, ConnectSummaryOfEveryLength) {
    for (std::size_t length = 0; length <= 300; ++length) {
        Bytes bytes = valid_summary();
        bytes.resize(length, 0xFF);
        const auto result = parse_connect_summary(bytes);
        // Cutting the reply to 96 bytes still parses although byte 1 goes on saying 113; 95 and
        // 114 bytes fail.
        EXPECT_EQ(result.has_value(), length >= 96 && length <= 113) << length;
    }
}

TEST(ParserRobustness, ConnectSummaryOfMutatedReplies) {
    ASSERT_TRUE(parse_connect_summary(valid_summary()).has_value());
    // The fixed seed repeats the same sequence with a given standard library, so a failing round
    // can be run again.
    std::mt19937 random(20261215);
    // The range reaches past both ends of the accepted 96 to 113 bytes, so short, fitting and long
    // replies occur.
    std::uniform_int_distribution<std::size_t> length(90, 120);
    std::uniform_int_distribution<int> byte(0, 255);
    std::size_t parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes = valid_summary();
        bytes.resize(length(random), 0);
        const int mutations = 1 + round % 4;
        for (int m = 0; m < mutations; ++m) {
            // The range depends on this round's length, which is at least 90, so size() - 1 cannot
            // wrap round.
            std::uniform_int_distribution<std::size_t> where(0, bytes.size() - 1);
            bytes[where(random)] = static_cast<std::uint8_t>(byte(random));
        }
        const auto result = parse_connect_summary(bytes);
        if (result) {
            ++parsed;
        } else {
            EXPECT_FALSE(to_string(result.error()).empty());
        }
    }
    // Without this check the test would also pass if the parser refused every mutated reply.
    EXPECT_GT(parsed, 0U);
}

TEST(ParserRobustness, GlobalSettingsOfRandomInputs) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> length(0, 16);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes(length(random));
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        const auto result = parse_global_settings(bytes);
        if (result) {
            const auto wire = global_settings_bytes(*result);
            // The settings are compared, not the bytes, so the written form may differ from the
            // random input as long as it means the same.
            EXPECT_EQ(parse_global_settings(wire), result);
        } else {
            EXPECT_FALSE(to_string(result.error()).empty());
        }
    }
}

TEST(ParserRobustness, SerialNumberOfRandomTexts) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> length(0, 20);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        std::string text(length(random), '\0');
        for (auto& c : text) {
            c = static_cast<char>(byte(random));
        }
        const auto result = parse_serial_number(text);
        if (result) {
            // The formatted text has separators that the parser does not take. Each erase shifts
            // the rest left by one, so 4, 8 and 12 remove what stood at positions 4, 9 and 14.
            EXPECT_EQ(parse_serial_number(
                          format_serial_number(*result).erase(4, 1).erase(8, 1).erase(12, 1)),
                      result);
        }
    }
}

}  // namespace
