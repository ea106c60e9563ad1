/*
 * Takes an application update from the check for a new version through download and staging to the
 * start of the installer. Tasks run the slow parts and report back as messages, whose handlers
 * update the shared AppState. In update_handover, downloaded is filled first, then staged, and
 * start_staged_installer finally empties staged. Progress goes to the update dialog if it is open.
 * Quitting may be held up by a prompt for unsaved changes, during which the dialog is set aside so
 * that cancel_quit can bring it back.
 */
#include <array>
#include <chrono>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <async/select.hpp>
#include <quorvane/app/clipboard.hpp>
#include <quorvane/app/quit_guard.hpp>
#include <quorvane/app/update_handover.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/update/tasks.hpp>
#include <ui/runtime/asio.hpp>

namespace quorvane {

namespace {

constexpr std::string_view target = "quorvane::quorvane";
// Upper limit on the reports that can wait in the channel between the download and
// forward_download.
constexpr std::size_t download_event_room = 8;

using update::UpdateProgress;

// Returns null when no modal is open or the open one is of another kind. The pointer leads into
// state.modal and is invalid once that is reset or replaced.
update::UpdateDialog* open_update_dialog(AppState& state) {
    if (!state.modal) {
        return nullptr;
    }
    auto* open = std::get_if<AppModal::Update>(&state.modal->value);
    return open != nullptr ? &open->dialog : nullptr;
}

// Takes the settings by value because the coroutine may still be running after the caller's
// reference is gone.
asio::awaitable<ui::Message> checked_version(update::UpdateSettings settings) {
    CheckResult result = co_await update::check_latest_version(std::move(settings));
    co_return wrap({Message::UpdateCheckFinished{std::move(result)}});
}

// Forwards the download's reports until its last, or until the task is dropped: the channel
// then closes, and the download's transfer ends within a tenth of a second. A dropped task wakes
// nothing here, so it is looked for as often, also while a stalled host sends nothing.
asio::awaitable<void> forward_download(Version version, update::UpdateSettings settings,
                                       ui::Sender out) {
    auto [events, reports] = async::bounded_channel<update::DownloadEvent>(
        co_await asio::this_coro::executor, download_event_room);
    asio::co_spawn(co_await asio::this_coro::executor,
                   update::download_update(version, std::move(events), std::move(settings)),
                   asio::detached);
    async::ChannelSource<update::DownloadEvent> report(reports, true);
    while (!out.is_closed()) {
        // A fresh deadline on each pass means the loop condition is tested again within about 100
        // milliseconds, even when no report arrives.
        async::DeadlineSource look_again(std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(100));
        const std::array<async::SelectSource*, 2> sources{&report, &look_again};
        // The result is the index in sources: 0 is a report, 1 means the deadline came first and
        // only the closed check is due.
        if (co_await async::select_in_order(sources) != 0) {
            continue;
        }
        auto event = report.take();
        // No event means the download's end of the channel is finished; a failed send means the
        // receiver is gone. Either way there is nothing left to forward.
        if (!event || !out.send(wrap({Message::UpdateDownload{std::move(*event)}}))) {
            break;
        }
    }
}

asio::awaitable<ui::Message> staged_message(update::Downloaded downloaded) {
    // Awaited apart: g++ 12 destroys temporaries twice around a co_await inside a braced list.
    update::StageResult result = co_await update::stage_update(std::move(downloaded));
    co_return wrap({Message::UpdateStaged{std::move(result)}});
}

// A download that matches the latest version is kept for installation. Any other is forgotten and
// its file deleted.
void forget_stale_download(update::UpdateHandover& handover, const Version& latest) {
    if (!handover.downloaded || handover.downloaded->version == latest) {
        return;
    }
    // The path is moved out first because reset destroys the record that holds it. Clearing the
    // record before deleting means a failed deletion leaves only a file behind, not a download
    // that could still be installed.
    const std::filesystem::path path = std::move(handover.downloaded->path);
    handover.downloaded.reset();
    std::error_code error;
    // With an error_code the call does not throw, and a file that is already gone is not an error,
    // so only real failures are logged.
    if (std::filesystem::remove(path, error); error) {
        log::warn(target, "Failed to delete a stale downloaded update",
                  {{"error", error.message()}, {"path", path}});
    }
}

}  // namespace

ui::Task update_check_task(const update::UpdateSettings& settings) {
    return ui::runtime::from_awaitable(checked_version(settings));
}

// Gives an empty task when the user's setting is off or a smoke run is in progress, so neither
// case starts a check.
ui::Task startup_update_check(const AppState& state) {
    if (!state.config.app.check_for_updates_on_startup ||
        state.smoke.state != smoke::SmokeRecord::State::Off) {
        return {};
    }
    return update_check_task(state.update_settings);
}

// The download runs on its own and holds the sending end; the returned task is the receiving end.
// Dropping that task closes the sender, which forward_download notices and stops.
ui::Task start_update_download(Version version, update::UpdateSettings settings) {
    auto [sender, task] = ui::channel();
    asio::co_spawn(ui::runtime::executor(),
                   forward_download(version, std::move(settings), std::move(sender)),
                   asio::detached);
    // The move has to be written out: task is a structured binding, and returning one does not
    // move it implicitly.
    return std::move(task);
}

// Passes a null dialog when none is open. If a toast comes back, it is pushed, so progress can be
// told without the dialog.
void show_install_progress(AppState& state, UpdateProgress progress) {
    if (auto toast =
            update::apply_update_progress(open_update_dialog(state), std::move(progress))) {
        push_toast(state, std::move(*toast));
    }
}

ui::Task install_update(AppState& state) {
    // When no download is handed out, nothing is staged and the displayed progress stays as it is.
    auto downloaded = update::request_install(state.update_handover);
    if (!downloaded) {
        return {};
    }
    show_install_progress(state, {UpdateProgress::Installing{}});
    return ui::runtime::from_awaitable(staged_message(std::move(*downloaded)));
}

// An open dialog receives every result, failures included. Without one, only a newer version
// produces a toast and a failed check stays silent. An outdated download is dropped in both cases.
ui::Task update_check_finished(AppState& state, CheckResult result) {
    if (const auto* latest = std::get_if<LatestVersion>(&result)) {
        forget_stale_download(state.update_handover, latest->version);
    }
    if (auto* dialog = open_update_dialog(state)) {
        update::apply_check_result(*dialog, result);
        return {};
    }
    if (const auto* latest = std::get_if<LatestVersion>(&result)) {
        const auto running = parse_version(build_settings::version_text);
        // A running version that cannot be parsed counts as no news, so no toast is shown.
        if (running && is_newer(latest->version, *running)) {
            push_toast(state, "Quorvane " + version_text(latest->version) +
                                  " is available. Open Help > Check for Updates to install it");
        }
    }
    return {};
}

ui::Task update_download_event(AppState& state, update::DownloadEvent event) {
    std::visit(Overloaded{[&](update::DownloadEvent::Progress& p) {
                              show_install_progress(state,
                                                    {UpdateProgress::Downloading{p.fraction}});
                          },
                          [&](update::DownloadEvent::Finished& f) {
                              if (auto* failure = std::get_if<std::string>(&f.outcome)) {
                                  show_install_progress(
                                      state, {UpdateProgress::Failed{std::move(*failure)}});
                                  return;
                              }
                              // Recorded before the progress says ready, because install_update
                              // takes the download from the handover when the user asks for the
                              // restart.
                              state.update_handover.downloaded =
                                  std::move(std::get<update::Downloaded>(f.outcome));
                              show_install_progress(state, {UpdateProgress::ReadyToRestart{}});
                          }},
               event.value);
    return {};
}

ui::Task update_staged(AppState& state, update::StageResult result) {
    // Cleared before anything else so that every early return below leaves staging off.
    state.update_handover.staging = false;
    if (auto* failure = std::get_if<std::string>(&result)) {
        log::warn(target, "Failed to stage the Quorvane update", {{"error", *failure}});
        show_install_progress(state, {UpdateProgress::Failed{std::move(*failure)}});
        return {};
    }
    const auto& slot = std::get<std::shared_ptr<update::StagedSlot>>(result);
    // The result carries a shared slot, and the installer is taken out of it. With a null slot or
    // nothing to take, the function ends quietly.
    auto installer = slot ? update::take_staged_installer(*slot) : std::nullopt;
    if (!installer) {
        return {};
    }
    // Tested only now because staging takes time and a unit may have become busy meanwhile. The
    // installer is not stored in that case, and the quit is not started.
    if (any_unit_busy(state.devices)) {
        show_install_progress(state, {UpdateProgress::DeviceBusy{}});
        return {};
    }
    // Must be set before quit_guard, since open_unsaved_changes sets the update dialog aside only
    // when staged is filled.
    state.update_handover.staged = std::move(*installer);
    return quit_guard(state);
}

ui::Task update_dialog_message(AppState& state, update::UpdateDialogMessage message) {
    using M = update::UpdateDialogMessage;
    return std::visit(
        Overloaded{
            [&](M::UpdateNow& u) -> ui::Task {
                // Shows zero progress at once, so the dialog reacts before the first report
                // arrives.
                show_install_progress(state, {UpdateProgress::Downloading{0.0F}});
                return start_update_download(u.version, state.update_settings);
            },
            [&](M::RestartNow&) -> ui::Task { return install_update(state); },
            [&](M::Close&) -> ui::Task {
                // Closing removes only the dialog. A running download continues, and its later
                // reports go through show_install_progress without a dialog.
                state.modal.reset();
                return {};
            },
            [&](M::OpenLink& link) -> ui::Task {
                if (auto opened = update::open_web_link(link.url, state.open_url); !opened) {
                    log::warn(target, "Failed to open browser to show Quorvane downloads page",
                              {{"error", opened.error()}});
                    push_toast(state,
                               "There was an error when trying to open the Quorvane downloads page "
                               "in the browser. Please try navigating to the Vellquist website "
                               "manually");
                }
                return {};
            },
            [&](M::CopyCommand& copy) -> ui::Task {
                return clipboard_copy(std::string(copy.text),
                                      std::string(upgrade_command_copy_label));
            }},
        message.value);
}

// The exchange empties staged, so a second call does nothing. A failed start is logged and not
// passed to the caller.
void start_staged_installer(AppState& state) {
    auto installer = std::exchange(state.update_handover.staged, std::nullopt);
    if (!installer) {
        return;
    }
    if (auto started = update::start_installer(*installer, state.update_settings); !started) {
        log::warn(target,
                  "Failed to install the Quorvane update; relaunching the version that is still "
                  "installed",
                  {{"error", update::debug_text(started.error())}});
    }
}

// Replaces whatever modal is open with the prompt. An update dialog is saved first, but only when
// an installer is staged, that is, when the quit belongs to an update.
void open_unsaved_changes(AppState& state, std::vector<DeviceId> units) {
    if (state.update_handover.staged && state.modal) {
        if (auto* open = std::get_if<AppModal::Update>(&state.modal->value)) {
            state.set_aside_update = std::move(open->dialog);
        }
    }
    state.modal = AppModal{AppModal::UnsavedChanges{std::move(units)}};
}

// Removes a unit from the open prompt. Nothing happens without such a prompt or when the unit was
// not in it; when the last one goes, the pending quit is cancelled.
void unsaved_unit_left(AppState& state, const DeviceId& unit) {
    auto* prompt =
        state.modal ? std::get_if<AppModal::UnsavedChanges>(&state.modal->value) : nullptr;
    if (prompt == nullptr || std::erase(prompt->units, unit) == 0) {
        return;
    }
    if (prompt->units.empty()) {
        cancel_quit(state);
    }
}

// Drops the prompt and the staged installer, so a later ordinary quit does not install the update.
// A dialog that was set aside returns as ready to restart, with staging off.
void cancel_quit(AppState& state) {
    state.modal.reset();
    state.update_handover.staged.reset();
    if (auto dialog = std::exchange(state.set_aside_update, std::nullopt)) {
        dialog->staging = false;
        dialog->progress = {UpdateProgress::ReadyToRestart{}};
        state.modal = AppModal{AppModal::Update{std::move(*dialog)}};
    }
}

}  // namespace quorvane
