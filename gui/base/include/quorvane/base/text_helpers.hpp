#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// What a multi-line editor's text becomes before the application keeps it: CR LF and lone CR
// become LF, control characters other than TAB and LF are dropped, each ill-formed UTF-8
// sequence becomes one U+FFFD, and at most 1,000,000 characters are kept (the rest is dropped
// without notice).
std::string sanitize_text(std::string_view text);

// A measured value for a log field: "unknown", or the value rounded to a whole number (halves
// away from zero), 59.94 → "60".
std::string optional_number_text(std::optional<float> value);

}  // namespace quorvane
