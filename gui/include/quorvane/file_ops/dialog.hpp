// Native file dialogs behind an interface, so tests can answer them. The application's
// implementation goes through the desktop portal.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <quorvane/file_ops/dialog_error.hpp>

namespace quorvane::file_ops {

// A display name and extensions without their leading dot ("txt"); dialogs keep their order.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// Open one existing file. No starting folder and no owner window.
struct OpenFileRequest {
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
    friend bool operator==(const OpenFileRequest&, const OpenFileRequest&) = default;
};

// Save a file under a proposed name ("profile_2.bin"). No starting folder and no owner window.
struct SaveFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_name;
    friend bool operator==(const SaveFileRequest&, const SaveFileRequest&) = default;
};

// The chosen path exactly as the dialog gave it, none when it was closed without a choice.
using DialogResult = tl::expected<std::optional<std::filesystem::path>, DialogError>;
using DialogDone = std::function<void(DialogResult)>;

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // Shows the dialog without blocking the caller; `done` runs exactly once, on any thread.
    virtual void open_file(OpenFileRequest request, DialogDone done) = 0;
    virtual void save_file(SaveFileRequest request, DialogDone done) = 0;
};

// The desktop portal's file chooser (xdg-desktop-portal). Each dialog runs on a thread of its
// own with its own GLib main context, so a dialog the user leaves open holds no shared thread.
std::shared_ptr<FileDialogs> portal_file_dialogs();

// The portal's filter list "a(sa(us))": glob patterns that match the extension in any letter
// case (a DAT file is offered beside a dat file).
std::string glob_pattern(std::string_view extension);

}  // namespace quorvane::file_ops
