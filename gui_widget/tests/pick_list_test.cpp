/*
 * Tests the pick list in a headless harness: its layout, the shortening of long labels, opening
 * and choosing with mouse and wheel, and the container-wrapped variant. The screen structs hold
 * the inputs of a view; a test changes them, calls rebuild, sends events, then checks the widget's
 * state in the tree and the messages taken from the harness. The screens never apply a chosen
 * value to their selection, so it stays put until a test sets it. Many expected indices rest on
 * the option order 96, 192, 44.1, 48 kHz, which the last test pins down.
 */
#include <gtest/gtest.h>

#include <gui_widget/pick_list/options.hpp>
#include <gui_widget/pick_list/pick_list.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/nothing.hpp>
#include <ui/widget/space.hpp>

#include "tests/support.hpp"

namespace gui_widget::pick_list {
namespace {

using namespace gui_widget::test;

// Messages the pick list publishes. Each has its own type so that chosen() can tell a choice from
// an opening or a closing.
struct Chose {
    SiggenSampleRate rate;
};
struct Opened {};
struct Closed {};

// A pick list below a spacer whose height sets how far down the window the field stands. The
// harness's closure keeps a pointer to this object, so a Screen must stay where it was
// constructed.
struct Screen {
    std::optional<SiggenSampleRate> selected = SiggenSampleRate::Rate192k;
    std::vector<SiggenSampleRate> options{siggen_sample_rates.begin(), siggen_sample_rates.end()};
    ui::Length width = ui::Length::shrink();
    float top = 0.0f;  // space above the field
    ui::Size viewport{400.0f, 300.0f};
    // Declared last: members are initialised in order, and view() reads the ones above.
    ui::testing::Harness h{viewport, [this] { return view(); }};

    Screen() { h.rebuild(); }

