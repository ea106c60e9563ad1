// The import as a toolkit task; kept apart so that only this file brings in Asio.
#include <quorvane/file_ops/tasks.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/update.hpp>
#include <ui/runtime/asio.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters {

ui::Task import_eq_filters(std::shared_ptr<file_ops::FileDialogs> dialogs, bool skip_disabled) {
    auto work = [](std::shared_ptr<file_ops::FileDialogs> d,
                   bool skip) -> asio::awaitable<ui::Message> {
        auto result = co_await file_ops::import_eq_filters_task(std::move(d), skip);
        co_return ui::Message::make(EqFiltersMessage{EqFiltersMessage::NewOrImport{
            NewOrImportMessage{NewOrImportMessage::Imported{std::move(result)}}}});
    };
    return ui::runtime::from_awaitable(work(std::move(dialogs), skip_disabled));
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters
