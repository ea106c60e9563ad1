// The multi-line editor on long texts in a real window (run under Xvfb), laid out as the notes
// dialog shows it: a 450-wide card in a 1280 × 720 window, the editor 220 high with word wrap.
// With the back-end the runtime chooses, or UI_BACKEND=software. For each text:
// - opening: from the message that makes the editor's content from the text (the caret at the
//   end, as the dialog opens) to the presented frame that shows it;
// - a keystroke at the end and at the top (after Ctrl+Home): from pushing the key's events into
//   SDL's queue ("5" with its text, then Backspace, in turn) to the first frame presented after
//   the editor performed the key;
// - the wheel, three notches at a time from the top to the bottom, each turn to the first frame
//   presented after the editor performed it; the turns go on until one moves the text no more
//   (the scroll range's end, wherever the editor puts it), and the range itself is reported;
// - the resident size before the editor opens, with it open, and once it closed (a second of
//   frames later).
// Targets: a key within 16 ms and within 1.5 × the key at the end, opening within 100 ms
// (7,500 lines) or 300 ms (1,000,000 characters), every wheel frame within 16 ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#ifdef QUORVANE_WITH_MIMALLOC
#include <mimalloc.h>
#endif

#include <ui/runtime/application.hpp>
#include <ui/runtime/platform.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text_editor.hpp>

#include "window_test.hpp"

namespace {

using namespace std::chrono_literals;
namespace te = ui::widget::text_editor;

struct Tick {};
struct Presented {
    ui::Instant at;
};

// The texts of the issue: 7,500 lines in 594 KB, 1,000,000 characters on one line and on
// 10,000 lines, and 1,000,000 line feeds.
std::string text_of(int kind) {
    std::string out;
    const std::string words = "the woofer sits low and near the wall, which lifts the bass ";
    if (kind == 0) {
        for (int i = 0; i < 7500; ++i) {
            std::string line = "Note " + std::to_string(i) + ": ";
            while (line.size() < 78) {
                line += words;
            }
            line.resize(78);
            out += line + "\n";
        }
    } else if (kind == 1) {
        while (out.size() < 1000000) {
            out += words;
        }
        out.resize(1000000);
    } else if (kind == 2) {
        for (int i = 0; i < 10000; ++i) {
            std::string line;
            while (line.size() < 99) {
                line += words;
            }
            line.resize(99);
            out += line + "\n";
        }
    } else {
        out.assign(1000000, '\n');
    }
    return out;
}

const char* name_of(int kind) {
    static const char* names[] = {"7500_lines_594KB", "1M_chars_one_line", "1M_chars_10000_lines",
                                  "1M_line_feeds"};
    return names[kind];
}

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(
                                        std::lround(p * static_cast<double>(v.size() - 1))))];
}

struct Figures {
    std::vector<double> open_ms;
    std::vector<double> key_end_ms;
    std::vector<double> key_top_ms;
    std::vector<double> wheel_ms;
    double rss_before = 0.0;
    double rss_open = 0.0;
    double rss_closed = 0.0;
    double wheel_range = 0.0;  // the text's height as the editor gives it, in pixels
    bool wheel_reached_end = false;
    int unanswered = 0;
};

enum class Phase { Settle, Open, KeysEnd, ToTop, KeysTop, Wheel, Close, Closed, Done };

class Bench final : public ui::runtime::Program {
  public:
    Bench(int kind, bool memory_only) : text_(text_of(kind)), memory_only_(memory_only) {}
    Figures figures;

    ui::Task boot() override {
        ui::window::Settings s;
        s.size = {1280.0F, 720.0F};
        s.position = ui::window::Position::specific({0, 0});
        auto [id, open] = ui::window::open(s);
        window_ = id;
        return std::move(open);
    }

    ui::Task update(ui::Message m) override {
        ++version_;
        if (m.holds<Tick>()) {
            return tick();
        }
        if (const auto* p = m.get_if<Presented>()) {
            presented(p->at);
        } else if (m.holds<te::Action>() && content_) {
            content_->perform(std::move(m).take<te::Action>());
            acted_ = true;
        }
        return {};
    }

