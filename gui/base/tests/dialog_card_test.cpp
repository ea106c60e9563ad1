// The dialog card, its head and its buttons, headless.
#include <string>

#include <gtest/gtest.h>

#include <quorvane/modal/dialog_card.hpp>
#include <quorvane/modal/modal_card.hpp>
#include <ui/testing/harness.hpp>
#include <ui/widget/container.hpp>

#include "dialog_report.hpp"

namespace {

using namespace quorvane::modal;
using quorvane::testing::centre_of;
using quorvane::testing::keep_png;
using quorvane::testing::messages_of;
using quorvane::testing::report_of;

// Carries no data, since the tests only count how many of these arrive.
struct Closed {};
// Holds a number so that a test can tell which button sent the message, not just that one did.
struct Pressed {
    int which = 0;
};

// The card centred in a window as the backdrop places it.
ui::testing::Harness show(std::function<ui::Element()> card) {
    // The card builder is moved into the view function, so the harness needs nothing from the
    // caller's frame unless the builder captured it by reference. Tests that capture with [&]
    // therefore declare their strings before the harness, so that the strings are destroyed after
    // it.
    return ui::testing::Harness({900, 700}, [card = std::move(card)] {
        return ui::widget::container(card()).center(ui::Length::fill());
    });
}

TEST(DialogCard, FrameTakesTheDialogsWidthAndTheHeadCentresItsTitle) {
    struct Case {
        float width;
        std::optional<bool> badge;
        bool close;
    };
    // Four widths cover the ways the head can be lopsided: nothing at either side, a badge alone,
    // a badge with a close button, and a close button alone. The title must stay centred in all of
    // them.
    for (const Case c : {Case{350, std::nullopt, false}, Case{400, true, false},
                         Case{450, false, true}, Case{600, std::nullopt, true}}) {
        SCOPED_TRACE(c.width);
        auto harness = show([c] {
            return dialog_card(
                c.width, 24, ui::Alignment::Start,
                ModalHeader{"Upgrade Firmware",
                            c.close ? ui::widget::factory_of(Closed{}) : nullptr, c.badge},
                ui::widget::elements(body_text("Body.")));
        });
        const auto report = report_of(harness);
        // Asserted rather than expected, because at() on the next line would throw if the id were
        // missing.
        ASSERT_TRUE(report.ids.contains("modal-frame"));
        const ui::Rectangle frame = report.ids.at("modal-frame");
        EXPECT_FLOAT_EQ(frame.width, c.width);
        const ui::Rectangle title = report.bounds_of("Upgrade Firmware").value();
        EXPECT_NEAR(centre_of(title).x, centre_of(frame).x, 1.0);
        // An empty optional compares unequal to both true and false, so a card without a badge
        // must show neither "On" nor "Off".
        EXPECT_EQ(report.shows("On"), c.badge == true);
        EXPECT_EQ(report.shows("Off"), c.badge == false);
        EXPECT_EQ(report.shows("\u00d7"), c.close);
        if (c.badge) {
            // Flush against the right end when there is no close button, else before it.
            const ui::Rectangle label = report.bounds_of(*c.badge ? "On" : "Off").value();
            const float inner_right = frame.x + frame.width - 24;
            if (c.close) {
                // With a close button only the order is checked: the label has to end before the
                // cross begins.
                EXPECT_LT(label.x + label.width, report.bounds_of("\u00d7")->x);
            } else {
                EXPECT_NEAR(label.x + label.width, inner_right, 1.0);
            }
        }
    }
}

TEST(DialogCard, LongTitleKeepsItsNaturalWidthOnOneLine) {
    const std::string title = "A title long enough to need most of the card's width, kept whole";
    // The builder refers to the title by reference. The same string is later used to look up the
    // bounds, so the lookup succeeds only if the head shows the text whole.
    auto harness = show([&] {
        return dialog_card(350, 24, ui::Alignment::Start,
                           ModalHeader{title, ui::widget::factory_of(Closed{}), std::nullopt}, {});
    });
    keep_png(harness, "long_title");
    const auto report = report_of(harness);
    const ui::Rectangle frame = report.ids.at("modal-frame");
    const ui::Rectangle shown = report.bounds_of(title).value();
    const ui::Rectangle close = report.bounds_of("\u00d7").value();
    EXPECT_FLOAT_EQ(frame.width, 350);
    EXPECT_LT(shown.height, 30.0F) << "one line";
    // 302 is the 350 wide card less 24 at both ends. The title must be wider than what remains
    // after one close button and a further 20, so a head that shrank it to make equal room at both
    // sides would fail here.
    EXPECT_GT(shown.width, 302.0F - close.width - 20.0F) << "not squeezed by the sides";
}

TEST(DialogCard, CloseButtonSendsTheCallersMessage) {
    auto harness = show([] {
        return dialog_card(400, 24, ui::Alignment::Start,
                           ModalHeader{"Notes", ui::widget::factory_of(Closed{}), std::nullopt},
                           {});
    });
    const auto report = report_of(harness);
    // Clicks go by position, so the bounds must come from a report of the same layout that
    // receives the click.
    harness.click(centre_of(report.bounds_of("\u00d7").value()));
    EXPECT_EQ(messages_of<Closed>(harness).size(), 1U);
}

TEST(DialogCard, ButtonsWithoutAMessageAreDisabledAndSendNothing) {
    auto harness = show([] {
        return dialog_card(400, 24, ui::Alignment::Center,
                           ui::widget::elements(button_pair(
                               dialog_button("Cancel", long_button, DialogButtonStyle::Primary,
                                             ui::widget::factory_of(Pressed{1})),
                               dialog_button("Apply and Save", long_button,
                                             DialogButtonStyle::Confirm, nullptr))));
    });
    keep_png(harness, "button_pair");
    const auto report = report_of(harness);
    const ui::Rectangle cancel = report.bounds_of("Cancel").value();
    const ui::Rectangle apply = report.bounds_of("Apply and Save").value();
    // The disabled button is clicked first, while no message can have come from the other one. The
    // later count of one then holds only if this click added nothing.
    harness.click(centre_of(apply));
    EXPECT_TRUE(messages_of<Pressed>(harness).empty());
    harness.click(centre_of(cancel));
    const auto pressed = messages_of<Pressed>(harness);
    ASSERT_EQ(pressed.size(), 1U);
    EXPECT_EQ(pressed[0].which, 1);
    // The pair is centred in the card, 64 apart (the labels fill their 100-wide buttons).
    const ui::Rectangle frame = report.ids.at("modal-frame");
    // Midpoint between the left edge of the first label and the right edge of the second. Labels
    // inset equally in their buttons give the same midpoint as the buttons themselves.
    EXPECT_NEAR((cancel.x + apply.x + apply.width) / 2, centre_of(frame).x, 1.5);
    // Bounds are those of the labels, not the buttons, so the 64 between the buttons grows by 10
    // inside either one: 64 + 20 = 84.
    EXPECT_NEAR(apply.x - (cancel.x + cancel.width), 64 + 2 * 10, 1.5);
}

TEST(DialogCard, ConfirmStyleIsGreenAndHalfOpaqueWhenDisabled) {
    const auto theme = ui::Theme::dark();
    using ui::widget::Status;
    const auto active = confirm_button_style(theme, Status::Active);
    const auto hovered = confirm_button_style(theme, Status::Hovered);
    const auto disabled = confirm_button_style(theme, Status::Disabled);
    // Both steps throw when the style has no background or one that is not a plain colour, which
    // fails the test instead of comparing a default.
    const auto colour = [](const ui::widget::ButtonStyle& s) {
        return std::get<ui::Color>(s.background.value());
    };
    EXPECT_EQ(colour(active), ui::Color::rgb8(49, 158, 112));
    EXPECT_EQ(colour(confirm_button_style(theme, Status::Pressed)), colour(active));
    EXPECT_EQ(colour(hovered), ui::Color::rgb8(47, 173, 120));
    // Fading starts from the active green, not the hovered one, and the text is faded by the same
    // half.
    EXPECT_EQ(colour(disabled), ui::Color::rgb8(49, 158, 112).scale_alpha(0.5F));
    EXPECT_EQ(active.text_color, ui::Color::white);
    EXPECT_EQ(disabled.text_color, ui::Color::white.scale_alpha(0.5F));
    EXPECT_FLOAT_EQ(active.border.width, 0.0F);
}

TEST(DialogCard, BodyTextWrapsAtTheCardsWidthWithBlankLines) {
    const std::string one = "One paragraph.";
    const std::string long_text =
        "Quorvane will install v1.10 on this device, which takes a few seconds. Don't unplug the "
        "device or quit while it's running.";
    auto harness = show([&] {
        return dialog_card(350, 16, ui::Alignment::Start,
                           ui::widget::elements(body_text(one + "\n\nTwo."), body_text(long_text),
                                                body_text(one)));
    });
    const auto report = report_of(harness);
    const ui::Rectangle frame = report.ids.at("modal-frame");
    EXPECT_FLOAT_EQ(frame.width, 350);
    const ui::Rectangle paragraphs = report.bounds_of(one + "\n\nTwo.").value();
    const ui::Rectangle single = report.bounds_of(one).value();
    const ui::Rectangle wrapped = report.bounds_of(long_text).value();
    // The text splits into "One paragraph.", an empty line and "Two.", hence three times the
    // height of a single line.
    EXPECT_NEAR(paragraphs.height, 3 * single.height, 1.0) << "two lines and a blank one";
    // Two lines would measure about 2 single heights, so passing 2.5 takes at least three lines
    // and proves that the long text wrapped.
    EXPECT_GT(wrapped.height, 2.5F * single.height);
    // The text must stop 24 short of the frame's right edge even though 16 is passed as the second
    // argument here. The extra half unit allows for rounding.
    EXPECT_LE(wrapped.x + wrapped.width, frame.x + frame.width - 24 + 0.5F);
}

}  // namespace
