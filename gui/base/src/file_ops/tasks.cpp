/*
 * Coroutines that carry a profile or filter file between the user's chosen path and memory. Each
 * flow shows a dialog, stops on a failure or a cancel, then reads or writes the file and returns
 * an outcome value. Dialogs answer on foreign threads, and show_dialog brings the answer back to
 * the coroutine's executor; file reads run on a blocking pool. The tasks take their arguments by
 * value, because a coroutine's frame must own whatever it uses after a suspension.
 */
#include <chrono>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <async/blocking_pool.hpp>
#include <dsp_protocol/profile/document/writer.hpp>
#include <quorvane/base/async.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/file_ops/tasks.hpp>
#include <quorvane/overloaded.hpp>

namespace quorvane::file_ops {
namespace {

using Clock = std::chrono::steady_clock;
using dsp_device::session::DeviceId;

// Wraps a callback-style dialog as an awaitable. `show` must call its callback exactly once:
// without a call the coroutine stays suspended, and a second one would use a completion handler
// already moved from.
template <class Show>
asio::awaitable<DialogResult> show_dialog(Show show) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(DialogResult)>(
        [show = std::move(show)](auto handler) mutable {
            // The guard counts as outstanding work, so the executor's context does not run dry and
            // stop while the user is still choosing.
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            // The completion handler can only be moved, so it sits behind a shared pointer to let
            // the callback holding it be copied.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            // The dialog answers on a thread of its own; the coroutine resumes on its executor.
            show([shared, work](DialogResult result) mutable {
                asio::dispatch(work.get_executor(), [shared, result = std::move(result)]() mutable {
                    std::move (*shared)(std::move(result));
                });
            });
        },
        asio::use_awaitable);
}

// The write of one save, with the outcome the screens get.
asio::awaitable<SaveOutcome> write_chosen(std::filesystem::path path,
                                          std::span<const std::byte> content) {
    // `content` is only a view: the bytes belong to the awaiting task, whose frame stays alive
    // until this finishes. `path` is needed after the wait too, since both outcomes carry it.
    auto written = co_await file_io_task(path, content);
    if (!written) {
        co_return SaveOutcome{SaveOutcome::Failed{
            std::move(path), std::make_shared<const IoError>(std::move(written.error()))}};
    }
    co_return SaveOutcome{SaveOutcome::Saved{std::move(path)}};
}

// The dialogs of the flows. Built outside the coroutines: g++ 12 cannot build initializer
// lists inside one.
SaveFileRequest export_dialog(const std::string& stem) {
    return {"Choose a destination to save the profile",
            {FileFilter{"DSP Profile", {"dspprofile"}}},
            stem + ".dspprofile"};
}

SaveFileRequest raw_image_dialog(const std::string& stem) {
    return {"Save the raw profile image (for support)",
            {FileFilter{"Raw profile image", {"bin"}}},
            stem + ".bin"};
}

OpenFileRequest import_dialog() {
    return {"Select a profile to import", {FileFilter{"DSP Profile", {"dspprofile", "dat"}}}};
}

OpenFileRequest eq_import_dialog() {
    return {"Select Biquads", {FileFilter{"Filters", {"txt"}}}};
}

// Outside the coroutine: g++ 12 cannot build an initializer list of fields inside one.
void log_export_timings(std::size_t bytes, Clock::duration encoded, Clock::duration dialog_mark,
                        Clock::duration written) {
    // The marks are all measured from the same start, so each step is the difference of two. Marks
    // of 5, 2005 and 2015 ms give 5 ms to encode, 2000 ms in the dialog and 10 ms to write.
    log::debug("quorvane::file_ops", "Profile export timings",
               {{"bytes", static_cast<std::uint64_t>(bytes)},
                {"encode_ms", duration_ms(encoded)},
                {"dialog_ms", duration_ms(dialog_mark - encoded)},
                {"write_ms", duration_ms(written - dialog_mark)}});
}

}  // namespace

// Whole seconds and the remainder are converted apart, so a long duration does not lose its fine
// digits in one large double. For 1.5 s this gives 1000 + 500,000,000 / 1,000,000 = 1500.
double duration_ms(std::chrono::nanoseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto nanoseconds = duration - seconds;
    return static_cast<double>(seconds.count()) * 1000.0 +
           static_cast<double>(nanoseconds.count()) / 1'000'000.0;
}

std::string normal_mode_stem(dsp_protocol::ProfileId slot) {
    return fmt::format("Profile {}", dsp_protocol::slot_number(slot));
}

// Differs from normal_mode_stem in form: slot number 3 gives "profile_3" here and "Profile 3"
// there.
std::string recovery_mode_stem(dsp_protocol::ProfileId slot) {
    return fmt::format("profile_{}", dsp_protocol::slot_number(slot));
}

