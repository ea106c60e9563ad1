// The filter-editor window on a demo Ostrel (1600 × 1000, software renderer), each step from the
// message the window publishes to the drawn window: the application's update step (the unit's
// update, the chart refresh), the rebuild, layout and drawing. A frequency drag step of one of 20
// peak bands; one keystroke in a 20,000-line FIR text; select all and paste of 20,000 lines.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <quorvane/app/app_state.hpp>
#include <quorvane/app/filter_editor_window.hpp>
#include <quorvane/app/main_window.hpp>
#include <quorvane/screen/controls/filter_editor_view.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/update.hpp>
#include <quorvane/screen/normal_mode/normal_mode.hpp>
#include <ui/testing/harness.hpp>

namespace {

namespace q = quorvane;
namespace nm = quorvane::screen::normal_mode;
namespace eq = quorvane::screen::filter_editor::editor_type::eq_filters;
namespace fir = quorvane::screen::filter_editor::editor_type::fir;
namespace te = ui::widget::text_editor;
using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;
using gui_widget::managed_spin_box::SpinBoxChange;

constexpr ui::Size window_size{1600.0F, 1000.0F};

// Private configuration folders, so the benchmark never touches the user's.
void private_folders() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        return std::filesystem::path(made != nullptr ? made : "/tmp");
    }();
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
}

// The application with a demo Ostrel, its first slot loaded and the filter-editor window open
// on an output's editor of the given kind.
struct Window {
    q::AppState state;
    q::DeviceId device{q::DeviceId::Demo{DeviceModel::Ostrel}};
    std::unique_ptr<ui::testing::Harness> harness;
    ui::Theme theme = q::app_theme();

    explicit Window(std::uint8_t kind) {
        private_folders();
        q::StartupInputs inputs;
        inputs.config = quorvane::config::default_config();
        inputs.config.app.show_safety_message_on_startup = false;
        state = q::initial_state(std::move(inputs), ui::window::Id::unique());
        (void)state.update(
            q::Message{q::Message::Menu{q::Message::Menu::CreateDemo{DeviceModel::Ostrel}}});
        auto& entry = state.devices.normal_units.at(device);
        entry.slots[0].value = q::screen::editor::SlotState::Loaded{
            q::screen::editor::default_editor_state(ProfileId::One, DeviceModel::Ostrel)};
        entry.selected_slot = ProfileId::One;
        state.filter_editor_window = ui::window::Id::unique();
        target(1, 1);
        target(2, 0);
        target(0, kind);
        harness = std::make_unique<ui::testing::Harness>(
            window_size, [this] { return q::filter_editor_window_view(state); });
    }

    void target(std::uint8_t kind, std::uint64_t value) {
        (void)state.update(q::Message{q::Message::Device{
            q::DeviceMessage{q::DeviceMessage::FilterEditorTarget{kind, value}}}});
    }

    q::screen::editor::ProfileEditor& profile() {
        return *q::screen::editor::loaded_editor(state.devices.normal_units.at(device).slots,
                                                 ProfileId::One);
    }

    // One of the window's messages through the application's update step, then the frame.
    void step(nm::NormalModeMessage message) {
        std::vector<ui::Message> queue;
        queue.push_back(ui::Message::make(q::Message{q::Message::Device{
            q::DeviceMessage{q::DeviceMessage::Normal{device, std::move(message)}}}}));
        (void)q::app_update_step(state, std::move(queue));
        frame();
    }

    void frame() {
        harness->rebuild();
        auto& r = harness->renderer();
        r.begin_frame(static_cast<int>(window_size.width), static_cast<int>(window_size.height),
                      1.0F, ui::Color::black);
        harness->ui().draw(r, theme, ui::Style{ui::Color::white}, harness->cursor());
        r.end_frame();
    }
};

nm::NormalModeMessage output_message(std::size_t channel, nm::OutputChannelMessage message) {
    return {
        nm::NormalModeMessage::ProfileTab{nm::ProfileEditorMessage{nm::ProfileEditorMessage::Slot{
            ProfileId::One,
            nm::SlotEditorMessage{nm::SlotEditorMessage::Output{channel, std::move(message)}}}}}};
}

nm::NormalModeMessage frequency_message(std::size_t band, std::int64_t tenths) {
    using P = eq::FilterParamMessage;
    return output_message(
        0, {nm::OutputChannelMessage::Eq{{eq::EqFiltersMessage::Filter{
               band,
               {eq::FilterMessage::Param{
                   P{P::Peak{{eq::filter_type::Frequency{SpinBoxChange::Value{tenths}}}}}}}}}}});
}

nm::NormalModeMessage fir_action(te::Action action) {
    return output_message(0, {nm::OutputChannelMessage::Fir{{fir::FirMessage::Edit{action}}}});
}

std::string fir_lines(std::size_t count) {
    std::string text;
    text.reserve(count * 24);
    for (std::size_t n = 0; n < count; ++n) {
        text += fmt::format("{}\n", 1.0 / static_cast<double>(n + 3));
    }
    text.pop_back();
    return text;
}

void BM_EqFrequencyDragStep(benchmark::State& st) {
    auto window = std::make_unique<Window>(0);
    Window& w = *window;
    std::vector<dsp_protocol::profile::EqFilter> bands;
    for (std::uint32_t i = 0; i < 20; ++i) {
        bands.push_back({true, dsp_protocol::profile::Peq{300 + i * 4000, -30, 300}});
    }
    w.profile().outputs[0].eq = eq::eq_filters_editor_from_filters(std::move(bands));
    w.state.config.app.chart_options.eq.show_phase = st.range(0) != 0;
    w.step(frequency_message(5, 20000));
    std::int64_t tenths = 20000;
    for (auto _ : st) {
        tenths = tenths == 20000 ? 20100 : 20000;  // one step of a drag, back and forth
        w.step(frequency_message(5, tenths));
    }
}
// Argument: phase shown (1) or not (0).
BENCHMARK(BM_EqFrequencyDragStep)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The FIR page with 20,000 typed lines, the cursor at the end.
std::unique_ptr<Window> fir_window() {
    auto w = std::make_unique<Window>(1);
    auto& editor = w->profile().outputs[0].fir;
    editor.content->replace_text(fir_lines(20000));
    fir::parse_fir_text(editor);
    w->step(fir_action(te::action::Move{te::Motion::DocumentEnd}));
    return w;
}

void BM_FirKeystroke20000Lines(benchmark::State& st) {
    auto window = fir_window();
    Window& w = *window;
    bool typed = false;
    for (auto _ : st) {
        // A digit typed, then taken back, so the text stays 20,000 lines.
        w.step(typed ? fir_action(te::Edit{te::edit::Backspace{}})
                     : fir_action(te::Edit{te::edit::Insert{"7"}}));
        typed = !typed;
    }
    st.counters["lines"] = static_cast<double>(w.profile().outputs[0].fir.content->line_count());
}
BENCHMARK(BM_FirKeystroke20000Lines)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_FirSelectAllAndPaste20000Lines(benchmark::State& st) {
    auto window = fir_window();
    Window& w = *window;
    const auto pasted = std::make_shared<const std::string>(fir_lines(20000));
    for (auto _ : st) {
        w.step(fir_action(te::action::SelectAll{}));
        w.step(fir_action(te::Edit{te::edit::Paste{pasted}}));
    }
    st.counters["lines"] = static_cast<double>(w.profile().outputs[0].fir.content->line_count());
}
BENCHMARK(BM_FirSelectAllAndPaste20000Lines)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
