// The file flows end to end with a dialog the test answers, and the portal's answers without a
// desktop.
#include <cstdio>
#include <future>
#include <mutex>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dsp_protocol/profile/document/writer.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/file_ops/tasks.hpp>
#include <quorvane/modal/eq_editor/import_error.hpp>

#include "base/src/file_ops/portal_answer.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"
#include "x_desktop.hpp"

namespace quorvane::file_ops {
namespace {

namespace p = dsp_protocol::profile;
namespace doc = dsp_protocol::profile::document;
using dsp_device::session::DeviceId;
using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;

// Answers every dialog with the next prepared result and records what was asked.
class FakeDialogs final : public FileDialogs {
  public:
    // The one answer given here serves every request the fake receives, so a test that needs a
    // second answer builds a second fake.
    explicit FakeDialogs(DialogResult answer) : answer_(std::move(answer)) {}
    // Answers on the caller's own thread before returning, so the flow under test must cope with a
    // callback that arrives while it is still making the request. save_file covers the other case.
    void open_file(OpenFileRequest request, DialogDone done) override {
        {
            // The lock covers just the recording and is released before done runs. The mutex is
            // not recursive, so a callback that asked for another dialog would otherwise deadlock
            // here.
            std::lock_guard lock(mutex_);
            opened.push_back(std::move(request));
        }
        done(answer_);
    }
    // Records the request, then answers from a detached thread. That thread holds its own copies
    // of the callback and the answer and never touches the fake, which may be gone by the time it
    // runs.
    void save_file(SaveFileRequest request, DialogDone done) override {
        {
            std::lock_guard lock(mutex_);
            saved.push_back(std::move(request));
        }
        // Answer from another thread, as the portal does.
        std::thread([done = std::move(done), answer = answer_] { done(answer); }).detach();
    }
    // The tests read these two lists without the lock, which is sound because they do so after run
    // has returned and no request is in progress.
    std::vector<OpenFileRequest> opened;
    std::vector<SaveFileRequest> saved;

  private:
    std::mutex mutex_;
    DialogResult answer_;
};

// Stands for a user who picks this path. The path goes through an explicit optional so that it
// becomes the success value of the DialogResult.
std::shared_ptr<FakeDialogs> choosing(const std::filesystem::path& path) {
    return std::make_shared<FakeDialogs>(std::optional<std::filesystem::path>(path));
}

// Stands for a user who closes the dialog. This is a successful result holding an empty optional,
// not an error, and the flows have to tell the two apart.
std::shared_ptr<FakeDialogs> closing() {
    return std::make_shared<FakeDialogs>(std::optional<std::filesystem::path>());
}

// Runs one flow to its end on a private loop (the blocking steps still use the blocking pool).
template <class T>
T run(asio::awaitable<T> task) {
    // The loop belongs to this one call, so flows cannot affect one another through it. The
    // optional is there because T need not have a default constructor.
    asio::io_context context;
    std::optional<T> result;
    asio::co_spawn(
        context, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); },
        asio::detached);
    // Returns when the coroutine has ended, so the captures by reference above stay valid for as
    // long as it runs. asio::detached drops an exception thrown by the task, which then shows up
    // here as an empty result.
    context.run();
    EXPECT_TRUE(result.has_value());
    return std::move(*result);
}

// The tests use two models so that anything depending on the model, such as the number of outputs,
// is exercised with more than one value.
const DeviceId ostrel{DeviceId::Demo{DeviceModel::Ostrel}};
const DeviceId pellow{DeviceId::Demo{DeviceModel::Pellow}};

// Moves fields of several kinds away from their blank values, so that one lost on the way through
// a document makes the comparison of whole profiles fail. The model must have at least two inputs
// and three outputs, since indexes 1 and 2 are written.
p::Profile sample_profile(DeviceModel model) {
    p::Profile profile = p::blank_profile(model);
    // from_text gives a result that can be empty and is dereferenced unchecked, so the text must
    // stay one that it accepts as a name.
    profile.name = *p::ProfileName::from_text("Living room");
    profile.sampling_rate = p::SamplingRate::Sr192;
    profile.inputs[1].gain = -35;
    profile.inputs[1].eq.push_back(p::EqFilter{false, p::Notch{600, 10000}});
    // Frequency and gain are held in tenths and Q in thousandths: the EQ import test below reads
    // 100 Hz, -3.0 dB and Q 2.0 as these same numbers, 1000, -30 and 2000.
    profile.outputs[2].eq.push_back(p::EqFilter{true, p::Peq{1000, -30, 2000}});
    profile.outputs[2].source = p::ChannelSource::Right;
    profile.outputs[2].delay = 125;
    profile.outputs[2].high_pass =
        p::CrossoverFilter{true, p::LinkwitzRiley{}, p::Slope::Order2, 800};
    return profile;
}

