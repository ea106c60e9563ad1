/*
 * Pins down how the configuration is written, read, migrated, checked and saved, mostly through
 * tables of input text and expected result. Most tests feed text to the loader or to one reading
 * step and compare the records, the exact error text and the captured log events. A single literal
 * of the default file serves both as expected output and as the template that other cases alter.
 * The save tests point the configuration folder at a temporary directory and run the returned
 * background tasks themselves, so they control the order of load, save and task.
 */
#include <cmath>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/config/chart_options.hpp>
#include <quorvane/config/config.hpp>
#include <quorvane/config/migrations/migrations.hpp>

#include "base/src/config/toml_tree.hpp"
#include "hang_guard.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace {

using namespace quorvane::config;
namespace chart = quorvane::chart_options;

// The exact bytes written for default_config(). Other tests cut it at the first newline or at
// "[window]", or replace single lines in it, so a change to the spacing or to a value here must be
// carried over to their search strings and to the lengths they pass to replace. Some values differ
// on purpose from what a missing key gets: crossover magnitude is "standard" here but Wide when
// the key is absent, and fitted_once is false here but true when absent.
const std::string whole_default_text = R"(version = 5

[app]
show_safety_message_on_startup = true
check_for_updates_on_startup = true
log_level = "default"
show_notes = false

[app.chart_options]
show_chain = false

[app.chart_options.eq]
show_phase = false
show_all_traces = false
range = "full"
magnitude = "standard"

[app.chart_options.crossover]
show_phase = false
show_all_traces = false
range = "low"
magnitude = "standard"

[app.chart_options.fir]
show_phase = true
show_all_traces = false
range = "full"
magnitude = "standard"

[window]
position = [25.0, 100.0]
size = [1883.0, 849.0]
filter_editor_position = [200.0, 200.0]
filter_editor_size = [1024.0, 768.0]
telemetry_position = [250.0, 250.0]
telemetry_size = [900.0, 700.0]
scale_factor = 1.0
fitted_once = false
)";

std::string data_file(const std::string& name) {
    // A missing variable is recorded as a failure, but the function still has to return a string.
    // It goes on with "." because a path cannot be built from a null pointer.
    const char* folder = std::getenv("QUORVANE_TEST_DATA");
    EXPECT_NE(folder, nullptr) << "run under ctest, which names the test data folder";
    return read_text(std::filesystem::path(folder != nullptr ? folder : ".") / "config" / name);
}

// A refused write fails the test and yields an empty text, so the caller's comparison still runs
// instead of reading a value that is not there.
std::string written(const Config& config) {
    auto text = write_config_document(config);
    EXPECT_TRUE(text) << text.error();
    return text.value_or("");
}

TEST(ConfigFile, TheWholeDefaultIsWrittenExactly) {
    EXPECT_EQ(written(default_config()), whole_default_text);
}

// The values are picked to strain the round trip. 1.1F has no exact decimal form, so it is written
// widened to double as 1.100000023841858 and must narrow back to the same float. A key with a
// slash needs quotes in a TOML header, while bare_key-1 holds only letters, digits, an underscore
// and a dash and stays bare. An empty list is still written out, as [].
TEST(ConfigFile, WhatIsWrittenReadsBackTheSameAndWritesTheSameBytes) {
    Config config = default_config();
    config.app.log_level = LogLevel::Trace;
    config.app.overview_exclusions["ABCD-EF01-2345-6789/1"] = {{0, 5}, {}};
    config.app.overview_exclusions["bare_key-1"] = {{}, {3}};
    config.window.scale_factor = 1.1F;
    config.window.position = {-1920.5F, 1e-3F};
    config.window.fitted_once = true;
    const std::string text = written(config);
    // Capturing starts just before the load, so the empty list below shows that reading our own
    // output logs no warning and no migration.
    LogCapture capture;
    const Config loaded = load_config(text);
    EXPECT_EQ(loaded, config);
    EXPECT_EQ(written(loaded), text);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{});
    EXPECT_NE(text.find("scale_factor = 1.100000023841858\n"), std::string::npos);
    EXPECT_NE(text.find("\n[app.overview_exclusions.\"ABCD-EF01-2345-6789/1\"]\nincluded = [0, 5]\n"
                        "excluded = []\n\n[app.overview_exclusions.bare_key-1]\nincluded = []\n"
                        "excluded = [3]\n\n[window]\n"),
              std::string::npos)
        << text;
}

// The digits are those of the float widened to double: 0.1F becomes 0.10000000149011612, not 0.1.
// Very large and very small values are spelled out in full, whole numbers keep a ".0" so that they
// stay floats in TOML, and negative zero keeps its sign. The text is compared rather than a
// reloaded record, because NaN is not equal to itself.
TEST(ConfigFile, FloatsAreWrittenShortestWithoutExponent) {
    Config config = default_config();
    const std::vector<std::pair<float, std::string>> cases = {{1883.0F, "1883.0"},
                                                              {0.1F, "0.10000000149011612"},
                                                              {1e20F, "100000002004087734272.0"},
                                                              {-0.0F, "-0.0"},
                                                              {NAN, "nan"},
                                                              {INFINITY, "inf"},
                                                              {-INFINITY, "-inf"},
                                                              {1e-8F, "0.00000000999999993922529"}};
    for (const auto& [value, text] : cases) {
        config.window.scale_factor = value;
        // The newlines on both sides pin the whole line; without them a longer number that starts
        // with the same digits would pass too.
        EXPECT_NE(written(config).find("\nscale_factor = " + text + "\n"), std::string::npos)
            << text;
    }
}

TEST(ConfigLoad, EveryOlderVersionIsMigratedAndWrittenInTheCurrentForm) {
    // Each vN.toml is a real file of that version; vN.expected.toml is its exact current form.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"v1", "Migrating app configuration settings from v1 to v5"},
        {"v2", "Migrating app configuration settings from v2 to v5"},
        {"v3", "Migrating app configuration settings from v3 to v5"},
        {"v4", "Migrating app configuration settings from v4 to v5"},
        {"v5", ""},
    };
    for (const auto& [name, migration_message] : cases) {
        LogCapture capture;
        const Config config = load_config(data_file(name + ".toml"));
        EXPECT_EQ(written(config), data_file(name + ".expected.toml")) << name;
        EXPECT_EQ(config.version, 5u);
        const auto events = capture.events();
        // A file of the current version must log nothing at all, so an empty expected message
        // means no events, not one event with an empty text.
        if (migration_message.empty()) {
            EXPECT_TRUE(events.empty()) << name;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_EQ(events[0].message, migration_message);
        EXPECT_EQ(events[0].target, "quorvane::config::migrations");
        EXPECT_EQ(events[0].level, quorvane::log::Level::Info);
    }
    // The written form loads back unchanged and without a migration.
    const Config migrated = load_config(data_file("v1.toml"));
    // Starts after the v1 file has been loaded: that load logs its own migration, which would
    // spoil the check for no events.
    LogCapture capture;
    EXPECT_EQ(load_config(data_file("v1.expected.toml")), migrated);
    EXPECT_TRUE(capture.events().empty());
}

TEST(ConfigLoad, TheVersionOneLayoutCarriesOnlyItsFieldsUnlessVersionIsGiven) {
    // With a version of 1 the document reads as RawConfig and keeps its other top-level keys.
    const std::string text = "version = 1\n" + data_file("v1.toml");
    EXPECT_EQ(load_config(text), load_config(data_file("v1.toml")));
}

TEST(ConfigLoad, RefusedVersionsGiveTheWholeDefaultWithAWarning) {
    // The body starts at the first newline, so "version = N" can be put in front of it to give a
    // complete document that differs from the default only in its version.
    const std::string valid_body = whole_default_text.substr(whole_default_text.find('\n'));
    struct Case {
        std::string version;
        std::string message;
        std::string version_field;
    };
    const std::vector<Case> cases = {
        {"0", "Invalid configuration; version 0 does not exist", "<absent>"},
        {"7", "Invalid configuration; version greater than maximum supported", "7"},
        {"4294967295", "Invalid configuration; version greater than maximum supported",
         "4294967295"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        std::string text = "version = " + c.version + valid_body;
        // 18 is the length of "show_notes = false". With the flag turned on, a loader that
        // accepted the document would return a record different from the default, so equality
        // below shows that the body was thrown away as well.
        text.replace(text.find("show_notes = false"), 18, "show_notes = true");
        EXPECT_EQ(load_config(text), default_config()) << c.version;
        const auto events = capture.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, c.message);
        EXPECT_EQ(events[0].target, "quorvane::config");
        EXPECT_EQ(events[0].field("version"), c.version_field);
        // Only the versions that are too high report the supported maximum. Version 0 is refused
        // with another message and with no version field.
        if (c.version != "0") {
            EXPECT_EQ(events[0].field("max_supported"), "5");
        }
    }
    // Version 6 has no layout of its own: it reads like version 5.
    Config six = load_config("version = 6" + valid_body);
    EXPECT_EQ(six, default_config());
}

