#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// The process switches, read once on the main thread before the GUI runs.
namespace quorvane {

inline constexpr std::string_view no_usb_argument = "--no-usb";

// True when `QUORVANE_NO_USB` is present or any argument after the program path is exactly
// "--no-usb".
bool usb_switched_off(bool no_usb_variable_present, std::span<const std::string_view> arguments);

// What the command line asks for, decided by the first argument that is not a run switch.
struct RunProgram {};
struct ShowHelp {};
struct ShowVersion {};
// An option the program does not know, or an argument where it takes none.
struct UnknownArgument {
    std::string argument;
    bool is_option = true;
};
using CommandLine = std::variant<RunProgram, ShowHelp, ShowVersion, UnknownArgument>;

// Reads the arguments after the program path: --no-usb and --graphics-retried run the program,
// -h and --help ask for the usage, --version for the version; "--" ends the options.
CommandLine read_command_line(std::span<const std::string_view> arguments);

// The exit status of a command line the program does not take, as Linux programs have it.
inline constexpr int usage_error_status = 2;

// An answer that ends the process before anything starts: the text for standard output or
// standard error, and the exit status.
struct CommandLineAnswer {
    std::string out;
    std::string err;
    int status = 0;
};

// The answer to a command line that does not run the program; none when it runs.
std::optional<CommandLineAnswer> answer_command_line(const CommandLine& command_line,
                                                     std::string_view version_text,
                                                     std::string_view revision);
// The same for this build's version and revision.
std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string_view> arguments);

}  // namespace quorvane