// Needs at least three outputs because it writes index 2. The line break and the tab in the
// general notes check that control characters survive being written to a text document and read
// back.
doc::Annotations sample_notes(std::size_t outputs) {
    doc::Annotations notes = doc::new_annotations(outputs);
    notes.notes = "Measured at the listening position.\nSecond line\twith a tab.";
    notes.output_notes[2] = "Sub: keep below 80 Hz";
    return notes;
}

// Exports and re-imports for both models in one folder under one name, so the second export
// replaces the first. The timing checks after the loop depend on that: the file left on disk
// belongs to the Pellow export.
TEST(ExportImport, RoundTripOfProfileAndNotes) {
    TempDir dir;
    LogCapture capture;
    for (const auto& device : {ostrel, pellow}) {
        const DeviceModel model = device_model(device);
        const p::Profile profile = sample_profile(model);
        const doc::Annotations notes = sample_notes(dsp_protocol::output_count(model));

        // The chosen path has no extension. The export adds it, which is why the outcome names
        // backup.dspprofile.
        auto save_dialog = choosing(dir / "backup");
        // The profile is exported from slot Two and later imported into slot Four. The slot in
        // each result must therefore come from the call and not from the document.
        const SaveResult saved = run(export_profile_task(
            save_dialog, device, ProfileId::Two, profile, notes, normal_mode_stem(ProfileId::Two)));
        EXPECT_EQ(saved.device, device);
        EXPECT_EQ(saved.slot, ProfileId::Two);
        // A fatal check, because std::get on the next line would throw if the outcome held another
        // alternative.
        ASSERT_TRUE(std::holds_alternative<SaveOutcome::Saved>(saved.outcome.value));
        EXPECT_EQ(std::get<SaveOutcome::Saved>(saved.outcome.value).path,
                  dir / "backup.dspprofile");
        ASSERT_EQ(save_dialog->saved.size(), 1U);
        // The suggested file name is the stem passed to the task plus the extension:
        // normal_mode_stem gives "Profile 2" for ProfileId::Two, and the dialog is offered
        // "Profile 2.dspprofile".
        EXPECT_EQ(save_dialog->saved[0],
                  (SaveFileRequest{"Choose a destination to save the profile",
                                   {FileFilter{"DSP Profile", {"dspprofile"}}},
                                   "Profile 2.dspprofile"}));

        auto open_dialog = choosing(dir / "backup.dspprofile");
        const ProfileImportResult imported =
            run(import_profile_task(open_dialog, device, ProfileId::Four));
        EXPECT_EQ(imported.device, device);
        EXPECT_EQ(imported.slot, ProfileId::Four);
        ASSERT_TRUE(imported.result.has_value());
        EXPECT_EQ(imported.result->path, dir / "backup.dspprofile");
        EXPECT_EQ(imported.result->profile, profile);
        EXPECT_EQ(imported.result->annotations, notes);
        ASSERT_EQ(open_dialog->opened.size(), 1U);
        // Import offers "dat" files as well, while export offers its own extension alone.
        EXPECT_EQ(open_dialog->opened[0],
                  (OpenFileRequest{"Select a profile to import",
                                   {FileFilter{"DSP Profile", {"dspprofile", "dat"}}}}));
    }

    // The timing event of each export names the written file's size.
    std::vector<LogCapture::Event> timings;
    // Other events may be logged while the flows run, so the timing events are picked out by their
    // message. One per export is expected, in the order of the exports.
    for (const auto& event : capture.events()) {
        if (event.message == "Profile export timings") {
            timings.push_back(event);
        }
    }
    ASSERT_EQ(timings.size(), 2U);
    EXPECT_EQ(timings[1].level, log::Level::Debug);
    EXPECT_EQ(timings[1].target, "quorvane::file_ops");
    // Compared with the file as it is now, which is why the second event is used: the first
    // export's file has been replaced.
    EXPECT_EQ(timings[1].field("bytes"),
              fmt::format("{}", std::filesystem::file_size(dir / "backup.dspprofile")));
    // Durations vary with the machine, so it is enough that they are not negative. std::stod also
    // throws when a field is missing its number, which fails the test.
    for (const char* name : {"encode_ms", "dialog_ms", "write_ms"}) {
        EXPECT_GE(std::stod(timings[1].field(name)), 0.0) << name;
    }
}

