// `UI_WHOLE_FRAMES` set or cleared for one scene: the toolkit reads it as a run or a harness
// starts, so one benchmark program can print the same scene drawn partially and drawn whole.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace bench_support {

class WholeFrames {
  public:
    explicit WholeFrames(bool whole) {
        if (const char* v = std::getenv("UI_WHOLE_FRAMES")) {
            before_ = v;
        }
        if (whole) {
            setenv("UI_WHOLE_FRAMES", "1", 1);
        } else {
            unsetenv("UI_WHOLE_FRAMES");
        }
    }
    WholeFrames(const WholeFrames&) = delete;
    WholeFrames& operator=(const WholeFrames&) = delete;
    ~WholeFrames() {
        if (before_) {
            setenv("UI_WHOLE_FRAMES", before_->c_str(), 1);
        } else {
            unsetenv("UI_WHOLE_FRAMES");
        }
    }

  private:
    std::optional<std::string> before_;
};

}  // namespace bench_support
