#include "logging/crash_line.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "logging/logger_internal.hpp"

namespace quorvane::log::detail {
namespace {

struct FatalSignal {
    int number;
    const char* name;
};

constexpr std::array<FatalSignal, 5> fatal_signals = {{
    {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},
    {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"},
}};

// What a line holds around its time and thread: " ERROR " before the thread and the target,
// message and fields after it (with the line end), per signal. Never changed after installation.
struct Formatted {
    std::string level;
    std::array<std::string, fatal_signals.size()> tails;
    std::array<struct sigaction, fatal_signals.size()> previous{};
    char process_name[16] = {};
};

Formatted* formatted = nullptr;
std::atomic<int> crash_fd{-1};
std::atomic<bool> installed{false};

// The main thread's stack may be what ran out (a deep recursion): the handler runs on its own.
alignas(16) char alternate_stack[64 * 1024];

struct Line {
    char text[1024];
    std::size_t size = 0;

    void append(const char* data, std::size_t length) {
        const std::size_t room = sizeof text - size;
        const std::size_t take = length < room ? length : room;
        std::memcpy(text + size, data, take);
        size += take;
    }
    void append(const char* data) { append(data, std::strlen(data)); }
    void digits(unsigned long value, int width) {
        char buffer[24];
        int count = 0;
        do {
            buffer[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 24);
        while (count < width && count < 24) {
            buffer[count++] = '0';
        }
        while (count > 0) {
            append(&buffer[--count], 1);
        }
    }
};

// The log's UTC time form (2025-01-31T12:00:00.000000Z), by arithmetic alone.
void append_utc(Line& line) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = now.tv_sec;
    long long days = seconds / 86'400;
    long long rest = seconds % 86'400;
    if (rest < 0) {
        rest += 86'400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    days += 719'468;
    const long long era = (days >= 0 ? days : days - 146'096) / 146'097;
    const long long day_of_era = days - era * 146'097;
    const long long year_of_era =
        (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const long long day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long month_index = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    line.digits(static_cast<unsigned long>(year), 4);
    line.append("-");
    line.digits(static_cast<unsigned long>(month), 2);
    line.append("-");
    line.digits(static_cast<unsigned long>(day), 2);
    line.append("T");
    line.digits(static_cast<unsigned long>(rest / 3'600), 2);
    line.append(":");
    line.digits(static_cast<unsigned long>(rest / 60 % 60), 2);
    line.append(":");
    line.digits(static_cast<unsigned long>(rest % 60), 2);
    line.append(".");
    line.digits(static_cast<unsigned long>(now.tv_nsec / 1'000), 6);
    line.append("Z");
}

// As the log names threads: "main", a thread's own name, else its id.
void append_thread(Line& line) {
    const auto thread = static_cast<long>(::syscall(SYS_gettid));
    if (thread == static_cast<long>(::getpid())) {
        line.append("main");
        return;
    }
    char name[17] = {};
    if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && name[0] != '\0' &&
        std::strncmp(name, formatted->process_name, sizeof formatted->process_name) != 0) {
        line.append(name);
        return;
    }
    line.digits(static_cast<unsigned long>(thread), 1);
}

void on_fatal_signal(int signal, siginfo_t*, void*) {
    const int saved_errno = errno;
    std::size_t index = 0;
    while (index < fatal_signals.size() && fatal_signals[index].number != signal) {
        ++index;
    }
    if (index == fatal_signals.size()) {
        return;
    }
    if (const int fd = crash_fd.load(); fd >= 0) {
        Line line;
        append_utc(line);
        line.append(formatted->level.data(), formatted->level.size());
        append_thread(line);
        line.append(formatted->tails[index].data(), formatted->tails[index].size());
        std::size_t written = 0;
        while (written < line.size) {
            const ssize_t n = ::write(fd, line.text + written, line.size - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    // The signal's former action ends the process: raised again it stays pending until this
    // handler returns, and a fault that comes from the code itself happens again on return.
    ::sigaction(signal, &formatted->previous[index], nullptr);
    ::raise(signal);
    errno = saved_errno;
}

}  // namespace

void install_crash_line(int log_fd, std::string_view version) {
    if (installed.exchange(true)) {
        return;
    }
    const int own = ::fcntl(log_fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        return;
    }
    // Deliberately leaked: the handler may run until the process's last instruction.
    auto* lines = new Formatted();  // NOLINT(cppcoreguidelines-owning-memory)
    const Field version_field("version", version);
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        const std::string message = fmt::format("Crashed on signal {} ({})",
                                                fatal_signals[i].number, fatal_signals[i].name);
        // Formatted by the file output itself, with a thread name of one marker byte between
        // the level and the rest.
        const Record record{{}, Level::Error, "quorvane::logger",          "\x01", {},
                            0,  message,      std::span(&version_field, 1)};
        const std::string whole = format_file_line(record);
        const std::size_t level_at = whole.find(' ');
        const std::size_t thread_at = whole.find("\\u{1}");
        lines->level = whole.substr(level_at, thread_at - level_at);
        lines->tails[i] = whole.substr(thread_at + 5);
    }
    (void)::prctl(PR_GET_NAME, lines->process_name, 0, 0, 0);
    formatted = lines;
    crash_fd.store(own);

    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    (void)::sigaltstack(&stack, nullptr);
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(fatal_signals[i].number, &action, &lines->previous[i]);
    }
}

void follow_log_file(int log_fd) {
    const int fd = crash_fd.load();
    if (fd < 0 || log_fd < 0) {
        return;
    }
    // In one step, so the handler never sees a closed or reused descriptor.
    (void)::dup3(log_fd, fd, O_CLOEXEC);
}

void reset_to_default_keeping_crash_line(int signal) {
    if (!installed.load() || formatted == nullptr) {
        std::signal(signal, SIG_DFL);
        return;
    }
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        if (fatal_signals[i].number != signal) {
            continue;
        }
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        formatted->previous[i] = plain;
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(signal, &action, nullptr);
        return;
    }
    std::signal(signal, SIG_DFL);
}

}  // namespace quorvane::log::detail