// Covers the two ways an export ends without a file and the difference in what they log, then
// checks that exporting twice to one path is allowed.
TEST(Export, CancelledAndFailed) {
    TempDir dir;
    LogCapture capture;
    const p::Profile profile = sample_profile(DeviceModel::Ostrel);
    const auto cancelled =
        run(export_profile_task(closing(), ostrel, ProfileId::Three, profile,
                                doc::new_annotations(8), recovery_mode_stem(ProfileId::Three)));
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::Cancelled>(cancelled.outcome.value));
    EXPECT_EQ(cancelled.slot, ProfileId::Three);
    // A cancelled export logs nothing, not even its timings, and leaves the folder empty. The
    // message check after the failed export relies on this, as the same capture is still
    // collecting.
    EXPECT_TRUE(capture.events().empty());
    EXPECT_EQ(count_entries(dir.path()), 0);

    // The parent folder does not exist, so the write fails with ENOENT. The upper-case extension
    // is recognised and rewritten in lower case, so the path reported is x.dspprofile and not
    // x.DSPPROFILE.dspprofile.
    const auto failed =
        run(export_profile_task(choosing(dir / "missing" / "x.DSPPROFILE"), ostrel, ProfileId::One,
                                profile, doc::new_annotations(8), "Profile 1"));
    ASSERT_TRUE(std::holds_alternative<SaveOutcome::Failed>(failed.outcome.value));
    const auto& failure = std::get<SaveOutcome::Failed>(failed.outcome.value);
    EXPECT_EQ(failure.path, dir / "missing" / "x.dspprofile");
    EXPECT_EQ(failure.error->os_error, ENOENT);
    // The timing event is logged even though the write failed. It is the one event here because
    // the cancelled export before it added none.
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Profile export timings"});

    // The second export to one path leaves its own text.
    const auto notes = sample_notes(8);
    for (const char* text : {"first", "second"}) {
        doc::Annotations annotated = notes;
        annotated.notes = text;
        (void)run(export_profile_task(choosing(dir / "same"), ostrel, ProfileId::One, profile,
                                      annotated, "Profile 1"));
    }
    // Builds the expected document with the writer itself, including the program name and version
    // that the export passes as the writing application. A change to that string in the task has
    // to be made here too.
    EXPECT_EQ(read_text(dir / "same.dspprofile"), [&] {
        doc::Annotations annotated = notes;
        annotated.notes = "second";
        return doc::write_document(profile, annotated,
                                   "Quorvane " + std::string(build_settings::version_text));
    }());
}

