// Records on the reader: the two forms, the field rules, where each refusal is reported, and the
// unsigned integer rule both readers of the program share.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <json/record.hpp>

namespace {

// A position in this array is both the index the callback of read_record gets and the place of the
// value in the array form, so the order matters. The optional field stands between two required
// ones, which lets the tests leave a gap in the middle.
constexpr std::array<json::Field, 3> fields{json::required("a"), json::optional("b"),
                                            json::required("c")};
constexpr json::Record at_key{"struct T", "struct T with 3 elements"};
constexpr json::Record at_colon{"struct T", "struct T with 3 elements", json::RepeatAt::Colon};

// What one reading left behind. An optional value tells an absent field from one that was read as
// 0.
struct Read {
    std::array<std::optional<std::uint64_t>, 3> values;
    std::string failure;  // empty when read
    std::size_t at = 0;
    std::string path;
};

Read read(std::string_view text, const json::Record& record = at_key) {
    Read out;
    json::Reader reader(text);
    try {
        json::read_record(reader, fields, record, [&](std::size_t i) {
            out.values.at(i) = json::read_unsigned(reader, 255, "u8");
        });
        // The record has been read up to its closing bracket, so what follows is checked here; a
        // negative peek means that only white space was left.
        if (reader.peek_after_whitespace() >= 0) {
            reader.fail_syntax_here("trailing characters");
        }
    } catch (const json::Failure& failure) {
        out.failure = failure.message;
        // A failure without a position shows up as 0, the same as one at the first byte.
        out.at = failure.at.value_or(0);
        out.path = failure.path;
    }
    return out;
}

TEST(JsonRecord, ReadsBothFormsAndTheirFieldRules) {
    // The keys come out of order, and the unnamed key x holds a nested value that must be skipped
    // whole before a is reached.
    const Read object = read(R"({"c":3,"x":[1,{"y":null}],"a":1})");
    EXPECT_EQ(object.failure, "");
    EXPECT_EQ(object.values[0], 1U);
    EXPECT_EQ(object.values[1], std::nullopt);  // optional, absent
    EXPECT_EQ(object.values[2], 3U);

    const Read array = read("[1,2,3]");
    EXPECT_EQ(array.failure, "");
    EXPECT_EQ(array.values[1], 2U);

    struct Case {
        std::string_view text;
        std::string_view failure;
    };
    // When both required fields are missing, the first in the field list is named. In [1] the
    // value goes to a, the absent b is passed over, and the index of c, 2, is the length reported.
    const Case refused[] = {
        {R"({"a":1})", "missing field `c`"},
        {R"({"b":1})", "missing field `a`"},
        {"[]", "invalid length 0, expected struct T with 3 elements"},
        // An array may stop before an optional field only; the first required one absent counts.
        {"[1]", "invalid length 2, expected struct T with 3 elements"},
        {"[1,2,3,4]", "trailing characters"},
        {"[1,2,3,]", "trailing comma"},
        {"5", "invalid type: integer `5`, expected struct T"},
        {R"("x")", "invalid type: string \"x\", expected struct T"},
        {"null", "invalid type: null, expected struct T"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text).failure, c.failure);
    }
}

TEST(JsonRecord, ReportsARepeatedKeyWhereTheRecordSays) {
    // {"a":1,"a":2,"c":3}: after the second key the cursor stands at its colon (byte 10), after
    // the colon at byte 11.
    const std::string_view text = R"({"a":1,"a":2,"c":3})";
    const Read key = read(text, at_key);
    EXPECT_EQ(key.failure, "duplicate field `a`");
    EXPECT_EQ(key.at, 10U);
    const Read colon = read(text, at_colon);
    EXPECT_EQ(colon.failure, "duplicate field `a`");
    EXPECT_EQ(colon.at, 11U);
    // A key the record does not name may repeat.
    EXPECT_EQ(read(R"({"x":1,"x":2,"a":1,"c":3})", at_colon).failure, "");
}

TEST(JsonRecord, NamesThePathOfTheFailingField) {
    // The path is the bare key in the object form and the index from 0, in brackets, in the array
    // form.
    const Read object = read(R"({"a":1,"c":-1})");
    EXPECT_EQ(object.failure, "invalid value: integer `-1`, expected u8");
    EXPECT_EQ(object.path, "c");
    const Read array = read("[1,2,300]");
    EXPECT_EQ(array.failure, "invalid value: integer `300`, expected u8");
    EXPECT_EQ(array.path, "[2]");
}

TEST(JsonRecord, ReadsUnsignedIntegersByTheirKind) {
    struct Case {
        std::string_view text;
        std::string_view failure;
    };
    // Both bounds, 0 and 255, are allowed. 1e2 is refused although it is whole, because its
    // spelling makes it a float; true and [1] fail on their first character, before a number is
    // parsed. Field c is valid throughout, so a failure comes from a.
    const Case cases[] = {
        {R"({"a":0,"c":255})", ""},
        {R"({"a":256,"c":1})", "invalid value: integer `256`, expected u8"},
        {R"({"a":-0,"c":1})", "invalid type: floating point `-0.0`, expected u8"},
        {R"({"a":1.5,"c":1})", "invalid type: floating point `1.5`, expected u8"},
        {R"({"a":1e2,"c":1})", "invalid type: floating point `100.0`, expected u8"},
        {R"({"a":true,"c":1})", "invalid type: boolean `true`, expected u8"},
        {R"({"a":[1],"c":1})", "invalid type: sequence, expected u8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text).failure, c.failure);
    }
}

}  // namespace