// The lambda is generic, so every kind of device id held by the variant must have a `model` of
// this type.
dsp_protocol::DeviceModel device_model(const DeviceId& device) {
    return std::visit([](const auto& id) { return id.model; }, device.value);
}

// Holds `dialogs` by reference, and an awaitable does not start until it is awaited. The object
// must therefore still exist at that point, which the tasks below ensure by keeping a shared
// pointer in their frames.
asio::awaitable<DialogResult> show_open_dialog(FileDialogs& dialogs, OpenFileRequest request) {
    return show_dialog([&dialogs, request = std::move(request)](DialogDone done) mutable {
        dialogs.open_file(std::move(request), std::move(done));
    });
}

asio::awaitable<DialogResult> show_save_dialog(FileDialogs& dialogs, SaveFileRequest request) {
    return show_dialog([&dialogs, request = std::move(request)](DialogDone done) mutable {
        dialogs.save_file(std::move(request), std::move(done));
    });
}

asio::awaitable<tl::expected<Bytes, IoError>> read_file_limited(std::filesystem::path path,
                                                                std::uint64_t limit) {
    using Result = tl::expected<Bytes, IoError>;
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    auto job = [path = std::move(path), limit]() -> Result {
        try {
            // An exception, such as running out of memory, becomes an ordinary IoError here, so
            // callers have one kind of failure to handle. With its os_error of 0 and its own text,
            // io_error_kind sorts it under Other.
            return read_file_limited_blocking(path, limit);
        } catch (...) {
            return tl::unexpected(IoError{0, "background task failed"});
        }
    };
    // The coroutine is suspended while a pool thread reads, so a slow disk does not hold up its
    // executor.
    Result result = co_await async::run_blocking(std::move(job));
    co_return result;
}

asio::awaitable<PickOutcome> pick_and_read_file(FileDialogs& dialogs,
                                                std::optional<std::string> title,
                                                std::vector<FileFilter> filters) {
    OpenFileRequest request{std::move(title), std::move(filters)};
    auto chosen = co_await show_open_dialog(dialogs, std::move(request));
    // Two layers are unwrapped in order: the outer one says whether the dialog worked, the inner
    // one whether the user chose a file.
    if (!chosen) {
        co_return PickOutcome{PickOutcome::DialogFailed{std::move(chosen.error())}};
    }
    if (!*chosen) {
        co_return PickOutcome{PickOutcome::Cancelled{}};
    }
    std::filesystem::path path = std::move(**chosen);
    // The path is copied into the read, because the picked file is returned together with it.
    auto bytes = co_await read_file_limited(path, pick_read_limit);
    if (!bytes) {
        co_return PickOutcome{
            PickOutcome::Failed{std::make_shared<const IoError>(std::move(bytes.error()))}};
    }
    co_return PickOutcome{PickOutcome::Picked{PickedFile{std::move(path), std::move(*bytes)}}};
}

asio::awaitable<SaveResult> export_profile_task(
    std::shared_ptr<FileDialogs> dialogs, DeviceId device, dsp_protocol::ProfileId slot,
    dsp_protocol::profile::Profile profile,
    dsp_protocol::profile::document::Annotations annotations, std::string stem) {
    // Encoding comes before the dialog, so the text is complete by the time the user picks a
    // place, and the time spent choosing can be measured apart from it.
    const auto start = Clock::now();
    const std::string generator = fmt::format("Quorvane {}", build_settings::version_text);
    std::string text =
        dsp_protocol::profile::document::write_document(profile, annotations, generator);
    const auto encoded = Clock::now() - start;

    SaveFileRequest request = export_dialog(stem);
    auto chosen = co_await show_save_dialog(*dialogs, std::move(request));
    if (!chosen) {
        co_return SaveResult{device, slot,
                             SaveOutcome{SaveOutcome::DialogFailed{std::move(chosen.error())}}};
    }
    if (!*chosen) {
        co_return SaveResult{device, slot, SaveOutcome{SaveOutcome::Cancelled{}}};
    }
    // The user may have typed a name without the extension or with another one: "x" becomes
    // "x.dspprofile" and "x.dat" becomes "x.dat.dspprofile".
    std::filesystem::path path = ensure_extension(**chosen, "dspprofile");
    const auto dialog_mark = Clock::now() - start;

    // The write sees `text` through a view, so the string must stay untouched until this wait is
    // over.
    SaveOutcome outcome = co_await write_chosen(std::move(path), as_bytes(text));
    const auto written = Clock::now() - start;
    // Logged whether or not the write succeeded; the outcome itself goes to the caller.
    log_export_timings(text.size(), encoded, dialog_mark, written);
    // Swapping with an empty string gives the memory back now, which clear() would not promise.
    // The frame may outlive this point.
    std::string{}.swap(text);
    co_return SaveResult{device, slot, std::move(outcome)};
}

