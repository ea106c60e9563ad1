/*
 * Checks that file reads stop at a size limit and refuse whatever is not a regular file, that save
 * names get the right extension, and that UTF-8 errors are located exactly. The read tests set up
 * files, links and FIFOs in a temporary directory, or use a file under /proc, and compare the
 * bytes or the error that comes back. Byte reads and text reads are held to the same limits and
 * refusals. Opens that could block on a FIFO first run under finish_or_end_the_test, so a
 * regression ends the test and does not hang it. The remaining tests are tables of inputs and
 * expected results that touch no files.
 */
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/file_ops/read.hpp>

#include "base/src/read_text_file.hpp"
#include "hang_guard.hpp"
#include "temp_dir.hpp"

namespace quorvane::file_ops {
namespace {

using quorvane::read_text_file;
using quorvane::TextReadFailure;

// ftruncate sets the length without writing data, so a file as large as the read limit costs
// little to make; its content reads as zeros. A failed ASSERT leaves just this helper, and the
// macro needs a function that returns void.
void make_sized_file(const std::filesystem::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// The limit is inclusive: a file of exactly that size is read whole, and one byte more is refused.
// An empty file is a successful read of no bytes.
TEST(ReadFileLimited, SizeLimits) {
    TempDir dir;
    make_sized_file(dir / "exact", pick_read_limit);
    make_sized_file(dir / "over", pick_read_limit + 1);
    write_text(dir / "empty", "");

    const auto exact = read_file_limited_blocking(dir / "exact", pick_read_limit);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), pick_read_limit);

    const auto over = read_file_limited_blocking(dir / "over", pick_read_limit);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), file_too_large_error());
    EXPECT_EQ(error_text(over.error()), "file is larger than the limit");
    EXPECT_EQ(io_error_kind(over.error()), IoErrorKind::FileTooLarge);

    const auto empty = read_file_limited_blocking(dir / "empty", 10);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(ReadFileLimited, ContentBeyondTheSizeSeenIsRefused) {
    // The kernel reports size 0 for this file but serves far more: the read itself must stop
    // after limit + 1 bytes and refuse.
    const auto read = read_file_limited_blocking("/proc/self/status", 16);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(io_error_kind(read.error()), IoErrorKind::FileTooLarge);
}

TEST(ReadFileLimited, NotRegularOrMissing) {
    TempDir dir;
    // A directory can be opened for reading on Linux, so it has to be refused by its type.
    const auto folder = read_file_limited_blocking(dir.path(), 100);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(error_text(folder.error()), "not a regular file");
    EXPECT_EQ(io_error_kind(folder.error()), IoErrorKind::InvalidInput);

    const auto missing = read_file_limited_blocking(dir / "absent", 100);
    ASSERT_FALSE(missing.has_value());
    // A failure reported by the system keeps its errno, while its kind is just Other; callers that
    // need to tell a missing file apart have to look at os_error.
    EXPECT_EQ(missing.error().os_error, ENOENT);
    EXPECT_EQ(io_error_kind(missing.error()), IoErrorKind::Other);

    // The link itself exists but its target does not, so the result is that of a missing file.
    std::filesystem::create_symlink(dir / "absent", dir / "dangling");
    const auto dangling = read_file_limited_blocking(dir / "dangling", 100);
    ASSERT_FALSE(dangling.has_value());
    EXPECT_EQ(dangling.error().os_error, ENOENT);

    write_text(dir / "target", "abc");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    // A link to a regular file is followed, and the limit of 3 is exactly the length of the
    // target's content.
    EXPECT_EQ(read_file_limited_blocking(dir / "link", 3), (Bytes{'a', 'b', 'c'}));
}

// Start-up files go through the same read: nothing but a regular file is opened, so a FIFO at a
// path (or a link to one) neither blocks the read nor is opened.
TEST(ReadFileLimited, FifosAndLinksToThemAreRefusedWithoutBlocking) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "fifo", dir / "link");
    for (const char* name : {"fifo", "link"}) {
        // A plain open of a FIFO for reading waits until some process opens it for writing, and
        // nobody does here.
        const auto text = finish_or_end_the_test(std::string("reading a FIFO through ") + name,
                                                 [&] { return read_text_file(dir / name, 100); });
        ASSERT_FALSE(text.has_value()) << name;
        EXPECT_EQ(text.error().kind, TextReadFailure::Other) << name;
        EXPECT_EQ(text.error().text, "not a regular file") << name;
        EXPECT_EQ(read_file_limited_blocking(dir / name, 100).error(), not_a_regular_file_error());
    }
    // Opened for writing and created when missing, as the start marker is: the FIFO is refused
    // all the same, a link is refused when links are not followed, a missing file is created.
    const OpenRules marker{.follow_links = false, .write = true, .create = true};
    // A plain open for writing waits in the same way for a reader.
    EXPECT_EQ(finish_or_end_the_test("opening a FIFO for writing",
                                     [&] { return open_regular_file(dir / "fifo", 100, marker); })
                  .error(),
              not_a_regular_file_error());
    write_text(dir / "target", "abc");
    std::filesystem::create_symlink(dir / "target", dir / "file-link");
    // The target is a regular file, so this refusal is due to follow_links being false. The same
    // link opens under the default rules below.
    EXPECT_EQ(open_regular_file(dir / "file-link", 100, marker).error(),
              not_a_regular_file_error());
    EXPECT_TRUE(open_regular_file(dir / "file-link", 100, {}).has_value());
    ASSERT_TRUE(open_regular_file(dir / "created", 100, marker).has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "created"));
    // Here the text read does set a missing file apart, as NotFound; the refused FIFO above was
    // Other.
    EXPECT_EQ(read_text_file(dir / "absent", 100).error().kind, TextReadFailure::NotFound);
}

