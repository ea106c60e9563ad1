/*
 * Carries out one recovery-mode export as a coroutine. It picks the file task from the alternative
 * held in the request, awaits it, and hands the save outcome back with its slot as an ExportSaved
 * message.
 */
#include <quorvane/file_ops/tasks.hpp>
#include <quorvane/screen/recovery_mode/export_task.hpp>

namespace quorvane::screen::recovery_mode {

asio::awaitable<RecoveryMessage> run_recovery_task(std::shared_ptr<file_ops::FileDialogs> dialogs,
                                                   RecoveryTask task) {
    const dsp_device::session::DeviceId device{
        dsp_device::session::DeviceId::Physical{task.model, task.serial}};
    const dsp_protocol::ProfileId slot = task.slot;
    std::optional<file_ops::SaveOutcome> outcome;
    // Both branches fill outcome before the final dereference. They move their parts out of
    // task.value, which is why nothing reads that value again after the awaited call.
    if (auto* profile = std::get_if<RecoveryTask::ExportProfile>(&task.value)) {
        file_ops::SaveResult result = co_await file_ops::export_profile_task(
            std::move(dialogs), device, slot, std::move(profile->profile),
            std::move(profile->annotations), std::move(profile->stem));
        outcome = std::move(result.outcome);
    } else {
        auto& raw = std::get<RecoveryTask::SaveRawImage>(task.value);
        file_ops::SaveResult result = co_await file_ops::save_raw_image_task(
            std::move(dialogs), device, slot, std::move(raw.image), std::move(raw.stem));
        outcome = std::move(result.outcome);
    }
    co_return RecoveryMessage{RecoveryMessage::ExportSaved{std::move(*outcome), slot}};
}

}  // namespace quorvane::screen::recovery_mode
