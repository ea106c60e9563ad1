// The lazily laid-out paragraph list: it draws what a column of texts in a scrollable draws, lays
// out only what is near the view and keeps it for the next view, holds the view still while
// estimates are put right, and reaches its last section.
#include <cmath>
#include <map>
#include <string>

#include <ui/widget/common.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/paragraph_list.hpp>
#include <ui/widget/scrollable.hpp>
#include <ui/widget/text.hpp>

#include "widget_support.hpp"

namespace ui::widget {
namespace {

using paragraph_list::Cache;
using paragraph_list::Section;
using ui::testing::Harness;

Event wheel(float lines) {
    return Event{mouse::Event{mouse::WheelScrolled{mouse::ScrollDelta::lines(0, lines)}}};
}

// Titled texts whose lines the estimate gets wrong both ways: long lines of wide letters that
// wrap far more often than guessed, runs of empty lines, Windows line ends, and a body longer
// than a block.
std::vector<std::pair<std::string, std::string>> document(int sections) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (int s = 0; s < sections; ++s) {
        std::string body;
        const int lines = 20 + (s * 37) % 90;
        for (int l = 0; l < lines; ++l) {
            if (l % 7 == 3) {
                body += "\r\n";
            } else if (l % 11 == 5) {
                body += std::string(static_cast<std::size_t>(40 + s % 30), 'W') + " WWW WW\n";
            } else if (l % 13 == 0) {
                body += "\n\n";
            } else {
                body += "Line " + std::to_string(l) + " of section " + std::to_string(s) +
                        ", in running text.\n";
            }
        }
        texts.emplace_back("Section " + std::to_string(s), body);
    }
    return texts;
}

std::vector<Section> sections_of(const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<Section> sections;
    for (const auto& [title, body] : texts) {
        sections.push_back({{{title, 18.0f}, {body, 15.0f}}});
    }
    return sections;
}

constexpr float list_height = 200.0f;

Element lazy(const std::shared_ptr<Cache>& cache,
             const std::vector<std::pair<std::string, std::string>>& texts) {
    return ParagraphList(cache, sections_of(texts))
        .spacing(28, 8)
        .padding(Padding{0, 16, 0, 0})
        .width(Length::fixed(300))
        .height(Length::fixed(list_height));
}

// The same texts as a column of text widgets in a scrollable.
Element eager(const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<Element> blocks;
    for (const auto& [title, body] : texts) {
        blocks.emplace_back(
            column(elements(text(title).size(18), text(body).size(15).width(Length::fill())))
                .spacing(8)
                .width(Length::fill()));
    }
    return scrollable(column(std::move(blocks))
                          .spacing(28)
                          .padding(Padding{0, 16, 0, 0})
                          .width(Length::fill()))
        .width(Length::fixed(300))
        .height(Length::fixed(list_height));
}

// Where each text is shown, in window coordinates.
struct Shown final : operation::OnScreen {
    std::map<std::string, Rectangle> at;
    void text(const operation::Id*, const Rectangle& bounds, std::string_view t) override {
        at[std::string(t)] = on_screen(bounds);
    }
};

Shown shown(Harness& h) {
    Shown s;
    h.operate(s);
    return s;
}

image::Pixels left_of(const image::Pixels& pixels, float width) {
    const auto w = static_cast<std::uint32_t>(width);
    image::Pixels out{w, pixels.height, {}};
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const auto row = pixels.rgba.begin() + static_cast<std::ptrdiff_t>(y * pixels.width * 4);
        out.rgba.insert(out.rgba.end(), row, row + static_cast<std::ptrdiff_t>(w * 4));
    }
    return out;
}

