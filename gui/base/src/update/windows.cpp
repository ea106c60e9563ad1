/*
 * Works out from the running executable's path how the app was installed, and turns a downloaded
 * installer file into a started child process. The path of /proc/self/exe and HOME are split into
 * folder names, and matching those names gives the distribution and the install scope. Staging
 * turns a download and a scope into a record; starting compares the file with that record again,
 * then spawns it with switches for the scope. When the check or the spawn fails, the installed
 * copy is launched again and the error goes back to the caller.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quorvane/base/logger.hpp>
#include <quorvane/update/windows.hpp>

namespace quorvane::update {
namespace {

constexpr std::string_view windows_target = "quorvane::update::windows";

std::optional<std::filesystem::path> home_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset. As a path it would have no components, and an empty prefix
    // matches every folder.
    if (home == nullptr || *home == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(home);
}

// Compares whole folder names, so /home/ann is no prefix of /home/anna. The size test comes first
// because std::equal would otherwise read past the end of a shorter path.
bool starts_with_components(const std::vector<std::string>& path,
                            const std::vector<std::string>& prefix) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Starts a program without a shell; the error is the system's reason.
tl::expected<void, std::string> spawn(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments, bool new_session) {
    // argv holds pointers into these strings, so all of them are added before the first pointer is
    // taken: a later growth could move them. They must also outlive the posix_spawn call.
    std::vector<std::string> owned;
    owned.push_back(program.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    // The argument list ends at a null pointer, hence the extra slot reserved above.
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (new_session) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    pid_t child = 0;
    const int code =
        ::posix_spawn(&child, owned.front().c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so the text comes from the result and not from
    // errno.
    if (code != 0) {
        return tl::unexpected(std::string(std::strerror(code)));
    }
    return {};
}

// Its own failures are only logged: the caller is already returning the error that stopped the
// update.
void relaunch_installed_copy(const UpdateSettings& settings) {
    const auto program =
        settings.relaunch_program ? settings.relaunch_program : running_executable();
    if (!program) {
        log::warn(windows_target, "Could not relaunch the installed Quorvane after a failed update",
                  {{"error", "the running executable's path is unknown"}});
        return;
    }
    const auto started = spawn(*program, {}, true);
    if (!started) {
        log::warn(windows_target, "Could not relaunch the installed Quorvane after a failed update",
                  {{"error", started.error()}});
        return;
    }
    log::info(windows_target, "Relaunching the installed Quorvane after a failed update");
}

UpdateError spawn_error(std::string text) {
    return UpdateError{InstallError{InstallError::Spawn{std::move(text)}}};
}

}  // namespace

std::string_view scope_name(InstallScope scope) {
    return scope == InstallScope::CurrentUser ? "CurrentUser" : "AllUsers";
}

std::string_view scope_switch(InstallScope scope) {
    return scope == InstallScope::CurrentUser ? "/CURRENTUSER" : "/ALLUSERS";
}

// The exchange under the lock empties the slot, so of two callers only one gets the installer and
// the other gets nullopt.
std::optional<StagedInstaller> take_staged_installer(StagedSlot& slot) {
    const std::scoped_lock lock(slot.mutex);
    return std::exchange(slot.installer, std::nullopt);
}

std::optional<std::filesystem::path> running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path;
}

// Empty pieces are dropped: "/usr//lib/" gives usr and lib, and "/" gives nothing. Dots are kept
// as ordinary names.
std::vector<std::string> folder_components(const std::filesystem::path& path) {
    std::vector<std::string> pieces;
    const std::string text = path.string();
    std::size_t start = 0;
    // After a trailing slash, start equals the size; that last round finds no slash, adds nothing
    // and leaves the loop.
    while (start <= text.size()) {
        const std::size_t slash = text.find('/', start);
        const std::size_t end = slash == std::string::npos ? text.size() : slash;
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return pieces;
}

// The order decides: /usr/bin is Apt, /usr/local/bin falls through to Website, and only a folder
// under home sets the flag to true.
DistributionInfo distribution_of(const std::optional<std::filesystem::path>& executable,
                                 const std::optional<std::filesystem::path>& home) {
    if (!executable) {
        return DistributionInfo{false, Distribution::Website};
    }
    const auto pieces = folder_components(executable->parent_path());
    if (starts_with_components(pieces, {"usr"}) &&
        !starts_with_components(pieces, {"usr", "local"})) {
        return DistributionInfo{false, Distribution::Apt};
    }
    if (home && starts_with_components(pieces, folder_components(*home))) {
        return DistributionInfo{true, Distribution::Website};
    }
    return DistributionInfo{false, Distribution::Website};
}

DistributionInfo detect_distribution() {
    return distribution_of(running_executable(), home_folder());
}

std::optional<InstallScope> install_scope_of(const std::optional<std::filesystem::path>& executable,
                                             const std::optional<std::filesystem::path>& home) {
    if (!executable || !executable->has_parent_path() || folder_components(*executable).empty()) {
        return std::nullopt;
    }
    const auto folder = folder_components(executable->parent_path());
    // A home of "/" has no components and would match every folder, so it is passed over and the
    // scope becomes AllUsers.
    if (home && !folder_components(*home).empty() &&
        starts_with_components(folder, folder_components(*home))) {
        return InstallScope::CurrentUser;
    }
    return InstallScope::AllUsers;
}

std::optional<InstallScope> detect_install_scope() {
    return install_scope_of(running_executable(), home_folder());
}

std::vector<std::string> installer_arguments(InstallScope scope) {
    return {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/UPDATE=1",
            std::string(scope_switch(scope))};
}

tl::expected<StagedInstaller, UpdateError> stage_installer(
    const Downloaded& downloaded, const std::optional<InstallScope>& scope) {
    struct stat info {};
    // lstat: a link where the installer was left is not the installer.
    if (::lstat(downloaded.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return tl::unexpected(UpdateError{InstallError{InstallError::Missing{downloaded.path}}});
    }
    // Tested after the file, so a missing installer is reported as missing even when the scope is
    // unknown too.
    if (!scope) {
        return tl::unexpected(UpdateError{InstallError{
            InstallError::Location{"this process cannot tell where it is running from"}}});
    }
    log::info(windows_target, "Staged the Quorvane update installer",
              {log::Field::display("scope", *scope), {"setup", downloaded.path}});
    // Size and digest travel with the path, so start_installer can compare the file on disk with
    // what was downloaded.
    return StagedInstaller{downloaded.path, *scope, downloaded.size, downloaded.sha256};
}

tl::expected<StagedInstaller, UpdateError> stage_installer(const Downloaded& downloaded) {
    return stage_installer(downloaded, detect_install_scope());
}

tl::expected<void, UpdateError> start_installer(const StagedInstaller& installer,
                                                const UpdateSettings& settings) {
    // The file was checked when it was saved; it is checked again now, since hours may have passed.
    if (const auto checked =
            check_saved_installer(installer.setup, installer.size, installer.sha256);
        !checked) {
        log::warn(windows_target, "The downloaded Quorvane update was not started",
                  {{"error", checked.error()}, {"setup", installer.setup}});
        relaunch_installed_copy(settings);
        return tl::unexpected(spawn_error(checked.error()));
    }
    // The installer stays in this process's session, while the relaunched copy above gets its own.
    const auto started = spawn(installer.setup, installer_arguments(installer.scope), false);
    if (!started) {
        relaunch_installed_copy(settings);
        return tl::unexpected(spawn_error(started.error()));
    }
    log::info(windows_target,
              "Started the Quorvane update installer; it will relaunch the app once this process "
              "exits",
              {log::Field::display("scope", installer.scope)});
    return {};
}

// By value: the staged installer is consumed, so it can run at most once.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
tl::expected<void, UpdateError> start_installer(StagedInstaller installer) {
    return start_installer(installer, build_update_settings());
}

}  // namespace quorvane::update
