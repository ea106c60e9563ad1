// One full frame of a 1600×1000 window with about 400 quads and 300 text runs: drawn into the
// frame buffer (target ≤ 8 ms at scale 1), and separately uploaded and presented by SDL. Then
// frames in which one card changes colour, drawn whole and as the runtime draws them (the
// calls recorded, compared with the last frame's, and only the damage drawn again).

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <ui/element.hpp>
#include <ui/fonts.hpp>
#include <ui/render/software.hpp>
#include <ui/user_interface.hpp>

#include "render/frame_record.hpp"

namespace {

using namespace ui;

// Times a grid of cards drawn in software, and SDL's handling of the finished pixels on its own. A
// Scene holds the renderer, the widget tree and the theme: its constructor builds the grid once,
// and later frames draw that same tree again. The partial variant draws the tree through
// render::draw_frame with a record kept between iterations. Cards learn which one is highlighted
// from a single static index, so a benchmark can change a colour without rebuilding anything.
constexpr Size window_size{1600.0f, 1000.0f};
constexpr int columns = 20;
constexpr int rows = 20;  // 400 cards, 300 of them labelled

// A card: a bordered, rounded quad with an optional label, as the screens draw them.
class Card final : public Widget {
  public:
    struct State {
        // Kept in the widget tree rather than in the card, so the text prepared in layout() is
        // still there when the const draw() asks for its paragraph.
        text::Cached label;
    };
    Card(std::string label, Color color, int index)
        : label_(std::move(label)), color_(color), index_(index) {}
    // The card drawn highlighted (the frames where one card changes).
    static int& highlighted() {
        // Shared by all cards. Card indices start at 0, so -1 highlights none.
        static int card = -1;
        return card;
    }
    Sizing size() const override { return {Length::fill(), Length::fill()}; }
    // layout() and draw() downcast the tree's state to State, so this tag and the value made by
    // state() must name that same type.
    Tag tag() const override { return Tag::of<State>(); }
    ui::State state() const override { return ui::State::make(State{}); }
    layout::Node layout(Tree& tree, const Renderer&, const Limits& limits) override {
        const Size s = limits.resolve(Length::fill(), Length::fill(), {});
        text::Text t;
        t.content = label_;
        // Leaves 4 units free on each side: the 3 that draw() insets the quad by, plus its border
        // of 1. An 80 by 50 cell gives the label 72 by 42.
        t.bounds = {s.width - 8.0f, s.height - 8.0f};
        t.size = 14.0f;
        t.align_x = text::Horizontal::Center;
        t.align_y = text::Vertical::Center;
        tree.state.downcast<State>().label.update(t);
        return layout::Node(s);
    }
    void draw(const Tree& tree, Renderer& r, const Theme& theme, const Style&, Layout l, Cursor,
              const Rectangle&) const override {
        // The inset leaves a gap of 6 units between neighbouring cards: an 80 by 50 cell holds a
        // 74 by 44 quad.
        const Rectangle b = l.bounds().shrink(Padding::all(3.0f));
        r.fill_quad(
            Quad{b,
                 Border{theme.extended_palette().background.strong.color, 1.0f, Radius::all(4.0f)},
                 {},
                 true},
            highlighted() == index_ ? Color::rgb(1.0f, 0.8f, 0.4f) : color_);
        if (!label_.empty()) {
            // The label belongs 4 units inside the cell, and b already starts 3 inside, so 1
            // remains to add. This must stay in step with the bounds set in layout().
            r.fill_paragraph(tree.state.downcast<State>().label.paragraph(),
                             b.position() + Vector{4.0f - 3.0f, 4.0f - 3.0f}, Color::black, b);
        }
    }

  private:
    std::string label_;
    Color color_;
    int index_;
};

class Grid final : public Widget {
  public:
    Grid() {
        for (int i = 0; i < columns * rows; ++i) {
            // Every fourth card goes without a label, which gives 300 labels for 400 cards; the
            // text_runs counter below relies on the same ratio.
            const bool labelled = i % 4 != 3;
            // Cycles through the shades 0.85, 0.90 and 0.95.
            const float shade = 0.85f + 0.1f * static_cast<float>(i % 3) / 2.0f;
            // Each label is a different text, for example "-2.5 dB" for card 5, so no two cards
            // show the same string.
            cards_.emplace_back(Card(labelled ? fmt::format("{:.1f} dB", -0.5 * i) : std::string(),
                                     Color::rgb(shade, shade, 1.0f), i));
        }
    }
    Sizing size() const override { return {Length::fill(), Length::fill()}; }
    // layout() and draw() index tree.children by card number, so the tree must have been given one
    // child per card, in this order, before either runs.
    void diff(Tree& tree) override { tree.diff_children(cards_); }
    layout::Node layout(Tree& tree, const Renderer& r, const Limits& limits) override {
        const Size s = limits.resolve(Length::fill(), Length::fill(), {});
        const float w = s.width / columns;
        const float h = s.height / rows;
        std::vector<layout::Node> nodes;
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            // Equal minimum and maximum limits pin each card to exactly one cell.
            auto node = cards_[i].widget().layout(tree.children[i], r, Limits({w, h}, {w, h}));
            // Cells fill row by row: with cells of 80 by 50, card 25 lands in column 5 of row 1,
            // at (400, 50).
            node.move_to(
                {w * static_cast<float>(i % columns), h * static_cast<float>(i / columns)});
            nodes.push_back(std::move(node));
        }
        return layout::Node(s, std::move(nodes));
    }
    void draw(const Tree& tree, Renderer& r, const Theme& theme, const Style& style, Layout l,
              Cursor c, const Rectangle& viewport) const override {
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            cards_[i].widget().draw(tree.children[i], r, theme, style, l.child(i), c, viewport);
        }
    }

  private:
    std::vector<Element> cards_;
};

