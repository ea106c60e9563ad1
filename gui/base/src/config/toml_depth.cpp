#include "toml_depth.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvane::config {
namespace {

// The bytes a string's scan must look at: its quote, the line feed and, in a basic string, the
// backslash. Every other byte is passed over in bulk (the texts are mostly strings).
using Stops = std::array<bool, 256>;

constexpr Stops stops_of(char quote) {
    Stops stops{};
    stops[static_cast<unsigned char>(quote)] = true;
    stops['\n'] = true;
    if (quote == '"') {
        stops['\\'] = true;
    }
    return stops;
}

constexpr Stops basic_stops = stops_of('"');
constexpr Stops literal_stops = stops_of('\'');

// Reads a TOML text only as far as its nesting goes: strings and comments are skipped the way
// the parser skips them, so no dot or bracket inside them counts.
class DepthScanner {
  public:
    DepthScanner(std::string_view text, std::size_t value_limit)
        : text_(text), value_limit_(value_limit) {}

    TomlScan run() {
        // The parser skips a byte-order mark at the very start, and only there.
        if (starts_with("\xEF\xBB\xBF")) {
            i_ = 3;
        }
        while (i_ < text_.size() && !stopped()) {
            step();
        }
        return result_;
    }

  private:
    struct Open {
        char bracket;       // '[' or '{'
        std::size_t level;  // array: its elements' level; inline table: the table's own level
    };

    [[nodiscard]] bool stopped() const {
        return result_.depth > toml_depth_limit || result_.values > value_limit_ ||
               result_.refused_character_line.has_value();
    }

    void reach(std::size_t level) {
        if (level > result_.depth) {
            result_.depth = level;
            result_.depth_line = line_;
        }
    }

    void count(std::size_t values) { result_.values += values; }

    void refuse() { result_.refused_character_line = line_; }

    // Outside strings and comments only printable ASCII, blanks and line breaks are TOML.
    [[nodiscard]] static bool token_byte(char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte < 0x7F) || c == '\t' || c == '\r' || c == '\n';
    }

    [[nodiscard]] static bool digit(char c) { return c >= '0' && c <= '9'; }

    [[nodiscard]] static bool key_start(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '"' || c == '\'';
    }