    ui::Element view() {
        PickList<SiggenSampleRate> pick(options, selected, label<SiggenSampleRate>,
                                        [](SiggenSampleRate r) { return Chose{r}; });
        // The setters are called on an rvalue, so the list is moved through them and assembled
        // anew before it goes into the column.
        pick = PickList(std::move(pick).width(width).on_open(Opened{}).on_close(Closed{}));
        return ui::widget::column(ui::widget::elements(
            ui::widget::Space(ui::Length::fixed(10.0f), ui::Length::fixed(top)), std::move(pick)));
    }
    // Child 0 is the spacer, child 1 the pick list; field() relies on the same order.
    ui::Tree& node() { return h.ui().tree().children.at(1); }
    PickListState& state() { return node().state.downcast<PickListState>(); }
    ui::Layout field() { return ui::Layout(h.ui().root_layout()).child(1); }
    ui::Point center() { return field().bounds().center(); }
    // Empties the harness's message queue and returns the chosen rates in order. Openings and
    // closings are added to the counters, which are not reset here; without a counter those
    // messages are lost, so a test that counts them must pass one on each call.
    std::vector<SiggenSampleRate> chosen(int* opened = nullptr, int* closed = nullptr) {
        std::vector<SiggenSampleRate> out;
        for (auto& m : h.take_messages()) {
            if (auto* c = m.get_if<Chose>()) {
                out.push_back(c->rate);
            } else if (m.holds<Opened>() && opened != nullptr) {
                ++*opened;
            } else if (m.holds<Closed>() && closed != nullptr) {
                ++*closed;
            }
        }
        return out;
    }
    // Measured from the widget's own option paragraphs, so the expected widths do not depend on
    // the font.
    float widest() {
        float w = 0.0f;
        for (const auto& p : state().option_paragraphs) {
            w = std::max(w, p.paragraph().min_width());
        }
        return w;
    }
    // The menu overlay's bounds, when open.
    std::optional<ui::Rectangle> menu() {
        // Only whether the menu is open comes from the widget here. The rectangle is worked out
        // again from the rules the tests expect, apart from its width, which starts from the
        // state's menu_width.
        if (!state().is_open) {
            return std::nullopt;
        }
        // A row is one line of text plus 5 above and 5 below.
        const float row = ui::LineHeight{}.to_absolute(ui::default_text_size) + 10.0f;
        const ui::Rectangle f = field().bounds();
        // The menu is as high as its rows but no higher than the larger of the two spaces, above
        // or below the field.
        const float height = std::min(row * static_cast<float>(options.size()),
                                      std::max(viewport.height - f.bottom(), f.y));
        const bool below = viewport.height - f.bottom() > f.y;
        // The comparison above is strict, so equal space puts the menu above. With the field at y
        // 250 in a window 300 high, less than 50 is left below against 250 above, and the menu's
        // top is 250 less its height.
        return ui::Rectangle{f.x, below ? f.bottom() : f.y - height,
                             std::min(state().menu_width, viewport.width - f.x), height};
    }
};

TEST(PickList, ShrinkWidthFitsTheWidestOption) {
    Screen s;
    const auto f = s.field().bounds();
    const float handle = s.state().handle.paragraph().min_width();
    // From left to right: 10 padding, the widest option, a gap of 8, the handle, 10 padding. The
    // widest option counts, not the selected one, so the field keeps its width when the selection
    // changes.
    EXPECT_FLOAT_EQ(f.width, s.widest() + 8.0f + handle + 20.0f);
    EXPECT_FLOAT_EQ(f.height, s.state().label.paragraph().min_height() + 10.0f);
    // The rows need only the widest option plus 20, which is less than this field, so the menu
    // takes the field's width.
    EXPECT_FLOAT_EQ(s.state().menu_width, f.width);
    EXPECT_EQ(s.state().shown_label.paragraph().content(), "192 kHz");
    const auto label = s.field().child(0).bounds();
    EXPECT_FLOAT_EQ(label.x - f.x, 10.0f);
    EXPECT_FLOAT_EQ(label.y - f.y, 5.0f);
    const auto h = s.field().child(1).bounds();
    EXPECT_FLOAT_EQ(h.right(), f.right() - 10.0f);
    // Nothing selected, no placeholder: an empty label.
    s.selected.reset();
    s.h.rebuild();
    EXPECT_EQ(s.state().shown_label.paragraph().content(), "");
}

// Options stored as raw codes: the field and the menu rows both show the label function's text,
// never the code itself.
TEST(PickList, FieldAndRowsShowTheLabelNotTheValue) {
    const std::vector<std::uint8_t> codes{3, 7};
    std::optional<std::uint8_t> selected = 7;
    const auto name = [](const std::uint8_t& c) {
        return c == 3 ? std::string("Peaking") : std::string("High shelf");
    };
    ui::testing::Harness h{{400.0F, 100.0F}, [&] {
                               return PickList<std::uint8_t>(codes, selected, name,
                                                             [](std::uint8_t c) { return c; });
                           }};
    h.rebuild();
    // The pick list is the root element here, so its state sits on the root of the tree and not on
    // a child.
    auto& state = h.ui().tree().state.downcast<PickListState>();
    EXPECT_EQ(state.shown_label.paragraph().content(), "High shelf");
    ASSERT_EQ(state.option_paragraphs.size(), 2U);
    EXPECT_EQ(state.option_paragraphs[0].paragraph().content(), "Peaking");
    EXPECT_EQ(state.option_paragraphs[1].paragraph().content(), "High shelf");
}

// An option type of free text, for labels of a chosen length.
struct Long {
    std::string text;
    friend bool operator==(const Long&, const Long&) = default;
};

}  // namespace
}  // namespace gui_widget::pick_list

// A specialisation has to stand in a namespace that encloses fmt, hence the break in the
// surrounding namespaces. Long is still reachable by its qualified name, as its unnamed namespace
// belongs to this translation unit.
template <>
struct fmt::formatter<gui_widget::pick_list::Long> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const gui_widget::pick_list::Long& v, Context& ctx) const {
        // Hands the text to the base formatter, whose inherited parse has read the format options,
        // so width and alignment work as for a string.
        return fmt::formatter<std::string_view>::format(v.text, ctx);
    }
};

