// Escaping text for a line of its own kind (a log line, a debug text, a reader's failure): line
// feed, carriage return and tab always as \n, \r and \t; the rest as the rules say.
#pragma once

#include <string>
#include <string_view>

namespace unicode_text {

struct EscapeRules {
    bool quotes = true;       // '"' and '\' behind a backslash
    bool controls = true;     // the other C0 controls and DEL as \u{x} (NUL as `nul_short` says)
    bool nul_short = true;    // NUL as \0 rather than \u{0}
    bool c1_controls = true;  // U+0080 to U+009F as \u{x} as well
    // Ill-formed bytes as U+FFFD (`to_valid_utf8`), so the output is UTF-8 whatever came in;
    // left off, they pass through as they are.
    bool ill_formed_replaced = false;
};

void append_escaped(std::string& out, std::string_view text, const EscapeRules& rules);

// The text between double quotes, escaped by the rules.
std::string quoted(std::string_view text, const EscapeRules& rules);

}  // namespace unicode_text
