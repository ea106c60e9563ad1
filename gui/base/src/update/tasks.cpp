/*
 * Runs the update's long jobs as coroutines: asking for the latest version, downloading an
 * installer and staging it. Network transfers go to the blocking pool while the coroutine waits. A
 * download fetches the manifest and its signature, verifies and parses the manifest, matches it
 * against the offered version, then fetches the platform's installer into memory and passes it on
 * to be checked and saved. Progress goes out through the event channel along the way, and the
 * outcome follows as one Finished event unless the receiver is gone.
 */
#include <algorithm>
#include <limits>

#include <async/blocking_pool.hpp>
#include <async/lent.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/update/manifest.hpp>
#include <quorvane/update/signature.hpp>
#include <quorvane/update/tasks.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

#include "update/http.hpp"

namespace quorvane::update {
namespace {

constexpr std::string_view check_target = "quorvane::check_for_application_updates";

}  // namespace

asio::awaitable<CheckResult> check_latest_version(UpdateSettings settings) {
    log::info(check_target, "Checking for updates for Quorvane");
    const detail::StopOnDrop stop;
    const std::string url = "https://" + settings.api_host + "/get-latest-version";
    const detail::HttpOptions options{settings.ca_file, stop.signal(), {}, settings.stall_limit};
    // Named, not temporaries inside co_await: g++ 12 destroys those twice.
    auto fetch = [url, options] {
        return detail::http_get_bytes(url, options, version_reply_limit);
    };
    auto body = co_await async::run_blocking(std::move(fetch));
    // A failure inside the body means the host did answer, so it goes on to the parse-failure text
    // below; the other failures count as no connection.
    if (!body && !body.error().in_body) {
        log::warn(check_target, "Failed to connect to Quorvane get-latest-version API endpoint",
                  {{"error", body.error().text}});
        co_return std::string(connection_failed_text);
    }
    auto latest = body ? read_version_response(*body)
                       : tl::expected<LatestVersion, std::string>(tl::unexpect, body.error().text);
    if (!latest) {
        log::warn(check_target,
                  "Failed to parse response from Quorvane get-latest-version API endpoint",
                  {{"error", latest.error()}});
        co_return std::string(parse_failed_text);
    }
    log::info(check_target, "Latest Quorvane version fetched successfully",
              {log::Field("latest_version", debug_text(latest->version))});
    co_return std::move(*latest);
}

// Not a coroutine itself: it builds the settings and hands them over by value, so they live in the
// frame of the other overload.
asio::awaitable<CheckResult> check_latest_version() {
    return check_latest_version(build_update_settings());
}

namespace {

constexpr std::string_view update_target = "quorvane::update";
constexpr std::string_view download_target = "quorvane::update::download";

using Events = async::Sender<DownloadEvent>;
// The events as the transfer on the blocking pool sees them.
using LentEvents = async::Lent<Events>;

// A download's failure, with the client's own words for the log when the user is shown ours.
struct Failure {
    Failure(UpdateError failed, std::string detail = {})  // implicit: every error is one
        : error(std::move(failed)), transport_detail(std::move(detail)) {}
    UpdateError error;
    // Empty when the error already says everything; when it is not, download_update adds it to the
    // log as a separate transport_error.
    std::string transport_detail;
};

// The failures a user can act on (a host misbehaving rather than a network down) in words.
std::optional<std::string_view> transport_sentence(detail::TransportFault fault) {
    switch (fault) {
        case detail::TransportFault::head_too_large:
            return "the update host sent more headers than allowed";
        case detail::TransportFault::stalled:
            return "the update host stopped sending";
        case detail::TransportFault::not_https:
            return "the update host redirected to an address that is not https";
        case detail::TransportFault::other:
            return std::nullopt;
    }
    return std::nullopt;
}

// A stalled host, for instance, shows "the update host stopped sending" and keeps the client's
// text for the log, while a fault of kind `other` shows the client's text itself.
Failure transport(const detail::HttpFailure& failure) {
    if (const auto sentence = transport_sentence(failure.fault)) {
        return {UpdateError{DownloadError{DownloadError::Transport{std::string(*sentence)}}},
                failure.text};
    }
    return UpdateError{DownloadError{DownloadError::Transport{failure.text}}};
}

UpdateError manifest_error(ManifestError error) {
    return UpdateError{std::move(error)};
}

// Progress that cannot be delivered is lost: the result of the send is ignored, so the transfer
// neither waits for the receiver nor fails with it.
void offer_progress(const Events& events, float fraction) {
    (void)events.try_send(DownloadEvent{DownloadEvent::Progress{fraction}});
}

void offer_progress(const LentEvents& events, float fraction) {
    (void)events.use([fraction](const Events& held) { offer_progress(held, fraction); });
}

// True when nobody listens any more: the receiver is gone, or the task with it.
bool nobody_listens(const LentEvents& events) {
    // Stays true when `use` does not run the callable, which is how a vanished sender counts as
    // closed.
    bool closed = true;
    (void)events.use([&closed](const Events& held) { closed = held.is_closed(); });
    return closed;
}

// One installer attempt's state, shared with the transfer on the blocking pool, which may
// outlive a dropped task (and the task's context): hence lent events.
struct Attempt {
    Attempt(LentEvents sender, std::uint64_t expected)
        : events(std::move(sender)), size(expected) {}
    LentEvents events;
    std::uint64_t size;
    std::string buffer;
    std::uint64_t last_reported = 0;
    // Set by take when the data exceeds the expected size; run_download looks at it before the
    // transfer's own result.
    std::optional<DownloadError::Size> too_long;