namespace gui_widget::pick_list {
namespace {

// The pick list alone as root, at a width too small for the first option. Options must stay
// declared before selected, which is initialised from its first entry.
struct LongScreen {
    std::vector<Long> options{{"Minimum Phase Slow Roll Off Low Dispersion"}, {"Minimum Phase"}};
    std::optional<Long> selected = options[0];
    ui::Length width = ui::Length::fixed(170.0f);
    ui::testing::Harness h{{400.0f, 100.0f}, [this] {
                               return PickList<Long>(
                                          options, selected, [](const Long& l) { return l.text; },
                                          [](Long l) { return l.text; })
                                   .width(width);
                           }};
    LongScreen() { h.rebuild(); }
    PickListState& state() { return h.ui().tree().state.downcast<PickListState>(); }
    std::string shown() { return state().shown_label.paragraph().content(); }
};

TEST(PickList, ShortensALabelThatDoesNotFit) {
    LongScreen s;
    const std::string shown = s.shown();
    // Stops the test here if nothing precedes the dots: the substr calls below need at least three
    // characters, and kept.back() needs a kept part that is not empty.
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const std::string kept = shown.substr(0, shown.size() - 3);
    // rfind from position 0 can match only at the start, so this checks that the kept part is a
    // prefix of the full text.
    EXPECT_EQ(s.options[0].text.rfind(kept, 0), 0u) << shown;
    // The cut drops a space at its end: "Phase..." and not "Phase ...".
    EXPECT_NE(kept.back(), ' ');
    EXPECT_NE(kept.back(), ',');
    // The room for the label is the field's 170 less the padding of 20, the handle and the gap of
    // 8; one pixel is allowed for rounding.
    EXPECT_LT(s.state().shown_label.paragraph().min_width(),
              170.0f - 20.0f - s.state().handle.paragraph().min_width() - 8.0f + 1.0f);
    // The menu is as wide as the widest option plus the padding, wider than the field.
    float widest = 0.0f;
    for (const auto& p : s.state().option_paragraphs) {
        widest = std::max(widest, p.paragraph().min_width());
    }
    // Rows have no handle beside them, so neither it nor its gap is counted.
    EXPECT_FLOAT_EQ(s.state().menu_width, widest + 20.0f);
    // A label that fits beside the handle is shown whole.
    s.selected = s.options[1];
    s.h.rebuild();
    EXPECT_EQ(s.shown(), "Minimum Phase");
    // So narrow that the cut falls at the start: "..." alone.
    s.selected = s.options[0];
    // After padding and gap, 45 leaves 17 for handle and label together.
    s.width = ui::Length::fixed(45.0f);
    s.h.rebuild();
    EXPECT_EQ(s.shown(), "...");
}

TEST(PickList, ANewRoomAloneCutsTheLabelAnew) {
    LongScreen s;
    s.width = ui::Length::fill();
    s.h.resize({200.0f, 100.0f});
    s.h.rebuild();
    const std::string narrow = s.shown();
    // No rebuild follows: the options and the selection are unchanged and only the layout runs
    // with another width. A shortened label kept by text alone would go stale here.
    s.h.resize({330.0f, 100.0f});
    const std::string wider = s.shown();
    EXPECT_NE(narrow, wider);
    EXPECT_GT(wider.size(), narrow.size());
    // Back at the first width the same cut must come out, and the wide window below must bring
    // back the full text, so each cut has to start from the whole label and not from the one shown
    // before.
    s.h.resize({200.0f, 100.0f});
    EXPECT_EQ(s.shown(), narrow);
    s.h.resize({800.0f, 100.0f});
    EXPECT_EQ(s.shown(), s.options[0].text);
}

TEST(PickList, OpensChoosesAndCloses) {
    Screen s;
    int opened = 0;
    int closed = 0;
    EXPECT_EQ(s.h.mouse_interaction(), ui::mouse::Interaction::None);
    s.h.move_cursor(s.center());
    EXPECT_EQ(s.h.mouse_interaction(), ui::mouse::Interaction::Pointer);
    EXPECT_EQ(s.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}}),
              ui::Status::Captured);
    s.chosen(&opened, &closed);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(s.state().is_open);
    // Opening highlights the selected option: 192 kHz is at index 1.
    EXPECT_EQ(s.state().hovered_option, 1u);
    const auto menu = s.menu();
    ASSERT_TRUE(menu);
    EXPECT_FLOAT_EQ(menu->y, s.field().bounds().bottom());  // more room below
    // The menu has four rows, one for each option.
    const float row = menu->height / 4.0f;
    // Hovering moves the highlighted row; choosing is on the press.
    s.h.release(s.center());
    // Two and a half rows down is the middle of the third row, index 2; three and a half, used
    // below, is the middle of the last one, 48 kHz.
    s.h.move_cursor({menu->x + 5.0f, menu->y + 2.5f * row});
    EXPECT_EQ(s.state().hovered_option, 2u);
    s.h.move_cursor({menu->x + 5.0f, menu->y + 3.5f * row});
    EXPECT_EQ(s.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}}),
              ui::Status::Captured);
    EXPECT_FALSE(s.state().is_open);  // already closed when the screen sees the message
    EXPECT_EQ(s.chosen(&opened, &closed), (std::vector{SiggenSampleRate::Rate48k}));
    // Choosing closes the menu without the close message; that one is for closing without a
    // choice.
    EXPECT_EQ(closed, 0);
    // Open, then a press anywhere else closes it and publishes the close message.
    s.h.click(s.center());
    s.h.move_cursor({390.0f, 290.0f});
    // An open menu captures the outside press, so it does not reach what lies under the cursor.
    // The same press at the same point is ignored once the menu is closed.
    EXPECT_EQ(s.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}}),
              ui::Status::Captured);
    s.chosen(&opened, &closed);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(s.state().is_open);
    // Closed, a press outside does nothing.
    EXPECT_EQ(s.h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}}),
              ui::Status::Ignored);
    // A press on the open field closes it without reopening.
    s.h.click(s.center());
    // The second press lands on the field while the menu is open. If it closed the menu and were
    // then handled by the field as well, the menu would open again.
    s.h.click(s.center());
    EXPECT_FALSE(s.state().is_open);
}

