// The rows, cards and text roles every page of the telemetry window is built from.
#pragma once

#include <string>
#include <string_view>

#include <ui/element.hpp>

namespace quorvane::screen::telemetry::dsp_health {

// The four text colours of the pages: default for values, muted for explanations and absent
// values, warning for a caution, danger for a value that signals a fault.
enum class Role : std::uint8_t { Default, Muted, Warning, Danger };

struct StyledText {
    std::string text;
    Role role = Role::Default;
    friend bool operator==(const StyledText&, const StyledText&) = default;
};

inline constexpr float label_width = 180.0f;

[[nodiscard]] ui::Element styled_text(StyledText text);
[[nodiscard]] ui::Element role_text(std::string text, Role role);
// A raw byte dump in the monospace family.
[[nodiscard]] ui::Element monospace_text(std::string text);

// The label with a colon in a 180-wide muted cell, then the value.
[[nodiscard]] ui::Element labelled_row(std::string_view label, ui::Element value);
[[nodiscard]] ui::Element labelled_row(std::string_view label, StyledText value);
// A titled card filling the width.
[[nodiscard]] ui::Element section(std::string_view title, ui::Element content);
// A semibold heading over one element.
[[nodiscard]] ui::Element subsection(std::string_view heading, ui::Element content);

// "0.500000   (-6.0 dBFS)", the silent and below-the-floor forms, "NaN   (not a number)".
[[nodiscard]] std::string peak_text(float peak);

// "Yes" or "No".
[[nodiscard]] std::string_view yes_no(bool value);

// Numbers the way the pages print them in every locale.
[[nodiscard]] std::string fixed(double value, int decimals);

inline constexpr std::string_view no_decoded_telemetry =
    "No decoded telemetry to show; see the Wire tab for why the frame is missing.";

}  // namespace quorvane::screen::telemetry::dsp_health
