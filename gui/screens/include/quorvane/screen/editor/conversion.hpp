// The editor's current values as a device profile, and the current values made the stored ones
// after an export.
#pragma once

#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/limits.hpp>
#include <quorvane/screen/editor/profile_editor.hpp>

namespace quorvane::screen::editor {

// The profile of the current values (spin boxes' parsed values, typed text included), checked
// by `profile_limits`: the profile, or every limit it exceeds.
tl::expected<Profile, std::vector<dsp_protocol::profile::LimitViolation>> profile_from_editor(
    const ProfileEditor& editor, DeviceModel model,
    const std::optional<dsp_protocol::FwVersion>& firmware);

// The profile of the current values without the limit check.
Profile unchecked_profile_from_editor(const ProfileEditor& editor);

// Every stored value takes the current one; crossover sides are rebuilt from what was saved,
// so unselected shape sets return to their defaults.
void mark_editor_saved(ProfileEditor& editor);

// A profile copy shares nothing with the original.
inline Profile clone_profile(const Profile& profile) {
    return profile;
}

}  // namespace quorvane::screen::editor
