/*
 * Describes the Linux host from /etc/os-release, uname and /proc. Each source is read on its own,
 * so one that cannot be opened does not keep the others from being filled in.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/utsname.h>

#include <ui/system.hpp>

namespace ui {

namespace {
// Strips one matching pair only. The length test keeps a lone quote, which is its own front and
// back, from being taken for a pair.
std::string unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

std::optional<std::uint64_t> meminfo_kib(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    std::string name;
    std::uint64_t value = 0;
    std::string unit;
    // Each pass takes a whole `name: value kB` triple, so only entries ahead of the first line
    // without a unit can be found.
    while (in >> name >> value >> unit) {
        if (name == key + ":") {
            return value;
        }
    }
    return std::nullopt;
}
}  // namespace

SystemInformation read_system_information() {
    SystemInformation info;
    std::ifstream os("/etc/os-release");
    for (std::string line; std::getline(os, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = unquote(line.substr(eq + 1));
        if (key == "NAME") {
            info.os_name = value;
        } else if (key == "PRETTY_NAME") {
            info.os_version = value;
        } else if (key == "VERSION_ID") {
            info.os_short_version = value;
        }
    }
    utsname u{};
    if (uname(&u) == 0) {
        info.kernel = std::string(u.release);
    }
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                info.cpu_brand = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            // The name repeats for every logical processor; the first is enough.
            break;
        }
    }
    // Zero means the count is unknown, and the field keeps its default.
    if (const unsigned n = std::thread::hardware_concurrency(); n > 0) {
        info.cpu_cores = n;
    }
    const auto total = meminfo_kib("MemTotal");
    const auto available = meminfo_kib("MemAvailable");
    info.memory_total = total.value_or(0) * 1024;
    // The comparison keeps the unsigned subtraction from wrapping. With 16000 KiB in total and
    // 6000 available, 10000 * 1024 = 10240000 bytes are in use.
    if (total && available && *available <= *total) {
        info.memory_used = (*total - *available) * 1024;
    }
    return info;
}

}  // namespace ui
