// The strict reader against the grammar: documents it must take (RFC 8259's own examples and
// accept cases in the manner of JSONTestSuite's y_ files) and documents it must refuse (its n_
// files), each refusal with its sentence.
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include <json/number_text.hpp>
#include <json/reader.hpp>

namespace {

// Both members view string literals, which live as long as the program, so nothing is copied.
struct Accepted {
    std::string_view name;
    std::string_view text;
};

// RFC 8259, section 13, and accept cases named after the JSONTestSuite files they follow.
const Accepted accepted[] = {
    {"rfc8259_image_object", R"({
      "Image": {
          "Width":  800,
          "Height": 600,
          "Title":  "View from 15th Floor",
          "Thumbnail": {
              "Url":    "http://www.example.com/image/481989943",
              "Height": 125,
              "Width":  100
          },
          "Animated" : false,
          "IDs": [116, 943, 234, 38793]
        }
    })"},
    {"rfc8259_array_of_objects", R"([
        {
           "precision": "zip",
           "Latitude":  37.7668,
           "Longitude": -122.3959,
           "Address":   "",
           "City":      "SAN FRANCISCO",
           "State":     "CA",
           "Zip":       "94107",
           "Country":   "US"
        },
        {
           "precision": "zip",
           "Latitude":  37.371991,
           "Longitude": -122.026020,
           "Address":   "",
           "City":      "SUNNYVALE",
           "State":     "CA",
           "Zip":       "94085",
           "Country":   "US"
        }
    ])"},
    {"rfc8259_scalars", R"("Hello world!")"},
    {"y_array_arraysWithSpaces", "[[]   ]"},
    {"y_array_empty", "[]"},
    {"y_array_heterogeneous", R"([null, 1, "1", {}])"},
    {"y_number_negative_zero", "[-0]"},
    {"y_number_real_capital_e", "[1E22]"},
    {"y_number_real_exponent", "[123e45]"},
    {"y_number_real_fraction_exponent", "[123.456e78]"},
    {"y_number_real_underflow", "[123e-10000000]"},
    {"y_object_duplicated_key", R"({"a":"b","a":"c"})"},
    {"y_object_empty_key", R"({"":0})"},
    {"y_string_allowed_escapes", R"(["\"\\\/\b\f\n\r\t"])"},
    {"y_string_escaped_noncharacter", R"(["\uFFFF"])"},
    {"y_structure_lonely_true", "true"},
    {"y_structure_whitespace_array", " [] "},
    {"y_structure_trailing_newline", "[\"a\"]\n"},
};

// A refusal arrives as an exception, so a document counts as taken when none leaves the call. The
// values read are not compared here.
TEST(JsonReader, AcceptsWhatTheGrammarAllows) {
    for (const Accepted& c : accepted) {
        // The name goes into the report of a failure in this round of the loop, which otherwise
        // would not tell the rows apart.
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW((void)json::parse_document_value(c.text));
        EXPECT_NO_THROW(json::check_document_value(c.text));
    }
}

// The decoded content of a document that is a single string. For a value of another kind std::get
// throws std::bad_variant_access, which fails the calling test. The result is returned by value
// because the parsed document is a temporary.
std::string string_value(std::string_view text) {
    return std::get<std::string>(json::parse_document_value(text).data);
}

