// Keeping a file this session could not use under a name of its own, never over an earlier one.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/base/file_aside.hpp>

#include "file_ops_hooks.hpp"

namespace quorvane {
namespace {

// Far more than any folder holds; only a folder filled on purpose runs out of names.
constexpr unsigned aside_names = 10'000;

bool no_second_names(int os_error) {
    // File systems without hard links (or links that the system's protection refuses).
    return os_error == EPERM || os_error == EOPNOTSUPP || os_error == EMLINK || os_error == EXDEV;
}

// Moves `from` to `to` unless something is there already: 0, EEXIST or the system's error.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system cannot rename without replacing: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        (void)::unlink(from.c_str());
        return 0;
    }
    if (!no_second_names(errno)) {
        return errno;
    }
    struct stat there {};
    if (::lstat(to.c_str(), &there) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

tl::expected<void, IoError> injected_failure() {
    if (file_ops_hooks::fails(file_ops_hooks::Step::Aside)) {
        return tl::unexpected(io_error_from_errno(EIO));
    }
    return {};
}

}  // namespace

std::filesystem::path aside_name(const std::filesystem::path& file, unsigned number) {
    std::filesystem::path name = file;
    name += number == 0 ? std::string(".unreadable") : fmt::format(".unreadable.{}", number);
    return name;
}

tl::expected<std::filesystem::path, IoError> move_aside(const std::filesystem::path& path) {
    if (auto injected = injected_failure(); !injected) {
        return tl::unexpected(injected.error());
    }
    for (unsigned number = 0; number < aside_names; ++number) {
        std::filesystem::path aside = aside_name(path, number);
        const int os_error = rename_without_replacing(path, aside);
        if (os_error == 0) {
            return aside;
        }
        if (os_error != EEXIST) {
            return tl::unexpected(io_error_from_errno(os_error));
        }
    }
    return tl::unexpected(io_error_from_errno(EEXIST));
}

tl::expected<std::optional<std::filesystem::path>, IoError> keep_aside(
    const std::filesystem::path& target) {
    if (auto injected = injected_failure(); !injected) {
        return tl::unexpected(injected.error());
    }
    const auto resolved = resolve_write_target(target);
    if (!resolved) {
        // A link that leads nowhere: there is no file to keep, and the write fails on its own.
        return std::nullopt;
    }
    const std::filesystem::path& file = *resolved;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return tl::unexpected(io_error_from_errno(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return std::nullopt;  // the write refuses to replace it anyway
    }
    for (unsigned number = 0; number < aside_names; ++number) {
        std::filesystem::path aside = aside_name(file, number);
        // A second name leaves the file in place, so a save that fails after this loses nothing.
        if (::link(file.c_str(), aside.c_str()) == 0) {
            return aside;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (!no_second_names(errno)) {
            return tl::unexpected(io_error_from_errno(errno));
        }
        auto moved = move_aside(file);
        if (!moved) {
            return tl::unexpected(moved.error());
        }
        return *moved;
    }
    return tl::unexpected(io_error_from_errno(EEXIST));
}

}  // namespace quorvane
