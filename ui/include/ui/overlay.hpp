#pragma once
// Overlays: content drawn above the widget tree (menus, tooltips, toasts), in layers ordered
// by their layering index. They receive events before the widgets beneath them.

#include <memory>
#include <optional>
#include <vector>

#include <ui/event.hpp>
#include <ui/layout.hpp>
#include <ui/message.hpp>
#include <ui/mouse.hpp>
#include <ui/operation.hpp>
#include <ui/renderer.hpp>
#include <ui/shell.hpp>
#include <ui/theme.hpp>

namespace ui::overlay {

class Element;

class Overlay {
  public:
    virtual ~Overlay() = default;
    Overlay() = default;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

  protected:
    // Records are built by value and moved into their element.
    Overlay(Overlay&&) = default;
    Overlay& operator=(Overlay&&) = default;

  public:
    // `bounds` is the window area available to overlays; the node carries its absolute place.
    virtual layout::Node layout(const Renderer& renderer, Size bounds) = 0;
    virtual void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout,
                      Cursor cursor) const = 0;
    virtual void operate(Layout layout, const Renderer& renderer, operation::Operation& operation) {
        (void)layout, (void)renderer, (void)operation;
    }
    virtual void update(const Event& event, Layout layout, Cursor cursor, const Renderer& renderer,
                        Shell& shell) {
        (void)event, (void)layout, (void)cursor, (void)renderer, (void)shell;
    }
    [[nodiscard]] virtual mouse::Interaction mouse_interaction(Layout layout, Cursor cursor,
                                                               const Renderer& renderer) const {
        (void)layout, (void)cursor, (void)renderer;
        return mouse::Interaction::None;
    }
    // Whether the pointer counts as over this overlay (default: over its bounds).
    [[nodiscard]] virtual bool is_over(Layout layout, const Renderer& renderer, Point point) const {
        (void)renderer;
        return layout.bounds().contains(point);
    }
    // Overlays of an overlay (a sub-menu).
    virtual std::optional<Element> overlay(Layout layout, const Renderer& renderer);
    // Layering index: ordinary overlays 1.0; higher indices lie on top.
    [[nodiscard]] virtual float index() const { return 1.0f; }
};

class Element {
  public:
    explicit Element(std::unique_ptr<Overlay> overlay) : overlay_(std::move(overlay)) {}
    // Constrained to overlays, so it never competes with the move constructor.
    template <class O>
    // NOLINTNEXTLINE(bugprone-forwarding-reference-overload)
    requires std::is_base_of_v<Overlay, std::decay_t<O>> Element(
        O&& overlay)  // NOLINT: implicit by design
        : overlay_(std::make_unique<std::decay_t<O>>(std::forward<O>(overlay))) {}

    [[nodiscard]] Overlay& get() { return *overlay_; }
    [[nodiscard]] const Overlay& get() const { return *overlay_; }
    [[nodiscard]] Element map(Mapper mapper) &&;

  private:
    std::unique_ptr<Overlay> overlay_;
};

// Several overlays side by side, as one; its index is the highest of its children.
[[nodiscard]] Element group(std::vector<Element> children);

}  // namespace ui::overlay
