#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include <SDL.h>
#include <fmt/format.h>

#include <ui/runtime/display.hpp>

namespace ui::runtime {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// SDL_VIDEODRIVER names the driver: alone, or in its comma-separated list.
bool asked_for(std::string_view driver) {
    const auto asked = variable("SDL_VIDEODRIVER");
    if (!asked) {
        return false;
    }
    std::string_view rest = *asked;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (same_name(rest.substr(0, comma), driver)) {
            return true;
        }
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return false;
}

// Drivers that show nothing to anyone.
bool draws_nowhere(std::string_view driver) {
    return same_name(driver, "offscreen") || same_name(driver, "dummy") ||
           same_name(driver, "evdev");
}

}  // namespace

std::string no_display_text(const NoDisplay& error) {
    if (error.x_display && error.wayland_display) {
        return fmt::format(
            "no display to show windows on: neither the X display \"{}\" nor the Wayland display "
            "\"{}\" could be opened",
            *error.x_display, *error.wayland_display);
    }
    if (error.x_display) {
        return fmt::format(
            "no display to show windows on: the X display \"{}\" could not be opened",
            *error.x_display);
    }
    if (error.wayland_display) {
        return fmt::format(
            "no display to show windows on: the Wayland display \"{}\" could not be opened",
            *error.wayland_display);
    }
    return "no display to show windows on: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

std::optional<NoDisplay> unseen_video_driver() {
    const char* name = SDL_GetCurrentVideoDriver();
    const std::string driver = name != nullptr ? name : "";
    if (!driver.empty() && !(draws_nowhere(driver) && !asked_for(driver))) {
        return std::nullopt;
    }
    return NoDisplay{variable("DISPLAY"), variable("WAYLAND_DISPLAY"), driver};
}

namespace {

// Whether a local X server listens for DISPLAY (":N" or ":N.S"): its socket is there.
bool local_x_server_listens(const std::optional<std::string>& display) {
    if (!display || !display->starts_with(':')) {
        return false;
    }
    const std::string number = display->substr(1, display->find('.') - 1);
    if (number.empty() || !std::all_of(number.begin(), number.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return false;
    }
    std::error_code error;
    return std::filesystem::exists("/tmp/.X11-unix/X" + number, error);
}

// An X server that resets when its last client leaves turns connections away for the moment of
// its reset, as when another program's last window closes just before this start: a server
// that listens is asked again for a while before the start gives up on it.
constexpr int reset_attempts = 40;
constexpr auto reset_pause = std::chrono::milliseconds(50);

}  // namespace

tl::expected<void, NoDisplay> check_display() {
    // Left open for the runtime, which takes it over: a second start of the video subsystem
    // costs time, and on an X server that resets when its last client leaves, closing the
    // connection here would start a reset the runtime's own connection then runs into.
    const bool may_retry =
        !variable("SDL_VIDEODRIVER") && local_x_server_listens(variable("DISPLAY"));
    for (int attempt = 1;; ++attempt) {
        NoDisplay error{variable("DISPLAY"), variable("WAYLAND_DISPLAY"), {}};
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (variable("SDL_VIDEODRIVER")) {
                // A driver the user named that will not start is the run's failure to report
                // (and the graphics fallback's to record), not a missing display.
                return {};
            }
            error.detail = SDL_GetError();
        } else if (auto unseen = unseen_video_driver()) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            error = std::move(*unseen);
        } else {
            return {};
        }
        if (!may_retry || attempt == reset_attempts) {
            return tl::unexpected(std::move(error));
        }
        std::this_thread::sleep_for(reset_pause);
    }
}

}  // namespace ui::runtime
