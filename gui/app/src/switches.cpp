/*
 * Interprets the command line and works out the program's answer to it. Reading yields one of four
 * outcomes: run, show the help, show the version or reject an argument. Answering turns that into
 * output text, error text and an exit status, or into nothing when the program should run. Whether
 * USB is off is decided apart from this, by usb_switched_off.
 */
#include <algorithm>

#include <fmt/format.h>

#include <quorvane/app/switches.hpp>
#include <quorvane/build_revision.hpp>
#include <quorvane/build_settings.hpp>
#include <quorvane/graphics_fallback/graphics_fallback.hpp>
#include <quorvane/overloaded.hpp>

namespace quorvane {
namespace {

constexpr std::string_view usage = R"(Usage: quorvane [OPTION]...
Edit the stored profiles of Ostrel and Pellow USB audio DSP units.

Options:
      --no-usb     open no USB device: demo units only
  -h, --help       show this help and exit
      --version    show the version and exit

Environment:
  QUORVANE_LOG     the log level: trace, debug, info, warn (the default), error
  QUORVANE_NO_USB  set: the same as --no-usb
  UI_BACKEND       the rendering back-end: default, gl or software
  NO_COLOR         set: the log lines on standard output carry no colours
  DISPLAY, WAYLAND_DISPLAY
                   the X or Wayland display the windows open on

Exit status: 0 when the program ended normally, 1 when it ended with an
error, 2 when the command line is wrong. The manual page (man quorvane) lists
the other variables, the files and every exit status.
)";

}  // namespace

// The variable counts by its presence alone, whatever its value.
bool usb_switched_off(bool no_usb_variable_present, std::span<const std::string_view> arguments) {
    if (no_usb_variable_present) {
        return true;
    }
    // The first argument is the program's name. An empty span is kept as it is, since subspan(1)
    // of it would be undefined.
    const auto after_program = arguments.empty() ? arguments : arguments.subspan(1);
    return std::find(after_program.begin(), after_program.end(), no_usb_argument) !=
           after_program.end();
}

// Goes from left to right and stops at the first argument that decides: "--help --bogus" shows the
// help, while "--bogus --help" reports an error.
CommandLine read_command_line(std::span<const std::string_view> arguments) {
    const auto after_program = arguments.empty() ? arguments : arguments.subspan(1);
    bool options_ended = false;
    for (const std::string_view argument : after_program) {
        if (options_ended) {
            // The program takes no operands, so anything after "--" is refused, even a second
            // "--". It is not called an option there: "-- -x" gives "unexpected argument '-x'".
            return UnknownArgument{std::string(argument), false};
        }
        // Valid but without effect on the outcome, so reading goes on.
        if (argument == no_usb_argument || argument == graphics_fallback::retried_switch) {
            continue;
        }
        if (argument == "--") {
            options_ended = true;
        } else if (argument == "-h" || argument == "--help") {
            return ShowHelp{};
        } else if (argument == "--version") {
            return ShowVersion{};
        } else {
            // A leading dash decides the wording: "-x" is an unknown option, "song.txt" an
            // unexpected argument.
            return UnknownArgument{std::string(argument), argument.starts_with('-')};
        }
    }
    return RunProgram{};
}

// An empty result means that the program should start.
std::optional<CommandLineAnswer> answer_command_line(const CommandLine& command_line,
                                                     std::string_view version_text,
                                                     std::string_view revision) {
    return std::visit(
        Overloaded{
            [](const RunProgram&) -> std::optional<CommandLineAnswer> { return std::nullopt; },
            [](const ShowHelp&) -> std::optional<CommandLineAnswer> {
                return CommandLineAnswer{std::string(usage), {}, 0};
            },
            [&](const ShowVersion&) -> std::optional<CommandLineAnswer> {
                return CommandLineAnswer{
                    fmt::format("Quorvane {} (revision {})\n", version_text, revision), {}, 0};
            },
            [](const UnknownArgument& unknown) -> std::optional<CommandLineAnswer> {
                // The text goes into the error field and the output stays empty, the reverse of
                // help and version.
                return CommandLineAnswer{
                    {},
                    fmt::format("Error: {} '{}'\nTry 'quorvane --help'.\n",
                                unknown.is_option ? "unknown option" : "unexpected argument",
                                unknown.argument),
                    usage_error_status};
            },
        },
        command_line);
}

std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string_view> arguments) {
    return answer_command_line(read_command_line(arguments), build_settings::version_text,
                               build_settings::revision_id);
}

}  // namespace quorvane
