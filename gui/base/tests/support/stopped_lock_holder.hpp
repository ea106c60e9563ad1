#pragma once

// Another copy that never lets go of a lock file: a child process that takes the file's lock
// (flock) and stops itself holding it, as a copy stopped in a debugger or by a shell's job
// control does. It is killed and reaped when let go or when the object goes, so a failed
// assertion leaves no stopped process behind.

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

class StoppedLockHolder {
  public:
    // What the holder does when the lock file is missing.
    enum class Missing { fails, is_made };

    explicit StoppedLockHolder(const std::filesystem::path& lock,
                               Missing missing = Missing::fails) {
        const int flags = O_RDWR | O_CLOEXEC | (missing == Missing::is_made ? O_CREAT : 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(lock.c_str(), flags, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
                ::_exit(1);
            }
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        int status = 0;
        stopped_ = pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    StoppedLockHolder(const StoppedLockHolder&) = delete;
    StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;
    ~StoppedLockHolder() { let_go(); }

    // Stopped with the lock taken.
    [[nodiscard]] ::testing::AssertionResult holding() const {
        if (pid_ <= 0) {
            return ::testing::AssertionFailure() << "the holder could not be forked";
        }
        if (!stopped_) {
            return ::testing::AssertionFailure() << "the holder could not take the lock";
        }
        return ::testing::AssertionSuccess();
    }

    // Killed and reaped: the lock is free again.
    void let_go() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = 0;
        }
    }

  private:
    pid_t pid_ = 0;
    bool stopped_ = false;
};
