// The overlay and display widgets drawn together by the real (Cairo) renderer: a page with a
// menu bar, a tooltip, an overlay button, a meter and a spinner inside a toast stack.

#include <array>

#include <gtest/gtest.h>

#include <gui_widget/menu.hpp>
#include <gui_widget/overlay_button.hpp>
#include <gui_widget/peak_meter.hpp>
#include <gui_widget/spinner.hpp>
#include <gui_widget/toast.hpp>
#include <gui_widget/tooltip.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/space.hpp>
#include <ui/widget/text.hpp>

#include "overlays_support.hpp"
#include "support.hpp"

namespace gui_widget {
namespace {

using namespace std::chrono_literals;

struct Msg {
    int code = 0;
};

std::array<int, 4> pixel(const ui::image::Pixels& p, float x, float y) {
    const auto i = (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
    return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]};
}

void expect_grey(const std::array<int, 4>& px, int level) {
    EXPECT_NEAR(px[0], level, 2);
    EXPECT_NEAR(px[1], level, 2);
    EXPECT_NEAR(px[2], level, 2);
}

TEST(OverlaysRender, EverythingOnOnePage) {
    test::TestClock clock;
    const ui::Instant c = clock.t;
    std::vector<Toast> toasts{Toast::make("Demo Ostrel created")};
    auto h = ui::testing::Harness({640.0f, 480.0f}, [&] {
        std::vector<MenuRoot> roots;
        roots.push_back(MenuRoot{"File",
                                 {MenuItem::make("Preferences", Msg{2}), MenuSeparator{},
                                  MenuItem::make("Exit", Msg{3})}});
        roots.push_back(MenuRoot{"Help", {MenuItem::make("About", Msg{11})}});
        auto page = ui::widget::column(ui::widget::elements(
            Menu(std::move(roots)),
            Tooltip(ui::widget::text("hover me"),
                    ui::widget::Container(ui::widget::text("a hint"))
                        .padding(4.0f)
                        .style(ui::widget::container_style::dark),
                    TooltipPosition::Right)
                .delay(500ms),
            OverlayButton("Chart options", ui::widget::Container(ui::widget::text("panel"))
                                               .width(ui::Length::fixed(150.0f))
                                               .padding(10.0f)
                                               .style(overlay_panel_style))
                .id(ui::widget::Id("chart-options-button"))
                .chevron(true)
                .padding(ui::Padding{5.0f, 8.0f, 5.0f, 8.0f})
                .gap(4.0f)
                .style(chip_style),
            PeakMeter(-6.0f, 0, false, false),
            Spinner(ui::Length::fixed(20.0f), ui::Length::fixed(20.0f), 1s, 2.0f)));
        return ToastStack(std::move(page), toasts, [](ToastId) { return Msg{-1}; });
    });

    clock.t = c + 2s;
    auto image = h.render(ui::Theme::dark(), c + 2s);
    ASSERT_EQ(image.width, 640u);
    expect_grey(pixel(image, 600.0f, 2.0f), 29);  // the menu bar

    // The toast card at rest, 20 from the left and 60 above the bottom; its bar half grown.
    const ui::Tree& toast = h.ui().tree().children.at(1);
    const ui::Rectangle card = toast.bounds;
    EXPECT_FLOAT_EQ(card.x, 20.0f);
    EXPECT_FLOAT_EQ(card.bottom(), 420.0f);
    expect_grey(pixel(image, card.x + 280.0f, card.y + 5.0f), 68);
    expect_grey(pixel(image, card.x + 20.0f, card.bottom() - 2.0f), 153);
    expect_grey(pixel(image, card.x + 250.0f, card.bottom() - 2.0f), 68);

    // The File menu open: its body below the item.
    const auto& menu = h.ui().tree().children.at(0).children.at(0).state.downcast<MenuState>();
    const ui::Point file = menu.roots.at(0).box.center();
    h.click(file);
    image = h.render(ui::Theme::dark(), c + 2s);
    const ui::Rectangle root = menu.roots.at(0).box;
    expect_grey(pixel(image, root.x + 200.0f, root.bottom() + 10.0f), 40);
    h.move_cursor({root.x + 100.0f, root.bottom() + 10.0f});  // over "Preferences"
    image = h.render(ui::Theme::dark(), c + 2s);
    expect_grey(pixel(image, root.x + 200.0f, root.bottom() + 10.0f), 68);
    h.click({root.x + 100.0f, root.bottom() + 10.0f});
    const auto published = test::take<Msg>(h);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].code, 2);

    // The tooltip's hint to the right of its content once the cursor has rested there.
    const ui::Rectangle hover = h.ui().root_layout().children()[1].bounds();
    h.move_cursor(hover.center());
    clock.t += 501ms;
    image = h.render(ui::Theme::dark(), clock.t);
    expect_grey(pixel(image, hover.right() + 8.0f, hover.y + 2.0f), 0x11);
    // The hint's text is drawn too: some pixel of the box is light.
    int lightest = 0;
    for (float x = hover.right(); x < hover.right() + 60.0f; x += 1.0f) {
        lightest = std::max(lightest, pixel(image, x, hover.center().y)[0]);
    }
    EXPECT_GT(lightest, 150);

    // The overlay button's panel below it.
    h.move_cursor({600.0f, 300.0f});
    const ui::Rectangle chip = h.ui().root_layout().children()[2].bounds();
    h.click(chip.center());
    image = h.render(ui::Theme::dark(), clock.t);
    expect_grey(pixel(image, chip.x + 140.0f, chip.bottom() + 24.0f), 40);
    h.click({600.0f, 300.0f});
    image = h.render(ui::Theme::dark(), clock.t);
    EXPECT_EQ(pixel(image, chip.x + 140.0f, chip.bottom() + 24.0f), pixel(image, 600.0f, 300.0f));
}

}  // namespace
}  // namespace gui_widget
