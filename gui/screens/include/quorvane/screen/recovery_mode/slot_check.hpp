// The status of one profile slot of a raw flash dump, as the recovery-mode screen shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <dsp_protocol/profile/parse_error.hpp>
#include <dsp_protocol/profile/profile.hpp>
#include <dsp_protocol/types.hpp>

namespace quorvane::screen::recovery_mode {

struct FlashSlotStatus {
    // A complete slot whose image parses; factory_default when it holds the blank profile.
    struct Valid {
        bool factory_default;
        friend bool operator==(const Valid&, const Valid&) = default;
    };
    // Torn, and the backup slot holds a complete copy: the unit restores it by itself.
    struct Repairable {
        friend bool operator==(const Repairable&, const Repairable&) = default;
    };
    // Torn, no backup of it, and its bytes still parse (an erased or zeroed slot).
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct Unreadable {
        dsp_protocol::profile::ProfileParseError error;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    std::variant<Valid, Repairable, Empty, Unreadable> value;
    friend bool operator==(const FlashSlotStatus&, const FlashSlotStatus&) = default;
};

// Valid { factory_default: true }, Repairable, Empty, Unreadable(<error>).
std::string debug_text(const FlashSlotStatus& status);

// Whether two profiles are equal in every field, EQ filters by `eq_filter_equals`.
bool profiles_equal(const dsp_protocol::profile::Profile& a,
                    const dsp_protocol::profile::Profile& b);

// The status of slot `slot` in a dump. `held` is the profile the caller itself wrote to the slot
// since the dump was taken; the slot then counts as valid without reading the dump. A parse
// failure is an answer (Unreadable), logged as a warning for a complete slot and at debug level
// for a torn one.
FlashSlotStatus check_profile_slots(std::span<const std::uint8_t> dump,
                                    dsp_protocol::DeviceModel model, dsp_protocol::ProfileId slot,
                                    const std::optional<dsp_protocol::profile::Profile>& held);

}  // namespace quorvane::screen::recovery_mode
