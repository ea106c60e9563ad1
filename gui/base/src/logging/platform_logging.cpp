// SDL's and GLib's own log output, forwarded into the facility under targets of their own, so the
// facility's filters decide what is kept and the quiet platform components' directives apply.
#include <cstdint>
#include <mutex>
#include <string>

#include <SDL.h>
#include <glib.h>

#include "logging/logger_internal.hpp"

namespace quorvane::log::detail {
namespace {

Level from_sdl_priority(SDL_LogPriority priority) {
    switch (priority) {
        case SDL_LOG_PRIORITY_VERBOSE:
            return Level::Trace;
        case SDL_LOG_PRIORITY_DEBUG:
            return Level::Debug;
        case SDL_LOG_PRIORITY_INFO:
            return Level::Info;
        case SDL_LOG_PRIORITY_WARN:
            return Level::Warn;
        default:
            return Level::Error;
    }
}

Level from_glib_level(GLogLevelFlags flags) {
    if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) {
        return Level::Error;
    }
    if ((flags & G_LOG_LEVEL_WARNING) != 0) {
        return Level::Warn;
    }
    if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) {
        return Level::Info;
    }
    return Level::Debug;
}

void forward_sdl(void* /*unused*/, int category, SDL_LogPriority priority, const char* message) {
    const std::string_view target = sdl_log_target(category);
    dispatch(from_sdl_priority(priority), target, message == nullptr ? "" : message, {}, {}, 0);
}

std::string_view field_text(const GLogField& field) {
    if (field.value == nullptr) {
        return {};
    }
    const auto* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string_view(text)
                            : std::string_view(text, static_cast<std::size_t>(field.length));
}

// The last GLib line and how many identical ones followed it: a library that fails the same way
// in a loop (GTK's chooser saving its settings without a session bus, some thirty times) is
// logged once, and once more with the count when another line comes or logging ends.
struct GlibRepeats {
    std::mutex mutex;
    Level level = Level::Info;
    std::string target;
    std::string message;
    std::uint64_t more = 0;
};

GlibRepeats& glib_repeats() {
    static GlibRepeats repeats;
    return repeats;
}

// Under the lock: the count of the lines held back, if any.
void log_held_back_repeats(GlibRepeats& repeats) {
    if (repeats.more > 0) {
        const Field count("more_times", repeats.more);
        dispatch(repeats.level, repeats.target, repeats.message, std::span(&count, 1), {}, 0);
        repeats.more = 0;
    }
}

GLogWriterOutput forward_glib(GLogLevelFlags flags, const GLogField* fields, gsize count,
                              gpointer /*unused*/) {
    std::string_view domain;
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (key == "GLIB_DOMAIN") {
            domain = field_text(fields[i]);
        } else if (key == "MESSAGE") {
            message = field_text(fields[i]);
        }
    }
    const Level level = from_glib_level(flags);
    std::string target = glib_log_target(domain);
    GlibRepeats& repeats = glib_repeats();
    const std::lock_guard lock(repeats.mutex);
    if (level == repeats.level && target == repeats.target && message == repeats.message) {
        ++repeats.more;
        return G_LOG_WRITER_HANDLED;
    }
    log_held_back_repeats(repeats);
    dispatch(level, target, message, {}, {}, 0);
    repeats.level = level;
    repeats.target = std::move(target);
    repeats.message = message;
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

std::string_view sdl_log_target(int category) {
    switch (category) {
        case SDL_LOG_CATEGORY_APPLICATION:
            return "sdl::application";
        case SDL_LOG_CATEGORY_ERROR:
            return "sdl::error";
        case SDL_LOG_CATEGORY_ASSERT:
            return "sdl::assert";
        case SDL_LOG_CATEGORY_SYSTEM:
            return "sdl::system";
        case SDL_LOG_CATEGORY_AUDIO:
            return "sdl::audio";
        case SDL_LOG_CATEGORY_VIDEO:
            return "sdl::video";
        case SDL_LOG_CATEGORY_RENDER:
            return "sdl::render";
        case SDL_LOG_CATEGORY_INPUT:
            return "sdl::input";
        case SDL_LOG_CATEGORY_TEST:
            return "sdl::test";
        default:
            return "sdl";
    }
}

std::string glib_log_target(std::string_view domain) {
    // GIO holds the desktop-bus client the file dialogs' portal talks through.
    if (domain == "GLib-GIO") {
        return "gio";
    }
    if (domain.empty() || domain == "GLib") {
        return "glib";
    }
    std::string target = "glib::";
    for (const char c : domain) {
        target += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c == '-' ? '_' : c;
    }
    return target;
}

void log_glib_repeats() {
    GlibRepeats& repeats = glib_repeats();
    const std::lock_guard lock(repeats.mutex);
    log_held_back_repeats(repeats);
}

void route_platform_logging() {
    // SDL drops messages below its own per-category priority before the output sees them; the
    // facility's filters decide instead.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_VERBOSE);
    SDL_LogSetOutputFunction(forward_sdl, nullptr);
    g_log_set_writer_func(forward_glib, nullptr, nullptr);
}

}  // namespace quorvane::log::detail
