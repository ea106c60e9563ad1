// Two real processes on one home, each a copy of the notes store editing its own units' notes
// (adding, changing, clearing) and saving, in turn and at once, for 100 rounds: the file ends
// with every entry of both copies and none that either cleared.
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quorvane/base/notes_store.hpp>

#include "notes_copies.hpp"
#include "temp_dir.hpp"

namespace {

namespace ns = quorvane::notes_store;

// A helper process with a pipe each way.
class Copy {
  public:
    explicit Copy(char name) {
        int to_child[2];
        int from_child[2];
        EXPECT_EQ(::pipe(to_child), 0);
        EXPECT_EQ(::pipe(from_child), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            ::close(to_child[1]);
            ::close(from_child[0]);
            const std::string argument(1, name);
            ::execl(QUORVANE_NOTES_COPY_HELPER, QUORVANE_NOTES_COPY_HELPER, argument.c_str(),
                    nullptr);
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        in_ = ::fdopen(to_child[1], "w");
        out_ = ::fdopen(from_child[0], "r");
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy() {
        std::fputs("end\n", in_);
        std::fclose(in_);
        std::fclose(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    void start(int round) {
        std::fputs(fmt::format("round {}\n", round).c_str(), in_);
        std::fflush(in_);
    }
    // The number of entries the copy took in from the file after its save; -1 on a failure.
    int finish() {
        char line[128] = {};
        if (std::fgets(line, sizeof line, out_) == nullptr) {
            return -1;
        }
        const std::string answer(line);
        if (!answer.starts_with("done ") || answer.find("disabled") != std::string::npos) {
            return -1;
        }
        return std::stoi(answer.substr(5));
    }

  private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

TEST(NotesTwoCopies, EverySaveKeepsWhatTheOtherCopyWrote) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    constexpr int rounds = 100;
    int taken_in = 0;
    int at_once = 0;
    {
        Copy a('A');
        Copy b('B');
        for (int round = 0; round < rounds; ++round) {
            int got_a = 0;
            int got_b = 0;
            if (round % 2 == 0) {  // in turn
                a.start(round);
                got_a = a.finish();
                b.start(round);
                got_b = b.finish();
            } else {  // at once
                a.start(round);
                b.start(round);
                got_a = a.finish();
                got_b = b.finish();
                ++at_once;
            }
            ASSERT_GE(got_a, 0) << "copy A, round " << round;
            ASSERT_GE(got_b, 0) << "copy B, round " << round;
            taken_in += got_a + got_b;
        }
    }
    const auto path = dir / "Quorvane/profile-notes.toml";
    const auto read = ns::read_notes_document(read_text(path));
    const auto* loaded = std::get_if<ns::Loaded>(&read);
    ASSERT_NE(loaded, nullptr);
    const ns::Entries expected = notes_copies::expected_after(rounds);
    EXPECT_EQ(loaded->entries, expected);
    EXPECT_TRUE(std::filesystem::exists(dir / "Quorvane/profile-notes.toml.lock"));
    // Each copy took in the other's entries as it saved after it.
    EXPECT_GT(taken_in, rounds);
    std::printf(
        "two copies: %d rounds (%d at once), %zu entries at the end, %d entries taken in "
        "from the other copy, file %s\n",
        rounds, at_once, loaded->entries.size(), taken_in,
        loaded->entries == expected ? "as expected" : "NOT as expected");
}

}  // namespace