// Here no version can be read as an unsigned integer and the text does not fit the first layout
// either: negative, floating and quoted versions count the same as broken TOML. Unlike a version
// that is readable but refused, these give the default in silence.
TEST(ConfigLoad, TextsThatAreNoConfigurationGiveTheDefaultWithoutAnEvent) {
    for (const std::string text :
         {"", "[app", "version = -1\n", "version = 5.0\n", "version = \"5\"\n", "just = 1\n"}) {
        LogCapture capture;
        EXPECT_EQ(load_config(text), default_config()) << text;
        EXPECT_EQ(capture.messages(), std::vector<std::string>{}) << text;
    }
}

// `parts` parts joined by dots: a.a.a…
std::string dotted(std::size_t parts) {
    // The loop starts at 1 because the first part is already there, so a count of 0 also gives
    // "a".
    std::string key = "a";
    for (std::size_t i = 1; i < parts; ++i) {
        key += ".a";
    }
    return key;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// `[[a]]`, `[[a.a]]`, … `[[a.a…a]]`: `headers` arrays of tables, each inside the last.
std::string arrays_of_tables(std::size_t headers) {
    std::string text;
    // The headers grow by one part each, which opens every level as an array of tables before the
    // next header passes through it. The text grows with the square of the count.
    for (std::size_t i = 1; i <= headers; ++i) {
        text += "[[" + dotted(i) + "]]\n";
    }
    return text;
}

// The limit is 128 levels, and header and key count together. A header of 127 parts with the key x
// below it makes 128 and is read; 64 parts with a key of 64 also makes 128, but with a key of 65
// makes 129 and is refused. An array of tables costs two levels per part, so 64 nested ones reach
// 128 and 65 reach 130. The cases of many thousand parts must be turned away by the check, since
// parsing them would nest just as deeply.
TEST(ConfigLoad, DocumentsNestedTooDeeplyAreRefusedBeforeTheyAreParsed) {
    struct Case {
        std::string name;
        std::string text;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"dotted key, 20,000 parts", dotted(20000) + " = 1\n", false},
        // The parser skips a byte-order mark at the start: so does the pre-check.
        {"byte-order mark, then a table header of 20,000 parts",
         "\xEF\xBB\xBF[" + dotted(20000) + "]\n", false},
        {"byte-order mark, then an array of tables of 20,000 parts",
         "\xEF\xBB\xBF[[" + dotted(20000) + "]]\n", false},
        {"byte-order mark, then a header past the limit", "\xEF\xBB\xBF[" + dotted(129) + "]\n",
         false},
        // Each array of tables a header passes through adds its element's level.
        {"arrays of tables in arrays of tables, 130 levels", arrays_of_tables(65), false},
        {"arrays of tables in arrays of tables, 128 levels", arrays_of_tables(64), true},
        {"byte-order mark, then a header at the limit",
         "\xEF\xBB\xBF[" + dotted(127) + "]\nx = 1\n", true},
        {"table header, 20,000 parts", "[" + dotted(20000) + "]\n", false},
        {"array of tables, 20,000 parts", "[[" + dotted(20000) + "]]\n", false},
        {"dotted key, 10,273 parts", dotted(10273) + " = 1\n", false},
        {"dotted key at the limit", dotted(128) + " = 1\n", true},
        {"dotted key past the limit", dotted(129) + " = 1\n", false},
        {"header and key add up", "[" + dotted(64) + "]\n" + dotted(65) + " = 1\n", false},
        {"header and key within the limit", "[" + dotted(64) + "]\n" + dotted(64) + " = 1\n", true},
        {"inline tables", "x = " + repeated("{a = ", 200) + "1" + repeated("}", 200) + "\n", false},
        {"dotted key in an inline table", "x = {" + dotted(200) + " = 1}\n", false},
        // An empty inline table closes where a key would start.
        {"a header after an empty inline table", "x = {}\n[" + dotted(129) + "]\n", false},
        {"nested arrays", "x = " + repeated("[", 200) + repeated("]", 200) + "\n", false},
        {"nested arrays across lines", "x = " + repeated("[\n", 200) + repeated("]\n", 200), false},
        // Dots in strings, quoted keys and comments build nothing.
        {"dots in quoted keys", "\"" + dotted(20000) + "\" = 1\n'b." + dotted(20000) + "' = 2\n",
         true},
        {"dots in a quoted header", "[\"" + dotted(20000) + "\"]\n", true},
        {"dots in values",
         "x = \"" + dotted(20000) + "\"\ny = [" + repeated("1.5, ", 20000) + "1.5]\n", true},
        {"dots in multi-line strings",
         "x = \"\"\"\n" + dotted(20000) + "\n\"\"\"\ny = \'\'\'" + dotted(20000) + "\'\'\'\n",
         true},
        {"a multi-line string ending in quotes", "x = \"\"\"q\"\"\"\"\"\n" + dotted(20) + " = 1\n",
         true},
        {"escaped quotes", "x = \"\\\"" + dotted(300) + "\"\n", true},
        {"dots in comments", "# " + dotted(20000) + "\nx = 1 # " + dotted(20000) + "\n", true},
    };
    for (const auto& c : cases) {
        const auto root = parse_toml(c.text);
        EXPECT_EQ(root.has_value(), c.readable) << c.name << ": " << (root ? "" : root.error());
        // The wording is checked only when the text was refused as expected, so a case that is
        // wrongly accepted gives one clear failure and its absent error is not read.
        if (!c.readable && !root) {
            EXPECT_NE(root.error().find("deeper than 128 levels"), std::string::npos)
                << c.name << ": " << root.error();
        }
        // Unreadable like any other text that is no configuration: the whole default.
        LogCapture capture;
        // The readable cases end in the default as well, because none of them has the app and
        // window tables.
        EXPECT_EQ(load_config("version = 5\n" + c.text), default_config()) << c.name;
    }
}

