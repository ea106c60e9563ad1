#include <algorithm>

#include <quorvane/app/switches.hpp>

namespace quorvane {

bool usb_switched_off(bool no_usb_variable_present, std::span<const std::string_view> arguments) {
    if (no_usb_variable_present) {
        return true;
    }
    const auto after_program = arguments.empty() ? arguments : arguments.subspan(1);
    return std::find(after_program.begin(), after_program.end(), no_usb_argument) !=
           after_program.end();
}

}  // namespace quorvane
