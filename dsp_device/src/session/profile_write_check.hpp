// What must hold before a profile is encoded for a unit: values within the profile model's ranges
// (the image writer stops on some of the others, the unit's reader refuses the rest), and an image
// that the unit's reader takes back.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <dsp_protocol/profile/parse_error.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>

namespace dsp_device::session {

// The sentence naming the first value outside its range, or none when every value is in range.
// The profile has two inputs and the model's outputs.
std::optional<std::string_view> out_of_range_sentence(const dsp_protocol::profile::Profile& profile,
                                                      dsp_protocol::DeviceModel model);

// The sentence naming the check of the image reader that failed.
std::string_view unreadable_image_sentence(const dsp_protocol::profile::ProfileParseError& error);

}  // namespace dsp_device::session