    ui::Element view(ui::window::Id) override {
        using namespace ui::widget;
        if (!content_) {
            return container(vertical_space()).width(ui::Length::fill()).height(ui::Length::fill());
        }
        return container(container(TextEditor(*content_)
                                       .id(Id("notes"))
                                       .width(ui::Length::fill())
                                       .height(ui::Length::fixed(220))
                                       .padding(5)
                                       .wrapping(ui::text::Wrapping::Word)
                                       .on_action([](te::Action a) {
                                           return ui::Message::make(std::move(a));
                                       }))
                             .width(ui::Length::fixed(450))
                             .padding(16))
            .width(ui::Length::fill())
            .height(ui::Length::fill())
            .center_x(ui::Length::fill())
            .center_y(ui::Length::fill());
    }
    std::optional<std::uint64_t> view_version(ui::window::Id) override { return version_; }
    std::string title(ui::window::Id) override { return "Editor bench"; }
    ui::Subscription subscription() override {
        std::vector<ui::Subscription> subs;
        subs.push_back(
            ui::Subscription::every(5ms, [](ui::Instant) { return ui::Message::make(Tick{}); }));
        subs.push_back(ui::Subscription::window_events(
            [](ui::window::Id, const ui::window::Event& e) -> std::optional<ui::Message> {
                if (const auto* f = std::get_if<ui::window::FramePresented>(&e)) {
                    return ui::Message::make(Presented{f->at});
                }
                return std::nullopt;
            }));
        return ui::Subscription::batch(std::move(subs));
    }

  private:
    static constexpr int keys = 16;
    static constexpr int openings = 3;
    // Enough for the 10,000-line text's 30,000 rows, three a turn.
    static constexpr std::size_t max_turns = 40000;

    ui::Task tick() {
        const auto now = ui::Clock::now();
        if (!window_) {
            return {};
        }
        const auto sdl = ui::runtime::platform_window_id(*window_);
        if (!sdl) {
            return {};
        }
        if (now - started_ > 900s) {
            phase_ = Phase::Done;
        }
        if (waiting_) {
            if (now - *waiting_ > 5s) {
                ++figures.unanswered;
                waiting_.reset();
            }
            return {};
        }
        if (now < next_at_) {
            return {};
        }
        switch (phase_) {
            case Phase::Settle:
                figures.rss_before = resident_mb();
                phase_ = Phase::Open;
                return {};
            case Phase::Open:
                // The content made as the dialog makes it, then the frame that shows it.
                wait(&figures.open_ms);
                content_ = std::make_shared<te::Content>(text_);
                content_->perform(te::action::Move{te::Motion::DocumentEnd});
                ++opened_;
                if (opened_ < openings || memory_only_) {
                    phase_ = Phase::Close;
                    close_after_ = true;
                } else {
                    phase_ = Phase::KeysEnd;
                }
                return ui::widget::focus(ui::widget::Id("notes"));
            case Phase::KeysEnd:
            case Phase::KeysTop: {
                auto& into = phase_ == Phase::KeysEnd ? figures.key_end_ms : figures.key_top_ms;
                if (static_cast<int>(into.size()) >= keys) {
                    phase_ = phase_ == Phase::KeysEnd ? Phase::ToTop : Phase::Wheel;
                    return {};
                }
                wait(&into, true);
                if (five_) {
                    window_test::push_text(*sdl, "5");
                } else {
                    window_test::push_key(*sdl, SDLK_BACKSPACE);
                }
                five_ = !five_;
                return {};
            }
            case Phase::ToTop:
                wait(nullptr, true);
                window_test::push_key(*sdl, SDLK_HOME, KMOD_LCTRL);
                phase_ = Phase::KeysTop;
                return {};
            case Phase::Wheel: {
                // Until a turn moves the text no more: the range's end, wherever it is read.
                const float scroll = content_->scroll();
                if (figures.wheel_ms.empty()) {
                    figures.wheel_range = static_cast<double>(content_->content_height());
                } else if (scroll == scroll_at_turn_ || figures.wheel_ms.size() >= max_turns) {
                    figures.wheel_reached_end =
                        scroll + content_->metrics().viewport_height + 1.0F >=
                        content_->content_height();
                    phase_ = Phase::Close;
                    return {};
                }
                scroll_at_turn_ = scroll;
                wait(&figures.wheel_ms, true);
                window_test::push_wheel(*sdl, {640.0F, 360.0F}, -3);
                return {};
            }
            case Phase::Close:
                if (memory_only_ && figures.rss_open == 0.0) {
                    figures.rss_open = resident_mb();
                }
                content_.reset();
                wait(nullptr);
                phase_ = close_after_ && !memory_only_ ? Phase::Open : Phase::Closed;
                close_after_ = false;
                next_at_ = now + 1s;
                return {};
            case Phase::Closed:
                figures.rss_closed = resident_mb();
                phase_ = Phase::Done;
                return {};
            case Phase::Done:
                window_test::push_close(*sdl);
                return {};
        }
        return {};
    }

