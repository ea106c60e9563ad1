// Private configuration and state folders for a benchmark of the whole program, so a
// measurement leaves nothing behind and reads no user's settings.
#pragma once

#include <cstdlib>

#include "temp_dir.hpp"

namespace bench {

class Folders {
  public:
    Folders() {
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    }

  private:
    TempDir root_;
};

}  // namespace bench
