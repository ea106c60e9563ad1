#pragma once
// The application's drop-down selector. Closed, a field shows the selected option's text (or a
// placeholder), shortened with "..." when it does not fit, beside a handle glyph; a press opens
// the toolkit's menu of all options below or above it; the wheel over the field steps through
// the options. The widget never changes the selection: every choice is published through
// `on_select` and the next view passes the new value back.
//
// One non-template core (`PickListBase`) serves every option type; `PickList<T>` adds the
// typed options. An option type is compared with ==; the label function gives its text, in the
// field and in the menu rows alike.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gui_widget/message.hpp>
#include <ui/text.hpp>
#include <ui/widget.hpp>
#include <ui/widget/container.hpp>
#include <ui/widget/menu.hpp>
#include <ui/widget/pick_list.hpp>
#include <ui/widget/wrapper.hpp>

namespace gui_widget::pick_list {

using ui::widget::PickListStatus;
using ui::widget::PickListStyle;
using ui::widget::PickListStyleFn;

// The handle glyph (U+E800 of the icon font).
inline constexpr std::string_view handle_glyph = "\xee\xa0\x80";
// Between the label and the handle.
inline constexpr float handle_gap = 8.0f;

struct PickListState {
    bool is_open = false;
    std::optional<std::size_t> hovered_option;
    ui::widget::menu::State menu_state;
    float menu_width = 0.0f;
    std::vector<ui::text::Cached> option_paragraphs;
    std::string buffer;
    ui::text::Cached label;
    ui::text::Cached ellipsis;
    ui::text::Cached shown_label;
    ui::text::Cached handle;
    // The room beside the handle the shown label was cut for; a new room cuts it anew.
    std::optional<float> cut_room;
};

// `label` shortened to fit `room` beside the handle: up to where the hit tests cut it, trimmed
// of white space and of trailing spaces, commas and full stops, then "...". Nothing when the
// whole label fits.
[[nodiscard]] std::optional<std::string> shortened_label(const ui::Paragraph& label,
                                                         const ui::Paragraph& ellipsis, float room,
                                                         float line_height);

class PickListBase : public ui::Widget {
  public:
    // The settings the typed builders of `PickList<T>` change.
    void set_placeholder(std::string p) { placeholder_ = std::move(p); }
    void set_width(ui::Length w) { width_ = w; }
    void set_padding(ui::Padding p) { padding_ = p; }
    void set_text_size(float s) { text_size_ = s; }
    void set_text_line_height(ui::LineHeight h) { text_line_height_ = h; }
    void set_font(ui::Font f) { font_ = std::move(f); }
    void set_on_open(MessageFactory m) { on_open_ = std::move(m); }
    void set_on_close(MessageFactory m) { on_close_ = std::move(m); }
    void set_style(PickListStyleFn f) { style_ = std::move(f); }
    void set_menu_style(ui::widget::menu::StyleFn f) { menu_style_ = std::move(f); }

    [[nodiscard]] ui::Length width() const { return width_; }
    [[nodiscard]] const ui::Padding& padding() const { return padding_; }
    [[nodiscard]] const std::optional<PickListStatus>& last_status() const { return last_status_; }

    [[nodiscard]] ui::Sizing size() const override { return {width_, ui::Length::shrink()}; }
    [[nodiscard]] ui::Tag tag() const override { return ui::Tag::of<PickListState>(); }
    [[nodiscard]] ui::State state() const override { return ui::State::make(PickListState{}); }
    void diff(ui::Tree& tree) override { tree.children.resize(2); }
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    // The field's label, over the whole field.
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;
    void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor,
                const ui::Renderer& renderer, ui::Shell& shell,
                const ui::Rectangle& viewport) override;
    [[nodiscard]] ui::mouse::Interaction mouse_interaction(
        const ui::Tree& tree, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport,
        const ui::Renderer& renderer) const override;
    std::optional<ui::overlay::Element> overlay(ui::Tree& tree, ui::Layout layout,
                                                const ui::Renderer& renderer,
                                                const ui::Rectangle& viewport,
                                                ui::Vector translation, ui::Size area) override;

  protected:
    PickListBase() = default;
    PickListBase(PickListBase&&) = default;
    PickListBase& operator=(PickListBase&&) = default;

    // What the typed record knows about its options.
    [[nodiscard]] virtual std::size_t option_count() const = 0;
    virtual void write_option(std::size_t index, std::string& out) const = 0;
    // False when nothing is selected.
    virtual bool write_selected(std::string& out) const = 0;
    [[nodiscard]] virtual bool has_selected() const = 0;
    // First and last index whose option equals the selected one.
    [[nodiscard]] virtual std::optional<std::size_t> first_selected() const = 0;
    [[nodiscard]] virtual std::optional<std::size_t> last_selected() const = 0;
    // The first index whose option equals option `index`.
    [[nodiscard]] virtual std::size_t first_equal(std::size_t index) const = 0;
    [[nodiscard]] virtual std::string label(std::size_t index) const = 0;
    [[nodiscard]] virtual ui::Message select(std::size_t index) const = 0;

  private:
    [[nodiscard]] PickListStatus status(const PickListState& state, ui::Layout layout,
                                        ui::Cursor cursor) const;

    std::optional<std::string> placeholder_;
    ui::Length width_ = ui::Length::shrink();
    ui::Padding padding_{5.0f, 10.0f, 5.0f, 10.0f};
    std::optional<float> text_size_;
    std::optional<ui::LineHeight> text_line_height_;
    std::optional<ui::Font> font_;
    MessageFactory on_open_;
    MessageFactory on_close_;
    PickListStyleFn style_ = ui::widget::default_pick_list_style;
    ui::widget::menu::StyleFn menu_style_ = ui::widget::menu::default_style;
    std::optional<PickListStatus> last_status_;
    // Row texts for the menu, by index; lives as long as the record.
    std::function<std::string(std::size_t)> row_label_;
};

