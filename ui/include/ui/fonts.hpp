#pragma once
// The five fonts carried in the binary and their registration with the text engine.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace ui::fonts {

struct File {
    std::string_view name;  // "OpenSans-Regular.ttf", ..., "icons.ttf"
    std::span<const std::uint8_t> bytes;
};

// Open Sans regular, italic, semibold, semibold italic, then the icon font.
[[nodiscard]] std::span<const File> embedded();

// Registers font files with the text engine; must run before the first paragraph is built
// (later calls still work but rebuild the engine's font map). Fails with a reason.
tl::expected<void, std::string> load(std::span<const std::uint8_t> bytes);
// Registers `embedded()` once; safe to call repeatedly.
void load_embedded();

}  // namespace ui::fonts