TEST(JsonReader, DecodesEscapesToUtf8) {
    // U+1D11E MUSICAL SYMBOL G CLEF by its surrogate pair, in mixed case.
    EXPECT_EQ(string_value(R"("\uD834\uDd1e")"), "\xF0\x9D\x84\x9E");
    // With the surrogate pair above, this covers sequences of two, three and four bytes: U+00E9
    // becomes C3 A9 and U+20AC becomes E2 82 AC.
    EXPECT_EQ(string_value(R"("\u00e9\u20AC")"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(string_value(R"("\"\\\/\b\f\n\r\t")"), "\"\\/\b\f\n\r\t");
    // The expected string is built by count, because a literal holding only a zero byte would
    // convert to an empty std::string.
    EXPECT_EQ(string_value(R"("\u0000")"), std::string(1, '\0'));
}

TEST(JsonReader, KeepsNumbersAsWrittenWithTheirKind) {
    const auto number = [](std::string_view text) {
        return std::get<json::Number>(json::parse_document_value(text).data);
    };
    // The greatest 64-bit unsigned value, 2^64 - 1, is still held exactly.
    EXPECT_EQ(number("18446744073709551615").kind, json::Number::Kind::Unsigned);
    EXPECT_EQ(number("18446744073709551615").u, 18446744073709551615ULL);
    // The least value of a signed 64-bit integer, -2^63.
    EXPECT_EQ(number("-9223372036854775808").kind, json::Number::Kind::Signed);
    // One past the unsigned range: the number becomes a float and is not refused.
    EXPECT_EQ(number("18446744073709551616").kind, json::Number::Kind::Float);
    // An integer has no negative zero, so the float kind is what keeps the sign.
    EXPECT_EQ(number("-0").kind, json::Number::Kind::Float);
    // The final zero would be lost if the text were made again from the parsed value.
    EXPECT_EQ(number("12.30").text, "12.30");
    EXPECT_EQ(json::describe(number("1.0")), "floating point `1.0`");
    EXPECT_EQ(json::describe(number("-7")), "integer `-7`");
}

// The document is an owning string, unlike the other two members, because some rows build theirs
// at run time, such as the 128 brackets. A view of such a temporary would dangle. The row with a
// zero byte also gives its length, as the literal would otherwise be cut at that byte.
struct Refused {
    std::string_view name;
    std::string text;
    std::string_view message;
};

// Refusal cases named after the JSONTestSuite files they follow.
const Refused refused[] = {
    {"n_array_extra_comma", R"(["",])", "trailing comma"},
    {"n_array_comma_after_close", R"([""],)", "trailing characters"},
    {"n_array_unclosed", "[\"\"", "EOF while parsing a list"},
    {"n_array_missing_value", R"([   , ""])", "expected value"},
    {"n_array_colon_instead_of_comma", R"([""  : 1])", "expected `,` or `]`"},
    {"n_incomplete_true", "[tru]", "expected ident"},
    {"n_incomplete_null", "[nul", "EOF while parsing a value"},
    {"n_number_leading_zero", "[012]", "invalid number"},
    {"n_number_minus_infinity", "[-Infinity]", "invalid number"},
    {"n_number_real_without_fractional_part", "[1.]", "invalid number"},
    {"n_number_starting_with_dot", "[.123]", "expected value"},
    {"n_number_plus_1", "[+1]", "expected value"},
    {"n_number_exponent_without_digits", "[1e]", "invalid number"},
    {"n_number_huge_exponent", "[1e400]", "number out of range"},
    {"n_object_trailing_comma", R"({"id":0,})", "trailing comma"},
    {"n_object_non_string_key", "{1:1}", "key must be a string"},
    {"n_object_missing_colon", R"({"a" b})", "expected `:`"},
    {"n_object_single_quote", "{'a':0}", "key must be a string"},
    {"n_object_unclosed", R"({"a":1)", "EOF while parsing an object"},
    {"n_string_single_quote", "['single quote']", "expected value"},
    {"n_string_unescaped_tab", "[\"\t\"]",
     "control character (\\u0000-\\u001F) found while parsing a string"},
    {"n_string_escape_x", R"(["\x00"])", "invalid escape"},
    {"n_string_incomplete_escaped_character", R"(["\u00A"])", "invalid escape"},
    {"n_string_1_surrogate_then_escape", R"(["\uD800\"])", "unexpected end of hex escape"},
    {"n_string_incomplete_surrogate_pair", R"(["\uDd1ea"])",
     "lone leading surrogate in hex escape"},
    {"n_string_unterminated", R"(["a)", "EOF while parsing a string"},
    {"n_structure_trailing_hash", R"({"a":"b"}#{})", "trailing characters"},
    {"n_structure_null_byte_outside_string", std::string("[\0]", 3), "expected value"},
    {"n_structure_byte_order_mark", "\xEF\xBB\xBF{}", "expected value"},
    {"n_structure_no_data", "", "EOF while parsing a value"},
    {"n_structure_open_array_object", std::string(128, '['), "recursion limit exceeded"},
};

TEST(JsonReader, RefusesWhatTheGrammarForbidsWithItsSentence) {
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        // Each reading has a try block of its own, so that a refusal by the first does not keep
        // the second from running.
        try {
            (void)json::parse_document_value(c.text);
            // Reached only when the call returns, so a document taken by mistake fails the test
            // although nothing was thrown.
            ADD_FAILURE() << "accepted";
        } catch (const json::Failure& failure) {
            EXPECT_EQ(failure.message, c.message);
            EXPECT_TRUE(failure.syntax);
        }
        // The reading that keeps nothing refuses the same text the same way.
        try {
            json::check_document_value(c.text);
            ADD_FAILURE() << "accepted without keeping";
        } catch (const json::Failure& failure) {
            EXPECT_EQ(failure.message, c.message);
        }
    }
}

TEST(JsonReader, NestsToItsLimitAndNoDeeper) {
    // The limit comes from the library, so this test follows a change to it. The table above,
    // though, expects 128 open brackets to exceed it, which holds only while the limit is below
    // 128.
    const std::size_t limit = json::nesting_limit;
    const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
    EXPECT_NO_THROW((void)json::parse_document_value(deepest));
    // One more pair puts the opening brackets at offsets 0 to limit, so the first one too deep
    // stands at the offset that equals the limit.
    const std::string deeper = "[" + deepest + "]";
    try {
        (void)json::parse_document_value(deeper);
        ADD_FAILURE() << "accepted";
    } catch (const json::Failure& failure) {
        EXPECT_EQ(failure.message, "recursion limit exceeded");
        EXPECT_EQ(failure.at, limit);  // the bracket one level too deep
    }
}

TEST(JsonReader, ReportsLinesAndColumnsOneByteAhead) {
    EXPECT_EQ(json::position_of("[1,\n 2 x]", 7), (std::pair<std::size_t, std::size_t>{2, 4}));
    // An offset past the end counts as the end, where two bytes follow the newline.
    EXPECT_EQ(json::position_of("[1,\n 2", 99), (std::pair<std::size_t, std::size_t>{2, 2}));
    EXPECT_EQ(json::position_of("\n", 0), (std::pair<std::size_t, std::size_t>{2, 0}));
}

TEST(JsonNumberText, DescribesFloatsAsTheReaderShowsThem) {
    EXPECT_EQ(json::float_description(12.0), "12.0");
    EXPECT_EQ(json::float_description(-0.0), "-0.0");
    EXPECT_EQ(json::float_description(1e16), "1e16");
    EXPECT_EQ(json::float_description(1e-7), "1e-7");
    // The float nearest to 0.1 is not the double nearest to it: widened, its shortest digits are
    // those of 0.10000000149011612. The exponent belongs to the first digit, so the value reads
    // 1.0000000149011612 times 10^-1.
    const json::Digits d = json::shortest_digits(0.1f);
    EXPECT_EQ(d.digits, "10000000149011612");
    EXPECT_EQ(d.exponent, -1);
    // 5 times 10^2 is filled up with zeros to 500, and the last argument adds the .0 that marks a
    // float.
    EXPECT_EQ(json::plain_digits(false, "5", 2, true), "500.0");
    EXPECT_EQ(json::scientific_digits(true, "35", 38, false), "-3.5e38");
}

}  // namespace