// toml++ 3.3.0 tests some characters for whitespace with a table that reaches an "unreachable"
// branch (most of U+00A1 to U+0499 among them), and asserts on others: such texts never reach
// it. Every valid document holds them only in strings and comments, which still read.
TEST(ConfigLoad, CharactersTheParserMishandlesAreRefusedBeforeItSeesThem) {
    // In each text the character stands outside a string or comment, or right after a backslash in
    // a multi-line string. The text with a NUL is given its length because construction from a
    // plain literal would stop at that byte. When adding a case, mind that a hex escape in C++
    // swallows every hex digit after it: "\xA9t" is fine, "\xA9b" is not.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"U+012E where a key begins", "\xC4\xAEo*"},
        {"NUL after a table header's bracket", std::string("[\0", 2)},
        {"a no-break space before a header", "\xC2\xA0[a]\n"},
        {"a letter right after a number", "x = 1\xC3\xA9\n"},
        {"a letter in a bare key", "caf\xC3\xA9 = 1\n"},
        {"a letter in a table header", "[caf\xC3\xA9]\n"},
        {"a control character between tokens", "x = 1\x7F\n"},
        {"a date-time without its time", "x = 1631-05-27T:32:07\n"},
        {"a quote glued to a value", "x = [1\"\xCC\xA1\"]\n"},
        {"a quote glued to a value holding =", "x = 0x=\"\xCC\xA1\"\n"},
        {"a bracket glued to a value", "x = [197['=-\xEF\xB3\xBF']]\n"},
        {"a date and a one-digit time", "x = [1979-05-27 1,1]\n"},
        {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBFx = 1\n"},
        {"a letter escaped in a multi-line string", "x = \"\"\"a\\\xC3\xA9\"\"\"\n"},
        {"a letter after a line-ending backslash", "x = \"\"\"a\\\n   \xC3\xA9\"\"\"\n"},
        {"a letter after a backslash and a blank", "x = \"\"\"a\\ \xC3\xA9\"\"\"\n"},
    };
    for (const auto& [name, text] : refused) {
        const auto root = parse_toml(text);
        // ASSERT rather than EXPECT, since the next line reads the error, which exists only if the
        // text was refused.
        ASSERT_FALSE(root.has_value()) << name;
        EXPECT_NE(root.error().find("a character that cannot stand there"), std::string::npos)
            << name << ": " << root.error();
    }
    // The counterpart to the list above: the same kinds of character in places where TOML allows
    // them, along with dates, times and empty inline tables whose neighbours look much like the
    // refused forms. It guards against a check that turns away too much.
    const std::vector<std::pair<std::string, std::string>> read = {
        {"letters in strings after a byte-order mark",
         "\xEF\xBB\xBFx = \"\xC3\xA9t\xC3\xA9 \xD0\x96\"\ny = '\xC4\xAE'\n"},
        {"letters in comments", "# \xC3\xA9t\xC3\xA9\nx = 1 # \xC4\xAE\n"},
        {"date-times",
         "x = 1979-05-27T07:32:00Z\ny = 1979-05-27t07:32:00\nz = true\n"
         "w = 1979-05-27 07:32:00\nv = [1979-05-27 , 1 ]\n"},
        {"a string after an empty inline table",
         "a = { b = {} }\nc = { d = [1, 2] }\ne.\"f\" = 'g'\n"},
        {"letters in quoted keys", "\"\xC3\xA9\" = 1\n[\"\xC4\xAE\".'\xC3\xA9']\nx = 2\n"},
        {"letters in multi-line strings",
         "x = \"\"\"\n\xC3\xA9 \\\n   b\\n\xC3\xA9\"\"\"\ny = '''\\ \xC3\xA9'''\n"},
    };
    for (const auto& [name, text] : read) {
        const auto root = parse_toml(text);
        EXPECT_TRUE(root.has_value()) << name << ": " << (root ? "" : root.error());
    }
    // The newline after the opening quotes is dropped, and the backslash at the line end swallows
    // the newline and the indentation of the next line. The blank before the backslash stays,
    // which leaves the single space before b.
    EXPECT_EQ(parse_toml("x = \"\"\"\n\xC3\xA9 \\\n   b\"\"\"\n")->at("x"),
              TomlValue{std::string("\xC3\xA9 b")});
}

