// The filter editors on the simulated unit behind a real session: file imports that go over the
// unit's limits reach the editors, the window's save button is disabled with the limit lines in
// its tooltip, and a save forced past the button writes nothing to the unit.
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/app/screen_inputs.hpp>
#include <quorvane/file_ops/dialog.hpp>
#include <quorvane/screen/controls/filter_editor_view.hpp>
#include <quorvane/screen/editor/conversion.hpp>
#include <quorvane/screen/editor/profile/limit_lines.hpp>
#include <quorvane/screen/normal_mode/operations.hpp>
#include <ui/testing/harness.hpp>

#include "simulated_screen.hpp"
#include "temp_dir.hpp"
#include "view_probe.hpp"

namespace quorvane::screen::normal_mode::test {
namespace {

namespace eq = screen::filter_editor::editor_type::eq_filters;
namespace fir = screen::filter_editor::editor_type::fir;

// Answers every open dialog with the file the test names next.
class FakeDialogs final : public file_ops::FileDialogs {
  public:
    std::filesystem::path next;
    void open_file(file_ops::OpenFileRequest, file_ops::DialogDone done) override {
        done(file_ops::DialogResult(std::optional<std::filesystem::path>(next)));
    }
    void save_file(file_ops::SaveFileRequest, file_ops::DialogDone done) override {
        done(file_ops::DialogResult(std::optional<std::filesystem::path>()));
    }
};

// Installs the fake for the filter editors and takes it away again.
struct ScopedDialogs {
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    ScopedDialogs() { set_filter_file_dialogs(dialogs); }
    ~ScopedDialogs() { set_filter_file_dialogs(nullptr); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;
};

// The one screen message a follow-up task ends with, waiting for it (10 s at most).
std::optional<NormalModeMessage> outcome_of(ui::Task task) {
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    const ui::Waker waker(std::make_shared<const std::function<void()>>([&] {
        std::scoped_lock lock(mutex);
        wake = true;
        woken.notify_all();
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto poll = task.poll(waker);
        if (poll.kind == ui::Task::Poll::Kind::Done) {
            return std::nullopt;
        }
        if (poll.kind == ui::Task::Poll::Kind::Ready) {
            if (auto* message = std::get_if<ui::Message>(&*poll.output)) {
                if (const auto* screen = message->get_if<NormalModeMessage>()) {
                    return *screen;
                }
            }
            continue;
        }
        std::unique_lock lock(mutex);
        if (!woken.wait_until(lock, deadline, [&] { return wake; })) {
            ADD_FAILURE() << "the import task never finished";
            return std::nullopt;
        }
        wake = false;
    }
}

NormalModeMessage output_message(std::size_t channel, OutputChannelMessage message) {
    return slot_message(ProfileId::One,
                        SlotEditorMessage{SlotEditorMessage::Output{channel, std::move(message)}});
}

// Sends the import message, runs the dialog and the file read, and hands the result back.
void import_through(DeviceEntry& entry, NormalModeMessage start) {
    auto started = send(entry, std::move(start));
    auto result = outcome_of(std::move(started.task));
    ASSERT_TRUE(result.has_value());
    (void)send(entry, std::move(*result));
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::vector<std::uint8_t>> slot_images(dsp_device::testing::SimulatedUnit& unit) {
    std::vector<std::vector<std::uint8_t>> images;
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        images.push_back(unit.slot_image(slot));
    }
    return images;
}

std::size_t bulk_out_count(dsp_device::testing::SimulatedUnit& unit) {
    return unit.with([](const dsp_device::testing::UnitState& s) {
        return static_cast<std::size_t>(std::ranges::count_if(
            s.bulk,
            [](const dsp_device::testing::BulkRecord& r) { return (r.endpoint & 0x80) == 0; }));
    });
}

TEST(FilterEditorsOnTheSimulatedUnit, ImportsOverTheLimitsDisableTheSaveAndWriteNothing) {
    TestClock clock;
    TempDir dir;
    ScopedDialogs fake;
    Screen screen;
    screen.pump();
    ASSERT_NE(screen::editor::loaded_editor(screen.entry.slots, ProfileId::One), nullptr);

    // 40,000 taps into output 1's FIR editor.
    std::string taps;
    for (int n = 0; n < 40000; ++n) {
        taps += fmt::format("{}\n", 1.0 / (n + 2));
    }
    fake.dialogs->next = dir / "long.txt";
    write_file(fake.dialogs->next, taps);
    import_through(screen.entry,
                   output_message(0, {OutputChannelMessage::Fir{{fir::FirMessage::Import{}}}}));

    // 70 peak bands into output 2's EQ editor, past its 64 sections.
    std::string bands =
        "Filter Settings file\n\nVersion 1\nDated: today\n\nNotes:\n\n"
        "Equaliser: Extended\ntoday\n";
    for (int n = 1; n <= 70; ++n) {
        bands += fmt::format("Filter {:2}: ON  PK       Fc   {} Hz  Gain  -1.0 dB  Q  2.00\n", n,
                             100 + 10 * n);
    }
    fake.dialogs->next = dir / "bands.txt";
    write_file(fake.dialogs->next, bands);
    import_through(screen.entry,
                   output_message(1, {OutputChannelMessage::Eq{{eq::EqFiltersMessage::NewOrImport{
                                         {eq::NewOrImportMessage::Import{}}}}}}));

    auto& edited = editor(screen.entry, ProfileId::One);
    ASSERT_EQ(edited.outputs[0].fir.applied_taps->size(), 40000U);
    ASSERT_EQ(edited.outputs[1].eq.filters.size(), 70U);
    EXPECT_TRUE(screen::editor::has_unsaved_changes(edited));
    const auto limits = screen::controls::unit_limits(screen.entry, edited.sampling_rate.current);
    const auto lines = screen::editor::profile::exceeded_limit_lines(
        screen::editor::channel_biquad_usage(edited, limits));
    ASSERT_GE(lines.size(), 2U) << "both the taps and the sections are over";

    // The window on this unit: the button publishes nothing, and its tooltip lists every line.
    AppState state;
    const DeviceId device{DeviceId::Physical{DeviceModel::Ostrel, screen.serial}};
    state.devices.normal_units.emplace(device, std::move(screen.entry));
    state.selected_device = device;
    state.devices.filter_side = 1;
    ui::testing::Harness window({1600, 1000}, [&] { return filter_editor_page(state, device); });
    auto probe = view_probe::probe(window);
    ASSERT_TRUE(probe.has_text("Save Changes"));
    const ui::Point button = probe.id_centre("send-to-device");
    window.move_cursor(button);
    clock.advance(std::chrono::milliseconds(1500));
    (void)window.redraw(clock.now());
    probe = view_probe::probe(window);
    std::string tip;
    for (const auto& line : lines) {
        tip += (tip.empty() ? "" : "\n") + line;
    }
    EXPECT_TRUE(probe.has_text(tip)) << tip;
    (void)window.take_messages();
    window.click(button);
    EXPECT_TRUE(window.take_messages().empty()) << "the save button is disabled";

    // A save sent anyway is refused with the same limits; the unit gets no profile write.
    DeviceEntry& entry = state.devices.normal_units.at(device);
    const auto before = slot_images(*screen.unit);
    const std::size_t bulk_before = bulk_out_count(*screen.unit);
    const auto draft = screen::editor::profile_from_editor(
        editor(entry, ProfileId::One), DeviceModel::Ostrel,
        std::get<dsp_device::session::UnitDescription>(entry.unit).firmware);
    ASSERT_FALSE(draft.has_value());
    auto refused = send(entry, {NormalModeMessage::SendToDevice{}});
    EXPECT_EQ(request_of(refused), nullptr);
    EXPECT_EQ(toast_of(refused), persist_error_text(draft.error()));
    screen.perform(std::move(refused));
    EXPECT_EQ(bulk_out_count(*screen.unit), bulk_before);
    EXPECT_EQ(slot_images(*screen.unit), before);
    EXPECT_TRUE(std::holds_alternative<PendingOperation::Idle>(entry.normal.pending.value));
}

}  // namespace
}  // namespace quorvane::screen::normal_mode::test