TEST(PickList, MenuOpensOnTheSideWithMoreRoom) {
    Screen s;
    // Leaves less than 50 below the field in a window 300 high, against 250 above.
    s.top = 250.0f;
    s.h.rebuild();
    s.h.click(s.center());
    auto menu = s.menu();
    ASSERT_TRUE(menu);
    // Above: choosing the row just above the field's top picks the last option.
    EXPECT_FLOAT_EQ(menu->bottom(), s.field().bounds().y);
    // Two pixels above the menu's lower edge is inside the last row: the options keep their order
    // when the menu opens upwards.
    s.h.click({menu->x + 5.0f, menu->bottom() - 2.0f});
    EXPECT_EQ(s.chosen(), (std::vector{SiggenSampleRate::Rate48k}));
    // Equal room opens above.
    const float h = s.field().bounds().height;
    // Centres the field. With a height of 30 it would stand at 135 and end at 165, leaving 135 on
    // either side.
    s.top = (300.0f - h) / 2.0f;
    s.h.rebuild();
    s.h.click(s.center());
    menu = s.menu();
    ASSERT_TRUE(menu);
    EXPECT_FLOAT_EQ(menu->bottom(), s.field().bounds().y);
    // Just inside the upper edge is the first row, 96 kHz.
    s.h.click({menu->x + 5.0f, menu->y + 2.0f});
    EXPECT_EQ(s.chosen(), (std::vector{SiggenSampleRate::Rate96k}));
}

TEST(PickList, WheelStepsThroughTheOptions) {
    Screen s;
    s.h.move_cursor(s.center());
    const auto down = wheel(ui::mouse::ScrollDelta::lines(0.0f, -1.0f));
    const auto up = wheel(ui::mouse::ScrollDelta::lines(0.0f, 1.0f));
    // A negative y scrolls down, to the next option: from 192 kHz at index 1 to 44.1 kHz at index
    // 2.
    EXPECT_EQ(s.h.send(down), ui::Status::Captured);
    EXPECT_EQ(s.h.send(down), ui::Status::Captured);  // same selection: same step
    EXPECT_EQ(s.chosen(), (std::vector{SiggenSampleRate::Rate44k1, SiggenSampleRate::Rate44k1}));
    // The highlight follows the step although the menu is closed.
    EXPECT_EQ(s.state().hovered_option, 2u);
    s.h.send(up);
    // The step counts from the selection and not from the highlight: index 1 goes up to 0, 96 kHz.
    // From the highlighted index 2 it would have been 192 kHz.
    EXPECT_EQ(s.chosen(), (std::vector{SiggenSampleRate::Rate96k}));
    // At the ends: nothing, still captured.
    s.selected = SiggenSampleRate::Rate48k;
    s.h.rebuild();
    EXPECT_EQ(s.h.send(down), ui::Status::Captured);
    EXPECT_TRUE(s.chosen().empty());
    // Nothing selected: down picks the first, up the last.
    s.selected.reset();
    s.h.rebuild();
    s.h.send(down);
    // The selection is still empty, as the first step was only published, so up starts from the
    // end of the list.
    s.h.send(up);
    EXPECT_EQ(s.chosen(), (std::vector{SiggenSampleRate::Rate96k, SiggenSampleRate::Rate48k}));
    // Pixels (touchpads) are left alone.
    EXPECT_EQ(s.h.send(wheel(ui::mouse::ScrollDelta::pixels(0.0f, -4.0f))), ui::Status::Ignored);
    // A selection outside the list steps nowhere.
    s.options = {SiggenSampleRate::Rate96k};
    s.selected = SiggenSampleRate::Rate48k;
    s.h.rebuild();
    EXPECT_EQ(s.h.send(down), ui::Status::Captured);
    EXPECT_TRUE(s.chosen().empty());
    s.h.click(s.center());
    // With the selection missing from the options, no row is highlighted on opening.
    EXPECT_EQ(s.state().hovered_option, std::nullopt);
    // Beside the field the wheel is not the pick list's.
    s.h.click(s.center());
    s.h.move_cursor({390.0f, 290.0f});
    EXPECT_EQ(s.h.send(down), ui::Status::Ignored);
}

