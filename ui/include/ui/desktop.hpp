#pragma once
// Hands an address to the desktop (its browser or mail program).

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace ui::desktop {

// Asks the desktop to open the address; the error says why it could not be handed over. It does
// not wait for the program that opens it.
tl::expected<void, std::string> open_url(std::string_view url);

}  // namespace ui::desktop
