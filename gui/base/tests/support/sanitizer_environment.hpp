#pragma once
// What a test hands on to a program it starts with an environment of its own: in a sanitizer
// build, the suite's sanitizer options (the leak suppressions among them) and the preloaded
// dlclose that keeps graphics drivers loaded, so that the program's own leaks fail its start
// and those of the system's libraries stay named and suppressed.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvane::testing {

inline std::vector<std::string> sanitizer_environment() {
    constexpr std::array names = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD"};
    std::vector<std::string> entries;
    for (const char* name : names) {
        if (const char* value = std::getenv(name)) {
            entries.push_back(std::string(name) + "=" + value);
        }
    }
    return entries;
}

}  // namespace quorvane::testing
