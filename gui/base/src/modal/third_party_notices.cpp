/*
 * Cuts the Markdown text of the licence notices into titled entries and shows them in a dialog.
 * The text is first split into lines that remember their offsets, then the lines that open a
 * notice are found, and each body is the stretch of text up to the next such line. The entries are
 * built once, on first use, and each opening of the dialog makes its sections from them. The
 * laid-out paragraphs live in a cache that outlasts the dialog.
 */
#include <numbers>

#include <quorvane/base/styles.hpp>
#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/modal/third_party_notices.hpp>
#include <ui/text.hpp>
#include <ui/toolkit.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/paragraph_list.hpp>
#include <ui/widget/text.hpp>
#include <unicode_text/classes.hpp>

namespace quorvane::modal {
namespace {

using namespace ui::widget;

// Points into the text that was split, which must outlive it.
struct Line {
    std::string_view text;  // without its line ending
    // Where the line begins in the whole text, so that a body can be cut out with its line breaks
    // intact.
    std::size_t offset = 0;
};

// Always gives at least one line, and a text ending in a line break gives a last empty one. For
// "a\r\nb" the lines are "a" at 0 and "b" at 3: the carriage return is dropped from the line but
// still counts in the offsets.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find('\n', at);
        std::string_view line =
            text.substr(at, end == std::string_view::npos ? text.npos : end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.remove_suffix(1);
        }
        lines.push_back({line, at});
        if (end == std::string_view::npos) {
            return lines;
        }
        at = end + 1;
    }
}

// A licence text may have "## " headings of its own, so a heading opens a notice only if the line
// two below it starts with "Used by ". Otherwise it stays part of the body it stands in. "##
// Dependencies" has no such line and is matched by its full text.
bool starts_notice(const std::vector<Line>& lines, std::size_t i) {
    const std::string_view line = lines[i].text;
    if (line == "## Dependencies") {
        return true;
    }
    return line.starts_with("## ") && i + 2 < lines.size() &&
           lines[i + 2].text.starts_with("Used by ");
}

ui::Element toolkit_badge() {
    // Pi / 4 is 45 degrees. The style function below keeps its own copy of the gradient, as it
    // runs after this function has returned.
    ui::LinearGradient gradient(std::numbers::pi_v<float> / 4.0F);
    gradient.add_stop(0.0F, ui::Color{0.0F, 0.2F, 1.0F, 1.0F})
        .add_stop(1.0F, ui::Color{0.067F, 0.467F, 1.0F, 1.0F});
    auto pill = container(text(std::string(ui::toolkit_badge_glyph))
                              .font(ui::Font::with_name(ui::icon_family))
                              .size(15)
                              .style([](const ui::Theme&) { return TextStyle{ui::Color::white}; }))
                    .padding(2.25F)
                    .style([gradient](const ui::Theme&) {
                        return ContainerStyle{
                            std::nullopt,
                            ui::Background{gradient},
                            ui::Border{ui::Color::transparent, 0.0F, ui::Radius::all(6.0F)},
                            {}};
                    });
    return row(elements(std::move(pill), text(std::string(ui::toolkit_name)).size(15)))
        .spacing(5)
        .align_items(ui::Alignment::Center);
}

}  // namespace

// Text before the first opening line belongs to no notice and is left out; without any opening
// line the result is empty.
std::vector<Notice> build_third_party_notices(std::string_view text) {
    const std::vector<Line> lines = split_lines(text);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (starts_notice(lines, i)) {
            starts.push_back(i);
        }
    }
    std::vector<Notice> notices;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t i = starts[k];
        // The body begins on the line after the heading and ends where the next notice starts, or
        // at the end of the text. In "## foo\n\nUsed by x" it runs from 7 to the end and is
        // trimmed to "Used by x".
        const std::size_t from = i + 1 < lines.size() ? lines[i + 1].offset : text.size();
        const std::size_t to = k + 1 < starts.size() ? lines[starts[k + 1]].offset : text.size();
        // The two are equal when the next heading follows directly or the heading is the last
        // line.
        const std::string_view body = from < to ? text.substr(from, to - from) : std::string_view{};
        // Both forms accepted by starts_notice begin with "## ", so three characters can be cut
        // without a check.
        notices.push_back({lines[i].text.substr(3), unicode_text::trim_white_space(body)});
    }
    return notices;
}

std::vector<Notice> build_third_party_notices() {
    return build_third_party_notices(NOTICES_MARKDOWN);
}

const std::vector<Notice>& third_party_notices() {
    // Initialised once even if several threads call at the same time, and the reference stays
    // valid until the program exits.
    static const std::vector<Notice> notices = build_third_party_notices();
    return notices;
}

namespace {

// The notices as laid out so far, per width and zoom, for the rest of the run.
const std::shared_ptr<paragraph_list::Cache>& notices_layout() {
    // Every list the view builds shares this cache. That works because the notices and their text
    // sizes are the same each time, so a layout made for an earlier dialog still fits.
    static const auto cache = std::make_shared<paragraph_list::Cache>();
    return cache;
}

}  // namespace

ui::Element third_party_licenses_view(MessageFactory on_close) {
    std::vector<paragraph_list::Section> sections;
    sections.reserve(third_party_notices().size());
    for (const Notice& notice : third_party_notices()) {
        sections.push_back({{{notice.title, 18.0F}, {notice.body, 15.0F}}});
    }
    Flex introduction =
        column(elements(body_text("Quorvane is built on a number of open source libraries, for "
                                  "which we are very grateful. A full list of our dependencies "
                                  "and their licenses follows."),
                        row(elements(text("Special thanks go to the maintainer of the").size(15),
                                     toolkit_badge(), text("GUI framework.").size(15)))
                            .spacing(6)
                            .align_items(ui::Alignment::Center)))
            .spacing(12)
            .width(ui::Length::fill());
    // The fixed height keeps the card the same size however many notices there are.
    auto notices = ParagraphList(notices_layout(), std::move(sections))
                       .spacing(28, 8)
                       .padding(ui::Padding{0, 16, 0, 0})
                       .width(ui::Length::fill())
                       .height(ui::Length::fixed(500))
                       .style(styles::scrollbar_style);
    return dialog_card(600, 16, ui::Alignment::Start,
                       ModalHeader{"Third-Party Licenses", std::move(on_close), std::nullopt},
                       elements(std::move(introduction), std::move(notices)));
}

}  // namespace quorvane::modal
