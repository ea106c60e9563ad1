/*
 * Declares a text widget made of separately styled spans, where a span can also carry a link
 * target. Chained setters fill one shared settings object, and links sit in a list parallel to the
 * spans. Pointer handling can resolve a position to a target through `link_under`, and `on_link`
 * supplies the function that turns such a target into a message.
 */
#pragma once
// Rich text: spans, each in its own look, some of them links.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ui/text.hpp>
#include <ui/widget.hpp>
#include <ui/widget/text.hpp>

namespace ui::widget {

// Text whose spans each carry their own colour, size, font and lines.
class RichText final : public Widget {
  public:
    explicit RichText(std::vector<text::Span> spans) : spans_(std::move(spans)) {}
    RichText(RichText&&) = default;

    // Sets the text size; the overload without arguments further down reports the widget's width
    // and height instead.
    RichText&& size(float s) && {
        return set([&] { settings_.size = s; });
    }
    RichText&& line_height(LineHeight h) && {
        return set([&] { settings_.line_height = h; });
    }
    RichText&& font(Font f) && {
        return set([&] { settings_.font = std::move(f); });
    }
    RichText&& width(Length l) && {
        return set([&] { settings_.width = l; });
    }
    RichText&& height(Length l) && {
        return set([&] { settings_.height = l; });
    }
    RichText&& align_x(text::Horizontal a) && {
        return set([&] { settings_.align_x = a; });
    }
    RichText&& align_y(text::Vertical a) && {
        return set([&] { settings_.align_y = a; });
    }
    RichText&& wrapping(text::Wrapping w) && {
        return set([&] { settings_.wrapping = w; });
    }
    RichText&& style(TextStyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }
    // Makes the span at `index` a link to `target`: a press on its glyphs publishes the
    // `on_link` message made from the target.
    RichText&& link(std::size_t index, std::string target) && {
        // The index is not compared with the number of spans, and a second call for the same index
        // replaces the earlier target.
        return set([&] {
            if (links_.size() <= index) {
                // Grows only as far as needed: with an empty list, index 2 resizes to 3 and leaves
                // entries 0 and 1 without a link. The list can therefore be shorter than `spans_`,
                // so check its size before indexing by span.
                links_.resize(index + 1);
            }
            links_[index] = std::move(target);
        });
    }
    RichText&& on_link(std::function<Message(const std::string&)> f) && {
        return set([&] { on_link_ = std::move(f); });
    }

    [[nodiscard]] Sizing size() const override { return {settings_.width, settings_.height}; }
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;
    void operate(Tree& tree, Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override;

  private:
    // Runs the change at once and hands back this same object. The setters' lambdas capture their
    // parameters by reference, which holds only because `f` is never stored for later.
    template <class F>
    RichText&& set(F&& f) {
        f();
        return std::move(*this);
    }
    // The link of the span under the cursor, if any.
    [[nodiscard]] const std::string* link_under(const Tree& tree, Layout layout,
                                                Cursor cursor) const;

    std::vector<text::Span> spans_;
    TextSettings settings_;
    TextStyleFn style_;
    std::vector<std::optional<std::string>> links_;  // by span index
    // Empty unless `on_link()` was called, even when links are present, so test it before calling.
    std::function<Message(const std::string&)> on_link_;
};

[[nodiscard]] inline RichText rich_text(std::vector<text::Span> spans) {
    return RichText(std::move(spans));
}

}  // namespace ui::widget
