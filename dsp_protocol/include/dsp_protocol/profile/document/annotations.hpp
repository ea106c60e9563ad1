// Free-text notes of a profile slot: one text for the profile, one per output channel. They
// never travel to the unit.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace dsp_protocol::profile::document {

inline constexpr std::size_t max_notes_characters = 1'000'000;

struct Annotations {
    std::string notes;                      // UTF-8, empty when none
    std::vector<std::string> output_notes;  // output order; a missing entry reads as empty

    friend bool operator==(const Annotations&, const Annotations&) = default;
};

// Empty notes for `output_count` outputs.
Annotations new_annotations(std::size_t output_count);

// Cuts the output list to `output_count` texts or pads it with empty ones.
Annotations resize_output_notes(Annotations annotations, std::size_t output_count);

// Replaces the notes of output `index`, first growing the list with empty texts so the index
// exists.
void set_output_notes(Annotations& annotations, std::size_t index, std::string text);

struct TooLong {
    std::size_t max = max_notes_characters;
    std::size_t found = 0;  // characters (Unicode scalar values)
    friend constexpr bool operator==(const TooLong&, const TooLong&) = default;
};

struct ControlCharacters {
    friend constexpr bool operator==(ControlCharacters, ControlCharacters) = default;
};

using NotesProblem = std::variant<TooLong, ControlCharacters>;

// "at most 1000000 characters, found 1000001", "must not contain control characters".
std::string to_string(const NotesProblem& problem);

struct NotesError {
    std::string path;  // "notes" or "outputs[2].notes"
    NotesProblem problem;
    friend bool operator==(const NotesError&, const NotesError&) = default;
};

// The first failure: the profile's notes, then each output's in order; length before characters.
tl::expected<void, NotesError> validate_annotations(const Annotations& annotations);

}  // namespace dsp_protocol::profile::document
