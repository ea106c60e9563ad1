/*
 * Lets widget tests look at what is drawn and make the input they send. draw_into empties a
 * recorder and has the harness draw its window into it; the test then reads the quads, texts and
 * layers in the order they were drawn. The remaining functions wrap a key, mouse button or window
 * event in the ui::Event that a harness takes.
 */
#pragma once
// Helpers of the overlay widget tests: a renderer that records what is drawn, and event makers.

#include <chrono>
#include <optional>
#include <vector>

#include <ui/event.hpp>
#include <ui/renderer.hpp>
#include <ui/testing/harness.hpp>

namespace gui_widget::test {

struct DrawnQuad {
    ui::Quad quad;
    ui::Background background;
};
struct DrawnText {
    std::string content;
    ui::Point position;
    ui::Color color;
};

// Records quads and paragraphs; everything else is dropped.
class RecordingRenderer final : public ui::Renderer {
  public:
    explicit RecordingRenderer(float scale = 1.0f) : scale_(scale) {}

    void fill_quad(const ui::Quad& quad, const ui::Background& background) override {
        quads.push_back({quad, background});
    }
    // Copies the text out, so an entry does not depend on the paragraph afterwards. The clip
    // rectangle is dropped, so text that would be clipped away is recorded too.
    void fill_paragraph(const ui::Paragraph& paragraph, ui::Point position, ui::Color color,
                        const ui::Rectangle&) override {
        texts.push_back({paragraph.content(), position, color});
    }
    void start_layer(const ui::Rectangle& clip) override { layers.push_back(clip); }
    void end_layer() override {}
    // Translations are not applied: quads and texts drawn inside one keep the coordinates they
    // were passed with.
    void start_translation(ui::Vector) override {}
    void end_translation() override {}
    void fill_path(const ui::canvas::Path&, const ui::canvas::Fill&) override {}
    void stroke_path(const ui::canvas::Path&, const ui::canvas::Stroke&) override {}
    void draw_geometry(const ui::canvas::Geometry&) override {}
    void draw_image(const ui::image::Handle&, const ui::Rectangle&, float) override {}
    void draw_svg(const ui::svg::Handle&, const ui::Rectangle&,
                  const std::optional<ui::Color>&) override {}
    [[nodiscard]] ui::Size svg_size(const ui::svg::Handle&) const override { return {}; }
    [[nodiscard]] ui::RendererKind kind() const override { return ui::RendererKind::Software; }
    [[nodiscard]] float scale_factor() const override { return scale_; }

    void clear() {
        quads.clear();
        texts.clear();
        layers.clear();
    }

    std::vector<DrawnQuad> quads;
    std::vector<DrawnText> texts;
    std::vector<ui::Rectangle> layers;

  private:
    float scale_;
};

// Draws the harness's window into a recorder.
inline void draw_into(ui::testing::Harness& h, RecordingRenderer& r,
                      const ui::Theme& theme = ui::Theme::dark()) {
    // Without this the entries of an earlier draw would stay in front of the new ones.
    r.clear();
    h.ui().draw(r, theme, ui::Style{ui::Color::white}, h.cursor());
}

// Null when the background is not a plain colour, such as a gradient. The pointer points into b,
// so b must outlive it.
inline const ui::Color* color_of(const ui::Background& b) {
    return std::get_if<ui::Color>(&b);
}

inline ui::Event key_press(ui::keyboard::Named n) {
    ui::keyboard::KeyPressed k;
    k.key = ui::keyboard::Key::named(n);
    k.modified_key = k.key;
    return ui::Event{ui::keyboard::Event{std::move(k)}};
}
inline ui::Event window_event(ui::window::Event e) {
    return ui::Event{std::move(e)};
}
inline ui::Event pressed(ui::mouse::Button b = ui::mouse::Button::left()) {
    return ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{b}}};
}
inline ui::Event released(ui::mouse::Button b = ui::mouse::Button::left()) {
    return ui::Event{ui::mouse::Event{ui::mouse::ButtonReleased{b}}};
}

}  // namespace gui_widget::test