    // `input`: the wait is for pushed input, whose frame is the first one after the editor
    // performed it (a frame the runtime was presenting anyway as the input went in shows the
    // text before).
    void wait(std::vector<double>* into, bool input = false) {
        waiting_ = ui::Clock::now();
        into_ = into;
        for_input_ = input;
        acted_ = false;
    }

    void presented(ui::Instant at) {
        if (!waiting_ || at < *waiting_) {
            return;
        }
        if (for_input_ && !acted_) {
            return;
        }
        if (into_ != nullptr) {
            into_->push_back(std::chrono::duration<double, std::milli>(at - *waiting_).count());
        }
        if (phase_ == Phase::Close && figures.rss_open == 0.0 && content_) {
            figures.rss_open = resident_mb();
        }
        waiting_.reset();
        next_at_ = ui::Clock::now() + (phase_ == Phase::Wheel ? 5ms : 30ms);
    }

    std::string text_;
    bool memory_only_ = false;
    std::optional<ui::window::Id> window_;
    std::shared_ptr<te::Content> content_;
    std::uint64_t version_ = 0;
    Phase phase_ = Phase::Settle;
    bool close_after_ = false;
    int opened_ = 0;
    bool five_ = true;
    bool for_input_ = false;
    bool acted_ = false;  // the editor performed an action since the last wait
    std::optional<ui::Instant> waiting_;
    float scroll_at_turn_ = -1.0F;
    std::vector<double>* into_ = nullptr;
    ui::Instant started_ = ui::Clock::now();
    ui::Instant next_at_ = ui::Clock::now() + 1s;
};

void BM_EditorOnLongText(benchmark::State& bench) {
    const int kind = static_cast<int>(bench.range(0));
    bench.SetLabel(name_of(kind));
    Figures f;
    for (auto _ : bench) {
        Bench program(kind, kind == 3);
        const auto result = ui::runtime::run(program, ui::runtime::default_settings());
        if (!result) {
            bench.SkipWithError("the window did not run");
            return;
        }
        f = program.figures;
    }
    bench.counters["open_ms"] = percentile(f.open_ms, 0.5);
    bench.counters["open_max_ms"] = percentile(f.open_ms, 1.0);
    bench.counters["key_end_med_ms"] = percentile(f.key_end_ms, 0.5);
    bench.counters["key_end_max_ms"] = percentile(f.key_end_ms, 1.0);
    bench.counters["key_top_med_ms"] = percentile(f.key_top_ms, 0.5);
    bench.counters["key_top_max_ms"] = percentile(f.key_top_ms, 1.0);
    bench.counters["wheel_med_ms"] = percentile(f.wheel_ms, 0.5);
    bench.counters["wheel_max_ms"] = percentile(f.wheel_ms, 1.0);
    bench.counters["wheel_over_16ms"] = static_cast<double>(
        std::count_if(f.wheel_ms.begin(), f.wheel_ms.end(), [](double ms) { return ms > 16.0; }));
    bench.counters["wheel_frames"] = static_cast<double>(f.wheel_ms.size());
    bench.counters["wheel_range_px"] = f.wheel_range;
    bench.counters["wheel_reached_end"] = f.wheel_reached_end ? 1.0 : 0.0;
    bench.counters["rss_before_mb"] = f.rss_before;
    bench.counters["rss_open_mb"] = f.rss_open;
    bench.counters["rss_closed_mb"] = f.rss_closed;
    bench.counters["unanswered"] = f.unanswered;
}
BENCHMARK(BM_EditorOnLongText)
    ->ArgName("text")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
#ifdef QUORVANE_WITH_MIMALLOC
    // As the program sets it.
    if (mi_option_get(mi_option_decommit_delay) == 25) {
        mi_option_set(mi_option_decommit_delay, 10);
    }
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