// The parser's tree costs many times the text for small values: a text of more keys and array
// elements than any file of ours is refused before it is built.
TEST(ConfigLoad, TextsOfTooManyValuesAreRefusedBeforeTheyAreParsed) {
    // Builds "x = [1,1,...]" with exactly that many elements; the key x adds one more value to the
    // total.
    const auto array_of = [](std::size_t elements) {
        std::string text = "x = [";
        for (std::size_t i = 0; i < elements; ++i) {
            text += i == 0 ? "1" : ",1";
        }
        return text + "]\n";
    };
    // The key and its elements: 150,000 values in all.
    EXPECT_TRUE(parse_toml(array_of(149'999)).has_value());
    // too_many_toml_values returns a text when the limit is passed and nothing otherwise, so
    // having no value is the good outcome here.
    EXPECT_FALSE(too_many_toml_values(array_of(149'999)).has_value());
    // 150,000 elements and the key make 150,001, one past the limit, while the array above with
    // 149,999 lands exactly on it.
    const auto over = parse_toml(array_of(150'000));
    ASSERT_FALSE(over.has_value());
    EXPECT_NE(over.error().find("holds more than 150000 keys and array elements"),
              std::string::npos)
        << over.error();
    EXPECT_EQ(too_many_toml_values(array_of(150'000)),
              "the document holds more than 150000 keys and array elements");
    // Keys inside inline tables count too. Each line holds two, kN and a, so 75,001 lines make
    // 150,002 values; 75,000 lines would only reach the limit.
    std::string tables;
    for (int i = 0; i < 75'001; ++i) {
        tables += fmt::format("k{} = {{a = 1}}\n", i);
    }
    EXPECT_TRUE(too_many_toml_values(tables).has_value());
}

// The conversion refuses a deep tree by itself, so no text that some day slips past the
// pre-check can make it recurse without bound.
TEST(ConfigLoad, TheConversionRefusesTreesNestedPastTheLimit) {
    // Builds the tree directly, without any text, so the pre-check plays no part. The root is the
    // first level and the loop adds levels - 1 tables inside it, so nested(128) has 128 tables in
    // a chain and is still accepted. The integer goes into the innermost one.
    const auto nested = [](std::size_t levels) {
        toml::table root;
        toml::table* inner = &root;
        for (std::size_t i = 1; i < levels; ++i) {
            inner = inner->emplace<toml::table>("a").first->second.as_table();
        }
        inner->insert("x", 1);
        return root;
    };
    EXPECT_TRUE(convert_toml_tree(nested(128)).has_value());
    const auto deep = convert_toml_tree(nested(2000));
    ASSERT_FALSE(deep.has_value());
    EXPECT_NE(deep.error().find("nest deeper than 128 levels"), std::string::npos) << deep.error();
    toml::table arrays;
    // The same for arrays: one under x and 300 more, each inside the last. This shows that the
    // limit holds for arrays and not just for tables.
    toml::array* inner = arrays.emplace<toml::array>("x").first->second.as_array();
    for (int i = 0; i < 300; ++i) {
        inner = &inner->emplace_back<toml::array>();
    }
    EXPECT_FALSE(convert_toml_tree(arrays).has_value());
}

TEST(ConfigLoad, ARejectedDocumentGivesTheWholeDefault) {
    struct Case {
        std::string text;
        std::string error;
    };
    // A complete and valid window section. Adding it to a case leaves the app table as the only
    // thing that can be refused, so the error is known to come from there.
    const std::string window = whole_default_text.substr(whole_default_text.find("[window]"));
    // The error names keys as they stand after migration: the version 2 text sets
    // show_startup_message to 3, yet the message speaks of show_safety_message_on_startup, because
    // the rename runs before the records are read. Variant names are matched by case, so "Warn" is
    // refused although "warn" exists.
    const std::vector<Case> cases = {
        // version 2 without the filter editor geometry: the step to 2 is not run for it.
        {"version = 2\n[app]\nshow_startup_message = true\n[window]\nposition = [1, 2]\n"
         "size = [3, 4]\nscale_factor = 1\n",
         "missing field `filter_editor_position` for key `window`"},
        {"version = 2\n[app]\nshow_startup_message = 3\n" + window,
         "invalid type: integer `3`, expected a boolean for key "
         "`app.show_safety_message_on_startup`"},
        {"version = 3\n[app]\nshow_safety_message_on_startup = true\n"
         "check_for_updates_on_startup = true\n",
         "missing field `window`"},
        {"version = 5\n" + window, "missing field `app`"},
        {"version = 5\n[app]\nshow_safety_message_on_startup = true\ncheck_for_updates_on_startup "
         "= true\nlog_level = \"Warn\"\n" +
             window,
         "unknown variant `Warn`, expected one of `default`, `trace`, `debug`, `info`, `warn`, "
         "`error` for key `app.log_level`"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_EQ(load_config(c.text), default_config()) << c.text;
        const auto events = capture.events();
        ASSERT_FALSE(events.empty()) << c.text;
        // The last event is looked at because a document of an older version may log its migration
        // before the failure.
        EXPECT_EQ(events.back().message, "Failed to parse raw configuration");
        EXPECT_EQ(events.back().field("error"), c.error);
    }
    // A version-4 document's own log level is replaced by the step to version 5.
    EXPECT_EQ(load_config(data_file("v4.toml")).app.log_level, LogLevel::Default);
}

// The current records, read from a whole-default document with one line replaced.
tl::expected<Config, ReadError> build_with(const std::string& old_line,
                                           const std::string& new_line) {
    // Only the first match is replaced, so old_line has to be long enough to hit the intended key:
    // "show_phase = false" would change the eq table alone. If it is not found, replace throws and
    // the test ends. An empty new_line removes the key and leaves a blank line, which TOML
    // ignores.
    std::string text = whole_default_text;
    const auto at = text.find(old_line);
    EXPECT_NE(at, std::string::npos) << old_line;
    text.replace(at, old_line.size(), new_line);
    const auto root = parse_toml(text);
    EXPECT_TRUE(root) << root.error();
    return build_config(*root);
}

TEST(ConfigRecords, EveryReadErrorHasItsTextAndKeyPath) {
    struct Case {
        std::string old_line, new_line, message;
        std::vector<std::string> path;
    };
    // The path names the place that is at fault. A wrong value gives the path of its own key,
    // while a missing key gives the path of the table that lacks it, so a missing version has an
    // empty path. When several keys are missing, the first field of the record is reported:
    // removing three keys from app names only show_safety_message_on_startup. 4294967296 is one
    // more than an unsigned 32-bit integer can hold, so it is an invalid value and not an invalid
    // type.
    const std::vector<Case> cases = {
        {"show_notes = false",
         "show_notes = 1",
         "invalid type: integer `1`, expected a boolean",
         {"app", "show_notes"}},
        {"show_notes = false",
         "show_notes = \"yes\\n\"",
         "invalid type: string \"yes\\n\", expected a boolean",
         {"app", "show_notes"}},
        {"fitted_once = false",
         "fitted_once = 2.5",
         "invalid type: floating point `2.5`, expected a boolean",
         {"window", "fitted_once"}},
        {"fitted_once = false",
         "fitted_once = []",
         "invalid type: sequence, expected a boolean",
         {"window", "fitted_once"}},
        {"fitted_once = false",
         "fitted_once = 1979-05-27",
         "invalid type: map, expected a boolean",
         {"window", "fitted_once"}},
        {"log_level = \"default\"",
         "log_level = \"Info\"",
         "unknown variant `Info`, expected one of `default`, `trace`, `debug`, `info`, `warn`, "
         "`error`",
         {"app", "log_level"}},
        {"log_level = \"default\"", "", "missing field `log_level`", {"app"}},
        {"show_safety_message_on_startup = true\ncheck_for_updates_on_startup = true\nlog_level = "
         "\"default\"",
         "",
         "missing field `show_safety_message_on_startup`",
         {"app"}},
        {"size = [1883.0, 849.0]",
         "size = [800]",
         "invalid length 1, expected tuple struct SizeTuple with 2 elements",
         {"window", "size"}},
        {"size = [1883.0, 849.0]",
         "size = []",
         "invalid length 0, expected tuple struct SizeTuple with 2 elements",
         {"window", "size"}},
        {"size = [1883.0, 849.0]",
         "size = [800, 600, 1]",
         "invalid length 3, expected fewer elements in array",
         {"window", "size"}},
        {"size = [1883.0, 849.0]",
         "size = { width = 800, height = 600 }",
         "invalid type: map, expected tuple struct SizeTuple",
         {"window", "size"}},
        {"position = [25.0, 100.0]",
         "position = [true, 1]",
         "invalid type: boolean `true`, expected f32",
         {"window", "position"}},
        {"scale_factor = 1.0",
         "scale_factor = \"1\"",
         "invalid type: string \"1\", expected f32",
         {"window", "scale_factor"}},
        {"scale_factor = 1.0", "", "missing field `scale_factor`", {"window"}},
        {"version = 5",
         "version = 5.0",
         "invalid type: floating point `5.0`, expected u32",
         {"version"}},
        {"version = 5", "version = -1", "invalid value: integer `-1`, expected u32", {"version"}},
        {"version = 5",
         "version = 4294967296",
         "invalid value: integer `4294967296`, expected u32",
         {"version"}},
        {"version = 5", "", "missing field `version`", {}},
    };
    for (const auto& c : cases) {
        const auto result = build_with(c.old_line, c.new_line);
        ASSERT_FALSE(result) << c.new_line;
        EXPECT_EQ(result.error().message, c.message) << c.new_line;
        EXPECT_EQ(result.error().key_path, c.path) << c.new_line;
    }
    // A record given as a date-time misses its first field.
    const std::pair<std::string, std::string> date_time_records[] = {
        {"version = 5\napp = 1979-05-27\nwindow = {}",
         "missing field `show_safety_message_on_startup`"},
        {"version = 5\nwindow = 1979-05-27\napp = 1",
         "invalid type: integer `1`, expected struct App"},
        {"version = 5\nwindow = 1979-05-27", "missing field `position`"},
    };
    for (const auto& [text, message] : date_time_records) {
        const auto result = build_config(*parse_toml(text));
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().message, message) << text;
    }
    // The path is joined with dots and added at the end, which is the form that the failure
    // warning carries in its error field.
    EXPECT_EQ(error_text({"invalid type: integer `1`, expected a boolean", {"app", "show_notes"}}),
              "invalid type: integer `1`, expected a boolean for key `app.show_notes`");
}

// Leaves out every key that may be absent and shows what each then becomes. These are defaults of
// the single keys, not the values of default_config(): fitted_once turns true and the crossover
// magnitude Wide, where the default file has false and "standard". Whole numbers are accepted for
// sizes, positions and the scale.
TEST(ConfigRecords, MissingOptionalKeysTakeTheirOwnDefaults) {
    const auto root = parse_toml(
        "version = 5\n[app]\nshow_safety_message_on_startup = true\n"
        "check_for_updates_on_startup = true\nlog_level = \"info\"\n"
        "[window]\nposition = [1, 2]\nsize = [800, 600]\nfilter_editor_position = [0, 0]\n"
        "filter_editor_size = [1, 1]\ntelemetry_position = [0, 0]\ntelemetry_size = [1, 1]\n"
        "scale_factor = 1\n");
    const auto config = build_config(*root);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->app.log_level, LogLevel::Info);
    EXPECT_FALSE(config->app.show_notes);
    EXPECT_EQ(config->app.chart_options, chart::default_chart_options_by_type());
    EXPECT_EQ(config->app.chart_options.crossover.magnitude, chart::MagnitudeRange::Wide);
    EXPECT_TRUE(config->app.overview_exclusions.empty());
    EXPECT_TRUE(config->window.fitted_once);
    EXPECT_EQ(config->window.size, (SizeTuple{800, 600}));
}

// This older layout is more lenient than the current one in some places. Unknown keys are ignored,
// and a third element in position is dropped where the current reader refuses it, but too few
// elements are still an error. A record may also be given as an array of its fields in order, so
// window = [position, size, scale] is read and an array of two is refused. The array of tables
// [[app]] is taken the same way: its first element is a map where the boolean should stand.
TEST(ConfigRecords, TheVersionOneLayout) {
    struct Case {
        std::string text;
        std::optional<std::string> error;
        std::vector<std::string> path = {};
    };
    // Cases with window as a plain key put it before this text, since after the [app] header it
    // would become a key of app.
    const std::string app = "[app]\nshow_startup_message = true\n";
    const std::vector<Case> cases = {
        {app + "[window]\nposition = [10, 20]\nsize = [1, 2]\nscale_factor = 1\nmaximised = true\n",
         {}},
        {app + "[window]\nposition = [1.5, 2.5, 3.5]\nsize = [1, 2]\nscale_factor = 1e40\n", {}},
        {app + "[window]\nposition = [1.5]\nsize = [1, 2]\nscale_factor = 1\n",
         "invalid length 1, expected tuple struct PositionTuple with 2 elements",
         {"window", "position"}},
        {app + "[window]\nposition = [1, 2]\nsize = { width = 800, height = 600 }\nscale_factor = "
               "1\n",
         "invalid type: map, expected tuple struct SizeTuple",
         {"window", "size"}},
        {app + "[window]\nposition = [1, 2]\nsize = [1, 2]\nscale_factor = true\n",
         "invalid type: boolean `true`, expected f32",
         {"window", "scale_factor"}},
        {"[app]\nshow_startup_message = 1\n[window]\nposition = [1, 2]\nsize = [1, "
         "2]\nscale_factor = 1\n",
         "invalid type: integer `1`, expected a boolean",
         {"app", "show_startup_message"}},
        {app + "[window]\nposition = [1, 2]\n", "missing field `size`", {"window"}},
        {app + "[window]\nposition = { x = 1 }\n",
         "invalid type: map, expected tuple struct PositionTuple",
         {"window", "position"}},
        {"window = [[25, 100], [1883, 849], 1]\n" + app, {}},
        {"window = [[25, 100], [1883, 849]]\n" + app,
         "invalid length 2, expected struct Window with 3 elements",
         {"window"}},
        {"app = []\nwindow = [[25, 100], [1883, 849], 1]\n",
         "invalid length 0, expected struct App with 1 element",
         {"app"}},
        {"[[app]]\nshow_startup_message = true\n[window]\nposition = [1, 2]\nsize = [1, "
         "2]\nscale_factor = 1\n",
         "invalid type: map, expected a boolean",
         {"app"}},
        {"app = 1979-05-27T07:32:00Z\n", "missing field `show_startup_message`", {"app"}},
        {"app = 3\n", "invalid type: integer `3`, expected struct App", {"app"}},
        {"[window]\nposition = [1, 2]\nsize = [1, 2]\nscale_factor = 1\n",
         "missing field `app`",
         {}},
        {app, "missing field `window`", {}},
    };
    for (const auto& c : cases) {
        const auto root = parse_toml(c.text);
        ASSERT_TRUE(root) << c.text;
        const auto result = v1::read_config_v1(*root);
        // A case without an error must be read successfully; the record's values for two such
        // texts are looked at after the loop.
        if (!c.error) {
            EXPECT_TRUE(result) << c.text << (result ? "" : result.error().message);
            continue;
        }
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message, *c.error) << c.text;
        EXPECT_EQ(result.error().key_path, c.path) << c.text;
    }
    const auto read = v1::read_config_v1(*parse_toml(
        app + "[window]\nposition = [1.5, 2.5, 3.5]\nsize = [1, 2]\nscale_factor = 1e40\n"));
    EXPECT_EQ(read->window.position, (PositionTuple{1.5F, 2.5F}));
    // 1e40 is beyond the largest 32-bit float, about 3.4e38, so it becomes infinity. This reader
    // lets it through; check_config_values is the step that replaces an infinite scale.
    EXPECT_TRUE(std::isinf(read->window.scale_factor));
    const auto array_form =
        v1::read_config_v1(*parse_toml("window = [[25, 100], [1883, 849], 1]\n" + app));
    EXPECT_EQ(array_form->window.size, (SizeTuple{1883, 849}));
}

// The version is taken out and everything else stays in rest unread, so app, window and when make
// three entries. Even a date survives as its text. The version here is the largest unsigned 32-bit
// value: this step only has to read it, and whether it is supported is decided elsewhere.
TEST(ConfigRecords, RawConfigKeepsEveryOtherTopLevelEntry) {
    const auto root =
        parse_toml("version = 4294967295\napp = {}\nwindow = {}\nwhen = 1979-05-27\n");
    const auto raw = read_raw_config(*root);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->version, 4294967295u);
    ASSERT_EQ(raw->rest.size(), 3u);
    EXPECT_EQ(raw->rest.at("when"), TomlValue{TomlDateTime{"1979-05-27"}});
    EXPECT_EQ(read_raw_config(*parse_toml("[app]\n")).error().message, "missing field `version`");
    EXPECT_EQ(parse_log_level("warn"), LogLevel::Warn);
}

// A scale of zero or less, or one that is not finite, becomes the default 1.0. A positive one
// outside 0.1 to 3.0 is moved to the nearer end, so 5 gives 3.0 and even 1e-45 gives 0.1 instead
// of the default. Each side of a size must be above zero and at most 16384, and one bad side
// replaces the pair. Positions may be negative but must be finite. Both ends of each range are
// valid and log nothing.
TEST(ConfigValues, UnusableWindowValuesAreReplacedAloneWithAWarning) {
    struct Case {
        std::string old_line, new_line;
        std::vector<std::string> messages;
        std::string key;
        std::function<void(const Config&)> check;
    };
    const Window defaults;
    // The order of messages is part of the expectation: scale first, then sizes, then positions,
    // whatever their order in the text. The key belongs to the first message only, and is empty
    // when no warning is expected.
    const std::vector<Case> cases = {
        {"scale_factor = 1.0",
         "scale_factor = 0.0",
         {"Invalid scale factor in the configuration; using the default"},
         "window.scale_factor",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 1.0F); }},
        {"scale_factor = 1.0",
         "scale_factor = -1.0",
         {"Invalid scale factor in the configuration; using the default"},
         "window.scale_factor",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 1.0F); }},
        {"scale_factor = 1.0",
         "scale_factor = nan",
         {"Invalid scale factor in the configuration; using the default"},
         "window.scale_factor",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 1.0F); }},
        {"scale_factor = 1.0",
         "scale_factor = inf",
         {"Invalid scale factor in the configuration; using the default"},
         "window.scale_factor",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 1.0F); }},
        {"scale_factor = 1.0",
         "scale_factor = 5",
         {"Scale factor in the configuration is outside the zoom range; clamping it"},
         "window.scale_factor",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 3.0F); }},
        {"scale_factor = 1.0",
         "scale_factor = 0.05",
         {"Scale factor in the configuration is outside the zoom range; clamping it"},
         "window.scale_factor",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 0.1F); }},
        {"scale_factor = 1.0",
         "scale_factor = 1e-45",
         {"Scale factor in the configuration is outside the zoom range; clamping it"},
         "window.scale_factor",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 0.1F); }},
        {"scale_factor = 1.0",
         "scale_factor = 3.0",
         {},
         "",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 3.0F); }},
        {"scale_factor = 1.0",
         "scale_factor = 0.1",
         {},
         "",
         [](const Config& c) { EXPECT_EQ(c.window.scale_factor, 0.1F); }},
        {"size = [1883.0, 849.0]",
         "size = [0.0, 600.0]",
         {"Invalid window size in the configuration; using the default"},
         "window.size",
         [&](const Config& c) { EXPECT_EQ(c.window.size, defaults.size); }},
        {"telemetry_size = [900.0, 700.0]",
         "telemetry_size = [800.0, inf]",
         {"Invalid window size in the configuration; using the default"},
         "window.telemetry_size",
         [&](const Config& c) { EXPECT_EQ(c.window.telemetry_size, defaults.telemetry_size); }},
        // No window can have a side past 16384 device pixels: such a size would stop the start.
        {"size = [1883.0, 849.0]",
         "size = [16385.0, 849.0]",
         {"Invalid window size in the configuration; using the default"},
         "window.size",
         [&](const Config& c) { EXPECT_EQ(c.window.size, defaults.size); }},
        {"filter_editor_size = [1024.0, 768.0]",
         "filter_editor_size = [800.0, 1e30]",
         {"Invalid window size in the configuration; using the default"},
         "window.filter_editor_size",
         [&](const Config& c) {
             EXPECT_EQ(c.window.filter_editor_size, defaults.filter_editor_size);
         }},
        {"telemetry_size = [900.0, 700.0]",
         "telemetry_size = [20000.0, 20000.0]",
         {"Invalid window size in the configuration; using the default"},
         "window.telemetry_size",
         [&](const Config& c) { EXPECT_EQ(c.window.telemetry_size, defaults.telemetry_size); }},
        // The limit itself is a size a window can have; one that does not fit the screen is
        // fitted when the window opens.
        {"size = [1883.0, 849.0]",
         "size = [16384.0, 16384.0]",
         {},
         "",
         [](const Config& c) {
             EXPECT_EQ(c.window.size, (SizeTuple{16384, 16384}));
         }},
        {"position = [25.0, 100.0]",
         "position = [-1920.0, 10.0]",
         {},
         "",
         [](const Config& c) {
             EXPECT_EQ(c.window.position, (PositionTuple{-1920, 10}));
         }},
        {"filter_editor_position = [200.0, 200.0]",
         "filter_editor_position = [nan, 0.0]",
         {"Invalid window position in the configuration; using the default"},
         "window.filter_editor_position",
         [&](const Config& c) {
             EXPECT_EQ(c.window.filter_editor_position, defaults.filter_editor_position);
         }},
        {"size = [1883.0, 849.0]\nfilter_editor_position = [200.0, 200.0]",
         "size = [-5.0, 1.0]\nfilter_editor_position = [200.0, -inf]",
         {"Invalid window size in the configuration; using the default",
          "Invalid window position in the configuration; using the default"},
         "window.size",
         [](const Config&) {}},
        {"telemetry_size = [900.0, 700.0]\nscale_factor = 1.0",
         "telemetry_size = [0.0, 0.0]\nscale_factor = 0.0",
         {"Invalid scale factor in the configuration; using the default",
          "Invalid window size in the configuration; using the default"},
         "window.scale_factor",
         [](const Config&) {}},
    };
    for (const auto& c : cases) {
        // Built before the capture starts, so that only what the value check logs is compared.
        auto built = build_with(c.old_line, c.new_line);
        ASSERT_TRUE(built) << c.new_line;
        LogCapture capture;
        const Config checked = check_config_values(*built);
        EXPECT_EQ(capture.messages(), c.messages) << c.new_line;
        if (!c.key.empty()) {
            EXPECT_EQ(capture.events().at(0).field("key"), c.key);
            EXPECT_EQ(capture.events().at(0).target, "quorvane::config");
        }
        c.check(checked);
        // Only the values that were warned about changed.
        std::set<std::string> warned;
        for (const auto& event : capture.events()) {
            // Events name the full key, such as window.size, while a written line starts with the
            // bare name. Cutting off the prefix lets the two be compared.
            warned.insert(event.field("key").substr(std::string("window.").size()));
        }
        // Both records are written out and compared line by line, which covers every field without
        // listing them. The check only swaps values, so the lines stay paired. For a scale of 5
        // the sole difference is "scale_factor = 5.0" against "scale_factor = 3.0", and its name
        // must be among the warned keys.
        std::istringstream before(written(*built));
        std::istringstream after(written(checked));
        std::string old_line;
        std::string new_line;
        while (std::getline(before, old_line) && std::getline(after, new_line)) {
            if (old_line != new_line) {
                EXPECT_TRUE(warned.contains(old_line.substr(0, old_line.find(" = "))))
                    << old_line << " -> " << new_line;
            }
        }
    }
    // Fields of the replacement warnings.
    LogCapture capture;
    // The warning carries the value before and after, as plain numbers without the ".0" of the
    // written file.
    check_config_values(*build_with("scale_factor = 1.0", "scale_factor = 5"));
    EXPECT_EQ(capture.events().at(0).field("value"), "5");
    EXPECT_EQ(capture.events().at(0).field("replacement"), "3");
}

