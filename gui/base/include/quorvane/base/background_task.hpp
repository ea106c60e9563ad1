#pragma once

#include <memory>
#include <vector>

namespace quorvane {

// A piece of background work that yields no message (a configuration or notes save). The GUI
// toolkit's Task wraps it; the body is defined in <quorvane/base/async.hpp>, so code that only
// passes tasks along never sees the async runtime.
class BackgroundTask {
  public:
    struct Body;

    BackgroundTask();
    explicit BackgroundTask(std::unique_ptr<Body>&& body);
    BackgroundTask(BackgroundTask&&) noexcept;
    BackgroundTask& operator=(BackgroundTask&&) noexcept;
    ~BackgroundTask();

    // An empty task does nothing (a save that had nothing to write).
    bool empty() const { return body_ == nullptr; }
    std::unique_ptr<Body> take_body();

  private:
    std::unique_ptr<Body> body_;
};

// Runs the tasks to their end on a private event loop and returns after the last has finished.
// The shutdown path can use it so that the final saves complete before the process exits; saves
// still running on the application's runtime must finish before that runtime stops, since a save
// waiting for a file's lock is resumed on the executor it waits on.
void run_to_completion(std::vector<BackgroundTask> tasks);

}  // namespace quorvane
