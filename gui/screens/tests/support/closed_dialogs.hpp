/*
 * Answers both kinds of file request by calling the callback with an empty path before returning,
 * so code that asks for a file runs on without a user.
 */
#pragma once

#include <filesystem>
#include <optional>

#include <quorvane/file_ops/dialog.hpp>

namespace quorvane::testing {

// Every dialog is closed without a choice.
class ClosedDialogs final : public file_ops::FileDialogs {
  public:
    void open_file(file_ops::OpenFileRequest, file_ops::DialogDone done) override {
        done(std::optional<std::filesystem::path>{});
    }
    void save_file(file_ops::SaveFileRequest, file_ops::DialogDone done) override {
        done(std::optional<std::filesystem::path>{});
    }
};

}  // namespace quorvane::testing