// One bad element discards its whole entry: K1 loses its valid 1 together with the -2, and the
// float in K5 is not accepted as an integer. The other entries are kept. A missing list counts as
// empty, which makes K6 valid, and K7 shows that numbers are sorted, duplicates merged and unknown
// keys ignored: [3, 1, 3] becomes {1, 3}.
TEST(ConfigValues, OverviewExclusionsDropOnlyTheirBadEntries) {
    LogCapture capture;
    const auto root = parse_toml(
        "K1 = { included = [1, -2] }\nK2 = { excluded = \"x\" }\nK3 = 7\nK4 = { included = [2] }\n"
        "K5 = { included = [1.0] }\nK6 = {}\nK7 = { included = [3, 1, 3], other = true }\n");
    const auto exclusions = read_overview_exclusions(TomlValue{*root});
    const OverviewExclusions expected = {{"K4", {{2}, {}}}, {"K6", {{}, {}}}, {"K7", {{1, 3}, {}}}};
    EXPECT_EQ(exclusions, expected);
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 4u);
    const std::vector<std::string> keys = {"K1", "K2", "K3", "K5"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(events[i].message, "overview_exclusions entry is not a valid one; dropped");
        EXPECT_EQ(events[i].field("key"), keys[i]);
    }
    capture.clear();
    // A value that is no table gives no entries at all, with one warning for the whole instead of
    // one for each key.
    EXPECT_TRUE(read_overview_exclusions(TomlValue{std::int64_t{3}}).empty());
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"overview_exclusions was not a table; using no overrides"});
}

