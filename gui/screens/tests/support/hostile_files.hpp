#pragma once

// The hostile inputs that the start-up files and the import readers are tried with: each case
// plants one kind of file (or node) at a path. Shared by the whole-program table and the
// readers' table.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "temp_dir.hpp"

namespace hostile {

// What a file of this kind holds where it is genuine, and what it is refused at.
struct FileKind {
    std::string name;     // for the case names
    std::uint64_t limit;  // the reader's byte limit
    std::string wrong_types;
    std::optional<std::string> newer_version;  // none: the file has no version
    std::string valid;                         // a genuine file, planted with mode 000
    // Small values, one line at a time, until the file is 10 MB.
    std::string values_head;
    std::function<std::string(std::size_t)> values_line;
    // The nesting this reader's syntax has, when it is not a table header (BOM + 20,000 deep).
    std::optional<std::string> deep_nesting = std::nullopt;
};

enum class Node { Regular, Directory, Fifo, Symlink };

struct Case {
    std::string name;
    Node node = Node::Regular;
    std::string bytes;              // regular: the content (unless sparse)
    std::uint64_t sparse_size = 0;  // regular: a sparse file of this size instead
    mode_t mode = 0644;
};

inline std::string binary_junk() {
    std::string out;
    std::uint32_t state = 0x9E3779B9U;
    for (int i = 0; i < 4096; ++i) {
        state ^= state << 13U;
        state ^= state >> 17U;
        state ^= state << 5U;
        out.push_back(static_cast<char>(state & 0xFFU));
    }
    return out;
}

inline std::string deep_header_with_bom(int parts) {
    std::string out = "\xEF\xBB\xBF[";
    for (int i = 0; i < parts; ++i) {
        out += i == 0 ? "a" : ".a";
    }
    return out + "]\n";
}

inline std::string dotted_key(int parts) {
    std::string out;
    for (int i = 0; i < parts; ++i) {
        out += i == 0 ? "a" : ".a";
    }
    return out + " = 1\n";
}

inline std::string many_small_values(const FileKind& kind, std::size_t size) {
    std::string out = kind.values_head;
    for (std::size_t i = 0; out.size() < size; ++i) {
        out += kind.values_line(i);
    }
    return out;
}

inline constexpr std::size_t ten_megabytes = 10'000'000;

// The table, in the order the note reports it.
inline std::vector<Case> cases_for(const FileKind& kind) {
    std::vector<Case> cases = {
        {"empty", Node::Regular, "", 0, 0644},
        {"one_byte", Node::Regular, "[", 0, 0644},
        {"binary_junk", Node::Regular, binary_junk(), 0, 0644},
        {"invalid_utf8", Node::Regular, kind.valid + "# \xFF\xFE\xC0\xAF\xED\xA0\x80\n", 0, 0644},
        {"wrong_types", Node::Regular, kind.wrong_types, 0, 0644},
        {"bom_deep_header", Node::Regular, kind.deep_nesting.value_or(deep_header_with_bom(20'000)),
         0, 0644},
        {"dotted_key", Node::Regular, dotted_key(20'000), 0, 0644},
        {"over_limit_sparse", Node::Regular, "", kind.limit + 1, 0644},
        {"ten_mb_small_values", Node::Regular, many_small_values(kind, ten_megabytes), 0, 0644},
        {"directory", Node::Directory, "", 0, 0755},
        {"fifo", Node::Fifo, "", 0, 0644},
        {"symlink_to_device", Node::Symlink, "", 0, 0644},
        {"mode_000", Node::Regular, kind.valid, 0, 0000},
    };
    if (kind.newer_version) {
        cases.push_back({"newer_version", Node::Regular, *kind.newer_version, 0, 0644});
    }
    return cases;
}

// The apparent size of what a case plants (the bound of its memory).
inline std::uint64_t planted_size(const Case& c) {
    return c.sparse_size != 0 ? c.sparse_size : c.bytes.size();
}

// The node a symlink case points at, in the test's own folder: a character device (the kernel's
// zero device, which never ends) when the test may make one, else a FIFO.
inline bool make_target_node(const std::filesystem::path& path) {
    if (::geteuid() == 0 && ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0) {
        return true;
    }
    return ::mkfifo(path.c_str(), 0666) == 0;
}

// Plants the case at `path`; a symlink case points at `target` (made here). The owner, when
// given, owns what is planted (so that mode 000 keeps its owner out).
inline bool plant(const Case& c, const std::filesystem::path& path,
                  const std::filesystem::path& target, std::optional<uid_t> owner = std::nullopt,
                  std::optional<gid_t> group = std::nullopt) {
    bool made = false;
    switch (c.node) {
        case Node::Regular: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) {
                return false;
            }
            made = true;
            if (c.sparse_size != 0) {
                made = ::ftruncate(fd, static_cast<off_t>(c.sparse_size)) == 0;
            } else {
                std::size_t done = 0;
                while (made && done < c.bytes.size()) {
                    const ssize_t n = ::write(fd, c.bytes.data() + done, c.bytes.size() - done);
                    made = n > 0;
                    done += n > 0 ? static_cast<std::size_t>(n) : 0;
                }
            }
            ::close(fd);
            break;
        }
        case Node::Directory:
            made = ::mkdir(path.c_str(), 0755) == 0;
            break;
        case Node::Fifo:
            made = ::mkfifo(path.c_str(), 0644) == 0;
            break;
        case Node::Symlink:
            made = make_target_node(target) && ::symlink(target.c_str(), path.c_str()) == 0;
            break;
    }
    if (made && owner) {
        const gid_t to_group = group.value_or(static_cast<gid_t>(-1));
        made = ::lchown(path.c_str(), *owner, to_group) == 0 &&
               (c.node != Node::Symlink || ::lchown(target.c_str(), *owner, to_group) == 0);
    }
    if (made && c.node != Node::Symlink) {
        made = ::chmod(path.c_str(), c.mode) == 0;
    }
    return made;
}

// Whether two regular files hold the same bytes (read in pieces: a case may be 256 MiB).
inline bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(1 << 20);
    std::vector<char> bb(1 << 20);
    while (same) {
        const ssize_t na = ::read(fa, ba.data(), ba.size());
        ssize_t nb = 0;
        // Read b to the same length (a short read of a regular file is rare but allowed).
        while (na > 0 && nb < na) {
            const ssize_t got = ::read(fb, bb.data() + nb, static_cast<std::size_t>(na - nb));
            if (got <= 0) {
                break;
            }
            nb += got;
        }
        if (na < 0 || nb != std::max<ssize_t>(na, 0)) {
            same = false;
            break;
        }
        if (na == 0) {
            char extra = 0;
            same = ::read(fb, &extra, 1) == 0;
            break;
        }
        same = std::equal(ba.begin(), ba.begin() + na, bb.begin());
    }
    if (fa >= 0) {
        ::close(fa);
    }
    if (fb >= 0) {
        ::close(fb);
    }
    return same;
}

// A copy of what was planted, to compare the end against: the bytes of a regular file (made
// again in the reference folder), the type of any other node, a symlink's target text and the
// target's type.
struct Planted {
    Node node;
    std::filesystem::path reference;  // regular: an identical file the program never sees
    std::string link_text;
    mode_t target_type = 0;
    dev_t target_device = 0;
};

inline mode_t node_type(const std::filesystem::path& path, bool follow, dev_t* device = nullptr) {
    struct stat info {};
    const int rc = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (rc != 0) {
        return 0;
    }
    if (device != nullptr) {
        *device = info.st_rdev;
    }
    return info.st_mode & S_IFMT;
}

inline Planted remember(const Case& c, const std::filesystem::path& path,
                        const std::filesystem::path& reference_folder) {
    Planted planted{c.node, {}, {}, 0, 0};
    if (c.node == Node::Regular) {
        planted.reference = reference_folder / "reference";
        Case copy = c;
        copy.mode = 0600;
        (void)plant(copy, planted.reference, {});
    } else if (c.node == Node::Symlink) {
        std::error_code error;
        planted.link_text = std::filesystem::read_symlink(path, error).string();
        planted.target_type = node_type(path, true, &planted.target_device);
    }
    return planted;
}

// The node at `path` is what was planted: the same bytes, or the same kind of node (a symlink
// to the same, unchanged target).
inline bool unchanged(const Planted& planted, const std::filesystem::path& path) {
    switch (planted.node) {
        case Node::Regular:
            return node_type(path, false) == S_IFREG && same_bytes(path, planted.reference);
        case Node::Directory:
            return node_type(path, false) == S_IFDIR;
        case Node::Fifo:
            return node_type(path, false) == S_IFIFO;
        case Node::Symlink: {
            std::error_code error;
            dev_t device = 0;
            return node_type(path, false) == S_IFLNK &&
                   std::filesystem::read_symlink(path, error).string() == planted.link_text &&
                   node_type(path, true, &device) == planted.target_type &&
                   device == planted.target_device;
        }
    }
    return false;
}

// The names a file can be kept aside under: `<name>.unreadable`, `<name>.unreadable.1`, ...
inline std::vector<std::filesystem::path> aside_copies(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    const std::string stem = path.filename().string() + ".unreadable";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name == stem) {
            out.push_back(entry.path());
            continue;
        }
        if (name.starts_with(stem + ".") && name.size() > stem.size() + 1 &&
            name.find_first_not_of("0123456789", stem.size() + 1) == std::string::npos) {
            out.push_back(entry.path());
        }
    }
    return out;
}

// Still on disk, in place or aside.
inline bool kept(const Planted& planted, const std::filesystem::path& path) {
    if (unchanged(planted, path)) {
        return true;
    }
    if (planted.node != Node::Regular) {
        return false;
    }
    for (const auto& aside : aside_copies(path)) {
        if (unchanged(planted, aside)) {
            return true;
        }
    }
    return false;
}

}  // namespace hostile
