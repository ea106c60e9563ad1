/*
 * Turns chart frequencies into short labels and estimates the room they take. The decimal counts
 * come first, from label_decimals or value_decimals, and feed the formatter, which picks plain or
 * "k" notation; frequency_label_text then trims the result. Widths are estimated from a small
 * per-character table rather than from a font, and spacing builds on them. The functions share no
 * mutable state.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/widget/chart/labels.hpp>
#include <unicode_text/utf8.hpp>

namespace quorvane::widget::chart {
namespace {

constexpr float label_text_size = 14.0F;

// Fixed-point text of the exact single-precision value, rounded to nearest (ties to even).
std::string fixed(float value, std::size_t decimals) {
    std::array<char, 512> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.*f",
                                     static_cast<int>(decimals), static_cast<double>(value));
    if (length < 0) {
        return {};
    }
    // snprintf returns the length the full text would need, so the clamp keeps the string inside
    // the buffer and leaves out the terminator.
    return {buffer.data(), std::min(static_cast<std::size_t>(length), buffer.size() - 1)};
}

float character_width(char32_t c) {
    if (c >= U'0' && c <= U'9') {
        return 0.572F;
    }
    switch (c) {
        case U'-':
            return 0.322F;
        case U'k':
            return 0.525F;
        case U'.':
            return 0.263F;
        default:
            return 0.6F;
    }
}

}  // namespace

std::string format_frequency_value(float value, std::size_t decimals, std::size_t kilo_decimals) {
    std::string plain = fixed(value, decimals);
    char* end = nullptr;
    const float read = std::strtof(plain.c_str(), &end);
    // The choice rests on the rounded text, not on value: 999.96 with one decimal prints as
    // "1000.0", so it becomes "1.0k" when kilo_decimals is 1.
    if (end != plain.c_str() && read < 1000.0F) {
        return plain;
    }
    return fixed(value / 1000.0F, kilo_decimals) + "k";
}

std::string frequency_label_text(float value, std::size_t decimals, std::size_t kilo_decimals) {
    std::string text = format_frequency_value(value, decimals, kilo_decimals);
    if (text.empty()) {
        return text;
    }
    // The suffix comes off first so that the zeros before it can be trimmed: "1.50k" ends as
    // "1.5k".
    const bool kilo = text.back() == 'k';
    if (kilo) {
        text.pop_back();
    }
    // Without a point the zeros are significant, so "100" stays whole.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') {
            text.pop_back();
        }
        while (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
    }
    if (kilo) {
        text.push_back('k');
    }
    return text;
}

std::size_t decimals_needed(double x) {
    if (x == 0.0) {
        return 0;
    }
    constexpr std::array<double, 6> powers{1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0};
    for (std::size_t k = 0; k < powers.size(); ++k) {
        const double y = x * powers[k];
        const double r = std::round(y);
        // A rounded value of zero is refused, or 0.001 would pass at k = 0 and lose its digits; it
        // gives 3 instead.
        if (r != 0.0 && std::abs(y - r) < 0.01) {
            return k;
        }
    }
    return 6;
}

// Fills both counts, for either notation: 1500 gives 0 plain and 1 kilo decimal.
Decimals label_decimals(double x) {
    return {decimals_needed(x), decimals_needed(x / 1000.0)};
}

Decimals value_decimals(float v) {
    const double wide = static_cast<double>(v);
    return {wide < 1000.0 ? decimals_needed(wide) : 0,
            wide >= 1000.0 ? decimals_needed(wide / 1000.0) : 0};
}

float label_width(std::string_view text) {
    float sum = 0.0F;
    std::size_t i = 0;
    while (i < text.size()) {
        const unicode_text::Decoded d = unicode_text::decode_utf8(text, i);
        const auto lead = static_cast<unsigned char>(text[i]);
        // Multi-byte characters all take the default width.
        sum += character_width(d.length == 1 ? static_cast<char32_t>(lead) : U'\uFFFD');
        i += d.length;
    }
    return sum * label_text_size;
}

float label_spacing(std::string_view a, std::string_view b) {
    // Half of each width plus a gap of 10, at least 35: two "100" labels need about 34.02, so they
    // get 35.
    return std::max(0.5F * (label_width(a) + label_width(b)) + 10.0F, 35.0F);
}

std::vector<ui::Rectangle> covered_label_boxes(const ui::Rectangle& cover,
                                               const std::vector<ui::Rectangle>& boxes) {
    std::vector<ui::Rectangle> out;
    for (const auto& box : boxes) {
        const float left = std::fmax(box.x, cover.x);
        const float right = std::fmin(box.x + box.width, cover.x + cover.width);
        const float top = std::fmax(box.y, cover.y);
        const float bottom = std::fmin(box.y + box.height, cover.y + cover.height);
        // Strict comparisons leave out boxes that only touch the cover.
        if (left < right && top < bottom) {
            // Emits the whole box grown by 1 on every side, not the overlap.
            out.push_back({box.x - 1.0F, box.y - 1.0F, box.width + 2.0F, box.height + 2.0F});
        }
    }
    return out;
}

}  // namespace quorvane::widget::chart