TEST(ParagraphList, DrawsWhatAColumnOfTextsDrawsAtTheTopInTheMiddleAndAtTheEnd) {
    const auto texts = document(12);
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        const auto cache = std::make_shared<Cache>();
        Harness list(
            {320, 220}, [&] { return lazy(cache, texts); }, scale);
        Harness column(
            {320, 220}, [&] { return eager(texts); }, scale);
        list.move_cursor({50, 50});
        column.move_cursor({50, 50});
        for (const int steps : {0, 9, 40, 400}) {
            SCOPED_TRACE(steps);
            for (int i = 0; i < steps; ++i) {
                (void)list.send(wheel(-1));
                (void)column.send(wheel(-1));
            }
            // The bar's scroller is sized by the content's height, partly estimated here: only
            // the text area left of the padding is compared.
            const auto d = ui::testing::compare(left_of(list.render(), 284.0f * scale),
                                                left_of(column.render(), 284.0f * scale), 0);
            EXPECT_EQ(d.differing_pixels, 0u) << "worst channel " << d.max_channel;
        }
    }
}

TEST(ParagraphList, LaysOutOnlyNearTheViewAndKeepsItPerScaleForTheNextView) {
    const auto texts = document(200);
    const auto cache = std::make_shared<Cache>();
    {
        Harness h({320, 220}, [&] { return lazy(cache, texts); });
        (void)h.render();
    }
    const std::size_t first = cache->laid_count();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, cache->row_count() / 20) << "only the text in and near the view";
    {
        Harness again({320, 220}, [&] { return lazy(cache, texts); });
        (void)again.render();
        EXPECT_EQ(cache->laid_count(), first) << "a view shown again lays out nothing";
        EXPECT_TRUE(shown(again).at.contains("Section 0"));
    }
    {
        Harness zoomed(
            {480, 330}, [&] { return lazy(cache, texts); }, 1.5f);
        (void)zoomed.render();
    }
    const std::size_t both = cache->laid_count();
    EXPECT_GT(both, first) << "another scale is laid out for itself";
    Harness back({320, 220}, [&] { return lazy(cache, texts); });
    (void)back.render();
    EXPECT_EQ(cache->laid_count(), both);
}

// Wheel steps of `lines` until the view stops: how far the texts seen in two steps running moved
// each time (all of them by the same amount, else the test fails).
std::vector<float> wheel_to_the_end(Harness& h, float lines) {
    Shown before = shown(h);
    std::vector<float> moves;
    for (int steps = 0; steps < 5000 && (moves.empty() || moves.back() != 0.0f); ++steps) {
        (void)h.send(wheel(lines));
        (void)h.render();
        const Shown now = shown(h);
        std::optional<float> moved;
        for (const auto& [text, was] : before.at) {
            const auto it = now.at.find(text);
            if (it == now.at.end() || was.y + was.height < 0 || was.y > list_height) {
                continue;
            }
            const float by = was.y - it->second.y;
            EXPECT_TRUE(!moved || *moved == by) << "'" << text.substr(0, 30) << "' moved by " << by
                                                << ", others by " << *moved << " at step " << steps;
            moved = by;
        }
        EXPECT_TRUE(moved.has_value()) << "nothing seen in two steps running at step " << steps;
        moves.push_back(moved.value_or(0.0f));
        before = now;
    }
    return moves;
}

// Wheel steps of 60 all the way, the last one short of it at the end. The area is drawn at whole
// pixels of its offset while sections' heights are not whole: a correction may leave the view
// up to half a pixel off the step, never more.
void expect_even_steps(const std::vector<float>& moves, float step) {
    ASSERT_GE(moves.size(), 3u);
    EXPECT_EQ(moves.back(), 0.0f) << "the end was reached";
    for (std::size_t i = 0; i + 2 < moves.size(); ++i) {
        ASSERT_NEAR(moves[i], step, 0.5f) << "step " << i;
    }
    EXPECT_LE(std::abs(moves[moves.size() - 2]), std::abs(step));
}

// Puts the scrolling area at a fraction of its range, as a drag of the bar does.
struct SnapTo final : operation::Operation {
    float y = 0.0f;
    void scrollable(const operation::Id*, const Rectangle&, const Rectangle&, Vector,
                    operation::Scrollable& state) override {
        state.snap_to({0.0f, y});
    }
};