TEST(PickList, StatusChangesRequestRedraws) {
    Screen s;
    // Draws a frame and clears its request, so that what is read below was caused by the cursor
    // move alone.
    s.h.redraw(ui::Clock::now());
    s.h.clear_redraw_request();
    s.h.move_cursor(s.center());
    EXPECT_EQ(s.h.redraw_request(), ui::RedrawRequest::next_frame());
    s.h.redraw(ui::Clock::now());
    s.h.clear_redraw_request();
    // Still inside the field: the hover status is the same and no new frame is needed.
    s.h.move_cursor({s.center().x + 1.0f, s.center().y});
    EXPECT_EQ(s.h.redraw_request(), ui::RedrawRequest::wait());
}

TEST(WrappedPickList, FieldInsideAContainer) {
    std::optional<SiggenChannels> selected = SiggenChannels::Left;
    ui::Length width = ui::Length::fill();
    ui::testing::Harness h({300.0f, 200.0f}, [&] {
        return WrappedPickList(PickList<SiggenChannels>(
                                   std::span<const SiggenChannels>(siggen_channels), selected,
                                   label<SiggenChannels>, [](SiggenChannels c) { return c; })
                                   .width(ui::Length::fixed(100.0f)))
            .id(ui::widget::Id("log-level"))
            .width(width)
            .padding({4.0f, 6.0f, 4.0f, 6.0f})
            .align_x(ui::Alignment::End);
    });
    // The container is the root and the field its only laid-out child used here.
    const ui::Layout root(h.ui().root_layout());
    const ui::Rectangle field = root.child(0).bounds();
    EXPECT_FLOAT_EQ(root.bounds().width, 300.0f);
    EXPECT_FLOAT_EQ(field.width, 100.0f);
    // Aligned to the end, the field stands against the right padding: it runs from 194 to 294 in
    // the container's 300.
    EXPECT_FLOAT_EQ(field.right(), 300.0f - 6.0f);
    EXPECT_FLOAT_EQ(field.y, 4.0f);
    // The padding is outside the field: no pointer, no opening.
    h.move_cursor({field.x - 3.0f, field.center().y});
    EXPECT_EQ(h.mouse_interaction(), ui::mouse::Interaction::None);
    EXPECT_EQ(h.send(ui::Event{ui::mouse::Event{ui::mouse::ButtonPressed{}}}), ui::Status::Ignored);
    h.click(field.center());
    auto& state = h.ui().tree().children.at(0).state.downcast<PickListState>();
    EXPECT_TRUE(state.is_open);
    // The menu is anchored to the field, not the container.
    h.click({field.x + 5.0f, field.bottom() + 2.0f});
    auto messages = h.take_messages();
    // This list has no open message set, so opening added nothing and only the choice is there.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::move(messages[0]).take<SiggenChannels>(), SiggenChannels::Both);
    // The container is found by its identifier.
    std::optional<ui::Rectangle> found;
    auto op = ui::operation::find_container(ui::widget::Id("log-level"),
                                            [&](std::optional<ui::Rectangle> r) {
                                                found = r;
                                                return ui::Message{};
                                            });
    // The result comes through the callback, so the operation has to be run and finished before
    // found is read.
    h.operate(*op);
    (void)op->finish();
    ASSERT_TRUE(found);
    // The container's 300 and not the field's 100 shows which of the two carries the identifier.
    EXPECT_FLOAT_EQ(found->width, 300.0f);
}

