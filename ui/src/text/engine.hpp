#pragma once
// The text engine behind paragraphs: one Pango font map and context for the process,
// used on the GUI thread only.

#include <string>

#include <pango/pangocairo.h>

#include <ui/text.hpp>

namespace ui::text {

struct Paragraph::Impl {
    Text text;
    std::vector<Span> spans;
    PangoLayout* layout = nullptr;
    Size min_bounds;
    float line_height = 0.0f;
    Vector offset;  // where the layout's origin sits inside the bounds (alignment)
    // The layout's ink and logical boxes in pixels, as each frame's recording asks for them.
    PangoRectangle ink_pixels{};
    PangoRectangle logical_pixels{};

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();
};

namespace engine {
// Created on first use, after the registered fonts.
[[nodiscard]] PangoContext* context();
// Drops the context so that the next use sees newly registered fonts.
void reset();
[[nodiscard]] std::string& default_family();
}  // namespace engine

}  // namespace ui::text
