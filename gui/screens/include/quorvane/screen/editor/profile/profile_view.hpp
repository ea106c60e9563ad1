// The profile tab of the normal-mode screen: the slot tabs, and for a loaded slot the settings and
// input column, the output column and the chart placed by the profile layout; otherwise one
// sentence about the slot. Pure functions of the records the normal-mode view prepares; every
// control publishes a message that the normal-mode update applies.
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

#include <dsp_device/session/vocabulary.hpp>
#include <dsp_protocol/profile/limits.hpp>
#include <dsp_protocol/types.hpp>
#include <gui_widget/managed_spin_box/model.hpp>
#include <gui_widget/peak_meter.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>
#include <quorvane/screen/editor/slot_notes.hpp>
#include <ui/color.hpp>
#include <ui/element.hpp>
#include <ui/widget/button.hpp>

namespace quorvane::screen::editor::profile {

using dsp_device::session::DeviceId;
using dsp_protocol::profile::LimitViolation;
using SharedModel = std::shared_ptr<const gui_widget::managed_spin_box::SpinBoxModel>;

// What one strip's peak meter shows. Levels are read at each frame from their feed.
struct MeterInput {
    struct NoReading {};
    struct Level {
        gui_widget::MeterFeed feed;
    };
    struct Hidden {};
    std::variant<NoReading, Level, Hidden> value = NoReading{};
};

struct InputStripArgs {
    std::string label;
    SharedModel gain;
    bool linked = false;
    bool eq_needs_sections = false;
    bool fir_has_taps = false;
    bool eq_has_filters = false;
    bool muted = false;
    bool inverted = false;
};

struct NotesIcon {
    std::string text;  // the preview, shown as the icon's tip when `has_notes`
    bool has_notes = false;
};

struct SettingsPanelArgs {
    std::vector<LimitViolation> violations;
    std::vector<InputStripArgs> inputs;
    std::optional<NotesIcon> notes;
    std::string name;
    std::vector<DacFilterShape> dac_filter_shapes;
    SamplingRate sampling_rate = SamplingRate::Sr96;
    AudioOutput audio_output = AudioOutput::Analogue;
    bool unsaved = false;
    bool is_demo = false;
    ProfileId slot = ProfileId::One;
    DacFilterShape dac_filter_shape = DacFilterShape::MinimumPhase;
    std::uint64_t meter_key = 0;
    // None while meters are hidden; no levels while nothing was received.
    struct Meters {
        struct NoReading {};
        struct Levels {
            std::array<gui_widget::MeterFeed, 2> feeds;
        };
        struct Hidden {};
        std::variant<NoReading, Levels, Hidden> value = NoReading{};
    } meters;
};

struct OutputStripArgs {
    std::optional<std::size_t> linked_to;
    std::optional<std::string> notes_preview;  // none while notes are not shown
    bool has_notes = false;
    std::string label;
    std::string name;
    SharedModel gain;
    SharedModel delay;
    std::size_t index = 0;
    std::optional<ui::Color> chain_colour;
    bool eq_needs_sections = false;
    bool crossover_needs_sections = false;
    bool fir_has_taps = false;
    bool eq_has_filters = false;
    bool crossover_active = false;
    bool muted = false;
    bool inverted = false;
    bool xlr = false;
    bool hover_messages = false;
    bool highlighted = false;
    std::uint8_t source = 3;  // 0 left, 1 right, 2 both, 3 none
};

struct OutputMeters {
    struct Hidden {};
    struct NoReading {};
    struct Levels {
        std::array<gui_widget::MeterFeed, 8> feeds;
    };
    std::variant<Hidden, NoReading, Levels> value = NoReading{};
};

struct OutputColumnArgs {
    std::vector<LimitViolation> violations;
    std::vector<OutputStripArgs> strips;
    OutputMeters meters;
    std::uint64_t meter_key = 0;
};

struct SlotTab {
    std::string label;
    bool has_unsaved_changes = false;
};

struct LoadedSlotView {
    SettingsPanelArgs settings;
    OutputColumnArgs outputs;
};

struct SlotView {
    struct Loaded {
        std::shared_ptr<const LoadedSlotView> view;
    };
    struct Reading {};
    struct Empty {};
    struct Damaged {};
    struct ReadFailed {};
    std::variant<Loaded, Reading, Empty, Damaged, ReadFailed> value = Reading{};
};

struct ProfileViewInput {
    SlotView slot;
    std::vector<SlotTab> tabs;
    const OutputNotesEditor* notes_popover = nullptr;  // borrowed from the unit's record
    bool is_demo = false;
    ProfileId selected_slot = ProfileId::One;
    std::uint8_t active_slot = 0;  // the slot the unit plays; no marker when no tab matches
};

// A button whose centred label fills it; disabled without a message.
[[nodiscard]] ui::widget::Button labelled_button(std::string label,
                                                 ui::widget::MessageFactory press);

// One input strip; publishes `InputCommonMessage`.
[[nodiscard]] ui::Element input_channel_view(const InputStripArgs& args, std::uint64_t meter_key,
                                             std::size_t channel, const MeterInput& meter,
                                             std::span<const LimitViolation> violations);
// The input strips above the "Profile Settings" card; publishes `SlotEditorMessage`.
[[nodiscard]] ui::Element profile_settings_view(const SettingsPanelArgs& args);

// One output strip; publishes `OutputCommonMessage`.
[[nodiscard]] ui::Element output_channel_view(const OutputStripArgs& args, std::uint64_t meter_key,
                                              std::size_t position, std::size_t count,
                                              const MeterInput& meter,
                                              std::span<const LimitViolation> violations);
// The output strips side by side; publishes `SlotEditorMessage::Output`.
[[nodiscard]] ui::Element output_channels_view(const OutputColumnArgs& args);

// Changes with the unit and the selected slot only.
[[nodiscard]] std::uint64_t layout_key(const DeviceId& device, ProfileId slot);

// Hashes of what one strip's re-used pieces read: all but its meter, its hover and highlight.
[[nodiscard]] std::size_t hash_value(const InputStripArgs& args);
[[nodiscard]] std::size_t hash_value(const OutputStripArgs& args);

// How many pieces of each column were built (lazy re-use is counted by these).
[[nodiscard]] std::uint64_t settings_column_builds();
[[nodiscard]] std::uint64_t output_column_builds();

// The profile tab; publishes `ProfileEditorMessage`. `chart` is shown only for a loaded slot.
[[nodiscard]] ui::Element profile_view(ProfileViewInput input, const DeviceId& device,
                                       std::optional<ui::Element> chart);

}  // namespace quorvane::screen::editor::profile
