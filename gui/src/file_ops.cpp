/*
 * Replaces files so that their name leads to either the old content or the complete new one, never
 * to a half-written file. replace_file_atomically() resolves links, creates a temporary file
 * beside the target, writes and syncs it, then renames it over the target; a failure before the
 * rename takes effect removes the temporary file. Hooks behind one mutex can make a step fail or
 * run code between sync and rename. The rest finds the configuration file's path, words system
 * errors and hands out save numbers from atomic counters.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/file_ops.hpp>
#include <quorvane/known_folders.hpp>

#include "file_ops_hooks.hpp"

namespace quorvane {
namespace {

// Shared by all saves of the process. Together with the process id in the name it keeps parallel
// saves, from threads or from other processes, on different temporary files.
std::atomic<std::uint64_t> temp_file_counter{0};
std::atomic<std::uint64_t> config_save_sequence{1};
std::atomic<std::uint64_t> notes_save_sequence{1};

// Guards both the hook and the failing step, which may be set from one thread while another is
// saving.
std::mutex hooks_mutex;
std::function<void()> after_sync_hook;
file_ops_hooks::Step failing_step = file_ops_hooks::Step::None;

// The setting is not used up by a hit: the step goes on failing until another one or None is set.
bool step_fails(file_ops_hooks::Step step) {
    std::lock_guard lock(hooks_mutex);
    return failing_step == step;
}

void run_after_sync_hook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(hooks_mutex);
        // Copied under the lock but called after it is released, so the hook may itself call
        // set_after_sync() or fail_step() without deadlocking.
        hook = after_sync_hook;
    }
    if (hook) {
        hook();
    }
}

constexpr int injected_error = EIO;

// Creates the temporary file beside the target exclusively, never following a link, so a file or
// link planted under the temporary name is never written through; a clash takes the next number.
tl::expected<std::pair<int, std::filesystem::path>, IoError> create_temporary(
    const std::filesystem::path& target) {
    const std::string name = target.filename().string();
    constexpr int max_attempts = 1000;
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        const std::uint64_t counter = temp_file_counter.fetch_add(1);
        std::filesystem::path temporary = target;
        // Only the file name changes, so the temporary file lies in the target's own folder:
        // rename works only within one file system.
        temporary.replace_filename(
            temporary_file_name(name, static_cast<long>(::getpid()), counter));
        if (step_fails(file_ops_hooks::Step::Create)) {
            return tl::unexpected(io_error_from_errno(injected_error));
        }
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::pair{fd, temporary};
        }
        // Another name helps only against a clash. Other errors, such as a missing folder or a
        // refused permission, would repeat, so they are returned at once.
        if (errno != EEXIST) {
            return tl::unexpected(io_error_from_errno(errno));
        }
    }
    return tl::unexpected(io_error_from_errno(EEXIST));
}

tl::expected<void, IoError> write_all(int fd, std::span<const std::byte> content) {
    if (step_fails(file_ops_hooks::Step::Write)) {
        return tl::unexpected(io_error_from_errno(injected_error));
    }
    // One write may take only part of the data: of 10 bytes it may accept 4, and the loop goes on
    // with the other 6. Empty content skips the loop and succeeds, leaving an empty file.
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(io_error_from_errno(errno));
        }
        // No progress and no error code: trying again could loop for ever.
        if (written == 0) {
            return tl::unexpected(IoError{0, "failed to write whole buffer"});
        }
        content = content.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

void sync_folder(const std::filesystem::path& folder) {
    // A target given as a bare file name has an empty parent path, which stands for the current
    // folder.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures are not reported: the rename has already happened, and the caller's save counts as
    // done.
    if (fd >= 0) {
        ::fsync(fd);  // durability of the rename only; the content is already safe
        ::close(fd);
    }
}

}  // namespace

namespace file_ops_hooks {

void set_after_sync(std::function<void()> hook) {
    std::lock_guard lock(hooks_mutex);
    after_sync_hook = std::move(hook);
}

void fail_step(Step step) {
    std::lock_guard lock(hooks_mutex);
    failing_step = step;
}

}  // namespace file_ops_hooks

std::string error_text(const IoError& error) {
    return error.text;
}

IoError io_error_from_errno(int os_error) {
    // For ENOENT on Linux this gives "No such file or directory (os error 2)".
    return IoError{os_error, fmt::format("{} (os error {})", std::strerror(os_error), os_error)};
}

std::string temporary_file_name(std::string_view target_name, long process_id,
                                std::uint64_t counter) {
    // Example: target a.txt, process 123 and counter 7 give a.txt.123.7.tmp.
    return fmt::format("{}.{}.{}.tmp", target_name, process_id, counter);
}

// Despite its name it returns the path of the configuration file, not of its folder. The folder is
// created when missing, but the file itself may not exist yet.
tl::expected<std::filesystem::path, std::string> config_dir() {
    const auto roaming = roaming_data_dir();
    if (!roaming) {
        return tl::unexpected(std::string("Couldn't find default configuration directory"));
    }
    const std::filesystem::path folder = *roaming / product_folder;
    std::filesystem::path file = folder / "Quorvane.toml";
    std::error_code error;
    (void)std::filesystem::status(folder, error);
    if (!error && std::filesystem::exists(folder)) {
        return file;
    }
    std::filesystem::create_directories(folder, error);
    // Only the error code counts here: create_directories also returns false, without an error,
    // when the folder already exists.
    if (error) {
        return tl::unexpected(io_error_from_errno(error.value()).text);
    }
    return file;
}

tl::expected<void, IoError> replace_file_atomically(const std::filesystem::path& given,
                                                    std::span<const std::byte> content) {
    std::filesystem::path target = given;
    std::error_code error;
    const auto link_status = std::filesystem::symlink_status(given, error);
    if (!error && std::filesystem::is_symlink(link_status)) {
        // Through a link, the file it points to is replaced and the link itself stays; renaming
        // over the link would turn it into a plain file. A link whose target is missing fails
        // here, before anything is created.
        target = std::filesystem::canonical(given, error);
        if (error) {
            return tl::unexpected(io_error_from_errno(error.value()));
        }
    }

    auto created = create_temporary(target);
    if (!created) {
        // Nothing of ours exists under the temporary name: there is nothing to delete.
        return tl::unexpected(created.error());
    }
    const auto [fd, temporary] = *created;
    // An init-capture: clang 14 (the clang-tidy build) cannot capture a structured binding.
    const auto fail = [&name = temporary](IoError failure) -> tl::expected<void, IoError> {
        ::unlink(name.c_str());
        // The failure was built from errno before this call, so the unlink cannot change the
        // reported cause. Callers close the descriptor before coming here.
        return tl::unexpected(std::move(failure));
    };
    // A replaced file keeps its permissions (a notes file the user made private stays private).
    struct stat existing {};
    // With no regular file at the target yet, the temporary file keeps the mode it was created
    // with, 0666 less the umask. A failed change of mode does not stop the save.
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        (void)::fchmod(fd, existing.st_mode & 07777);
    }

    if (auto written = write_all(fd, content); !written) {
        ::close(fd);
        return fail(written.error());
    }
    // The content must reach the disk before the rename: otherwise a crash could leave the
    // target's name on an empty or partial file.
    if (step_fails(file_ops_hooks::Step::Sync) || ::fsync(fd) != 0) {
        // errno is read before the close below, which may overwrite it.
        const int os_error = step_fails(file_ops_hooks::Step::Sync) ? injected_error : errno;
        ::close(fd);
        return fail(io_error_from_errno(os_error));
    }
    // Closing can still report a delayed write error, on network file systems for example, so the
    // old file is not replaced until it succeeds.
    if (::close(fd) != 0) {
        return fail(io_error_from_errno(errno));
    }
    // At this point the temporary file is complete and the target still has its old content.
    run_after_sync_hook();
    if (step_fails(file_ops_hooks::Step::Rename)) {
        return fail(io_error_from_errno(injected_error));
    }
    // The rename swaps the name in one step, and the temporary name is gone afterwards, so success
    // leaves nothing to unlink.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(io_error_from_errno(errno));
    }
    sync_folder(target.parent_path());
    return {};
}

// fetch_add returns the value before the addition, so the first caller gets 1 and the next 2, with
// no number given twice even across threads. Notes saves count separately.
std::uint64_t take_config_save_number() {
    return config_save_sequence.fetch_add(1);
}

std::uint64_t take_notes_save_number() {
    return notes_save_sequence.fetch_add(1);
}

}  // namespace quorvane
