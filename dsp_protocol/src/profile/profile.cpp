/*
 * Sizes a blank profile for a device model and recovers the model from the number of outputs
 * alone.
 */
#include <dsp_protocol/profile/profile.hpp>
#include <quorvane/stop.hpp>

namespace dsp_protocol::profile {

Profile blank_profile(DeviceModel model) {
    Profile profile;
    profile.inputs.resize(input_channel_count);
    profile.outputs.resize(output_count(model));
    return profile;
}

DeviceModel profile_model(const Profile& profile) {
    // The case labels need output_count to be a constant expression and to differ between models;
    // equal counts would not compile.
    switch (profile.outputs.size()) {
        case output_count(DeviceModel::Ostrel):
            return DeviceModel::Ostrel;
        case output_count(DeviceModel::Pellow):
            return DeviceModel::Pellow;
        default:
            quorvane::stop_on_broken_invariant("a Profile always has a model's worth of outputs");
    }
}

}  // namespace dsp_protocol::profile
