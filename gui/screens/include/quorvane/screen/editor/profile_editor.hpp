// The editable form of one profile slot: every setting held as stored (what the unit holds as
// far as the application knows) and current (what the user made of it). Screens edit current
// values only; `has_unsaved_changes` compares the two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>
#include <gui_widget/managed_spin_box/model.hpp>
#include <quorvane/screen/editor/crossover_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/eq_filters_editor.hpp>
#include <quorvane/screen/filter_editor/editor_type/fir/fir_editor.hpp>

namespace quorvane::screen::editor {

using dsp_protocol::DeviceModel;
using dsp_protocol::ProfileId;
using dsp_protocol::profile::AnalogueOutputMode;
using dsp_protocol::profile::AudioOutput;
using dsp_protocol::profile::ChannelName;
using dsp_protocol::profile::ChannelSource;
using dsp_protocol::profile::DacFilterShape;
using dsp_protocol::profile::Profile;
using dsp_protocol::profile::ProfileName;
using dsp_protocol::profile::SamplingRate;
using filter_editor::editor_type::eq_filters::EqFiltersEditor;
using filter_editor::editor_type::fir::FirEditor;
using SharedSpinBox = std::shared_ptr<SpinBoxModel>;

// A setting as stored and as currently edited.
template <class T>
struct Pair {
    T stored{};
    T current{};
    [[nodiscard]] bool changed() const { return !(current == stored); }
    friend bool operator==(const Pair&, const Pair&) = default;
};

template <class T>
Pair<T> same(T value) {
    return {value, value};
}

// Gain in tenths of a dB (-1200..300, step 1, one decimal); delay in hundredths of a
// millisecond (0..65535, step 1, two decimals). Each model is new and unshared.
SharedSpinBox gain_field(std::int16_t gain);
SharedSpinBox delay_field(std::uint16_t delay);

struct InputChannelEditor {
    FirEditor fir;
    EqFiltersEditor eq;
    std::string label;  // "Input 1"
    SharedSpinBox gain = gain_field(0);
    std::int16_t stored_gain = 0;
    Pair<bool> linked;
    Pair<bool> muted;
    Pair<bool> inverted;
};

// Which crossover side has the focus.
inline constexpr std::uint8_t crossover_focus_high_pass = 0;
inline constexpr std::uint8_t crossover_focus_low_pass = 1;
inline constexpr std::uint8_t crossover_focus_none = 2;

struct OutputChannelEditor {
    Pair<std::optional<std::size_t>> linked_to;
    FirEditor fir;
    EqFiltersEditor eq;
    std::string label;  // "Output 1"
    CrossoverEditor high_pass;
    CrossoverEditor low_pass;
    std::uint8_t crossover_focus = crossover_focus_none;
    SharedSpinBox gain = gain_field(0);
    SharedSpinBox delay = delay_field(0);
    std::size_t index = 0;
    Pair<bool> muted;
    Pair<bool> inverted;
    Pair<AnalogueOutputMode> analogue_output_mode;
    Pair<ChannelSource> source;
    std::int16_t stored_gain = 0;
    std::uint16_t stored_delay = 0;
    ChannelName stored_name;
    ChannelName name;  // its length is `name.size()`
};

struct ProfileEditor {
    std::vector<InputChannelEditor> inputs;    // always two
    std::vector<OutputChannelEditor> outputs;  // the model's count
    std::optional<Profile> loaded_profile;     // absent in a default editor
    Pair<SamplingRate> sampling_rate;
    Pair<AudioOutput> audio_output;
    Pair<DacFilterShape> dac_filter_shape;
    ProfileName stored_name;
    ProfileName name;  // its length is `name.size()`
    ProfileId slot = ProfileId::One;
    // Which designs the last limit check found to fit single precision, so the check after an
    // edit designs only what changed (keyed by parameters: it never changes a result).
    mutable dsp_protocol::profile::DesignFits design_fits;
};

// The state of one profile slot of a unit in normal mode.
struct SlotState {
    struct Reading {
        std::optional<std::string> name;
    };
    struct Loaded {
        ProfileEditor editor;
    };
    struct Empty {};
    struct Damaged {};  // the unit holds a backup
    struct ReadFailed {
        std::optional<std::string> name;
    };
    std::variant<Reading, Loaded, Empty, Damaged, ReadFailed> value = Reading{};
};
using SlotStates = std::array<SlotState, 4>;

// The slot's editor when it holds one.
ProfileEditor* loaded_editor(SlotStates& slots, ProfileId slot);
const ProfileEditor* loaded_editor(const SlotStates& slots, ProfileId slot);

// An editor whose stored and current values are the profile's.
ProfileEditor editor_from_profile(ProfileId slot, Profile profile);

// Makes `editor_from_profile` the slot's loaded editor, dropping the old one.
void replace_slot_editor(SlotStates& slots, ProfileId slot, Profile profile);

// The editor of a slot without a device profile (demo units): 192 kHz, analogue, shape 0, empty
// names, every output's source none and mode xlr.
ProfileEditor default_editor_state(ProfileId slot, DeviceModel model);
InputChannelEditor default_input_editor(std::size_t index);
OutputChannelEditor default_output_editor(std::size_t index);

// "Input 1", "Output 3" for index 0 and 2.
std::string input_label(std::size_t index);
std::string output_label(std::size_t index);

// True at the first current value that differs from its stored value (committed spin-box values;
// typed text does not count).
bool has_unsaved_changes(const ProfileEditor& editor);

// Every limit the current editors exceed (sections of every band, enabled or not; working taps;
// committed delay).
std::vector<dsp_protocol::profile::LimitViolation> channel_biquad_usage(
    const ProfileEditor& editor, const dsp_protocol::profile::ProfileLimits& limits);

}  // namespace quorvane::screen::editor
