/*
 * UpdateServer starts the script with pipes on its input and output, reads the port from its first
 * line, and from then on deals with it through files in a temporary folder: rules go in by
 * set_rules and the log comes back by requests. Its destructor closes the input pipe, then waits
 * for the exit. Keys and fake_installer stand apart from the server and supply signatures and a
 * payload.
 */
#pragma once
// What the self-update tests serve and sign: the local HTTPS server (Python's http.server over
// ssl on 127.0.0.1, with a CA it makes by openssl, started once per suite), the test's own
// Ed25519 keys, and a fake installer that records its arguments.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.hpp"

extern char** environ;

namespace update_fixture {

using namespace std::chrono_literals;

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string test_data() {
    const char* data = std::getenv("QUORVANE_TEST_DATA");
    return data != nullptr ? data : "";
}

// The Python fixture server, started once for the suite.
class UpdateServer {
  public:
    // Does not report a failed start: port() stays 0 when a pipe, the spawn or the port line
    // fails.
    UpdateServer() {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        rules_ = work_.path() / "rules.json";
        write_file(rules_, "{}");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string script = test_data() + "/../update_server.py";
        std::vector<std::string> args = {"python3", script, work_.path().string(), rules_.string()};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must stay unchanged until the spawn.
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // On failure the pid's value is unspecified, so it is reset; -1 skips both the wait for
        // the port and the destructor's kill.
        if (::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // Kept open for the server's life. Being close-on-exec, it is not inherited by other
        // programs the test starts, so closing it here does end the server's input.
        stdin_ = in[1];
        // The port line; certificate making takes a moment, so the ceiling is generous.
        std::string line;
        // Polled a second at a time so the deadline is checked even when nothing arrives. The line
        // may come in pieces, such as "84" and then "43\n", and is gathered until its newline;
        // stoi then stops there and gives 8443.
        pollfd wait{out[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pid_ > 0 && line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            if (::poll(&wait, 1, 1000) > 0) {
                char buffer[64];
                const ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                line.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(out[0]);
        if (line.find('\n') != std::string::npos) {
            port_ = std::stoi(line);
        }
    }
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;
    // Allows 100 waits of 50 ms, about 5 s, for the server to end by itself before killing it.
    // This runs before work_ is destroyed, so the server is reaped before its folder is removed.
    ~UpdateServer() {
        if (stdin_ >= 0) {
            ::close(stdin_);
        }
        if (pid_ > 0) {
            for (int i = 0; i < 100; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    return;
                }
                std::this_thread::sleep_for(50ms);
            }
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path ca() const { return work_.path() / "ca.pem"; }
    const std::filesystem::path& work() const { return work_.path(); }

    // The rename within one folder replaces the rules in one step, so a reader finds the old or
    // the new file whole, never half of one. Removing the log makes requests() start afresh with
    // the new rules.
    void set_rules(const std::string& json) {
        const auto temporary = work_.path() / "rules.json.new";
        write_file(temporary, json);
        std::filesystem::rename(temporary, rules_);
        std::filesystem::remove(work_.path() / "requests.log");
    }
    // Empty when there is no log yet, as just after set_rules.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::ifstream in(work_.path() / "requests.log");
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }

  private:
    TempDir work_;
    std::filesystem::path rules_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating zero, which is dropped: 32 bytes need 45
    // characters and leave 44.
    out.resize(out.size() - 1);
    return out;
}

struct Keys {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];

    Keys() {
        // A repeated sodium_init returns 1, so several Keys can be made; only a negative result is
        // a failure.
        if (sodium_init() < 0) {
            std::abort();
        }
        crypto_sign_keypair(public_key, secret_key);
    }
    std::string public_text() const {
        return base64(std::string(reinterpret_cast<const char*>(public_key), sizeof public_key));
    }
    // Returns the 64 raw signature bytes, not text; base64 turns them into text where needed.
    std::string sign(const std::string& message) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret_key);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }
};

// A fake installer: records its arguments, one a line, in $QUORVANE_TEST_RECORD. Padded past
// three progress steps so the transfer reports progress.
inline std::string fake_installer() {
    // The arguments go to a temporary name and are then moved, so a test waiting for the record
    // never reads it half written.
    std::string script =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$QUORVANE_TEST_RECORD.tmp\"\n"
        "mv \"$QUORVANE_TEST_RECORD.tmp\" \"$QUORVANE_TEST_RECORD\"\nexit 0\n";
    // The padding follows "exit 0", so the shell never runs it. Each line adds 56 bytes, so the
    // script ends between 200000 and 200055 bytes.
    while (script.size() < 200'000) {
        script += "# padding so the installer spans several progress steps\n";
    }
    return script;
}

}  // namespace update_fixture
