// Private configuration and state folders for a benchmark of the whole program, so a
// measurement leaves nothing behind and reads no user's settings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class Folders {
  public:
    Folders() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    }
    ~Folders() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

  private:
    std::filesystem::path root_;
};

}  // namespace bench