struct Scene {
    render::SoftwareRenderer renderer;
    UserInterface ui{window_size};
    Theme theme = Theme::light();

    explicit Scene(float scale) {
        fonts::load_embedded();
        // rebuild() is handed the renderer, so the renderer first gets its pixel size and scale.
        // The window size stays in logical units; scale 2 gives a buffer of 3200 by 2000. The
        // white set here does not last, as frame() begins again with the theme's background.
        renderer.begin_frame(static_cast<std::uint32_t>(window_size.width * scale),
                             static_cast<std::uint32_t>(window_size.height * scale), scale,
                             Color::white);
        ui.rebuild(Grid(), renderer);
    }
    // Draws without a rebuild, so the widgets' layout is not part of the measured time. The scale
    // should be the one given to the constructor.
    void frame(float scale) {
        renderer.begin_frame(static_cast<std::uint32_t>(window_size.width * scale),
                             static_cast<std::uint32_t>(window_size.height * scale), scale,
                             theme.palette().background);
        ui.draw(renderer, theme, Style{theme.palette().text}, Cursor::unavailable());
        renderer.end_frame();
    }
};

void BM_DrawFrame(benchmark::State& state) {
    // Benchmark arguments are integers, so the scale is passed in hundredths: 200 means 2.0.
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    Scene scene(scale);
    for (auto _ : state) {
        scene.frame(scale);
        benchmark::DoNotOptimize(scene.renderer.pixels().data());
    }
    state.counters["quads"] = columns * rows;
    state.counters["text_runs"] = columns * rows * 3 / 4;
}
BENCHMARK(BM_DrawFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// One card changes colour each frame (another card each time); drawn whole (argument 1) or
// partially (0): recorded, compared with the last frame and drawn again inside the damage.
void BM_DrawFrameOneCardChanged(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    const bool whole = state.range(1) != 0;
    Scene scene(scale);
    // One untimed frame keeps the work of a first draw out of the measurement.
    scene.frame(scale);
    const auto width = static_cast<std::uint32_t>(window_size.width * scale);
    const auto height = static_cast<std::uint32_t>(window_size.height * scale);
    // Must outlive the loop, because each partial frame is compared with what the one before left
    // here.
    render::FrameRecord last;
    std::uint64_t damaged = 0;
    int card = 0;
    for (auto _ : state) {
        // 37 shares no factor with 400, so all 400 cards take a turn before one repeats: 37, 74,
        // and so on to 370, then 7. Each step changes two cards, the one that lights up and the
        // one that goes back to its own colour, and they are not neighbours.
        Card::highlighted() = (card = (card + 37) % (columns * rows));
        if (whole) {
            scene.frame(scale);
        } else {
            const render::FrameShape shape{width, height, scale, scene.theme.palette().background};
            const auto damage =
                render::draw_frame(last, scene.renderer, shape, false, false, [&](Renderer& r) {
                    scene.ui.draw(r, scene.theme, Style{scene.theme.palette().text},
                                  Cursor::unavailable());
                });
            // Summed over the iterations and turned into an average share after the loop.
            damaged += render::drawn_pixels(damage, shape);
        }
        benchmark::DoNotOptimize(scene.renderer.pixels().data());
    }
    // The index is static and outlives this run; without the reset, benchmarks run later in the
    // process would draw a highlighted card.
    Card::highlighted() = -1;
    // Average share of the buffer drawn again per frame. Two full cells at scale 1 would be 8000
    // of 1600000 pixels, or 0.005. It stays 0 for whole frames, which add nothing to the sum, and
    // the maximum with 1 avoids dividing by zero.
    state.counters["damaged_share"] =
        static_cast<double>(damaged) /
        (static_cast<double>(width) * static_cast<double>(height) *
         static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())));
}
BENCHMARK(BM_DrawFrameOneCardChanged)
    ->ArgNames({"scale_x100", "whole"})
    ->ArgsProduct({{100, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Upload of the frame buffer into the streaming texture and its presentation.
void BM_UploadAndPresent(benchmark::State& state) {
    const char* driver = state.range(0) == 0 ? "opengl" : "software";
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    // Has to be set before SDL_CreateRenderer, which is called with index -1 and so lets SDL
    // choose the driver. A hint is only a preference, hence the label with the actual name at the
    // end.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    Scene scene(1.0f);
    scene.frame(1.0f);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 1600, 1000, 0);
    // A failed window leaves the renderer null too, so one check covers both calls.
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer == nullptr) {
        state.SkipWithError(SDL_GetError());
        SDL_Quit();
        return;
    }
    // The size equals that of the frame drawn at scale 1, so it is uploaded and copied without
    // scaling.
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, 1600, 1000);
    // Without blending the copy simply overwrites the target, and the alpha channel plays no part.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    const auto pixels = scene.renderer.pixels();
    for (auto _ : state) {
        // A null rectangle updates the whole texture. The same pixels are sent every time, so no
        // drawing by the toolkit is timed.
        SDL_UpdateTexture(texture, nullptr, pixels.data(),
                          static_cast<int>(scene.renderer.stride()));
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    // Zeroed first, so if the query fails the name is null and the label falls back to the
    // requested driver.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    state.SetLabel(info.name != nullptr ? info.name : driver);
    // Released in reverse order of creation, since the texture belongs to the renderer and the
    // renderer to the window.
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_UploadAndPresent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
