// The licence notices: cutting the stored text into sections, and the stored text against what
// the program really loads.
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <quorvane/modal/third_party_notices.hpp>

namespace {

using quorvane::modal::build_third_party_notices;
using quorvane::modal::Notice;

// The text has five "## " headings but only three sections. "Dependencies" counts by its title;
// the others need a "Used by" line that names something, which the inner heading and the
// look-alike lack.
TEST(ThirdPartyNotices, CutsSectionsAtHeadingsFollowedByTheirUsedByLine) {
    const std::string text =
        "# Third-Party Licenses\n\nAn introduction.\n\n"
        "## Dependencies\n\nalpha 1.0: MIT\nbeta 2.0: Zlib\n\n"
        "## MIT License (MIT)\r\n\r\nUsed by alpha 1.0.\r\n\r\nPermission is granted.\r\n"
        "## A heading inside the licence\n\nits text\n# A first-level one\n\n"
        "## Looks like a section (X)\n\nUsed by\n\nbut 'Used by' alone starts nothing\n"
        "--------------------------------------------------------------------------\n\n"
        "## zlib License (Zlib)\n\nUsed by beta 2.0.\n\n  \tThe zlib text.  \n\n";
    // The bodies point into `text`, so it has to outlive `notices`.
    const std::vector<Notice> notices = build_third_party_notices(text);
    ASSERT_EQ(notices.size(), 3U);
    EXPECT_EQ(notices[0].title, "Dependencies");
    EXPECT_EQ(notices[0].body, "alpha 1.0: MIT\nbeta 2.0: Zlib");
    EXPECT_EQ(notices[1].title, "MIT License (MIT)") << "no carriage return in a title";
    // Carriage returns, rules and rejected headings inside a body are kept as they are; only the
    // blank edges are cut.
    EXPECT_EQ(notices[1].body,
              "Used by alpha 1.0.\r\n\r\nPermission is granted.\r\n"
              "## A heading inside the licence\n\nits text\n# A first-level one\n\n"
              "## Looks like a section (X)\n\nUsed by\n\nbut 'Used by' alone starts nothing\n"
              "--------------------------------------------------------------------------");
    EXPECT_EQ(notices[2].title, "zlib License (Zlib)");
    // The spaces and tab before "The zlib text." survive because they lie inside the body, while
    // the spaces and newlines after it are trimmed.
    EXPECT_EQ(notices[2].body, "Used by beta 2.0.\n\n  \tThe zlib text.");
    // Slices of the text itself, nothing copied.
    EXPECT_GE(notices[2].body.data(), text.data());
    EXPECT_LE(notices[2].body.data() + notices[2].body.size(), text.data() + text.size());
}

TEST(ThirdPartyNotices, EdgesOfTheText) {
    EXPECT_TRUE(build_third_party_notices("").empty());
    EXPECT_TRUE(
        build_third_party_notices("# Title\n\n## Not a notice\n\nno used-by line\n").empty());
    // A heading directly after "## Dependencies" leaves that section with an empty body, and a
    // repeated title makes a second section instead of merging with the first.
    const auto empty_bodies =
        build_third_party_notices("## Dependencies\n## Next (N)\n\nUsed by n 1.\n## Dependencies");
    ASSERT_EQ(empty_bodies.size(), 3U);
    EXPECT_EQ(empty_bodies[0].body, "");
    EXPECT_EQ(empty_bodies[1].body, "Used by n 1.");
    EXPECT_EQ(empty_bodies[2].title, "Dependencies");
    EXPECT_EQ(empty_bodies[2].body, "") << "the last line with no line after it";
}

// Equal addresses show that both calls return the same stored object. The loop starts at 1 because
// the dependency list has no "Used by" line.
TEST(ThirdPartyNotices, StoredTextIsCutOnceAndStartsWithTheDependencies) {
    const auto& first = quorvane::modal::third_party_notices();
    const auto& second = quorvane::modal::third_party_notices();
    EXPECT_EQ(&first, &second);
    ASSERT_GT(first.size(), 10U);
    EXPECT_EQ(first[0].title, "Dependencies");
    for (std::size_t i = 1; i < first.size(); ++i) {
        EXPECT_TRUE(first[i].body.starts_with("Used by ")) << first[i].title;
    }
}

// Runs the command through the shell and returns its standard output. The exit status is ignored,
// and a pipe that cannot be opened gives an empty string. Lines longer than the buffer arrive in
// pieces and are joined by the append.
std::string output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        out += buffer;
    }
    return out;
}

