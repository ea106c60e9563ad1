#include <optional>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_protocol::profile::document {
namespace {

// Characters of a UTF-8 text: every byte that does not continue a sequence starts one. A
// malformed byte counts as one character, so the count never exceeds the byte length.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

// Refused: U+0000..U+001F except TAB and LF, and U+007F..U+009F. In UTF-8 the last are 7F and
// C2 80..C2 9F; no other encoded character contains those byte values in those positions.
bool has_control_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) {
            return true;
        }
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

std::optional<NotesProblem> check_text(std::string_view text) {
    if (text.size() > max_notes_characters) {
        const std::size_t found = character_count(text);
        if (found > max_notes_characters) {
            return TooLong{max_notes_characters, found};
        }
    }
    if (has_control_characters(text)) {
        return ControlCharacters{};
    }
    return std::nullopt;
}

}  // namespace

Annotations new_annotations(std::size_t output_count) {
    return Annotations{.notes = {}, .output_notes = std::vector<std::string>(output_count)};
}

Annotations resize_output_notes(Annotations annotations, std::size_t output_count) {
    annotations.output_notes.resize(output_count);
    return annotations;
}

void set_output_notes(Annotations& annotations, std::size_t index, std::string text) {
    if (index >= annotations.output_notes.size()) {
        annotations.output_notes.resize(index + 1);
    }
    annotations.output_notes[index] = std::move(text);
}

std::string to_string(const NotesProblem& problem) {
    return std::visit(
        quorvane::Overloaded{
            [](const TooLong& e) {
                return fmt::format("at most {} characters, found {}", e.max, e.found);
            },
            [](ControlCharacters) { return std::string{"must not contain control characters"}; },
        },
        problem);
}

tl::expected<void, NotesError> validate_annotations(const Annotations& annotations) {
    if (auto problem = check_text(annotations.notes)) {
        return tl::unexpected(NotesError{"notes", *problem});
    }
    for (std::size_t i = 0; i < annotations.output_notes.size(); ++i) {
        if (auto problem = check_text(annotations.output_notes[i])) {
            return tl::unexpected(NotesError{fmt::format("outputs[{}].notes", i), *problem});
        }
    }
    return {};
}

}  // namespace dsp_protocol::profile::document