TEST(WrappedPickList, DefaultWidthFollowsTheField) {
    ui::Length field_width = ui::Length::shrink();
    ui::testing::Harness h({300.0f, 200.0f}, [&] {
        return WrappedPickList(
            PickList<SiggenChannels>(std::span<const SiggenChannels>(siggen_channels),
                                     SiggenChannels::Both, label<SiggenChannels>,
                                     [](SiggenChannels c) { return c; })
                .width(field_width));
    });
    // Without a width of its own the container shrinks around a shrinking field, and below it
    // fills the window once the field does.
    const float natural = ui::Layout(h.ui().root_layout()).bounds().width;
    EXPECT_LT(natural, 300.0f);
    field_width = ui::Length::fill();
    h.rebuild();
    EXPECT_FLOAT_EQ(ui::Layout(h.ui().root_layout()).bounds().width, 300.0f);
    // A field filling by a portion makes the default container fill, not take the portion.
    const auto wrapped = [](ui::Length w, std::optional<ui::Length> container) {
        WrappedPickList p(PickList<SiggenChannels>(std::span<const SiggenChannels>(siggen_channels),
                                                   SiggenChannels::Both, label<SiggenChannels>,
                                                   [](SiggenChannels c) { return c; })
                              .width(w));
        // Reads the declared size without any layout; an explicit container width is applied only
        // when one is given.
        return container ? std::move(p).width(*container).size() : p.size();
    };
    EXPECT_EQ(wrapped(ui::Length::fill_portion(2), std::nullopt).width, ui::Length::fill());
    // A fixed field makes the container shrink around it rather than copy the 100, which leaves
    // room for padding to be added.
    EXPECT_EQ(wrapped(ui::Length::fixed(100.0f), std::nullopt).width, ui::Length::shrink());
    // An explicit width on the container wins over the one derived from the field.
    EXPECT_EQ(wrapped(ui::Length::fill(), ui::Length::fixed(80.0f)).width,
              ui::Length::fixed(80.0f));
}

TEST(PickListOptions, TextsAndLevels) {
    std::vector<std::string> rates;
    for (const auto r : siggen_sample_rates) {
        rates.push_back(label(r));
    }
    // The order is part of the check: it is not sorted by rate, and the indices in the tests above
    // depend on it.
    EXPECT_EQ(rates, (std::vector<std::string>{"96 kHz", "192 kHz", "44.1 kHz", "48 kHz"}));
    EXPECT_EQ(fmt::format("{}", SiggenFrequencyMode::Arbitrary), "Arbitrary");
    EXPECT_EQ(siggen_frequency_modes.size(), 2u);
    EXPECT_EQ(label(SiggenWaveform::JTestCarrierOnly), "J-Test (carrier only)");
    EXPECT_EQ(label(SiggenFftLength::Fft512K), "512K");
    EXPECT_EQ(label(SiggenChannels::Right), "Right");
    // A value outside the enumeration is shown as its number.
    EXPECT_EQ(label(static_cast<SiggenChannels>(9)), "9");
    // The raw gain is unsigned with 0x40000000 as full scale, and the text is 20 log10 of the
    // ratio. 0x06666666 is a tenth of it, giving -20.0; 0x80000000 is twice it, giving 6.0;
    // 0xFFFFFFFF is almost four times it, giving 12.0. Zero has no logarithm and reads as -inf.
    const std::pair<std::uint32_t, const char*> gains[] = {
        {0x40000000, "0.0 dBFS"}, {0x06666666, "-20.0 dBFS"}, {0x0010624E, "-60.0 dBFS"},
        {0, "-inf dBFS"},         {0xFFFFFFFF, "12.0 dBFS"},  {0x80000000, "6.0 dBFS"},
        {1, "-180.6 dBFS"},
    };
    for (const auto& [raw, text] : gains) {
        EXPECT_EQ(gain_label(raw), text) << raw;
    }
    // Formatting the amplitude type gives the same text as gain_label for the same raw value.
    EXPECT_EQ(fmt::format("{}", SiggenAmplitude{0x0010624E}), "-60.0 dBFS");
    const auto cover = dimmed_cover_style(ui::Theme::dark());
    // The cover sets no text colour of its own, only a black layer at 40 percent opacity with
    // rounded corners and no border line.
    EXPECT_FALSE(cover.text_color);
    EXPECT_EQ(cover.background, ui::Background{ui::Color::rgba(0.0f, 0.0f, 0.0f, 0.4f)});
    EXPECT_EQ(cover.border.radius, ui::Radius::all(5.0f));
    EXPECT_FLOAT_EQ(cover.border.width, 0.0f);
}

}  // namespace
}  // namespace gui_widget::pick_list
