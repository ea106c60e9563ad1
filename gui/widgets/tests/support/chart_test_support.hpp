/*
 * Gives chart tests a toolbar with a fixed size and fixed colours, so layout and pixels do not
 * depend on real toolbar contents. The button and the menu work alike: a left press inside their
 * bounds publishes the message they were built with and captures the event. The toolbar creates
 * the menu whenever it is asked for its overlay, from a rectangle and message given at
 * construction. Neither class changes its own members after construction, so pressing the button
 * does not open or close the menu.
 */
#pragma once
// A stand-in toolbar for chart tests: a 60 × 20 button publishing one toolbar message, and an
// optional open menu (an overlay) publishing another.

#include <optional>
#include <utility>

#include <quorvane/widget/chart/toolbar_message.hpp>
#include <ui/element.hpp>
#include <ui/overlay.hpp>
#include <ui/widget.hpp>

namespace chart_test {

using quorvane::widget::chart::ChartToolbarMessage;

inline constexpr ui::Size toolbar_size{60.0F, 20.0F};

class Menu final : public ui::overlay::Overlay {
  public:
    Menu(ui::Rectangle bounds, ChartToolbarMessage message)
        : bounds_(bounds), message_(std::move(message)) {}
    // Ignores the size on offer and takes exactly the given bounds, so a test knows beforehand
    // where to press.
    ui::layout::Node layout(const ui::Renderer&, ui::Size) override {
        return ui::layout::Node(bounds_.size()).moved_to(bounds_.position());
    }
    void draw(ui::Renderer& r, const ui::Theme&, const ui::Style&, ui::Layout l,
              ui::Cursor) const override {
        ui::Quad q;
        q.bounds = l.bounds();
        r.fill_quad(q, ui::Color::rgb8(90, 90, 90));
    }
    void update(const ui::Event& event, ui::Layout l, ui::Cursor cursor, const ui::Renderer&,
                ui::Shell& shell) override {
        if (ui::is_left_press(event) && cursor.position_over(l.bounds())) {
            // The message is passed without a move, so the member survives and a second press
            // publishes it again.
            shell.publish(ui::Message::make(message_));
            shell.capture_event();
        }
    }

  private:
    ui::Rectangle bounds_;
    ChartToolbarMessage message_;
};

class Toolbar final : public ui::Widget {
  public:
    explicit Toolbar(ChartToolbarMessage press,
                     std::optional<std::pair<ui::Rectangle, ChartToolbarMessage>> menu = {})
        : press_(std::move(press)), menu_(std::move(menu)) {}
    ui::Sizing size() const override {
        return {ui::Length::fixed(toolbar_size.width), ui::Length::fixed(toolbar_size.height)};
    }
    // Ignores the limits too: the node is 60 by 20 even where less room is offered, in agreement
    // with `size()`.
    ui::layout::Node layout(ui::Tree&, const ui::Renderer&, const ui::Limits&) override {
        return ui::layout::Node(toolbar_size);
    }
    void draw(const ui::Tree&, ui::Renderer& r, const ui::Theme&, const ui::Style&, ui::Layout l,
              ui::Cursor, const ui::Rectangle&) const override {
        ui::Quad q;
        q.bounds = l.bounds();
        q.border.radius = ui::Radius::all(3.0F);
        r.fill_quad(q, ui::Color::rgb8(70, 70, 70));
    }
    void update(ui::Tree&, const ui::Event& event, ui::Layout l, ui::Cursor cursor,
                const ui::Renderer&, ui::Shell& shell, const ui::Rectangle&) override {
        if (ui::is_left_press(event) && cursor.position_over(l.bounds())) {
            shell.publish(ui::Message::make(press_));
            shell.capture_event();
        }
    }
    std::optional<ui::overlay::Element> overlay(ui::Tree&, ui::Layout, const ui::Renderer&,
                                                const ui::Rectangle&, ui::Vector translation,
                                                ui::Size) override {
        // Without a menu rectangle there is no overlay at all, rather than an empty one.
        if (!menu_) {
            return std::nullopt;
        }
        // The rectangle is shifted by the translation handed in, so a menu at (10, 30) with a
        // translation of (0, -5) opens at (10, 25). `menu_` itself stays unshifted, so repeated
        // calls do not add up.
        return ui::overlay::Element(Menu(menu_->first + translation, menu_->second));
    }

  private:
    ChartToolbarMessage press_;
    std::optional<std::pair<ui::Rectangle, ChartToolbarMessage>> menu_;
};

}  // namespace chart_test
