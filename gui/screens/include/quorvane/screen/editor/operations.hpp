// Operations on a slot's editor as a whole or on one channel: undo, reset, loading a profile's
// values, copying another slot, committing typed text before a save, output names and links.
// All of them change current values only.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>

namespace quorvane::screen::editor {

// Every current value back to its stored value; shared gain and delay models are replaced, so
// a view holding the old model keeps it untouched.
void revert_editor(ProfileEditor& editor);

// "Undo Changes": reverts the slot's editor, when it has one, and drops its staged notes.
void discard_slot_changes(SlotStates& slots, std::array<SlotNotes, 4>& notes, ProfileId slot);

// Drops the staged notes; a demo unit's slot gets a fresh default editor, any other unit's
// loaded editor gets the model's blank profile as current values.
void reset_slot_to_blank(SlotStates& slots, std::array<SlotNotes, 4>& notes, ProfileId slot,
                         bool is_demo, DeviceModel model);

// The profile's values become the editor's current values (channels beyond the editor's are
// dropped); stored values, the loaded profile and the crossover focus stay.
void load_profile_into_editor(ProfileEditor& editor, Profile profile);

// The destination's current values become the source's (gain and delay models shared).
void copy_current_values(ProfileEditor& destination, const ProfileEditor& source);

// The band editors back to the stored bands, the new-filter form closed at its defaults.
void revert_eq_filters_editor(EqFiltersEditor& editor);

// Commits the typed FIR and coefficient texts of every channel.
void commit_text_edits(std::span<InputChannelEditor> channels);
void commit_text_edits(std::span<OutputChannelEditor> channels);

struct OutputNameError {
    struct TooLong {
        friend constexpr bool operator==(TooLong, TooLong) = default;
    };
    // The first character outside space..tilde (a whole UTF-8 character).
    struct InvalidCharacter {
        char32_t character = 0;
        friend constexpr bool operator==(InvalidCharacter, InvalidCharacter) = default;
    };
    std::variant<TooLong, InvalidCharacter> value;
    friend bool operator==(const OutputNameError&, const OutputNameError&) = default;
};

// "Output names have at most 12 characters." / "Output names can only use letters, digits,
// spaces and punctuation."
std::string to_string(const OutputNameError& error);

// At most 12 bytes, each printable ASCII (space to tilde).
tl::expected<ChannelName, OutputNameError> parse_output_name(std::string_view text);

// The first other output whose current link is none.
std::optional<std::size_t> next_link_partner(std::span<const OutputChannelEditor> outputs,
                                             std::size_t output);

// Links output `output` with `partner` (on) or unlinks it (off), breaking the old links of both.
// Indices outside the list stop the process.
void set_output_link(std::span<OutputChannelEditor> outputs, std::size_t output, bool on,
                     std::size_t partner);

// Commits typed text of every model of a unit's loaded editors (gains, delays, every band's and
// crossover side's boxes), taking private copies of shared models first.
void reclamp_profile_editor(ProfileEditor& editor);

}  // namespace quorvane::screen::editor