// The raw image must reach the disk byte for byte, with nothing added or converted. The rest of
// the test covers how the file name is completed and how the other outcomes are reported.
TEST(RawImageSave, WritesTheBytesAsGiven) {
    TempDir dir;
    const Bytes image =
        p::write_profile_image(p::blank_profile(DeviceModel::Pellow), p::ProfileVersion::V2);
    auto dialog = choosing(dir / "profile_2.bin");
    // The chosen path already ends in .bin, so it is used as it stands.
    const auto saved = run(save_raw_image_task(dialog, pellow, ProfileId::Two, image,
                                               recovery_mode_stem(ProfileId::Two)));
    ASSERT_TRUE(std::holds_alternative<SaveOutcome::Saved>(saved.outcome.value));
    EXPECT_EQ(std::get<SaveOutcome::Saved>(saved.outcome.value).path, dir / "profile_2.bin");
    EXPECT_EQ(read_text(dir / "profile_2.bin"), std::string(image.begin(), image.end()));
    ASSERT_EQ(dialog->saved.size(), 1U);
    EXPECT_EQ(dialog->saved[0], (SaveFileRequest{"Save the raw profile image (for support)",
                                                 {FileFilter{"Raw profile image", {"bin"}}},
                                                 "profile_2.bin"}));

    // Another name is given the extension; an existing file is replaced whole.
    write_text(dir / "dump.txt.bin", std::string(300'000, 'x'));
    // An extension of another kind is kept and the new one is appended, so dump.txt becomes
    // dump.txt.bin. That is the name the large file was planted under.
    const auto renamed = run(save_raw_image_task(choosing(dir / "dump.txt"), pellow, ProfileId::One,
                                                 image, "profile_1"));
    EXPECT_EQ(std::get<SaveOutcome::Saved>(renamed.outcome.value).path, dir / "dump.txt.bin");
    // The old file held 300,000 characters. A size equal to that of the image shows that no tail
    // of the old content is left behind.
    EXPECT_EQ(read_text(dir / "dump.txt.bin").size(), image.size());
    // The extension is matched without regard to case and then written in lower case, so DUMP.BIN
    // gives DUMP.bin rather than DUMP.BIN.bin.
    const auto upper = run(save_raw_image_task(choosing(dir / "DUMP.BIN"), pellow, ProfileId::One,
                                               image, "profile_1"));
    EXPECT_EQ(std::get<SaveOutcome::Saved>(upper.outcome.value).path, dir / "DUMP.bin");

    // A cancelled save still carries the device and slot it was started for, so the receiver can
    // tell which request has ended.
    const auto cancelled =
        run(save_raw_image_task(closing(), pellow, ProfileId::Four, image, "profile_4"));
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::Cancelled>(cancelled.outcome.value));
    EXPECT_EQ(cancelled.device, pellow);
    EXPECT_EQ(cancelled.slot, ProfileId::Four);

    // The path in a failure is the completed one, x.bin, and not the x that was chosen.
    const auto failed = run(save_raw_image_task(choosing(dir / "none" / "x"), pellow,
                                                ProfileId::One, image, "profile_1"));
    ASSERT_TRUE(std::holds_alternative<SaveOutcome::Failed>(failed.outcome.value));
    EXPECT_EQ(std::get<SaveOutcome::Failed>(failed.outcome.value).path, dir / "none" / "x.bin");
}

std::string import_message(const ProfileImportResult& imported) {
    if (imported.result) {
        return "<imported>";
    }
    return import_error_message(imported.result.error(), device_model(imported.device))
        .value_or("<none>");
}

// Follows each kind of failed import through to its message. The cancel comes first because it is
// the one error that must yield no text.
TEST(Import, FailuresReachTheirMessages) {
    TempDir dir;
    EXPECT_EQ(import_message(run(import_profile_task(closing(), ostrel, ProfileId::One))),
              "<none>");

    // A JSON object with a format name and version but no profile in it. It is readable text, so
    // the refusal comes from the document reader.
    write_text(dir / "x.dat", "{\"format\": \"quorvane-profile\", \"format_version\": 1}\n");
    EXPECT_EQ(
        import_message(run(import_profile_task(choosing(dir / "x.dat"), ostrel, ProfileId::One))),
        fmt::format("Couldn't import \"{}\". File damaged or not recognised.",
                    (dir / "x.dat").string()));

    {
        // ftruncate extends the empty file to one byte over the limit without writing any data, so
        // the test stays quick whatever the limit is. The file is closed before the import opens
        // it.
        std::FILE* file = std::fopen((dir / "big.dspprofile").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(file), static_cast<off_t>(profile_import_limit + 1)), 0);
        std::fclose(file);
    }
    EXPECT_EQ(
        import_message(
            run(import_profile_task(choosing(dir / "big.dspprofile"), ostrel, ProfileId::One))),
        fmt::format("Couldn't import \"{}\". File too large.", (dir / "big.dspprofile").string()));
    // A folder is given as the chosen path. It must be reported as not being a file instead of as
    // a general read error.
    EXPECT_EQ(
        import_message(run(import_profile_task(choosing(dir.path()), ostrel, ProfileId::One))),
        fmt::format("Couldn't import \"{}\". Not a file.", dir.path().string()));

    // The opening brace and "format" with its quotes take 1 + 8 = 9 bytes, at indexes 0 to 8. The
    // byte 0xFF, which can never occur in UTF-8, therefore sits at index 9, the index in the error
    // expected below.
    write_text(dir / "bad.dspprofile", std::string("{\"format\"") + "\xFF" + "}");
    const auto not_text =
        run(import_profile_task(choosing(dir / "bad.dspprofile"), ostrel, ProfileId::One));
    ASSERT_FALSE(not_text.result.has_value());
    const auto& refused = std::get<ProfileImportError::Refused>(not_text.result.error().value);
    EXPECT_EQ(refused.error, (doc::DocumentError{doc::DocumentError::NotUtf8{
                                 "invalid utf-8 sequence of 1 bytes from index 9"}}));
    // The reader's exact complaint stays in the error value, while the message is the general one
    // about reading the file.
    EXPECT_EQ(import_message(not_text), fmt::format("Couldn't import \"{}\". Unable to read file.",
                                                    (dir / "bad.dspprofile").string()));

    // An exported Ostrel profile offered to a Pellow is fitted or refused by the document
    // reader; either way the task hands back the Pellow's key.
    const auto pellow_import =
        run(import_profile_task(choosing(dir / "x.dat"), pellow, ProfileId::Three));
    // Whether the profile was accepted is not checked; the device and slot must be right in both
    // cases.
    EXPECT_EQ(pellow_import.device, pellow);
    EXPECT_EQ(pellow_import.slot, ProfileId::Three);
}

