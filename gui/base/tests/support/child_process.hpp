/*
 * Two pipes carry the child's output back, with one reader thread on each while the calling thread
 * polls for the exit. The environment and argument lists are prepared first, then the pipes, then
 * the spawn; a failure at the pipes or the spawn returns a default result. The result is read only
 * after both readers are joined, since they write into it.
 */
#pragma once

// Runs a program as a child with extra environment variables and collects its exit, standard
// output and standard error, killing it when it outlives a generous ceiling.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_environment.hpp"

// A child that could not be started leaves these defaults, so code -1 with exited false sets it
// apart from a death by signal, whose number is positive.
struct ChildResult {
    bool exited = false;  // false: ended by a signal (or killed at the ceiling)
    int code = -1;        // exit status or signal number
    bool killed_at_ceiling = false;
    std::string out;
    std::string err;
};

// Takes over fd and closes it. End of file comes only once every write end of the pipe is closed,
// which is why run_child closes its own copies before reading.
inline std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// `environment` entries are "NAME=value" (replacing the parent's) or "NAME" (removed).
inline ChildResult run_child(const std::string& program, std::vector<std::string> arguments,
                             const std::vector<std::string>& environment,
                             std::chrono::seconds ceiling = std::chrono::seconds(120)) {
    auto env = desktop_test::changed_environment(environment);
    const auto envp = desktop_test::exec_pointers(env);
    arguments.insert(arguments.begin(), program);
    const auto argv = desktop_test::exec_pointers(arguments);

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return ChildResult{};
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return ChildResult{};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ChildResult result;
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    // Both pipes are read while the child runs: one that filled an unread pipe would block in its
    // write and never exit.
    std::thread out_reader([&] { result.out = drain(out[0]); });
    std::thread err_reader([&] { result.err = drain(err[0]); });
    const auto deadline = std::chrono::steady_clock::now() + ceiling;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            result.killed_at_ceiling = true;
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    out_reader.join();
    err_reader.join();
    result.exited = WIFEXITED(status);
    // An exit with status 3 gives exited true and code 3; a kill at the ceiling normally gives
    // exited false and code 9.
    result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return result;
}