// A bad chart option must never cost the user the rest of the configuration, so each field falls
// back by itself with a warning and the others keep what was read. The fallback depends on the
// chart type: the same bad show_phase ends as true for fir and false for eq.
TEST(ChartOptions, AreReadTolerantly) {
    struct Case {
        std::string text;                 // the chart_options table's body
        std::vector<std::string> errors;  // `error` fields of the warnings, in order
        std::function<void(const chart::ChartOptionsByType&)> check;
    };
    const auto defaults = chart::default_chart_options_by_type();
    // A variant may be given as a string or as a table with exactly one key whose body is empty,
    // so { low = {} } and { low = [] } both mean "low". No key, two keys or a body with content
    // are each refused with their own text. In the last case show_chain inside eq is just an
    // unknown key and is ignored without a warning, because the real one sits a level higher.
    const std::vector<Case> cases = {
        {"", {}, [&](const auto& o) { EXPECT_EQ(o, defaults); }},
        {"show_chain = \"yes\"",
         {"invalid type: string \"yes\", expected a boolean"},
         [](const auto& o) { EXPECT_FALSE(o.show_chain); }},
        {"fir = { magnitude = \"fine\" }",
         {},
         [](const auto& o) {
             EXPECT_TRUE(o.fir.show_phase);
             EXPECT_EQ(o.fir.magnitude, chart::MagnitudeRange::Fine);
             EXPECT_EQ(o.fir.range, chart::FrequencyRange::Full);
         }},
        {"crossover = {}\neq = {}",
         {},
         [](const auto& o) {
             EXPECT_EQ(o.crossover.magnitude, chart::MagnitudeRange::Wide);
             EXPECT_EQ(o.eq.magnitude, chart::MagnitudeRange::Standard);
         }},
        {"eq = { range = \"Full\" }",
         {"unknown variant `Full`, expected `low` or `full`"},
         [](const auto& o) { EXPECT_EQ(o.eq.range, chart::FrequencyRange::Full); }},
        {"eq = { range = \"low\" }",
         {},
         [](const auto& o) { EXPECT_EQ(o.eq.range, chart::FrequencyRange::Low); }},
        {"eq = { range = { low = {} } }\nfir = { range = { low = [] } }",
         {},
         [](const auto& o) {
             EXPECT_EQ(o.eq.range, chart::FrequencyRange::Low);
             EXPECT_EQ(o.fir.range, chart::FrequencyRange::Low);
         }},
        {"eq = { range = { low = 1 } }",
         {"expected table, found integer"},
         [](const auto& o) { EXPECT_EQ(o.eq.range, chart::FrequencyRange::Full); }},
        {"eq = { range = { low = { a = 1 } } }\nfir = { range = { low = [1] } }",
         {"expected empty table", "expected empty array"},
         [](const auto&) {}},
        {"crossover = { magnitude = {} }",
         {"wanted exactly 1 element, found 0 elements"},
         [](const auto& o) { EXPECT_EQ(o.crossover.magnitude, chart::MagnitudeRange::Wide); }},
        {"eq = { magnitude = { fine = {}, wide = {} } }",
         {"wanted exactly 1 element, more than 1 element"},
         [](const auto&) {}},
        {"eq = { magnitude = { huge = {} } }",
         {"unknown variant `huge`, expected one of `fine`, `standard`, `wide`"},
         [](const auto&) {}},
        {"eq = { magnitude = 2 }",
         {"invalid type: integer `2`, expected string only"},
         [](const auto&) {}},
        {"fir = { show_phase = 1 }\neq = { show_phase = 1 }",
         {"invalid type: integer `1`, expected a boolean",
          "invalid type: integer `1`, expected a boolean"},
         [](const auto& o) {
             EXPECT_TRUE(o.fir.show_phase);
             EXPECT_FALSE(o.eq.show_phase);
         }},
        {"eq = { show_phase = 1979-05-27 }",
         {"invalid type: string \"1979-05-27\", expected a boolean"},
         [](const auto& o) { EXPECT_FALSE(o.eq.show_phase); }},
        {"eq = { show_chain = true, other = 1 }",
         {},
         [&](const auto& o) { EXPECT_EQ(o, defaults); }},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        const auto root = parse_toml(c.text);
        ASSERT_TRUE(root) << c.text;
        const auto options = read_chart_options(TomlValue{*root});
        // Collected in the order they were logged and compared as a list, so an extra warning
        // fails the case just as a missing one does.
        std::vector<std::string> errors;
        for (const auto& event : capture.events()) {
            EXPECT_EQ(event.message, "invalid chart option value; falling back to the default");
            EXPECT_EQ(event.target, "quorvane::widget::chart::options");
            errors.push_back(event.field("error"));
        }
        EXPECT_EQ(errors, c.errors) << c.text;
        c.check(options);
    }
    LogCapture capture;
    // Two kinds of wrong shape: if the whole value is no table, every chart type gets its fallback
    // with one warning; if only eq is wrong, only eq does, and the event names the type.
    EXPECT_EQ(read_chart_options(TomlValue{std::int64_t{1}}), fallback_chart_options());
    const auto eq_text = read_chart_options(TomlValue{*parse_toml("eq = \"x\"")});
    EXPECT_EQ(eq_text.eq, chart::default_chart_options(chart::EditorType::Eq));
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "chart_options was not a table; using defaults for every chart type");
    EXPECT_EQ(messages[1], "chart options table was not a table; using this type's defaults");
    EXPECT_EQ(capture.events()[1].field("filter_type"), "Eq");
}