// A dialog that could not be shown must stay distinct from one that was closed: both import flows
// hand the DialogError on, where a cancel would give no message.
TEST(Import, NoPortalIsATypedError) {
    const DialogError error{DialogError::Kind::NoPortal, "org.freedesktop.portal.Desktop"};
    auto dialogs = std::make_shared<FakeDialogs>(tl::unexpected(error));
    const auto imported = run(import_profile_task(dialogs, ostrel, ProfileId::One));
    ASSERT_FALSE(imported.result.has_value());
    // The detail held in the error, here the bus name, does not appear in the text, which is
    // chosen by the kind.
    EXPECT_EQ(import_message(imported),
              "Couldn't show a file dialog: no desktop portal is available (is xdg-desktop-portal "
              "running?) and GTK's file chooser could not open on a display.");
    const auto filters = run(import_eq_filters_task(dialogs, false));
    ASSERT_FALSE(filters.has_value());
    // The filter import wraps the dialog's error unchanged, so its kind and detail can still be
    // read by the caller.
    EXPECT_EQ(filters.error(), EqImportError{EqImportError::DialogFailed{error}});
}

// Takes the filter import through one good file and then its failures in turn: bytes that are not
// text, a missing file, a file that is too large, and a cancel.
TEST(EqImportTask, ReadsChecksAndParses) {
    TempDir dir;
    write_text(dir / "rew.txt",
               "Filter Settings file\n\n\n\n\n\n\nEqualiser: Extended\n\nFilter  1: ON  PK       "
               "Fc   100 Hz  Gain  -3.0 dB  Q  2.0\n");
    auto dialog = choosing(dir / "rew.txt");
    const auto filters = run(import_eq_filters_task(dialog, true));
    ASSERT_TRUE(filters.has_value());
    // The values are scaled to integers: 100 Hz becomes 1000, -3.0 dB becomes -30 and Q 2.0
    // becomes 2000. The leading true is the ON of the filter line.
    EXPECT_EQ(filters->filters, (std::vector<p::EqFilter>{{true, p::Peq{1000, -30, 2000}}}));
    ASSERT_EQ(dialog->opened.size(), 1U);
    EXPECT_EQ(dialog->opened[0],
              (OpenFileRequest{"Select Biquads", {FileFilter{"Filters", {"txt"}}}}));

    // In UTF-8 the byte 0xE9 opens a sequence of three bytes, and the line break after it cannot
    // continue one. The first line is a plain number, so the encoding is what fails.
    write_text(dir / "latin1.txt", "0.5\n\xE9\n");
    const auto not_utf8 = run(import_eq_filters_task(choosing(dir / "latin1.txt"), true));
    ASSERT_FALSE(not_utf8.has_value());
    EXPECT_EQ(not_utf8.error(), EqImportError{EqImportError::NotUtf8{}});
    EXPECT_EQ(eq_import_error_text(not_utf8.error()),
              "There was an error importing your filters.\n\nError parsing the file as valid "
              "UTF-8 text encoding.");

    // The path was chosen but nothing is there, so the system's error number must come through
    // inside the Read error.
    const auto missing = run(import_eq_filters_task(choosing(dir / "absent.txt"), true));
    ASSERT_FALSE(missing.has_value());
    ASSERT_TRUE(std::holds_alternative<EqImportError::Read>(missing.error().value));
    EXPECT_EQ(std::get<EqImportError::Read>(missing.error().value).error->os_error, ENOENT);
    // Capturing starts after the import has ended, so the single event expected below comes from
    // eq_import_error_message. Building the message for a read error also logs its cause, which
    // the text for the user leaves out.
    LogCapture capture;
    EXPECT_EQ(modal::eq_editor::eq_import_error_message(missing.error()),
              "There was an error importing your filters.\n\nUnable to read the filter file from "
              "disk");
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].target, "quorvane::modal::eq_editor::import_error");
    EXPECT_EQ(events[0].message, "unable to read filter selected EQ filters file from disk");
    EXPECT_EQ(events[0].field("error"),
              error_text(*std::get<EqImportError::Read>(missing.error().value).error));

    // A file over the pick limit is a read failure too.
    {
        // One byte over the limit, made by extending an empty file so that no data has to be
        // written.
        std::FILE* file = std::fopen((dir / "huge.txt").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(file), static_cast<off_t>(pick_read_limit + 1)), 0);
        std::fclose(file);
    }
    const auto huge = run(import_eq_filters_task(choosing(dir / "huge.txt"), true));
    ASSERT_FALSE(huge.has_value());
    // The whole error value is compared, so the size limit is told apart from a read error
    // reported by the system.
    EXPECT_EQ(*std::get<EqImportError::Read>(huge.error().value).error, file_too_large_error());

    const auto cancelled = run(import_eq_filters_task(closing(), true));
    // A cancel travels as an error value because there are no filters to return, but it has no
    // text, so there is nothing to show the user.
    EXPECT_EQ(cancelled.error(), EqImportError{EqImportError::Cancelled{}});
    EXPECT_EQ(eq_import_error_text(cancelled.error()), std::nullopt);
}

