// The file flows as coroutines on the async runtime: each shows its dialog without blocking the
// GUI and runs its disk steps on the blocking pool. Include only where tasks are started: this
// brings in Asio.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/file_ops/eq_filter_text.hpp>
#include <quorvane/file_ops/import.hpp>
#include <quorvane/file_ops/read.hpp>
#include <quorvane/file_ops/save.hpp>

namespace quorvane::file_ops {

// The dialogs as awaitables; the coroutine resumes on its own executor.
asio::awaitable<DialogResult> show_open_dialog(FileDialogs& dialogs, OpenFileRequest request);
asio::awaitable<DialogResult> show_save_dialog(FileDialogs& dialogs, SaveFileRequest request);

// The limited read on the blocking pool; a worker that fails gives "background task failed".
asio::awaitable<tl::expected<Bytes, IoError>> read_file_limited(std::filesystem::path path,
                                                                std::uint64_t limit);

// An open dialog, then the chosen file read under 32 MiB.
asio::awaitable<PickOutcome> pick_and_read_file(FileDialogs& dialogs,
                                                std::optional<std::string> title,
                                                std::vector<FileFilter> filters);

// Writes the document text, asks for a destination ("Choose a destination to save the
// profile"), gives it the dspprofile extension, replaces the file atomically and logs the
// phase timings.
asio::awaitable<SaveResult> export_profile_task(
    std::shared_ptr<FileDialogs> dialogs, dsp_device::session::DeviceId device,
    dsp_protocol::ProfileId slot, dsp_protocol::profile::Profile profile,
    dsp_protocol::profile::document::Annotations annotations, std::string stem);

// Saves a slot's image byte for byte ("Save the raw profile image (for support)", extension
// bin).
asio::awaitable<SaveResult> save_raw_image_task(std::shared_ptr<FileDialogs> dialogs,
                                                dsp_device::session::DeviceId device,
                                                dsp_protocol::ProfileId slot, Bytes image,
                                                std::string stem);

struct ProfileImportResult {
    dsp_device::session::DeviceId device;
    dsp_protocol::ProfileId slot;
    tl::expected<ImportedProfile, ProfileImportError> result;
};

// Asks for a profile file ("Select a profile to import"), reads it under 37,048,576 bytes and
// decodes it for the unit's model (a legacy file by its dat extension, else a document).
asio::awaitable<ProfileImportResult> import_profile_task(std::shared_ptr<FileDialogs> dialogs,
                                                         dsp_device::session::DeviceId device,
                                                         dsp_protocol::ProfileId slot);

// Asks for an EQ filter file ("Select Biquads"), reads it, checks it is UTF-8 and parses it.
asio::awaitable<tl::expected<ImportedFilters, EqImportError>> import_eq_filters_task(
    std::shared_ptr<FileDialogs> dialogs, bool skip_disabled);

// The model a unit's key names.
dsp_protocol::DeviceModel device_model(const dsp_device::session::DeviceId& device);

}  // namespace quorvane::file_ops