// Runs all steps directly on a document that has an app table and no window. The missing keys
// appear in app, and a log level of "debug" is overwritten with "default". The steps that concern
// window must leave it absent: an invented table would hide the missing field error that the
// reader is meant to give.
TEST(Migrations, StepsAddTheirKeysAndSkipAMissingTable) {
    const Config defaults = default_config();
    TomlTable document{
        {"app", TomlValue{TomlTable{{"log_level", TomlValue{std::string("debug")}}}}}};
    for (const auto step : migrations::MIGRATIONS) {
        step(document, defaults);
    }
    const auto& app = *document.at("app").get_if<TomlTable>();
    EXPECT_EQ(app.at("log_level"), TomlValue{std::string("default")});
    EXPECT_EQ(app.at("show_safety_message_on_startup"), TomlValue{true});
    EXPECT_EQ(app.at("check_for_updates_on_startup"), TomlValue{true});
    EXPECT_EQ(document.count("window"), 0u);
    // The pair is stored as doubles, so 1.1F has to be compared with its widened value; the
    // literal 1.1 would be a different number.
    EXPECT_EQ(migrations::pair_value(1.1F, 2.0F),
              (TomlValue{TomlArray{TomlValue{static_cast<double>(1.1F)}, TomlValue{2.0}}}));
}

// Each test gets its own folder and sees it as the configuration home. dir has to be declared
// before xdg: members are built in order and xdg takes its value from dir. They are destroyed in
// reverse, so the variable is given up before the folder.
class ConfigSave : public testing::Test {
  protected:
    TempDir dir;
    ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path().c_str()};
    std::filesystem::path file() const { return dir / "Quorvane/Quorvane.toml"; }
};

// Reading alone creates nothing, although the message speaks of creating a default: the file
// appears only once the save task has run.
TEST_F(ConfigSave, TheFirstSaveWritesTheWholeDefaultAndTheFileReadsBack) {
    LogCapture capture;
    EXPECT_EQ(read_config_file(), default_config());
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{
                  "No configuration file found; creating a new default configuration"});
    EXPECT_FALSE(std::filesystem::exists(file()));
    std::vector<quorvane::BackgroundTask> tasks;
    tasks.push_back(spawn_config_save(default_config()));
    quorvane::run_to_completion(std::move(tasks));
    EXPECT_EQ(read_text(file()), whole_default_text);
    capture.clear();
    EXPECT_EQ(read_config_file(), default_config());
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Configuration file found"});
}

// The order is fixed when a save is spawned, not when its task runs. Here the newer snapshot is
// written first, and the older task, run afterwards, has to notice that it is out of date and
// leave the file alone.
TEST_F(ConfigSave, AnOlderSnapshotNeverOverwritesANewerOne) {
    Config first = default_config();
    Config second = default_config();
    second.app.show_notes = true;
    auto older = spawn_config_save(first);
    auto newer = spawn_config_save(second);
    std::vector<quorvane::BackgroundTask> tasks;
    tasks.push_back(std::move(newer));  // the newer one happens to run first
    quorvane::run_to_completion(std::move(tasks));
    // The vector was moved from, which leaves it valid but with unspecified contents, so it is
    // cleared before it is used again.
    tasks.clear();
    tasks.push_back(std::move(older));
    quorvane::run_to_completion(std::move(tasks));
    EXPECT_EQ(read_config_file().app.show_notes, true);
}

// TOML integers are signed 64-bit, so 1 << 63, or 9223372036854775808, is one too many. The first
// save puts a known file in place; the second has to fail while turning the record into text,
// before the file is touched.
TEST_F(ConfigSave, AnUnwritableNumberFailsTheSaveAndLeavesTheFile) {
    std::vector<quorvane::BackgroundTask> tasks;
    tasks.push_back(spawn_config_save(default_config()));
    quorvane::run_to_completion(std::move(tasks));
    Config config = default_config();
    config.app.overview_exclusions["x"] = {{1ULL << 63}, {}};
    LogCapture capture;
    tasks.clear();
    tasks.push_back(spawn_config_save(config));
    quorvane::run_to_completion(std::move(tasks));
    ASSERT_EQ(capture.messages(),
              std::vector<std::string>{"Failed to serialise config to TOML format"});
    EXPECT_EQ(capture.events()[0].field("error"),
              "out-of-range value: 9223372036854775808 does not fit a TOML integer (at most "
              "9223372036854775807)");
    EXPECT_EQ(read_text(file()), whole_default_text);
}

TEST_F(ConfigSave, UnreadableFilesGiveTheDefaultWithTheReason) {
    // No save has run yet, so the folder has to be made by hand before a file can be planted in
    // it.
    std::filesystem::create_directories(dir / "Quorvane");
    // The bytes FF and FE never occur in UTF-8. The line before them is fine, yet the whole file
    // is refused, not just its end.
    write_text(file(), "version = 5\n\xff\xfe");
    LogCapture capture;
    EXPECT_EQ(read_config_file(), default_config());
    ASSERT_EQ(capture.events().size(), 1u);
    EXPECT_EQ(capture.events()[0].message, "Failed to read configuration file at '" +
                                               file().string() +
                                               "'; creating a new default configuration instead");
    EXPECT_EQ(capture.events()[0].field("error"), "stream did not contain valid UTF-8");
}

// A FIFO (or a folder) is never opened, so it cannot hold the start; a text of too many values
// is refused before parsing. Both are files that could not be read, with the reason logged.
TEST_F(ConfigSave, HostileFilesAreReadFailuresWithTheirReason) {
    std::filesystem::create_directories(dir / "Quorvane");
    std::string many = "version = 5\nx = [";
    // The array alone holds as many elements as the limit allows, and the keys version and x push
    // the total two past it. TOML accepts the trailing comma.
    for (std::size_t i = 0; i < config_value_limit; ++i) {
        many += "1,";
    }
    many += "]\n";
    const struct {
        std::string name;
        std::function<void()> plant;
        std::string error;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [&] { std::filesystem::create_directories(file()); }, "not a regular file"},
        {"too many values", [&] { write_text(file(), many); },
         fmt::format("the document holds more than {} keys and array elements",
                     config_value_limit)},
    };
    for (const auto& c : cases) {
        // Clears what the case before left behind: mkfifo fails if the path exists, and a text
        // cannot be written over a folder. In the first round there is nothing to remove.
        std::filesystem::remove_all(file());
        c.plant();
        LogCapture capture;
        // Opening a FIFO for reading waits until someone writes to it. If the loader ever did
        // that, the guard would end the test instead of letting the run hang.
        EXPECT_EQ(finish_or_end_the_test("reading the configuration (" + c.name + ")",
                                         [] { return read_config_file(); }),
                  default_config())
            << c.name;
        ASSERT_EQ(capture.events().size(), 1u) << c.name;
        EXPECT_EQ(capture.events()[0].message,
                  "Failed to read configuration file at '" + file().string() +
                      "'; creating a new default configuration instead")
            << c.name;
        EXPECT_EQ(capture.events()[0].field("error"), c.error) << c.name;
    }
    // The last planted file must still hold its bytes: a failed read changes nothing on disk.
    EXPECT_EQ(read_text(file()), many);
}

// Saves and waits, so the file can be inspected as soon as this returns. spawn_config_save alone
// only hands back the task.
void save(const Config& config) {
    std::vector<quorvane::BackgroundTask> tasks;
    tasks.push_back(spawn_config_save(config));
    quorvane::run_to_completion(std::move(tasks));
}

const std::string kept_aside_message =
    "The configuration file could not be used; keeping it aside before saving over it";

