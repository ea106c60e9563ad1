/*
 * Turns a json::Failure thrown by a reading pass into a DocumentError. reading_failure adds the
 * position, separates faults of the text from faults of a field, and has classify_failure derive
 * the problem class from the sentence. For number faults in an EQ band or crossover side, which
 * the reader reports at the record, search_member parses the text again and finds the member at
 * fault. Sentences are matched by their wording, so a change to one in decimal.cpp or reader.cpp
 * must be made here too.
 */
#include "profile/document/failure.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "profile/document/content.hpp"
#include "profile/document/vocabulary.hpp"

namespace dsp_protocol::profile::document {
namespace {

// The names a reader gives as the expected type when it wants a number; classify_failure uses them
// to tell number faults from other type faults.
constexpr std::array<std::string_view, 11> numeric_types{"u8",  "i8",  "u16",   "i16", "u32", "i32",
                                                         "u64", "i64", "usize", "f32", "f64"};

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr cuts the count down to the text's length, so a text shorter than the prefix compares
    // unequal instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size test must come first, since the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string quoted_name(std::string_view rest) {
    // Without a closing backquote, find gives npos and the whole rest is taken as the name.
    const auto end = rest.find('`');
    return std::string(rest.substr(0, end));
}

// The members an EQ band or crossover side of this tag reads, or every member the search knows
// when the tag is not a known one.
std::vector<content::Key> searched_members(const json::Object& object, bool side) {
    const std::string_view tag = side ? vocabulary::key::side_tag : vocabulary::key::band_tag;
    const auto& variants = side ? content::side_variants() : content::band_variants();
    for (const auto& [key, value] : object.members) {
        if (key != tag) {
            continue;
        }
        // A tag that is no string, or names no known variant, does not end the loop; if nothing
        // matches, the search falls back to the full member list.
        if (const auto* name = std::get_if<std::string>(&value.data)) {
            for (const auto& variant : variants) {
                if (variant.name == *name) {
                    return variant.keys;
                }
            }
        }
    }
    return content::known_members();
}

struct Placed {
    std::string path;
    std::string reason;
};

// Finds the member of a band or side that fails, in ascending byte order of the names.
std::optional<Placed> search_member(std::string_view text, const std::string& path) {
    // The pointers used below lead into this tree, so it has to live until the function returns.
    json::Value root;
    try {
        root = json::parse_document_value(text);
    } catch (const json::Failure&) {
        return std::nullopt;
    }
    // outputs[0].eq[3] -> outputs, 0, eq, 3
    std::vector<std::string> segments;
    std::string segment;
    for (const char c : path) {
        if (c == '[' || c == '.') {
            segments.push_back(segment);
            segment.clear();
        } else {
            segment.push_back(c);
        }
    }
    segments.push_back(segment);
    const json::Value* at = &root;
    for (std::string& p : segments) {
        // Splitting at '[' and '.' leaves the closing bracket on an index, so "3]" becomes "3"
        // here.
        if (!p.empty() && p.back() == ']') {
            p.pop_back();
        }
        if (const auto* object = std::get_if<json::Object>(&at->data)) {
            // Of repeated names the last one counts, as a generic reading keeps it.
            const json::Value* found = nullptr;
            for (const auto& [key, value] : object->members) {
                if (key == p) {
                    found = &value;
                }
            }
            if (found == nullptr) {
                return std::nullopt;
            }
            at = found;
        } else if (const auto* array = std::get_if<json::Array>(&at->data)) {
            // At most 18 digits keeps stoull from overflowing, and a leading zero is refused
            // because a path writes index 3 as 3, not 03.
            if (p.empty() || p.size() > 18 ||
                !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                (p.size() > 1 && p[0] == '0')) {
                return std::nullopt;
            }
            const std::size_t index = std::stoull(p);
            if (index >= array->items.size()) {
                return std::nullopt;
            }
            at = &array->items[index];
        } else {
            return std::nullopt;
        }
    }
    const auto* object = std::get_if<json::Object>(&at->data);
    if (object == nullptr) {
        return std::nullopt;
    }
    // The path's ending decides which tag and variant table apply: "_pass" marks a crossover side,
    // anything else is taken as an EQ band.
    auto members = searched_members(*object, ends_with(path, "_pass"));
    // Sorting makes the answer independent of the order in the text: if two members fail, the one
    // whose name sorts first is reported.
    std::sort(members.begin(), members.end(),
              [](const content::Key& a, const content::Key& b) { return a.name < b.name; });
    for (const content::Key& member : members) {
        if (member.kind == content::Kind::Bool || member.kind == content::Kind::Normalisation) {
            continue;  // not among the members whose numbers the search checks
        }
        const json::Value* value = nullptr;
        for (const auto& [key, v] : object->members) {
            if (key == member.name) {
                value = &v;
            }
        }
        if (value == nullptr) {
            continue;
        }
        // Sections carry their own place within the list, which is appended to the path so that
        // the error names the exact entry.
        if (member.kind == content::Kind::Sections) {
            auto sections = content::read_sections(*value);
            if (!sections) {
                return Placed{path + ".sections" + sections.error().place,
                              sections.error().message};
            }
            continue;
        }
        if (auto failure = content::check_member(member.kind, *value)) {
            return Placed{fmt::format("{}.{}", path, member.name), std::move(*failure)};
        }
    }
    // No member fails by itself; the caller then keeps the path and reason it already had.
    return std::nullopt;
}

// The match is exact, so it has to be made on the message before a position is added to it.
bool is_syntax_sentence(std::string_view message) {
    static constexpr std::array<std::string_view, 21> sentences{
        "EOF while parsing a list",
        "EOF while parsing an object",
        "EOF while parsing a string",
        "EOF while parsing a value",
        "expected `:`",
        "expected `,` or `]`",
        "expected `,` or `}`",
        "expected ident",
        "expected value",
        "expected `\"`",
        "invalid escape",
        "invalid number",
        "number out of range",
        "invalid unicode code point",
        "control character (\\u0000-\\u001F) found while parsing a string",
        "key must be a string",
        "lone leading surrogate in hex escape",
        "trailing comma",
        "trailing characters",
        "unexpected end of hex escape",
        "recursion limit exceeded",
    };
    return std::find(sentences.begin(), sentences.end(), message) != sentences.end();
}

}  // namespace

