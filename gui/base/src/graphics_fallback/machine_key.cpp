#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <sys/stat.h>

#include <quorvane/build_settings.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <unicode_text/classes.hpp>

namespace quorvane::graphics_fallback {
namespace {

// A small sysfs or proc file, trimmed; none when it cannot be read or is empty.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::string_view trimmed = unicode_text::trim_ascii_white_space(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// "0x8086" → "8086".
std::string pci_id(const std::filesystem::path& path) {
    std::string text = read_small_file(path).value_or("");
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.erase(0, 2);
    }
    return text;
}

bool is_card_name(std::string_view name) {
    constexpr std::string_view prefix = "card";
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           std::ranges::all_of(name.substr(prefix.size()),
                               [](char c) { return c >= '0' && c <= '9'; });
}

// The Mesa DRI library the system loads for a kernel driver (the libraries are links to one
// another in current Mesa, so any of them tells a Mesa update).
std::string_view dri_driver_name(std::string_view kernel_driver) {
    struct Pair {
        std::string_view kernel;
        std::string_view dri;
    };
    constexpr Pair pairs[] = {{"i915", "iris"},
                              {"amdgpu", "radeonsi"},
                              {"radeon", "r600"},
                              {"nouveau", "nouveau"},
                              {"virtio_gpu", "virtio_gpu"},
                              {"vmwgfx", "vmwgfx"},
                              {"msm", "msm"},
                              {"v3d", "v3d"},
                              {"vc4", "vc4"}};
    for (const Pair& pair : pairs) {
        if (pair.kernel == kernel_driver) {
            return pair.dri;
        }
    }
    return "swrast";
}

std::vector<std::filesystem::path> dri_folders(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> out;
#if defined(__x86_64__)
    out.push_back(root / "usr/lib/x86_64-linux-gnu/dri");
#elif defined(__aarch64__)
    out.push_back(root / "usr/lib/aarch64-linux-gnu/dri");
#endif
    out.push_back(root / "usr/lib64/dri");
    out.push_back(root / "usr/lib/dri");
    return out;
}

// "<library> <size> <modification time in seconds>", or empty when no library is found.
std::string gl_driver_identity(const std::filesystem::path& root, std::string_view kernel_driver) {
    const std::string names[] = {fmt::format("{}_dri.so", dri_driver_name(kernel_driver)),
                                 "swrast_dri.so"};
    for (const auto& folder : dri_folders(root)) {
        for (const std::string& name : names) {
            struct stat info {};
            const std::filesystem::path path = folder / name;
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                return fmt::format("{} {} {}", name, info.st_size, info.st_mtim.tv_sec);
            }
        }
    }
    return {};
}

// One item per DRM card that names its driver.
std::vector<std::string> card_items(const std::filesystem::path& root) {
    std::vector<std::string> items;
    std::error_code error;
    std::filesystem::directory_iterator cards(root / "sys/class/drm", error);
    if (error) {
        return items;
    }
    const std::string kernel_release =
        read_small_file(root / "proc/sys/kernel/osrelease").value_or("");
    for (const auto& entry : cards) {
        const std::string name = entry.path().filename().string();
        if (!is_card_name(name)) {
            continue;  // connectors (card0-HDMI-A-1), render nodes (renderD128), version
        }
        std::error_code link_error;
        const auto driver_link =
            std::filesystem::read_symlink(entry.path() / "device/driver", link_error);
        if (link_error || driver_link.filename().empty()) {
            continue;
        }
        const std::string driver = driver_link.filename().string();
        const std::string vendor = pci_id(entry.path() / "device/vendor");
        const std::string device = pci_id(entry.path() / "device/device");
        std::string version =
            read_small_file(root / "sys/module" / driver / "version").value_or(kernel_release);
        if (const std::string gl = gl_driver_identity(root, driver); !gl.empty()) {
            version += version.empty() ? gl : " " + gl;
        }
        items.push_back(fmt::format("{} [{}:{}] {}", driver, vendor, device, version));
    }
    return items;
}

}  // namespace

std::vector<std::string> gpu_driver_info(const std::filesystem::path& root) {
    std::vector<std::string> items = card_items(root);
    // No card (a virtual machine, a container, a remote display): GL still draws through a
    // library of its own, whose update must give a new key as a card's driver update does.
    if (items.empty()) {
        if (std::string gl = gl_driver_identity(root, {}); !gl.empty()) {
            items.push_back(std::move(gl));
        }
    }
    return items;
}

MachineKey machine_key(std::string_view version_text, const std::filesystem::path& root) {
    std::vector<std::string> items = gpu_driver_info(root);
    std::ranges::sort(items);
    items.erase(std::unique(items.begin(), items.end()), items.end());
    MachineKey key;
    key.adapters = fmt::format("{}", fmt::join(items, ", "));
    key.key = fmt::format("{}|{}", version_text, key.adapters);
    return key;
}

MachineKey machine_key() {
    return machine_key(build_settings::version_text, "/");
}

}  // namespace quorvane::graphics_fallback