// Goes from libraries to file paths, from paths to owning packages, and from packages to the text
// of the first notice. It needs `ldd`, `realpath` and `dpkg-query` on the machine.
TEST(ThirdPartyNotices, NameEveryPackageWhoseLibraryTheProgramLoads) {
    // The libraries, each also under the other spelling of its folder (/lib or /usr/lib, as its
    // package installed it), asked of dpkg in one query. Those of the program alone: not what a
    // sanitizer build's tests preload.
    const std::string ldd =
        output_of(std::string("env -u LD_PRELOAD ldd '") + QUORVANE_EXECUTABLE + "'");
    std::map<std::string, std::string> library_of;  // candidate path -> library
    std::istringstream lines(ldd);
    for (std::string line; std::getline(lines, line);) {
        // In "libm.so.6 => /lib/libm.so.6 (…)" the arrow's position plus 3 lands on the slash. The
        // loader's line has no arrow, so its first slash is taken.
        const auto arrow = line.find("=> /");
        const auto start = arrow != std::string::npos ? arrow + 3 : line.find('/');
        if (start == std::string::npos) {
            continue;  // the kernel's virtual library
        }
        const std::string path = line.substr(start, line.find(" (", start) - start);
        std::string real = output_of("realpath '" + path + "'");
        // Drops the trailing newline. For an empty answer `npos + 1` is 0, so the string simply
        // stays empty.
        real.erase(real.find_last_not_of('\n') + 1);
        // A path already under /usr also yields a "/usr/usr/…" candidate, which just finds no
        // owner. All candidates lead back to the path `ldd` printed, so one hit is enough for a
        // library.
        for (const std::string& candidate : {path, "/usr" + path, real}) {
            library_of.emplace(candidate, path);
        }
    }
    std::string query = "dpkg-query -S";
    for (const auto& [candidate, library] : library_of) {
        query += " '" + candidate + "'";
    }
    std::map<std::string, std::string> package_of;  // library -> package
    std::istringstream owners(output_of(query + " 2>/dev/null"));
    for (std::string line; std::getline(owners, line);) {
        // For "libc6:amd64: /lib/libc.so.6" the first colon followed by a space is at 11, after
        // the architecture. The path starts at 13, and the name ends at the first ':' or ',',
        // giving "libc6".
        const auto colon = line.find(": ");
        if (colon == std::string::npos || !library_of.contains(line.substr(colon + 2))) {
            continue;
        }
        package_of.emplace(library_of.at(line.substr(colon + 2)),
                           line.substr(0, line.find_first_of(":,")));
    }
    std::set<std::string> packages;
    for (const auto& [candidate, library] : library_of) {
        ASSERT_TRUE(package_of.contains(library)) << "no package owns " << library;
        packages.insert(package_of.at(library));
    }
    // A floor on the count keeps the test from passing with nothing checked when `ldd` printed
    // nothing.
    ASSERT_GT(packages.size(), 20U);
    const std::string_view dependencies = quorvane::modal::third_party_notices().at(0).body;
    for (const std::string& package : packages) {
        // The space after the name stops "libfoo" from being satisfied by an entry for
        // "libfoo-dev".
        EXPECT_NE(dependencies.find(package + " "), std::string_view::npos)
            << package << " is loaded but has no notice";
    }
    // These are built into the program instead of loaded as shared libraries, so `ldd` cannot
    // reveal them and they are checked by name.
    for (const char* compiled_in : {"libasio-dev ", "fonts-open-sans ", "fonts-font-awesome "}) {
        EXPECT_NE(dependencies.find(compiled_in), std::string_view::npos) << compiled_in;
    }
}

}  // namespace
