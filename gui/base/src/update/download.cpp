/*
 * Checks a downloaded installer, stores it in a folder private to the user, and checks the stored
 * file again on request. Saving compares size and checksum first, then opens the folder and works
 * through its descriptor, replacing any earlier file. The returned record carries the path, size
 * and checksum that check_saved_installer takes, so the file can be compared with the same values
 * later. Errors come back as values, with system codes taken from errno.
 */
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/base/file_ops.hpp>
#include <quorvane/base/known_folders.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/update/download.hpp>

namespace quorvane::update {
namespace {

constexpr std::string_view download_target = "quorvane::update::download";

// Owns one file descriptor and closes it on every way out of a scope. Copying is disabled, as two
// owners would close the same number twice. A negative value stands for a failed open and is not
// closed.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

DownloadError io_error(int code) {
    return DownloadError{DownloadError::Io{OsError::from_errno(code)}};
}

DownloadError io_error(std::string text) {
    return DownloadError{DownloadError::Io{OsError{0, std::move(text)}}};
}

// Compares hex digits without regard to ASCII case, as sha256_hex writes lower case while the
// expected checksum may use capitals.
bool same_hex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Opens the update folder (creating it 0700 when missing) and checks it is a real folder of
// ours that no one else can write to or read.
tl::expected<int, DownloadError> open_private_folder(const std::filesystem::path& folder) {
    // A failure here is not reported by itself: if the parent is still missing, the mkdir below
    // fails and its error is returned.
    std::error_code ignored;
    create_private_directories(folder.parent_path(), ignored);
    // An existing entry is accepted at this point, because the checks after opening decide whether
    // it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return tl::unexpected(io_error(errno));
    }
    // Refuses a link as the last part of the path. The checks below look at this descriptor and
    // not the path, so they apply to the very folder that is then used.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return tl::unexpected(io_error(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first because close may change errno.
        const int code = errno;
        ::close(fd);
        return tl::unexpected(io_error(code));
    }
    // Any permission for group or others is refused: 0755 & 077 leaves 055, while 0700 leaves 0.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        return tl::unexpected(io_error(fmt::format(
            "the update folder {} is not a private folder of this user", folder.string())));
    }
    // The descriptor stays open, and the caller has to close it.
    return fd;
}

}  // namespace

std::string sha256_hex(std::span<const std::byte> bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    std::string out;
    out.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        out += fmt::format("{:02x}", byte);
    }
    return out;
}

// Gives no folder when the user's local data folder cannot be found.
std::optional<std::filesystem::path> default_update_folder() {
    const auto local = local_data_dir();
    if (!local) {
        return std::nullopt;
    }
    return *local / product_folder / "update";
}

// Creates the folder if needed and checks it, then closes it again and returns the same path.
tl::expected<std::filesystem::path, DownloadError> private_update_folder(
    const std::filesystem::path& folder) {
    const auto fd = open_private_folder(folder);
    if (!fd) {
        return tl::unexpected(fd.error());
    }
    ::close(*fd);
    return folder;
}

tl::expected<Downloaded, DownloadError> verify_and_save_download(
    std::span<const std::byte> bytes, const File& file, const Version& version,
    const std::filesystem::path& folder) {
    // Comparing sizes costs nothing, so it comes before hashing. Nothing on disk is touched until
    // both checks pass.
    if (bytes.size() != file.size) {
        return tl::unexpected(DownloadError{DownloadError::Size{file.size, bytes.size()}});
    }
    if (!same_hex(sha256_hex(bytes), file.sha256)) {
        return tl::unexpected(DownloadError{DownloadError::Checksum{}});
    }
    const auto opened = open_private_folder(folder);
    if (!opened) {
        return tl::unexpected(opened.error());
    }
    const Descriptor dir(*opened);
    const std::string name(installer_file_name);
    // Whatever stands under the name (an earlier download, or something planted) goes first; the
    // new file is created exclusively, so it is never opened through a link.
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        return tl::unexpected(io_error(errno));
    }
    // The name is resolved inside the folder checked above, even if its path has since come to
    // mean something else. The mode lets the owner run the installer.
    const Descriptor out(::openat(dir.get(), name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (out.get() < 0) {
        return tl::unexpected(io_error(errno));
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A single write may take fewer bytes than offered, so the loop goes on from where it
        // stopped. An interrupted call is simply repeated.
        const ssize_t n = ::write(out.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(io_error(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    // Some write errors only show up when data is forced to disk, so success is not reported
    // before this.
    if (::fsync(out.get()) != 0) {
        return tl::unexpected(io_error(errno));
    }
    const std::filesystem::path path = folder / installer_file_name;
    log::info(download_target, "Update downloaded and verified", {{"path", path}});
    return Downloaded{path, version, file.size, file.sha256};
}

// Opens the file once and does every check on that descriptor. Each failure gives the same
// message, whatever the cause.
tl::expected<void, std::string> check_saved_installer(const std::filesystem::path& path,
                                                      std::uint64_t size, std::string_view sha256) {
    const std::string changed = "the downloaded installer changed after it was verified";
    // Without O_NONBLOCK, opening a named pipe under this path could wait forever; the regular
    // file test below then refuses it.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return tl::unexpected(changed);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        static_cast<std::uint64_t>(info.st_size) != size) {
        return tl::unexpected(changed);
    }
    // The buffer is allocated after the size has matched, so it is exactly as large as the file
    // was found to be.
    std::vector<std::byte> bytes(size);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero means the file ended early, so it has shrunk since its size was taken.
        if (n <= 0) {
            return tl::unexpected(changed);
        }
        got += static_cast<std::size_t>(n);
    }
    if (!same_hex(sha256_hex(bytes), sha256)) {
        return tl::unexpected(changed);
    }
    return {};
}

}  // namespace quorvane::update