// The names in the configuration folder.
std::set<std::string> folder_names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST_F(ConfigSave, AFileThatIsThereAndNotUsedIsKeptAsideByTheFirstSave) {
    struct Case {
        std::string name;
        std::string text;
        std::uintmax_t size = 0;  // when set, the file is grown to this size (sparse)
        bool unreadable_mode = false;
    };
    const std::string body = whole_default_text.substr(whole_default_text.find('\n'));
    std::string rejected = whole_default_text;
    // 9 is the length of "default" with its quotes. Its first occurrence is the log level, and
    // "Warn" with a capital is no known variant, so the text is valid TOML that fails only when
    // the records are read.
    rejected.replace(rejected.find("\"default\""), 9, "\"Warn\"");
    // Ways for a file to be unusable, from bytes that are no text to valid TOML with wrong values.
    // Whatever the reason, the user's bytes must survive. The last entry is grown to 16,777,217
    // bytes, one over 16 MiB, without that much being written to disk.
    std::vector<Case> cases = {
        {"empty", ""},
        {"one byte", "x"},
        {"binary junk", std::string("\x00\x01\x7f\x80junk\x00", 10)},
        {"not UTF-8", "version = 5\n\xff\xfe"},
        {"not TOML", "[app"},
        {"neither layout", "just = 1\n"},
        {"version 0", "version = 0" + body},
        {"rejected by its values", rejected},
        {"wrong types", "version = 5\n[app]\nshow_notes = 3\n[window]\nsize = \"big\"\n"},
        {"nested too deeply", "version = 5\n" + dotted(20000) + " = 1\n"},
        {"one byte over the limit", "version = 5\n", std::uintmax_t{16} * 1024 * 1024 + 1},
    };
    if (::geteuid() != 0) {  // the superuser reads a mode-000 file all the same
        cases.push_back({"mode 000", whole_default_text, 0, true});
    }
    for (const Case& c : cases) {
        // Starts each case with an empty folder; an aside file from the case before would change
        // the name that the next one gets.
        std::filesystem::remove_all(dir / "Quorvane");
        std::filesystem::create_directories(dir / "Quorvane");
        write_text(file(), c.text);
        if (c.size != 0) {
            std::filesystem::resize_file(file(), c.size);
        }
        if (c.unreadable_mode) {
            std::filesystem::permissions(file(), std::filesystem::perms::none);
        }
        // The test needs the bytes for the later comparison, so the file is made readable for a
        // moment. For the mode 000 case the permission is taken away again before the load, which
        // would otherwise succeed.
        std::filesystem::permissions(file(), std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::add);
        const std::string before = read_text(file());
        if (c.unreadable_mode) {
            std::filesystem::permissions(file(), std::filesystem::perms::owner_read,
                                         std::filesystem::perm_options::remove);
        }
        // The load has to come before the save: it is what finds the file unusable, and the save
        // acts on that by moving it aside.
        EXPECT_EQ(read_config_file(), default_config()) << c.name;
        EXPECT_EQ(folder_names(dir / "Quorvane"), std::set<std::string>{"Quorvane.toml"})
            << c.name << ": the load touches nothing";

        LogCapture capture;
        save(default_config());
        const auto aside = dir / "Quorvane/Quorvane.toml.unreadable";
        EXPECT_EQ(read_text(file()), whole_default_text) << c.name;
        // The file keeps its mode when it is moved, so the mode 000 case has to be made readable
        // again before its bytes can be compared.
        std::filesystem::permissions(aside, std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::add);
        EXPECT_EQ(read_text(aside), before) << c.name << ": kept byte for byte";
        ASSERT_EQ(capture.messages(), std::vector<std::string>{kept_aside_message}) << c.name;
        EXPECT_EQ(capture.events()[0].field("moved_to"), aside.string());
        EXPECT_EQ(capture.events()[0].level, quorvane::log::Level::Warn);

        // Once aside, later saves replace the new file as usual.
        capture.clear();
        save(default_config());
        EXPECT_TRUE(capture.messages().empty()) << c.name;
        EXPECT_EQ(folder_names(dir / "Quorvane"),
                  (std::set<std::string>{"Quorvane.toml", "Quorvane.toml.unreadable"}))
            << c.name;
    }
}

// Each round writes a broken file over the good one from the last save, then loads and saves. The
// first aside file takes the plain name and the later ones get .1 and .2, so the oldest is never
// lost. The load in each round is needed, since it is what marks the new file as unusable.
TEST_F(ConfigSave, AnEarlierAsideFileIsNeverReplaced) {
    std::filesystem::create_directories(dir / "Quorvane");
    for (const std::string text : {"[first", "[second", "[third"}) {
        write_text(file(), text);
        (void)read_config_file();
        save(default_config());
    }
    EXPECT_EQ(read_text(dir / "Quorvane/Quorvane.toml.unreadable"), "[first");
    EXPECT_EQ(read_text(dir / "Quorvane/Quorvane.toml.unreadable.1"), "[second");
    EXPECT_EQ(read_text(dir / "Quorvane/Quorvane.toml.unreadable.2"), "[third");
    EXPECT_EQ(read_text(file()), whole_default_text);
}

// A file from a newer version is valid, only not for this program. Instead of moving it aside as
// with a broken file, saving is switched off until another load finds a usable file.
TEST_F(ConfigSave, AFileOfANewerVersionIsNeverWrittenInThatSession) {
    const std::string body = whole_default_text.substr(whole_default_text.find('\n'));
    for (const std::string version : {"7", "4294967295"}) {
        std::filesystem::create_directories(dir / "Quorvane");
        // The body ends inside the window table, so the added key lands there, as a setting that
        // this version does not know.
        const std::string newer = "version = " + version + body + "future = true\n";
        write_text(file(), newer);
        LogCapture capture;
        EXPECT_EQ(read_config_file(), default_config());
        EXPECT_EQ(capture.messages(),
                  (std::vector<std::string>{
                      "Configuration file found",
                      "Invalid configuration; version greater than maximum supported",
                      "Settings changed in this session will not be saved, so as not to replace "
                      "the configuration of a newer Quorvane"}));
        EXPECT_EQ(capture.events().back().field("path"), file().string());
        Config changed = default_config();
        changed.app.show_notes = true;
        // An empty task means there is nothing to run: the save is refused when it is spawned, and
        // the file and the folder stay as they were.
        EXPECT_TRUE(spawn_config_save(changed).empty()) << version;
        EXPECT_EQ(read_text(file()), newer);
        EXPECT_EQ(folder_names(dir / "Quorvane"), std::set<std::string>{"Quorvane.toml"});
    }
    // The next start with a file of its own version saves again.
    write_text(file(), whole_default_text);
    (void)read_config_file();
    // Saving works again because the load just above read a file of a supported version. The
    // changed flag makes sure that the text read back is the new one and not the default written
    // by the test.
    Config changed = default_config();
    changed.app.show_notes = true;
    save(changed);
    EXPECT_EQ(read_config_file(), changed);
}

// The counterpart to the files kept aside: an older version, the current one, one with a single
// bad value and version 6 all count as used, so the save replaces them and leaves no second file.
TEST_F(ConfigSave, AFileThatWasUsedIsReplacedWithNothingAside) {
    std::filesystem::create_directories(dir / "Quorvane");
    std::string odd_window = whole_default_text;  // an unusable size is replaced alone
    // 22 is the length of the replaced text. A negative width makes only this pair fall back to
    // its default, and the file as a whole still counts as used.
    odd_window.replace(odd_window.find("size = [1883.0, 849.0]"), 22, "size = [-1.0, 849.0]");
    // substr(11) cuts off "version = 5", which is 11 characters long, so that version 6 can take
    // its place.
    for (const std::string& text : {data_file("v2.toml"), whole_default_text, odd_window,
                                    "version = 6" + whole_default_text.substr(11)}) {
        write_text(file(), text);
        (void)read_config_file();
        // Starts after the load, since migrating the v2 file and replacing the bad size log
        // messages of their own. Only what the save says is of interest.
        LogCapture capture;
        save(default_config());
        EXPECT_TRUE(capture.messages().empty()) << text.substr(0, 40);
        EXPECT_EQ(folder_names(dir / "Quorvane"), std::set<std::string>{"Quorvane.toml"});
    }
}

// With XDG_CONFIG_HOME unset and HOME empty there is no folder to use. The save gives an empty
// task and logs nothing, while the load returns the default and gives the reason; the single
// message in the list is from the load.
TEST(ConfigSaveWithoutFolder, IsSkippedSilently) {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "");
    LogCapture capture;
    EXPECT_TRUE(spawn_config_save(default_config()).empty());
    EXPECT_EQ(read_config_file(), default_config());
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{
                  "Couldn't get config filepath; creating new default configuration"});
    EXPECT_EQ(capture.events()[0].field("error"), "Couldn't find default configuration directory");
}

}  // namespace