FieldProblem classify_failure(std::string_view t, std::uint64_t line) {
    // Drops the position that reading_failure appends, so that the tests on the end of the
    // sentence below still work.
    if (const auto cut = t.find(" at line "); cut != std::string_view::npos) {
        t = t.substr(0, cut);
    }
    std::string_view expectation = t;
    // The last ", expected " is used because quoted input earlier in the sentence could contain
    // the same words; 11 is the length of that separator.
    if (const auto last = t.rfind(", expected "); last != std::string_view::npos) {
        expectation = t.substr(last + 11);
    }
    const bool numeric =
        std::find(numeric_types.begin(), numeric_types.end(), expectation) != numeric_types.end();
    if (starts_with(t, "missing field `")) {
        return {FieldProblem::Missing{quoted_name(t.substr(15))}};
    }
    if (starts_with(t, "duplicate field `")) {
        return {FieldProblem::Duplicate{quoted_name(t.substr(17))}};
    }
    if (starts_with(t, "unknown variant")) {
        return {FieldProblem::UnknownName{}};
    }
    // A number of the wrong kind or size counts as out of range, while another type where a number
    // belongs is NotANumber. "invalid type: floating point `1.5`, expected u32" is therefore
    // OutOfRange.
    if (starts_with(t, "invalid type: ") && numeric) {
        if (starts_with(t, "invalid type: integer") ||
            starts_with(t, "invalid type: floating point")) {
            return {FieldProblem::OutOfRange{}};
        }
        return {FieldProblem::NotANumber{}};
    }
    if (starts_with(t, "invalid value: ")) {
        return {FieldProblem::OutOfRange{}};
    }
    // These are the two refusals of read_fixed_point that concern digits; its third, "is out of
    // range", is matched by its ending just below.
    if (t.find("has more precision") != std::string_view::npos ||
        t.find("is not a decimal number") != std::string_view::npos) {
        return {FieldProblem::Precision{}};
    }
    if (ends_with(t, "is out of range")) {
        return {FieldProblem::OutOfRange{}};
    }
    // This prefix and the next two are the opening words that reader.cpp hands to
    // read_bounded_list, which puts the count found after them.
    if (starts_with(t, "expected 2 input channels")) {
        return {FieldProblem::InputCount{}};
    }
    if (starts_with(t, "a profile has at most 8 outputs")) {
        return {FieldProblem::TooMany{8}};
    }
    if (starts_with(t, "a channel holds at most 255 filter bands")) {
        return {FieldProblem::TooMany{255}};
    }
    return {FieldProblem::Malformed{line}};
}

DocumentError reading_failure(std::string_view text, const json::Failure& failure) {
    std::string full = failure.message;
    std::uint64_t line = 0;
    if (failure.at) {
        const auto [l, column] = json::position_of(text, *failure.at);
        line = l;
        full += fmt::format(" at line {} column {}", l, column);
    }
    // The path "." stands for the whole document, so there is no field to name and the failure is
    // reported as Json.
    if (failure.syntax || is_syntax_sentence(failure.message) || failure.path == ".") {
        return {DocumentError::Json{std::move(full)}};
    }
    FieldProblem problem = classify_failure(full, line);
    std::string path = failure.path;
    std::string reason = full;
    // Only these three classes can come from a member's number, so other problems keep the
    // record's path.
    const bool searched = std::holds_alternative<FieldProblem::OutOfRange>(problem.value) ||
                          std::holds_alternative<FieldProblem::Precision>(problem.value) ||
                          std::holds_alternative<FieldProblem::NotANumber>(problem.value);
    const auto last_dot = path.rfind('.');
    const std::string_view last = last_dot == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(last_dot + 1);
    // read_tagged reads members after their path entries are closed, so its failures name just the
    // band or side, such as outputs[0].eq[3]. The search adds the member.
    if (searched && (ends_with(path, "_pass") || starts_with(last, "eq["))) {
        if (auto placed = search_member(text, path)) {
            // The member named and the fault it is named for must agree: the class comes from
            // the member's own sentence.
            problem = classify_failure(placed->reason, 0);
            path = std::move(placed->path);
            reason = std::move(placed->reason);
        }
    }
    return {DocumentError::Field{std::move(path), std::move(reason), std::move(problem)}};
}

}  // namespace dsp_protocol::profile::document
