#pragma once
// What a test hands a child program it starts: the test's own environment with its changes made,
// and the arrays of pointers that exec and posix_spawn take.

#include <string>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace desktop_test {

// The test's environment with `changes` made: "NAME=value" sets a variable (in place of the
// test's), "NAME" alone removes it.
inline std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        bool changed = false;
        for (const std::string& change : changes) {
            changed = changed || text.rfind(change.substr(0, change.find('=')) + "=", 0) == 0;
        }
        if (!changed) {
            out.push_back(text);
        }
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos) {
            out.push_back(change);
        }
    }
    return out;
}

// A pointer to each word, then a null one, as exec takes its arguments and its environment. They
// point into `words`, which must outlive them.
inline std::vector<char*> exec_pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (std::string& word : words) {
        out.push_back(word.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace desktop_test
