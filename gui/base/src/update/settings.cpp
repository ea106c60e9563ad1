/*
 * Copies the hosts, the release public key and the platform key fixed in the build settings into
 * an UpdateSettings and leaves its last three members unset.
 */
#include <quorvane/build_settings.hpp>
#include <quorvane/update/settings.hpp>

namespace quorvane::update {

UpdateSettings build_update_settings() {
    return UpdateSettings{std::string(build_settings::update_api_host),
                          std::string(build_settings::update_download_host),
                          std::string(build_settings::release_public_key),
                          std::string(build_settings::update_platform_key),
                          std::nullopt,
                          std::nullopt,
                          std::nullopt};
}

}  // namespace quorvane::update