    // With size 100 and 90 bytes held, a chunk of 20 gives a total of 110: Size{100, 110} is
    // recorded, the buffer stays at 90 bytes and false goes back to the transfer.
    bool take(std::string_view chunk) {
        const std::uint64_t held = buffer.size();
        // The sum stops at the largest value instead of wrapping, since a wrapped total would look
        // small and pass the size check.
        const std::uint64_t total = chunk.size() > std::numeric_limits<std::uint64_t>::max() - held
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : held + chunk.size();
        if (total > size) {
            too_long = DownloadError::Size{size, total};
            return false;
        }
        buffer.append(chunk);
        const std::uint64_t length = buffer.size();
        // Reports once at least progress_step bytes have arrived since the last report. The min
        // keeps the unsigned difference from going below zero, and max(size, 1) rules out a
        // division by zero.
        if (length - std::min(length, last_reported) >= progress_step) {
            offer_progress(
                events, static_cast<float>(static_cast<double>(length) /
                                           static_cast<double>(std::max<std::uint64_t>(size, 1))));
            last_reported = length;
        }
        return true;
    }
};

asio::awaitable<tl::expected<Downloaded, Failure>> run_download(Version offered, Events events,
                                                                UpdateSettings settings) {
    using Result = tl::expected<Downloaded, Failure>;
    const detail::StopOnDrop stop;
    // When the application drops the task it drops the events' receiver: a transfer still
    // running on the blocking pool then stops within a tenth of a second. The transfer may
    // outlive this frame and its context, so it is lent the events rather than given a copy.
    const async::Lender<Events> lender(events);
    const LentEvents lent = lender.lend();
    // One set of options serves the manifest, signature and installer transfers; each closure
    // keeps its own copy, since it may outlive this frame.
    const detail::HttpOptions options{settings.ca_file, stop.signal(),
                                      [lent] { return nobody_listens(lent); },
                                      settings.stall_limit};
    const std::string base = "https://" + settings.download_host;

    const std::string manifest_url = base + std::string(manifest_path);
    auto fetch_manifest = [manifest_url, options] {
        return detail::http_get_bytes(manifest_url, options, manifest_limit);
    };
    auto manifest_bytes = co_await async::run_blocking(std::move(fetch_manifest));
    if (!manifest_bytes) {
        co_return Result(tl::unexpect, transport(manifest_bytes.error()));
    }
    const std::string signature_url = base + std::string(signature_path);
    auto fetch_signature = [signature_url, options] {
        return detail::http_get_text(signature_url, options, signature_limit);
    };
    auto signature_text = co_await async::run_blocking(std::move(fetch_signature));
    if (!signature_text) {
        co_return Result(tl::unexpect, transport(signature_text.error()));
    }
    // A key of nothing but white space counts as no key at all and gets its own error instead of
    // the one for an unreadable key.
    if (unicode_text::trim_white_space(settings.release_public_key).empty()) {
        co_return Result(tl::unexpect,
                         manifest_error(ManifestError{ManifestError::NoManifestKey{}}));
    }
    // The signature is checked over the bytes exactly as received, before they are parsed, so
    // nothing the manifest says is acted on until the key has vouched for it.
    if (auto verified = verify_manifest_signature(std::as_bytes(std::span(*manifest_bytes)),
                                                  *signature_text, settings.release_public_key);
        !verified) {
        co_return Result(tl::unexpect, manifest_error(std::move(verified.error())));
    }
    if (!unicode_text::is_valid_utf8(*manifest_bytes)) {
        co_return Result(tl::unexpect, manifest_error(ManifestError{ManifestError::NotUtf8{}}));
    }
    auto manifest = manifest_visitor(*manifest_bytes);
    if (!manifest) {
        co_return Result(tl::unexpect, manifest_error(std::move(manifest.error())));
    }
    // Catches a manifest that is properly signed but belongs to another release than the one
    // offered.
    if (auto same = check_manifest_version(manifest->version, offered); !same) {
        co_return Result(tl::unexpect, manifest_error(std::move(same.error())));
    }
    auto artefact = find_platform_artefact(manifest->files, settings.platform_key);
    if (!artefact) {
        co_return Result(tl::unexpect, manifest_error(std::move(artefact.error())));
    }
    const File file = **artefact;
    log::info(update_target, "Found an update artefact for this platform",
              {{"version", manifest->version}, {"artefact", file.name}});

    // A folder from the settings wins over the default. Having neither is found out before the
    // installer is fetched, not after.
    const auto folder = settings.update_folder ? settings.update_folder : default_update_folder();
    if (!folder) {
        co_return Result(tl::unexpect,
                         UpdateError{DownloadError{DownloadError::Io{
                             OsError{0, "there is no local data folder to save the update in"}}}});
    }
    log::info(download_target, "Downloading Quorvane update",
              {{"url", file.url}, {"size", file.size}});

    std::shared_ptr<Attempt> attempt;
    for (int number = 1;; ++number) {
        if (number > 1) {
            offer_progress(events, 0.0F);
        }
        // A retry asks for the same URL from the start rather than resuming, so it needs an empty
        // buffer and a last_reported of 0; the bar was set back to 0 for the same reason.
        attempt = std::make_shared<Attempt>(lent, file.size);
        // The closure shares ownership of the attempt, so the reference in the inner lambda stays
        // valid even if this frame is gone before the transfer ends.
        auto fetch_installer = [attempt, url = file.url, options] {
            return detail::http_get(url, options, [&held = *attempt](std::string_view chunk) {
                return held.take(chunk);
            });
        };
        auto received = co_await async::run_blocking(std::move(fetch_installer));
        // Looked at first because an oversized installer is not an interruption: it is final,
        // whatever the transfer itself reported, and is not retried.
        if (attempt->too_long) {
            co_return Result(tl::unexpect, UpdateError{DownloadError{*attempt->too_long}});
        }
        if (received) {
            break;
        }
        // `number` counts from 1, so with a limit of 2 the first failure would be retried and the
        // second returned. A closed channel ends the attempts early.
        if (number >= max_download_attempts || events.is_closed()) {
            co_return Result(tl::unexpect, transport(received.error()));
        }
        log::warn(download_target, "Quorvane update download interrupted; retrying once",
                  {{"error", received.error().text}});
    }
    // Reports come at intervals of progress_step, so the last one may fall short of the end; this
    // one fills the bar.
    offer_progress(events, 1.0F);
    auto saved =
        verify_and_save_download(std::as_bytes(std::span(attempt->buffer)), file, offered, *folder);
    if (!saved) {
        co_return Result(tl::unexpect, UpdateError{std::move(saved.error())});
    }
    co_return std::move(*saved);
}

}  // namespace

asio::awaitable<void> download_update(Version offered, Events events, UpdateSettings settings) {
    // The sender is copied here because it is needed again for the final event.
    auto result = co_await run_download(offered, events, std::move(settings));
    if (events.is_closed()) {
        // Dropped (the application exits): the download is abandoned, not failed, and its
        // transfer stopped because nobody listens any more.
        co_return;
    }
    DownloadEvent finished{DownloadEvent::Progress{}};
    if (result) {
        finished.value = DownloadEvent::Finished{std::move(*result)};
    } else {
        const Failure& failure = result.error();
        if (failure.transport_detail.empty()) {
            log::warn(update_target, "Failed to download the Quorvane update",
                      {log::Field("error", debug_text(failure.error))});
        } else {
            log::warn(update_target, "Failed to download the Quorvane update",
                      {log::Field("error", debug_text(failure.error)),
                       log::Field("transport_error", failure.transport_detail)});
        }
        finished.value = DownloadEvent::Finished{update_error_text(failure.error)};
    }
    // Waits for room; dropped when the application no longer listens.
    const bool sent = co_await events.send(std::move(finished));
    (void)sent;
}

asio::awaitable<void> download_update(Version offered, Events events) {
    return download_update(offered, std::move(events), build_update_settings());
}

// Yields either the error text or a shared slot that owns the staged installer.
asio::awaitable<StageResult> stage_update(Downloaded downloaded) {
    auto staged = stage_installer(downloaded);
    if (!staged) {
        co_return update_error_text(staged.error());
    }
    auto slot = std::make_shared<StagedSlot>();
    {
        // The enclosing braces release the lock before the slot is returned to the caller.
        const std::scoped_lock lock(slot->mutex);
        slot->installer = std::move(*staged);
    }
    co_return slot;
}

}  // namespace quorvane::update
