#pragma once
// A scrolling list of sections of plain paragraphs (a long document, such as licence texts), laid
// out only where it is seen: the text in and near the view is shaped, the rest has an estimated
// height, and the view is held still when an estimate is put right. What has been laid out is
// kept in a cache that outlives the widget, one sheet per width and scale factor, so a view shown
// again lays out nothing.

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

// What has been laid out of one list of sections; give the widget the same cache while the
// sections stay the same texts (changed texts are laid out again).
class Cache {
  public:
    // Paragraphs are cut at line feeds into blocks of at most this many bytes (a longer line
    // stays whole), each laid out on its own when it comes near the view: a long text is shaped
    // a few lines at a time as it scrolls in.
    static constexpr std::size_t block_bytes = 1024;

    // One block of a paragraph; rows stand one below the other.
    struct Row {
        std::string_view text;
        float size = default_text_size;
        float space_above = 0.0f;
        float estimate = 0.0f;  // the height guessed before it is laid out
        std::optional<ui::Paragraph> paragraph;
        [[nodiscard]] float height() const {
            return paragraph ? paragraph->min_height() : estimate;
        }
    };
    // The rows at one text width, scale factor and spacing.
    struct Sheet {
        float width = 0.0f;
        float scale = 0.0f;
        float section_spacing = 0.0f;
        float paragraph_spacing = 0.0f;
        std::vector<std::string_view> sources;  // every paragraph it was cut from, in order
        std::vector<Row> rows;
    };

    // The sheet for this width, scale and spacing, cut into rows when new or when the texts
    // changed.
    Sheet& sheet(float width, float scale, float section_spacing, float paragraph_spacing,
                 std::span<const Section> sections, const Renderer& renderer);
    // Rows laid out so far, and all rows, over every sheet (for tests and benchmarks).
    [[nodiscard]] std::size_t laid_count() const;
    [[nodiscard]] std::size_t row_count() const;

  private:
    std::deque<Sheet> sheets_;  // a sheet stays where it is while others are added
};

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
