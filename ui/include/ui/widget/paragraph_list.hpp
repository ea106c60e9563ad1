#pragma once
// A scrolling list of sections of plain paragraphs (a long document, such as licence texts), laid
// out only where it is seen: the sections in and near the view are shaped, the others are given
// an estimated height, and the view is held still when an estimate is put right. What has been
// laid out is kept in a cache that outlives the widget, one set per width and scale factor, so a
// view shown again lays out nothing.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <ui/text.hpp>
#include <ui/widget.hpp>
#include <ui/widget/scrollable.hpp>

namespace ui::widget {

namespace paragraph_list {

// One paragraph: a view of text that the caller keeps alive for as long as the cache, in one
// size of the renderer's default font.
struct Paragraph {
    std::string_view text;
    float size = default_text_size;
};

// Paragraphs shown one below the other.
struct Section {
    std::vector<Paragraph> paragraphs;
};

// The laid-out sections of one list of sections; give the widget the same cache while the
// sections stay the same texts (a section whose texts changed is laid out again).
class Cache {
  public:
    // A laid-out paragraph is cut at line feeds into blocks of at most this many bytes, so that a
    // long text is shaped a few lines at a time as it scrolls into view.
    static constexpr std::size_t block_bytes = 2048;

    struct Block {
        ui::Paragraph paragraph;
        float y = 0.0f;  // from the top of its section
    };
    struct Laid {
        std::vector<std::string_view> texts;  // what it was laid out from
        std::vector<Block> blocks;
        float height = 0.0f;
    };
    // The sections at one text width and scale factor.
    struct Sheet {
        float width = 0.0f;
        float scale = 0.0f;
        std::vector<std::optional<Laid>> laid;
        std::vector<float> estimates;
    };

    // The sheet for this width and scale, made (with estimates only) when new.
    Sheet& sheet(float width, float scale, std::span<const Section> sections);
    // Sections laid out so far over every sheet (for tests and benchmarks).
    [[nodiscard]] std::size_t laid_count() const;

  private:
    std::deque<Sheet> sheets_;  // a sheet stays where it is while others are added
};

// The estimated height of a section not laid out yet, at a text width.
[[nodiscard]] float estimated_height(const Section& section, float width, float spacing,
                                     const Renderer& renderer);

}  // namespace paragraph_list

class ParagraphList final : public Widget {
  public:
    ParagraphList(std::shared_ptr<paragraph_list::Cache> cache,
                  std::vector<paragraph_list::Section> sections)
        : cache_(std::move(cache)), sections_(std::move(sections)) {}
    ParagraphList(ParagraphList&&) = default;

    ParagraphList&& width(Length l) && {
        return set([&] { width_ = l; });
    }
    ParagraphList&& height(Length l) && {
        return set([&] { height_ = l; });
    }
    // Between sections, and between the paragraphs of a section.
    ParagraphList&& spacing(float between_sections, float inside) && {
        return set([&] {
            section_spacing_ = between_sections;
            paragraph_spacing_ = inside;
        });
    }
    // Around the sections, inside the scrolling area (right padding keeps text clear of the bar).
    ParagraphList&& padding(Padding p) && {
        return set([&] { padding_ = p; });
    }
    ParagraphList&& style(scrolling::StyleFn f) && {
        return set([&] { style_ = std::move(f); });
    }

    [[nodiscard]] Sizing size() const override { return {width_, height_}; }
    [[nodiscard]] Tag tag() const override;
    [[nodiscard]] State state() const override;
    layout::Node layout(Tree& tree, const Renderer& renderer, const Limits& limits) override;
    void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const ui::Style& style,
              Layout layout, Cursor cursor, const Rectangle& viewport) const override;
    void operate(Tree& tree, Layout layout, const Renderer& renderer,
                 operation::Operation& operation) override;
    void update(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                const Renderer& renderer, Shell& shell, const Rectangle& viewport) override;
    [[nodiscard]] mouse::Interaction mouse_interaction(const Tree& tree, Layout layout,
                                                       Cursor cursor, const Rectangle& viewport,
                                                       const Renderer& renderer) const override;

  private:
    template <class F>
    ParagraphList&& set(F&& f) {
        f();
        return std::move(*this);
    }
    std::shared_ptr<paragraph_list::Cache> cache_;
    std::vector<paragraph_list::Section> sections_;
    Length width_ = Length::fill();
    Length height_ = Length::fill();
    float section_spacing_ = 0.0f;
    float paragraph_spacing_ = 0.0f;
    Padding padding_;
    scrolling::Properties properties_;
    scrolling::StyleFn style_;
};

}  // namespace ui::widget
