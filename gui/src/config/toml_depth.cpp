/*
 * Finds an upper bound on the nesting of a TOML text in one forward pass, without recursion and
 * without building a tree. DepthScanner::run() calls step() until the text ends or the limit is
 * passed, and step() moves one shared position over blanks, strings, comments, headers, keys and
 * values. A header sets the base level, the parts of a dotted key add to it, and a stack of open
 * brackets adds the levels inside a value. reach() keeps the deepest level together with its line.
 */
#include "toml_depth.hpp"

#include <algorithm>
#include <vector>

namespace quorvane::config {
namespace {

// Reads a TOML text only as far as its nesting goes: strings and comments are skipped the way
// the parser skips them, so no dot or bracket inside them counts.
class DepthScanner {
  public:
    explicit DepthScanner(std::string_view text) : text_(text) {}

    TomlDepth run() {
        // Stops as soon as the limit is passed, since the text is then refused anyway. A header is
        // counted whole before this test, so the depth can end more than one above the limit;
        // compare with greater-than, not for equality.
        while (i_ < text_.size() && result_.depth <= toml_depth_limit) {
            step();
        }
        return result_;
    }

  private:
    struct Open {
        char bracket;       // '[' or '{'
        std::size_t level;  // array: its elements' level; inline table: the table's own level
    };

    void reach(std::size_t level) {
        // Strictly greater, so the line stays at the first place where the deepest level was met.
        if (level > result_.depth) {
            result_.depth = level;
            result_.line = line_;
        }
    }

    [[nodiscard]] bool starts_with(std::string_view s) const {
        return text_.substr(i_, s.size()) == s;
    }

    // From an opening quote to past the closing one; a line end closes a one-line string
    // (the parser refuses it there, so nothing after it is read).
    void skip_string() {
        const char quote = text_[i_];
        const bool basic = quote == '"';
        const std::string_view triple = basic ? R"(""")" : "'''";
        if (starts_with(triple)) {
            i_ += 3;
            while (i_ < text_.size()) {
                const char c = text_[i_];
                // Only double-quoted strings have escapes; in a single-quoted one the backslash is
                // an ordinary character and must not hide the closing quotes.
                if (basic && c == '\\') {
                    // The escape is stepped over as two characters, so a line end in second place
                    // has to be counted here. After a backslash that ends the text, the position
                    // lies one past the size, which every loop's less-than test takes as the end.
                    line_ += i_ + 1 < text_.size() && text_[i_ + 1] == '\n' ? 1U : 0U;
                    i_ += 2;
                    continue;
                }
                // Example: """a""""" is one string whose content is a"", so all five quotes at its
                // end are consumed.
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
        while (i_ < text_.size() && text_[i_] != '\n') {
            const char c = text_[i_];
            // A backslash before a line end does not skip it: the line end stays for step(), which
            // counts the line and begins a new key.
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
        while (i_ < text_.size() && text_[i_] != '\n') {
            ++i_;
        }
    }

    // `[a.b]` or `[[a.b]]` at the start of a line; an array of tables adds the array's level.
    void table_header() {
        // Counts one level per dotted part: [a.b] gives 2, and [[a.b]] gives 3 because the array
        // holds its tables one level further down.
        std::size_t parts = 1;
        if (starts_with("[[")) {
            ++parts;
            i_ += 2;
        } else {
            ++i_;
        }
        while (i_ < text_.size() && text_[i_] != '\n' && text_[i_] != ']') {
            const char c = text_[i_];
            if (c == '"' || c == '\'') {
                // A quoted part is skipped whole, so [a."b.c"] counts 2 parts and a bracket inside
                // the quotes does not end the header.
                skip_string();
                continue;
            }
            parts += c == '.' ? 1U : 0U;
            ++i_;
        }
        table_level_ = parts;
        reach(parts);
        // The closing brackets are still unread. step() meets them with nothing open, so they pop
        // nothing.
        in_key_ = false;
    }

    void start_key() {
        in_key_ = true;
        key_parts_ = 1;
    }

    // The level that a new key counts from: that of the innermost open bracket, or that of the
    // last table header when none is open.
    [[nodiscard]] std::size_t container_level() const {
        return open_.empty() ? table_level_ : open_.back().level;
    }

    void step() {
        const char c = text_[i_];
        if (c == '\n') {
            ++line_;
            ++i_;
            // A line end starts a new key only outside brackets; inside a multi-line array the
            // next line goes on with the same value.
            if (open_.empty()) {
                at_line_start_ = true;
                start_key();
            }
            return;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i_;
            return;
        }
        // Blanks return before this point, so an indented header still counts as being at the line
        // start. Any other character clears the flag for the rest of the line.
        const bool line_start = at_line_start_;
        at_line_start_ = false;
        if (c == '#') {
            skip_comment();
            return;
        }
        if (c == '"' || c == '\'') {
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
                // Example: under [a.b], the line c.d = [1] gives the value level 2 + 2 = 4, and
                // the array's elements then lie at 5.
                value_level_ = container_level() + key_parts_;
                reach(value_level_);
            }
            ++i_;
            return;
        }
        switch (c) {
            case '[': {
                // An array directly inside an array goes one below the outer elements; any other
                // array goes one below its key's value. For x = [[1]] the levels are 1 for x, 2
                // for the outer elements and 3 for the inner ones.
                const std::size_t level =
                    (!open_.empty() && open_.back().bracket == '[' ? open_.back().level
                                                                   : value_level_) +
                    1;
                open_.push_back({'[', level});
                reach(level);
                break;
            }
            case '{': {
                // The table itself adds no level, since its keys add their own. For x = {y.z = 1}
                // the table stands at 1 and the inner value at 1 + 2 = 3.
                const std::size_t level = !open_.empty() && open_.back().bracket == '['
                                              ? open_.back().level
                                              : value_level_;
                open_.push_back({'{', level});
                start_key();
                break;
            }
            case ']':
            case '}':
                // A closing bracket with nothing open is ignored, and the kinds are not compared:
                // unbalanced text is left for the parser to refuse.
                if (!open_.empty()) {
                    open_.pop_back();
                }
                break;
            case ',':
                // In an inline table a comma is followed by the next key; in an array it only
                // separates elements.
                if (!open_.empty() && open_.back().bracket == '{') {
                    start_key();
                }
                break;
            default:
                break;
        }
        ++i_;
    }

    std::string_view text_;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    TomlDepth result_;
    std::vector<Open> open_;
    std::size_t table_level_ = 0;
    std::size_t key_parts_ = 1;
    std::size_t value_level_ = 0;
    // A document may begin with a key before any header, so the scan starts inside a key, at table
    // level 0.
    bool in_key_ = true;
    bool at_line_start_ = true;
};

}  // namespace

TomlDepth scan_toml_depth(std::string_view text) {
    return DepthScanner(text).run();
}

}  // namespace quorvane::config
