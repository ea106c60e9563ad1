/*
 * Reads JSON text strictly by recursive descent, moving one byte position forward and throwing a
 * `Failure` at the first fault. Containers need a fixed order of calls: begin, then `next_key`
 * (with `expect_colon` and the value) or `next_element` (with the value) until it reports the end,
 * then `leave`. The begin call adds a nesting level and a comma scope; the closing bracket drops
 * the scope and `leave` drops the level. When tracked, a path of keys and indexes names the value
 * being read and is copied into the failure. Reading and checking a whole document share these
 * steps, one building a tree and the other keeping nothing.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include <json/number_text.hpp>
#include <json/reader.hpp>
#include <quorvane/overloaded.hpp>
#include <unicode_text/escape.hpp>
#include <unicode_text/utf8.hpp>

namespace json {
namespace {

// Takes an int so that the -1 which `peek` returns at the end of the text can be passed in and
// counts as no digit.
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Whether the decimal number written by these digits and exponent overflows a double: its
// first significant digit stands at 10^309 or beyond.
bool overflows_double(std::string_view text) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    long long leading = -1;  // position of the first non-zero digit relative to the point
    long long integer_digits = 0;
    bool seen_nonzero = false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (seen_nonzero || text[i] != '0') {
            if (!seen_nonzero) {
                seen_nonzero = true;
                leading = 0;
            }
            ++integer_digits;
        }
    }
    // The power of ten of the first significant digit: "1234" has four integer digits and gives 3.
    // Leading zeros were not counted.
    long long first = seen_nonzero ? integer_digits - 1 : 0;
    if (i < text.size() && text[i] == '.') {
        long long k = 0;
        for (++i; i < text.size() && is_digit(text[i]); ++i) {
            ++k;
            if (!seen_nonzero && text[i] != '0') {
                seen_nonzero = true;
                // The k-th digit after the point stands at 10^-k, so "0.005" gives -3.
                first = -k;
            }
        }
    }
    // All digits are zero, so no exponent can make the number large.
    if (!seen_nonzero) {
        return false;
    }
    (void)leading;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // Stops taking digits once the exponent has reached a billion, so a very long exponent
            // cannot overflow the integer. The sign of the sum below is what counts, not its exact
            // size.
            if (exponent < 1'000'000'000LL) {
                exponent = exponent * 10 + (text[i] - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // Out of range means either far too large or far too small, so the sign of the decimal
    // position tells them apart: "1e400" gives 0 + 400 and overflows, "0.001e-400" gives -3 - 400
    // and does not.
    return first + exponent > 0;  // the caller asks only after the double came out infinite
}

}  // namespace

std::pair<std::size_t, std::size_t> position_of(std::string_view text, std::size_t at) {
    const std::size_t index = std::min(text.size(), at + 1);
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, index - line_start};
}

std::string describe_string(std::string_view text) {
    // As the reader's sentences have always shown strings: C1 controls are kept as they are.
    return "string " + unicode_text::quoted(text, unicode_text::EscapeRules{.c1_controls = false});
}

// Integers are shown from their exact field, not from the double. A negative zero has kind Float
// and so reads "floating point `-0.0`".
std::string describe(const Number& number) {
    switch (number.kind) {
        case Number::Kind::Unsigned:
            return fmt::format("integer `{}`", number.u);
        case Number::Kind::Signed:
            return fmt::format("integer `{}`", number.i);
        case Number::Kind::Float:
            break;
    }
    return fmt::format("floating point `{}`", float_description(number.f));
}

// Arrays and objects are named by kind alone; their contents do not appear in the sentence.
std::string describe(const Value& value) {
    return std::visit(quorvane::Overloaded{
                          [](const Null&) { return std::string{"null"}; },
                          [](bool b) { return fmt::format("boolean `{}`", b); },
                          [](const Number& n) { return describe(n); },
                          [](const std::string& s) { return describe_string(s); },
                          [](const Array&) { return std::string{"sequence"}; },
                          [](const Object&) { return std::string{"map"}; },
                      },
                      value.data);
}

std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names) {
    std::string out = fmt::format("unknown variant `{}`, expected ", found);
    if (names.size() == 1) {
        out += fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
        out += fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        out += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            out += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
        }
    }
    return out;
}

int Reader::peek_after_whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            break;
        }
        ++pos_;
    }
    return peek();
}

// A fault of meaning rather than of JSON syntax, reported at the current position. The path is
// copied before the throw, because the `PathEntry` guards pop their segments while the stack
// unwinds.
void Reader::fail(std::string message) const {
    throw Failure{std::move(message), path(), pos_, false};
}

// Takes the offset separately because the byte to report is often not the current one, such as the
// end of the text or the last byte of a number.
void Reader::fail_syntax(std::string_view message, std::size_t at) const {
    throw Failure{std::string(message), path(), at, true};
}

// Checks before counting: 127 open containers are accepted and the 128th is refused. This also
// bounds the recursion of `parse_value` and `skip_value`, which open containers only through here.
void Reader::enter(std::size_t bracket_at) {
    if (depth_ + 1 > nesting_limit) {
        fail_syntax("recursion limit exceeded", bracket_at);
    }
    ++depth_;
}

std::uint32_t Reader::parse_hex4() {
    // The position never passes the end here, so the subtraction cannot wrap. Fewer than four
    // bytes left is reported as the end of the text, even if one of them is no hex digit.
    if (text_.size() - pos_ < 4) {
        fail_syntax("EOF while parsing a string", text_.size());
    }
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(static_cast<unsigned char>(text_[pos_]));
        if (h < 0) {
            fail_syntax("invalid escape", pos_);
        }
        value = value * 16 + static_cast<std::uint32_t>(h);
        ++pos_;
    }
    return value;
}

// Copies runs of ordinary bytes in one piece and stops only at a quote, a backslash or a control
// byte. The bytes of a multi-byte UTF-8 character are all 0x80 or above, so they pass through
// unchanged. The position ends just after the closing quote.
std::string Reader::parse_string() {
    ++pos_;  // opening quote
    std::string out;
    while (true) {
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[pos_]);
            if (byte == '"' || byte == '\\' || byte < 0x20) {
                break;
            }
            ++pos_;
        }
        out.append(text_.substr(start, pos_ - start));
        if (pos_ >= text_.size()) {
            fail_syntax("EOF while parsing a string", text_.size());
        }
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c != '\\') {
            fail_syntax("control character (\\u0000-\\u001F) found while parsing a string", pos_);
        }
        ++pos_;
        if (pos_ >= text_.size()) {
            fail_syntax("EOF while parsing a string", text_.size());
        }
        const char escape = text_[pos_];
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                out.push_back(escape);
                ++pos_;
                break;
            case 'b':
                out.push_back('\b');
                ++pos_;
                break;
            case 'f':
                out.push_back('\f');
                ++pos_;
                break;
            case 'n':
                out.push_back('\n');
                ++pos_;
                break;
            case 'r':
                out.push_back('\r');
                ++pos_;
                break;
            case 't':
                out.push_back('\t');
                ++pos_;
                break;
            case 'u': {
                ++pos_;
                const std::uint32_t first = parse_hex4();
                // A low surrogate may only follow a high one. `parse_hex4` has moved past the
                // digits, so `pos_ - 1` is the last of them.
                if (first >= 0xDC00 && first <= 0xDFFF) {
                    fail_syntax("lone leading surrogate in hex escape", pos_ - 1);
                }
                if (first >= 0xD800 && first <= 0xDBFF) {
                    if (pos_ >= text_.size()) {
                        fail_syntax("EOF while parsing a string", text_.size());
                    }
                    if (text_[pos_] != '\\') {
                        fail_syntax("unexpected end of hex escape", pos_);
                    }
                    ++pos_;
                    if (pos_ >= text_.size()) {
                        fail_syntax("EOF while parsing a string", text_.size());
                    }
                    if (text_[pos_] != 'u') {
                        fail_syntax("unexpected end of hex escape", pos_);
                    }
                    ++pos_;
                    const std::uint32_t second = parse_hex4();
                    if (second < 0xDC00 || second > 0xDFFF) {
                        fail_syntax("lone leading surrogate in hex escape", pos_ - 1);
                    }
                    unicode_text::append_utf8(
                        out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                } else {
                    unicode_text::append_utf8(out, first);
                }
                break;
            }
            default:
                fail_syntax("invalid escape", pos_);
        }
    }
}

// Walks the grammar first, gathering the integer value on the way, then chooses the kind. Integers
// that fit keep their exact value; anything with a fraction or exponent, and integers too large
// for 64 bits, become Float.
Number Reader::parse_number() {
    const std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        ++pos_;
    }
    if (peek() < 0) {
        fail_syntax("EOF while parsing a value", text_.size());
    }
    if (!is_digit(peek())) {
        fail_syntax("invalid number", pos_);
    }
    bool integer = true;
    bool overflow = false;
    std::uint64_t magnitude = 0;
    if (peek() == '0') {
        ++pos_;
        // A leading zero must stand alone: "0" and "0.5" pass, "01" fails at the "1".
        if (is_digit(peek())) {
            fail_syntax("invalid number", pos_);
        }
    } else {
        while (is_digit(peek())) {
            const auto digit = static_cast<std::uint64_t>(peek() - '0');
            // Tests before multiplying, so the magnitude never wraps: 18446744073709551615 still
            // fits, and a last digit of 6 sets the flag. The flag stays set, as a later, smaller
            // digit could pass the test again and yield a wrong value.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                overflow = true;
            } else if (!overflow) {
                magnitude = magnitude * 10 + digit;
            }
            ++pos_;
        }
    }
    if (peek() == '.') {
        integer = false;
        ++pos_;
        if (!is_digit(peek())) {
            if (peek() < 0) {
                fail_syntax("EOF while parsing a value", text_.size());
            }
            fail_syntax("invalid number", pos_);
        }
        while (is_digit(peek())) {
            ++pos_;
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        integer = false;
        ++pos_;
        if (peek() == '+' || peek() == '-') {
            ++pos_;
        }
        if (!is_digit(peek())) {
            if (peek() < 0) {
                fail_syntax("EOF while parsing a value", text_.size());
            }
            fail_syntax("invalid number", pos_);
        }
        while (is_digit(peek())) {
            ++pos_;
        }
    }
    Number number;
    // A view into the reader's text, not a copy, so that text must outlive the number.
    number.text = text_.substr(start, pos_ - start);
    if (integer && !overflow) {
        if (!negative) {
            number.kind = Number::Kind::Unsigned;
            number.u = magnitude;
            // The double may be rounded above 2^53; `u` stays exact.
            number.f = static_cast<double>(magnitude);
            return number;
        }
        // Zero is left out because an integer cannot hold the sign of "-0"; it goes on to the
        // Float case and keeps it.
        if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
            number.kind = Number::Kind::Signed;
            // 2^63 has no positive counterpart in a signed 64-bit integer, so the minimum is
            // chosen directly instead of negating.
            number.i = magnitude == std::uint64_t{1} << 63
                           ? std::numeric_limits<std::int64_t>::min()
                           : -static_cast<std::int64_t>(magnitude);
            number.f = static_cast<double>(number.i);
            return number;
        }
        // -0 and integers below the signed range are floats, as the grammar's readers keep them.
    }
    number.kind = Number::Kind::Float;
    double value = 0.0;
    const auto result =
        std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
    // `std::from_chars` reports the same error for too large and too small, and leaves `value`
    // alone. Too large is a failure at the number's last byte; too small, such as "-1e-400",
    // becomes a zero with its sign kept.
    if (result.ec == std::errc::result_out_of_range) {
        if (overflows_double(number.text)) {
            fail_syntax("number out of range", pos_ > start ? pos_ - 1 : start);
        }
        value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc{} || !std::isfinite(value)) {
        fail_syntax("number out of range", pos_ > start ? pos_ - 1 : start);
    }
    number.f = value;
    return number;
}

// Fails at the first byte that differs: "nulx" is reported at the "x". What follows the word is
// not looked at, so in "nullx" the caller meets the "x".
void Reader::parse_literal(std::string_view word) {
    for (const char expected : word) {
        if (pos_ >= text_.size()) {
            fail_syntax("EOF while parsing a value", text_.size());
        }
        if (text_[pos_] != expected) {
            fail_syntax("expected ident", pos_);
        }
        ++pos_;
    }
}

// Scalars are read to the end so that the sentence can show them, and a malformed one fails with
// its own syntax error instead. The failure is then reported just past the scalar, but at the
// opening bracket for an array or object, whose contents are not read.
void Reader::fail_invalid_type(std::string_view expected) {
    const int c = peek_after_whitespace();
    std::string found;
    switch (c) {
        case 'n':
            parse_literal("null");
            found = "null";
            break;
        case 't':
            parse_literal("true");
            found = "boolean `true`";
            break;
        case 'f':
            parse_literal("false");
            found = "boolean `false`";
            break;
        case '"':
            found = describe_string(parse_string());
            break;
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        case -1:
            fail_syntax("EOF while parsing a value", text_.size());
        default:
            if (c == '-' || is_digit(c)) {
                found = describe(parse_number());
            } else {
                fail_syntax("expected value", pos_);
            }
    }
    fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

// The last call does not return, so no value is needed after it. An expected-type failure thus
// covers everything that starts with neither "t" nor "f".
bool Reader::parse_bool_or_fail(std::string_view expected) {
    const int c = peek_after_whitespace();
    if (c == 't') {
        parse_literal("true");
        return true;
    }
    if (c == 'f') {
        parse_literal("false");
        return false;
    }
    fail_invalid_type(expected);
}

std::string Reader::parse_string_or_fail(std::string_view expected) {
    if (peek_after_whitespace() == '"') {
        return parse_string();
    }
    fail_invalid_type(expected);
}

// The level is counted before the bracket is consumed, so a nesting failure points at the bracket.
void Reader::begin_object() {
    enter(pos_);
    ++pos_;
    scopes_.push_back(Scope{});
}

std::optional<std::string> Reader::next_key() {
    // The reference stays valid because no scope is pushed during this call, and it is not used
    // after a pop.
    Scope& scope = scopes_.back();
    int c = peek_after_whitespace();
    // The first key needs no comma before it, and `{}` closes here. Later calls must find a brace
    // or a comma.
    if (scope.first) {
        scope.first = false;
        if (c == '}') {
            ++pos_;
            scopes_.pop_back();
            return std::nullopt;
        }
        if (c < 0) {
            fail_syntax("EOF while parsing an object", text_.size());
        }
    } else {
        if (c == '}') {
            ++pos_;
            scopes_.pop_back();
            return std::nullopt;
        }
        if (c < 0) {
            fail_syntax("EOF while parsing an object", text_.size());
        }
        if (c != ',') {
            fail_syntax("expected `,` or `}`", pos_);
        }
        ++pos_;
        c = peek_after_whitespace();
        // The brace after a comma gets its own message, reported at the brace rather than at the
        // comma.
        if (c == '}') {
            fail_syntax("trailing comma", pos_);
        }
        if (c < 0) {
            fail_syntax("EOF while parsing a value", text_.size());
        }
    }
    if (c != '"') {
        fail_syntax("key must be a string", pos_);
    }
    return parse_string();
}

void Reader::expect_colon() {
    const int c = peek_after_whitespace();
    if (c == ':') {
        ++pos_;
        return;
    }
    if (c < 0) {
        fail_syntax("EOF while parsing an object", text_.size());
    }
    fail_syntax("expected `:`", pos_);
}

void Reader::begin_array() {
    enter(pos_);
    ++pos_;
    scopes_.push_back(Scope{});
}

bool Reader::next_element() {
    Scope& scope = scopes_.back();
    int c = peek_after_whitespace();
    // Tested before the `first` flag, so an empty array and the end of a filled one share this
    // exit.
    if (c == ']') {
        ++pos_;
        scopes_.pop_back();
        return false;
    }
    if (c < 0) {
        fail_syntax("EOF while parsing a list", text_.size());
    }
    if (scope.first) {
        scope.first = false;
        return true;
    }
    if (c != ',') {
        fail_syntax("expected `,` or `]`", pos_);
    }
    // Consumes the comma and the whitespace after it, leaving the position on the first byte of
    // the next element.
    ++pos_;
    c = peek_after_whitespace();
    if (c == ']') {
        fail_syntax("trailing comma", pos_);
    }
    if (c < 0) {
        fail_syntax("EOF while parsing a value", text_.size());
    }
    return true;
}

// Stands in for the last `next_element` call when the caller wants no more elements, and pops the
// scope as that call would. The caller still has to call `leave`.
void Reader::end_fixed_array() {
    const int c = peek_after_whitespace();
    if (c == ']') {
        ++pos_;
        scopes_.pop_back();
        return;
    }
    if (c < 0) {
        fail_syntax("EOF while parsing a list", text_.size());
    }
    // Looks past the comma only to choose the message: "[1,]" has a trailing comma, while "[1,2]"
    // read as one element has trailing characters at the "2".
    if (c == ',') {
        ++pos_;
        if (peek_after_whitespace() == ']') {
            fail_syntax("trailing comma", pos_);
        }
    }
    fail_syntax("trailing characters", pos_);
}

Value Reader::parse_value() {
    const int c = peek_after_whitespace();
    switch (c) {
        case 'n':
            parse_literal("null");
            return Value{Null{}};
        case 't':
            parse_literal("true");
            return Value{true};
        case 'f':
            parse_literal("false");
            return Value{false};
        case '"':
            return Value{parse_string()};
        case '[': {
            begin_array();
            Array array;
            while (next_element()) {
                // The size before the push is the index of the element about to be read. The guard
                // pops it at the end of each round.
                PathEntry entry(*this, array.items.size());
                array.items.push_back(parse_value());
            }
            leave();
            return Value{std::move(array)};
        }
        case '{': {
            begin_object();
            Object object;
            while (auto key = next_key()) {
                expect_colon();
                PathEntry entry(*this, *key);
                Value value = parse_value();
                // Moving the key out is possible here because `push_key` stored its own copy for
                // the path. A repeated key is appended as another member, not merged.
                object.members.push_back(Member{std::move(*key), std::move(value)});
            }
            leave();
            return Value{std::move(object)};
        }
        case -1:
            fail_syntax("EOF while parsing a value", text_.size());
        default:
            if (c == '-' || is_digit(c)) {
                return Value{parse_number()};
            }
            fail_syntax("expected value", pos_);
    }
}

// Follows the same grammar as `parse_value`, down to string escapes and number ranges, and fails
// with the same syntax messages. It adds no path segments, so a failure deep inside is reported
// under the path of the value being skipped.
void Reader::skip_value() {
    const int c = peek_after_whitespace();
    switch (c) {
        case 'n':
            parse_literal("null");
            return;
        case 't':
            parse_literal("true");
            return;
        case 'f':
            parse_literal("false");
            return;
        case '"':
            (void)parse_string();
            return;
        case '[':
            begin_array();
            while (next_element()) {
                skip_value();
            }
            leave();
            return;
        case '{':
            begin_object();
            while (next_key()) {
                expect_colon();
                skip_value();
            }
            leave();
            return;
        case -1:
            fail_syntax("EOF while parsing a value", text_.size());
        default:
            if (c == '-' || is_digit(c)) {
                (void)parse_number();
                return;
            }
            fail_syntax("expected value", pos_);
    }
}

void Reader::push_key(std::string_view key) {
    if (track_paths_) {
        path_.push_back(Segment{std::string(key), 0, false});
    }
}

void Reader::push_index(std::size_t index) {
    if (track_paths_) {
        path_.push_back(Segment{{}, index, true});
    }
}

// Must test the same flag as the pushes, since popping an empty vector is undefined behaviour.
void Reader::pop_path() {
    if (track_paths_) {
        path_.pop_back();
    }
}

// Keys are joined by dots and indexes follow in brackets without one: key "a", index 2, key "b"
// give "a[2].b". With tracking off, the result is always ".".
std::string Reader::path() const {
    if (path_.empty()) {
        return ".";
    }
    std::string out;
    for (const Segment& segment : path_) {
        if (segment.is_index) {
            out += fmt::format("[{}]", segment.index);
        } else {
            if (!out.empty()) {
                out.push_back('.');
            }
            out += segment.key;
        }
    }
    return out;
}

// Paths are not tracked, so failures carry the path ".". Only whitespace may follow the value: "1
// 2" fails at offset 2. Numbers in the returned tree keep views into `text`, which must outlive
// their use.
Value parse_document_value(std::string_view text) {
    Reader reader(text, false);
    Value value = reader.parse_value();
    if (reader.peek_after_whitespace() >= 0) {
        reader.fail_syntax_here("trailing characters");
    }
    return value;
}

// Accepts and refuses the same texts as `parse_document_value`, with the same messages, but builds
// no tree.
void check_document_value(std::string_view text) {
    Reader reader(text, false);
    reader.skip_value();
    if (reader.peek_after_whitespace() >= 0) {
        reader.fail_syntax_here("trailing characters");
    }
}

}  // namespace json
