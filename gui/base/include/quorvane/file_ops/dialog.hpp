// Native file dialogs behind an interface, so tests can answer them. The application's
// implementation goes through the desktop portal, or GTK 3's own chooser where none answers.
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

// The desktop portal's file chooser (xdg-desktop-portal); where no portal answers on the session
// bus (or there is no bus) and a display is named, GTK 3's own chooser with the same title,
// filters and default name. A chooser closed without a choice, however it was closed, is a
// cancel; only when neither can be shown is the answer a `DialogError`. No dialog holds the
// caller's thread.
std::shared_ptr<FileDialogs> native_file_dialogs();

// The portal's filter list "a(sa(us))": glob patterns that match the extension in any letter
// case (a DAT file is offered beside a dat file).
std::string glob_pattern(std::string_view extension);

}  // namespace quorvane::file_ops
