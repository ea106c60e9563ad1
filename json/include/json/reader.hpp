// The strict JSON reader (RFC 8259): exact failure sentences with their byte positions, the paths
// of the values being read, a nesting limit, and numbers kept as their own text so fixed-point
// fields never pass through a binary float.
//
// A failure unwinds to the entry point of the reading pass as a `Failure` exception; every
// reading pass (the profile document's, the update manifest's) catches it there and returns it
// as its error, so it never crosses a public interface of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

inline constexpr std::size_t nesting_limit = 127;

struct Failure {
    std::string message;
    std::string path;               // "." for the whole document
    std::optional<std::size_t> at;  // byte offset the position is reported for
    bool syntax = false;            // a fault of the JSON text itself
};

// A JSON number as written, with the value the grammar gives it.
struct Number {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float };
    std::string_view text;
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;  // Unsigned
    std::int64_t i = 0;   // Signed (negative)
    double f = 0.0;       // Float; also set for the other kinds
};

struct Value;
struct Member;

struct Null {};
struct Array {
    std::vector<Value> items;
};
struct Object {
    std::vector<Member> members;  // document order, duplicates kept
};

struct Value {
    std::variant<Null, bool, Number, std::string, Array, Object> data;
};

struct Member {
    std::string key;
    Value value;
};

// "null", "boolean `true`", "integer `5`", "floating point `12.0`", "string \"x\"",
// "sequence", "map".
std::string describe(const Value& value);
std::string describe(const Number& number);
std::string describe_string(std::string_view text);

// "unknown variant `x`, expected `a` or `b`" / "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names);

// Line (from 1) and column (bytes from the line's start) of the byte at `at`, in the manner of
// a reader that looks one byte ahead: the end of the text reports the last line's length.
std::pair<std::size_t, std::size_t> position_of(std::string_view text, std::size_t at);

class Reader {
  public:
    explicit Reader(std::string_view text, bool track_paths = true)
        : text_(text), track_paths_(track_paths) {}

    std::string_view text() const { return text_; }
    std::size_t offset() const { return pos_; }

    // Skips JSON whitespace; the next byte, or -1 at the end.
    int peek_after_whitespace();
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    void advance() { ++pos_; }

    [[noreturn]] void fail(std::string message) const;  // at the reader's position
    [[noreturn]] void fail_syntax(std::string_view message, std::size_t at) const;
    [[noreturn]] void fail_syntax_here(std::string_view message) const {
        fail_syntax(message, pos_);
    }

    // Values at the cursor (after whitespace).
    std::string parse_string();                 // at '"'
    Number parse_number();                      // at '-' or a digit
    void parse_literal(std::string_view word);  // "null", "true", "false"
    bool parse_bool_or_fail(std::string_view expected);
    std::string parse_string_or_fail(std::string_view expected);
    Value parse_value();
    void skip_value();
    // Consumes a value that has the wrong type and fails with "invalid type: ..., expected ...".
    [[noreturn]] void fail_invalid_type(std::string_view expected);

    // Object and array scopes. `begin_*` consumes the bracket and counts one nesting level.
    void begin_object();
    // The next key, or nothing at the closing brace (which is consumed).
    std::optional<std::string> next_key();
    void expect_colon();
    void begin_array();
    // Whether another element follows; at the closing bracket consumes it and says no.
    bool next_element();
    // After a fixed number of elements: only the closing bracket may follow.
    void end_fixed_array();
    void leave() { --depth_; }
    // Closes an object read without `next_key` (its closing brace already consumed).
    void close_object() {
        scopes_.pop_back();
        leave();
    }

    // Path tracking: one entry per value being read.
    void push_key(std::string_view key);
    void push_index(std::size_t index);
    void pop_path();
    std::string path() const;

  private:
    void enter(std::size_t bracket_at);
    std::uint32_t parse_hex4();

    struct Scope {
        bool first = true;
    };
    struct Segment {
        std::string key;
        std::size_t index = 0;
        bool is_index = false;
    };

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    bool track_paths_ = true;
    std::vector<Scope> scopes_;
    std::vector<Segment> path_;
};

// Path guard for one value.
class PathEntry {
  public:
    PathEntry(Reader& reader, std::string_view key) : reader_(reader) { reader.push_key(key); }
    PathEntry(Reader& reader, std::size_t index) : reader_(reader) { reader.push_index(index); }
    ~PathEntry() { reader_.pop_path(); }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;

  private:
    Reader& reader_;
};

// Reads the whole text as one value with only whitespace after it.
Value parse_document_value(std::string_view text);
// The same reading, keeping nothing: memory stays bounded by the longest string and the nesting.
void check_document_value(std::string_view text);

}  // namespace json