TEST(ReadFileLimited, TextReadsShareTheLimitsOfTheRead) {
    TempDir dir;
    write_text(dir / "exact", "0123456789");
    EXPECT_EQ(read_text_file(dir / "exact", 10), "0123456789");
    EXPECT_EQ(read_text_file(dir / "exact", 9).error().text, "file is larger than the limit");
    EXPECT_EQ(read_text_file("/proc/self/status", 16).error().text,
              "file is larger than the limit");
    // A lone E9 is an accented letter in Latin-1, but in UTF-8 it starts a three-byte sequence
    // that never comes. Four bytes are well within the limit of 10, so the encoding is the sole
    // reason for the refusal.
    write_text(dir / "latin1", "caf\xE9");
    EXPECT_EQ(read_text_file(dir / "latin1", 10).error().kind, TextReadFailure::NotText);
}

TEST(ReadFileLimited, UnreadableFile) {
    // The superuser can read a file of mode 0, so the expected EACCES would not occur.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind the superuser";
    }
    TempDir dir;
    write_text(dir / "secret", "x");
    ::chmod((dir / "secret").c_str(), 0);
    const auto read = read_file_limited_blocking(dir / "secret", 100);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().os_error, EACCES);
}

TEST(EnsureExtension, Table) {
    // The extension is added unless the name has it already in some letter case, in which case it
    // is rewritten as asked: "SCAN.BIN" becomes "SCAN.bin". A different extension is kept and the
    // new one follows it. A leading dot starts no extension, so ".bin" becomes ".bin.bin", and a
    // trailing dot stays, so "scan." becomes "scan..bin".
    const std::pair<const char*, const char*> cases[] = {
        {"a.bin", "a.bin"},       {"a.Bin", "a.bin"},
        {"SCAN.BIN", "SCAN.bin"}, {"a", "a.bin"},
        {"a.txt", "a.txt.bin"},   {".bin", ".bin.bin"},
        {"a.binx", "a.binx.bin"}, {"scan.", "scan..bin"},
        {"x.y/a", "x.y/a.bin"},   {"/home/u/dump", "/home/u/dump.bin"},
        {"..", "...bin"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(ensure_extension(given, "bin"), std::filesystem::path(expected)) << given;
    }
    EXPECT_EQ(ensure_extension("backup.DSPPROFILE", "dspprofile"), "backup.dspprofile");
    EXPECT_EQ(ensure_extension("backup.json", "dspprofile"), "backup.json.dspprofile");
    EXPECT_EQ(ensure_extension("Profile 2", "dspprofile"), "Profile 2.dspprofile");
}

TEST(PathExtension, Table) {
    // The extension comes back without its dot and in its own letter case, so callers must fold
    // the case themselves. No extension is nullopt, whereas a trailing dot gives an empty one.
    EXPECT_EQ(path_extension("x.DAT"), "DAT");
    EXPECT_EQ(path_extension("a/b.c/x"), std::nullopt);
    EXPECT_EQ(path_extension(".dat"), std::nullopt);
    EXPECT_EQ(path_extension(".."), std::nullopt);
    EXPECT_EQ(path_extension("x."), "");
}

TEST(Utf8Errors, PositionAndLength) {
    struct Case {
        std::string bytes;
        std::optional<Utf8Error> error;
        std::string text;
    };
    // An error holds the index of the first bad byte and the number of bytes to reject. No length
    // means the text ended inside a sequence that was valid so far. E2 82 followed by x rejects
    // two bytes, while C0 80, E0 80, ED A0 and F4 90 reject one, because their second byte can
    // never follow that lead byte: they would be overlong forms, a surrogate or a value past
    // U+10FFFF.
    const Case cases[] = {
        {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", std::nullopt, ""},
        {"0123456789\xFF", Utf8Error{10, 1}, "invalid utf-8 sequence of 1 bytes from index 10"},
        {"ab\xC3", Utf8Error{2, std::nullopt}, "incomplete utf-8 byte sequence from index 2"},
        {"ab\xE2\x82", Utf8Error{2, std::nullopt}, "incomplete utf-8 byte sequence from index 2"},
        {"\xE2\x82x", Utf8Error{0, 2}, "invalid utf-8 sequence of 2 bytes from index 0"},
        {"\xF0\x9F\x8Ex", Utf8Error{0, 3}, "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xC0\x80", Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xE0\x80\x80", Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xED\xA0\x80", Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF4\x90\x80\x80", Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {"a\x80", Utf8Error{1, 1}, "invalid utf-8 sequence of 1 bytes from index 1"},
    };
    for (const auto& c : cases) {
        const auto error = find_utf8_error(c.bytes);
        EXPECT_EQ(error, c.error) << c.text;
        // Valid text has no error to describe, so its row is checked by the comparison above
        // alone.
        if (error) {
            EXPECT_EQ(utf8_error_text(*error), c.text);
        }
    }
}

}  // namespace
}  // namespace quorvane::file_ops
