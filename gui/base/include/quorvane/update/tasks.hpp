#pragma once

// The self-update's tasks on the async runtime. Includes Asio: only code that runs them needs it.

#include <asio/awaitable.hpp>

#include <async/channel.hpp>
#include <quorvane/base/check_for_application_updates.hpp>
#include <quorvane/update/download.hpp>
#include <quorvane/update/settings.hpp>
#include <quorvane/update/windows.hpp>

namespace quorvane::update {

// One HTTPS GET of the update API's latest version.
asio::awaitable<CheckResult> check_latest_version();
asio::awaitable<CheckResult> check_latest_version(UpdateSettings settings);

// Fetches and verifies the manifest, then downloads, checks and saves the installer it names for
// the offered version; progress and exactly one `Finished` go to the sender.
asio::awaitable<void> download_update(Version offered, async::Sender<DownloadEvent> events);
asio::awaitable<void> download_update(Version offered, async::Sender<DownloadEvent> events,
                                      UpdateSettings settings);

// Stages the downloaded installer.
asio::awaitable<StageResult> stage_update(Downloaded downloaded);

}  // namespace quorvane::update
