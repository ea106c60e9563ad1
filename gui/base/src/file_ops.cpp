#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/base/file_aside.hpp>
#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/known_folders.hpp>
#include <quorvane/file_ops/read.hpp>

#include "file_ops_hooks.hpp"

namespace quorvane {
namespace {

std::atomic<std::uint64_t> temp_file_counter{0};
std::atomic<std::uint64_t> config_save_sequence{1};
std::atomic<std::uint64_t> notes_save_sequence{1};

std::mutex hooks_mutex;
std::function<void()> after_sync_hook;
file_ops_hooks::Step failing_step = file_ops_hooks::Step::None;

bool step_fails(file_ops_hooks::Step step) {
    return file_ops_hooks::fails(step);
}

void run_after_sync_hook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(hooks_mutex);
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
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(io_error_from_errno(errno));
        }
        if (written == 0) {
            return tl::unexpected(IoError{0, "failed to write whole buffer"});
        }
        content = content.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// The writer's process number when `entry` is named as a temporary file of `target_name` is
// ("<name>.<pid>.<counter>.tmp"), else none.
std::optional<long> temporary_writer(std::string_view entry, std::string_view target_name) {
    constexpr std::string_view suffix = ".tmp";
    if (entry.size() <= target_name.size() + suffix.size() + 1 || !entry.starts_with(target_name) ||
        entry[target_name.size()] != '.' || !entry.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view middle =
        entry.substr(target_name.size() + 1, entry.size() - target_name.size() - 1 - suffix.size());
    const auto dot = middle.find('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view pid_text = middle.substr(0, dot);
    if (!digits(pid_text) || !digits(middle.substr(dot + 1))) {
        return std::nullopt;
    }
    long pid = 0;
    const auto [end, failure] = std::from_chars(pid_text.begin(), pid_text.end(), pid);
    if (failure != std::errc{} || end != pid_text.end() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool process_is_gone(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool fails(Step step) {
    std::lock_guard lock(hooks_mutex);
    return failing_step == step;
}

}  // namespace file_ops_hooks

std::string error_text(const IoError& error) {
    return error.text;
}

IoError io_error_from_errno(int os_error) {
    return IoError{os_error, fmt::format("{} (os error {})", std::strerror(os_error), os_error)};
}

std::string temporary_file_name(std::string_view target_name, long process_id,
                                std::uint64_t counter) {
    return fmt::format("{}.{}.{}.tmp", target_name, process_id, counter);
}

void create_private_directories(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0) {
            continue;
        }
        const int code = errno;
        if (code != EEXIST) {
            error = std::error_code(code, std::generic_category());
            return;
        }
        if (!std::filesystem::is_directory(made, error)) {
            if (!error) {
                error = std::make_error_code(std::errc::not_a_directory);
            }
            return;
        }
    }
}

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
    create_private_directories(folder, error);
    if (error) {
        return tl::unexpected(io_error_from_errno(error.value()).text);
    }
    return file;
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    const std::string name = target.filename().string();
    const long own_pid = ::getpid();
    const int folder_fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        return;
    }
    DIR* listing = ::fdopendir(folder_fd);
    if (listing == nullptr) {
        ::close(folder_fd);
        return;
    }
    const uid_t own_user = ::getuid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entry_name = entry->d_name;
        const auto writer = temporary_writer(entry_name, name);
        // A live writer (this process included) may still rename its file over the target.
        if (!writer || *writer == own_pid || !process_is_gone(*writer)) {
            continue;
        }
        // Only a plain file of this user: never a link, a folder or another user's file.
        struct stat info {};
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != own_user) {
            continue;
        }
        (void)::unlinkat(folder_fd, entry->d_name, 0);
    }
    ::closedir(listing);  // closes folder_fd too
}

tl::expected<std::filesystem::path, IoError> resolve_write_target(
    const std::filesystem::path& given) {
    std::error_code error;
    const auto link_status = std::filesystem::symlink_status(given, error);
    if (error || !std::filesystem::is_symlink(link_status)) {
        return given;
    }
    auto target = std::filesystem::canonical(given, error);
    if (error) {
        return tl::unexpected(io_error_from_errno(error.value()));
    }
    return target;
}

// A target that exists and is not a regular file (after following links) fails with "not a
// regular file", and nothing is touched. The new file keeps the old one's permission bits, with
// the owner's read and write added and the set-id bits cleared.
tl::expected<void, IoError> replace_file_atomically(const std::filesystem::path& given,
                                                    std::span<const std::byte> content) {
    const auto resolved = resolve_write_target(given);
    if (!resolved) {
        return tl::unexpected(resolved.error());
    }
    const std::filesystem::path& target = *resolved;
    // Only a regular file is replaced: a rename over a device, a FIFO or a socket would put the
    // text where the node was.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return tl::unexpected(file_ops::not_a_regular_file_error());
    }

    remove_stale_temporaries(target);
    auto created = create_temporary(target);
    if (!created) {
        // Nothing of ours exists under the temporary name: there is nothing to delete.
        return tl::unexpected(created.error());
    }
    const auto [fd, temporary] = *created;
    // An init-capture: clang 14 (the clang-tidy build) cannot capture a structured binding.
    const auto fail = [&name = temporary](IoError failure) -> tl::expected<void, IoError> {
        ::unlink(name.c_str());
        return tl::unexpected(std::move(failure));
    };
    // A replaced file keeps who may read it (a notes file the user made private stays private),
    // but its owner can always read and write it again, and no set-id bit is carried over.
    if (exists) {
        (void)::fchmod(fd, (existing.st_mode & 0777) | 0600);
    }

    if (auto written = write_all(fd, content); !written) {
        ::close(fd);
        return fail(written.error());
    }
    if (step_fails(file_ops_hooks::Step::Sync) || ::fsync(fd) != 0) {
        const int os_error = step_fails(file_ops_hooks::Step::Sync) ? injected_error : errno;
        ::close(fd);
        return fail(io_error_from_errno(os_error));
    }
    if (::close(fd) != 0) {
        return fail(io_error_from_errno(errno));
    }
    run_after_sync_hook();
    if (step_fails(file_ops_hooks::Step::Rename)) {
        return fail(io_error_from_errno(injected_error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(io_error_from_errno(errno));
    }
    sync_folder(target.parent_path());
    return {};
}

std::uint64_t take_config_save_number() {
    return config_save_sequence.fetch_add(1);
}

std::uint64_t take_notes_save_number() {
    return notes_save_sequence.fetch_add(1);
}

}  // namespace quorvane
