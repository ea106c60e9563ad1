// The self-update's pure checks: versions, the version reply, the manifest, the signature and
// the error texts.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/base/check_for_application_updates.hpp>
#include <quorvane/update/errors.hpp>
#include <quorvane/update/manifest.hpp>
#include <quorvane/update/signature.hpp>

#include "base/src/update/http.hpp"

namespace {

using quorvane::Version;
using namespace quorvane::update;

// The rows fix the grammar: white space is trimmed at both ends but not inside, the text is split
// at dots, and the first three parts must each be a decimal number that fits 32 bits, with at most
// one plus sign before it. Whatever follows a third dot is ignored, so "26.11.1.beta" is read,
// while "26.11.1-beta" is refused because its third part is "1-beta".
TEST(ParseVersion, ReadsAsTheTableSays) {
    struct Case {
        std::string text;
        std::optional<Version> expected;
    };
    // 4294967295 is the largest 32-bit value and one more is refused instead of wrapping. Leading
    // zeros do not mean octal: "007.08.09" is 7, 8, 9.
    const std::vector<Case> cases = {
        {"26.11.1", Version{26, 11, 1}},
        {" 26.11.1 ", Version{26, 11, 1}},
        {"\t26.11.1\n", Version{26, 11, 1}},
        {"\u00a026.11.1\u3000", Version{26, 11, 1}},  // Unicode white space
        {"+26.11.1", Version{26, 11, 1}},
        {"26.+11.+1", Version{26, 11, 1}},
        {"26.11.1.4", Version{26, 11, 1}},
        {"26.11.1.beta", Version{26, 11, 1}},
        {"0.0.0", Version{0, 0, 0}},
        {"4294967295.0.0", Version{4294967295U, 0, 0}},
        {"007.08.09", Version{7, 8, 9}},
        {"26.11", std::nullopt},
        {"26..1", std::nullopt},
        {"26.11.1-beta", std::nullopt},
        {"26.11.", std::nullopt},
        {"4294967296.0.0", std::nullopt},
        {"-1.0.0", std::nullopt},
        {"26. 11.1", std::nullopt},
        {"++26.11.1", std::nullopt},
        {"v26.11.1", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes in the failure message make empty and blank inputs visible.
        EXPECT_EQ(quorvane::parse_version(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Newer is strict, so equal versions give false. The parts are compared as numbers: 26.11.10 beats
// 26.11.9, though as text "10" sorts before "9". The row with 4294967295 would fail if the major
// number were compared as signed, where it would be -1.
TEST(VersionOrder, ComparesMajorThenMinorThenPatch) {
    struct Case {
        Version a;
        Version b;
        bool a_newer;
    };
    const std::vector<Case> cases = {
        {{26, 11, 1}, {26, 11, 1}, false},  {{26, 12, 0}, {26, 11, 9}, true},
        {{27, 0, 0}, {26, 99, 99}, true},   {{26, 11, 10}, {26, 11, 9}, true},
        {{26, 11, 9}, {26, 11, 10}, false}, {{4294967295U, 0, 0}, {1, 0, 0}, true},
        {{0, 0, 1}, {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorvane::is_newer(c.a, c.b), c.a_newer)
            << quorvane::version_text(c.a) << " vs " << quorvane::version_text(c.b);
    }
    EXPECT_EQ(quorvane::version_text({26, 11, 1}), "26.11.1");
    // The same structural form appears nested inside the VersionMismatch error in the tests below.
    EXPECT_EQ(quorvane::debug_text(Version{1, 2, 3}), "Version { major: 1, minor: 2, patch: 3 }");
}

// The reply may be an object or a list in field order, and so may the version inside it. Unknown
// keys are skipped, but a repeated url, a key in the wrong case, a relative url, a version list of
// the wrong length or anything other than white space after the reply gets it refused.
TEST(VersionResponse, ReadsTheRepliesOfTheTable) {
    struct Case {
        std::string body;
        std::optional<Version> version;  // none: refused
    };
    // Only the member itself, with no braces or comma, so that each row can glue it in wherever it
    // needs it; one row uses it twice to make a duplicate.
    const std::string url = R"("url":"https://quorvane.invalid/downloads")";
    // Integers here are cut to their low 32 bits instead of being range checked: 4294967297 is
    // 2^32 + 1 and reads as 1, and -1 reads as 4294967295. 9223372036854775808 is 2^63, too large
    // for a signed 64-bit integer, and is refused. 1.0 and 1e3 are refused for being written as
    // floating point, although their values are whole.
    const std::vector<Case> cases = {
        {R"({"version":{"major":26,"minor":11,"patch":2},)" + url + "}", Version{26, 11, 2}},
        {R"({"extra":[1,{"x":null}],"version":{"major":1,"minor":2,"patch":3},)" + url + "}",
         Version{1, 2, 3}},
        {R"({"version":{"major":1,"minor":2,"patch":3,"build":"x"},)" + url + "}",
         Version{1, 2, 3}},
        {R"({"version":[1,2,3],)" + url + "}", Version{1, 2, 3}},
        {R"([[1,2,3],"https://quorvane.invalid/downloads"])", Version{1, 2, 3}},
        {R"({"version":{"major":1,"minor":2,"patch":4294967297},)" + url + "}", Version{1, 2, 1}},
        {R"({"version":{"major":-1,"minor":0,"patch":0},)" + url + "}", Version{4294967295U, 0, 0}},
        {R"({"version":{"major":1,"minor":2,"patch":3},)" + url + "}\n", Version{1, 2, 3}},
        {R"({"version":{"major":1,"minor":2,"patch":3}})", std::nullopt},
        {R"({"version":{"major":1,"minor":2,"patch":3},"url":"/downloads"})", std::nullopt},
        {R"({"version":{"major":1,"minor":2,"patch":1.0},)" + url + "}", std::nullopt},
        {R"({"version":{"major":1,"minor":2,"patch":1e3},)" + url + "}", std::nullopt},
        {R"({"version":{"major":1,"minor":2,"patch":9223372036854775808},)" + url + "}",
         std::nullopt},
        {R"({"version":{"major":1,"minor":2},)" + url + "}", std::nullopt},
        {R"({"version":{"major":1,"minor":2,"patch":3},)" + url + "," + url + "}", std::nullopt},
        {R"({"version":{"major":1,"minor":2,"patch":3},)" + url + "}{}", std::nullopt},
        {R"({"version":[1,2],)" + url + "}", std::nullopt},
        {R"({"version":[1,2,3,4],)" + url + "}", std::nullopt},
        {R"({"version":{"major":"1","minor":2,"patch":3},)" + url + "}", std::nullopt},
        {R"({"Version":{"major":1,"minor":2,"patch":3},)" + url + "}", std::nullopt},
        {"<html><body>Not here</body></html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = quorvane::read_version_response(c.body);
        if (c.version) {
            // This has to be an ASSERT because the next lines dereference the result. The streamed
            // read.error() is evaluated only when the assertion fails, which is the only time
            // there is an error to read.
            ASSERT_TRUE(read.has_value()) << c.body << ": " << read.error();
            EXPECT_EQ(read->version, *c.version) << c.body;
            EXPECT_EQ(read->url, "https://quorvane.invalid/downloads");
        } else {
            EXPECT_FALSE(read.has_value()) << c.body;
        }
    }
    const auto missing = quorvane::read_version_response(R"({"version":[1,2,3]})");
    ASSERT_FALSE(missing.has_value());
    // Column 19 is the closing brace of the 19-character body: only there is it known that no url
    // will follow.
    EXPECT_EQ(missing.error(), "missing field `url` at line 1 column 19");
}

// The manifest's outcome in one line: "ok", or the error's structural form.
std::string manifest_outcome(const std::string& text) {
    // Gives the structural form, where error_of gives the sentence shown to users; both read the
    // text through the same manifest_visitor call.
    const auto manifest = manifest_visitor(text);
    if (!manifest) {
        return debug_text(manifest.error());
    }
    return "ok";
}

// Returns "ok" for success so that accepted and refused texts can share one expected column in the
// table.
std::string error_of(const std::string& text) {
    const auto manifest = manifest_visitor(text);
    return manifest ? "ok" : error_text(manifest.error());
}

// One file entry with its own braces but no key, ready to be placed after a platform name. Its
// two-digit sha256 is accepted, so reading a manifest does not check the length of the digest.
const std::string good_file =
    R"({"url":"https://dl.quorvane.invalid/q.bin","name":"Quorvane 1.4.0","size":1000,"sha256":"ab"})";

// The schema number is judged before the rest of the document. With schema 2, a version that is an
// object and files that is a number still give the "cannot read" message, not a type error, so a
// later format can change every other field. The expected texts show the two shapes: a bare 1
// fails against struct Probe, while [1] gets as far as struct Manifest and fails on its length.
TEST(Manifest, ReadsInTwoPasses) {
    struct Case {
        std::string text;
        std::string expected;  // "ok", or the display text
    };
    // The files member alone, with no outer brace; the rows that use it add the comma before it
    // and the brace after it.
    const std::string files = R"("files":{"linux-x86_64":)" + good_file + "}";
    // Numbers are range checked here, unlike in the version reply: 4294967296 and -1 are errors.
    // Leaving out files is allowed, but leaving out schema or version is not. Every platform's
    // entry is read strictly, so a negative size under "windows" spoils the manifest even though
    // the linux-x86_64 entry is good. A missing field is reported at the closing brace of its
    // object, and trailing characters at the first extra one: the x after a 30-character object is
    // column 31.
    const std::vector<Case> cases = {
        {R"({"schema":1,"version":"1.4.0",)" + files + "}", "ok"},
        {R"({"schema":1,"version":"1.4.0"})", "ok"},
        {R"({"schema":1,"version":"1.4.0","comment":{"a":[1,2]},)" + files + "}\r\n\t ", "ok"},
        {R"({"schema":2})",
         "this version of Quorvane cannot read the update manifest (it announces schema 2, and "
         "this build understands 1)"},
        {R"({"schema":2,"version":{"any":"thing"},"files":7})",
         "this version of Quorvane cannot read the update manifest (it announces schema 2, and "
         "this build understands 1)"},
        {R"({"schema":1})",
         "the update manifest could not be parsed: missing field `version` at line 1 column 12"},
        {R"({"version":"1.4.0"})",
         "the update manifest could not be parsed: missing field `schema` at line 1 column 19"},
        {R"({"schema":"1","version":"1.4.0"})",
         "the update manifest could not be parsed: invalid type: string \"1\", expected u32 at "
         "line 1 column 14"},
        {R"({"schema":1.0,"version":"1.4.0"})",
         "the update manifest could not be parsed: invalid type: floating point `1.0`, expected "
         "u32 at line 1 column 14"},
        {R"({"schema":-1,"version":"1.4.0"})",
         "the update manifest could not be parsed: invalid value: integer `-1`, expected u32 at "
         "line 1 column 13"},
        {R"({"schema":4294967296,"version":"1.4.0"})",
         "the update manifest could not be parsed: invalid value: integer `4294967296`, expected "
         "u32 at line 1 column 21"},
        {R"({"schema":1,"schema":1,"version":"1.4.0"})",
         "the update manifest could not be parsed: duplicate field `schema` at line 1 column 22"},
        {R"({"schema":1,"version":"1.4.0","version":"1.4.0"})",
         "the update manifest could not be parsed: duplicate field `version` at line 1 column 41"},
        {R"({"schema":1,"version":"1.4.0","files":[]})",
         "the update manifest could not be parsed: invalid type: sequence, expected a map at line "
         "1 column 39"},
        {"[1]",
         "the update manifest could not be parsed: invalid length 1, expected struct Manifest with "
         "3 elements at line 1 column 3"},
        {"[1,2]",
         "the update manifest could not be parsed: trailing characters at line 1 column 4"},
        {"1",
         "the update manifest could not be parsed: invalid type: integer `1`, expected struct "
         "Probe at line 1 column 1"},
        {R"({"schema":1,"version":"1.4.0"}x)",
         "the update manifest could not be parsed: trailing characters at line 1 column 31"},
        {"\xEF\xBB\xBF{\"schema\":1,\"version\":\"1.4.0\"}",
         "the update manifest could not be parsed: expected value at line 1 column 1"},
        {R"({"schema":1,"version":"1.4.0","files":{"linux-x86_64":{"url":"q.bin","name":"n","size":1,"sha256":"ab"}}})",
         "the update manifest could not be parsed: invalid value: string \"q.bin\", expected a "
         "string representing an URL at line 1 column 69"},
        {R"({"schema":1,"version":"1.4.0","files":{"windows":{"url":"https://x.invalid/a","name":"n","size":-1,"sha256":"ab"},"linux-x86_64":)" +
             good_file + "}}",
         "the update manifest could not be parsed: invalid value: integer `-1`, expected u64 at "
         "line 1 column 99"},
        {R"({"schema":1,"version":"1.4.0","files":{"linux-x86_64":{"url":"https://x.invalid/a","name":"n","size":1,"size":2,"sha256":"ab"}}})",
         "the update manifest could not be parsed: duplicate field `size` at line 1 column 111"},
        {R"({"schema":1,"version":"1.4.0","files":{"linux-x86_64":{"url":"https://x.invalid/a","name":"n","size":1}}})",
         "the update manifest could not be parsed: missing field `sha256` at line 1 column 104"},
        {R"({"schema":1,"version":"1.4.0","files":{"linux-x86_64":["https://x.invalid/a","n",1]}})",
         "the update manifest could not be parsed: invalid length 3, expected struct File with 4 "
         "elements at line 1 column 84"},
    };
    for (const auto& c : cases) {
        // The message is compared whole, position included, so a change in how the parser counts
        // columns shows up here as well as a change of wording.
        EXPECT_EQ(error_of(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(manifest_outcome(R"({"schema":2})"), "UnsupportedSchema { found: 2 }");
    EXPECT_EQ(manifest_outcome(R"({"schema":1})"),
              "Malformed(JsonError { message: \"missing field `version`\", line: Some(1), "
              "column: Some(12) })");
}

// A repeated platform key is not an error, unlike a repeated field inside an entry or at the top
// level: the later entry replaces the earlier one. Three entries are written, two remain, and
// linux-x86_64 has size 1000 from good_file, not 1 from the older entry.
TEST(Manifest, KeepsEveryPlatformAndTheLaterOfTwoEntries) {
    // The adjacent raw strings are joined by the compiler before + is applied, so good_file lands
    // right after the second linux-x86_64 key. The windows entry uses the list form, whose order
    // is url, name, size, sha256.
    const std::string text =
        R"({"schema":1,"version":"1.4.0","files":{"windows":["https://x.invalid/w","w",5,"cd"],)"
        R"("linux-x86_64":{"url":"https://x.invalid/old","name":"old","size":1,"sha256":"00"},)"
        R"("linux-x86_64":)" +
        good_file + "}}";
    const auto manifest = manifest_visitor(text);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->files.size(), 2U);
    const auto linux_file = find_platform_artefact(manifest->files, "linux-x86_64");
    ASSERT_TRUE(linux_file.has_value());
    EXPECT_EQ((*linux_file)->url, "https://dl.quorvane.invalid/q.bin");
    EXPECT_EQ((*linux_file)->size, 1000U);
    EXPECT_EQ(manifest->files.at("windows").url, "https://x.invalid/w");
    EXPECT_EQ(manifest->files.at("windows").size, 5U);

    // Platform names are matched exactly: a capital L is enough to miss, and the error repeats the
    // key as it was asked for.
    const auto missing = find_platform_artefact(manifest->files, "Linux-x86_64");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(error_text(missing.error()),
              "the update manifest names no `Linux-x86_64` artefact for this platform");
    // A manifest without files is read successfully; the failure comes only when a platform is
    // looked up in it.
    const auto none = manifest_visitor(R"({"schema":1,"version":"1.4.0"})");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(find_platform_artefact(none->files, "windows").has_value());
}

// The manifest has to name exactly the offered version. A newer one, 1.4.1, is refused just as the
// older 1.3.9 is, so the user gets the release that was agreed to. In the error, expected is the
// offered version and found is the manifest's.
TEST(Manifest, VersionMustBeTheOfferedOne) {
    EXPECT_TRUE(check_manifest_version("1.4.0", Version{1, 4, 0}).has_value());
    const auto newer = check_manifest_version("1.4.1", Version{1, 4, 0});
    ASSERT_FALSE(newer.has_value());
    EXPECT_EQ(debug_text(newer.error()),
              "VersionMismatch { expected: Version { major: 1, minor: 4, patch: 0 }, found: "
              "Version { major: 1, minor: 4, patch: 1 } }");
    EXPECT_FALSE(check_manifest_version("1.3.9", Version{1, 4, 0}).has_value());
    // Text that is no version gives an error of its own, which quotes the text as it was written,
    // not a mismatch.
    const auto bad = check_manifest_version("1.4.x", Version{1, 4, 0});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(error_text(bad.error()),
              "the update manifest's version \"1.4.x\" could not be parsed");
}

// Each error has two renderings, a sentence for users and a structural form, and both are fixed
// word for word. The structural form keeps apart cases that read alike: the two
// UnsupportedPlatform errors share one sentence and differ only in the Manifest(...) around the
// second.
TEST(UpdateErrors, DisplayTextsAndStructuralForms) {
    using M = ManifestError;
    using D = DownloadError;
    using I = InstallError;
    struct Case {
        UpdateError error;
        std::string text;
        std::string debug;
    };
    // Two-value errors are built with the expected value first, while their sentences name the
    // actual one first: Size{1000, 999} reads "is 999 bytes, but the manifest says 1000". Text is
    // put into the sentence unchanged but escaped in the structural form, as the row with one"two
    // shows. A JSON error without a line and column drops the "at line" part, and an I/O error
    // shows its code only in the structural form.
    const std::vector<Case> cases = {
        {{UpdateError::UnsupportedPlatform{}},
         "Quorvane cannot update itself on this platform",
         "UnsupportedPlatform"},
        {{M{M::UnsupportedPlatform{}}},
         "Quorvane cannot update itself on this platform",
         "Manifest(UnsupportedPlatform)"},
        {{M{M::Malformed{JsonError{"trailing characters", 2, 5}}}},
         "the update manifest could not be parsed: trailing characters at line 2 column 5",
         "Manifest(Malformed(JsonError { message: \"trailing characters\", line: Some(2), column: "
         "Some(5) }))"},
        {{M{M::Malformed{JsonError{"recursion limit exceeded", std::nullopt, std::nullopt}}}},
         "the update manifest could not be parsed: recursion limit exceeded",
         "Manifest(Malformed(JsonError { message: \"recursion limit exceeded\", line: None, "
         "column: None }))"},
        {{M{M::NotUtf8{}}}, "the update manifest was not valid UTF-8", "Manifest(NotUtf8)"},
        {{M{M::NoManifestKey{}}},
         "this copy of Quorvane was built without the release signing key, so it cannot check "
         "that an update is genuinely ours",
         "Manifest(NoManifestKey)"},
        {{M{M::BadSignature{"the manifest's signature is not readable"}}},
         "the update could not be verified as ours: the manifest's signature is not readable",
         "Manifest(BadSignature(\"the manifest's signature is not readable\"))"},
        {{M{M::UnsupportedSchema{2}}},
         "this version of Quorvane cannot read the update manifest (it announces schema 2, and "
         "this build understands 1)",
         "Manifest(UnsupportedSchema { found: 2 })"},
        {{M{M::MissingArtefact{"windows"}}},
         "the update manifest names no `windows` artefact for this platform",
         "Manifest(MissingArtefact { key: \"windows\" })"},
        {{M{M::VersionMismatch{{1, 2, 3}, {1, 2, 4}}}},
         "the update manifest reports 1.2.4, but the version check reported 1.2.3 - refusing to "
         "install a different release than the one that was offered",
         "Manifest(VersionMismatch { expected: Version { major: 1, minor: 2, patch: 3 }, found: "
         "Version { major: 1, minor: 2, patch: 4 } })"},
        {{M{M::MalformedVersion{"one\"two"}}},
         "the update manifest's version \"one\"two\" could not be parsed",
         "Manifest(MalformedVersion(\"one\\\"two\"))"},
        {{D{D::Transport{"Couldn't connect to server"}}},
         "the update could not be downloaded: Couldn't connect to server",
         "Download(Transport(\"Couldn't connect to server\"))"},
        {{D{D::Transport{""}}},
         "the update could not be downloaded: ",
         "Download(Transport(\"\"))"},
        {{D{D::Size{1000, 999}}},
         "the downloaded update is 999 bytes, but the manifest says 1000",
         "Download(Size { expected: 1000, actual: 999 })"},
        {{D{D::Size{1000, 1001}}},
         "the downloaded update is 1001 bytes, but the manifest says 1000",
         "Download(Size { expected: 1000, actual: 1001 })"},
        {{D{D::Checksum{}}},
         "the downloaded update does not match the checksum the manifest published",
         "Download(Checksum)"},
        {{D{D::Io{OsError{13, "Permission denied"}}}},
         "could not write the download to disk: Permission denied",
         "Download(Io(Os { code: 13, message: \"Permission denied\" }))"},
        {{I{I::Missing{"/home/u/.local/state/Quorvane/update/Quorvane-update.exe"}}},
         "the downloaded update is not where it was left "
         "(/home/u/.local/state/Quorvane/update/Quorvane-update.exe)",
         "Install(Missing(\"/home/u/.local/state/Quorvane/update/Quorvane-update.exe\"))"},
        {{I{I::Location{"this process cannot tell where it is running from"}}},
         "could not work out where Quorvane is installed: this process cannot tell where it is "
         "running from",
         "Install(Location(\"this process cannot tell where it is running from\"))"},
        {{I{I::Spawn{"the downloaded installer changed after it was verified"}}},
         "the update installer could not be started: the downloaded installer changed after it "
         "was verified",
         "Install(Spawn(\"the downloaded installer changed after it was verified\"))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update_error_text(c.error), c.text);
        EXPECT_EQ(debug_text(c.error), c.debug);
    }
}

// Turns each pair of hex digits into one byte, so "0aff" gives the bytes 0x0A and 0xFF. An empty
// text gives an empty result, which a table row may need. A pair such as "zz" makes stoi throw.
std::string from_hex(const std::string& hex) {
    std::string out;
    // Adding to i instead of subtracting from size() avoids the unsigned wrap-around on an empty
    // text. An odd last digit is left out.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Runs the signature check over a table kept outside the code, in the folder that
// QUORVANE_TEST_DATA names. Each row gives a key, a signature and a message in hex, and the number
// of the outcome they must lead to.
TEST(ManifestSignature, AgreesWithTheReferenceTable) {
    const char* data = std::getenv("QUORVANE_TEST_DATA");
    // Has to stop the test here, since building a std::string from a null pointer is undefined.
    ASSERT_NE(data, nullptr);
    std::ifstream table(std::string(data) + "/ed25519_cases.tsv");
    ASSERT_TRUE(table) << "ed25519_cases.tsv";
    // Indexed by the number in a row's last column, so the order must match the table's numbering.
    // Entry 0 only fills the place: 0 means success and takes the other branch.
    const std::vector<std::string> texts = {"", "this build's release public key is not readable",
                                            "the manifest's signature is not readable",
                                            "this build's release public key is not a valid key",
                                            "the signature is not this key's signature over it"};
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        // Blank lines and # comments are skipped before the row count, so they can be added to the
        // table freely.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name, key, signature, message, expected;
        // The columns are read in a fixed order, split at tabs. Two tabs in a row give an empty
        // string, so an empty message or key keeps its place and does not shift the columns after
        // it.
        std::getline(fields, name, '\t');
        std::getline(fields, key, '\t');
        std::getline(fields, signature, '\t');
        std::getline(fields, message, '\t');
        std::getline(fields, expected, '\t');
        // Needs a name of its own because the span only views the string's memory, which has to
        // last through the call.
        const std::string bytes = from_hex(message);
        // The arguments run message, signature, key, the reverse of the order in the table. All
        // three are byte strings, and only the message is passed as a span.
        const auto result = verify_manifest_signature(std::as_bytes(std::span(bytes)),
                                                      from_hex(signature), from_hex(key));
        const int condition = std::stoi(expected);
        if (condition == 0) {
            // The streamed result.error() is evaluated only when the expectation fails, so a
            // successful result is never asked for its error.
            EXPECT_TRUE(result.has_value()) << name << ": " << error_text(result.error());
        } else {
            ASSERT_FALSE(result.has_value()) << name;
            // Indexing does no bounds check: a row may use only the numbers 0 to 4, and a new
            // outcome in the table needs its text added to the list first.
            EXPECT_EQ(debug_text(result.error()),
                      "BadSignature(\"" + texts[static_cast<std::size_t>(condition)] + "\")")
                << name;
        }
        ++rows;
    }
    // Catches a table that was cut short or rows that were skipped, which the loop alone would let
    // pass. Adding or removing a row means changing this number.
    EXPECT_EQ(rows, 27);
}

// A body's text: a byte-order mark first, then the Content-Type's charset, else UTF-8; whatever
// is no character becomes U+FFFD.
TEST(UpdateBodyText, IsDecodedByItsMarkOrCharsetIntoWellFormedUtf8) {
    using quorvane::update::detail::decode_body_text;
    struct Row {
        // Names the row in a failure message, since the bodies hold bytes that do not print well.
        const char* name;
        std::string body;
        const char* content_type;
        std::string text;
    };
    // Bodies with NUL bytes are built with an explicit length, because a plain literal would end
    // at the first NUL. "\x00\xD8" and "A" are separate literals since the escape would otherwise
    // swallow the A as a hex digit.
    const Row rows[] = {
        {"plain UTF-8", "caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
        {"ill-formed UTF-8", "a\xC3(\xFF", "application/json", "a\xEF\xBF\xBD(\xEF\xBF\xBD"},
        {"UTF-8 mark", "\xEF\xBB\xBFok\x80", "", "ok\xEF\xBF\xBD"},
        {"UTF-16 little-endian mark", std::string("\xFF\xFEo\0k\0", 6), "", "ok"},
        {"UTF-16 big-endian mark, a pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "",
         "\xF0\x9F\x98\x80"},
        {"utf-16le charset, a lone surrogate",
         std::string("\x00\xD8"
                     "A\0",
                     4),
         "text/plain; charset=UTF-16LE",
         "\xEF\xBF\xBD"
         "A"},
        {"utf-16be charset, an odd last byte", std::string("\0A\0", 3),
         "text/plain;charset=\"utf-16be\"", "A\xEF\xBF\xBD"},
        {"latin-1 charset", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
    };
    // In the ill-formed row, 0xC3 announces a second byte but "(" cannot be one, so only 0xC3 is
    // replaced and "(" survives. The surrogate pair D83D DE00 combines to U+1F600, four bytes in
    // UTF-8, while a lone D800 or a leftover odd byte gives one U+FFFD. A mark is consumed and
    // does not appear in the text. Charset names match in either case and may be quoted.
    for (const Row& row : rows) {
        EXPECT_EQ(decode_body_text(row.body, row.content_type), row.text) << row.name;
    }
}

}  // namespace
