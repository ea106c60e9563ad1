/*
 * Holds the free-text notes of a profile and of its outputs, and checks them for length and
 * control characters. The setters store text unchecked, so validate_annotations has to run before
 * the notes are relied on. It passes each text through one check and adds the place of the first
 * failing one to the problem.
 */
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <quorvane/overloaded.hpp>
#include <unicode_text/classes.hpp>
#include <unicode_text/utf8.hpp>

#include "profile/document/vocabulary.hpp"

namespace dsp_protocol::profile::document {
namespace {

// Refused: the control characters but TAB and LF.
// Whether all eight bytes are printable ASCII (0x20 to 0x7E).
bool printable_ascii_word(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // A byte below 0x20 borrows and gets its high bit set: 0x1F - 0x20 gives 0xFF. A borrow can
    // wrongly mark the next byte, but only beside one that is truly too low, so the answer for the
    // whole word holds.
    const std::uint64_t below_space = (word - ones * 0x20U) & ~word & highs;
    // Adding 1 to each byte turns 0x7F into 0x80 and leaves 0x7E at 0x7F, below the high bit. The
    // OR with word catches bytes from 0x80 up, including 0xFF, whose sum wraps.
    const std::uint64_t above_tilde = ((word + ones * (0x7FU - 0x7EU)) | word) & highs;
    return (below_space | above_tilde) == 0;
}

bool has_control_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Printable ASCII, the bulk of most notes, is passed over without decoding.
        if (i + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if (printable_ascii_word(word)) {
                i += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20U && byte < 0x7FU) {
            ++i;
            continue;
        }
        // Reached by ASCII control bytes, 0x7F and non-ASCII bytes. An invalid sequence is stepped
        // over, not refused.
        const unicode_text::Decoded d = unicode_text::decode_utf8(text, i);
        if (d.valid && unicode_text::is_control(d.code_point) && d.code_point != '\t' &&
            d.code_point != '\n') {
            return true;
        }
        i += d.length;
    }
    return false;
}

std::optional<NotesProblem> check_text(std::string_view text) {
    // A code point takes at least one byte, so a text within the limit in bytes is within it in
    // characters and needs no counting.
    if (text.size() > max_notes_characters) {
        const std::size_t found = unicode_text::code_point_count(text);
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

// An index past the end grows the list: setting index 3 in a list of one makes four entries, with
// 1 and 2 empty.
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
        return tl::unexpected(NotesError{std::string(vocabulary::key::notes), *problem});
    }
    for (std::size_t i = 0; i < annotations.output_notes.size(); ++i) {
        if (auto problem = check_text(annotations.output_notes[i])) {
            return tl::unexpected(NotesError{
                fmt::format("{}[{}].{}", vocabulary::key::outputs, i, vocabulary::key::notes),
                *problem});
        }
    }
    return {};
}

}  // namespace dsp_protocol::profile::document
