#pragma once

#include <filesystem>

namespace quorvane::config {

// What the saves of this session may do with the configuration file that start-up found.
enum class FoundFile {
    Replaceable,   // none there, or one that was used: saves replace it
    KeepAside,     // read and not used: the first save that writes keeps it aside first
    NewerVersion,  // from a newer build: never written in this session
};

// Set by the start-up read, before any save.
void treat_found_file(FoundFile found, const std::filesystem::path& path);

}  // namespace quorvane::config
