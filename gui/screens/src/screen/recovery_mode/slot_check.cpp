/*
 * Classifies a profile slot as valid, repairable, empty or unreadable. A profile already held in
 * memory decides by itself; otherwise the slot's bytes in the flash dump are parsed and weighed
 * together with the slot's completeness and the backup region's slot number. Valid profiles are
 * also compared member by member with the model's blank profile to tell factory defaults from
 * customised ones.
 */
#include <algorithm>

#include <dsp_protocol/flash.hpp>
#include <dsp_protocol/profile/parse.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/member_count.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/filter_editor/eq_filter_equals.hpp>
#include <quorvane/screen/recovery_mode/slot_check.hpp>

namespace quorvane::screen::recovery_mode {
namespace {

namespace dp = dsp_protocol;
namespace profile = dsp_protocol::profile;

constexpr std::string_view log_target = "quorvane::screen::recovery_mode";

// The four-iterator form of std::equal also compares lengths, so a list that is merely a prefix of
// the other is not equal.
bool eq_lists_equal(const std::vector<profile::EqFilter>& a,
                    const std::vector<profile::EqFilter>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), filter_editor::eq_filter_equals);
}

// Each compares every member: a member added to a channel joins its list here.
static_assert(member_count<profile::InputChannel>() == 6);
// Twelve is the number of comparisons in outputs_equal, as six is in inputs_equal. Adding a member
// stops the build here until the comparison and the count are both brought up to date.
static_assert(member_count<profile::OutputChannel>() == 12);

bool inputs_equal(const profile::InputChannel& a, const profile::InputChannel& b) {
    return a.gain == b.gain && a.muted == b.muted && a.inverted == b.inverted &&
           a.linked == b.linked && eq_lists_equal(a.eq, b.eq) && a.fir == b.fir;
}

bool outputs_equal(const profile::OutputChannel& a, const profile::OutputChannel& b) {
    return a.name == b.name && a.source == b.source && a.gain == b.gain && a.delay == b.delay &&
           a.muted == b.muted && a.inverted == b.inverted &&
           a.analogue_output_mode == b.analogue_output_mode && a.linked_to == b.linked_to &&
           eq_lists_equal(a.eq, b.eq) && a.fir == b.fir && a.high_pass == b.high_pass &&
           a.low_pass == b.low_pass;
}

}  // namespace

std::string debug_text(const FlashSlotStatus& status) {
    using S = FlashSlotStatus;
    return std::visit(Overloaded{
                          [](const S::Valid& s) {
                              return fmt::format("Valid {{ factory_default: {} }}",
                                                 s.factory_default);
                          },
                          [](const S::Repairable&) { return std::string{"Repairable"}; },
                          [](const S::Empty&) { return std::string{"Empty"}; },
                          [](const S::Unreadable& s) {
                              return fmt::format("Unreadable({})", profile::debug_text(s.error));
                          },
                      },
                      status.value);
}

// The counts above cover the channels but not Profile itself, so a member added there must be
// compared here by hand, or customised profiles could pass as factory defaults.
bool profiles_equal(const profile::Profile& a, const profile::Profile& b) {
    return a.name == b.name && a.sampling_rate == b.sampling_rate &&
           a.audio_output == b.audio_output && a.dac_filter_shape == b.dac_filter_shape &&
           std::equal(a.inputs.begin(), a.inputs.end(), b.inputs.begin(), b.inputs.end(),
                      inputs_equal) &&
           std::equal(a.outputs.begin(), a.outputs.end(), b.outputs.begin(), b.outputs.end(),
                      outputs_equal);
}

FlashSlotStatus check_profile_slots(std::span<const std::uint8_t> dump, dp::DeviceModel model,
                                    dp::ProfileId slot,
                                    const std::optional<profile::Profile>& held) {
    using S = FlashSlotStatus;
    // A held profile is taken instead of the dump, whose bytes for this slot may be older than
    // what was last written.
    if (held) {
        return S{S::Valid{profiles_equal(*held, profile::blank_profile(model))}};
    }
    const std::size_t offset = dp::flash_slot_offset(dp::slot_number(slot));
    const auto parsed = profile::parse_profile_image(dp::flash_slot_image(dump, offset), model);
    // Kept as a lambda because parsed.error() may only be read after a failed parse; both callers
    // have ruled out success.
    const auto error_field = [&] {
        return log::Field("error", profile::debug_text(parsed.error()));
    };
    if (dp::flash_slot_complete(dump, offset)) {
        if (parsed) {
            return S{S::Valid{profiles_equal(*parsed, profile::blank_profile(model))}};
        }
        // A warning, since a complete slot is expected to parse. The torn slot further down is
        // logged at debug level.
        log::warn(log_target, "A complete profile slot could not be parsed",
                  {log::Field::display("profile_id", dp::debug_text(slot)), error_field()});
        return S{S::Unreadable{parsed.error()}};
    }
    // Asked before looking at the parse result: a torn slot named by the backup is repairable
    // whether or not its leftover bytes still parse.
    if (dp::flash_backup_slot_number(dump) == dp::slot_number(slot)) {
        return S{S::Repairable{}};
    }
    // Bytes that parse do not make a slot valid when it is incomplete and has no backup, so it
    // counts as empty.
    if (parsed) {
        return S{S::Empty{}};
    }
    log::debug(log_target, "A torn profile slot does not parse",
               {log::Field::display("profile_id", dp::debug_text(slot)), error_field()});
    return S{S::Unreadable{parsed.error()}};
}

}  // namespace quorvane::screen::recovery_mode