    [[nodiscard]] static bool blank_or_line_break(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    [[nodiscard]] static bool non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

    // After a backslash in a multi-line basic string (at `i_`, past the backslash): the parser
    // tests the escaped character, and after a line-ending backslash every character up to the
    // first one it keeps, with a whitespace table that is broken for many non-ASCII characters.
    void skip_multi_line_escape() {
        if (i_ >= text_.size()) {
            return;
        }
        if (non_ascii(text_[i_])) {
            refuse();
            return;
        }
        if (!blank_or_line_break(text_[i_])) {
            ++i_;
            return;
        }
        while (i_ < text_.size() && blank_or_line_break(text_[i_])) {
            line_ += text_[i_] == '\n' ? 1U : 0U;
            ++i_;
        }
        if (i_ < text_.size() && non_ascii(text_[i_])) {
            refuse();
        }
    }

    [[nodiscard]] bool starts_with(std::string_view s) const {
        return text_.substr(i_, s.size()) == s;
    }

    void skip_to_stop(const Stops& stops, char quote) {
        const char* const data = text_.data();
        const std::size_t size = text_.size();
        std::size_t i = i_;
        // Eight bytes at a time while none of them is the quote, a line feed or a backslash (a
        // literal string's backslash only costs the bulk pass a stop).
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        const auto has_byte = [](std::uint64_t word, char c) {
            const std::uint64_t x = word ^ (ones * static_cast<unsigned char>(c));
            return ((x - ones) & ~x & highs) != 0;
        };
        while (i + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            if (has_byte(word, quote) || has_byte(word, '\n') || has_byte(word, '\\')) {
                break;
            }
            i += 8;
        }
        while (i < size && !stops[static_cast<unsigned char>(data[i])]) {
            ++i;
        }
        i_ = i;
    }

    // From an opening quote to past the closing one; a line end closes a one-line string
    // (the parser refuses it there, so nothing after it is read).
    void skip_string() {
        const char quote = text_[i_];
        const bool basic = quote == '"';
        const Stops& stops = basic ? basic_stops : literal_stops;
        const std::string_view triple = basic ? R"(""")" : "'''";
        if (starts_with(triple)) {
            i_ += 3;
            while (i_ < text_.size()) {
                skip_to_stop(stops, quote);
                if (i_ >= text_.size()) {
                    return;
                }
                const char c = text_[i_];
                if (basic && c == '\\') {
                    ++i_;
                    skip_multi_line_escape();
                    if (stopped()) {
                        return;
                    }
                    continue;
                }
                if (starts_with(triple)) {
                    i_ += 3;
                    // Up to two more quotes belong to the string's content.
                    for (int k = 0; k < 2 && i_ < text_.size() && text_[i_] == quote; ++k) {
                        ++i_;
                    }
                    return;
                }
                line_ += c == '\n' ? 1U : 0U;
                ++i_;
            }
            return;
        }
        ++i_;
        while (i_ < text_.size()) {
            skip_to_stop(stops, quote);
            if (i_ >= text_.size() || text_[i_] == '\n') {
                return;
            }
            const char c = text_[i_];
            if (basic && c == '\\' && i_ + 1 < text_.size() && text_[i_ + 1] != '\n') {
                i_ += 2;
                continue;
            }
            ++i_;
            if (c == quote) {
                return;
            }
        }
    }

    void skip_comment() {
        const auto end = text_.find('\n', i_);
        i_ = end == std::string_view::npos ? text_.size() : end;
    }

    // `[a.b]` or `[[a.b]]` at the start of a line. An array of tables adds a level for its
    // element; so does each earlier part that may name one: any part at a position where an
    // earlier `[[…]]` header ended (names are not compared, so this can only overcount).
    void table_header() {
        const bool array = starts_with("[[");
        i_ += array ? 2 : 1;
        // toml++ asserts that a header's key starts here rather than reporting an error.
        while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t')) {
            ++i_;
        }
        if (i_ < text_.size() && !key_start(text_[i_]) && text_[i_] != ']') {
            refuse();
            return;
        }
        std::size_t parts = 1;
        while (i_ < text_.size() && text_[i_] != '\n' && text_[i_] != ']') {
            const char c = text_[i_];
            if (!token_byte(c)) {
                refuse();
                return;
            }
            if (c == '"' || c == '\'') {
                skip_string();
                continue;
            }
            parts += c == '.' ? 1U : 0U;
            ++i_;
        }
        std::size_t level = parts + (array ? 1U : 0U);
        for (std::size_t part = 1; part < parts && part < array_ends_.size(); ++part) {
            level += array_ends_[part] ? 1U : 0U;
        }
        if (array && level <= toml_depth_limit) {
            array_ends_.resize(std::max(array_ends_.size(), parts + 1));
            array_ends_[parts] = true;
        }
        table_level_ = level;
        reach(level);
        count(parts + (array ? 1U : 0U));
        in_key_ = false;
    }

    void start_key() {
        in_key_ = true;
        key_parts_ = 1;
    }

    [[nodiscard]] std::size_t container_level() const {
        return open_.empty() ? table_level_ : open_.back().level;
    }

    void step() {
        const char c = text_[i_];
        if (c == '\n') {
            in_bare_value_ = false;
            ++line_;
            ++i_;
            if (open_.empty()) {
                at_line_start_ = true;
                start_key();
            }
            return;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            // After a value, toml++ reads a space and a digit on as a date-time's time and then
            // asserts that more of it follows, rather than reporting an error: a time has two
            // digits.
            if (c == ' ' && in_bare_value_ && !in_key_ && i_ + 1 < text_.size() &&
                digit(text_[i_ + 1]) && !(i_ + 2 < text_.size() && digit(text_[i_ + 2]))) {
                refuse();
                return;
            }
            in_bare_value_ = false;
            ++i_;
            return;
        }
        if (!token_byte(c)) {
            refuse();
            return;
        }
        const bool line_start = at_line_start_;
        at_line_start_ = false;
        if (c == '#') {
            in_bare_value_ = false;
            skip_comment();
            return;
        }
        if (c == '"' || c == '\'') {
            // A quote glued to a value is no string to toml++: it reads on through the value's
            // characters, testing each one with its broken whitespace table.
            if (!in_key_ && in_bare_value_) {
                refuse();
                return;
            }
            skip_string();
            return;
        }
        if (line_start && open_.empty() && c == '[') {
            table_header();
            return;
        }
        if (in_key_) {
            if (c == '.') {
                ++key_parts_;
            } else if (c == '=') {
                in_key_ = false;
                value_level_ = container_level() + key_parts_;
                reach(value_level_);
                count(key_parts_);
            } else if (c == '}' && !open_.empty() && open_.back().bracket == '{') {
                // An empty inline table ends where its first key would start: what follows is
                // the enclosing value's end, not a key.
                open_.pop_back();
                in_key_ = false;
            }
            ++i_;
            return;
        }
        // toml++ asserts that a digit follows a date-time's `T` rather than reporting an error.
        if ((c == 'T' || c == 't') && i_ > 0 && digit(text_[i_ - 1]) &&
            !(i_ + 1 < text_.size() && digit(text_[i_ + 1]))) {
            refuse();
            return;
        }
        // toml++ reads a bracket glued to a value as part of the value, as it does a quote.
        if (in_bare_value_ && (c == '[' || c == '{')) {
            refuse();
            return;
        }
        switch (c) {
            case '[': {
                const std::size_t level =
                    (!open_.empty() && open_.back().bracket == '[' ? open_.back().level
                                                                   : value_level_) +
                    1;
                open_.push_back({'[', level});
                reach(level);
                count(1);  // its first element, if any
                break;
            }
            case '{': {
                const std::size_t level = !open_.empty() && open_.back().bracket == '['
                                              ? open_.back().level
                                              : value_level_;
                open_.push_back({'{', level});
                start_key();
                break;
            }
            case '}':
                // Where an array expects a value, toml++ asserts rather than reporting an error.
                if (!open_.empty() && open_.back().bracket == '[') {
                    refuse();
                    return;
                }
                [[fallthrough]];
            case ']':
                if (!open_.empty()) {
                    open_.pop_back();
                }
                break;
            case ',':
                if (!open_.empty() && open_.back().bracket == '{') {
                    start_key();
                } else if (!open_.empty()) {
                    count(1);
                }
                break;
            default:
                in_bare_value_ = true;
                ++i_;
                return;
        }
        in_bare_value_ = false;
        ++i_;
    }

    std::string_view text_;
    std::size_t value_limit_;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    TomlScan result_;
    std::vector<Open> open_;
    std::vector<bool> array_ends_;  // [n]: some `[[…]]` header of n parts was met
    std::size_t table_level_ = 0;
    std::size_t key_parts_ = 1;
    std::size_t value_level_ = 0;
    bool in_key_ = true;
    bool in_bare_value_ = false;  // inside a value that is no string, array or table
    bool at_line_start_ = true;
};

}  // namespace

TomlScan scan_toml(std::string_view text, std::size_t value_limit) {
    return DepthScanner(text, value_limit).run();
}

}  // namespace quorvane::config
