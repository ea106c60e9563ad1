#pragma once
// The canvas widget: a program with its own typed state in the tree draws geometries,
// usually kept in caches that redraw only for a new size or after a clear.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <ui/canvas.hpp>
#include <ui/widget.hpp>

namespace ui::widget {

// A frame with an affine transform stack: translate, rotate, save and restore apply to the
// paths filled and stroked after them; text follows the translation only.
class CanvasFrame {
  public:
    explicit CanvasFrame(Size size) : frame_(size) {}

    [[nodiscard]] Size size() const { return frame_.size(); }
    [[nodiscard]] Point center() const { return frame_.center(); }

    void translate(Vector by);
    void rotate(float radians);  // clockwise on screen
    void save() { stack_.push_back(matrix_); }
    void restore();
    // Runs `draw` between a save and a restore.
    void with_save(const std::function<void(CanvasFrame&)>& draw);

    void fill(const canvas::Path& path, const canvas::Fill& fill);
    void fill_rectangle(const Rectangle& r, const Background& style);
    void stroke(const canvas::Path& path, const canvas::Stroke& stroke);
    void fill_text(const Paragraph& paragraph, Point position, Color color);
    // Lays text out the way fill_text would draw it.
    [[nodiscard]] static Paragraph measure(const text::Text& text) { return Paragraph::make(text); }
    void with_clip(const Rectangle& clip, const std::function<void(CanvasFrame&)>& draw);

    [[nodiscard]] Point transform(Point p) const;
    [[nodiscard]] canvas::Geometry into_geometry() && { return std::move(frame_).into_geometry(); }

  private:
    [[nodiscard]] canvas::Path transformed(const canvas::Path& path) const;
    // a b c d e f: x' = a x + c y + e, y' = b x + d y + f
    using Matrix = std::array<float, 6>;
    canvas::Frame frame_;
    Matrix matrix_{1, 0, 0, 1, 0, 0};
    std::vector<Matrix> stack_;
};

// Keeps one layer's geometry until cleared or asked for another size.
class CanvasCache {
  public:
    [[nodiscard]] canvas::Geometry draw(Size size, const std::function<void(CanvasFrame&)>& build);
    void clear() { geometry_.reset(); }
    [[nodiscard]] bool is_empty() const { return geometry_ == nullptr; }

  private:
    canvas::Geometry geometry_;
    Size size_;
};

// What a program's update hands back.
struct CanvasAction {
    std::optional<Message> message;
    bool capture = false;
    bool redraw = false;
};

// A canvas program; derive from TypedProgram<S> for a typed state.
class Program {
  public:
    virtual ~Program() = default;
    [[nodiscard]] virtual Tag tag() const = 0;
    [[nodiscard]] virtual State state() const = 0;
    [[nodiscard]] virtual std::vector<canvas::Geometry> draw_erased(State& state,
                                                                    const Renderer& renderer,
                                                                    const Theme& theme,
                                                                    const Rectangle& bounds,
                                                                    Cursor cursor) const = 0;
    virtual CanvasAction update_erased(State& state, const Event& event, const Rectangle& bounds,
                                       Cursor cursor) const = 0;
    [[nodiscard]] virtual mouse::Interaction interaction_erased(const State& state,
                                                                const Rectangle& bounds,
                                                                Cursor cursor) const = 0;
};

template <class S>
class TypedProgram : public Program {
  public:
    [[nodiscard]] virtual std::vector<canvas::Geometry> draw(S& state, const Renderer& renderer,
                                                             const Theme& theme,
                                                             const Rectangle& bounds,
                                                             Cursor cursor) const = 0;
    virtual CanvasAction update(S& state, const Event& event, const Rectangle& bounds,
                                Cursor cursor) const {
        (void)state, (void)event, (void)bounds, (void)cursor;
        return {};
    }
    [[nodiscard]] virtual mouse::Interaction mouse_interaction(const S& state,
                                                               const Rectangle& bounds,
                                                               Cursor cursor) const {
        (void)state, (void)bounds, (void)cursor;
        return mouse::Interaction::None;
    }
    [[nodiscard]] virtual S initial_state() const { return S{}; }

    [[nodiscard]] Tag tag() const final { return Tag::of<S>(); }
    [[nodiscard]] State state() const final { return State::make(initial_state()); }
    [[nodiscard]] std::vector<canvas::Geometry> draw_erased(State& state, const Renderer& renderer,
                                                            const Theme& theme,
                                                            const Rectangle& bounds,
                                                            Cursor cursor) const final {
        return draw(state.downcast<S>(), renderer, theme, bounds, cursor);
    }
    CanvasAction update_erased(State& state, const Event& event, const Rectangle& bounds,
                               Cursor cursor) const final {
        return update(state.downcast<S>(), event, bounds, cursor);
    }
    [[nodiscard]] mouse::Interaction interaction_erased(const State& state, const Rectangle& bounds,
                                                        Cursor cursor) const final {
        return mouse_interaction(state.downcast<S>(), bounds, cursor);
    }
};

class Canvas final : public Widget {
  public:
    explicit Canvas(std::unique_ptr<Program> program) : program_(std::move(program)) {}
    Canvas(Canvas&&) = default;
    Canvas&& width(Length l) && {
        width_ = l;
        return std::move(*this);
    }
    Canvas&& height(Length l) && {
        height_ = l;
        return std::move(*this);
    }
    // The program's geometries are layers that mostly stay from frame to frame (a trace each):
    // the renderer may keep them as rasters and paint the unchanged ones from those.
    Canvas&& kept_layers() && {
        kept_layers_ = true;
        return std::move(*this);
    }

    [[nodiscard]] Sizing size() const override { return {width_, height_}; }
    [[nodiscard]] Tag tag() const override { return program_->tag(); }
    [[nodiscard]] State state() const override { return program_->state(); }
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;

  private:
    std::unique_ptr<Program> program_;
    Length width_ = Length::fixed(100.0f);
    Length height_ = Length::fixed(100.0f);
    bool kept_layers_ = false;
};

template <class P>
requires std::is_base_of_v<Program, P>
[[nodiscard]] Canvas canvas(P program) {
    return Canvas(std::make_unique<P>(std::move(program)));
}

}  // namespace ui::widget
