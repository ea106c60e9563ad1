#pragma once
// What the toolkit reports about the machine and the graphics back-end in use.

#include <cstdint>
#include <optional>
#include <string>

namespace ui {

struct SystemInformation {
    std::optional<std::string> os_name;
    std::optional<std::string> kernel;
    std::optional<std::string> os_version;
    std::optional<std::string> os_short_version;
    std::string cpu_brand;
    std::optional<std::uint32_t> cpu_cores;
    std::uint64_t memory_total = 0;
    std::optional<std::uint64_t> memory_used;
    std::string graphics_adapter;
    std::string graphics_backend;
    friend bool operator==(const SystemInformation&, const SystemInformation&) = default;
};

// The machine part (graphics fields empty); reads /etc/os-release, uname, /proc.
[[nodiscard]] SystemInformation read_system_information();

}  // namespace ui