// An empty file is a valid pick: it gives the path and no bytes, and any complaint about the
// content is left to the caller.
TEST(PickAndReadFile, Outcomes) {
    TempDir dir;
    write_text(dir / "empty.csv", "");
    // pick_and_read_file is given the dialog by reference and not as a shared pointer. The fake
    // must outlive the flow, and it does, since run returns after the flow has ended.
    FakeDialogs dialog{std::optional<std::filesystem::path>(dir / "empty.csv")};
    const auto picked =
        run(pick_and_read_file(dialog, "Select your FIR filter coefficients",
                               {FileFilter{"Filter Coefficients", {"txt", "csv", "bin", "dbl"}}}));
    ASSERT_TRUE(std::holds_alternative<PickOutcome::Picked>(picked.value));
    EXPECT_EQ(std::get<PickOutcome::Picked>(picked.value).file,
              (PickedFile{dir / "empty.csv", {}}));
    EXPECT_EQ(dialog.opened[0].title, "Select your FIR filter coefficients");
    EXPECT_EQ(dialog.opened[0].filters[0].extensions,
              (std::vector<std::string>{"txt", "csv", "bin", "dbl"}));
}

// ---------------------------------------------------------------------------------------------
// The portal without a desktop

DialogResult portal_open() {
    // Turns the callback into a blocking call. The callback refers to the local promise, which
    // stays alive because future.get() does not return before an answer has been set.
    std::promise<DialogResult> answer;
    auto future = answer.get_future();
    native_file_dialogs()->open_file(
        {"Select Biquads", {FileFilter{"Filters", {"txt"}}}},
        [&answer](DialogResult result) { answer.set_value(std::move(result)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
}

// The address names a socket that does not exist, so connecting to the bus fails before a portal
// can be asked for. That must be reported as NoSessionBus and not as NoPortal.
TEST(PortalDialogs, NoSessionBus) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus");
    // Without a display GTK's chooser cannot open, so the test never puts a real dialog on the
    // desktop it runs on.
    ScopedEnv display("DISPLAY", nullptr);
    const auto result = portal_open();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, DialogError::Kind::NoSessionBus);
}

TEST(PortalDialogs, BusWithoutPortal) {
    // A private session bus whose service folder is empty: nothing the machine has installed
    // (a portal would open a chooser) can be started, so the call must fail cleanly and
    // quickly. Without a display GTK's chooser cannot stand in either.
    TempDir dir;
    std::string why;
    auto private_bus = desktop_test::SessionBus::start(dir.path(), {}, {}, why);
    // A machine on which a private bus cannot be started skips the test with the reason, since
    // that says nothing about the code under test.
    if (!private_bus) {
        GTEST_SKIP() << why;
    }
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", private_bus->address().c_str());
    ScopedEnv display("DISPLAY", nullptr);
    // GTK can open on Wayland as well as on X, so both variables have to be cleared to keep its
    // chooser from opening.
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const auto started = std::chrono::steady_clock::now();
    const auto result = portal_open();
    // This limit is tighter than the 30 seconds that portal_open waits, so an answer that is
    // merely late still fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, DialogError::Kind::NoPortal) << result.error().detail;
    EXPECT_EQ(dialog_error_text(result.error()),
              "Couldn't show a file dialog: no desktop portal is available (is xdg-desktop-portal "
              "running?) and GTK's file chooser could not open on a display.");
}

// Every kind of answer of the portal's chooser, as libportal hands it on: a chooser closed
// without a choice is a cancel however it was closed; a D-Bus failure means no portal; a reply
// without a local file is an error.
TEST(PortalDialogs, AnswersOfTheChooser) {
    // The four results a reply can have. Cancel is a success without a path, and NoPortal is kept
    // apart from other errors.
    enum class Means : std::uint8_t { Cancel, NoPortal, Error, Chosen };
    // One answer of the chooser: either an error or a reply, with the other pointer null. The
    // GError belongs to the case and is freed at the end of its turn in the loop.
    struct Case {
        std::string what;
        GError* error;
        const char* reply;  // GVariant text of the reply's options
        Means means;
    };
    const std::vector<Case> cases{
        {"cancelled (response 1)",
         g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Filechooser canceled"), nullptr,
         Means::Cancel},
        {"ended another way (response 2, as Escape ends it)",
         g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "Filechooser failed"), nullptr,
         Means::Cancel},
        {"a D-Bus error",
         g_dbus_error_new_for_dbus_error(
             "org.freedesktop.DBus.Error.ServiceUnknown",
             "The name org.freedesktop.portal.Desktop was not provided by any .service files"),
         nullptr, Means::NoPortal},
        {"no URI", nullptr, "@a{sv} {}", Means::Error},
        {"a URI that is not local", nullptr,
         "{'uris': <['sftp://host/home/user/backup.dspprofile']>}", Means::Error},
        {"a local file", nullptr, "{'uris': <['file:///tmp/My%20backup.dspprofile']>}",
         Means::Chosen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // g_variant_new_parsed returns a floating reference, and sinking it makes this code the
        // owner, matching the unref below. The empty dictionary needs its @a{sv} prefix because no
        // type can be inferred from {}.
        GVariant* reply =
            c.reply != nullptr ? g_variant_ref_sink(g_variant_new_parsed(c.reply)) : nullptr;
        // portal_answer leaves both arguments with the caller, which goes on to release them
        // itself.
        const DialogResult result = portal_answer(c.error, reply);
        switch (c.means) {
            case Means::Cancel:
                ASSERT_TRUE(result.has_value()) << result.error().detail;
                // A cancel is a success holding no path, the same form that closing() gives the
                // flows above.
                EXPECT_EQ(*result, std::nullopt);
                break;
            case Means::NoPortal:
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error().kind, DialogError::Kind::NoPortal);
                break;
            case Means::Error:
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error().kind, DialogError::Kind::Failed);
                EXPECT_FALSE(dialog_error_text(result.error()).empty());
                break;
            case Means::Chosen:
                ASSERT_TRUE(result.has_value()) << result.error().detail;
                EXPECT_EQ(*result,
                          std::optional(std::filesystem::path("/tmp/My backup.dspprofile")));
                break;
        }
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        if (c.error != nullptr) {
            g_error_free(c.error);
        }
    }
}

// Glob matching is case-sensitive, so each letter becomes a bracket pair of its two cases: "dat"
// gives *.[dD][aA][tT], which matches X.DAT as well as x.dat.
TEST(PortalDialogs, GlobPatternsIgnoreCase) {
    EXPECT_EQ(glob_pattern("dat"), "*.[dD][aA][tT]");
    EXPECT_EQ(glob_pattern("dspprofile"), "*.[dD][sS][pP][pP][rR][oO][fF][iI][lL][eE]");
}

}  // namespace
}  // namespace quorvane::file_ops