// Scrolled a wheel step at a time from the top to the bottom, then from the middle back up past
// sections that were only estimated: every text on the screen moves by the step exactly, whatever
// estimates were put right in between, and each end is reached.
TEST(ParagraphList, TheViewNeverJumpsAndBothEndsAreReached) {
    const auto texts = document(60);
    const auto cache = std::make_shared<Cache>();
    {
        Harness h({320, 220}, [&] { return lazy(cache, texts); });
        h.move_cursor({50, 50});
        expect_even_steps(wheel_to_the_end(h, -1), 60.0f);
        float bottom = 0.0f;
        const Shown end = shown(h);
        EXPECT_TRUE(end.at.contains("Section 59"));
        for (const auto& [text, at] : end.at) {
            bottom = std::max(bottom, at.y + at.height);
        }
        EXPECT_NEAR(bottom, list_height, 1.0f) << "the last section's end at the view's bottom";
        EXPECT_EQ(cache->laid_count(), cache->row_count()) << "everything laid out on the way";
    }
    const auto fresh = std::make_shared<Cache>();
    Harness h({320, 220}, [&] { return lazy(fresh, texts); });
    h.move_cursor({50, 50});
    SnapTo middle;
    middle.y = 0.6f;
    h.operate(middle);
    (void)h.render();
    const std::size_t laid = fresh->laid_count();
    EXPECT_LT(laid, fresh->row_count() / 2);
    expect_even_steps(wheel_to_the_end(h, 1), -60.0f);
    EXPECT_GT(fresh->laid_count(), laid);
    EXPECT_TRUE(shown(h).at.contains("Section 0"));
    EXPECT_EQ(shown(h).at.at("Section 0").y, 0.0f) << "the first section at the top";
}

// Every text in tree order with its place.
struct InOrder final : operation::OnScreen {
    std::vector<std::pair<std::string, Rectangle>> texts;
    void text(const operation::Id*, const Rectangle& bounds, std::string_view t) override {
        texts.emplace_back(std::string(t), on_screen(bounds));
    }
};

TEST(ParagraphList, ALongTextIsLaidOutInBlocksThatStackAsItsLines) {
    // Short lines, some ending in a carriage return and a blank line, then paragraphs that are
    // each one line longer than a block, between blank lines.
    std::string body;
    for (int l = 0; l < 600; ++l) {
        body += "line " + std::to_string(l) + (l % 50 == 49 ? "\r\n\n" : "\n");
    }
    const std::string long_line(1500, 'x');
    for (int l = 0; l < 12; ++l) {
        body += "\n" + long_line + "\n";
    }
    const std::vector<std::pair<std::string, std::string>> texts{{"Title", body}};
    const auto cache = std::make_shared<Cache>();
    Harness h({320, 20000}, [&] {
        return ParagraphList(cache, sections_of(texts))
            .width(Length::fixed(300))
            .height(Length::fixed(20000));
    });
    InOrder order;
    h.operate(order);
    ASSERT_GT(order.texts.size(), 3u) << "the title and more than two blocks";
    EXPECT_EQ(order.texts[0].first, "Title");
    std::string joined;
    for (std::size_t i = 1; i < order.texts.size(); ++i) {
        const auto& [text, at] = order.texts[i];
        EXPECT_LE(text.size(), Cache::block_bytes + long_line.size() + 2) << "block " << i;
        joined += (i > 1 ? "\n" : "") + text;
        if (i > 1) {
            const auto& above = order.texts[i - 1].second;
            EXPECT_FLOAT_EQ(at.y, above.y + above.height) << "block " << i;
        }
    }
    // The line feeds between blocks (and a carriage return before one) are the only bytes cut.
    std::string expected = body;
    std::erase(expected, '\r');
    std::erase(joined, '\r');
    EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace ui::widget
