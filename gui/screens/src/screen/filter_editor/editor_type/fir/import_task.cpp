// The FIR import as a toolkit task; kept apart so that only this file brings in Asio.
#include <quorvane/file_ops/tasks.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_import.hpp>
#include <ui/runtime/asio.hpp>

namespace quorvane::screen::filter_editor::editor_type::fir {

ui::Task import_fir_task(std::shared_ptr<file_ops::FileDialogs> dialogs) {
    // The dialogs come in as a parameter, not a capture: parameters are copied into the coroutine
    // frame and live across the co_await, whereas captures would die with the lambda when
    // import_fir_task returns.
    auto work = [](std::shared_ptr<file_ops::FileDialogs> d) -> asio::awaitable<ui::Message> {
        std::optional<std::string> title = std::string("Select your FIR filter coefficients");
        std::vector<file_ops::FileFilter> filters{file_ops::FileFilter{
            std::string("Filter Coefficients"),
            {std::string("txt"), std::string("csv"), std::string("bin"), std::string("dbl")}}};
        auto picked =
            co_await file_ops::pick_and_read_file(*d, std::move(title), std::move(filters));
        using P = file_ops::PickOutcome;
        FirImportResult result = std::visit(
            [](auto& outcome) -> FirImportResult {
                using T = std::decay_t<decltype(outcome)>;
                // A cancelled dialog is reported as a read failure without an error, which
                // fir_import_toast_text turns into no toast. It still has to produce a result,
                // because the message is what clears file_dialog_open.
                if constexpr (std::is_same_v<T, P::Cancelled>) {
                    return {FirImportResult::ReadFailed{}};
                } else if constexpr (std::is_same_v<T, P::Failed>) {
                    return {FirImportResult::ReadFailed{outcome.error}};
                } else if constexpr (std::is_same_v<T, P::DialogFailed>) {
                    return {FirImportResult::DialogFailed{outcome.error}};
                } else {
                    // Decoding needs the path for its extension, so the path is moved into the
                    // result only afterwards, and only when the file is rejected.
                    auto decoded = decode_fir_file(outcome.file.path, outcome.file.bytes);
                    if (!decoded) {
                        return {FirImportResult::Rejected{std::move(outcome.file.path),
                                                          decoded.error()}};
                    }
                    return {FirImportResult::Imported{std::move(*decoded)}};
                }
            },
            picked.value);
        co_return ui::Message::make(std::move(result));
    };
    return ui::runtime::from_awaitable(work(std::move(dialogs)));
}

}  // namespace quorvane::screen::filter_editor::editor_type::fir