template <class T>
class PickList final : public PickListBase {
  public:
    using LabelFn = std::function<std::string(const T&)>;

    // Options borrowed from a table that outlives the record.
    template <class Label, class OnSelect>
    PickList(std::span<const T> options, std::optional<T> selected, Label label_fn,
             OnSelect on_select)
        : options_(options),
          selected_(std::move(selected)),
          label_(std::move(label_fn)),
          on_select_(message_fn<T>(std::move(on_select))) {}
    // Options built by the view for this record.
    template <class Label, class OnSelect>
    PickList(std::vector<T> options, std::optional<T> selected, Label label_fn, OnSelect on_select)
        : owned_(std::make_shared<const std::vector<T>>(std::move(options))),
          options_(*owned_),
          selected_(std::move(selected)),
          label_(std::move(label_fn)),
          on_select_(message_fn<T>(std::move(on_select))) {}
    PickList(PickList&&) noexcept = default;
    PickList& operator=(PickList&&) noexcept = default;

    PickList&& placeholder(std::string p) && {
        return with([&] { set_placeholder(std::move(p)); });
    }
    PickList&& width(ui::Length w) && {
        return with([&] { set_width(w); });
    }
    PickList&& padding(ui::Padding p) && {
        return with([&] { set_padding(p); });
    }
    PickList&& text_size(float s) && {
        return with([&] { set_text_size(s); });
    }
    PickList&& text_line_height(ui::LineHeight h) && {
        return with([&] { set_text_line_height(h); });
    }
    PickList&& font(ui::Font f) && {
        return with([&] { set_font(std::move(f)); });
    }
    template <class M>
    PickList&& on_open(M message) && {
        return with([&] { set_on_open(message_of(std::move(message))); });
    }
    template <class M>
    PickList&& on_close(M message) && {
        return with([&] { set_on_close(message_of(std::move(message))); });
    }
    PickList&& style(PickListStyleFn f) && {
        return with([&] { set_style(std::move(f)); });
    }
    PickList&& menu_style(ui::widget::menu::StyleFn f) && {
        return with([&] { set_menu_style(std::move(f)); });
    }

  protected:
    [[nodiscard]] std::size_t option_count() const override { return options_.size(); }
    void write_option(std::size_t index, std::string& out) const override {
        out += label_(options_[index]);
    }
    bool write_selected(std::string& out) const override {
        if (!selected_) {
            return false;
        }
        out += label_(*selected_);
        return true;
    }
    [[nodiscard]] bool has_selected() const override { return selected_.has_value(); }
    [[nodiscard]] std::optional<std::size_t> first_selected() const override {
        if (selected_) {
            for (std::size_t i = 0; i < options_.size(); ++i) {
                if (options_[i] == *selected_) {
                    return i;
                }
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] std::optional<std::size_t> last_selected() const override {
        if (selected_) {
            for (std::size_t i = options_.size(); i > 0; --i) {
                if (options_[i - 1] == *selected_) {
                    return i - 1;
                }
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] std::size_t first_equal(std::size_t index) const override {
        for (std::size_t i = 0; i < index; ++i) {
            if (options_[i] == options_[index]) {
                return i;
            }
        }
        return index;
    }
    [[nodiscard]] std::string label(std::size_t index) const override {
        return label_(options_[index]);
    }
    [[nodiscard]] ui::Message select(std::size_t index) const override {
        return on_select_(options_[index]);
    }

  private:
    template <class F>
    PickList&& with(F&& f) {
        f();
        return std::move(*this);
    }

    // Shared so a moved record keeps its span valid.
    std::shared_ptr<const std::vector<T>> owned_;
    std::span<const T> options_;
    std::optional<T> selected_;
    LabelFn label_;
    std::function<ui::Message(T)> on_select_;
};

// Deduction: the option type from the table or list.
template <class T, class L, class S>
PickList(std::span<const T>, std::optional<T>, L, S) -> PickList<T>;
template <class T, class L, class S>
PickList(std::vector<T>, std::optional<T>, L, S) -> PickList<T>;

// A pick list inside a styled container of its own: identifier, lengths, padding, alignment,
// clipping and a style behind the field. The field behaves exactly as a plain pick list.
class WrappedPickList final : public ui::widget::Wrapper,
                              public ui::widget::WithContainer<WrappedPickList> {
  public:
    template <class T>
    explicit WrappedPickList(PickList<T> pick_list) : Wrapper(ui::Element(std::move(pick_list))) {}
    WrappedPickList(WrappedPickList&&) = default;
    WrappedPickList& operator=(WrappedPickList&&) = default;

    [[nodiscard]] ui::Sizing size() const override;
    [[nodiscard]] ui::Tag tag() const override { return content().tag(); }
    [[nodiscard]] ui::State state() const override { return content().state(); }
    ui::layout::Node layout(ui::Tree& tree, const ui::Renderer& renderer,
                            const ui::Limits& limits) override;
    void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme,
              const ui::Style& style, ui::Layout layout, ui::Cursor cursor,
              const ui::Rectangle& viewport) const override;
    void operate(ui::Tree& tree, ui::Layout layout, const ui::Renderer& renderer,
                 ui::operation::Operation& operation) override;

  private:
    [[nodiscard]] const PickListBase& field() const {
        return static_cast<const PickListBase&>(content());
    }
};

}  // namespace gui_widget::pick_list