asio::awaitable<SaveResult> save_raw_image_task(std::shared_ptr<FileDialogs> dialogs,
                                                DeviceId device, dsp_protocol::ProfileId slot,
                                                Bytes image, std::string stem) {
    SaveFileRequest request = raw_image_dialog(stem);
    auto chosen = co_await show_save_dialog(*dialogs, std::move(request));
    if (!chosen) {
        co_return SaveResult{device, slot,
                             SaveOutcome{SaveOutcome::DialogFailed{std::move(chosen.error())}}};
    }
    if (!*chosen) {
        co_return SaveResult{device, slot, SaveOutcome{SaveOutcome::Cancelled{}}};
    }
    std::filesystem::path path = ensure_extension(**chosen, "bin");
    // Writes the image bytes as they are, with no document around them. `image` is owned by this
    // frame, so the view stays valid during the write.
    SaveOutcome outcome = co_await write_chosen(std::move(path), std::as_bytes(std::span(image)));
    co_return SaveResult{device, slot, std::move(outcome)};
}

asio::awaitable<ProfileImportResult> import_profile_task(std::shared_ptr<FileDialogs> dialogs,
                                                         DeviceId device,
                                                         dsp_protocol::ProfileId slot) {
    using R = ProfileImportError;
    OpenFileRequest request = import_dialog();
    auto chosen = co_await show_open_dialog(*dialogs, std::move(request));
    if (!chosen) {
        co_return ProfileImportResult{
            device, slot, tl::unexpected(R{R::DialogFailed{std::move(chosen.error())}})};
    }
    if (!*chosen) {
        co_return ProfileImportResult{device, slot, tl::unexpected(R{R::Cancelled{}})};
    }
    std::filesystem::path path = std::move(**chosen);
    // Passes a copy of the path, as both the Read error and the decoding below still need it.
    auto bytes = co_await read_file_limited(path, profile_import_limit);
    if (!bytes) {
        co_return ProfileImportResult{
            device, slot,
            tl::unexpected(R{R::Read{std::move(path),
                                     std::make_shared<const IoError>(std::move(bytes.error()))}})};
    }
    const auto target = device_model(device);
    // A named empty key lets the choice below yield a reference to one of two existing objects,
    // without copying the real key.
    const std::optional<LegacyKey> no_key;
    // Worked out before the call, because the path is moved in the same argument list and the
    // order in which arguments are evaluated is not fixed.
    const bool legacy = is_legacy_profile_path(path);
    // build_legacy_key is called only for a legacy path, so importing any other file neither needs
    // the key nor logs a warning about it.
    auto result =
        decode_profile_file(std::move(path), *bytes, target, legacy ? build_legacy_key() : no_key);
    Bytes{}.swap(*bytes);  // the file's bytes go before the result is handed on
    co_return ProfileImportResult{device, slot, std::move(result)};
}

asio::awaitable<tl::expected<ImportedFilters, EqImportError>> import_eq_filters_task(
    std::shared_ptr<FileDialogs> dialogs, bool skip_disabled) {
    using E = EqImportError;
    OpenFileRequest request = eq_import_dialog();
    PickOutcome picked =
        co_await pick_and_read_file(*dialogs, std::move(request.title), std::move(request.filters));
    // The handlers take their alternatives by non-const reference so that they can move the errors
    // out of `picked`, which is not used again.
    co_return std::visit(
        quorvane::Overloaded{
            [](PickOutcome::Cancelled&) -> tl::expected<ImportedFilters, EqImportError> {
                return tl::unexpected(E{E::Cancelled{}});
            },
            [](PickOutcome::Failed& f) -> tl::expected<ImportedFilters, EqImportError> {
                return tl::unexpected(E{E::Read{std::move(f.error)}});
            },
            [](PickOutcome::DialogFailed& f) -> tl::expected<ImportedFilters, EqImportError> {
                return tl::unexpected(E{E::DialogFailed{std::move(f.error)}});
            },
            [skip_disabled](
                PickOutcome::Picked& p) -> tl::expected<ImportedFilters, EqImportError> {
                // Views the bytes in place. They stay in `picked` until the visit returns, which
                // covers the check and the parse.
                const std::string_view text(reinterpret_cast<const char*>(p.file.bytes.data()),
                                            p.file.bytes.size());
                // Checked before parsing, so the parser gets only valid UTF-8. The position of the
                // fault is dropped, and the caller learns just that the file is not UTF-8.
                if (find_utf8_error(text)) {
                    return tl::unexpected(E{E::NotUtf8{}});
                }
                return parse_eq_filter_text(text, skip_disabled);
            },
        },
        picked.value);
}

}  // namespace quorvane::file_ops
