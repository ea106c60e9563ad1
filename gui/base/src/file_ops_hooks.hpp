#pragma once

#include <functional>

// Test seams of the atomic file replacement and of keeping files aside: a hook that runs after
// the temporary file has been written and synced (to simulate a crash there), and forced failures
// of single steps.
namespace quorvane::file_ops_hooks {

enum class Step { None, Create, Write, Sync, Rename, Aside };

void set_after_sync(std::function<void()> hook);
void fail_step(Step step);  // Step::None clears it
bool fails(Step step);      // whether the step is to fail now

}  // namespace quorvane::file_ops_hooks
