#pragma once

// Staging the downloaded installer and starting it once the application has closed; where the
// running copy is installed and how it gets new versions.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include <quorvane/update/download.hpp>
#include <quorvane/update/errors.hpp>
#include <quorvane/update/settings.hpp>

namespace quorvane::update {

enum class InstallScope : std::uint8_t { CurrentUser, AllUsers };

// "CurrentUser", "AllUsers".
std::string_view scope_name(InstallScope scope);
// "/CURRENTUSER", "/ALLUSERS".
std::string_view scope_switch(InstallScope scope);

struct StagedInstaller {
    std::filesystem::path setup;
    InstallScope scope = InstallScope::CurrentUser;
    std::uint64_t size = 0;  // the manifest's, checked again right before the start
    std::string sha256;
};

// Filled once by the staging task, emptied once by the application.
struct StagedSlot {
    std::mutex mutex;
    std::optional<StagedInstaller> installer;
};

// Takes the installer out of the slot, leaving it empty.
std::optional<StagedInstaller> take_staged_installer(StagedSlot& slot);

// The staging task's result: the filled slot, or the error's display text.
using StageResult = std::variant<std::shared_ptr<StagedSlot>, std::string>;

// How copies that cannot update themselves get new versions.
enum class Distribution : std::uint8_t { Apt, Dnf, Website };

struct DistributionInfo {
    bool self_update = false;
    Distribution distribution = Distribution::Website;

    friend bool operator==(const DistributionInfo&, const DistributionInfo&) = default;
};

// Package-managed under /usr (not /usr/local): no self-update, the apt command. Inside the home
// folder: self-update, the website. Elsewhere: no self-update, the website.
DistributionInfo detect_distribution();
DistributionInfo distribution_of(const std::optional<std::filesystem::path>& executable,
                                 const std::optional<std::filesystem::path>& home);

// Folder names split at "/" with empty pieces dropped, compared exactly.
std::vector<std::string> folder_components(const std::filesystem::path& path);

// Inside the home folder: the current user; elsewhere: all users; unknown path: none.
std::optional<InstallScope> detect_install_scope();
std::optional<InstallScope> install_scope_of(const std::optional<std::filesystem::path>& executable,
                                             const std::optional<std::filesystem::path>& home);

// The installer's five arguments.
std::vector<std::string> installer_arguments(InstallScope scope);

// Checks the downloaded installer is still where it was left and works out the scope.
tl::expected<StagedInstaller, UpdateError> stage_installer(const Downloaded& downloaded);
tl::expected<StagedInstaller, UpdateError> stage_installer(
    const Downloaded& downloaded, const std::optional<InstallScope>& scope);

// Re-checks the installer (a regular file of ours, not a link, the manifest's size and digest)
// and starts it without a shell; when it cannot start, relaunches the installed copy.
tl::expected<void, UpdateError> start_installer(StagedInstaller installer);
tl::expected<void, UpdateError> start_installer(const StagedInstaller& installer,
                                                const UpdateSettings& settings);

// The running executable, from /proc/self/exe.
std::optional<std::filesystem::path> running_executable();

}  // namespace quorvane::update

template <>
struct fmt::formatter<quorvane::update::InstallScope> : fmt::formatter<std::string_view> {
    auto format(quorvane::update::InstallScope scope, fmt::format_context& context) const {
        return fmt::formatter<std::string_view>::format(quorvane::update::scope_name(scope),
                                                        context);
    }
};
